// The per-frame update and the screen composition on a fake clock: due console frames,
// idle host frames, the paused frame, the volume and capture keys, the audio pause, the
// page map and screen modes, the status line, the glitch, the TV frame and scrolling.
#include "host.h"
#include "shell.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// The clock host.ticks returns; each test moves it by hand.
int32_t fake_now = 0;

struct Frame : ::testing::Test {
    void SetUp() override {
        host.ticks = [] { return fake_now; };
        fake_now = 1000;
        tesk_config_default();
        memset(teskkey, 0, sizeof teskkey);
        memset(&tesk_state, 0, sizeof tesk_state);
        memset(&app, 0, sizeof app);
        for (tbitmap*& page : qstate.screen_page)
            page = tesk_create_bitmap(128, 128, 8);
        qstate.display_bitmap = tesk_create_bitmap(128, 128, 8);
        // Drawing goes to the first screen page, the page the frame composes from.
        qstate.draw_target = qstate.screen_page[0];
        write_initial_state(&qstate);
        qstate.machine_mode = MACHINE_MODE_RUNNING;
        qstate.running_cart = 0;
        qstate.pending_command = 0;
        qstate.fps = 30;
        qstate.boot_counter = 0;
        // All cleared, since a held frame or a waiting load keeps the last picture and would hide
        // what the tests draw.
        qstate.load_wait = qstate.reload_countdown = qstate.hold_frame = qstate.reset_glitch = 0;
        tesk_back_page = tesk_create_bitmap(128, 128, 8);
        install_frame_hooks();
        reset_frame_update_state();
    }
    void TearDown() override {
        for (tbitmap*& page : qstate.screen_page) {
            tesk_destroy_bitmap(page);
            page = nullptr;
        }
        tesk_destroy_bitmap(qstate.display_bitmap);
        qstate.display_bitmap = qstate.draw_target = nullptr;
        tesk_destroy_bitmap(tesk_back_page);
        tesk_back_page = nullptr;
        // Only the TV frame test makes a gui pod.
        if (qubi6_gui_pod) tesk_destroy_pod(qubi6_gui_pod);
        qubi6_gui_pod = nullptr;
        host_seam_reset();
    }

    // One host frame as the framework's loop runs it; returns the console frames run.
    int32_t host_frame(int32_t advance_ms) {
        fake_now += advance_ms;
        int32_t before = qstate.boot_counter;
        skip_frame = 0;
        tesk_main_update();
        if (!skip_frame) tesk_main_draw();
        return qstate.boot_counter - before;
    }
    static void poke(int32_t address, int32_t value) { qubi6_poke(&qstate, nullptr, address, value); }
    static uint8_t back(int32_t x, int32_t y) { return tesk_back_page->rows[y][x]; }
};

// due_frames counts 0x10000 per console frame: at 30 fps the first update runs one frame and
// leaves 0xFFFF, one short of another; at 60 it runs two and leaves nothing.
TEST_F(Frame, FirstUpdateOwesOneFrameAt30AndTwoAt60) {
    struct {
        int32_t fps, frames, due_left;
    } cases[] = {{30, 1, 0xFFFF}, {60, 2, 0}};
    for (const auto& c : cases) {
        reset_frame_update_state();
        app.due_frames = 0;
        qstate.fps = c.fps;
        EXPECT_EQ(host_frame(0), c.frames) << c.fps;
        EXPECT_EQ(app.due_frames, c.due_left) << c.fps;
    }
}

// 100 host frames of 10 ms span one second; 10 of 100 ms would owe 3 (30 fps) or 6 (60 fps) each
// but get only 1 or 2.
TEST_F(Frame, ConsoleKeepsItsOwnRateAndDropsSurplusTime) {
    struct {
        int32_t fps, host_ms, host_frames, console_frames;
    } cases[] = {
        // A host faster than the console: console frames at 30 per second, not 100.
        {30, 10, 100, 29},
        {60, 10, 100, 59},
        // A host slower than the console: never more than one (30) or two (60) per host
        // frame, the rest is dropped rather than caught up.
        {30, 100, 10, 10},
        {60, 100, 10, 20},
        {30, 5000, 3, 3},
        {60, 5000, 3, 6},
    };
    for (const auto& c : cases) {
        reset_frame_update_state();
        qstate.fps = c.fps;
        // A priming frame, then nothing owed, so counting starts from the same point in every
        // case.
        host_frame(0);
        app.due_frames = 0;
        int32_t frames = 0;
        for (int32_t i = 0; i < c.host_frames; i++) {
            int32_t n = host_frame(c.host_ms);
            EXPECT_LE(n, c.fps == 60 ? 2 : 1);
            frames += n;
        }
        EXPECT_EQ(frames, c.console_frames) << c.fps << " fps, host frame " << c.host_ms << " ms";
    }
}

// idle_skip_limit maps a sleep of 0 or less to 10000, 1 to 100, 10 to 10 and 100 to 2.
TEST_F(Frame, IdleHostFramesAreSkippedUpToTheLimitOfTheSleepSetting) {
    struct {
        int32_t sleep, limit;
    } cases[] = {{0, 10000}, {-5, 10000}, {10, 10}, {100, 2}, {1, 100}};
    for (const auto& c : cases) {
        EXPECT_EQ(idle_skip_limit(c.sleep), c.limit) << c.sleep;
        tconfig.foreground_sleep_ms = tconfig.background_sleep_ms = c.sleep;
        reset_frame_update_state();
        host_frame(0);
        app.due_frames = 0;
        int32_t skipped = 0;
        // Counts consecutive skipped idle frames and stops at the first drawn one, which must come
        // right after the limit.
        while (skipped <= c.limit) {
            host_frame(0);
            if (!skip_frame) break;
            skipped++;
        }
        EXPECT_EQ(skipped, c.limit) << c.sleep;
        // Once the limit is reached every idle frame is drawn; a due frame starts again.
        host_frame(0);
        EXPECT_EQ(skip_frame, 0);
        // One frame owed (0x10000) makes the next host frame drawn and restarts the idle count, so
        // the frame after it is skipped again.
        app.due_frames = 0x10000;
        host_frame(0);
        EXPECT_EQ(skip_frame, 0);
        host_frame(0);
        EXPECT_EQ(skip_frame, 1) << c.sleep;
    }
}

TEST_F(Frame, TheFrameSleepEndsWhenTheNextFrameIsDue) {
    struct {
        int32_t fps, mode, frames_in_3s;
    } cases[] = {
        {30, MACHINE_MODE_RUNNING, 90}, {60, MACHINE_MODE_RUNNING, 180}, {30, MACHINE_MODE_CONSOLE, 90}};
    for (const auto& c : cases) {
        reset_frame_update_state();
        qstate.fps = c.fps;
        qstate.machine_mode = c.mode;
        // Before any update a frame is due at once.
        EXPECT_EQ(ms_until_frame_due(), 0) << "before the first update";
        host_frame(0);
        app.due_frames = 0;
        int32_t frames = 0, start = fake_now;
        while (fake_now - start < 3000) {
            int32_t wait = ms_until_frame_due();
            ASSERT_GT(wait, 0);
            // Not a millisecond later than needed: one less leaves the frame undue.
            ASSERT_EQ(host_frame(wait - 1), 0) << c.fps << " fps at " << fake_now - start;
            int32_t n = host_frame(ms_until_frame_due());
            // Outside a running cartridge the sleep also ends half way, for the mouse.
            if (c.mode == MACHINE_MODE_RUNNING) {
                EXPECT_EQ(n, 1);
            }
            frames += n;
        }
        // Three seconds at 30 fps is about 90 frames and at 60 about 180, within one.
        EXPECT_NEAR(frames, c.frames_in_3s, 1) << c.fps << " fps, mode " << c.mode;
    }
    // The time since the last update counts towards the wait.
    int32_t wait = ms_until_frame_due();
    fake_now += 5;
    EXPECT_EQ(ms_until_frame_due(), std::max(wait - 5, 0));
}

// The pause menu runs at 30 frames per second even with the cartridge at 60: the first frame
// leaves one owed, and no host frame is skipped while paused.
TEST_F(Frame, APausedHostFrameRunsOneFrameAt30AndIsNeverSkipped) {
    app.pause_state = PAUSE_MENU;
    qstate.fps = 60;
    host_frame(0);
    EXPECT_EQ(app.due_frames, 0x10000);
    for (int32_t i = 0; i < 5; i++) {
        host_frame(0);
        EXPECT_EQ(skip_frame, 0);
    }
    EXPECT_EQ(app.due_frames, 0);
    // 100 ms owe three frames at 30 per second, held to two: one runs, one is left.
    host_frame(100);
    EXPECT_EQ(app.due_frames, 0x10000);
    EXPECT_EQ(skip_frame, 0);
}

// Scancodes 45 and 46 with teskkey[224] held step the volume down and up by 32 and clamp to
// 0..256: 100 goes to 68, 20 to 0, 300 to 256 and 250 to 256; even the int32 extremes land in
// range.
TEST_F(Frame, VolumeKeysStepByThirtyTwoWithinRange) {
    struct {
        int32_t scancode, before, after;
    } cases[] = {{45, 20, 0}, {45, 300, 256},     {45, 100, 68},        {46, 250, 256},      {46, -40, 0},
                 {46, 0, 32}, {45, INT32_MIN, 0}, {46, INT32_MAX, 256}, {45, INT32_MAX, 256}};
    for (const auto& c : cases) {
        app.volume = c.before;
        tconfig.sound_volume = 0;
        teskkey[224] = 1;
        teskkey[c.scancode] = 3;
        host_frame(0);
        teskkey[c.scancode] = 0;
        EXPECT_EQ(app.volume, c.after) << c.scancode << " from " << c.before;
        EXPECT_EQ(tconfig.sound_volume, c.after);
        // The message ends 1900 ms ahead and its start is set 1000 ms back.
        EXPECT_EQ(app.message_end, fake_now + 1900);
        EXPECT_EQ(app.message_start, fake_now - 1000);
    }
    // At 256 the message shows eight \x10 glyphs.
    app.volume = tconfig.sound_volume = 256;
    teskkey[46] = 3;
    host_frame(0);
    EXPECT_STREQ(app.message, " volume:   \x10\x10\x10\x10\x10\x10\x10\x10   (ctrl-/+)");
}

// config.txt keeps its volume as written and the framework's switch its sound volume: the
// level the mixer gets after ctrl+M and the frame's copy of it stay within 0..256.
TEST_F(Frame, UnmutingAndTheVolumeCopyHoldTheLevelWithinRange) {
    struct {
        int32_t sound_volume, volume;
        bool ctrl_m;
        int32_t level; // of both after two frames
    } cases[] = {
        {0, 1000, true, 256}, {0, -5, true, 256},    {0, 0, true, 256},
        {0, 96, true, 96},    {1000, 0, false, 256}, {-5, 77, false, 0},
    };
    // Two frames: the first takes the key, the second makes the copy.
    for (const auto& c : cases) {
        tconfig.sound_volume = c.sound_volume;
        app.volume = c.volume;
        teskkey[224] = c.ctrl_m ? 1 : 0;
        teskkey[16] = c.ctrl_m ? 3 : 0;
        host_frame(0);
        teskkey[224] = teskkey[16] = 0;
        host_frame(0);
        EXPECT_EQ(tconfig.sound_volume, c.level) << c.sound_volume << " " << c.volume;
        EXPECT_EQ(app.volume, c.level) << c.sound_volume << " " << c.volume;
    }
}

// Scancode 66 alone works only when function keys are allowed, 38 with ctrl works either way but
// not with alt too; 65 and ctrl-37 set the start point, shown for 1400 ms against 1900.
TEST_F(Frame, CaptureKeysHonourTheFunctionKeySettingAndAlt) {
    struct {
        int32_t allow, scancode, ctrl, alt;
        const char* message;
    } cases[] = {
        {1, 66, 0, 0, "no video recorded (rec: ctrl-8)"}, {0, 66, 0, 0, ""},
        {0, 38, 1, 0, "no video recorded (rec: ctrl-8)"}, {1, 38, 1, 1, ""},
        {1, 65, 0, 0, "set video starting point"},        {1, 37, 1, 0, "set video starting point"},
    };
    for (const auto& c : cases) {
        app.allow_function_keys = c.allow;
        app.message[0] = 0;
        app.message_end = 0;
        teskkey[224] = uint8_t(c.ctrl);
        teskkey[226] = uint8_t(c.alt);
        teskkey[c.scancode] = 3;
        host_frame(0);
        teskkey[c.scancode] = 0;
        EXPECT_STREQ(app.message, c.message) << c.scancode;
        if (c.message[0]) {
            EXPECT_EQ(app.message_end - fake_now,
                      !strcmp(c.message, "set video starting point") ? 1400 : 1900);
        }
    }
}

// Holding counts from the first held frame and opens at 500 ms: 6 frames of 100 ms span 500 and
// open, 5 span 400; 51 frames of 10 ms span 500, 45 span 440.
TEST_F(Frame, HoldingThePauseKeyForHalfASecondOpensTheMenu) {
    struct {
        int32_t interval_ms, frames_held;
        bool opens;
    } cases[] = {{100, 5, false}, {100, 6, true}, {10, 45, false}, {10, 51, true}};
    qstate.running_cart = 1;
    for (const auto& c : cases) {
        app.pause_state = PAUSE_NONE;
        teskkey[19] = 0;
        // A frame with the key up first, so each case's hold starts fresh.
        host_frame(c.interval_ms);
        // The cartridge takes the plain press for itself: only holding the key opens it.
        qstate.memory[ADDR_PAUSE_SUPPRESS] = 1;
        teskkey[19] = 1;
        for (int32_t i = 0; i < c.frames_held; i++)
            host_frame(c.interval_ms);
        EXPECT_EQ(app.pause_state, c.opens ? PAUSE_MENU : PAUSE_NONE)
            << c.interval_ms << " " << c.frames_held;
        if (c.opens) {
            // Opening the menu also sets the block on key 41.
            EXPECT_EQ(block_teskkey[41], 1);
        }
        block_teskkey[41] = 0;
    }
    teskkey[19] = 0;
}

// The hold starts at 1 when the register is 1 or a menu shows (register 2 keeps it at 0 in the
// menu), counts up each call, and drops to 0 once it reaches 5 or more, as 5 and 9 do.
TEST_F(Frame, TheAudioPauseHoldsWhileMenusShowAndForFourFramesAfter) {
    qstate.running_cart = 1;
    struct {
        int32_t reg, pause, before, after;
    } cases[] = {
        {1, PAUSE_NONE, 0, 1}, {0, PAUSE_MENU, 0, 1}, {2, PAUSE_MENU, 0, 0}, {0, PAUSE_NONE, 1, 2},
        {0, PAUSE_NONE, 4, 5}, {0, PAUSE_NONE, 5, 0}, {2, PAUSE_MENU, 3, 4}, {0, PAUSE_NONE, 9, 0},
    };
    for (const auto& c : cases) {
        qstate.memory[ADDR_AUDIO_PAUSE] = uint8_t(c.reg);
        app.pause_state = c.pause;
        tesk_state.audio_hold = uint32_t(c.before);
        determine_audio_pause_state();
        EXPECT_EQ(tesk_state.audio_hold, uint32_t(c.after)) << c.reg << " " << c.pause << " " << c.before;
    }
    // Outside a running cartridge the hold is left as it is.
    qstate.running_cart = 0;
    tesk_state.audio_hold = 3;
    determine_audio_pause_state();
    EXPECT_EQ(tesk_state.audio_hold, 3u);
}

// ---- the page map and screen modes ----

TEST_F(Frame, PageMapsThroughThePalettesWithEveryOutputMasked) {
    tbitmap* page = qstate.screen_page[0];
    tbitmap* out = qstate.display_bitmap;
    for (int32_t i = 0; i < 16; i++) {
        poke(ADDR_SCREEN_PAL + i, 0x70 | (15 - i) | (i & 1 ? 0x80 : 0));
        poke(ADDR_PAL2 + i, 0x60 | i | 0x80);
    }
    // Rows 8 (first band, bit 0) and 17 (third band, bit 1) are marked.
    poke(ADDR_PAL2_LINES + 1, 0x01);
    poke(ADDR_PAL2_LINES + 2, 0x02);
    for (int32_t y = 0; y < 128; y++)
        for (int32_t x = 0; x < 128; x++)
            page->rows[y][x] = uint8_t(x < 64 ? 0x30 | ((x + y) & 15) : 7);
    auto screen = [](int32_t v) { return uint8_t(((15 - (v & 15)) | (v & 1 ? 0x80 : 0)) & 0x8f); };
    auto second = [](int32_t v) { return uint8_t((v & 15) | 0x80); };
    struct {
        int32_t mode;
        std::function<uint8_t(int32_t x, int32_t y, uint8_t v)> expect;
    } cases[] = {
        {0, [&](int32_t, int32_t, uint8_t v) { return screen(v); }},
        {16, [&](int32_t, int32_t y, uint8_t v) { return y == 8 || y == 17 ? second(v) : screen(v); }},
        // Colour 7 shows the band's secondary entry, one further on a marked row.
        {0x37,
         [&](int32_t, int32_t y, uint8_t v) {
             if (v != 7) return screen(v);
             // For example row 17 lies in band 2 and is marked, so colour 7 shows secondary entry
             // 3; row 20 shows entry 2.
             return second(y == 8 || y == 17 ? (y / 8 + 1) & 15 : y / 8);
         }},
        // Mode 32 without the horizontal stretch maps normally.
        {32, [&](int32_t, int32_t, uint8_t v) { return screen(v); }},
    };
    for (const auto& c : cases) {
        poke(ADDR_PAL2_MODE, c.mode);
        blit_qubi6_back_page_to_qubi6_screen(0);
        int32_t wrong = 0;
        for (int32_t y = 0; y < 128; y++)
            for (int32_t x = 0; x < 128; x++)
                wrong += out->rows[y][x] != c.expect(x, y, page->rows[y][x]);
        EXPECT_EQ(wrong, 0) << "mode " << c.mode;
    }
    // Mode 32 with screen mode 1: the right half picks the palette of the left half, and
    // the right half of the display keeps its content.
    poke(ADDR_SCREEN_MODE, 1);
    for (int32_t y = 0; y < 128; y++)
        memset(out->rows[y], 0x55, 128);
    for (int32_t y = 0; y < 128; y++)
        page->rows[y][64 + 3] = uint8_t(y & 1);
    poke(ADDR_PAL2_MODE, 32);
    blit_qubi6_back_page_to_qubi6_screen(0);
    for (int32_t y = 0; y < 4; y++) {
        uint8_t v = page->rows[y][3];
        EXPECT_EQ(out->rows[y][3], y & 1 ? second(v) : screen(v)) << y;
        EXPECT_EQ(out->rows[y][64 + 3], 0x55);
    }
}

TEST_F(Frame, ScreenModesStretchMirrorFlipAndRotate) {
    tbitmap* b = tesk_create_bitmap(128, 128, 8);
    // The source gives a spread of values, so reading from a wrong coordinate almost never matches
    // by chance.
    auto source = [](int32_t x, int32_t y) { return uint8_t((x * 3 + y * 131) % 251); };
    struct {
        int32_t mode;
        std::function<std::pair<int32_t, int32_t>(int32_t, int32_t)> from;
    } cases[] = {
        {0,
         [](int32_t x, int32_t y) {
             return std::pair{x, y};
         }},
        {1,
         [](int32_t x, int32_t y) {
             return std::pair{x / 2, y};
         }},
        {0x41,
         [](int32_t x, int32_t y) {
             return std::pair{x / 2, y};
         }},
        {2,
         [](int32_t x, int32_t y) {
             return std::pair{x, y / 2};
         }},
        {3,
         [](int32_t x, int32_t y) {
             return std::pair{x / 2, y / 2};
         }},
        {5,
         [](int32_t x, int32_t y) {
             return std::pair{x < 64 ? x : 127 - x, y};
         }},
        {6,
         [](int32_t x, int32_t y) {
             return std::pair{x, y < 64 ? y : 127 - y};
         }},
        {7,
         [](int32_t x, int32_t y) {
             return std::pair{x < 64 ? x : 127 - x, y < 64 ? y : 127 - y};
         }},
        {129,
         [](int32_t x, int32_t y) {
             return std::pair{127 - x, y};
         }},
        {130,
         [](int32_t x, int32_t y) {
             return std::pair{x, 127 - y};
         }},
        {131,
         [](int32_t x, int32_t y) {
             return std::pair{127 - x, 127 - y};
         }},
        {134,
         [](int32_t x, int32_t y) {
             return std::pair{127 - x, 127 - y};
         }},
        {133,
         [](int32_t x, int32_t y) {
             return std::pair{y, 127 - x};
         }},
        {135,
         [](int32_t x, int32_t y) {
             return std::pair{127 - y, x};
         }},
    };
    for (const auto& c : cases) {
        for (int32_t y = 0; y < 128; y++)
            for (int32_t x = 0; x < 128; x++)
                b->rows[y][x] = source(x, y);
        // Mode 1 (and 0x41) stretch across, 2 down and 3 both; 5, 6 and 7 mirror halves; 129, 130
        // and 131 flip, 134 matches 131, and 133 and 135 turn the picture a quarter each way.
        apply_draw_mode(b, c.mode);
        int32_t wrong = 0;
        for (int32_t y = 0; y < 128; y++)
            for (int32_t x = 0; x < 128; x++) {
                auto [sx, sy] = c.from(x, y);
                wrong += b->rows[y][x] != source(sx, sy);
            }
        EXPECT_EQ(wrong, 0) << "mode " << c.mode;
    }
    tesk_destroy_bitmap(b);
}

TEST_F(Frame, TransformScreenTurnsTheWholePictureWithItsOverlays) {
    app.transform_screen = 134;
    tesk_putpixel(qstate.screen_page[0], 0, 0, 9);
    show_message("x", 1000);
    // 300 ms is enough for the message bar to have slid in fully.
    host_frame(300);
    // The picture's top-left corner and the status bar (rows 121..127) turned over.
    EXPECT_EQ(back(127, 127), 9);
    EXPECT_EQ(back(120, 2), 8);
    EXPECT_EQ(back(120, 125), 0);
}

// With a held frame or a waiting load the back page keeps the blank picture of the first draw, so
// the new pixel reads 0.
TEST_F(Frame, AHeldFrameOrAWaitingLoadKeepsTheLastPicture) {
    struct {
        int32_t hold, load_wait, keeps;
    } cases[] = {{0, 0, 0}, {1, 0, 1}, {0, 3, 1}};
    for (const auto& c : cases) {
        tesk_clear_bitmap(qstate.screen_page[0]);
        tesk_main_draw();
        tesk_putpixel(qstate.screen_page[0], 40, 50, 11);
        qstate.hold_frame = c.hold;
        qstate.load_wait = c.load_wait;
        tesk_main_draw();
        EXPECT_EQ(back(40, 50), c.keeps ? 0 : 11) << c.hold << " " << c.load_wait;
    }
}

// Counts calls of the download hook.
int32_t download_reactions = 0;

// While a download runs, a running console frame reacts to it (a background check, state
// -1, is left alone) and keeps a loading wait of 10 or less as it is.
TEST_F(Frame, ARunningDownloadIsHandedToItsReactionEachFrame) {
    update_load_download_hook = [] { download_reactions++; };
    struct {
        int32_t state, reactions, load_wait;
    } cases[] = {{1, 1, 5}, {2, 1, 5}, {-1, 0, 4}, {0, 0, 4}};
    for (const auto& c : cases) {
        download_reactions = 0;
        begin_download_state(c.state);
        qstate.load_wait = 5;
        qstate.running_cart = 0;
        // 34 ms is more than one frame at 30 per second, so a console frame runs.
        host_frame(34);
        EXPECT_EQ(download_reactions, c.reactions) << c.state;
        EXPECT_EQ(qstate.load_wait, c.load_wait) << c.state;
    }
    set_download_state(0);
    update_load_download_hook = nullptr;
}

// The back page starts each draw blank wherever the display's copy does not reach: a
// larger page, or one whose clip keeps part of it out of the copy.
TEST_F(Frame, TheBackPageIsBlankWhereTheDisplayDoesNotReach) {
    const struct {
        int32_t w, h, clip_x1;
    } cases[] = {{128, 128, 128}, {256, 128, 256}, {128, 256, 128}, {128, 128, 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " clipped at x " << c.clip_x1);
        tesk_destroy_bitmap(tesk_back_page);
        tesk_back_page = tesk_create_bitmap(c.w, c.h, 8);
        // Filled with 13 first, so any pixel the draw neither copies nor clears shows up.
        memset(tesk_back_page->pixels, 13, size_t(c.w) * size_t(c.h));
        tesk_set_clip(tesk_back_page, 0, 0, c.clip_x1, c.h);
        for (int32_t y = 0; y < 128; y++)
            memset(qstate.screen_page[0]->rows[y], 1 + y % 8, 128);
        tesk_main_draw();
        for (int32_t y = 0; y < c.h; y++)
            for (int32_t x = 0; x < c.w; x++) {
                // Only the top-left 128×128, cut at the clip's right edge, is copied; the rest
                // must be 0.
                bool copied = x < std::min(128, c.clip_x1) && y < 128;
                ASSERT_EQ(back(x, y), copied ? qstate.display_bitmap->rows[y][x] : 0) << x << "," << y;
            }
    }
}

// In console mode the stopped bar, colour 6 on rows 121..127, is drawn into the console page
// itself, and row 120 is left alone.
TEST_F(Frame, AStoppedMachineShowsTheStoppedBarOnTheConsolePage) {
    qstate.machine_mode = MACHINE_MODE_CONSOLE;
    tesk_main_draw();
    EXPECT_EQ(back(127, 120), 0);
    EXPECT_EQ(back(127, 121), 6);
    EXPECT_EQ(back(0, 127), 6);
    EXPECT_EQ(qstate.screen_page[0]->rows[127][127], 6);
}

TEST_F(Frame, ARunningCartridgeDrawingIntoItsSpriteSheetShowsTheSheet) {
    qstate.ram_cart = tesk_create_qubi6_cart();
    qstate.running_cart = 1;
    tesk_putpixel(qstate.ram_cart->gfx, 1, 2, 12);
    tesk_putpixel(qstate.screen_page[0], 1, 2, 4);
    // With 0 the display shows the cartridge's sprite sheet; with 0x60 it shows the screen page.
    qstate.memory[ADDR_DRAW_TARGET] = 0;
    blit_qubi6_back_page_to_qubi6_screen(0);
    EXPECT_EQ(qstate.display_bitmap->rows[2][1], 12);
    qstate.memory[ADDR_DRAW_TARGET] = 0x60;
    blit_qubi6_back_page_to_qubi6_screen(0);
    EXPECT_EQ(qstate.display_bitmap->rows[2][1], 4);
    tesk_destroy_qubi6_cart(qstate.ram_cart);
    qstate.ram_cart = nullptr;
}

// ---- status line, glitch, TV frame ----

TEST_F(Frame, AStatusMessageSlidesInStaysAndSlidesOut) {
    fake_now = 5000;
    // show_message returns the end time: 5000 + 1000 + 400 for the slides.
    EXPECT_EQ(show_message("hello", 1000), 6400);
    struct {
        // The bar slides in over 200 ms to row 121, stays until 6200 and slides out over the next
        // 200 ms.
        int32_t t, top; // first row of the bar, 128 when it is not on screen
    } cases[] = {{5000, 128}, {5100, 126}, {5199, 121}, {5200, 121}, {6000, 121},
                 {6200, 121}, {6300, 126}, {6399, 128}, {6400, 128}};
    for (const auto& c : cases) {
        fake_now = c.t;
        tesk_main_draw();
        int32_t top = 128;
        // Scans up from the bottom while column 120 holds the bar's colour 8.
        for (int32_t y = 127; y >= 100 && back(120, y) == 8; y--)
            top = y;
        EXPECT_EQ(top, c.top) << c.t;
    }
}

// The first draw with the extended palette sets the glitch end 150 ms ahead; at 2150 it is over
// and a later draw does not start it again.
TEST_F(Frame, TheGlitchShowsOnceFor150MsAfterTheFirstExtendedPaletteUse) {
    fake_now = 2000;
    poke(ADDR_PAL2_MODE, 16);
    for (int32_t y = 0; y < 128; y += 2)
        qstate.screen_page[0]->rows[y][0] = 3;
    tesk_main_draw();
    EXPECT_EQ(app.extpal_glitch_end, 2150);
    fake_now = 2001;
    tesk_main_draw();
    // Row 0 shifted left by one: its first pixel moved to the end.
    EXPECT_EQ(back(127, 0), qstate.display_bitmap->rows[0][0]);
    fake_now = 2150;
    tesk_main_draw();
    EXPECT_EQ(back(127, 0), qstate.display_bitmap->rows[0][127]);
    fake_now = 9000;
    tesk_main_draw();
    EXPECT_EQ(app.extpal_glitch_end, 2150);
    EXPECT_EQ(back(127, 0), qstate.display_bitmap->rows[0][127]);
}

TEST_F(Frame, TheTvFrameCentresThePictureAndTakesItsColoursFromTheHalves) {
    qubi6_gui_pod = tesk_create_pod(4);
    tpod_add_item(qubi6_gui_pod, TPOD_BITMAP, tesk_create_bitmap(1, 1, 8));
    tpalette* palette = tesk_create_palette();
    // The halves of the picture are red and blue so the border colours can be checked against
    // them.
    palette->rgb[3 * 8 + 0] = 250; // colour 8 red, colour 12 blue
    palette->rgb[3 * 12 + 2] = 250;
    tpod_add_item(qubi6_gui_pod, TPOD_PALETTE, palette);
    tesk_destroy_bitmap(tesk_back_page);
    // 144×136 leaves a border of 8 columns and 4 rows on each side, so the picture starts at
    // (8,4).
    tesk_back_page = tesk_create_bitmap(144, 136, 8);
    app.tv_frame = 1;
    for (int32_t y = 0; y < 128; y++)
        for (int32_t x = 0; x < 128; x++)
            qstate.screen_page[0]->rows[y][x] = uint8_t(x < 64 ? 8 : 12);
    qstate.screen_page[0]->rows[0][0] = 5;
    tesk_main_draw();
    EXPECT_EQ(back(8, 4), 5);
    EXPECT_EQ(back(8 + 127, 4 + 127), 12);
    for (int32_t y : {1, 60, 134}) {
        int32_t left = back(1, y), right = back(142, y);
        // The border colours run down the sides: at y = 60 the left one is 16 + 60 * 64 / 136 = 44
        // and the right one 172, and they are redder on the left and bluer on the right.
        EXPECT_EQ(left, 16 + y * 64 / 136);
        EXPECT_EQ(right, 144 + y * 64 / 136);
        const uint8_t* l = palette->rgb + 3 * left;
        const uint8_t* r = palette->rgb + 3 * right;
        EXPECT_GT(l[0], l[2]) << y;
        EXPECT_GT(r[2], r[0]) << y;
    }
    // The corners are colour 255, whose red part is 73.
    EXPECT_EQ(back(0, 0), 255);
    EXPECT_EQ(back(143, 135), 255);
    EXPECT_EQ(palette->rgb[3 * 255], 73);
}

// ---- console page scrolling ----

TEST_F(Frame, TheConsolePageScrollsWhenTheCursorPassesTheBottom) {
    tbitmap* page = qstate.screen_page[0];
    memset(page->rows[10], 5, 128);
    memset(page->rows[125], 7, 128);
    // Lines are 6 rows apart: a return from 114 moves the cursor to 120 with nothing scrolled.
    qstate.draw_state[DS_CURSOR_Y] = 114;
    cursor_cr();
    EXPECT_EQ(qstate.draw_state[DS_CURSOR_Y], 120);
    EXPECT_EQ(page->rows[10][0], 5);
    // A return at 120 scrolls the page up 6 rows: row 10 goes to 4, row 125 to 119, and the bottom
    // is cleared.
    cursor_cr();
    EXPECT_EQ(qstate.draw_state[DS_CURSOR_Y], 120);
    EXPECT_EQ(page->rows[4][0], 5);
    EXPECT_EQ(page->rows[10][0], 0);
    EXPECT_EQ(page->rows[119][0], 7);
    EXPECT_EQ(page->rows[125][0], 0);

    // Scrolling 100 rows moves the cursor up by 100 and row 119 to 19; 200 rows clears the whole
    // page.
    scroll_immediate_mode_screen(100);
    EXPECT_EQ(qstate.draw_state[DS_CURSOR_Y], 20);
    EXPECT_EQ(page->rows[19][0], 7);
    EXPECT_EQ(page->rows[28][0], 0);
    scroll_immediate_mode_screen(200);
    EXPECT_EQ(page->rows[19][0], 0);

    // A running cartridge that turned scrolling off: the cursor still moves on.
    qstate.running_cart = 1;
    // With 0x40 in a running cartridge the cursor moves on to 126 and the page stays put.
    poke(ADDR_MISC_FLAGS, 0x40);
    memset(page->rows[10], 5, 128);
    qstate.draw_state[DS_CURSOR_Y] = 120;
    cursor_cr();
    EXPECT_EQ(qstate.draw_state[DS_CURSOR_Y], 126);
    EXPECT_EQ(page->rows[10][0], 5);
}

// ---- the whole frame ----

TEST_F(Frame, AFixedRunOfFramesComposesTheSameBitmapEveryTime) {
    // Each run resets the app, frame state and pages and runs 40 host frames of 16 or 17 ms with
    // the palette mode and a message on.
    auto run = [&] {
        memset(&app, 0, sizeof app);
        reset_frame_update_state();
        write_initial_state(&qstate);
        qstate.fps = 60;
        qstate.boot_counter = 0;
        fake_now = 40000;
        for (tbitmap* page : qstate.screen_page)
            tesk_clear_bitmap(page);
        tesk_clear_bitmap(qstate.display_bitmap);
        poke(ADDR_PAL2_MODE, 0x33);
        show_message("frames", 500);
        std::vector<uint8_t> pictures;
        for (int32_t i = 0; i < 40; i++) {
            // The "program": draws one pixel per console frame it was given.
            for (int32_t n = host_frame(i % 3 ? 17 : 16); n > 0; n--) {
                // k numbers the console frames of this host frame: with n = 2 and boot_counter 10,
                // k is 8 and then 9.
                int32_t k = qstate.boot_counter - n;
                tesk_putpixel(qstate.screen_page[0], (k * 7) & 127, (k * 5) & 127, uint32_t(k & 15));
            }
            // Only the first 128×128 bytes of the back page go into the record.
            pictures.insert(pictures.end(), tesk_back_page->pixels, tesk_back_page->pixels + 128 * 128);
        }
        return pictures;
    };
    std::vector<uint8_t> first = run(), second = run();
    // Both runs must be identical, byte for byte.
    EXPECT_TRUE(first == second);
    // The run did show the status line and the gradient mode.
    EXPECT_NE(std::count(first.begin(), first.end(), uint8_t(8)), 0);
}

} // namespace
