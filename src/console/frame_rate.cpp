// Frame-rate control: the rate in force halves when a frame overran its budget, drops
// from 60 to 30 when the host cannot present 60 frames a second, and returns to the
// asked rate once frames fit again; and the once-a-minute reset of the rate limits.
#include "console.h"

#include <algorithm>
#include <cstring>

frame_pacing_link frame_pacing;
void (*reset_shell_rate_limits_hook)() = nullptr;

namespace {

constexpr int32_t HOST_FPS_SAMPLES = 30;
// A frame fits when it used less than this share of its budget.
constexpr int32_t LOAD_FITS = 0xfc00;
// The load of a frame in which no cycle marks were taken: 16 budgets, never a fit.
constexpr int32_t LOAD_UNKNOWN = 0x100000;

int32_t read_link(const int32_t* p) {
    return p ? *p : 0;
}

// The cycles of one frame at the asked rate.
int64_t frame_budget() {
    return qstate.base_fps ? 0x800000 / qstate.base_fps : 279620;
}

int32_t share_of_budget(int64_t cycles) {
    int64_t budget = frame_budget();
    // A rate beyond 0x800000 frames a second leaves no budget at all.
    if (budget == 0) return INT32_MAX;
    int64_t share = (cycles << 16) / budget;
    return int32_t(std::clamp<int64_t>(share, INT32_MIN, INT32_MAX));
}

int32_t average_host_fps() {
    int32_t* h = qstate.host_fps_history;
    memmove(h, h + 1, sizeof(int32_t) * (HOST_FPS_SAMPLES - 1));
    h[HOST_FPS_SAMPLES - 1] = tesk_get_fps();
    int64_t sum = 0;
    int32_t counted = 0;
    for (int32_t i = 0; i < HOST_FPS_SAMPLES; i++) {
        sum += h[i];
        if (h[i]) counted++;
    }
    return int32_t(sum / std::max(counted, 1));
}

// The load that decides a return to the asked rate: the larger of this frame's and the
// previous frame's, so that one light frame after a heavy one does not count as a fit.
int32_t frame_load() {
    const int32_t* cycles = qstate.cpu_mark_cycles;
    if (cycles[2] <= cycles[0]) return LOAD_UNKNOWN;
    int32_t cur = share_of_budget(int64_t(cycles[2]) - cycles[0]);
    int32_t previous = qstate.load_previous;
    qstate.load_before = previous;
    qstate.load_previous = cur;
    return previous == 0 ? cur : std::max(cur, previous);
}

} // namespace

int32_t cycles_2_frame_capacity(int32_t cycles) {
    return share_of_budget(cycles);
}

void update_frame_rate() {
    int32_t avg = average_host_fps();
    int32_t load = frame_load();
    const int32_t* t = qstate.cpu_mark_time;
    if (t[2] < t[0]) return;

    int32_t frame_ms = 0;
    if (read_link(frame_pacing.host_framerate_control)) {
        int32_t draw_ms = read_link(frame_pacing.draw_ms);
        int32_t sleep_ms = tesk_is_app_active() ? tconfig.foreground_sleep_ms : tconfig.background_sleep_ms;
        frame_ms = int32_t(int64_t(t[2]) - t[0] + std::max(draw_ms, 0) + qstate.fps_drop_strikes + sleep_ms);
    } else {
        avg = 10000;
    }

    int32_t* overrun = frame_pacing.frame_overrun;
    if (overrun && *overrun && qstate.fps == qstate.base_fps) {
        qstate.fps /= 2;
        *overrun = 0;
        return;
    }
    if (overrun) *overrun = 0;

    if (qstate.fps == 60 && qstate.base_fps == 60 && avg <= 59) {
        qstate.fps = 30;
        int32_t now = tesk_get_time();
        if (tesk_is_app_active() && int64_t(now) - qstate.last_fps_drop_ms < 2000)
            qstate.fps_drop_strikes = std::min(qstate.fps_drop_strikes + 1, 5);
        qstate.last_fps_drop_ms = now;
        return;
    }

    if (qstate.fps < qstate.base_fps && avg >= qstate.base_fps && (qstate.base_fps == 30 || frame_ms <= 16) &&
        load < LOAD_FITS)
        qstate.fps = qstate.base_fps;
}

void reset_rate_limits() {
    int32_t now = tesk_get_time();
    if (qstate.last_rate_limit_reset_t == 0) qstate.last_rate_limit_reset_t = now;
    if (int64_t(now) - qstate.last_rate_limit_reset_t <= 60000) return;
    reset_printh_rate_limit();
    qstate.folder_opens = 0;
    if (reset_shell_rate_limits_hook) reset_shell_rate_limits_hook();
    qstate.last_rate_limit_reset_t = now;
}
