// The drawing, palette, sprite and map bindings called from cartridge-language commands
// run in process, with their results read back from globals, registers and pixels.
#include "api.h"
#include "console.h"

#include "lua.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// 1.0 in 16.16; raw expectations are whole numbers times ONE.
constexpr int32_t ONE = 0x10000;

// Stand-ins for the memory calls while the console has none of its own: peek, peek2,
// peek4 and poke of whole bytes, read little-endian.
int peek_n(lua_State* L, int32_t bytes) {
    // The address is the argument's integer part. The bytes are joined little-endian, so bytes 06
    // 00 read by peek2 give 6.
    int32_t a = lua_tonumber(L, 1) >> 16;
    uint32_t v = 0;
    for (int32_t i = 0; i < bytes; i++)
        v |= uint32_t(qubi6_peek(&qstate, qstate.ram_cart, a + i)) << (8 * i);
    // peek4 returns the four bytes as the full 16.16 bit pattern. peek and peek2 put the value in
    // the integer part.
    lua_pushnumber(L, bytes == 4 ? int32_t(v) : int32_t(v << 16));
    return 1;
}
int test_peek(lua_State* L) {
    return peek_n(L, 1);
}
int test_peek2(lua_State* L) {
    return peek_n(L, 2);
}
int test_peek4(lua_State* L) {
    return peek_n(L, 4);
}
int test_poke(lua_State* L) {
    // Both the address and the stored byte come from the integer parts of the arguments.
    qubi6_poke(&qstate, qstate.ram_cart, lua_tonumber(L, 1) >> 16, lua_tonumber(L, 2) >> 16);
    return 0;
}

// A console with a ram cart and four screen pages; every command starts from the reset
// registers and draws into page 0.
class GfxApi : public ::testing::Test {
  protected:
    // Zero-initialised, so each sprite flag starts at 0 until a test sets one.
    qubi6_cart cart{};

    // Memory is cleared before write_initial_state, so each test starts from the reset registers
    // and not from what the previous test left behind.
    void SetUp() override {
        cart.gfx = tesk_create_bitmap(128, 128, 8);
        // The view is the same bitmap, so pixels a test paints into cart.gfx are what spr, map and
        // sget read.
        cart.gfx_view = cart.gfx;
        // One byte per map cell, 128 by 64 cells.
        cart.map = tesk_create_bitmap(128, 64, 8);
        memset(qstate.memory, 0, sizeof qstate.memory);
        qstate.ram_cart = &cart;
        qstate.reset_glitch = 0;
        qstate.fps = qstate.base_fps = 30;
        qstate.exec_mode = 0;
        qstate.running = 0;
        for (tbitmap*& page : qstate.screen_page)
            page = tesk_create_bitmap(128, 128, 8);
        qstate.draw_display = 0;
        write_initial_state(&qstate);
        init_code_tabs();
        reset_lua_machine();
        const std::pair<const char*, lua_CFunction> memory_calls[] = {
            {"peek", test_peek}, {"peek2", test_peek2}, {"peek4", test_peek4}, {"poke", test_poke}};
        for (const auto& [name, fn] : memory_calls) {
            lua_getglobal(L0_cart, name);
            bool missing = lua_isnil(L0_cart, -1);
            lua_pop(L0_cart, 1);
            if (missing) {
                lua_pushcfunction(L0_cart, fn);
                lua_setglobal(L0_cart, name);
            }
        }
    }
    // The program is suspended before its pages are freed. draw_target and ram_cart are cleared so
    // nothing keeps pointing at the freed pages or at this fixture's cart.
    void TearDown() override {
        suspend_program();
        for (tbitmap*& page : qstate.screen_page)
            tesk_destroy_bitmap(page), page = nullptr;
        qstate.draw_target = nullptr;
        qstate.ram_cart = nullptr;
        tesk_destroy_bitmap(cart.gfx);
        tesk_destroy_bitmap(cart.map);
    }

    // Runs a command to its end; the cycles it charged through the bindings come back.
    int32_t run(const std::string& code) {
        // At most ten slices run, and the command must leave no error text. Tests subtract the
        // result of run("") to drop the cost of running an empty command.
        run_program(code.c_str(), 1);
        for (int i = 0; i < 10 && qstate.running; i++)
            run_slice();
        EXPECT_EQ(error_text(), "") << code;
        return qstate.api_cycles_since_flip;
    }
    static std::string error_text() {
        // No buffer counts as no error.
        if (!error_text_buffer) return "";
        return std::string(reinterpret_cast<const char*>(error_text_buffer->data),
                           size_t(error_text_buffer->length));
    }
    static int32_t raw(const char* name) {
        lua_getglobal(L0_cart, name);
        int32_t v = lua_tonumber(L0_cart, -1);
        lua_pop(L0_cart, 1);
        return v;
    }
    static int type_of(const char* name) {
        lua_getglobal(L0_cart, name);
        int t = lua_type(L0_cart, -1);
        lua_pop(L0_cart, 1);
        return t;
    }
    static bool truth(const char* name) {
        lua_getglobal(L0_cart, name);
        bool b = lua_toboolean(L0_cart, -1);
        lua_pop(L0_cart, 1);
        return b;
    }
    static tbitmap* screen() { return qstate.screen_page[0]; }
    // w x h pixels of a bitmap at (x, y), one line a row, hexadecimal digits with "." for 0.
    static std::string picture(tbitmap* b, int32_t x, int32_t y, int32_t w, int32_t h) {
        std::string s;
        for (int32_t j = y; j < y + h; j++) {
            for (int32_t i = x; i < x + w; i++) {
                int v = b->rows[j][i];
                s += v == 0 ? '.' : "0123456789abcdef"[v & 15];
            }
            s += '\n';
        }
        return s;
    }
    // Counts every nonzero pixel of the whole bitmap, wherever it lies.
    int32_t lit(tbitmap* b) {
        int32_t n = 0;
        for (int32_t y = 0; y < b->h; y++)
            for (int32_t x = 0; x < b->w; x++)
                n += b->rows[y][x] != 0;
        return n;
    }
    // Sprite n of the sheet filled with colour c, with a border of colour border.
    void paint_sprite(int32_t n, int32_t c, int32_t border) {
        // Sprite n sits at sheet cell (n % 16, n / 16); for example sprite 17 covers x 8..15 and y
        // 8..15. The border has 28 pixels around a 36-pixel interior.
        for (int32_t y = 0; y < 8; y++)
            for (int32_t x = 0; x < 8; x++)
                cart.gfx->rows[(n / 16) * 8 + y][(n % 16) * 8 + x] =
                    uint8_t(x == 0 || y == 0 || x == 7 || y == 7 ? border : c);
    }
};

// ---- pen, camera, clip and pattern ----

TEST_F(GfxApi, StateCallsReturnWhatWasThere) {
    // camera, clip, fillp, color, cursor and tline each return the previous value.
    // clip(100,100,50,50) is cut at the screen, giving width 28. With true, clip(0,0,128,128)
    // stays within the earlier 10,10,20,20. clip(-20,-20,50,200) becomes 0,0,30,128. color() sets
    // 6, and fillp(0xffff.e) reads back as 0xffff.c.
    run("camera(-5,3) a,b=camera() c,d=camera() "
        "clip(100,100,50,50) e,f,g,h=clip() "
        "clip(10,10,20,20) clip(0,0,128,128,true) i,j,k,l=clip(-20,-20,50,200) "
        "m,n,o,p=clip() "
        "fillp(0x5a5a.8) q=fillp() r=fillp() fillp(0xffff.e) s=fillp() "
        "color(12) t=color() u=color() "
        "cursor(3,4,9) v,w,x=cursor(5,6) y=tline() tline(12) z=tline()");
    struct tcase {
        const char* name;
        int32_t raw;
    } cases[] = {
        {"a", -5 * ONE},  {"b", 3 * ONE},   {"c", 0},          {"d", 0}, //
        {"e", 100 * ONE}, {"f", 100 * ONE}, {"g", 28 * ONE},   {"h", 28 * ONE}, {"i", 10 * ONE},
        {"j", 10 * ONE},  {"k", 20 * ONE},  {"l", 20 * ONE},   {"m", 0},        {"n", 0},
        {"o", 30 * ONE},  {"p", 128 * ONE}, {"q", 0x5a5a8000}, {"r", 0},        {"s", int32_t(0xffffc000)},
        {"t", 12 * ONE},  {"u", 6 * ONE},   {"v", 3 * ONE},    {"w", 4 * ONE},  {"x", 9 * ONE},
        {"y", 13 * ONE},  {"z", 12 * ONE},
    };
    for (const tcase& c : cases)
        EXPECT_EQ(raw(c.name), c.raw) << c.name;
}

TEST_F(GfxApi, ClipIsTheDrawTargetsAndPgetReadsZeroOutsideIt) {
    tesk_rectfill(screen(), 0, 0, 127, 127, 7);
    // pget applies the camera: (10,10) reads screen (50,50), outside the clip. Off-screen reads
    // return 0 until 0x10 is poked at 0x5f36; after that they return the byte at 0x5f5b (9).
    // pget(1) lands on the screen but outside the clip, so it still reads 0.
    run("clip(0,0,10,10) a=pget(50,50) b=pget(5,5) camera(-40,-40) c=pget(10,10) "
        "poke(0x5f5b,9) d=pget(200,5) poke(0x5f36,0x10) e=pget(200,5) f=pget(-41,-40) g=pget(1)");
    EXPECT_EQ(raw("a"), 0);
    EXPECT_EQ(raw("b"), 7 * ONE);
    EXPECT_EQ(raw("c"), 0) << "(50, 50) on the target";
    EXPECT_EQ(raw("d"), 0);
    EXPECT_EQ(raw("e"), 9 * ONE);
    EXPECT_EQ(raw("f"), 9 * ONE);
    EXPECT_EQ(raw("g"), 0);
}

TEST_F(GfxApi, PsetThroughCameraPaletteAndPattern) {
    // With camera(10,20), pset(15,25) lands at (5,5). pset(17,25) takes pen 9 from the previous
    // call. pset(1) lands off the screen, so the four lit pixels are (5,5), (6,5), (7,5) and
    // (1,0).
    run("camera(10,20) pset(15,25,8) pal(9,3) pset(16,25,9) pset(17,25) pset(1) "
        "camera() fillp(0x8000.8) pset(0,0,7) pset(1,0,7)");
    EXPECT_EQ(screen()->rows[5][5], 8);
    EXPECT_EQ(screen()->rows[5][6], 3) << "through the draw palette";
    EXPECT_EQ(screen()->rows[5][7], 3) << "the pen is 9 now";
    EXPECT_EQ(screen()->rows[0][0], 0) << "pattern bit set, transparent";
    EXPECT_EQ(screen()->rows[0][1], 7);
    EXPECT_EQ(lit(screen()), 4);
}

TEST_F(GfxApi, ColourFillModeTakesThePatternFromTheColour) {
    // 0x1100.5a5a: pen 0 with pattern 0x5a5a, transparent; a later colour without bit
    // 0x1000 changes only the pen.
    run("poke(0x5f34,1) cls(1) rectfill(0,0,3,3,0x1100.5a5a) a=peek(0x5f25) b=peek4(0x5f31) "
        "rectfill(8,0,11,3,0x0107) c=peek(0x5f25) poke(0x5f34,0) rectfill(0,4,3,4,0x1100.ffff)");
    EXPECT_EQ(picture(screen(), 0, 0, 12, 5), ".1.111117171\n"
                                              "1.1.11111717\n"
                                              ".1.111117171\n"
                                              "1.1.11111717\n"
                                              ".1.111111111\n")
        << "bit 15 is the top-left cell; pattern cells are left alone; outside the mode "
           "the pattern stays";
    EXPECT_EQ(raw("a"), 0);
    EXPECT_EQ(raw("b"), 0x01015a5a) << "the pattern bytes, then the mode byte";
    EXPECT_EQ(raw("c"), 7 * ONE);
}

TEST_F(GfxApi, SecondaryPaletteColoursThePattern) {
    // Pen 7 through the secondary palette: entry 7 is 0x67, so 7 where the bit is 0, 6 where 1.
    run("fillp(0x8000.2) rectfill(0,0,1,0,7) q=fillp()");
    EXPECT_EQ(picture(screen(), 0, 0, 2, 1), "67\n");
    EXPECT_EQ(raw("q"), int32_t(0x80000000u)) << "the secondary-palette flag is not reported";
}

// ---- shapes ----

TEST_F(GfxApi, RectanglesAndTheirCharges) {
    // Each run starts afresh, so a difference from base is what that command's drawing charged.
    // The rectfill with swapped corners is drawn as 9..12 by 1..3, and the rect without a colour
    // uses its pen 10.
    int32_t base = run("");
    EXPECT_EQ(run("rect(1,1,4,3,8) rect(6,1,6,1,9) rectfill(12,3,9,1,10) rect(14,1,18,1)") - base, 4 * 2)
        << "under 16 pixels each: 0 units, which still cost 2 cycles";
    EXPECT_EQ(picture(screen(), 0, 0, 20, 5), "....................\n"
                                              ".8888.9..aaaa.aaaaa.\n"
                                              ".8..8....aaaa.......\n"
                                              ".8888....aaaa.......\n"
                                              "....................\n");
    EXPECT_EQ(run("rectfill(200,0,300,10)") - base, 0) << "wholly outside the clip rectangle";
    // A perimeter of 508 pixels is 31 units of 16, charged 62 cycles. A full fill is 16384 / 16 =
    // 1024 units.
    EXPECT_EQ(run("rect(0,0,127,127)") - base, 2 * ((128 + 128 + 126 + 126) / 16));
    EXPECT_EQ(run("rectfill(0,0,127,127)") - base, 2 * 1024);
    EXPECT_EQ(run("cls(3)") - base, 2 * 1024);
    EXPECT_EQ(lit(screen()), 128 * 128);
    EXPECT_EQ(screen()->rows[127][127], 3);
}

TEST_F(GfxApi, ClsResetsClipCursorAndFillsUnmapped) {
    // pal(2,9) does not apply to cls: the screen gets 2, not 9.
    run("cursor(20,30) clip(5,5,5,5) pal(2,9) cls(2) a,b=cursor() c,d,e,f=clip()");
    EXPECT_EQ(raw("a"), 0);
    EXPECT_EQ(raw("b"), 0);
    EXPECT_EQ(raw("e"), 128 * ONE);
    EXPECT_EQ(raw("f"), 128 * ONE);
    EXPECT_EQ(screen()->rows[0][0], 2);
    EXPECT_EQ(screen()->rows[127][127], 2);
}

TEST_F(GfxApi, LineRemembersItsEndPoint) {
    // line() forgets the point and line(0,0) only remembers it. line(3,3) continues from (3,0)
    // with pen 8. line(7) sets pen 7 and forgets the point again, so (5,5) is remembered and
    // (5,5)-(5,7) is drawn in 7.
    run("line() line(0,0) line(3,0,8) line(3,3) line(7) line(5,5) line(5,7)");
    EXPECT_EQ(picture(screen(), 0, 0, 6, 8), "8888..\n"
                                             "...8..\n"
                                             "...8..\n"
                                             "...8..\n"
                                             "......\n"
                                             ".....7\n"
                                             ".....7\n"
                                             ".....7\n");
    // The first point after a forget is only remembered; a sloped line goes through draw_line.
    tesk_clear_bitmap(screen());
    // a and b read the remembered end point (6,0) back from the registers.
    run("line(0,0,3,3,9) line(6,0) a=peek2(0x5f3c) b=peek2(0x5f3e)");
    EXPECT_EQ(picture(screen(), 0, 0, 7, 4), "9.....9\n"
                                             ".9...9.\n"
                                             "..9.9..\n"
                                             "...9...\n");
    EXPECT_EQ(raw("a"), 6 * ONE);
    EXPECT_EQ(raw("b"), 0);
}

TEST_F(GfxApi, CirclesAndOvals) {
    // The corners of ovalfill come in swapped and are sorted. A negative radius draws nothing.
    run("circ(3,3,1,7) circfill(10,3,1,8) oval(14,1,16,5,9) ovalfill(20,1,18,5,10) circ(30,3,-1) circ(1)");
    EXPECT_EQ(picture(screen(), 0, 0, 22, 7), "......................\n"
                                              "...............9...a..\n"
                                              "...7......8...9.9.aaa.\n"
                                              "..7.7....888..9.9.aaa.\n"
                                              "...7......8...9.9.aaa.\n"
                                              "...............9...a..\n"
                                              "......................\n");
    // A radius with half a pixel widens the box by one only with bit 1 of 0x5f36.
    tesk_clear_bitmap(screen());
    run("circfill(10,10,2.5,7) poke(0x5f36,2) circfill(30,10,2.5,7) circfill(50,10,2,7)");
    auto width = [](int32_t x0) {
        int32_t n = 0;
        for (int32_t x = x0; x < x0 + 12; x++)
            n += screen()->rows[10][x] != 0;
        return n;
    };
    // A radius of 2.5 is 5 wide without the flag and 6 wide with it; a radius of 2 stays 5 wide.
    EXPECT_EQ(width(4), 5);
    EXPECT_EQ(width(24), 6);
    EXPECT_EQ(width(44), 5);
}

TEST_F(GfxApi, TlineSamplesTheMapThroughTheCamera) {
    paint_sprite(1, 5, 5);
    for (int32_t x = 0; x < 8; x++)
        cart.gfx->rows[0][8 + x] = uint8_t(x);
    cart.map->rows[0][0] = 1;
    // The first tline starts at map (0,0) with the default step of 1/8 cell, so it reads sprite
    // 1's row 0 (0..7) and then empty tile 0. The second starts half a cell in (pixel 4) and steps
    // 1/16, reading each pixel twice: 4 4 5 5.
    run("camera(0,-2) tline(0,0,9,0,0,0) tline(0,1,3,1,0.5,0,1/16)");
    EXPECT_EQ(picture(screen(), 0, 2, 10, 2), ".1234567..\n"
                                              "4455......\n")
        << "colour 0 is transparent; tile 0 beyond the first cell is empty";
}

// ---- palettes ----

TEST_F(GfxApi, PalFormsAndReturns) {
    // palt(8,true) sets bit 0x10 of entry 8, and pal hides it on return. Palette 1 returns the
    // identity 3 and stores 140. Palette 7 does not exist and returns 0. The table form keeps
    // entry 8's transparency bit (0x15) and ignores the key x.
    run("pal(8,12) a=pal(8,12) palt(8,true) b=pal(8,12) c=peek(0x5f08) "
        "d=pal(3,140,1) e=peek(0x5f13) f=pal(3,0x21,2) g=pal(3,0,7) "
        "pal(3) h=peek(0x5f08) pal({[8]=5,x=3}) i=peek(0x5f08) pal({[4]=0x33},2) j=peek(0x5f64)");
    EXPECT_EQ(raw("a"), 12 * ONE);
    EXPECT_EQ(raw("b"), 12 * ONE) << "without the transparency bit";
    EXPECT_EQ(raw("c"), 0x1c * ONE);
    EXPECT_EQ(raw("d"), 3 * ONE);
    EXPECT_EQ(raw("e"), 140 * ONE);
    EXPECT_EQ(raw("f"), 0x13 * ONE) << "the secondary palette's default";
    EXPECT_EQ(raw("g"), 0);
    EXPECT_EQ(raw("h"), 0x1c * ONE) << "pal(3) changes nothing";
    EXPECT_EQ(raw("i"), 0x15 * ONE);
    EXPECT_EQ(raw("j"), 0x33 * ONE);

    // The resets, one palette at a time and all three.
    const char* resets[] = {"pal()", "pal(-1)", "pal('x')"};
    for (const char* reset : resets) {
        run(std::string("pal(1,9) pal(1,9,1) pal(1,9,2) palt(1,true) ") + reset +
            " a=peek(0x5f01) b=peek(0x5f11) c=peek(0x5f61) d=peek(0x5f00)");
        EXPECT_EQ(raw("a"), 1 * ONE) << reset;
        EXPECT_EQ(raw("b"), 1 * ONE) << reset;
        EXPECT_EQ(raw("c"), 1 * ONE) << reset;
        EXPECT_EQ(raw("d"), 16 * ONE) << reset << ": colour 0 transparent again";
    }
    // pal(1) resets only the screen palette at 0x5f10, and pal(2) only the secondary palette at
    // 0x5f60.
    run("pal(1,9) pal(1,9,1) pal(1,9,2) pal(1) a=peek(0x5f01) b=peek(0x5f11) c=peek(0x5f61) pal(2) "
        "d=peek(0x5f61) e=peek(0x5f6f)");
    EXPECT_EQ(raw("a"), 9 * ONE);
    EXPECT_EQ(raw("b"), 1 * ONE);
    EXPECT_EQ(raw("c"), 9 * ONE);
    EXPECT_EQ(raw("d"), 1 * ONE);
    EXPECT_EQ(raw("e"), 0xef * ONE);
}

TEST_F(GfxApi, PalTableChargesEveryPair) {
    int32_t base = run("t={[8]=12,x=3}");
    // Both pairs of the table are charged, including x, which changes nothing: 8 cycles above
    // building the bare table.
    EXPECT_EQ(run("t={[8]=12,x=3} pal(t)") - base, 2 * 2 * 2);
}

TEST_F(GfxApi, PaltMasksAndFlags) {
    // The mask puts colour 0 in bit 15 of the integer part, so the reset mask reads 0x80000000
    // raw. palt(i, flag) returns the old boolean. A mask with only fraction bits makes no colour
    // transparent.
    run("a=palt(0x8000) b=palt() c=palt(5,true) d=palt(5,false) e=palt(0x0.0001) f=palt()");
    EXPECT_EQ(raw("a"), int32_t(0x80000000u)) << "after a reset only colour 0 is transparent";
    EXPECT_EQ(raw("b"), int32_t(0x80000000u));
    EXPECT_EQ(type_of("c"), LUA_TBOOLEAN);
    EXPECT_FALSE(truth("c"));
    EXPECT_TRUE(truth("d"));
    EXPECT_EQ(raw("f"), 0) << "the fraction bits are not colours";
    run("palt(0x8000) for i=0,15 do poke(0x5000+i,peek(0x5f00+i)) end palt(0x0041) "
        "for i=0,15 do poke(0x5010+i,peek(0x5f00+i)) end");
    // Entries of 16 or more carry the transparency bit. Mask 0x0041 sets bits 6 and 0, which are
    // colours 9 and 15.
    for (int32_t i = 0; i < 16; i++) {
        EXPECT_EQ(qstate.memory[0x5000 + i] >= 16, i == 0) << i;
        EXPECT_EQ(qstate.memory[0x5010 + i] >= 16, i == 9 || i == 15) << i;
    }
}

// ---- sprites ----

TEST_F(GfxApi, SprArgumentsAndFlips) {
    paint_sprite(1, 3, 9);
    paint_sprite(2, 4, 4);
    cart.gfx->rows[0][8] = 0; // top-left of sprite 1: transparent colour 0
    struct tcase {
        const char* call;
        // Each count is sprite 1's 64 pixels minus those clipped, cut by the width, or
        // transparent. At (-4,-4) only the 4x4 lower-right corner shows. With colour 3 transparent
        // and 0 opaque, the 27 border pixels that are not 0 are lit.
        int32_t expected;
    } cases[] = {
        {"spr(1,0,0)", 63},          {"spr(1,0,0,2)", 0},
        {"spr(256,0,0)", 0},         {"spr(-1,0,0)", 0},
        {"spr(1,0,0,0.5,1)", 31},    {"spr(1,0,0,2,1)", 127},
        {"spr(1,0,0,0.1,1)", 0},     {"spr(1,-4,-4)", 16},
        {"spr(1,0,0,1,1,true)", 63}, {"palt(0,false) palt(3,true) spr(1,0,0)", 27},
    };
    for (const tcase& c : cases) {
        tesk_clear_bitmap(screen());
        run(c.call);
        EXPECT_EQ(lit(screen()), c.expected) << c.call;
    }
    tesk_clear_bitmap(screen());
    // Flipping both ways moves the transparent pixel to the bottom-right, and pal(3,5) recolours
    // the interior.
    run("camera(-2,-1) pal(3,5) spr(1,0,0,1,1,true,true)");
    EXPECT_EQ(picture(screen(), 2, 1, 8, 8), "99999999\n"
                                             "95555559\n"
                                             "95555559\n"
                                             "95555559\n"
                                             "95555559\n"
                                             "95555559\n"
                                             "95555559\n"
                                             "9999999.\n");
}

TEST_F(GfxApi, SprChargesTheClippedArea) {
    paint_sprite(1, 3, 3);
    int32_t base = run("");
    // At x 124 a 4x8 strip, 32 pixels, stays visible and is charged 64 cycles.
    EXPECT_EQ(run("spr(1,124,0)") - base, 2 * 32);
    EXPECT_EQ(run("spr(1,200,0)") - base, 2) << "nothing left: a charge of 0 units";
}

TEST_F(GfxApi, SsprStretchesAndFlips) {
    for (int32_t x = 0; x < 4; x++)
        cart.gfx->rows[0][x] = uint8_t(x + 1);
    // dw = -8 at x 20 draws mirrored over x 12..19. The flipped copy at 30 reads 4321.
    run("sspr(0,0,4,1,0,0,8,2) sspr(0,0,4,1,20,0,-8,1) sspr(0,0,4,1,30,0,4,1,true) sspr(0,0,4,1,40,0,4)");
    EXPECT_EQ(picture(screen(), 0, 0, 36, 2), "11223344....44332211..........4321..\n"
                                              "11223344............................\n");
    EXPECT_EQ(screen()->rows[0][40], 0) << "seven arguments: dh is read and missing";
}

// ---- the map ----

TEST_F(GfxApi, MapDrawsAnAuthoredMapExactly) {
    paint_sprite(1, 1, 2);
    paint_sprite(2, 3, 3);
    paint_sprite(3, 4, 4);
    cart.gfx_flags[3] = 4;
    // A 3 x 2 map at cell (5, 6): tiles 1 2 / 0 3 and a 3 to the right.
    cart.map->rows[6][5] = 1, cart.map->rows[6][6] = 2, cart.map->rows[6][7] = 3;
    cart.map->rows[7][6] = 3;
    // camera(-4,0) moves the map to x 4. A 2x2 cell region leaves out the 3 at cell (7,6), and
    // tile 0 below tile 1 draws nothing.
    run("camera(-4,0) map(5,6,0,2,2,2)");
    std::string expected;
    for (int32_t row = 0; row < 16; row++) {
        std::string line = "....";
        for (int32_t x = 0; x < 16; x++) {
            bool border = x % 8 == 0 || x % 8 == 7 || row % 8 == 0 || row % 8 == 7;
            if (row < 8)
                line += x < 8 ? (border ? '2' : '1') : '3';
            else
                line += x < 8 ? '.' : '4';
        }
        expected += line + "....\n";
    }
    EXPECT_EQ(picture(screen(), 0, 2, 24, 16), expected);
    EXPECT_EQ(lit(screen()), 3 * 64);

    // Layers and tile 0.
    struct tcase {
        const char* call;
        int32_t expected;
    } cases[] = {
        {"map(5,6,0,0,3,2,4)", 2 * 64},
        {"poke(0x5f36,8) map(5,6,0,0,3,2)", 4 * 64 + 2 * 28},
        {"map(5,6,0,0,0,2)", 0},
        {"mapdraw(5,6,0,0,3,1)", 3 * 64},
    };
    paint_sprite(0, 0, 5); // tile 0: a border of 28 pixels around colour 0 (transparent)
    for (const tcase& c : cases) {
        tesk_clear_bitmap(screen());
        run(c.call);
        EXPECT_EQ(lit(screen()), c.expected) << c.call;
    }
}

TEST_F(GfxApi, MapChargesTheClippedTiles) {
    paint_sprite(1, 1, 1);
    for (int32_t x = 0; x < 128; x++)
        cart.map->rows[0][x] = 1;
    int32_t base = run("");
    // Only the 10x8 area inside the clip is drawn and charged: 80 pixels for 160 cycles.
    EXPECT_EQ(run("clip(60,0,10,8) map(0,0,0,0)") - base, 2 * 80);
    EXPECT_EQ(lit(screen()), 80);
}

TEST_F(GfxApi, CellsFlagsAndSheetPixels) {
    // Cells outside the map read 0, and mset there changes nothing. fget with a bit index of 8
    // gives false, and fget() returns no values. sset(0,0) uses pen 9, and peek(0) reads 0x79: two
    // sheet pixels per byte, the left pixel in the low nibble. Outside the sheet, sget reads 0
    // until the 0x10 flag, after which it reads the byte at 0x5f59 (6).
    run("mset(3,4,77) a=mget(3,4) b=mget(-1,0) mset(200,0,5) c=mget(200,0) "
        "fset(1,3,true) d=fget(1) e=fget(1,3) f=fget(1,8) g=fget(300) fset(2,0xff) fset(2,7,false) h=fget(2) "
        "fset(300,1) i=select('#',fget()) "
        "camera(50,50) pal(7,2) color(9) sset(1,0,7) sset(0,0) sset(-1,0,3) j=sget(1,0) k=sget(0,0) "
        "l=peek(0) m=sget(200,0) poke(0x5f59,6) poke(0x5f36,0x10) n=sget(200,0) o=sget(5,200)");
    struct tcase {
        const char* name;
        int32_t raw;
    } cases[] = {
        {"a", 77 * ONE},   {"b", 0},       {"c", 0},       {"d", 8 * ONE}, {"g", 0},
        {"h", 0x7f * ONE}, {"i", 0},       {"j", 7 * ONE}, {"k", 9 * ONE}, {"l", 0x79 * ONE},
        {"m", 0},          {"n", 6 * ONE}, {"o", 6 * ONE},
    };
    for (const tcase& c : cases)
        EXPECT_EQ(raw(c.name), c.raw) << c.name;
    EXPECT_TRUE(truth("e"));
    EXPECT_EQ(type_of("f"), LUA_TBOOLEAN);
    EXPECT_FALSE(truth("f"));
    EXPECT_EQ(cart.map->rows[4][3], 77);
    EXPECT_EQ(cart.gfx->rows[0][1], 7) << "sset ignores camera and palette";
    EXPECT_EQ(cart.gfx_flags[1], 8);
}

TEST_F(GfxApi, MapDisplayNeedsTheMultiDisplayBit) {
    // Display 2 is refused while 0x5f36 is 0, and display 0 is accepted. After poke(0x5f36,1),
    // display 9 draws into page 3 and -3 is accepted.
    run("a=_map_display(2) b=_map_display(0) poke(0x5f36,1) c=_map_display(9) pset(0,0,7) d=_map_display(-3) "
        "set_draw_slice(1)");
    EXPECT_FALSE(truth("a"));
    EXPECT_TRUE(truth("b"));
    EXPECT_TRUE(truth("c"));
    EXPECT_TRUE(truth("d"));
    EXPECT_EQ(qstate.screen_page[3]->rows[0][0], 7) << "display 9 is clamped to 3";
    EXPECT_EQ(qstate.draw_display, 0);
}

} // namespace
