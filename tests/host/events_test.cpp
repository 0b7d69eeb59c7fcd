// The event pump on a fake clock with scripted input, and the audio device and lock.
#include "host.h"
#include "host_window.h"

#include <gtest/gtest.h>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

uint8_t fake_keys[512];
uint32_t fake_mods = 0;
int32_t fake_now = 0;
std::deque<SDL_Event> fake_events;
int locks = 0, unlocks = 0;

// A US keyboard layout for the scancodes the tests use.
int32_t us_key(int32_t s) {
    if (s >= 4 && s <= 29) return 'a' + (s - 4);
    if (s >= 30 && s <= 38) return '1' + (s - 30);
    static const struct {
        int32_t scancode, key;
    } keys[] = {{39, '0'}, {40, 13}, {41, 27}, {42, 8}, {43, 9}, {44, ' '}, {45, '-'}, {46, '='}, {52, '\''}};
    for (auto& k : keys)
        if (k.scancode == s) return k.key;
    return 0;
}

class Pump : public testing::Test {
  protected:
    void SetUp() override {
        memset(fake_keys, 0, sizeof fake_keys);
        fake_mods = 0;
        fake_events.clear();
        host.keyboard_state = [](int* n) -> const uint8_t* {
            *n = 512;
            return fake_keys;
        };
        host.mod_state = [] { return fake_mods; };
        host.poll_event = [](SDL_Event* e) {
            if (fake_events.empty()) return 0;
            *e = fake_events.front();
            fake_events.pop_front();
            return 1;
        };
        host.ticks = [] { return fake_now; };
        host.delay = [](uint32_t) {};
        host.key_from_scancode = us_key;
        tesk_config_default();
        tesk_keys_init();
        // Two empty passes leave no key and no pending repeat behind.
        pass_at(-100000);
        pass_at(-100000);
        tesk_keys_init();
        teskkey_buffer_pos = 0;
    }
    void TearDown() override { host_seam_reset(); }

    void key_down_event(int32_t scancode) {
        SDL_Event e = {};
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = (SDL_Scancode)scancode;
        fake_events.push_back(e);
    }
    void pass_at(int32_t t) {
        fake_now = t;
        tesk_handle_system_messages();
    }
    std::vector<int32_t> typed() {
        return std::vector<int32_t>(teskkey_buffer, teskkey_buffer + teskkey_buffer_pos);
    }
};

TEST_F(Pump, HeldKeyRepeatsEvery80msAfter500) {
    const int32_t a = 4;
    fake_keys[a] = 1;
    std::vector<int32_t> repeats;
    for (int32_t t = 0; t <= 700; t += 16) {
        pass_at(t);
        int32_t s = tesk_get_key_state(a);
        if (t == 0)
            EXPECT_EQ(s, 3);
        else if (s == 3)
            repeats.push_back(t);
        else
            EXPECT_EQ(s, 1) << "at " << t;
    }
    // The repeat clock starts at the second pass (t=16): first repeat at or after 516.
    EXPECT_EQ(repeats, (std::vector<int32_t>{528, 608, 688}));
}

TEST_F(Pump, FrameSleepLastsUntilTheFrameIsDueOrAHeldKeyRepeats) {
    static uint32_t slept;
    host.delay = [](uint32_t ms) { slept = ms; };
    tconfig.foreground_sleep_ms = 1;
    struct {
        int32_t due_ms, sleep_ms;
        bool key;
        uint32_t slept;
    } cases[] = {
        {34, 1, false, 34},
        {0, 1, false, 1},
        {-5, 1, false, 1},
        {5000, 1, false, 200},
        {3, 10, false, 10},
        {34, 0, false, 34},
        {34, 250, false, 200}, // the setting is held to 200
        // The key has been held 450 ms since the second pass: its first repeat is 50 ms away.
        {600, 1, true, 50},
        {34, 1, true, 34},
    };
    for (const auto& c : cases) {
        tesk_keys_init();
        pass_at(0);
        fake_keys[4] = c.key ? 1 : 0;
        pass_at(1000);
        pass_at(1010);
        pass_at(1460);
        tconfig.foreground_sleep_ms = c.sleep_ms;
        tesk_handle_frame_messages(c.due_ms);
        EXPECT_EQ(slept, c.slept) << c.due_ms << " ms due, sleep " << c.sleep_ms
                                  << (c.key ? ", key held" : "");
        tconfig.foreground_sleep_ms = 1;
        fake_keys[4] = 0;
    }
    // The plain pass keeps the sleep setting whatever is due.
    tesk_handle_system_messages();
    EXPECT_EQ(slept, 1u);
}

// The frame-rate meter counts what the host itself needs for a frame, the sleep setting
// and the work: not the wait for the application's next frame, nor a late wake-up.
TEST_F(Pump, FrameRateMeterLeavesOutTheWaitForTheNextFrame) {
    static int32_t late_ms;
    host.delay = [](uint32_t ms) { fake_now += int32_t(ms) + late_ms; };
    struct {
        int32_t due_ms, sleep_ms, late_ms, work_ms, fps;
    } cases[] = {
        {16, 1, 0, 2, 333},                       // 1 + 2 ms counted
        {16, 1, 6, 2, 333},                       // woken 6 ms late
        {5000, 1, 0, 2, 333},                     // the sleep stops at 200 ms
        {0, 1, 0, 20, 47},                        // a frame already late: nothing to wait for
        {0, 1, 3, 20, 47},    {16, 10, 0, 2, 83}, // the sleep setting itself counts
        {16, 0, 0, 0, 1000},  {0, 1, 0, 1500, 1},
    };
    for (const auto& c : cases) {
        tconfig.foreground_sleep_ms = c.sleep_ms;
        late_ms = c.late_ms;
        fake_now = 1000;
        tesk_register_frame_start_for_fps();
        tesk_handle_frame_messages(c.due_ms);
        fake_now += c.work_ms;
        EXPECT_EQ(tesk_register_frame_end_for_fps() >> 16, c.fps)
            << c.due_ms << " ms due, sleep " << c.sleep_ms << ", " << c.late_ms << " ms late, " << c.work_ms
            << " ms of work";
        EXPECT_EQ(tesk_get_fps(), c.fps);
    }
    // A frame started afresh forgets the waits of the one before.
    tesk_register_frame_start_for_fps();
    tesk_handle_frame_messages(16);
    tesk_register_frame_start_for_fps();
    fake_now += 20;
    EXPECT_EQ(tesk_register_frame_end_for_fps() >> 16, 50);
    late_ms = 0;
    tconfig.foreground_sleep_ms = 1;
}

TEST_F(Pump, PressAndReleaseBetweenPassesReadsOnce) {
    key_down_event(5);
    pass_at(0);
    EXPECT_EQ(tesk_get_key_state(5), 3);
    pass_at(16);
    EXPECT_EQ(tesk_get_key_state(5), 0);
}

// Keys are sampled in groups of eight: one held key reads down wherever it sits in the
// state table, including a table whose length is not a multiple of eight.
TEST_F(Pump, AHeldKeyIsSampledAnywhereInTheTable) {
    static int state_length;
    host.keyboard_state = [](int* n) -> const uint8_t* {
        *n = state_length;
        return fake_keys;
    };
    const struct {
        int length, scancode;
        bool down;
    } cases[] = {{512, 0, true},   {512, 7, true},   {512, 8, true},    {512, 255, true}, {512, 511, true},
                 {301, 300, true}, {301, 296, true}, {301, 301, false}, {300, 300, false}};
    int32_t t = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "length " << c.length << ", scancode " << c.scancode);
        state_length = c.length;
        fake_keys[c.scancode] = 1;
        teskkey_buffer_pos = 0;
        pass_at(t += 16);
        EXPECT_EQ(tesk_get_key_state(c.scancode), c.down ? 3 : 0);
        EXPECT_EQ(typed(), c.down ? std::vector<int32_t>{-1} : std::vector<int32_t>{});
        fake_keys[c.scancode] = 0;
        pass_at(t += 16);
        EXPECT_EQ(tesk_get_key_state(c.scancode), 0);
    }
}

TEST_F(Pump, ScancodeMap) {
    tconfig.map_scancodes[42] = 41;
    tconfig.unmap_scancodes[41] = 42;
    fake_keys[42] = 1;
    pass_at(0);
    EXPECT_EQ(tesk_get_key_state(41), 3);
    EXPECT_EQ(tesk_get_key_state(42), 0);
    // Pressing the target itself does nothing when a key is mapped onto it.
    fake_keys[42] = 0;
    pass_at(16);
    key_down_event(41);
    pass_at(32);
    EXPECT_EQ(tesk_get_key_state(41), 0);
}

TEST_F(Pump, TypedKeysAndNonTypingPresses) {
    key_down_event(40); // return
    key_down_event(42); // backspace
    pass_at(0);
    EXPECT_EQ(typed(), (std::vector<int32_t>{13, 8}));
    EXPECT_EQ(tesk_readkey(), 13);
    EXPECT_EQ(tesk_readkey(), 8);

    // A letter without text input types nothing: the pass records -1.
    fake_keys[4] = 1;
    pass_at(16);
    EXPECT_EQ(typed(), (std::vector<int32_t>{-1}));
}

TEST_F(Pump, AltReturnTogglesOncePerPress) {
    fake_mods = KMOD_LALT;
    fake_keys[40] = 1;
    key_down_event(40);
    pass_at(0);
    EXPECT_EQ(block_teskkey[40], 1);
    for (int32_t t : typed())
        EXPECT_NE(t, 13);
    // A repeat of the held key is typed, not toggled again; release clears the block.
    teskkey_buffer_pos = 0;
    key_down_event(40);
    pass_at(16);
    EXPECT_EQ(typed(), (std::vector<int32_t>{13}));
    fake_keys[40] = 0;
    fake_mods = 0;
    pass_at(32);
    EXPECT_EQ(block_teskkey[40], 0);
}

TEST_F(Pump, ControlLettersTypeAndControlQQuits) {
    fake_mods = KMOD_LCTRL;
    key_down_event(6); // c
    pass_at(100000);
    EXPECT_EQ(typed(), (std::vector<int32_t>{'c'}));
    EXPECT_EQ(teskkey[6], 1);
    key_down_event(20); // q
    EXPECT_EXIT(pass_at(100100), testing::ExitedWithCode(0), "");
}

TEST_F(Pump, EmulatedTextInput) {
    tconfig.emulate_textinput = 1;
    struct {
        int32_t scancode;
        bool shift;
        int32_t expected;
    } cases[] = {{31, true, 64}, {4, true, 97}, {52, true, 34}, {45, false, '-'}, {39, true, ')'}};
    int32_t t = 0;
    for (auto& c : cases) {
        teskkey_buffer_pos = 0;
        fake_mods = c.shift ? KMOD_LSHIFT : 0;
        fake_keys[225] = c.shift;
        key_down_event(c.scancode);
        pass_at(t += 100);
        EXPECT_EQ(typed(), (std::vector<int32_t>{c.expected})) << c.scancode;
    }
}

TEST_F(Pump, WheelDropAndOverlongDroppedPath) {
    SDL_Event e = {};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = 2;
    fake_events.push_back(e);
    fake_events.push_back(e);
    tesk_state.wheel_y = 0;
    pass_at(0);
    EXPECT_EQ(tesk_state.wheel_y, 4);

    SDL_Event drop = {};
    drop.type = SDL_DROPFILE;
    drop.drop.file = SDL_strdup("/tmp/game.q6");
    fake_events.push_back(drop);
    pass_at(16);
    EXPECT_STREQ(tesk_state.dropped_file, "/tmp/game.q6");

    // A path that does not fit is ignored, never truncated.
    tesk_state.dropped_file[0] = 0;
    std::string longer(1500, 'a');
    drop.drop.file = SDL_strdup(longer.c_str());
    fake_events.push_back(drop);
    pass_at(32);
    EXPECT_STREQ(tesk_state.dropped_file, "");
}

TEST(AudioLock, NestsAndIgnoresExtraUnlock) {
    locks = unlocks = 0;
    host.lock_audio = [] { locks++; };
    host.unlock_audio = [] { unlocks++; };
    tesk_lock_audio();
    tesk_lock_audio();
    tesk_unlock_audio();
    EXPECT_EQ(unlocks, 0);
    tesk_unlock_audio();
    tesk_unlock_audio();
    tesk_lock_audio();
    tesk_unlock_audio();
    EXPECT_EQ(locks, 2);
    EXPECT_EQ(unlocks, 2);
    EXPECT_EQ(tesk_audio_is_locked, 0);
    host_seam_reset();
}

TEST(AudioDevice, ZeroBufferOpensNothingAndDummyDeviceOpens) {
    tesk_config_default();
    tconfig.mix_buffer_size = 0;
    tesk_sound_inited = 0;
    EXPECT_EQ(tesk_sound_init_plat(22050, 1), 0);
    EXPECT_EQ(tesk_sound_inited, 0);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);

    tconfig.mix_buffer_size = 1024;
    EXPECT_EQ(tesk_sound_init_plat(22050, 1), 0);
    EXPECT_EQ(tesk_sound_inited, 1);
    EXPECT_EQ(tesk_state.audio_freq_got, 22050u);
    EXPECT_EQ(tesk_state.audio_channels_got, 1u);
    SDL_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    tesk_sound_inited = 0;
}

} // namespace

namespace {

int fake_mouse_x = 0, fake_mouse_y = 0;

// The mouse on the back page: the window point through the page's destination rectangle.
TEST(Mouse, WindowPointMapsThroughTheDestinationRectangle) {
    tconfig_record saved = tconfig;
    tesk_config_default();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << SDL_GetError();
    tesk_video_init();
    ASSERT_EQ(tesk_set_screen(128, 128, 8, 0x100), 0);
    SDL_Rect r;
    get_dest_rect(&r);
    ASSERT_GT(r.w, 0);
    host.mouse_state = [](int* x, int* y) -> uint32_t {
        *x = fake_mouse_x;
        *y = fake_mouse_y;
        return SDL_BUTTON_LMASK;
    };
    struct {
        int wx, wy, px, py;
    } cases[] = {
        {r.x + r.w / 2, r.y + r.h / 2, 64, 64},
        {r.x, r.y, 0, 0},
        {r.x + r.w - 1, r.y + r.h - 1, 127, 127},
        {r.x - r.w / 128 * 2, r.y, -2, 0},
    };
    for (auto& c : cases) {
        fake_mouse_x = c.wx, fake_mouse_y = c.wy;
        int32_t x = 0, y = 0, b = 0;
        tesk_get_mouse(&x, &y, &b);
        EXPECT_EQ(x, c.px);
        EXPECT_EQ(y, c.py);
        EXPECT_EQ(b, 1);
    }
    host_seam_reset();
    tesk_video_exit();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    tconfig = saved;
}

TEST(Mouse, CursorBitmap) {
    tesk_mouse_init();
    ASSERT_NE(tesk_mouse_bmp, nullptr);
    EXPECT_EQ(tesk_mouse_bmp->w, 33);
    EXPECT_EQ(tesk_current_mouse_bmp, tesk_mouse_bmp);
    auto px = [](int x, int y) { return reinterpret_cast<uint32_t*>(tesk_mouse_bmp->rows[y])[x]; };
    EXPECT_EQ(px(15, 8), 0xFFFFFFFFu);  // the cross
    EXPECT_EQ(px(16, 9), 0xFFA0A0A0u);  // its grey centre line
    EXPECT_EQ(px(12, 12), 0u);          // the transparent ring
    EXPECT_EQ(px(16, 12), 0xFFFFFFFFu); // white through the ring
    EXPECT_EQ(px(16, 16), 0u);          // the transparent centre
    EXPECT_EQ(px(0, 0), 0u);
    tesk_destroy_bitmap(tesk_mouse_bmp);
    tesk_mouse_bmp = tesk_current_mouse_bmp = nullptr;
}

} // namespace
