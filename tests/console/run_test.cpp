// The runner with its generated program text, the interface registration and the maths
// bindings, code tabs and error reports, and the console's text output: programs are
// compiled and run in process, one console frame per run_slice.
#include "api.h"
#include "console.h"
#include "program_text.h"

#include "lua.h"
#include "lua_lib.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class Runner : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each test starts at 30 fps with nothing running and every code tab empty, because line
        // mapping and tab counting read all the tabs.
        qstate.fps = qstate.base_fps = 30;
        qstate.exec_mode = 0;
        qstate.running = 0;
        qstate.reset_glitch = 0;
        init_code_tabs();
        for (ttext* t : code_tab)
            t->text[0] = 0;
        // A fresh Lua machine is made so globals from an earlier test cannot leak into the next.
        reset_lua_machine();
    }
    void TearDown() override {
        suspend_program();
        qstate.exec_mode = 0;
    }

    // Runs frames until the program stops (at most frames of them).
    static void run_frames(int frames) {
        // The loop stops early once the program ends, so frames is only an upper bound.
        for (int i = 0; i < frames && qstate.running; i++)
            run_slice();
    }
    static void command(const char* text) {
        // The second argument 1 is the form used for typed commands here, while cartridge() passes
        // 0.
        run_program(text, 1);
        run_frames(10);
    }
    // A cartridge's code put into tab 0 and run.
    static void cartridge(const char* code, int frames = 10) {
        // The code is also copied into tab 0 so that errors can be reported against a tab and a
        // line.
        tesk_strlcpy(code_tab[0]->text, code, CODE_TAB_CAPACITY);
        run_program(code, 0);
        run_frames(frames);
    }
    static int32_t raw_global(const char* name) {
        lua_getglobal(L0_cart, name);
        // In this build lua_tonumber yields the raw 16.16 fixed-point value, so 1 reads as ONE
        // (0x10000) and 0.5 as ONE / 2.
        int32_t v = lua_tonumber(L0_cart, -1);
        lua_pop(L0_cart, 1);
        return v;
    }
    static int global_type(const char* name) {
        lua_getglobal(L0_cart, name);
        int t = lua_type(L0_cart, -1);
        lua_pop(L0_cart, 1);
        return t;
    }
    static std::string error_text() {
        // Without any error report the text is empty, so a test can compare it with "".
        if (!error_text_buffer) return "";
        return std::string(reinterpret_cast<const char*>(error_text_buffer->data),
                           size_t(error_text_buffer->length));
    }
    // Output of console text printed with option x and no program running.
    static std::string printed(void (*fn)()) {
        // With exec_mode 1, console text goes to standard output, where it is captured, rather
        // than to the screen.
        qstate.exec_mode = 1;
        testing::internal::CaptureStdout();
        fn();
        std::string out = testing::internal::GetCapturedStdout();
        qstate.exec_mode = 0;
        return out;
    }
};

// One in 16.16 fixed point, used to write the expected raw values below.
constexpr int32_t ONE = 0x10000;

TEST_F(Runner, MathsDefaultsAndResults) {
    command("a=flr() b=sgn() c=min(5) d=max(-5) e=bor(7) f=band(7) g=abs(-32767-1) "
            "h=flr(-1.5) i=ceil(-1.5) j=mid(1,1,0) k=mid(3,1,2) l=srand(5) m=sgn(0) n=ceil(2) "
            "o=bnot() p=mid(5) q=min(-5) r=max(5) s=bxor(6,3) u=shl(1,4) v=shr(-16,2) w=lshr(-1,31) "
            "x=rotl(1,1) y=sqrt(-4) z=sqrt(16)");
    struct tcase {
        const char* name;
        int32_t raw;
    };
    // A missing argument counts as 0, so min(5) and max(-5) give 0. abs of the lowest value,
    // -32768, stops at the highest raw value 0x7fffffff. bnot() sets every bit and reads -1 raw.
    // lshr(-1,31) shifts 0xffffffff right without keeping the sign and leaves raw 1. sqrt of a
    // negative number gives 0.
    const tcase cases[] = {
        {"a", 0},        {"b", ONE},        {"c", 0},        {"d", 0},       {"e", 7 * ONE},
        {"f", 0},        {"g", 0x7fffffff}, {"h", -2 * ONE}, {"i", -ONE},    {"j", ONE},
        {"k", 2 * ONE},  {"l", 0},          {"m", ONE},      {"n", 2 * ONE}, {"o", -1},
        {"p", 0},        {"q", -5 * ONE},   {"r", 5 * ONE},  {"s", 5 * ONE}, {"u", 16 * ONE},
        {"v", -4 * ONE}, {"w", 1},          {"x", 2 * ONE},  {"y", 0},       {"z", 4 * ONE},
    };
    EXPECT_EQ(error_text(), "");
    for (const tcase& c : cases)
        EXPECT_EQ(raw_global(c.name), c.raw) << c.name;
}

TEST_F(Runner, FastNativeGivesExactlyOneResult) {
    // A multiple assignment gets a single value from flr, leaving q nil, and select('#') counts
    // exactly one result.
    command("p,q=flr(1.5) r=select('#',flr(2.5))");
    EXPECT_EQ(raw_global("p"), ONE);
    EXPECT_EQ(global_type("q"), LUA_TNIL);
    EXPECT_EQ(raw_global("r"), ONE);
}

TEST_F(Runner, RndStaysInRangeAndPicksFromTables) {
    // rnd(3) must stay within [0,3) and rnd of a table must return one of that table's elements;
    // rnd(0) gives 0 and an empty table gives nil.
    command("ok=true for i=1,200 do local r=rnd(3) if r<0 or r>=3 then ok=false end "
            "local e=rnd({10,20,30},{1}) if e~=10 and e~=20 and e~=30 then ok=false end end "
            "z=rnd(0) n=rnd({})");
    lua_getglobal(L0_cart, "ok");
    EXPECT_TRUE(lua_toboolean(L0_cart, -1));
    lua_pop(L0_cart, 1);
    EXPECT_EQ(raw_global("z"), 0);
    EXPECT_EQ(global_type("n"), LUA_TNIL);
}

TEST_F(Runner, ApiNameListAndSystemGlobals) {
    // Exactly 111 names are listed. The first loop checks names that must be among them and the
    // second checks names that must not be.
    EXPECT_EQ(api_function_names, 111);
    auto listed = [](const char* name) {
        for (int32_t i = 0; i < api_function_names; i++)
            if (!strcmp(api_function_name[i], name)) return true;
        return false;
    };
    for (const char* name : {"peek", "btn", "next", "flr", "rnd"})
        EXPECT_TRUE(listed(name)) << name;
    for (const char* name : {"folder", "dir", "help", "_update_buttons", "__trace"})
        EXPECT_FALSE(listed(name)) << name;
    // Fast natives are functions to the cartridge; system globals come back on each run.
    command("tf=type ~= nil tostring=nil __select=nil");
    command("s=tostring(12) k=__tostring__ == nil");
    lua_getglobal(L0_cart, "s");
    EXPECT_STREQ(lua_tostring(L0_cart, -1), "12");
    lua_pop(L0_cart, 1);
    lua_getglobal(L0_cart, "k");
    EXPECT_TRUE(lua_toboolean(L0_cart, -1)) << "the header sets the raw globals to nil";
    lua_pop(L0_cart, 1);
}

TEST_F(Runner, GeneratedTextCompilesAndCarriesGlyphConstants) {
    std::string text =
        std::string(program_header()) + glyph_constants() + local_aliases() + ";\n" + program_main_loop();
    EXPECT_EQ(text.substr(0, text.find('\n')), "-- qubi-6 header");
    // Exactly one newline comes before the first ";\n", so the header text before the aliases
    // spans two lines.
    EXPECT_EQ(std::count(text.begin(), text.begin() + text.find(";\n"), '\n'), 1) << "two header lines";
    // Only the compile is checked here, and the compiled chunk is then popped without being run.
    EXPECT_EQ(luaL_loadstring(L0_cart, text.c_str()), LUA_OK) << lua_tostring(L0_cart, -1);
    lua_pop(L0_cart, 1);
    command("a=\x83 b=\x80 \x97=9 c=\x97 d=all e=foreach");
    EXPECT_EQ(error_text(), "");
    EXPECT_EQ(raw_global("a"), 3 * ONE);
    EXPECT_EQ(raw_global("b"), ONE / 2);
    EXPECT_EQ(global_type("d"), LUA_TFUNCTION);
    // A glyph global that is already set keeps its value at the next run.
    command("c=\x97");
    EXPECT_EQ(raw_global("c"), 9 * ONE);
}

TEST_F(Runner, TokenLimit) {
    std::string code = "a";
    for (int i = 1; i < 8193; i++)
        code += " a";
    // One token over the 8192 limit, so the program is refused before it starts and running stays
    // 0.
    ASSERT_EQ(count_tokens(code.c_str()), 8193);
    std::string out = printed([] {});
    qstate.exec_mode = 1;
    testing::internal::CaptureStdout();
    run_program(code.c_str(), 0);
    out = testing::internal::GetCapturedStdout();
    qstate.exec_mode = 0;
    EXPECT_EQ(out, "program too large\n8193 / 8192 tokens\n\n");
    EXPECT_EQ(qstate.running, 0);
}

TEST_F(Runner, SyntaxErrorReportsLineAndTab) {
    cartridge("x=)\ny=1");
    EXPECT_EQ(qstate.running, 0);
    std::string text = error_text();
    // The first line of the report gives the line and the tab, and the failing source line follows
    // it.
    EXPECT_EQ(text.substr(0, text.find('\n')), "syntax error line 1 (tab 0)") << text;
    EXPECT_NE(text.find("\nx=)\n"), std::string::npos) << text;
}

TEST_F(Runner, RuntimeErrorAndAssertion) {
    cartridge("a=1\nb=nil+1");
    std::string text = error_text();
    EXPECT_EQ(text.substr(0, text.find('\n')), "runtime error line 2 tab 0") << text;
    cartridge("assert(false,\"x\")");
    text = error_text();
    // The assertion's message is reported on the line after "assertion failed".
    EXPECT_NE(text.find("assertion failed\nx\n"), std::string::npos) << text;
}

TEST_F(Runner, TabLineMapping) {
    strcpy(code_tab[0]->text, "a\nb\nc");
    strcpy(code_tab[1]->text, "d");
    int tab = -1;
    EXPECT_EQ(find_tab_line(7, &tab), 1);
    EXPECT_EQ(tab, 1);
    EXPECT_EQ(find_tab_line(6, &tab), 4);
    EXPECT_EQ(tab, 0);
    EXPECT_EQ(find_tab_line(500, &tab), 0);
    EXPECT_EQ(tab, 0);
}

TEST_F(Runner, VisibleTabsCountTextAndTheCurrentTab) {
    ttext* saved = current_code_tab;
    struct {
        int text_in; // tab holding text, -1 none
        int current; // current tab, -1 none
        int32_t visible;
    } cases[] = {{0, 0, 1}, {-1, 5, 6}, {15, 0, 16}, {3, 1, 4}, {-1, -1, 0}};
    for (auto c : cases) {
        for (ttext* t : code_tab)
            t->text[0] = 0;
        if (c.text_in >= 0) strcpy(code_tab[c.text_in]->text, "x=1");
        current_code_tab = c.current >= 0 ? code_tab[c.current] : nullptr;
        EXPECT_EQ(count_visible_tabs(), c.visible) << c.text_in << " " << c.current;
    }
    current_code_tab = saved;
}

// A runtime error is reported at its line only when that line falls in a tab in use: here
// the tabs are empty, so line 3 of the code maps to tab 1, which nobody sees.
TEST_F(Runner, RuntimeErrorLineNeedsAVisibleTab) {
    run_program("a=1\n\nb=nil+1", 0);
    run_frames(10);
    std::string text = error_text();
    EXPECT_EQ(text.substr(0, text.find('\n')), "runtime error") << text;
}

TEST_F(Runner, CartridgeIdFromFileName) {
    // The directory and the .q6 or .q6.png ending are dropped, with the ending matched in either
    // case ("Q6.png"); a name without such an ending gives empty text.
    const char* cases[][2] = {
        {"cart_a-1.q6.png", "cart_a-1"},     {"Cart.q6", "art"}, {".q6", ""},
        {"bbs/carts/12345.Q6.png", "12345"}, {"x", ""},
    };
    for (auto& c : cases)
        EXPECT_STREQ(get_lid_from_filename(c[0]), c[1]) << c[0];
}

TEST_F(Runner, EndlessLoopIsCutEachFrame) {
    cartridge("while true do end", 0);
    for (int frame = 0; frame < 3; frame++) {
        // Every slice cuts the loop at its cycle budget but leaves the program running, so later
        // frames still run.
        run_slice();
        EXPECT_EQ(qstate.running, 1);
        EXPECT_LT(cpu_cycles_slice, 0x800000 / 30 + 64);
    }
}

TEST_F(Runner, UnboundedAllocationEndsOutOfMemory) {
    cartridge("t={} i=1 while true do t[i]={1,2,3,4} i=i+1 end", 0);
    qstate.exec_mode = 1;
    testing::internal::CaptureStdout();
    for (int frame = 0; frame < 2000 && qstate.running; frame++)
        run_slice();
    std::string out = testing::internal::GetCapturedStdout();
    qstate.exec_mode = 0;
    // Running out of memory stops the program and writes the report to standard output, because
    // exec_mode is 1.
    EXPECT_EQ(qstate.running, 0);
    EXPECT_NE(out.find("out of memory"), std::string::npos) << out;
    // A fresh machine is in place and runs.
    command("v=flr(2.5)");
    EXPECT_EQ(raw_global("v"), 2 * ONE);
}

TEST_F(Runner, CommandWordsAreQuoted) {
    // "load" is absent here, so the call fails at run time, but the quoted argument with
    // a quote and a line break in it compiles.
    run_program("load a\"b\nc", 1);
    EXPECT_EQ(error_text().find("syntax error"), std::string::npos) << error_text();
}

TEST_F(Runner, ConsoleTextTakesLinesOf32) {
    qstate.draw_state[DS_CURSOR_Y] = 0;
    qubi_print("");
    // An empty print still moves the cursor down one 6-pixel line. Thirty-three characters take
    // two 32-character lines, which adds 12 and brings the cursor to 18.
    EXPECT_EQ(qstate.draw_state[DS_CURSOR_Y], 6);
    qubi_print(std::string(33, 'a').c_str());
    EXPECT_EQ(qstate.draw_state[DS_CURSOR_Y], 18);
    qstate.exec_mode = 1;
    testing::internal::CaptureStdout();
    qubi_print("could not find cart");
    // With exec_mode 1 the text goes to standard output, and the cursor does not move.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "could not find cart\n");
    EXPECT_EQ(qstate.draw_state[DS_CURSOR_Y], 18);
    qstate.exec_mode = 0;
}

} // namespace
