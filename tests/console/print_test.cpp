// The print engine: the built-in font table, glyphs and attributes, control codes and
// escape commands, waiting prints, pokes and the sound command's definitions.
#include "console.h"
#include "sound.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>

namespace {

// A console with a ram cart and screen pages, and a font pod whose glyphs 16-255 are full
// 3 x 5 blocks (glyph 0 has 8 rows: its rows 5-7 become header bytes 5-7). Sound runs in
// the console layout as in the player, but without a device: an effect the sound command
// starts keeps its channel until the fixture stops it, before the cart record goes away.
struct Print : ::testing::Test {
    qubi6_cart cart{};
    tpod* font = nullptr;
    tbitmap* page = nullptr;

    void SetUp() override {
        cart.gfx = tesk_create_bitmap(128, 128, 8);
        cart.gfx_view = cart.gfx;
        cart.map = tesk_create_bitmap(128, 64, 8);
        memset(qstate.memory, 0, sizeof qstate.memory);
        qstate.ram_cart = &cart;
        qstate.reset_glitch = 0;
        qstate.music_channel_mask = 0;
        tconfig.headless = 1;
        tesk_sound_init_console();
        install_console_sound_hooks();
        tesk_stop_all_sounds();
        for (tbitmap*& p : qstate.screen_page)
            p = tesk_create_bitmap(128, 128, 8);
        write_initial_state(&qstate);
        page = qstate.draw_target;
        ASSERT_NE(page, nullptr);
        qstate.draw_state[DS_LINE_HEIGHT] = 6;
        font = tesk_create_pod(256);
        for (int n = 0; n < 256; n++) {
            tbitmap* g = tesk_create_bitmap(3, n == 0 ? 8 : 5, 8);
            if (n >= 16) memset(g->pixels, 7, 15);
            tpod_add_item(font, TPOD_BITMAP, g);
        }
        auto* g0 = static_cast<tbitmap*>(tpod_get_item(font, 0, TPOD_BITMAP));
        g0->rows[7][2] = 1;
        qubi6_font_pod = font;
        bitwise_font_inited = 0;
        init_print_context();
        print_max_x = print_max_y = 0;
    }
    void TearDown() override {
        tesk_stop_all_sounds();
        destroy_print_buffer();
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
    void poke(int32_t a, int32_t v) { qubi6_poke(&qstate, &cart, a, v); }
    void at(int32_t x, int32_t y) {
        qstate.draw_state[DS_CURSOR_X] = x, qstate.draw_state[DS_CURSOR_Y] = y;
        print_max_x = x, print_max_y = y;
    }
    // "~" and a hexadecimal digit stand for control codes 1-15.
    int32_t print(const std::string& text, int32_t mode = 0, int32_t colours = 7) {
        std::string codes;
        for (size_t i = 0; i < text.size(); i++) {
            if (text[i] == '~' && i + 1 < text.size()) {
                codes += (char)std::stoi(text.substr(++i, 1), nullptr, 16);
                continue;
            }
            codes += text[i];
        }
        return qubi6_print_text(page, codes.data(), (int32_t)codes.size(), mode, colours);
    }
    int32_t cx() { return qstate.draw_state[DS_CURSOR_X]; }
    int32_t cy() { return qstate.draw_state[DS_CURSOR_Y]; }
    int ink(int colour = 7) {
        int n = 0;
        for (int y = 0; y < 128; y++)
            for (int x = 0; x < 128; x++)
                n += page->rows[y][x] == colour;
        return n;
    }
    void no_line_break() { poke(ADDR_MISC_FLAGS, 4); }
};

TEST_F(Print, BuiltinTableFromTheFontPod) {
    init_bitwise_font();
    EXPECT_EQ(bitwise_font_inited, 1);
    const uint8_t header[8] = {4, 8, 6, 0, 0, 0, 0, 4};
    EXPECT_EQ(memcmp(bitwise_font_dat, header, 8), 0);
    for (int r = 0; r < 8; r++)
        EXPECT_EQ(bitwise_font_dat[8 * 'A' + r], r < 5 ? 7 : 0) << r;
    // A missing item leaves its glyph empty.
    tpod_delete_item(font, 200);
    init_bitwise_font();
    EXPECT_EQ(bitwise_font_dat[8 * 200], 0);
}

TEST_F(Print, ConsoleModeTextEndsWithALineBreak) {
    at(0, 0);
    EXPECT_EQ(print("hi", 0x20), 0);
    EXPECT_EQ(ink(), 30);
    EXPECT_EQ(page->rows[0][0], 7);
    EXPECT_EQ(page->rows[0][3], 0); // the fourth column is spacing
    EXPECT_EQ(page->rows[0][4], 7);
    EXPECT_EQ(cx(), 0);
    EXPECT_EQ(cy(), 6);
    EXPECT_EQ(print_max_x, 8);
    EXPECT_EQ(print_max_y, 6);
    EXPECT_EQ(print_context.text, nullptr);
    EXPECT_EQ(qstate.draw_state[DS_LINE_HEIGHT], 6);

    no_line_break();
    at(10, 10);
    print("hi");
    EXPECT_EQ(cx(), 18);
    EXPECT_EQ(cy(), 10);
}

TEST_F(Print, ControlCodesMoveTheCursor) {
    no_line_break();
    struct {
        std::string text;
        int32_t x, y; // cursor after printing from (20, 20)
        int glyphs;
    } cases[] = {
        {"~13x", 32, 20, 3},  // repeat
        {"~10xy", 24, 20, 1}, // a count of 0 skips the next code
        {"~3h", 21, 20, 0},   // 'h' is 17: one right
        {"~4a", 20, 14, 0},   // 'a' is 10: six up
        {"~5gi", 20, 22, 0},  // 16 and 18
        {"ab~8", 24, 20, 2},  // backspace by the last width
        {"ab~d", 0, 20, 2},   // carriage return to the margin (0x5f24)
        {"a\n", 0, 26, 1},    // line break by the character height
        {"~1", 24, 20, 0},    // codes 1-6 without argument are glyphs
        {"~5g", 28, 20, 1},   // code 5 needs both characters
        {"~c9a", 24, 20, 0},  // colour 9 for what follows
    };
    for (auto& c : cases) {
        tesk_clear_bitmap(page);
        at(20, 20);
        print(c.text);
        EXPECT_EQ(cx(), c.x) << c.text;
        EXPECT_EQ(cy(), c.y) << c.text;
        EXPECT_EQ(ink(), 15 * c.glyphs) << c.text;
    }
    EXPECT_EQ(ink(9), 15);
    EXPECT_EQ(qstate.draw_state[DS_PEN], 9);
}

TEST_F(Print, TabStops) {
    no_line_break();
    struct {
        int32_t from, to;
        std::string prefix;
    } cases[] = {{5, 16, ""}, {16, 32, ""}, {0, 16, ""}, {5, 8, "~6s2"}, {5, 12, "~6s3"}};
    for (auto& c : cases) {
        at(c.from, 0);
        print(c.prefix + "\t");
        EXPECT_EQ(cx(), c.to) << c.from << " " << c.prefix.size();
    }
    // Tab stops from the left margin when the font says so.
    poke(0x5600 + 5, 2);
    poke(0x5600 + 6, 10);
    poke(ADDR_PRINT_HOME_X, 3);
    at(5, 0);
    print("~e\t");
    EXPECT_EQ(cx(), 13);
}

TEST_F(Print, BackgroundPadAndScaling) {
    no_line_break();
    at(10, 10);
    print("~28a");
    // The pad column and row: the box starts one pixel left of and above the glyph.
    EXPECT_EQ(page->rows[9][9], 8);
    EXPECT_EQ(page->rows[10][10], 7);
    EXPECT_EQ(page->rows[14][13], 8); // the spacing column
    EXPECT_EQ(page->rows[15][10], 8);
    EXPECT_EQ(page->rows[16][10], 0);
    EXPECT_EQ(ink(8), 5 * 7 - 15); // a 5 x 7 box under the 3 x 5 glyph

    tesk_clear_bitmap(page);
    at(0, 0);
    print("~6wA");
    EXPECT_EQ(cx(), 8);
    EXPECT_EQ(ink(), 30);
    tesk_clear_bitmap(page);
    at(0, 0);
    print("~6w~6t~6=A"); // stripes: every other column and row of the doubled glyph
    EXPECT_EQ(cx(), 8);
    EXPECT_EQ(ink(), 15);
    tesk_clear_bitmap(page);
    at(10, 10);
    // Dots, inverted: every other pixel of the pad row, the column beside the glyph and the
    // sixth row, which the 5-row glyph leaves empty.
    print("~6p~6iA");
    EXPECT_EQ(ink(), 5 + 2 * 5 + 5);
    EXPECT_EQ(page->rows[8][8], 7);
    EXPECT_EQ(page->rows[10][10], 0);
}

TEST_F(Print, CustomFontAndWidthNibbles) {
    // 0x81: the custom font with no pad; its bytes 0-2 are 0, so glyphs are 8 x 8.
    poke(ADDR_PRINT_ATTRS, 0x81);
    for (int r = 0; r < 8; r++)
        poke(0x5600 + 8 * 'A' + r, 1 << r);
    at(10, 20);
    print("A", 0, 7);
    EXPECT_EQ(ink(), 8);
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(page->rows[20 + i][10 + i], 7) << i;

    // Nibble 0xc for 'A' with adjustments on: four narrower, one pixel higher.
    poke(0x5600 + 0, 6);
    poke(0x5600 + 1, 6);
    poke(0x5600 + 2, 8);
    poke(0x5600 + 5, 1);
    poke(0x5600 + 'A' / 2, 0xc0); // 'A' is odd: the high nibble
    tesk_clear_bitmap(page);
    no_line_break();
    at(10, 20);
    print("A");
    EXPECT_EQ(cx(), 12);
    EXPECT_EQ(page->rows[19][10], 7);
    EXPECT_EQ(page->rows[20][11], 7);
    EXPECT_EQ(ink(), 2); // columns 2-7 are cut off by the narrower width
}

TEST_F(Print, WaitingPrints) {
    no_line_break();
    at(0, 0);
    EXPECT_EQ(print("~62a"), 1);
    EXPECT_EQ(ink(), 0);
    EXPECT_EQ(continue_print_text(), 1);
    EXPECT_EQ(continue_print_text(), 0);
    EXPECT_EQ(ink(), 15);
    EXPECT_EQ(continue_print_text(), 0);

    // A delay of 2 per character: a glyph, one frame waited, the next glyph.
    tesk_clear_bitmap(page);
    at(0, 0);
    EXPECT_EQ(print("~6d2abc"), 1);
    int frames = 1;
    while (continue_print_text())
        frames++;
    EXPECT_EQ(frames, 6);
    EXPECT_EQ(ink(), 45);

    // A new print discards the waiting one.
    at(0, 0);
    EXPECT_EQ(print("~69ab"), 1);
    EXPECT_EQ(print("c"), 0);
    EXPECT_EQ(continue_print_text(), 0);
}

TEST_F(Print, EscapeCommands) {
    no_line_break();
    // Poke the rest of the text, then stop.
    at(0, 0);
    print("~6!6000AB");
    EXPECT_EQ(qstate.memory[0x6000], 0x41);
    EXPECT_EQ(qstate.memory[0x6001], 0x42);
    EXPECT_EQ(ink(), 0);
    EXPECT_EQ(cx(), 0);
    // A counted poke, then printing goes on.
    poke(ADDR_MISC_FLAGS, 0);
    print("~6@5e000002xyz");
    EXPECT_EQ(qstate.memory[0x5e00], 'x');
    EXPECT_EQ(qstate.memory[0x5e01], 'y');
    EXPECT_EQ(qstate.memory[0x5e02], 0);
    EXPECT_EQ(ink(), 15);
    EXPECT_EQ(cy(), 6);

    no_line_break();
    struct {
        std::string text;
        int32_t x, y;
    } cases[] = {
        {"~6j23", 8, 12},
        {"~6ha~6g", 30, 40}, // home set at the cursor, then back to it
        {"~6x6a", 36, 40},
        {"~6y3a\n", 0, 43},
        {"~6r8aaa", 12, 46}, // a margin of 32: the first glyph wraps at once
        {"~6.~1~2~4~8\x10\x20\x40\x80", 38, 40},
        {"~6:0102040810204080", 38, 40},
        {"~6.~1~2", 30, 40}, // not enough bytes: nothing drawn
        {"~6cz", 0, 0},
    };
    for (auto& c : cases) {
        at(30, 40);
        print(c.text);
        EXPECT_EQ(cx(), c.x) << c.text;
        EXPECT_EQ(cy(), c.y) << c.text;
    }
    // "c" filled the target with colour 35 & 0xff.
    EXPECT_EQ(page->rows[127][127], 35);
}

TEST_F(Print, OneOffGlyphAndDecoration) {
    no_line_break();
    at(0, 0);
    print("~6:0102040810204080");
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(page->rows[i][i], 7) << i;
    EXPECT_EQ(ink(), 8);

    // Code 11 with "0" draws the next glyph 2 left and 8 above where the previous one was.
    tesk_clear_bitmap(page);
    at(20, 20);
    print("a~b0x");
    EXPECT_EQ(page->rows[12][18], 7);
    EXPECT_EQ(page->rows[11][18], 0);
    EXPECT_EQ(ink(), 30);
    EXPECT_EQ(cx(), 24);
    EXPECT_EQ(cy(), 20);
}

TEST_F(Print, SoundCommandDefinesEffects) {
    no_line_break();
    at(0, 0);
    print("~710 a");
    EXPECT_EQ(ink(), 15); // the space was the terminator
    // c, e and g in octave 3 with the default instrument and volume, into slot 63.
    print("~7ceg");
    const sfx_record& e = cart.sfx[63];
    EXPECT_EQ(e.speed, 4);
    EXPECT_EQ(e.notes[0].pitch, 36);
    EXPECT_EQ(e.notes[1].pitch, 40);
    EXPECT_EQ(e.notes[2].pitch, 43);
    EXPECT_EQ(e.notes[2].waveform, 5);
    EXPECT_EQ(e.notes[2].volume, 5);
    EXPECT_EQ(e.notes[3].volume, 0);
    // Header letters, sharps and flats, octaves, rests, volume and instrument changes.
    print("~712s9l24z3c#4.i2v7d-<x3a5]b9");
    const sfx_record& f = cart.sfx[12];
    EXPECT_EQ(f.speed, 9);
    EXPECT_EQ(f.loop_start, 2);
    EXPECT_EQ(f.loop_end, 4);
    EXPECT_EQ(f.filters, 6);
    EXPECT_EQ(f.notes[0].pitch, 49);
    EXPECT_EQ(f.notes[1].volume, 0); // the rest
    EXPECT_EQ(f.notes[2].pitch, 49);
    EXPECT_EQ(f.notes[2].waveform, 2);
    EXPECT_EQ(f.notes[2].volume, 7);
    EXPECT_EQ(f.notes[3].pitch, 63); // octave 5, a: 69 held to 63
    EXPECT_EQ(f.notes[3].volume, 6);
    EXPECT_EQ(f.notes[3].effect, 3);
    EXPECT_EQ(f.notes[4].pitch, 63);
    EXPECT_EQ(f.notes[5].pitch, 60); // "9": an unlisted character is semitone 0, octave 5
    print("~75");
    EXPECT_EQ(cart.sfx[5].speed, 0); // 5 alone with the end after it plays effect 5 unchanged
    EXPECT_TRUE(tesk_sfx_is_playing(&cart.sfx[5]));
    // Without notes: one default note at speed 16. Slot 63 still plays on a console
    // channel, so the definition goes to the next free slot below it.
    EXPECT_TRUE(tesk_sfx_is_playing(&cart.sfx[63]));
    print("~7s3 ");
    EXPECT_EQ(cart.sfx[63].speed, 4);
    EXPECT_EQ(cart.sfx[62].speed, 16);
    EXPECT_EQ(cart.sfx[62].notes[0].pitch, 46);
    EXPECT_EQ(cart.sfx[62].notes[0].volume, 5);
    EXPECT_TRUE(tesk_sfx_is_playing(&cart.sfx[62]));
    // Once it has stopped, slot 63 is free again.
    tesk_stop_all_sounds();
    print("~7c ");
    EXPECT_EQ(cart.sfx[63].notes[0].pitch, 36);
    EXPECT_EQ(cart.sfx[63].notes[1].volume, 0);
}

TEST_F(Print, DefaultAttributesFromTheRegisters) {
    init_bitwise_font();
    struct {
        int32_t f, a, b, d, misc;
        int32_t pad, wide, tall, solid_bg, invert, stripes, w, w_hi, h, tab_w, x_off, y_off;
    } cases[] = {
        {0x00, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 4, 8, 6, 0, 0, 0}, // bit 0 clear: pad only
        {0x7e, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 4, 8, 6, 0, 0, 0}, // bit 0 clear: still pad only
        {0x7f, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 4, 8, 6, 0, 0, 0},
        {0x01, 0x53, 0x29, 0x71, 0, 0, 0, 0, 0, 0, 0, 3, 9, 5, 12, 1, 7},   // overrides
        {0x01, 0x53, 0x29, 0x71, 0x10, 0, 0, 0, 0, 0, 0, 4, 8, 6, 0, 0, 0}, // ignored
    };
    for (auto& c : cases) {
        poke(ADDR_PRINT_ATTRS, c.f);
        poke(ADDR_PRINT_ATTRS + 1, c.a);
        poke(ADDR_PRINT_ATTRS + 2, c.b);
        poke(ADDR_PRINT_ATTRS + 3, c.d);
        poke(ADDR_MISC_FLAGS, c.misc);
        reset_print_context();
        const print_context_record& p = print_context;
        EXPECT_EQ(p.font, bitwise_font_dat);
        int32_t got[] = {p.pad,    p.wide,      p.tall,   p.solid_bg, p.invert, p.stripes,
                         p.char_w, p.char_w_hi, p.char_h, p.tab_w,    p.x_off,  p.y_off};
        int32_t want[] = {c.pad, c.wide, c.tall, c.solid_bg, c.invert, c.stripes,
                          c.w,   c.w_hi, c.h,    c.tab_w,    c.x_off,  c.y_off};
        for (int i = 0; i < 12; i++)
            EXPECT_EQ(got[i], want[i]) << "case 0x" << std::hex << c.f << "/" << c.misc << " field " << i;
    }
}

// Console mode leaves line advances and scrolling to the shell's console page.
int32_t cr_calls, cr_line_height, scrolled;
void record_cr() {
    cr_calls++;
    cr_line_height = qstate.draw_state[DS_LINE_HEIGHT];
    qstate.draw_state[DS_CURSOR_Y] += qstate.draw_state[DS_LINE_HEIGHT];
}
void record_scroll(int32_t rows) {
    scrolled += rows;
    qstate.draw_state[DS_CURSOR_Y] -= rows;
}

TEST_F(Print, ConsoleModeAdvancesAndScrollsThroughTheShell) {
    cursor_cr_hook = record_cr;
    scroll_immediate_mode_screen_hook = record_scroll;
    cr_calls = cr_line_height = scrolled = 0;
    at(0, 125);
    print("~6ta", 0x20); // tall: 12 rows high, so the page scrolls by 125 - (128 - 12)
    EXPECT_EQ(scrolled, 9);
    EXPECT_EQ(cr_calls, 1);
    EXPECT_EQ(cr_line_height, 12);
    EXPECT_EQ(qstate.draw_state[DS_LINE_HEIGHT], 6);
    EXPECT_EQ(page->rows[116][0], 7);
    // Without console mode neither is used.
    at(0, 125);
    print("a");
    EXPECT_EQ(scrolled, 9);
    EXPECT_EQ(cr_calls, 1);
    EXPECT_EQ(cy(), 131);
    cursor_cr_hook = nullptr;
    scroll_immediate_mode_screen_hook = nullptr;
}

TEST_F(Print, NullTextAndArgumentsPastTheEnd) {
    EXPECT_EQ(qubi6_print_text(page, nullptr, 4, 0, 7), 0);
    // Commands cut short by the end of the text neither read nor write past it.
    for (std::string text : {"~6", "~6-", "~6j", "~6@12", "~6:01", "~7", "~71", "~7c#", "~b", "~19", "~6c"}) {
        at(0, 0);
        EXPECT_EQ(print(text), 0) << text.size();
        EXPECT_EQ(print_context.text, nullptr);
    }
}

} // namespace
