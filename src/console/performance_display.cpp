// The performance display: the ring of 64 per-frame resource samples, the graph drawn
// from it, and the busy spinner shown while a cartridge computes without a flip.
#include "console.h"

#include "lua.h"

#include <algorithm>
#include <cstdio>

resource_history_record resource_history;

namespace {

int32_t* current_sample() {
    return resource_history.sample[resource_history.current];
}

// The newest sample that is complete: the one before the sample being filled.
const int32_t* newest_complete_sample() {
    return resource_history.sample[(resource_history.current + RESOURCE_SAMPLES - 1) % RESOURCE_SAMPLES];
}

int32_t graph_colour() {
    if (frame_pacing.frame_overrun && *frame_pacing.frame_overrun) return 7;
    return qstate.fps < qstate.base_fps ? 14 : 6;
}

} // namespace

void record_resource_data() {
    int32_t* s = current_sample();
    s[0] = std::clamp(lua_counted_memory(), 0, 0x200000) << 6;
    s[1] = cycles_2_frame_capacity(lua_get_cpu_cycles());
    s[2] = cycles_2_frame_capacity(qstate.api_cycles_since_flip);
    s[3] = graph_colour();
    s[5] = frame_pacing.due_frames ? *frame_pacing.due_frames : 0;
    s[6] = tesk_get_fps();
    resource_history.current = (resource_history.current + 1) % RESOURCE_SAMPLES;
    std::fill_n(current_sample(), 8, 0);
}

void note_skipped_host_frame() {
    int32_t* s = current_sample();
    s[4] = int32_t(uint32_t(s[4]) + 1);
}

void draw_resource_data(tbitmap* b) {
    if (!b || !qstate.running || !qstate.running_cart) return;
    draw_tinted_rect_adaptive(b, 60, 4, 123, 26, 0);
    tesk_set_clip(b, 60, 4, 124, 27);

    // Column 60 is the sample being filled, then the others from the oldest on.
    for (int32_t x = 60; x <= 123; x++) {
        const int32_t* s = resource_history.sample[(resource_history.current + x - 60) % RESOURCE_SAMPLES];
        tesk_putpixel(b, x, int32_t(19 - int64_t(s[4])), 2);
        tesk_putpixel(b, x, 19 - std::clamp(s[1], 0, 0x17fff) / 6144, s[3] ? uint32_t(s[3]) : 1);
        if (x != 60) tesk_putpixel(b, x, s[5] / 0x8000 + 2, s[5] > 0x1ffff ? 8 : 2);
    }

    const int32_t* newest = newest_complete_sample();
    char text[64];
    if (teskkey[225]) {
        snprintf(text, sizeof text, "%d/%d %3.1f fps", qstate.fps, qstate.base_fps, double(newest[6]));
    } else {
        int64_t sum = 0;
        for (const auto& s : resource_history.sample)
            sum += s[1];
        snprintf(text, sizeof text, "%d/%d %1.2f %1.2f", qstate.fps, qstate.base_fps, newest[1] / 65536.0,
                 double(sum) / 4194304.0);
    }
    uint32_t colour = qstate.fps >= qstate.base_fps ? 13 : 8;
    tesk_draw_text_ex(b, text, qubi6_font_pod, 63, 20, TEXT_ONE_COLOUR, colour);

    tesk_reset_clip(b);
    tesk_rect(b, 59, 3, 124, 27, 0);
}

namespace {

struct spinner_cell {
    int32_t x;              // left column of the 3x3 square; the dot is one to the right
    uint32_t a_time, a_row; // the first pattern's factors
    uint32_t b_time, b_row; // the second pattern's factors
};
constexpr spinner_cell spinner_cells[3] = {
    {3, 41205, 82, 16, 8},
    {5, 43215, 86, 24, 12},
    {7, 45225, 90, 32, 16},
};

// v = t x time_factor + 103 + k x (t x row_factor), wrapping; the remainders are taken of
// the signed word, truncated toward zero.
int32_t spinner_pattern(uint32_t t, uint32_t k, uint32_t time_factor, uint32_t row_factor, int32_t m) {
    auto v = int32_t(t * time_factor + 103u + k * (t * row_factor));
    return (v % 4701) % m;
}

void spinner_square(tbitmap* b, int32_t x, int32_t row, uint32_t dot) {
    tesk_rectfill(b, x, row - 2, x + 2, row, 0);
    tesk_putpixel(b, x + 1, row - 1, dot);
}

} // namespace

void draw_cpu_spinner(tbitmap* b) {
    if (!b || !qstate.has_draw || qstate.tick_count < 240) return;
    int32_t fps = qstate.base_fps ? qstate.base_fps : 30;
    int64_t budget = 0x800000 / fps;
    if (budget == 0) return;
    int64_t load = (int64_t(lua_get_cpu_cycles()) << 16) / budget;
    // 120 frames of budget without a flip.
    if (qstate.running != 1 || load < 0x780000 || !qstate.running_cart) return;
    auto t = uint32_t(tesk_get_time() / 120);
    for (uint32_t k = 0; k < 3; k++) {
        int32_t row = 5 + 2 * int32_t(k);
        for (const spinner_cell& c : spinner_cells) {
            if (spinner_pattern(t, k, c.a_time, c.a_row, 97) & 4)
                spinner_square(b, c.x, row, tesk_random(2) * 2 + 12);
            if (spinner_pattern(t, k, c.b_time, c.b_row, 101) & 8) spinner_square(b, c.x, row, 7);
        }
    }
}
