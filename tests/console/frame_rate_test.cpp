// Frame-rate control: the rate each frame's load, overrun flag and host speed give, a
// cartridge that overruns its budget running at half rate until its load falls, the
// resource ring and its graph, the busy spinner and the rate-limit reset.
#include "console.h"

#include "lua.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

// The host's smoothed frame rate (16.16) that tesk_get_fps reports.
extern int32_t smoothed_fps;

namespace {

constexpr int32_t ONE = 0x10000;

int32_t overrun_flag, due_frames_value, draw_ms_value, host_control;

struct FrameRate : ::testing::Test {
    void SetUp() override {
        frame_pacing = {&overrun_flag, &due_frames_value, &draw_ms_value, &host_control};
        overrun_flag = due_frames_value = draw_ms_value = host_control = 0;
        memset(qstate.host_fps_history, 0, sizeof qstate.host_fps_history);
        qstate.load_previous = qstate.load_before = 0;
        qstate.fps_drop_strikes = 0;
        tconfig.foreground_sleep_ms = tconfig.background_sleep_ms = 0;
    }
    void TearDown() override { frame_pacing = {}; }

    static void host_fps(int32_t fps) {
        for (int32_t& s : qstate.host_fps_history)
            s = fps;
        smoothed_fps = fps << 16;
    }
    // One frame that used `load` (16.16) of the asked rate's budget between marks 0 and 2
    // and took ms milliseconds; a negative load leaves the marks untaken.
    static void frame(int32_t load, int32_t overrun, int32_t ms) {
        int64_t budget = 0x800000 / qstate.base_fps;
        qstate.cpu_mark_cycles[0] = 1000;
        // Rounded up, so that the share measured back is the load itself.
        qstate.cpu_mark_cycles[2] = load < 0 ? 0 : int32_t(1000 + ((int64_t(load) * budget + 0xffff) >> 16));
        qstate.cpu_mark_time[0] = 5000;
        qstate.cpu_mark_time[2] = 5000 + ms;
        overrun_flag = overrun;
        update_frame_rate();
    }
};

TEST_F(FrameRate, RateFromLoadOverrunAndHost) {
    struct step {
        int32_t load, overrun, fps_after;
    };
    struct tcase {
        const char* name;
        int32_t base_fps, fps, control, host, ms;
        std::vector<step> steps;
    };
    const int32_t fits = 0xfc00 - 1, full = 0xfc00;
    const tcase cases[] = {
        // A fitting frame after a heavy one does not bring the rate back: the load is the
        // larger of this frame's and the previous frame's.
        {"60 overruns once, back after two fitting frames",
         60,
         60,
         1,
         60,
         10,
         {{ONE + ONE / 5, 1, 30}, {ONE / 2, 0, 30}, {ONE / 2, 0, 60}}},
        {"30 overruns to 15 and stays while frames are heavy",
         30,
         30,
         1,
         30,
         40,
         {{3 * ONE / 2, 1, 15}, {3 * ONE / 2, 1, 15}, {3 * ONE / 2, 0, 15}, {fits, 0, 15}, {fits, 0, 30}}},
        {"a load of exactly 0xfc00 never fits", 30, 15, 1, 30, 40, {{full, 0, 15}, {full, 0, 15}}},
        {"an overrun below the asked rate halves no further", 30, 15, 0, 0, 0, {{2 * ONE, 1, 15}}},
        {"60 on a host averaging 59 drops to 30", 60, 60, 1, 59, 10, {{ONE / 2, 0, 30}, {ONE / 2, 0, 30}}},
        {"all host samples 0 average 0", 60, 60, 1, 0, 10, {{ONE / 4, 0, 30}}},
        {"without host control the host never forces 60 down",
         60,
         60,
         0,
         0,
         100,
         {{ONE / 2, 0, 60}, {ONE / 2, 0, 60}}},
        {"without host control 60 returns however long frames take", 60, 30, 0, 0, 100, {{ONE / 2, 0, 60}}},
        {"60 returns only within 16 ms a frame", 60, 30, 1, 60, 17, {{ONE / 2, 0, 30}, {ONE / 2, 0, 30}}},
        {"30 returns whatever frame_ms is", 30, 15, 1, 30, 500, {{ONE / 2, 0, 30}}},
        {"a frame without marks counts as 16 budgets", 30, 15, 0, 0, 0, {{-1, 0, 15}, {-1, 0, 15}}},
    };
    for (const tcase& c : cases) {
        SetUp();
        qstate.base_fps = c.base_fps;
        qstate.fps = c.fps;
        host_control = c.control;
        host_fps(c.host);
        int i = 0;
        for (const step& s : c.steps) {
            frame(s.load, s.overrun, c.ms);
            EXPECT_EQ(qstate.fps, s.fps_after) << c.name << ", frame " << i;
            EXPECT_EQ(overrun_flag, 0) << c.name << ", frame " << i++;
        }
    }
}

TEST_F(FrameRate, MarksOutOfOrderInTimeChangeNothingButTheLoads) {
    qstate.base_fps = 30;
    qstate.fps = 15;
    overrun_flag = 1;
    qstate.cpu_mark_cycles[0] = 0;
    qstate.cpu_mark_cycles[2] = 279620 / 2;
    qstate.cpu_mark_time[0] = 200;
    qstate.cpu_mark_time[2] = 100;
    update_frame_rate();
    EXPECT_EQ(qstate.fps, 15);
    EXPECT_EQ(overrun_flag, 1);
    EXPECT_EQ(qstate.load_previous, ONE / 2);
}

TEST_F(FrameRate, SlowHostDropsCountAsStrikesOnlyWhenQuickAndActive) {
    qstate.base_fps = 60;
    host_control = 1;
    host_fps(40);
    qstate.last_fps_drop_ms = tesk_get_time();
    qstate.fps = 60;
    frame(ONE / 2, 0, 10);
    EXPECT_EQ(qstate.fps, 30);
    EXPECT_EQ(qstate.fps_drop_strikes, tesk_is_app_active() ? 1 : 0);
}

TEST(FrameCapacity, CyclesAsShareOfTheAskedBudget) {
    struct tcase {
        int32_t base_fps, cycles, share;
    };
    const tcase cases[] = {
        {60, 139810, ONE}, {30, 139810, ONE / 2}, {15, 559240, ONE},           {0, 279620, ONE},
        {30, 0, 0},        {30, -279620, -ONE},   {60, INT32_MAX, 1006633919}, // the product needs 64 bits
    };
    for (const tcase& c : cases) {
        qstate.base_fps = c.base_fps;
        EXPECT_EQ(cycles_2_frame_capacity(c.cycles), c.share) << c.base_fps << " " << c.cycles;
    }
    qstate.base_fps = 30;
}

// ---- a cartridge through the generated main loop ----

// burn(f): work worth f frames of budget at 30 fps.
int bind_burn(lua_State* L) {
    lua_add_cpu_cycles(int32_t(int64_t(lua_tonumber(L, 1)) * 279620 >> 16));
    return 0;
}

struct OverrunningCart : FrameRate {
    void SetUp() override {
        FrameRate::SetUp();
        qstate.fps = qstate.base_fps = 30;
        qstate.exec_mode = 0;
        qstate.running = 0;
        qstate.reset_glitch = 0;
        init_code_tabs();
        for (ttext* t : code_tab)
            t->text[0] = 0;
        reset_lua_machine();
        lua_pushcfunction(L0_cart, bind_burn);
        lua_setglobal(L0_cart, "burn");
    }
    void TearDown() override {
        suspend_program();
        FrameRate::TearDown();
    }
    // One console frame as the shell runs it: the slice, then the overrun flag when the
    // frame is still held.
    static void console_frame() {
        run_slice();
        if (qstate.hold_frame) overrun_flag = 1;
    }
    static void set_work(const char* frames_of_budget) {
        lua_pushnumber(L0_cart, int32_t(strtod(frames_of_budget, nullptr) * ONE));
        lua_setglobal(L0_cart, "work");
    }
};

TEST_F(OverrunningCart, HeavyFramesRunAtHalfRateUntilTheLoadFalls) {
    const char* code = "function _update() burn(work) end function _draw() end";
    tesk_strlcpy(code_tab[0]->text, code, CODE_TAB_CAPACITY);
    run_program(code, 0);
    ASSERT_EQ(qstate.running, 1);
    set_work("1.5");
    for (int i = 0; i < 12; i++)
        console_frame();
    ASSERT_EQ(qstate.running, 1);
    EXPECT_EQ(qstate.base_fps, 30);
    EXPECT_EQ(qstate.fps, 15);

    // At 15 fps each frame updates twice: 0.8 + 0.8 of the 30 fps budget fits the 15 fps
    // budget, and the measured half of it (0.8) fits the asked rate's.
    set_work("0.8");
    int frames = 0;
    while (qstate.fps != 30 && frames < 12) {
        console_frame();
        frames++;
    }
    EXPECT_EQ(qstate.fps, 30);
    ASSERT_EQ(qstate.running, 1);
    for (int i = 0; i < 6; i++)
        console_frame();
    EXPECT_EQ(qstate.fps, 30);
    EXPECT_EQ(overrun_flag, 0);
}

// ---- the resource ring, the graph and the spinner ----

struct Display : FrameRate {
    tbitmap* page = nullptr;
    void SetUp() override {
        FrameRate::SetUp();
        memset(&resource_history, 0, sizeof resource_history);
        page = tesk_create_bitmap(128, 128, 8);
        // No font: the graph's text is not looked at here.
        qubi6_font_pod = nullptr;
        qstate.fps = qstate.base_fps = 30;
        lua_reset_cpu_cycles();
        qstate.api_cycles_since_flip = 0;
    }
    void TearDown() override {
        tesk_destroy_bitmap(page);
        qstate.running = qstate.running_cart = qstate.has_draw = 0;
        qstate.tick_count = 0;
        lua_reset_cpu_cycles();
        FrameRate::TearDown();
    }
    // Pixels of the page that are not 0xff, within the rectangle (inclusive).
    int painted(int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = y0; y <= y1; y++)
            for (int x = x0; x <= x1; x++)
                n += page->rows[y][x] != 0xff;
        return n;
    }
};

TEST_F(Display, SamplesFillTheRingAndWrap) {
    qstate.api_cycles_since_flip = 279620;
    due_frames_value = 0x18000;
    struct tcase {
        int32_t overrun, fps, colour;
    };
    const tcase colours[] = {{1, 15, 7}, {0, 15, 14}, {0, 30, 6}};
    for (const tcase& c : colours) {
        overrun_flag = c.overrun;
        qstate.fps = c.fps;
        resource_history.sample[resource_history.current][4] = 3;
        int32_t index = resource_history.current;
        record_resource_data();
        const int32_t* s = resource_history.sample[index];
        EXPECT_EQ(s[2], ONE);
        EXPECT_EQ(s[3], c.colour);
        EXPECT_EQ(s[4], 3) << "the skipped host frames stay";
        EXPECT_EQ(s[5], 0x18000);
        EXPECT_GE(s[0], 0);
        EXPECT_LE(s[0], 0x200000 << 6);
    }
    EXPECT_EQ(resource_history.current, 3);
    for (int i = 0; i < 61; i++)
        record_resource_data();
    EXPECT_EQ(resource_history.current, 0);
    resource_history.sample[5][4] = 9;
    note_skipped_host_frame();
    note_skipped_host_frame();
    EXPECT_EQ(resource_history.sample[0][4], 2);
    record_resource_data();
    record_resource_data();
    record_resource_data();
    record_resource_data();
    record_resource_data();
    EXPECT_EQ(resource_history.sample[5][4], 0) << "a sample is cleared when it becomes current";
}

TEST_F(Display, GraphShowsEachSampleInItsColumn) {
    tesk_clear_bitmap(page);
    memset(page->pixels, 0xff, size_t(128 * 128));
    draw_resource_data(page);
    EXPECT_EQ(painted(0, 0, 127, 127), 0) << "nothing while no cartridge runs";

    qstate.running = qstate.running_cart = 1;
    // Current sample 10; sample 11 is the oldest (column 61).
    resource_history.current = 10;
    resource_history.sample[11][1] = ONE; // one budget: y = 19 - 10
    resource_history.sample[11][3] = 14;
    resource_history.sample[11][5] = 0x20000; // late: colour 8 at y = 4 + 2
    resource_history.sample[12][1] = 5 * ONE; // clamped to 0x17fff: y = 19 - 15
    resource_history.sample[10][5] = 0x20000; // the current column shows no due frames
    draw_resource_data(page);
    EXPECT_EQ(page->rows[9][61], 14);
    EXPECT_EQ(page->rows[6][61], 8);
    EXPECT_EQ(page->rows[4][62], 1) << "colour 0 draws as 1";
    EXPECT_EQ(page->rows[6][60], page->rows[5][60]) << "column 60 has no due-frames dot";
    // The outline around the graph, drawn after the clip is reset.
    EXPECT_EQ(page->rows[3][59], 0);
    EXPECT_EQ(page->rows[27][124], 0);
    EXPECT_EQ(painted(0, 0, 127, 2), 0);
    EXPECT_EQ(painted(0, 28, 127, 127), 0);
}

TEST_F(Display, SpinnerOnlyAfter120BudgetsWithoutFlip) {
    struct tcase {
        const char* name;
        int32_t has_draw, ticks, running, cycles;
        bool drawn;
    };
    const int32_t long_wait = 120 * 279620;
    const tcase cases[] = {
        {"busy for 120 budgets", 1, 240, 1, long_wait, true},
        {"one cycle short", 1, 240, 1, long_wait - 5, false},
        {"no _draw", 0, 240, 1, long_wait, false},
        {"first 4 seconds", 1, 239, 1, long_wait, false},
        {"stopped", 1, 240, 0, long_wait, false},
    };
    for (const tcase& c : cases) {
        memset(page->pixels, 0xff, size_t(128 * 128));
        qstate.has_draw = c.has_draw;
        qstate.tick_count = c.ticks;
        qstate.running = c.running;
        qstate.running_cart = 1;
        lua_reset_cpu_cycles();
        lua_add_cpu_cycles(c.cycles);
        // The pattern follows the clock: nearly every moment shows some cell, and a
        // moment that shows none is soon over.
        draw_cpu_spinner(page);
        int shown = painted(0, 0, 127, 127);
        for (int tries = 0; c.drawn && tries < 20 && !shown; tries++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(130));
            draw_cpu_spinner(page);
            shown = painted(0, 0, 127, 127);
        }
        EXPECT_EQ(shown > 0, c.drawn) << c.name;
        EXPECT_EQ(painted(0, 0, 127, 127), painted(3, 1, 9, 9)) << c.name << ": only the 7x9 corner";
    }
}

// ---- rate limits ----

int shell_resets;

TEST(RateLimits, ResetOncePerMinute) {
    reset_shell_rate_limits_hook = [] { shell_resets++; };
    shell_resets = 0;
    qstate.last_rate_limit_reset_t = 0;
    int32_t before = tesk_get_time();
    reset_rate_limits();
    EXPECT_EQ(shell_resets, 0) << "the first call only starts the minute";
    EXPECT_GE(qstate.last_rate_limit_reset_t, before);
    EXPECT_LE(qstate.last_rate_limit_reset_t, tesk_get_time());

    int32_t now = tesk_get_time();
    qstate.last_rate_limit_reset_t = now - 59000;
    reset_rate_limits();
    EXPECT_EQ(shell_resets, 0);
    qstate.last_rate_limit_reset_t = now - 60001;
    reset_rate_limits();
    EXPECT_EQ(shell_resets, 1);
    reset_rate_limits();
    EXPECT_EQ(shell_resets, 1) << "the next minute starts now";
    reset_shell_rate_limits_hook = nullptr;
}

} // namespace
