// The system bindings, stat, extcmd and the config command, run in process with the
// shell's side replaced by recording stubs: refusal rules, printed and shown messages,
// every group of stat codes (the clock on a fixed calendar), extcmd's words and rate
// limits, and the config command's settings and clamps.
#include "api.h"
#include "console.h"
#include "host.h"
#include "sound.h"

#include "lua.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

// The raw 16.16 fixed-point form of 1, because numbers cross into and out of Lua here as raw int32
// values: 2 * ONE + ONE / 2 is 2.5, and -3 * ONE / 2 is -1.5.
constexpr int32_t ONE = 0x10000;

// One recorded console line with its colour; the two other integer arguments of the draw hook are
// dropped.
struct line {
    std::string text;
    int32_t colour;
};
// Recorders shared by every stub and hook below; SetUp clears them, so each test sees only what it
// caused.
std::vector<line> printed;
std::vector<std::string> shown;
std::vector<std::string> calls;
// The stubbed host clock reads this value. SetUp starts it at 100000, and the rate-limit tests
// move it forward by hand.
int32_t fake_now = 0;
// Read by the host.wall_time stub that the clock test installs.
time_t fake_wall = 0;

void record_line(const char* text, int32_t, int32_t, int32_t colour) {
    printed.push_back({text, colour});
}

// Records text and duration as one string, such as "devkit keyboard enabled/2000", so a whole
// sequence of messages can be compared with one vector.
void record_shown(const char* text, int32_t milliseconds) {
    shown.push_back(std::string(text) + "/" + std::to_string(milliseconds));
}

// Stubs of the shell that note what they were asked.
system_shell_link recording_link() {
    // Value-initialised, so any member not assigned here stays null until a test sets it, as the
    // stat identity test does for running_hash and the others.
    system_shell_link link{};
    // A null name is recorded as "(quick)"; the save test expects both save() and save('') to
    // arrive this way.
    link.save = [](const char* name) { calls.push_back(std::string("save ") + (name ? name : "(quick)")); };
    link.change_folder = [](const char* name) {
        calls.push_back(std::string("cd ") + (name ? name : "(show)"));
    };
    link.list_files = [](const char* path) {
        calls.push_back(std::string("ls ") + (path ? path : "(current)"));
    };
    link.make_folder = [](const char* name) { calls.push_back(std::string("mkdir ") + name); };
    link.open_folder = [](const char* where) {
        calls.push_back(std::string("folder ") + (where ? where : "(root)"));
    };
    link.print_info = [] { calls.push_back("info"); };
    link.print_help_topic = [](const char* topic) { calls.push_back(std::string("help ") + topic); };
    link.backup = [] { calls.push_back("backup"); };
    link.install_demos = [] { calls.push_back("install_demos"); };
    link.install_games = [] { calls.push_back("install_games"); };
    link.keyconfig_init = [] { calls.push_back("keyconfig"); };
    // Returns 0; after this, the option-X test still sees tesk_quit set for shutdown and a reboot
    // queued for reboot.
    link.prepare_to_leave = [](int32_t rebooting) {
        calls.push_back(rebooting ? "leave reboot" : "leave shutdown");
        return 0;
    };
    // Copies the id into qstate.cart_data_id, which dget and dset need before they stop raising
    // errors in the cart data test.
    link.load_cdata = [](lua_State*, const char* id) {
        calls.push_back(std::string("cartdata ") + id);
        tesk_strlcpy(qstate.cart_data_id, id, sizeof qstate.cart_data_id);
        return 0;
    };
    link.build_paused_menu = [] { return 3; };
    link.open_pause_menu = [](int32_t controls, int32_t keep) {
        calls.push_back("pause " + std::to_string(controls) + " " + std::to_string(keep));
    };
    // Records the extcmd word and both integers, so the truncation of a number such as 2.7 shows
    // up as "video 2 0".
    link.capture_command = [](const char* c, int32_t a, int32_t b) {
        calls.push_back(std::string(c) + " " + std::to_string(a) + " " + std::to_string(b));
    };
    link.open_output_folder = [] { calls.push_back("open output"); };
    return link;
}

// Gives each test its own cartridge, screen pages, recording hooks and shell stubs on top of the
// global qstate. TearDown undoes all of this, so that later tests start from the same ground.
struct System : ::testing::Test {
    qubi6_cart cart{};
    // Whatever cartridge qstate pointed to before; TearDown restores it after freeing the test's
    // own bitmaps.
    qubi6_cart* saved_ram_cart = nullptr;

    void SetUp() override {
        saved_ram_cart = qstate.ram_cart;
        // gfx and gfx_view share one bitmap, so TearDown frees it once, through cart.gfx.
        cart.gfx = cart.gfx_view = tesk_create_bitmap(128, 128, 8);
        cart.map = tesk_create_bitmap(128, 64, 8);
        qstate.ram_cart = &cart;
        for (tbitmap*& p : qstate.screen_page)
            p = tesk_create_bitmap(128, 128, 8);
        qstate.draw_target = qstate.screen_page[0];
        // Runs before the fields below, so their assignments override the power-on state rather
        // than being overwritten by it.
        write_initial_state(&qstate);
        host.ticks = [] { return fake_now; };
        fake_now = 100000;
        qstate.fps = qstate.base_fps = 30;
        // exec_mode 0 makes the system bindings refuse to work inside a cartridge; the option-X
        // test sets it to 1 to see them work.
        qstate.exec_mode = qstate.running = qstate.running_cart = 0;
        qstate.reset_glitch = 0;
        // These fields carry over between tests in the global state, such as the once-only message
        // flags and the typed-key queue, so each is cleared here.
        qstate.pending_command = MACHINE_CMD_NONE;
        qstate.cart_data_id[0] = 0;
        qstate.typed_key_count = 0;
        qstate.folder_opens = 0;
        qstate.reset_request_accepted = 0;
        qstate.bbsreq_shown = qstate.scoresub_shown = 0;
        qstate.memory[ADDR_DEVKIT] = 0;
        qstate.running_cart_id[0] = 0;
        qstate.run_param[0] = 0;
        qstate.overlay_mode = 0;
        tesk_quit = 0;
        printed.clear();
        shown.clear();
        calls.clear();
        // From here on, console lines and shown messages go to the recorders instead of the
        // screen.
        draw_console_text_hook = record_line;
        show_message_hook = record_shown;
        system_link = recording_link();
        init_code_tabs();
        // init_code_tabs keeps the tabs' text, so each tab is emptied to keep code from an earlier
        // test out of the run.
        for (ttext* t : code_tab)
            t->text[0] = 0;
        // The devkit message is shown once per run chain, so starting a fresh chain lets that test
        // count its messages from zero.
        reset_run_chain();
        reset_lua_machine();
    }
    void TearDown() override {
        // Stops any program still running before its hooks and shell link are cleared below.
        suspend_program();
        qstate.pending_command = MACHINE_CMD_NONE;
        draw_console_text_hook = nullptr;
        show_message_hook = nullptr;
        system_link = {};
        console_settings = {};
        host_seam_reset();
        tesk_quit = 0;
        destroy_print_buffer();
        for (tbitmap*& p : qstate.screen_page) {
            tesk_destroy_bitmap(p);
            p = nullptr;
        }
        qstate.draw_target = nullptr;
        tesk_destroy_bitmap(cart.gfx);
        tesk_destroy_bitmap(cart.map);
        qstate.ram_cart = saved_ram_cart;
    }

    static void run_frames(int frames) {
        // Stops early once qstate.running drops, for example after stop() or when a prompt line
        // finishes, so the count is a maximum.
        for (int i = 0; i < frames && qstate.running; i++)
            run_slice();
    }
    // A line typed at the prompt (no cartridge runs).
    static void command(const char* text) {
        // A second argument of 1 runs the text as a prompt line and 0 runs it as a cartridge;
        // bindings such as stat(101) and save() answer differently in the two cases.
        run_program(text, 1);
        run_frames(5);
    }
    // Code run as a cartridge.
    static void cartridge(const char* code, int frames = 3) {
        run_program(code, 0);
        run_frames(frames);
    }
    static std::string error_text() {
        // The buffer has an explicit length, so the text is built from that length instead of
        // relying on a terminator; with no buffer there is no error.
        if (!error_text_buffer) return "";
        return std::string(reinterpret_cast<const char*>(error_text_buffer->data),
                           size_t(error_text_buffer->length));
    }
    // A global as text: nil, true, false, "s:" and the string, or the number (16.16 raw
    // for fractions, whole numbers as themselves).
    static std::string global(const char* name) {
        // Globals are read from the cartridge's Lua state, which both prompt lines and cartridges
        // write to here.
        lua_State* L = L0_cart;
        lua_getglobal(L, name);
        std::string v;
        switch (lua_type(L, -1)) {
        case LUA_TNIL: v = "nil"; break;
        case LUA_TBOOLEAN: v = lua_toboolean(L, -1) ? "true" : "false"; break;
        case LUA_TSTRING: v = std::string("s:") + lua_tostring(L, -1); break;
        case LUA_TNUMBER: {
            int32_t raw = lua_tonumber(L, -1);
            // The value read is the raw 16.16 word. 3 is 0x30000 and prints "3", while 2.5 is
            // 0x28000, whose low half is nonzero, so it prints "raw:163840".
            v = (raw & 0xffff) ? "raw:" + std::to_string(raw) : std::to_string(raw >> 16);
            break;
        }
        default: v = "?";
        }
        lua_pop(L, 1);
        return v;
    }
    static std::string value_of(const std::string& expression) {
        // Evaluated as a prompt line, so codes that differ inside a cartridge, such as stat(101),
        // read as they do at the prompt.
        command(("v=" + expression).c_str());
        return global("v");
    }
    // The value with the devkit input register set first (a run clears the registers).
    static std::string devkit_value(int mode, const std::string& expression) {
        // The poke and the read share one line because each run clears the registers; mode is the
        // value written to 0x5f2d.
        command(("poke(0x5f2d," + std::to_string(mode) + ") v=" + expression).c_str());
        return global("v");
    }
    static std::string printed_text() {
        std::string all;
        // Each line ends with "|", so an empty console line shows up as "||" in the expected
        // strings.
        for (const line& l : printed)
            all += l.text + "|";
        return all;
    }
};

// ---- stat ----

TEST_F(System, StatReadsTheIntegerPartAndDefaultsToOne) {
    lua_State* L = L0_cart;
    auto call = [L](std::initializer_list<int32_t> args) {
        lua_settop(L, 0);
        for (int32_t a : args)
            lua_pushnumber(L, a);
        // Both counters are zeroed before every call, so the cycle count read at the end reflects
        // only the last call.
        lua_reset_cpu_cycles();
        qstate.api_cycles_since_flip = 0;
        q6_stat(L);
        int32_t v = lua_tonumber(L, -1);
        lua_settop(L, 0);
        return v;
    };
    // With no argument, stat behaves as stat(1).
    EXPECT_EQ(call({}), call({ONE}));
    // The value of stat(1) includes the charge of the stat call itself, so it is not zero even
    // with the counters just reset.
    EXPECT_NE(call({}), 0) << "its own charge counts";
    // 2.5 reads as code 2: only the integer part of the code matters.
    EXPECT_EQ(call({2 * ONE + ONE / 2}), call({2 * ONE}));
    EXPECT_EQ(qstate.api_cycles_since_flip, 32) << "16 units";
}

TEST_F(System, StatCodesOfTheMachine) {
    qstate.draw_display = 2;
    qstate.fps_drop_strikes = 3;
    qstate.single_step = 0;
    tconfig.mix_buffer_size = 1024;
    // Puts a heap copy of "hello", six bytes with its terminator, where stat(4) reads the
    // clipboard text.
    tesk_free(qstate.printh_clipboard_text);
    qstate.printh_clipboard_text = static_cast<char*>(tesk_malloc(6));
    memcpy(qstate.printh_clipboard_text, "hello", 6);
    struct tcase {
        const char* expression;
        const char* value;
    };
    const tcase cases[] = {
        {"stat(3)", "2"},     {"stat(5)", "41"},      {"stat(10)", "3"},      {"stat(12)", "23"},
        {"stat(13)", "47"},   {"stat(14)", "104"},    {"stat(15)", "80"},     {"stat(27)", "0"},
        {"stat(29)", "0"},    {"stat(64)", "nil"},    {"stat(71)", "nil"},    {"stat(72)", "0"},
        {"stat(100)", "nil"}, {"stat(101)", "nil"},   {"stat(104)", "false"}, {"stat(107)", "0"},
        {"stat(109)", "256"}, {"stat(110)", "false"}, {"stat(120)", "false"}, {"stat(122)", "false"},
        {"stat(124)", "s:"},  {"stat(-5)", "0"},      {"stat(4)", "s:hello"}, {"stat(57)", "false"},
    };
    // Each code is evaluated at the prompt with the machine state set above.
    for (const tcase& c : cases)
        EXPECT_EQ(value_of(c.expression), c.value) << c.expression;
    // Puts the global config and clipboard back; with no clipboard text, stat(4) returns an empty
    // string rather than nil.
    tconfig.mix_buffer_size = 0;
    tesk_free(qstate.printh_clipboard_text);
    qstate.printh_clipboard_text = nullptr;
    EXPECT_EQ(value_of("stat(4)"), "s:");
}

TEST_F(System, StatIdentitiesComeFromTheRunAndTheShell) {
    // Static, because system_link keeps a pointer to it after this scope, up to TearDown.
    static int32_t load_status = -2;
    system_link.running_hash = [] { return "0123456789012345678901234567890123456789"; };
    system_link.bbs_load_status = &load_status;
    system_link.serial_sound_waiting = [] { return 77; };
    // Answers 0 for the image and 5 otherwise.
    system_link.serial_file_remaining = [](int32_t image) { return image ? 0 : 5; };
    tesk_strlcpy(qstate.run_param, "level=3", sizeof qstate.run_param);
    // Adds a chain entry whose label stat(100) then reports.
    add_run_chain_item("a.q6", "back to a", 0);
    EXPECT_EQ(value_of("stat(6)"), "s:level=3");
    EXPECT_EQ(value_of("stat(100)"), "s:back to a");
    EXPECT_EQ(value_of("stat(103)"), "s:0123456789012345678901234567890123456789");
    // Forty hex digits plus the terminator.
    char sha[41];
    // The run parameter "level=3" followed directly by the 40-character hash from running_hash;
    // stat(106) must equal the SHA-1 of this joined text.
    const char* joined = "level=30123456789012345678901234567890123456789";
    tesk_sha1(joined, int32_t(strlen(joined)), sha);
    EXPECT_EQ(value_of("stat(106)"), std::string("s:") + sha);
    EXPECT_EQ(value_of("stat(107)"), "-2");
    EXPECT_EQ(value_of("stat(108)"), "77");
    EXPECT_EQ(value_of("stat(120)"), "true");
    EXPECT_EQ(value_of("stat(121)"), "false");
    // The id only shows while the cartridge with it runs.
    tesk_strlcpy(qstate.running_cart_id, "12345", sizeof qstate.running_cart_id);
    // At the prompt the id stays hidden; inside a cartridge the same id is returned.
    EXPECT_EQ(value_of("stat(101)"), "nil");
    cartridge("v=stat(101)", 1);
    EXPECT_EQ(global("v"), "s:12345");
}

TEST_F(System, StatMemoryIsReportedInKibAndCodeZeroCollectsFirst) {
    // The 3000 small tables become garbage once t is nil. stat(0) comes between the two stat(99)
    // reads, and the test below expects b to be below a and equal to c.
    cartridge("t={} for i=1,3000 do t[i]={i} end t=nil a=stat(99) b=stat(0) c=stat(99)", 10);
    ASSERT_EQ(error_text(), "");
    // For a whole number, find returns npos and npos + 1 wraps to 0, so the whole text is parsed;
    // for "raw:N", only N is parsed.
    double a = std::stod(global("a").substr(global("a").find(':') + 1));
    double b = std::stod(global("b").substr(global("b").find(':') + 1));
    EXPECT_LT(b, a) << "the garbage left by t is gone";
    EXPECT_EQ(global("b"), global("c"));
    // The figure is clamped to 2 MiB: 2048 KiB at most.
    // Above 2 MiB it reads 2048.
    qstate.lua_overhead = 0x300000;
    lua_settop(L0_cart, 0);
    lua_pushinteger(L0_cart, 99);
    q6_stat(L0_cart);
    EXPECT_EQ(lua_tonumber(L0_cart, -1), 2048 * ONE);
    lua_settop(L0_cart, 0);
    qstate.lua_overhead = 0;
}

TEST_F(System, FrameRatesAfterADropFromSixty) {
    // Static, because frame_pacing keeps a pointer to it until it is reset at the end of the test.
    static int32_t overrun = 0;
    frame_pacing.frame_overrun = &overrun;
    cartridge("function _update60() a=stat(7) b=stat(8) end", 3);
    EXPECT_EQ(global("a"), "60");
    // Once the overrun is flagged, stat(7) drops to 30 while stat(8) stays at 60.
    overrun = 1;
    run_frames(2);
    EXPECT_EQ(global("a"), "30");
    EXPECT_EQ(global("b"), "60");
    frame_pacing = {};
}

TEST_F(System, SoundCodesFallBackWhenNothingIsCached) {
    // Nothing plays: the live codes say none, and the cached ones fall back to them.
    EXPECT_EQ(value_of("stat(16)"), "-1");
    EXPECT_EQ(value_of("stat(46)"), value_of("stat(16)"));
    EXPECT_EQ(value_of("stat(50)"), value_of("stat(20)"));
    EXPECT_EQ(value_of("stat(54)"), "-1");
    // Static, because the shell link keeps a pointer to it for the rest of the test.
    static mixer_state_record cache[5] = {};
    system_link.audio_moment_cache = cache;
    EXPECT_EQ(value_of("stat(47)"), value_of("stat(17)"));
    // Cache entries 1 and 3 feed stat(47) with stat(51), and stat(49) with stat(53). The effect
    // number reported is the entry's position in the running cartridge's sfx array: sfx[9] gives 9
    // and sfx[33] gives 33.
    cache[1] = {12, 40, &qstate.ram_cart->sfx[9], 5, 0, 0};
    cache[3] = {12, 40, &qstate.ram_cart->sfx[33], 6, 0, 0};
    // Entry 4 feeds stat(54) to stat(56), with the values 14, 3 and 99.
    cache[4] = {99, 300, &qstate.ram_cart->sfx[2], 7, 14, 3};
    EXPECT_EQ(value_of("stat(47)"), "9");
    EXPECT_EQ(value_of("stat(51)"), "5");
    EXPECT_EQ(value_of("stat(49)"), "33");
    EXPECT_EQ(value_of("stat(53)"), "6");
    EXPECT_EQ(value_of("stat(54)"), "14");
    EXPECT_EQ(value_of("stat(55)"), "3");
    EXPECT_EQ(value_of("stat(56)"), "99");
    // An effect that is not one of the running cartridge's counts as none.
    static sfx_record stranger;
    // A pointer outside the cartridge's sfx array brings stat(47) back to the live value, the same
    // as an empty entry.
    cache[1].sfx = &stranger;
    EXPECT_EQ(value_of("stat(47)"), value_of("stat(17)"));
}

TEST_F(System, DevkitKeyboardHandsOutTypedCharactersOnce) {
    // SetUp clears this queue only once, so the keys typed here last through the runs below, until
    // stat(31) takes them.
    memcpy(qstate.typed_keys, "hi", 2);
    qstate.typed_key_count = 2;
    EXPECT_EQ(value_of("stat(30)"), "false") << "the devkit keyboard is off";
    EXPECT_EQ(value_of("stat(31)"), "s:");
    EXPECT_EQ(value_of("stat(28,4)"), "false");
    // With the devkit on, stat(31) hands out one character per read ("h", then "i", then empty),
    // and stat(30) turns false once the queue is empty.
    EXPECT_EQ(devkit_value(1, "stat(30)"), "true");
    EXPECT_EQ(devkit_value(1, "stat(31)"), "s:h");
    EXPECT_EQ(devkit_value(1, "stat(31)"), "s:i");
    EXPECT_EQ(devkit_value(1, "stat(31)"), "s:");
    EXPECT_EQ(devkit_value(1, "stat(30)"), "false");
    // A key given as a string reads 0.
    EXPECT_EQ(devkit_value(1, "stat(28,'x')"), "0");
    EXPECT_EQ(devkit_value(1, "stat(28,4)"), "false");
    // With key 4 held, stat(28,4) reads true.
    teskkey[4] = 1;
    EXPECT_EQ(devkit_value(1, "stat(28,4)"), "true");
    teskkey[4] = 0;
}

TEST_F(System, DevkitMessageIsShownOncePerRunChainForCartridgesWithAnId) {
    cartridge("poke(0x5f2d,1) a=stat(30)", 1);
    EXPECT_TRUE(shown.empty()) << "a cartridge without an id";
    tesk_strlcpy(qstate.running_cart_id, "4321", sizeof qstate.running_cart_id);
    // One run reads several devkit keyboard codes but produces only one message.
    cartridge("poke(0x5f2d,1) a=stat(30) b=stat(32) c=stat(31)", 1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "devkit keyboard enabled/2000");
    // A new run chain allows the message again, and stat(33) gives the mouse wording.
    reset_run_chain();
    cartridge("poke(0x5f2d,1) b=stat(33)", 1);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1], "devkit mouse enabled/2000");
}

TEST_F(System, MouseChangeFlagsAreReadOnce) {
    qstate.draw_state[DS_MOUSE_CHANGES] = 3;
    // The change flags are cleared by the first read, so the second read in the same frame gets 0.
    cartridge("a=stat(37) b=stat(37)", 1);
    EXPECT_EQ(global("a"), "3");
    EXPECT_EQ(global("b"), "0");
    qstate.mouse_wheel_y = -2;
    qstate.mouse_rel_x = 5;
    // The devkit mouse codes read 0 while it is off.
    EXPECT_EQ(value_of("stat(32)+stat(34)+stat(36)+stat(38)"), "0");
    EXPECT_EQ(devkit_value(1, "stat(36)"), "-2");
    EXPECT_EQ(devkit_value(1, "stat(38)"), "0") << "relative movement needs the locked mouse";
    // Mode 5 adds the 4 bit to 1, and only then does the relative movement of 5 appear; mode 1
    // reads 0.
    EXPECT_EQ(devkit_value(5, "stat(38)"), "5");
    qstate.mouse_wheel_y = qstate.mouse_rel_x = 0;
}

TEST_F(System, ClockCodesReadTheCalendarInUtcAndLocalTime) {
    // 29 February 2024, 23:59:58 UTC; the local zone is three hours ahead.
    tm when{};
    // tm_year counts from 1900 and tm_mon from 0, so this is 2024-02-29. timegm treats the fields
    // as UTC.
    when.tm_year = 124, when.tm_mon = 1, when.tm_mday = 29;
    when.tm_hour = 23, when.tm_min = 59, when.tm_sec = 58;
    fake_wall = timegm(&when);
    host.wall_time = [] { return fake_wall; };
    const char* saved = getenv("TZ");
    std::string saved_tz = saved ? saved : "";
    // In the POSIX TZ form the sign is reversed, so "XYZ-3" is three hours ahead of UTC: 23:59:58
    // on the 29th becomes 02:59:58 on 1 March in a leap year.
    setenv("TZ", "XYZ-3", 1);
    tzset();
    std::string utc, local;
    for (int n = 80; n <= 85; n++)
        utc += value_of("stat(" + std::to_string(n) + ")") + " ";
    for (int n = 90; n <= 95; n++)
        local += value_of("stat(" + std::to_string(n) + ")") + " ";
    // Restores the caller's zone and calls tzset again, so later local-time conversions do not
    // keep the fake zone.
    if (saved)
        setenv("TZ", saved_tz.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    EXPECT_EQ(utc, "2024 2 29 23 59 58 ");
    EXPECT_EQ(local, "2024 3 1 2 59 58 ");
    EXPECT_EQ(value_of("stat(86)"), "0");
}

TEST_F(System, CountPixelsCountsWhatTheClipRectangleLeaves) {
    tbitmap* t = qstate.draw_target;
    struct tcase {
        int32_t x, y, w, h, count;
    };
    // Each case counts pixels after clipping to the 128x128 target. At (-2,-3) a 4x5 box keeps
    // columns 0-1 and rows 0-1, giving 4; at (126,0) a 10x2 box keeps 2x2, giving 4; a width of 0
    // or -1 gives 0.
    const tcase whole[] = {{0, 0, 128, 128, 16384}, {-2, -3, 4, 5, 4}, {126, 0, 10, 2, 4},
                           {128, 0, 4, 4, 0},       {5, 5, -1, 4, 0},  {5, 5, 0, 4, 0}};
    for (const tcase& c : whole)
        EXPECT_EQ(count_pixels(c.x, c.y, c.w, c.h), c.count) << c.x << "," << c.y << " " << c.w << "x" << c.h;
    // The 15x15 box at the origin overlaps the clip in a 5x5 square from (10,10), which gives 25.
    tesk_set_clip(t, 10, 10, 20, 20);
    EXPECT_EQ(count_pixels(0, 0, 15, 15), 25);
    EXPECT_EQ(count_pixels(30, 30, 5, 5), 0);
    tesk_reset_clip(t);
}

// ---- extcmd ----

TEST_F(System, ResetRequestsWithinHalfASecondStartOneReset) {
    command("extcmd('reset')");
    EXPECT_EQ(qstate.reset_glitch, 1);
    // Cleared by hand, standing in for the frames a glitch would run.
    qstate.reset_glitch = 0; // the glitch ran its frames
    // The 300 ms request is refused, and the next one is accepted at 501 ms after the first
    // accepted request even though only 201 ms passed since the refused one, so refused requests
    // do not restart the half-second window.
    fake_now += 300;
    command("extcmd('reset')");
    EXPECT_EQ(qstate.reset_glitch, 0) << "300 ms after the accepted one";
    fake_now += 201;
    command("extcmd('reset')");
    EXPECT_EQ(qstate.reset_glitch, 1) << "501 ms after the accepted one";
}

TEST_F(System, FolderOpensAtMostTenTimesAMinute) {
    // Eleven requests in one line; only ten reach the shell within the minute.
    command("for i=1,11 do extcmd('folder') end");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "open output"), 10);
    // Marks the window start at the current time, then moves 60001 ms past it, so
    // reset_rate_limits begins a new minute and the next open goes through.
    qstate.last_rate_limit_reset_t = fake_now;
    fake_now += 60001;
    reset_rate_limits();
    command("extcmd('folder')");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "open output"), 11);
}

TEST_F(System, WordsThatNeedTheShellReachItWithTheirNumbers) {
    command("extcmd('screen',4,1) extcmd('video',2.7) extcmd('label') extcmd('rec') extcmd('rec_frames') "
            "extcmd('audio_end',1) extcmd('pause') extcmd('pause',1) extcmd('controls')");
    // Missing numbers arrive as 0 and fractions are truncated. 'pause' passes its number as the
    // second argument, and 'controls' opens the same menu with 1 as the first.
    const std::vector<std::string> expected = {"screen 4 1", "video 2 0",      "label 0 0",
                                               "rec 0 0",    "rec_frames 0 0", "audio_end 1 0",
                                               "pause 0 0",  "pause 0 1",      "pause 1 0"};
    EXPECT_EQ(calls, expected);
    EXPECT_TRUE(shown.empty());
}

TEST_F(System, UnknownWordsAndWordsMissingWhatTheyNeed) {
    command("extcmd('breadcrumb') extcmd('go_back') extcmd('set_title') extcmd('jump') extcmd('') extcmd(3)");
    // Six calls but five messages: the empty word shows nothing, and the number 3 is shown as its
    // text.
    const std::vector<std::string> expected = {"unknown extcmd:breadcrumb/2000",
                                               "unknown extcmd:go_back/2000", "unknown extcmd:set_title/2000",
                                               "unknown extcmd:jump/2000", "unknown extcmd:3/2000"};
    EXPECT_EQ(shown, expected);
    command("extcmd('shutdown')");
    EXPECT_EQ(tesk_quit, 1);
}

TEST_F(System, OutputFileNamesKeepOnlyWhatIsSafeInAPath) {
    struct tcase {
        const char* argument;
        const char* name;
    };
    // The name is cut at the first dot, so "../../etc/passwd" leaves nothing. Slashes,
    // backslashes, '%' and the tab are dropped, a nil argument empties the name, and a number
    // keeps its digits.
    const tcase cases[] = {
        {"'my.game.png'", "my"},
        {"'../../etc/passwd'", ""},
        {"'a/b\\\\c%d'", "abcd"},
        {"'tab\\there'", "tabhere"},
        {"nil", ""},
        {"12", "12"},
    };
    for (const tcase& c : cases) {
        tesk_strlcpy(qstate.output_file_name, "before", sizeof qstate.output_file_name);
        command((std::string("extcmd('set_filename',") + c.argument + ")").c_str());
        EXPECT_STREQ(qstate.output_file_name, c.name) << c.argument;
    }
    // Seventy characters before the dot are cut to 63.
    command(("extcmd('set_filename','" + std::string(70, 'x') + ".png')").c_str());
    EXPECT_EQ(std::string(qstate.output_file_name), std::string(63, 'x'));
}

// ---- the system bindings ----

TEST_F(System, CommandsDoNothingWhileACartridgeRunsUnlessOptionX) {
    // Every command here needs the shell or leaves the machine; in a normal cartridge all of them
    // are refused and nothing is recorded.
    const char* code = "cd('x') mkdir('y') folder() info() help() backup() install_demos() install_games() "
                       "keyconfig() trovia() reboot() shutdown() ls('z')";
    cartridge(code, 5);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(printed.empty());
    EXPECT_EQ(tesk_quit, 0);
    EXPECT_EQ(qstate.overlay_mode, 0);
    // With exec_mode 1 the calls go through in program order; help() only prints and ls stays
    // refused, and trovia() sets overlay_mode.
    qstate.exec_mode = 1;
    cartridge(code, 5);
    qstate.exec_mode = 0;
    const std::vector<std::string> expected = {"cd x",         "mkdir y",       "folder (root)", "info",
                                               "backup",       "install_demos", "install_games", "keyconfig",
                                               "leave reboot", "leave shutdown"};
    EXPECT_EQ(calls, expected) << "ls stays refused while a cartridge runs";
    EXPECT_EQ(qstate.overlay_mode, 1);
    EXPECT_EQ(tesk_quit, 1);
    EXPECT_EQ(qstate.pending_command, MACHINE_CMD_REBOOT);
}

TEST_F(System, SaveWhileRunningSaysSoAndLongNamesAreRefused) {
    cartridge("save('game')", 1);
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0].text, "can not save while running");
    EXPECT_TRUE(calls.empty());
    printed.clear();
    // The 512-character name is refused with one line and no call; both save() and save('') make a
    // quick save.
    command(("save('" + std::string(512, 'a') + "') save() save('') save('game')").c_str());
    EXPECT_EQ(printed_text(), "filename too long|");
    const std::vector<std::string> expected = {"save (quick)", "save (quick)", "save game"};
    EXPECT_EQ(calls, expected);
}

TEST_F(System, FolderCommandsCheckTheirArguments) {
    // A 600-character name returns 0 without reaching the shell.
    command(("v=mkdir('" + std::string(600, 'd') + "')").c_str());
    EXPECT_EQ(global("v"), "0");
    // Arguments that are not strings, and the unknown location 'moon', produce no call. mkdir()
    // prints its usage, folder('moon') prints the location list, and the last ls sets the listing
    // state checked below.
    command("mkdir() mkdir({}) mkdir('new') cd() cd('/') cd({}) ls() ls('games/*') folder('config') "
            "folder('moon')");
    const std::vector<std::string> expected = {"mkdir new",    "cd (show)",  "cd /",
                                               "ls (current)", "ls games/*", "folder config"};
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(qstate.listing_wildcard, 1);
    EXPECT_EQ(qstate.listing_lines_left, 17);
    EXPECT_EQ(printed_text(),
              "mkdir [name]|useage: folder [location]|locations:|backups config bbs desktop|");
    // The second line, the folder usage, is printed in colour 14.
    EXPECT_EQ(printed[1].colour, 14);
}

TEST_F(System, HelpPrintsTheCommandSummaryOrATopic) {
    command("help()");
    // The summary is 20 lines; the header is colour 12 and the command lines are colour 14.
    ASSERT_EQ(printed.size(), 20u);
    EXPECT_EQ(printed[1].text, "commands");
    EXPECT_EQ(printed[1].colour, 12);
    EXPECT_EQ(printed[10].text, "trovia     to explore cartridges");
    EXPECT_EQ(printed[10].colour, 14);
    EXPECT_EQ(printed[18].text, "ctrl-m/-/+ to adjust volume ");
    printed.clear();
    // A string topic goes to the shell, while a number only prints the hint.
    command("help('gfx') help(3)");
    EXPECT_EQ(calls, std::vector<std::string>{"help gfx"});
    EXPECT_EQ(printed_text(), "try: help <topic> instead. e.g.|help gfx|");
}

TEST_F(System, OnlineStubsAnswerNothing) {
    // bbsreq and scoresub are each called twice, but each message is shown only once per run.
    // logout adds nothing to the output.
    command("a=bbsreq() b=bbsreq() c,d=scoresub() e,f=radio() g=login() h=logout() scoresub()");
    EXPECT_EQ(global("a"), "nil");
    EXPECT_EQ(global("c"), "nil");
    EXPECT_EQ(global("d"), "0");
    EXPECT_EQ(global("f"), "0");
    EXPECT_EQ(global("g"), "nil");
    const std::vector<std::string> expected = {"can not connect to bbsreq host/2000",
                                               "high scores not implemented yet!/2000"};
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(printed_text(), "login unavailable|");
}

TEST_F(System, StopPrintsItsMessageAndAsksForTheSuspend) {
    // stop clears the camera, queues the suspend and ends the slice, so the assignment after it
    // never runs.
    cartridge("camera(5,6) stop('bye',8) after=1", 1);
    EXPECT_EQ(qstate.pending_command, MACHINE_CMD_SUSPEND);
    EXPECT_EQ(qstate.draw_state[DS_CAMERA_X], 0);
    EXPECT_EQ(qstate.draw_state[DS_CAMERA_Y], 0);
    EXPECT_EQ(global("after"), "nil") << "the slice ended at the stop";
    qstate.pending_command = MACHINE_CMD_NONE;
    // A nonzero glitch count blocks stop.
    qstate.reset_glitch = 2;
    command("stop()");
    EXPECT_EQ(qstate.pending_command, MACHINE_CMD_NONE) << "refused during the reset glitch";
}

TEST_F(System, RunTakesItsParameterAndRestartsThroughTheGlitch) {
    tesk_strlcpy(qstate.run_param, "old", sizeof qstate.run_param);
    // The parameter is queued and the glitch starts at 3; any further run() call is refused until
    // the count returns to 0.
    command("run('new')");
    EXPECT_STREQ(qstate.pending_run_param, "new");
    EXPECT_EQ(qstate.reset_glitch, 3);
    command("run('ignored')");
    EXPECT_STREQ(qstate.pending_run_param, "new") << "refused while the glitch counts";
    qstate.reset_glitch = 0;
    command("run()");
    EXPECT_STREQ(qstate.pending_run_param, "");
    EXPECT_STREQ(qstate.run_param, "") << "at the prompt run() forgets the parameter";
}

TEST_F(System, ResetPutsThePowerOnRegistersBackButKeepsTheCursor) {
    // reset() undoes pal and color, but the cursor registers 0x5f26 and 0x5f27 keep 10 and 20.
    command("pal(1,2) cursor(10,20) color(3) reset() a=peek(0x5f01) b=peek(0x5f25) x=peek(0x5f26) "
            "y=peek(0x5f27)");
    EXPECT_EQ(global("a"), "1");
    // The register at 0x5f25 must match entry 0x25 of the power-on table.
    EXPECT_EQ(global("b"), std::to_string(initial_state[0x25]));
    EXPECT_EQ(global("x"), "10");
    EXPECT_EQ(global("y"), "20");
}

TEST_F(System, CartDataBindingsNeedAnIdAndStayInRange) {
    cartridge("x=dget(0)", 1);
    EXPECT_NE(error_text().find("dget called before cartdata()"), std::string::npos) << error_text();
    cartridge("dset(0,1)", 1);
    EXPECT_NE(error_text().find("dset called before cartdata()"), std::string::npos) << error_text();
    // No id, or a table, returns nil and does not reach the shell; only 'game_1' loads.
    command("a=cartdata() b=cartdata({}) ok=cartdata('game_1')");
    EXPECT_EQ(global("a"), "nil");
    EXPECT_EQ(global("ok"), "true");
    EXPECT_EQ(calls, std::vector<std::string>{"cartdata game_1"});
    for (int32_t& v : qstate.cart_data)
        v = 7 * ONE;
    qstate.cart_data_dirty = 0;
    // Indices -1 and 64 are out of range: writes are ignored and reads give 0. Writing 7 over a
    // stored 7 leaves the dirty flag clear.
    command("dset(-1,5) dset(64,5) a=dget(64) b=dget(-1) dset(3,7)");
    EXPECT_EQ(qstate.cart_data_dirty, 0) << "nothing changed";
    EXPECT_EQ(global("a"), "0");
    EXPECT_EQ(global("b"), "0");
    // The index 3.9 is cut to 3, and -1.5 is stored as raw -98304, which sets the dirty flag.
    command("dset(3.9,-1.5) c=dget(3)");
    EXPECT_EQ(qstate.cart_data[3], -3 * ONE / 2);
    EXPECT_EQ(global("c"), "raw:" + std::to_string(-3 * ONE / 2));
    EXPECT_EQ(qstate.cart_data_dirty, 1);
}

// ---- the config command ----

TEST_F(System, ConfigSettingsAreClampedAndReported) {
    // Static, because console_settings keeps pointers to them. The aggregate below fills its
    // members in declaration order, with the video reset callback last.
    static int32_t theme, tabs, filter, volume, gif_len, reset_mode, filters, gif_scale, shot_scale,
        tab_width, gpio, video_resets;
    video_resets = 0;
    console_settings = {&theme,   &tabs,      &filter,     &volume,    &gif_len, &reset_mode,
                        &filters, &gif_scale, &shot_scale, &tab_width, &gpio,    [] { video_resets++; }};
    // A nonzero framework volume, so the volume cases show whether it follows the config value.
    sound_store(tconfig.sound_volume, 100);
    struct tcase {
        const char* text;
        int32_t* setting;
        int32_t value;
        const char* message;
    };
    // Volume is clamped to 8..256, gif_len to 1..120 and gif_scale to at most 8. Switches such as
    // enable_gpio turn any nonzero value into 1, theme names map to numbers, and draw_tabs and
    // show_tabs both write the same setting.
    const tcase cases[] = {
        {"volume 999", &volume, 256, "set volume: 256"},
        {"volume -5", &volume, 8, "set volume: 8"},
        {"gif_len 0", &gif_len, 1, "set gif_len: 1"},
        {"gif_len 99999999999", &gif_len, 120, "set gif_len: 120"},
        {"gif_reset_mode 7", &reset_mode, 1, "set gif_reset_mode: 1"},
        {"sfx_filters 1", &filters, 1, "set sfx_filters: 1"},
        {"gif_scale 9", &gif_scale, 8, "set gif_scale: 8"},
        {"screenshot_scale 0", &shot_scale, 1, "set screenshot_scale: 1"},
        {"tab_width 7", &tab_width, 7, "set tab_width: 7"},
        {"enable_gpio 3", &gpio, 1, "set enable_gpio: 1"},
        {"theme blue", &theme, 1, "set theme to blue"},
        {"theme classic", &theme, 3, "set theme to classic"},
        {"draw_tabs on", &tabs, 1, "tab characters on"},
        {"show_tabs 0", &tabs, 0, "tab characters off"},
        {"trovia_filter 1", &filter, 1, "filter on"},
    };
    for (const tcase& c : cases) {
        printed.clear();
        run_config(c.text);
        EXPECT_EQ(*c.setting, c.value) << c.text;
        ASSERT_EQ(printed.size(), 1u) << c.text;
        EXPECT_EQ(printed[0].text, c.message) << c.text;
        EXPECT_EQ(printed[0].colour, 14) << c.text;
    }
    // The last volume set was 8, and the framework volume now reads 8 too.
    EXPECT_EQ(sound_load(tconfig.sound_volume), 8) << "the framework's volume follows";
    EXPECT_EQ(video_resets, 2);
    // A tab width of 7 gives 16 pixels, not 28.
    EXPECT_EQ(code_tab[5]->tab_w, 16) << "4 pixels for each of at most 4";
    // With the framework muted at 0, setting the volume to 100 leaves it at 0.
    sound_store(tconfig.sound_volume, 0);
    run_config("volume 100");
    EXPECT_EQ(sound_load(tconfig.sound_volume), 0) << "a muted framework stays muted";
}

TEST_F(System, ConfigWithoutAValueShowsTheUsage) {
    static int32_t volume = 64, tabs = 1;
    // Only volume and draw_tabs have storage here; the other usages print without reading a
    // setting, and gif_reset_mode and trovia_filter report 0 and off.
    console_settings = {};
    console_settings.volume = &volume;
    console_settings.draw_tabs = &tabs;
    struct tcase {
        const char* text;
        const char* lines;
    };
    // A known setting with no value, or with a value that cannot be read, prints its usage. An
    // empty setting, sfx_filters and unknown names print the general list, in which sfx_filters
    // does not appear.
    const tcase cases[] = {
        {"volume", "config volume [val]|val: 8 quiet .. 256 loud|current volume: 64|"},
        {"volume loud", "config volume [val]|val: 8 quiet .. 256 loud|current volume: 64|"},
        {"theme", "config theme [value]||available themes:|auto|blue|classic||"},
        {"draw_tabs maybe",
         "config draw_tabs [on | off]||when on, tab characters are |drawn in the code editor.||"
         "current setting: on||"},
        {"gif_reset_mode",
         "config gif_reset_mode [mode]| 0: don't reset after recording| 1: reset after each "
         "recording||current gif_reset_mode: 0|"},
        {"trovia_filter x", "config filter [on | off]||when on, cartridges tagged as|mature will not be "
                            "downloaded.||filter is currently: off||"},
        {"", "config [setting]||available settings:|volume|theme|gif_len|gif_reset_mode|gif_scale|"
             "screenshot_scale|trovia_filter|tab_width|draw_tabs|enable_gpio||"},
        {"sfx_filters", "config [setting]||available settings:|volume|theme|gif_len|gif_reset_mode|gif_scale|"
                        "screenshot_scale|trovia_filter|tab_width|draw_tabs|enable_gpio||"},
        {"volumes 9", "config [setting]||available settings:|volume|theme|gif_len|gif_reset_mode|gif_scale|"
                      "screenshot_scale|trovia_filter|tab_width|draw_tabs|enable_gpio||"},
    };
    for (const tcase& c : cases) {
        printed.clear();
        run_config(c.text);
        EXPECT_EQ(printed_text(), c.lines) << c.text;
    }
    EXPECT_EQ(volume, 64);
    // A volume that config.txt left outside 0..256 is shown as the level the sound plays at.
    for (auto [kept, shown] : {std::pair{1000, "256"}, std::pair{-5, "0"}}) {
        volume = kept;
        printed.clear();
        run_config("volume");
        EXPECT_EQ(printed_text(),
                  std::string("config volume [val]|val: 8 quiet .. 256 loud|current volume: ") + shown + "|");
        EXPECT_EQ(volume, kept);
    }
    // Through the prompt: "config" alone reads an empty setting.
    printed.clear();
    command("config");
    // The general list is 14 lines: the header, a blank line, "available settings:", ten names and
    // a closing blank line.
    EXPECT_EQ(printed.size(), 14u);
}

} // namespace
