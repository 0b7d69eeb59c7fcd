// The text, string and conversion bindings run from Lua: number and text conversions,
// sub, chr, ord and split, printh to standard output, the clipboard and log files with
// their name rules and limits, and print's cursor, colour and waiting.
#include "api.h"
#include "console.h"
#include "sound.h"
#include "temp_dir.h"

#include "lua.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace {

temp_dir* output_folder = nullptr;

// Log files go into the test's folder, or into its "desktop" folder.
int32_t test_output_path(const char* name, char* out, int32_t size, int32_t to_desktop) {
    std::string path = output_folder->path + (to_desktop ? "/desktop/" : "/out/") + name;
    if ((int32_t)path.size() >= size) return 1;
    memcpy(out, path.c_str(), path.size() + 1);
    return 0;
}

// Registers are reset when a program starts, so tests set them from Lua.
int test_poke(lua_State* L) {
    qubi6_poke(&qstate, qstate.ram_cart, lua_tonumber(L, 1) >> 16, lua_tonumber(L, 2) >> 16);
    return 0;
}

std::string last_message;
void test_show_message(const char* text, int32_t) {
    last_message = text;
}

struct TextApi : ::testing::Test {
    qubi6_cart cart{};
    tpod* font = nullptr;
    temp_dir folder;

    void SetUp() override {
        memset(qstate.memory, 0, sizeof qstate.memory);
        cart.gfx = tesk_create_bitmap(128, 128, 8);
        cart.gfx_view = cart.gfx;
        cart.map = tesk_create_bitmap(128, 64, 8);
        qstate.ram_cart = &cart;
        for (tbitmap*& p : qstate.screen_page)
            p = tesk_create_bitmap(128, 128, 8);
        write_initial_state(&qstate);
        // 3x5 block glyphs; the header's widths come from init_bitwise_font.
        font = tesk_create_pod(256);
        for (int n = 0; n < 256; n++) {
            tbitmap* g = tesk_create_bitmap(3, 5, 8);
            if (n >= 16) memset(g->pixels, 7, 15);
            tpod_add_item(font, TPOD_BITMAP, g);
        }
        qubi6_font_pod = font;
        bitwise_font_inited = 0;
        init_print_context();

        std::filesystem::create_directories(folder / "out");
        std::filesystem::create_directories(folder / "desktop");
        output_folder = &folder;
        output_file_path_hook = test_output_path;
        show_message_hook = test_show_message;
        console_path_length_hook = nullptr;
        last_message.clear();
        reset_printh_rate_limit();

        qstate.fps = qstate.base_fps = 30;
        qstate.exec_mode = 0;
        qstate.running = 0;
        qstate.reset_glitch = 0;
        init_code_tabs();
        for (ttext* t : code_tab)
            t->text[0] = 0;
        reset_lua_machine();
        lua_pushcfunction(L0_cart, test_poke);
        lua_setglobal(L0_cart, "test_poke");
    }
    void TearDown() override {
        suspend_program();
        // The print binding's sound command may have left a channel on the cart record.
        tesk_stop_all_sounds();
        destroy_print_buffer();
        output_file_path_hook = nullptr;
        show_message_hook = nullptr;
        output_folder = nullptr;
        qubi6_font_pod = nullptr;
        bitwise_font_inited = 0;
        tesk_destroy_pod(font);
        for (tbitmap*& p : qstate.screen_page)
            tesk_destroy_bitmap(p), p = nullptr;
        qstate.draw_target = nullptr;
        qstate.ram_cart = nullptr;
        tesk_destroy_bitmap(cart.gfx);
        tesk_destroy_bitmap(cart.map);
    }

    static void command(const std::string& text) {
        run_program(text.c_str(), 1);
        for (int i = 0; i < 10 && qstate.running; i++)
            run_slice();
    }
    static std::string error_text() {
        if (!error_text_buffer) return "";
        return std::string(reinterpret_cast<const char*>(error_text_buffer->data),
                           size_t(error_text_buffer->length));
    }
    // The values of a Lua expression list: numbers as raw 16.16 in hexadecimal, strings
    // in quotes, nil as nil, joined by blanks.
    static std::string values(const std::string& expression) {
        command("__t=pack(" + expression + ")");
        EXPECT_EQ(error_text(), "") << expression;
        lua_State* L = L0_cart;
        lua_getglobal(L, "__t");
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            return "(not run)";
        }
        lua_getfield(L, -1, "n");
        int n = lua_tonumber(L, -1) >> 16;
        lua_pop(L, 1);
        std::string out;
        for (int i = 1; i <= n; i++) {
            lua_rawgeti(L, -1, i);
            char text[32];
            if (lua_type(L, -1) == LUA_TNUMBER) {
                snprintf(text, sizeof text, "%x", (uint32_t)lua_tonumber(L, -1));
                out += text;
            } else if (lua_type(L, -1) == LUA_TSTRING) {
                out += std::string("\"") + lua_tostring(L, -1) + "\"";
            } else {
                out += lua_typename(L, lua_type(L, -1));
            }
            if (i < n) out += " ";
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        return out;
    }
};

struct value_case {
    const char* expression;
    const char* expected;
};

void check_values(TextApi* t, const value_case* cases, size_t count) {
    for (size_t i = 0; i < count; i++)
        EXPECT_EQ(t->values(cases[i].expression), cases[i].expected) << cases[i].expression;
}

TEST_F(TextApi, TostrForms) {
    const value_case cases[] = {
        {"tostr(1.5,1)", "\"0x0001.8000\""},
        {"tostr(1.5,3)", "\"0x00018000\""},
        {"tostr(1.5,2)", "\"98304\""},
        {"tostr(-1,1)", "\"0xffff.0000\""},
        {"tostr(-1,2)", "\"-65536\""},
        {"tostr(255,true)", "\"0x00ff.0000\""},
        {"tostr(2.5,false)", "\"2.5\""},
        {"tostr(-0.25)", "\"-0.25\""},
        {"tostr(true),tostr(false)", "\"true\" \"false\""},
        {"tostr(nil)", "\"[nil]\""},
        {"tostr()", "\"\""},
        {"tostr(\"ab\",1)", "\"ab\""},
    };
    check_values(this, cases, std::size(cases));
}

TEST_F(TextApi, TonumForms) {
    const value_case cases[] = {
        {"tonum(\"ff\",1)", "ff0000"},
        {"tonum(\"0x10\",1)", "100000"},
        {"tonum(\"FFFF8000\",3)", "ffff8000"},
        {"tonum(\"98304\",2)", "18000"},
        {"tonum(\"x\",2)", "0"},
        {"tonum(\"abc\",4)", "0"},
        {"tonum(\"abc\")", ""},
        {"tonum(\"-1.5\")", "fffe8000"},
        {"tonum(\"0x1.8\")", "18000"},
        {"tonum(\"0b101\")", "50000"},
        {"tonum(7)", "70000"},
        {"tonum(true),tonum(false),tonum(true,2)", "10000 0 1"},
        {"tonum({})", ""},
    };
    check_values(this, cases, std::size(cases));
}

TEST_F(TextApi, TostrAndTonumRoundTrip) {
    // Every hexadecimal form reads back to the number it came from.
    command("ok=true for _,v in pairs({0,1,-1,1.5,-0.0001,32767.9999,-32768,0x1234.5678}) do "
            "if tonum(tostr(v,1))~=v or tonum(tostr(v,3),3)~=v or tonum(tostr(v,2),2)~=v "
            "then ok=false end end");
    EXPECT_EQ(error_text(), "");
    lua_getglobal(L0_cart, "ok");
    EXPECT_TRUE(lua_toboolean(L0_cart, -1));
    lua_pop(L0_cart, 1);
}

TEST_F(TextApi, SubIndices) {
    const value_case cases[] = {
        {"sub(\"hello\",-3)", "\"llo\""},
        {"sub(\"hello\",2,-2)", "\"ell\""},
        {"sub(\"hello\",6)", "\"\""},
        {"sub(\"hello\",-10,2)", "\"he\""},
        {"sub(\"hello\",2,99)", "\"ello\""},
        {"sub(\"hello\",4,2)", "\"\""},
        {"sub(\"hello\",1,-6)", "\"\""},
        {"sub(\"hello\",0)", "\"hello\""},
        {"sub(\"hello\",2,\"3\")", "\"ello\""},
        {"sub(12345,2,3)", "\"23\""},
        {"sub(nil,1)", ""},
        {"sub({},1)", ""},
    };
    check_values(this, cases, std::size(cases));
}

TEST_F(TextApi, ChrAndOrd) {
    const value_case cases[] = {
        {"chr(104,105)", "\"hi\""},
        {"chr(353.9)", "\"a\""},
        {"#chr(65,{},\"66\",0)", "40000"},
        {"ord(chr(65,{},\"66\"),1,3)", "410000 0 420000"},
        {"chr()", "\"\""},
        {"ord(\"abc\",1,3)", "610000 620000 630000"},
        {"ord(\"abc\")", "610000"},
        {"ord(\"a\",2)", "nil"},
        {"ord(\"abc\",0,2)", "nil 610000"},
        {"ord(\"abc\",1,0)", ""},
        {"ord(\"abc\",1,-2)", ""},
        {"ord(nil,1,2)", "nil nil"},
        {"ord(7)", "370000"},
    };
    check_values(this, cases, std::size(cases));
}

TEST_F(TextApi, SplitPieces) {
    const value_case cases[] = {
        {"unpack(split(\"1,a,,3\"))", "10000 \"a\" \"\" 30000"},
        {"unpack(split(\"1,a,,3\",\",\",false))", "\"1\" \"a\" \"\" \"3\""},
        {"unpack(split(\"1,2,\"))", "10000 20000 \"\""},
        {"unpack(split(\"abcde\",2))", "\"ab\" \"cd\" \"e\""},
        {"unpack(split(\"abc\",9))", "\"abc\""},
        {"unpack(split(\"abc\",0))", "\"a\" \"b\" \"c\""},
        {"#split(\"\",2)", "0"},
        {"unpack(split(\"a1b\",\"\"))", "\"a\" 10000 \"b\""},
        {"unpack(split(\"a;b,c;d\",\";,\"))", "\"a\" \"b,c\" \"d\""},
        {"unpack(split(\"1.5 0x10 -2\",\" \"))", "18000 100000 fffe0000"},
        {"unpack(split(\"1 2\",\" \",nil))", "\"1\" \"2\""},
        {"split()", ""},
        {"split(nil)", ""},
    };
    check_values(this, cases, std::size(cases));
}

TEST_F(TextApi, TypeWithAndWithoutArguments) {
    EXPECT_EQ(values("type(1),type(\"\"),type(nil)"), "\"number\" \"string\" \"nil\"");
    EXPECT_EQ(values("type()"), "");
}

TEST_F(TextApi, PrinthToStandardOutputAndClipboard) {
    testing::internal::CaptureStdout();
    command("printh(\"hi \\128\") printh(12) printh(nil) printh(true) printh(\"a\\0b\")");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(error_text(), "");
    char expected[64];
    char* glyph = convert_glyphs_to_escaped_ex("\x80", nullptr, 1);
    snprintf(expected, sizeof expected, "hi %s\n12\n[nil]\ntrue\na\n", glyph);
    tesk_free(glyph);
    EXPECT_EQ(out, expected);

    command("printh(\"clip\",\"@clip\")");
    ASSERT_NE(qstate.printh_clipboard_text, nullptr);
    EXPECT_STREQ(qstate.printh_clipboard_text, "clip");
}

TEST_F(TextApi, PrinthLogFiles) {
    command("printh(\"one\",\"log\") printh(\"two\",\"log\") printh(\"x\",\"sub/../a\")");
    EXPECT_EQ(read_file(folder / "out/log.q6l"), "one\ntwo\n");
    // Overwrite, kept extensions, the desktop, a number as the name, a zero byte.
    reset_printh_rate_limit();
    command("printh(\"three\",\"log\",true) printh(\"t\",\"notes.txt\") printh(\"c\",\"d.csv\",false,true) "
            "printh(\"n\",42) printh(\"a\\0b\",\"z\")");
    EXPECT_EQ(error_text(), "");
    EXPECT_EQ(read_file(folder / "out/log.q6l"), "three\n");
    EXPECT_EQ(read_file(folder / "out/notes.txt"), "t\n");
    EXPECT_EQ(read_file(folder / "desktop/d.csv"), "c\n");
    EXPECT_EQ(read_file(folder / "out/42.q6l"), "n\n");
    EXPECT_EQ(read_file(folder / "out/z.q6l"), "a");
    // A name of any ordinary length works.
    std::string long_name(250, 'n');
    command("printh(\"long\",\"" + long_name + "\")");
    EXPECT_EQ(read_file(folder / ("out/" + long_name + ".q6l")), "long\n");
}

TEST_F(TextApi, PrinthRefusesBadNames) {
    const char* refused[] = {"../escape", "a/../../b", "..", "Log", "a\\\\b", "a:b", "x~", "tab\\t"};
    for (const char* name : refused) {
        command(std::string("printh(\"x\",\"") + name + "\")");
        EXPECT_NE(error_text().find("printh: bad log file name"), std::string::npos) << name;
    }
    // Nothing was written anywhere near the output folder.
    int files = 0;
    for (auto& entry : std::filesystem::recursive_directory_iterator(folder.path))
        files += entry.is_regular_file();
    EXPECT_EQ(files, 0);

    char path[1023];
    EXPECT_EQ(get_q6l_log_file_name("a/b c_d.e", path, sizeof path, 0), 0);
    EXPECT_EQ(std::string(path), folder / "out/a/b c_d.e.q6l");
    EXPECT_EQ(get_q6l_log_file_name(nullptr, path, sizeof path, 0), 1);
    EXPECT_EQ(get_q6l_log_file_name("a", path, 1024, 0), 1);
    // The console's own paths count against the length.
    console_path_length_hook = [] { return 1000; };
    EXPECT_EQ(get_q6l_log_file_name(std::string(18, 'a').c_str(), path, sizeof path, 0), 0);
    EXPECT_EQ(get_q6l_log_file_name(std::string(19, 'a').c_str(), path, sizeof path, 0), 1);
    console_path_length_hook = nullptr;
    // A folder too long for the name: refused rather than cut short.
    EXPECT_EQ(get_q6l_log_file_name("a", path, 5, 0), 1);
}

TEST_F(TextApi, PrinthLimits) {
    // 64 different files in a minute, then the 65th is refused; known ones still work.
    command("for i=1,64 do printh(i,\"f\"..i) end printh(\"again\",\"f1\")");
    EXPECT_EQ(error_text(), "");
    EXPECT_EQ(read_file(folder / "out/f1.q6l"), "1\nagain\n");
    command("printh(\"x\",\"f65\")");
    EXPECT_NE(error_text().find("too many printh files"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(folder / "out/f65.q6l"));
    reset_printh_rate_limit();
    command("printh(\"x\",\"f65\")");
    EXPECT_EQ(read_file(folder / "out/f65.q6l"), "x\n");

    // 10 MiB in all.
    qstate.printh_bytes = 0xa00000 - 4;
    command("printh(\"abc\",\"big\")");
    EXPECT_EQ(error_text(), "");
    command("printh(\"d\",\"big\")");
    EXPECT_NE(error_text().find("printh: too much log data (10mb max)"), std::string::npos);
    EXPECT_EQ(read_file(folder / "out/big.q6l"), "abc\n");

    // A file that cannot be opened only shows a message.
    reset_printh_rate_limit();
    command("printh(\"x\",\"missing/dir/f\")");
    EXPECT_EQ(error_text(), "");
    EXPECT_EQ(last_message, "printh: could not write file");
}

TEST_F(TextApi, BindingErrorsInACoroutineComeBackThroughCoresume) {
    // The error unwinds to the resume of the coroutine whose code called the binding,
    // with its message; the program around it keeps running.
    const std::string bad = "\"printh: bad log file name\"";
    struct {
        std::string body;
        std::string first;  // ok and message of the first resume, and the status after it
        std::string second; // ok and message of the next resume
    } cases[] = {
        {"printh('x','../escape')", "\"false\" " + bad + " \"dead\"",
         "\"false\" \"cannot resume dead coroutine\""},
        {"yield() printh('x','a:b')", "\"true\" nil \"suspended\"", "\"false\" " + bad},
        // From a coroutine inside a coroutine: only the inner one ends.
        {"local i=cocreate(function() printh('x','..') end) local ok,m=coresume(i) yield(m)",
         "\"true\" " + bad + " \"suspended\"", "\"true\" nil"},
    };
    for (const auto& c : cases) {
        command("co=cocreate(function() " + c.body + " end) ok,m=coresume(co) st=costatus(co) after=1");
        EXPECT_EQ(error_text(), "") << c.body;
        EXPECT_EQ(values("tostr(ok),m,st,after"), c.first + " 10000") << c.body;
        command("ok,m=coresume(co) after=2");
        EXPECT_EQ(values("tostr(ok),m,after"), c.second + " 20000") << c.body;
    }
}

TEST_F(TextApi, PrintPositionColourAndResult) {
    EXPECT_EQ(values("print(chr(9),5,0)"), "100000 60000");
    // The line break goes back to the x given, also for the next print.
    EXPECT_EQ(values("print(\"\",5,0),print(\"ab\")"), "50000 d0000 c0000");
    EXPECT_EQ(values("print()"), "");
    // Two arguments: the pen, both nibbles; four: position and pen.
    values("print(\"a\",0x12)");
    EXPECT_EQ(qstate.draw_state[DS_PEN], 0x12);
    values("print(\"a\",10,20,9)");
    EXPECT_EQ(qstate.draw_state[DS_PEN], 9);
    EXPECT_EQ(qstate.draw_target->rows[20][10], 9);
    // In colour-fill mode a colour carries the fill pattern.
    command("test_poke(0x5f34,1) print(\"a\",0,0,0x1100.5a5a)");
    EXPECT_EQ(error_text(), "");
    EXPECT_EQ(qstate.draw_state[DS_FILL_PATTERN], 0x15a5a);
}

TEST_F(TextApi, PrintWrapsOnlyWithoutAPosition) {
    // Positioned text runs off the right edge; unpositioned text outside a cartridge wraps.
    std::string text(40, 'w');
    EXPECT_EQ(values("print(\"" + text + "\",0,0)"), "a00000 60000");
    qstate.draw_state[DS_CURSOR_X] = qstate.draw_state[DS_CURSOR_Y] = 0;
    values("print(\"" + text + "\")");
    EXPECT_EQ(qstate.draw_state[DS_CURSOR_Y], 12);
    // Bit 7 of 0x5f36 wraps positioned text too.
    EXPECT_EQ(values("test_poke(0x5f36,0x80),print(\"" + text + "\",0,0)"), "nil 800000 c0000");
}

TEST_F(TextApi, PrintThatWaitsEndsTheFrame) {
    // A one-frame pause before the "a": print returns nothing, the frame ends there, and
    // the rest of the text comes in a later frame before the program goes on.
    run_program("r=pack(print(\"\\0062a\",0,0)) n=r.n", 1);
    run_slice();
    EXPECT_NE(print_context.text, nullptr);
    EXPECT_EQ(qstate.draw_target->rows[0][0], 0);
    for (int i = 0; i < 10 && qstate.running; i++)
        run_slice();
    EXPECT_EQ(error_text(), "");
    EXPECT_EQ(print_context.text, nullptr);
    EXPECT_EQ(qstate.draw_target->rows[0][0], 6);
    lua_getglobal(L0_cart, "n");
    EXPECT_EQ(lua_tonumber(L0_cart, -1), 0);
    lua_pop(L0_cart, 1);
}

TEST(EscapeString, QuotesGetABackslashAndLongTextsStopShort) {
    EXPECT_STREQ(escape_string("say \"hi\""), "say \\\"hi\\\"");
    EXPECT_STREQ(escape_string(""), "");
    std::string quotes(40000, '"');
    std::string out = escape_string(quotes.c_str());
    EXPECT_LT(out.size(), 0x10000u);
    EXPECT_EQ(out.size() % 2, 0u) << "never a backslash without its quote";
}

} // namespace
