// The pause menu, the console keys and the key configuration, driven frame by frame by key
// events fed through the host's seam into the real event pump, update and draw, on a fake
// clock; the menu state and the composed back page are read after each host frame.
#include "host.h"
#include "shell_fixture.h"
#include "virtual_pad.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Scancodes.
constexpr int32_t SC_A = 4, SC_M = 16, SC_P = 19, SC_R = 21, SC_Z = 29, SC_X = 27;
constexpr int32_t SC_ESCAPE = 41, SC_BACKSPACE = 42, SC_RIGHT = 79, SC_LEFT = 80, SC_DOWN = 81, SC_UP = 82;
constexpr int32_t SC_LCTRL = 224;

uint8_t fake_keys[512];
int32_t fake_now = 0;
std::deque<SDL_Event> fake_events;

int32_t us_key(int32_t s) {
    if (s >= 4 && s <= 29) return 'a' + (s - 4);
    static const struct { int32_t scancode, key; } keys[] = {{40, 13}, {41, 27}, {42, 8}, {43, 9}, {44, ' '}};
    for (auto& k : keys)
        if (k.scancode == s) return k.key;
    return 0;
}

std::vector<std::string> menu_labels() {
    std::vector<std::string> labels;
    for (int32_t i = 0; i < app.paused_menu_count; i++)
        labels.emplace_back(paused_menu_item[i].label);
    return labels;
}

tpod* nested_pod(tpod* pod, int32_t index) {
    auto* f = static_cast<tbuffer*>(tpod_get_item(pod, index, TPOD_FILE));
    if (!f) return nullptr;
    f->position = 0;
    return tesk_load_pod_file(f);
}

struct PauseFrames : ShellMachine {
    tpod* data = nullptr;
    int32_t volume_before = 0;

    void SetUp() override {
        ShellMachine::SetUp();
        memset(fake_keys, 0, sizeof fake_keys);
        fake_events.clear();
        host.keyboard_state = [](int* n) -> const uint8_t* {
            *n = 512;
            return fake_keys;
        };
        host.mod_state = [] { return uint32_t(0); };
        host.poll_event = [](SDL_Event* e) {
            if (fake_events.empty()) return 0;
            *e = fake_events.front();
            fake_events.pop_front();
            return 1;
        };
        host.ticks = [] { return fake_now; };
        host.delay = [](uint32_t) {};
        host.key_from_scancode = us_key;
        tesk_keys_init();
        teskkey_buffer_pos = 0;
        // What the buttons read of the application record, as start-up binds it.
        shell_input.pause_state = &app.pause_state;
        shell_input.menuitem_pending = &app.menuitem_pending;
        shell_input.button_keys = app.button_keys;
        shell_input.joystick_index = &app.joystick_index;
        volume_before = tconfig.sound_volume;
        sound_store(tconfig.sound_volume, 256);
        app.volume = 256;
        for (tbitmap*& page : qstate.screen_page)
            page = tesk_create_bitmap(128, 128, 8);
        qstate.display_bitmap = tesk_create_bitmap(128, 128, 8);
        tesk_back_page = tesk_create_bitmap(128, 128, 8);
#ifdef QUBI6_DATA_POD
        data = tesk_load_pod(QUBI6_DATA_POD);
        if (data) {
            qubi6_gui_pod = nested_pod(data, DATA_GUI_POD);
            qubi6_font_pod = nested_pod(data, DATA_FONT_POD);
            bitwise_font_inited = 0;
        }
#endif
        reset_frame_update_state();
        // The pump keeps its clock between tests: time only moves on.
        fake_now += 100000;
    }
    void TearDown() override {
        host_seam_reset();
        shell_input = {};
        sound_store(tconfig.sound_volume, volume_before);
        app = {};
        for (tbitmap*& page : qstate.screen_page)
            tesk_destroy_bitmap(page);
        tesk_destroy_bitmap(qstate.display_bitmap);
        tesk_destroy_bitmap(tesk_back_page);
        tesk_back_page = nullptr;
        tesk_destroy_pod(qubi6_gui_pod);
        tesk_destroy_pod(qubi6_font_pod);
        tesk_destroy_pod(data);
        qubi6_gui_pod = qubi6_font_pod = nullptr;
        bitwise_font_inited = 0;
        ShellMachine::TearDown();
    }

    // One host frame: the event pump, the update and, unless skipped, the draw.
    static void host_frame(int32_t ms = 34) {
        fake_now += ms;
        tesk_handle_system_messages();
        skip_frame = 0;
        tesk_main_update();
        if (!skip_frame) tesk_main_draw();
    }
    static void frames(int32_t n, int32_t ms = 34) {
        for (int32_t i = 0; i < n; i++)
            host_frame(ms);
    }
    // A key held for one host frame, then let go for one.
    static void press(int32_t scancode) {
        fake_keys[scancode] = 1;
        key_event(scancode);
        host_frame();
        fake_keys[scancode] = 0;
        host_frame();
    }
    static void key_event(int32_t scancode) {
        SDL_Event e = {};
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = SDL_Scancode(scancode);
        fake_events.push_back(e);
    }
    static void ctrl_press(int32_t scancode) {
        fake_keys[SC_LCTRL] = 1;
        press(scancode);
        fake_keys[SC_LCTRL] = 0;
    }
    static void type_text(const char* text) {
        SDL_Event e = {};
        e.type = SDL_TEXTINPUT;
        tesk_strlcpy(e.text.text, text, sizeof e.text.text);
        fake_events.push_back(e);
    }

    // Starts the program as the shell would and runs it for a few frames.
    void start(const char* code) {
        tesk_strlcpy(qitem.cart->code, code, CART_CODE_SIZE);
        split_code_to_tabs();
        qstate.machine_mode = MACHINE_MODE_CONSOLE;
        qstate.pending_command = MACHINE_CMD_RUN_CART;
        frames(3);
        ASSERT_EQ(qstate.machine_mode, MACHINE_MODE_RUNNING);
        ASSERT_EQ(qstate.running, 1);
    }
    void open_menu() {
        press(SC_P);
        ASSERT_EQ(app.pause_state, PAUSE_MENU);
    }
    // Moves the cursor onto the entry with the label (down presses from the top).
    void select(const char* label) {
        for (int32_t i = 0;
             i < app.paused_menu_count && strcmp(paused_menu_item[app.menu_cursor].label, label); i++)
            press(SC_DOWN);
        ASSERT_STREQ(paused_menu_item[app.menu_cursor].label, label);
    }
    static std::string global_text(const char* name) {
        lua_getglobal(L0_cart, name);
        std::string v = lua_isstring(L0_cart, -1) ? lua_tostring(L0_cart, -1) : "";
        lua_pop(L0_cart, 1);
        return v;
    }
    static std::vector<int32_t> typed_keys() {
        return std::vector<int32_t>(qstate.typed_keys, qstate.typed_keys + qstate.typed_key_count);
    }
};

const char* const plain_cart = "function _update() end function _draw() cls(3) end";

TEST_F(PauseFrames, TheMainListWithoutMenuItemsOrRunChain) {
    start(plain_cart);
    open_menu();
    EXPECT_EQ(menu_labels(), (std::vector<std::string>{"continue", "options", "reset cart", "quit"}));
    // The cartridge does not run while the menu is open.
    EXPECT_EQ(app.menu_cursor, 0);
    press(SC_Z);
    EXPECT_EQ(app.pause_state, PAUSE_NONE);
    // The press that closed the menu does not reach the cartridge.
    EXPECT_EQ(qstate.button_state.down[0][4], 0);
}

TEST_F(PauseFrames, APausePressTheCartridgeSwallowsNeverOpensTheMenu) {
    start("function _update() poke(0x5f30,1) end");
    for (int32_t i = 0; i < 3; i++) {
        press(SC_P);
        frames(3);
        EXPECT_EQ(app.pause_state, PAUSE_NONE) << i;
    }
}

TEST_F(PauseFrames, HoldingPauseForSixFramesAndHalfASecondOpensItAnyway) {
    struct tcase {
        int32_t ms;
        int32_t opens_at; // host frames held
    };
    // Both conditions must hold: the sixth held frame, and more than 500 ms.
    const tcase cases[] = {{34, 15}, {100, 6}, {250, 6}};
    for (const tcase& c : cases) {
        start("function _update() poke(0x5f30,1) end");
        fake_keys[SC_P] = 1;
        int32_t opened = 0;
        for (int32_t held = 1; held <= 20 && !opened; held++) {
            host_frame(c.ms);
            if (app.pause_state == PAUSE_MENU) opened = held;
        }
        fake_keys[SC_P] = 0;
        EXPECT_EQ(opened, c.opens_at) << c.ms;
        frames(2);
        app.pause_state = PAUSE_NONE;
        frames(2);
    }
}

TEST_F(PauseFrames, WithTheRunFlagQuitAndShutdownBothEndTheProgram) {
    app.run_flag = 1;
    start(plain_cart);
    open_menu();
    EXPECT_EQ(menu_labels(),
              (std::vector<std::string>{"continue", "options", "reset cart", "quit", "shutdown"}));
    // Up from the first entry wraps to the last.
    press(SC_UP);
    EXPECT_EQ(app.menu_cursor, 4);
    press(SC_X);
    EXPECT_EQ(tesk_quit, 1);
    tesk_quit = 0;
    press(SC_UP);
    EXPECT_EQ(app.menu_cursor, 3);
    press(SC_Z);
    EXPECT_EQ(tesk_quit, 1);
}

TEST_F(PauseFrames, TheMenuVolumeStepsByThirtyTwoBetweenEightAnd256) {
    struct tcase {
        int32_t volume;
        int32_t key;
        int32_t expected;
    };
    const tcase cases[] = {{20, SC_LEFT, 8}, {250, SC_RIGHT, 256}, {100, SC_LEFT, 68}, {100, SC_RIGHT, 132}};
    start(plain_cart);
    open_menu();
    select("options");
    press(SC_Z);
    ASSERT_EQ(app.pause_state, PAUSE_OPTIONS);
    press(SC_DOWN);
    ASSERT_EQ(paused_menu_item[app.menu_cursor].action, MENU_VOLUME);
    for (const tcase& c : cases) {
        app.volume = c.volume;
        sound_store(tconfig.sound_volume, c.volume);
        press(c.key);
        EXPECT_EQ(app.volume, c.expected) << c.volume;
        EXPECT_EQ(tconfig.sound_volume, c.expected) << c.volume;
        EXPECT_EQ(app.pause_state, PAUSE_OPTIONS);
    }
    // The bar shows a full cell per 32 steps.
    EXPECT_STREQ(paused_menu_item[1].label, "volume: \x10\x10\x10\x10----");
}

// A muted sound keeps config.txt's volume as written; the options bring it back within range.
TEST_F(PauseFrames, TheOptionsHoldAVolumeFromConfigWithinRange) {
    struct tcase {
        const char* entry;
        int32_t volume;
        int32_t key;
        int32_t level;
    };
    const tcase cases[] = {{"sound:off", 1000, SC_Z, 256},
                           {"sound:off", -5, SC_Z, 256},
                           {"volume: \x12\x12\x12\x12\x12\x12\x12\x12", 1000, SC_LEFT, 224},
                           {"volume: --------", -5, SC_RIGHT, 32}};
    start(plain_cart);
    open_menu();
    select("options");
    press(SC_Z);
    ASSERT_EQ(app.pause_state, PAUSE_OPTIONS);
    for (const tcase& c : cases) {
        app.volume = c.volume;
        sound_store(tconfig.sound_volume, 0);
        build_paused_menu();
        select(c.entry);
        press(c.key);
        EXPECT_EQ(tconfig.sound_volume, c.level) << c.entry << " " << c.volume;
        EXPECT_EQ(app.volume, c.level) << c.entry << " " << c.volume;
    }
}

TEST_F(PauseFrames, CtrlMMutesAndTheOptionsListShowsSoundOff) {
    start(plain_cart);
    open_menu();
    select("options");
    press(SC_Z);
    EXPECT_STREQ(paused_menu_item[0].label, "sound:on");
    ctrl_press(SC_M);
    EXPECT_EQ(tconfig.sound_volume, 0);
    EXPECT_STREQ(app.message, "sound off (ctrl-m)");
    EXPECT_STREQ(paused_menu_item[0].label, "sound:off");
    // Hollow cells while the sound is off.
    EXPECT_STREQ(paused_menu_item[1].label, "volume: \x12\x12\x12\x12\x12\x12\x12\x12");
    // Ctrl+M is no X press: the menu stays on the options list.
    EXPECT_EQ(app.pause_state, PAUSE_OPTIONS);
    // Choosing "sound:off" switches it back on at the kept volume.
    press(SC_Z);
    EXPECT_EQ(tconfig.sound_volume, 256);
    EXPECT_STREQ(paused_menu_item[0].label, "sound:on");
}

TEST_F(PauseFrames, BackAndContinueReturnThroughTheLists) {
    start(plain_cart);
    open_menu();
    select("options");
    press(SC_Z);
    select("back");
    press(SC_X);
    EXPECT_EQ(app.pause_state, PAUSE_MENU);
    EXPECT_EQ(app.menu_cursor, 0);
    EXPECT_EQ(menu_labels()[0], "continue");
    // Escape closes the menu from any list.
    press(SC_ESCAPE);
    EXPECT_EQ(app.pause_state, PAUSE_NONE);
}

TEST_F(PauseFrames, ChoosingACartridgeMenuItemWithRightSendsTwo) {
    start("got='' menuitem(1,'jump',function(b) got=got..b end) function _update() end");
    open_menu();
    EXPECT_EQ(menu_labels(), (std::vector<std::string>{"continue", "jump", "options", "reset cart", "quit"}));
    select("jump");
    fake_keys[SC_RIGHT] = 1;
    host_frame();
    EXPECT_EQ(qstate.menu_item_selected[0], 2);
    EXPECT_EQ(app.menuitem_pending, 1);
    EXPECT_EQ(app.pause_state, PAUSE_NONE);
    fake_keys[SC_RIGHT] = 0;
    // The next slice clears the flag and calls the item's function with the request.
    host_frame();
    EXPECT_EQ(app.menuitem_pending, 0);
    EXPECT_EQ(global_text("got"), "2");
    // A left or right request keeps the menu open for the next choice.
    frames(2);
    EXPECT_EQ(app.pause_state, PAUSE_MENU);
    press(SC_Z);
    frames(2);
    EXPECT_EQ(global_text("got"), "2112");
    EXPECT_EQ(app.pause_state, PAUSE_NONE);
}

TEST_F(PauseFrames, CtrlRTwiceWithinHalfASecondResetsOnce) {
    start(plain_cart);
    auto resets_started = [] { return qstate.reset_glitch != 0; };
    int32_t first = fake_now + 34;
    ctrl_press(SC_R);
    EXPECT_TRUE(resets_started());
    EXPECT_EQ(typed_keys(), (std::vector<int32_t>{209}));
    // The glitch ends and the cartridge runs again.
    frames(10);
    EXPECT_EQ(qstate.reset_glitch, 0);
    ASSERT_EQ(qstate.running, 1);
    qstate.typed_key_count = 0;
    ASSERT_LT(fake_now + 34 - first, 500);
    ctrl_press(SC_R);
    EXPECT_FALSE(resets_started());
    EXPECT_EQ(typed_keys(), (std::vector<int32_t>{209}));
    frames(10);
    ctrl_press(SC_R);
    EXPECT_TRUE(resets_started());
}

TEST_F(PauseFrames, TypedKeysOfARunningCartridge) {
    start(plain_cart);
    type_text("A");
    type_text("b");
    host_frame();
    // Typed keys closer than 40 ms to a control key are dropped by the pump.
    host_frame();
    fake_keys[SC_LCTRL] = 1;
    key_event(SC_A);
    host_frame();
    fake_keys[SC_LCTRL] = 0;
    host_frame();
    // Shift+A is 128, a plain letter itself, ctrl+A is its code plus 95.
    EXPECT_EQ(typed_keys(), (std::vector<int32_t>{128, 'b', 'a' + 95}));
    // Opening the menu and closing it empties the buffer.
    open_menu();
    type_text("c");
    host_frame();
    press(SC_ESCAPE);
    EXPECT_EQ(app.pause_state, PAUSE_NONE);
    EXPECT_EQ(typed_keys(), std::vector<int32_t>{});
}

TEST_F(PauseFrames, AButtonPressEndsTheStoppedConsole) {
    qstate.machine_mode = MACHINE_MODE_CONSOLE;
    frames(3);
    EXPECT_EQ(tesk_quit, 0);
    press(SC_X);
    EXPECT_EQ(tesk_quit, 1);
}

TEST_F(PauseFrames, BtnSeesAVirtualPadsDpadAndFaceButtons) {
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) GTEST_SKIP() << SDL_GetError();
    // Scripted keys first, then SDL's own events: the pad's arrival among them.
    host.poll_event = [](SDL_Event* e) {
        if (fake_events.empty()) return SDL_PollEvent(e);
        *e = fake_events.front();
        fake_events.pop_front();
        return 1;
    };
    tesk_joystick_init();
    int index = attach_virtual_pad("test pad");
    ASSERT_GE(index, 0) << SDL_GetError();
    start("log='' function _update() log..=btn()..' ' end");
    SDL_Joystick* pad = virtual_pad(index);
    // The d-pad's left with A, then up with B: left and O, then up and X.
    SDL_JoystickSetVirtualButton(pad, 13, 1);
    SDL_JoystickSetVirtualButton(pad, 0, 1);
    host_frame();
    SDL_JoystickSetVirtualButton(pad, 13, 0);
    SDL_JoystickSetVirtualButton(pad, 0, 0);
    SDL_JoystickSetVirtualButton(pad, 11, 1);
    SDL_JoystickSetVirtualButton(pad, 1, 1);
    host_frame();
    std::string log = global_text("log");
    EXPECT_NE(log.find(" 17 36 "), std::string::npos) << log;
    EXPECT_STREQ(app.message, "joystick 0 connected");
    tesk_joystick_exit();
    SDL_JoystickDetachVirtual(index);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

// ---- key configuration ----

struct KeyConfig : PauseFrames {
    int32_t before[BUTTON_KEYS];
    void SetUp() override {
        PauseFrames::SetUp();
        start(plain_cart);
        open_menu();
        for (int32_t i = 0; i < BUTTON_KEYS; i++)
            app.button_keys[i] = before[i] = 100 + i;
        // The menu's configuration entry: the capture starts with the keys as they are.
        keyconfig_init();
        app.pause_state = PAUSE_KEYCONFIG;
        // With every key up the capture is ready for the first answer.
        host_frame();
    }
    std::vector<int32_t> keys() const {
        return std::vector<int32_t>(app.button_keys, app.button_keys + BUTTON_KEYS);
    }
    std::vector<int32_t> keys_before() const { return std::vector<int32_t>(before, before + BUTTON_KEYS); }
};

TEST_F(KeyConfig, BackspaceStoresTheDefaultAndTwoKeysInAFrameAnswerTwo) {
    // A key still held from the menu does not answer.
    keyconfig_init();
    fake_keys[SC_Z] = 1;
    frames(3);
    EXPECT_EQ(keys(), keys_before());
    fake_keys[SC_Z] = 0;
    host_frame();
    press(SC_BACKSPACE);
    EXPECT_EQ(app.button_keys[0], 0);
    fake_keys[SC_A] = fake_keys[SC_M] = 1;
    host_frame();
    fake_keys[SC_A] = fake_keys[SC_M] = 0;
    host_frame();
    EXPECT_EQ(app.button_keys[1], SC_A);
    EXPECT_EQ(app.button_keys[2], SC_M);
    EXPECT_EQ(app.button_keys[3], before[3]);
}

TEST_F(KeyConfig, EscapeAfterSixAnswersRestoresAllThirteen) {
    for (int32_t k = 0; k < 6; k++)
        press(SC_A + k);
    EXPECT_EQ(app.button_keys[5], SC_A + 5);
    press(SC_ESCAPE);
    EXPECT_EQ(app.pause_state, PAUSE_NONE);
    EXPECT_EQ(keys(), keys_before());
}

TEST_F(KeyConfig, ThirteenAnswersAreKeptWhenEscapeCloses) {
    std::vector<int32_t> wanted;
    for (int32_t k = 0; k < BUTTON_KEYS; k++) {
        press(SC_A + k);
        wanted.push_back(SC_A + k);
    }
    EXPECT_EQ(keys(), wanted);
    EXPECT_EQ(app.pause_state, PAUSE_KEYCONFIG);
    press(SC_ESCAPE);
    EXPECT_EQ(app.pause_state, PAUSE_NONE);
    EXPECT_EQ(keys(), wanted);
    // The new pause key opens the menu; P no longer does.
    press(SC_P);
    EXPECT_EQ(app.pause_state, PAUSE_NONE);
    press(SC_A + 12);
    EXPECT_EQ(app.pause_state, PAUSE_MENU);
}

// ---- the folder listing of ls ----

struct line {
    std::string text;
    int32_t colour;
};
std::vector<line> printed;

void record_line(const char* text, int32_t, int32_t, int32_t colour) {
    printed.push_back({text, colour});
}

struct Listing : ShellMachine {
    std::filesystem::path root;
    void SetUp() override {
        ShellMachine::SetUp();
        root = dir / "root";
        std::filesystem::create_directories(root);
        tesk_strlcpy(qstore.root_path, (root.string() + "/").c_str(), sizeof qstore.root_path);
        printed.clear();
        draw_console_text_hook = record_line;
    }
    void TearDown() override {
        draw_console_text_hook = nullptr;
        ShellMachine::TearDown();
    }
    void list(const char* path) {
        printed.clear();
        qstate.listing_lines_left = 17;
        qubi6_list_files(path);
        while (console_listing_in_progress())
            qubi6_list_files(nullptr);
    }
};

TEST_F(Listing, FoldersThenCartridgesAndMoreAfterSeventeenLines) {
    std::filesystem::create_directories(root / "games");
    for (const char* name : {"a.q6", "b.q6.png", "notes.txt"})
        std::ofstream(root / name) << "x";
    list("/");
    std::vector<std::string> texts;
    for (const line& l : printed)
        texts.push_back(l.text + ":" + std::to_string(l.colour));
    std::sort(texts.begin() + 2, texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"directory: /:12", "games:14", "a.q6:6", "b.q6.png:6"}));

    qstate.listing_wildcard = 1;
    list("/*");
    EXPECT_EQ(printed.size(), 5u);

    list("/nothere");
    ASSERT_EQ(printed.size(), 2u);
    EXPECT_EQ(printed[1].text, "not found");

    qstate.listing_wildcard = 0;
    for (int32_t i = 0; i < 20; i++)
        std::ofstream(root / ("cart" + std::to_string(i) + ".q6")) << "x";
    list("/");
    ASSERT_EQ(printed.size(), 19u);
    EXPECT_EQ(printed.back().text, "--more--");
    EXPECT_EQ(qstate.listing_lines_left, 0);
}

#ifdef QUBI6_DATA_POD

// Ink of the text drawn alone, found at the same place on the page.
bool text_shown(tbitmap* page, const char* text, int32_t x, int32_t y, int32_t colour) {
    tbitmap* alone = tesk_create_bitmap(128, 128, 8);
    tesk_draw_text_ex(alone, text, qubi6_font_pod, x, y, TEXT_ONE_COLOUR, uint32_t(colour));
    int32_t ink = 0, found = 0;
    for (int32_t py = 0; py < 128; py++)
        for (int32_t px = 0; px < 128; px++)
            if (alone->rows[py][px]) {
                ink++;
                found += page->rows[py][px] == colour;
            }
    tesk_destroy_bitmap(alone);
    return ink > 0 && found == ink;
}

TEST_F(PauseFrames, TheMenuIsDrawnOverThePicture) {
    start(plain_cart);
    open_menu();
    press(SC_DOWN);
    tbitmap* page = tesk_back_page;
    // Four entries: the box spans 20 pixels either side of the middle.
    EXPECT_EQ(page->rows[44][24], 7);
    EXPECT_EQ(page->rows[83][103], 7);
    EXPECT_TRUE(text_shown(page, "continue", 34, 50, 7));
    EXPECT_TRUE(text_shown(page, "options", 35, 58, 7));
    EXPECT_FALSE(text_shown(page, "options", 34, 58, 7));
    // Outside the box the picture stays.
    EXPECT_EQ(page->rows[10][10], 3);
}

TEST_F(PauseFrames, TheControlsScreenNamesTheKeys) {
    struct tcase {
        int32_t keys[4];
        const char* hint;
    };
    const tcase cases[] = {
        {{0, 0, 0, 0}, "cursors"},
        {{80, 79, 82, 81}, "cursors"},
        {{SC_A, 0, 0, 0}, "cursors"},
        {{SC_A, SC_M, SC_Z, SC_LEFT}, "a m z \x10"},
    };
    start(plain_cart);
    open_menu();
    select("options");
    press(SC_Z);
    select("controls");
    press(SC_Z);
    ASSERT_EQ(app.pause_state, PAUSE_CONTROLS);
    for (const tcase& c : cases) {
        memcpy(app.button_keys, c.keys, sizeof c.keys);
        host_frame();
        EXPECT_TRUE(text_shown(tesk_back_page, c.hint, 90 - 2 * int32_t(strlen(c.hint)), 34, 13)) << c.hint;
    }
    EXPECT_TRUE(text_shown(tesk_back_page, "0 joysticks detected", 19, 100, 13));
    // The pause button closes it.
    memset(app.button_keys, 0, sizeof app.button_keys);
    press(SC_P);
    EXPECT_EQ(app.pause_state, PAUSE_NONE);
}

TEST_F(KeyConfig, TheScreenListsTheKeysAndEndsWithSavedConfig) {
    press(SC_BACKSPACE);
    EXPECT_TRUE(text_shown(tesk_back_page, "p1 left     : left", 10, 44, 5));
    EXPECT_TRUE(text_shown(tesk_back_page, "press key for:", 60, 12, 6));
    for (int32_t k = 1; k < BUTTON_KEYS; k++)
        press(SC_A + k);
    EXPECT_TRUE(text_shown(tesk_back_page, "saved config.", 60, 12, 11));
    EXPECT_TRUE(text_shown(tesk_back_page, "pause       : m", 10, 116, 5));
}

#endif

} // namespace
