// Text: the built-in fonts, glyph lookup in 96- and 256-glyph fonts, measuring, alignment,
// clipping with "..", wrapping, outlines, the text entry and the key-code viewer's picture.
#include "tesk.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct bitmap_ptr {
    tbitmap* b;
    bitmap_ptr(int w, int h, int bpp) : b(tesk_create_bitmap(w, h, bpp)) {}
    ~bitmap_ptr() { tesk_destroy_bitmap(b); }
    tbitmap* operator->() { return b; }
    operator tbitmap*() { return b; }
};

uint32_t px(tbitmap* b, int x, int y) {
    return b->bpp == 8 ? b->rows[y][x] : reinterpret_cast<uint32_t*>(b->rows[y])[x];
}

// Rows of a bitmap region as '#' for non-zero pixels and '.' for zero.
std::vector<std::string> art(tbitmap* b, int x0, int y0, int w, int h) {
    std::vector<std::string> rows;
    for (int y = y0; y < y0 + h; y++) {
        std::string row;
        for (int x = x0; x < x0 + w; x++)
            row += px(b, x, y) ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

// Leftmost and rightmost inked columns of a bitmap; -1, -1 when empty.
std::pair<int, int> ink_columns(tbitmap* b) {
    int lo = -1, hi = -1;
    for (int x = 0; x < b->w; x++)
        for (int y = 0; y < b->h; y++)
            if (px(b, x, y)) {
                if (lo < 0) lo = x;
                hi = x;
            }
    return {lo, hi};
}

// A font pod of `count` 8-bit glyphs of the given size; glyph i is filled with i + 1.
tpod* numbered_font(int count, int w, int h) {
    tpod* font = tesk_create_pod(count);
    for (int i = 0; i < count; i++) {
        tbitmap* g = tesk_create_bitmap(w, h, 8);
        memset(g->pixels, (i + 1) & 0xFF, (size_t)w * h);
        tpod_add_item(font, TPOD_BITMAP, g);
    }
    return font;
}

class TextTest : public ::testing::Test {
  protected:
    void SetUp() override {
        tesk_text_init();
        tesk_set_text_spacing(1);
    }
    void TearDown() override {
        tesk_set_text_spacing(1);
        tesk_text_exit();
    }
};

TEST_F(TextTest, BuiltinFontsFollowTheGlyphTable) {
    for (tpod* font : {tesk_font1, tesk_font2}) {
        ASSERT_NE(font, nullptr);
        ASSERT_EQ(font->count, 512);
        int w = font == tesk_font1 ? 5 : 6;
        for (int item = 0; item < 512; item++) {
            auto* g = static_cast<tbitmap*>(tpod_get_item(font, item, TPOD_BITMAP));
            ASSERT_NE(g, nullptr) << item;
            EXPECT_EQ(g->w, w);
            EXPECT_EQ(g->h, 5);
            EXPECT_EQ(g->bpp, item < 256 ? 8 : 32);
            int code = item & 255;
            bool any = false;
            for (int y = 0; y < 5; y++)
                for (int x = 0; x < w; x++)
                    any |= px(g, x, y) != 0;
            // Codes outside 32-127 are empty, and so is the space.
            if (code <= 32 || code > 127)
                EXPECT_FALSE(any) << item;
            else
                EXPECT_TRUE(any) << item;
        }
    }
    // Every table bit is one ink pixel of font 1, in both depths, with their ink values.
    for (int code = 32; code < 128; code++)
        for (int r = 0; r < 5; r++)
            for (int c = 0; c < 5; c++) {
                bool set = tesk_font1_dat[(code - 32) * 5 + r] & (0x10 >> c);
                auto* g8 = static_cast<tbitmap*>(tpod_get_item(tesk_font1, code, TPOD_BITMAP));
                auto* g32 = static_cast<tbitmap*>(tpod_get_item(tesk_font1, 256 + code, TPOD_BITMAP));
                ASSERT_EQ(px(g8, c, r), set ? 255u : 0u) << code;
                ASSERT_EQ(px(g32, c, r), set ? 0xFFC0C0C0u : 0u) << code;
            }
    // Lower-case letters repeat the capitals.
    for (int code = 'a'; code <= 'z'; code++)
        EXPECT_EQ(memcmp(&tesk_font1_dat[(code - 32) * 5], &tesk_font1_dat[(code - 'a' + 'A' - 32) * 5], 5),
                  0);

    // The bold face: each ink pixel also inks the column to its right.
    auto* a1 = static_cast<tbitmap*>(tpod_get_item(tesk_font1, 'A', TPOD_BITMAP));
    auto* a2 = static_cast<tbitmap*>(tpod_get_item(tesk_font2, 'A', TPOD_BITMAP));
    EXPECT_EQ(art(a1, 0, 0, 5, 5), (std::vector<std::string>{"#####", "#...#", "#####", "#...#", "#...#"}));
    EXPECT_EQ(art(a2, 0, 0, 6, 5),
              (std::vector<std::string>{"######", "##..##", "######", "##..##", "##..##"}));
    auto* w32 = static_cast<tbitmap*>(tpod_get_item(tesk_font2, 256 + 'A', TPOD_BITMAP));
    EXPECT_EQ(px(w32, 1, 0), 0xFFFFFFFFu);

    // Text drawing after tesk_text_exit finds no font and draws nothing.
    tesk_text_exit();
    EXPECT_EQ(tesk_font1, nullptr);
    bitmap_ptr page(16, 8, 8);
    EXPECT_EQ(tesk_draw_text(page, "A", tesk_font1, 0, 3), 3);
    EXPECT_EQ(ink_columns(page).first, -1);
}

// The glyph table byte for byte: five row bytes per code, bit 4 the leftmost column.
// Lower-case letters are checked against their capitals' rows below.
TEST(GlyphTable, EveryGlyphHasItsRowBytes) {
    struct glyph_rows {
        int code;
        uint8_t rows[5];
    };
    // clang-format off
    const glyph_rows expected[] = {
    {32, {0x00, 0x00, 0x00, 0x00, 0x00}}, {33, {0x04, 0x04, 0x04, 0x00, 0x04}}, {34, {0x0a, 0x0a, 0x00, 0x00, 0x00}}, {35, {0x0a, 0x1f, 0x0a, 0x1f, 0x0a}},
    {36, {0x1f, 0x14, 0x1f, 0x05, 0x1f}}, {37, {0x11, 0x02, 0x04, 0x08, 0x11}}, {38, {0x08, 0x14, 0x1d, 0x12, 0x0d}}, {39, {0x04, 0x04, 0x00, 0x00, 0x00}},
    {40, {0x04, 0x08, 0x08, 0x08, 0x04}}, {41, {0x04, 0x02, 0x02, 0x02, 0x04}}, {42, {0x15, 0x0e, 0x1f, 0x0e, 0x15}}, {43, {0x04, 0x04, 0x1f, 0x04, 0x04}},
    {44, {0x00, 0x00, 0x00, 0x08, 0x10}}, {45, {0x00, 0x00, 0x1f, 0x00, 0x00}}, {46, {0x00, 0x00, 0x00, 0x00, 0x04}}, {47, {0x01, 0x02, 0x04, 0x08, 0x10}},
    {48, {0x1f, 0x11, 0x11, 0x11, 0x1f}}, {49, {0x04, 0x0c, 0x04, 0x04, 0x1f}}, {50, {0x1f, 0x01, 0x1f, 0x10, 0x1f}}, {51, {0x1f, 0x01, 0x07, 0x01, 0x1f}},
    {52, {0x11, 0x11, 0x1f, 0x01, 0x01}}, {53, {0x1f, 0x10, 0x1f, 0x01, 0x1f}}, {54, {0x10, 0x10, 0x1f, 0x11, 0x1f}}, {55, {0x1f, 0x01, 0x01, 0x01, 0x01}},
    {56, {0x1f, 0x11, 0x1f, 0x11, 0x1f}}, {57, {0x1f, 0x11, 0x1f, 0x01, 0x01}}, {58, {0x00, 0x04, 0x00, 0x04, 0x00}}, {59, {0x00, 0x04, 0x00, 0x04, 0x08}},
    {60, {0x03, 0x0c, 0x10, 0x0c, 0x03}}, {61, {0x00, 0x0e, 0x00, 0x0e, 0x00}}, {62, {0x18, 0x06, 0x01, 0x06, 0x18}}, {63, {0x1f, 0x01, 0x07, 0x00, 0x04}},
    {64, {0x1f, 0x11, 0x1d, 0x15, 0x1d}}, {65, {0x1f, 0x11, 0x1f, 0x11, 0x11}}, {66, {0x1e, 0x11, 0x1e, 0x11, 0x1f}}, {67, {0x0f, 0x10, 0x10, 0x10, 0x0f}},
    {68, {0x1e, 0x11, 0x11, 0x11, 0x1f}}, {69, {0x1f, 0x10, 0x1c, 0x10, 0x1f}}, {70, {0x1f, 0x10, 0x1e, 0x10, 0x10}}, {71, {0x0e, 0x10, 0x10, 0x11, 0x0f}},
    {72, {0x11, 0x11, 0x1f, 0x11, 0x11}}, {73, {0x0e, 0x04, 0x04, 0x04, 0x0e}}, {74, {0x02, 0x02, 0x02, 0x12, 0x0c}}, {75, {0x12, 0x14, 0x18, 0x14, 0x12}},
    {76, {0x10, 0x10, 0x10, 0x10, 0x1f}}, {77, {0x11, 0x1b, 0x15, 0x11, 0x11}}, {78, {0x11, 0x19, 0x15, 0x13, 0x11}}, {79, {0x0e, 0x11, 0x11, 0x11, 0x0e}},
    {80, {0x1e, 0x11, 0x1e, 0x10, 0x10}}, {81, {0x1f, 0x11, 0x11, 0x13, 0x1f}}, {82, {0x1e, 0x11, 0x1e, 0x11, 0x11}}, {83, {0x0f, 0x10, 0x0e, 0x01, 0x1e}},
    {84, {0x1f, 0x04, 0x04, 0x04, 0x04}}, {85, {0x11, 0x11, 0x11, 0x11, 0x0e}}, {86, {0x11, 0x11, 0x11, 0x0a, 0x04}}, {87, {0x11, 0x11, 0x15, 0x1b, 0x11}},
    {88, {0x11, 0x0a, 0x04, 0x0a, 0x11}}, {89, {0x11, 0x11, 0x0e, 0x04, 0x04}}, {90, {0x1f, 0x02, 0x04, 0x08, 0x1f}}, {91, {0x0c, 0x08, 0x08, 0x08, 0x0c}},
    {92, {0x10, 0x08, 0x04, 0x02, 0x01}}, {93, {0x06, 0x02, 0x02, 0x02, 0x06}}, {94, {0x04, 0x0a, 0x00, 0x00, 0x00}}, {95, {0x00, 0x00, 0x00, 0x00, 0x1f}},
    {96, {0x04, 0x02, 0x00, 0x00, 0x00}}, {123, {0x04, 0x04, 0x08, 0x04, 0x04}}, {124, {0x04, 0x04, 0x04, 0x04, 0x04}}, {125, {0x04, 0x04, 0x02, 0x04, 0x04}},
    {126, {0x05, 0x0a, 0x00, 0x00, 0x00}}, {127, {0x00, 0x00, 0x00, 0x00, 0x1f}},
    };
    // clang-format on
    ASSERT_EQ(std::size(expected), 70u);
    for (const glyph_rows& g : expected) {
        for (int r = 0; r < 5; r++) {
            EXPECT_EQ(tesk_font1_dat[(size_t)(g.code - 32) * 5 + (size_t)r], g.rows[r])
                << g.code << " row " << r;
            if (g.code >= 'A' && g.code <= 'Z') {
                EXPECT_EQ(tesk_font1_dat[(size_t)(g.code + 'a' - 'A' - 32) * 5 + (size_t)r], g.rows[r])
                    << g.code + 'a' - 'A';
            }
        }
    }
}

TEST_F(TextTest, WidthsAndAlignment) {
    EXPECT_EQ(tesk_get_text_width("AB", tesk_font1), 11);
    EXPECT_EQ(tesk_get_text_width("AB", tesk_font2), 13);
    EXPECT_EQ(tesk_get_text_width("", tesk_font1), -1);
    EXPECT_EQ(tesk_get_text_width(nullptr, tesk_font1), 0);
    tpod* font96 = numbered_font(96, 3, 4);
    // Characters without a glyph in a 96-glyph font count nothing.
    EXPECT_EQ(tesk_get_text_width("A\n\xc8"
                                  "B",
                                  font96),
              7);
    EXPECT_EQ(tesk_set_text_spacing(-3), 0);
    EXPECT_EQ(tesk_get_text_spacing(), 0);
    EXPECT_EQ(tesk_get_text_width("AB", tesk_font1), 10);
    tesk_set_text_spacing(1);

    struct {
        int flags, x;
        int first_ink; // leftmost inked column of "AB"
    } cases[] = {
        {0, 20, 20},
        {TEXT_CENTRE, 20, 15},             // 11 / 2 = 5 to the left
        {TEXT_RIGHT, 20, 9},               // 11 to the left
        {TEXT_CENTRE | TEXT_RIGHT, 20, 4}, // both apply
    };
    for (auto& c : cases) {
        bitmap_ptr page(40, 8, 8);
        tesk_draw_text_ex(page, "AB", tesk_font1, c.x, 0, c.flags, 0);
        EXPECT_EQ(ink_columns(page).first, c.first_ink) << c.flags;
        EXPECT_EQ(ink_columns(page).second, c.first_ink + 10) << c.flags; // B's last ink column
    }
    bitmap_ptr page(40, 8, 8);
    tesk_draw_text_c(page, "AB", tesk_font1, 20, 0);
    EXPECT_EQ(ink_columns(page).first, 15);
    tesk_destroy_pod(font96);
}

TEST_F(TextTest, GlyphLookupByFontSize) {
    // 96 glyphs: codes 32-127 map to items 0-95; 10 draws nothing but starts a line.
    tpod* font96 = numbered_font(96, 3, 4);
    bitmap_ptr page(32, 16, 8);
    int32_t y = tesk_draw_text(page, "A\xc8\nA", font96, 0, 0);
    EXPECT_EQ(y, 5);
    EXPECT_EQ(px(page, 0, 0), 34u); // item 33 holds 34
    EXPECT_EQ(px(page, 4, 0), 0u);  // 200 drew nothing and did not advance
    EXPECT_EQ(px(page, 0, 5), 34u); // the second line
    EXPECT_EQ(px(page, 3, 0), 0u);  // the spacing column

    // 256 glyphs: codes map directly, and the line feed's glyph is drawn and counts for
    // the line height.
    tpod* font256 = numbered_font(256, 2, 7);
    bitmap_ptr page2(32, 32, 8);
    y = tesk_draw_text(page2, "\x01\n\x02", font256, 0, 0);
    EXPECT_EQ(y, 8);
    EXPECT_EQ(px(page2, 0, 0), 2u);
    EXPECT_EQ(px(page2, 3, 0), 11u); // glyph 10 after glyph 1
    EXPECT_EQ(px(page2, 0, 8), 3u);
    tesk_destroy_pod(font96);
    tesk_destroy_pod(font256);
}

TEST_F(TextTest, GlyphSetFollowsTheTargetDepth) {
    bitmap_ptr page(16, 8, 32);
    tesk_draw_text(page, "A", tesk_font1, 0, 0);
    EXPECT_EQ(px(page, 0, 1) & 0xFFFFFF, 0xC0C0C0u);
    tesk_clear_bitmap(page);
    tesk_draw_text(page, "A", tesk_font2, 0, 0);
    EXPECT_EQ(px(page, 0, 1) & 0xFFFFFF, 0xFFFFFFu);

    // An 8-bit font without a 32-bit set falls back to one colour: the colour argument.
    tpod* font96 = numbered_font(96, 3, 4);
    tesk_clear_bitmap(page);
    tesk_draw_text_ex(page, "A", font96, 0, 0, 0, 0x123456);
    EXPECT_EQ(px(page, 0, 0), 0x123456u);
    // One colour on an 8-bit target uses the first set's shapes.
    bitmap_ptr page8(16, 8, 8);
    tesk_draw_text_ex(page8, "A", tesk_font1, 0, 0, TEXT_ONE_COLOUR, 9);
    EXPECT_EQ(art(page8, 0, 0, 5, 2), (std::vector<std::string>{"#####", "#...#"}));
    EXPECT_EQ(px(page8, 0, 1), 9u);
    tesk_destroy_pod(font96);
}

TEST_F(TextTest, LineFeedsAddTheLineHeight) {
    bitmap_ptr page(40, 30, 8);
    int32_t y = tesk_draw_text(page, "ab\n\ncd", tesk_font1, 0, 0);
    EXPECT_EQ(y, 12);
    EXPECT_EQ(px(page, 0, 12 + 1), 255u); // C's left column, row 1
    EXPECT_EQ(ink_columns(page).second, 10);
}

TEST_F(TextTest, ClipWithDotsHidesTheStart) {
    // Twelve 'M's in font 1 measure 12 x 6 - 1 = 71; at x 10 in a 40-wide clip the text is
    // right-aligned to 40, its start hidden left of column 15, and ".." drawn at column 0.
    bitmap_ptr page(64, 8, 8);
    tesk_set_clip(page, 0, 0, 40, 8);
    tesk_draw_text_ex(page, "MMMMMMMMMMMM", tesk_font1, 10, 0, TEXT_CLIP_DOTS, 0);
    EXPECT_EQ(page->x0, 0);
    EXPECT_EQ(page->x1, 40);
    // The dots: "." is inked at column 2 of row 4 in both glyphs.
    EXPECT_EQ(px(page, 2, 4), 255u);
    EXPECT_EQ(px(page, 8, 4), 255u);
    for (int x = 10; x < 15; x++)
        for (int y = 0; y < 5; y++)
            EXPECT_EQ(px(page, x, y), 0u) << x << "," << y;
    // The last M ends at column 39.
    EXPECT_EQ(px(page, 39, 0), 255u);
    EXPECT_EQ(ink_columns(page).second, 39);
    // Text that fits is drawn as it is.
    tesk_clear_bitmap(page);
    tesk_draw_text_ex(page, "M", tesk_font1, 10, 0, TEXT_CLIP_DOTS, 0);
    EXPECT_EQ(ink_columns(page).first, 10);
}

TEST_F(TextTest, WrapAtTheClipEdge) {
    bitmap_ptr page(40, 30, 8);
    tesk_set_clip(page, 0, 0, 12, 30);
    int32_t y = tesk_draw_text_ex(page, "AAAA", tesk_font1, 0, 0, TEXT_WRAP, 0);
    // Two to a line; the wrap after the last glyph starts an empty third line.
    EXPECT_EQ(y, 12);
    EXPECT_EQ(px(page, 6, 2), 255u);
    EXPECT_EQ(px(page, 6, 8), 255u);
    EXPECT_EQ(art(page, 0, 14, 12, 1), (std::vector<std::string>{"............"}));
}

TEST_F(TextTest, OutlinedText) {
    bitmap_ptr page(16, 9, 8);
    int32_t y = tesk_draw_text_phat(page, "I", tesk_font1, 2, 2, 0, 1, 7);
    EXPECT_EQ(y, 2);
    // I is .###. / ..#.. x3 / .###.; the outline rings it by one pixel.
    EXPECT_EQ(art(page, 1, 1, 7, 7), (std::vector<std::string>{".#####.", ".#####.", ".#####.", "..###..",
                                                               ".#####.", ".#####.", ".#####."}));
    EXPECT_EQ(px(page, 3, 2), 7u); // text colour on top
    EXPECT_EQ(px(page, 2, 2), 1u); // outline beside it
    EXPECT_EQ(px(page, 4, 3), 7u);
    EXPECT_EQ(px(page, 3, 3), 1u);
}

TEST_F(TextTest, NullArgumentsDrawNothing) {
    bitmap_ptr page(8, 8, 8);
    EXPECT_EQ(tesk_draw_text(page, nullptr, tesk_font1, 0, 4), 4);
    EXPECT_EQ(tesk_draw_text(page, "A", nullptr, 0, 4), 4);
    EXPECT_EQ(tesk_draw_text(nullptr, "A", tesk_font1, 0, 4), 4);
    // Far-off positions neither draw nor overflow.
    EXPECT_EQ(tesk_draw_text_ex(page, "AAAA\nA", tesk_font1, INT32_MAX - 2, INT32_MIN + 2, TEXT_WRAP, 1),
              INT32_MIN / 2);
    EXPECT_EQ(ink_columns(page).first, -1);
}

// ---- text entry ----

class TextEntryTest : public TextTest {
  protected:
    temp_dir home;
    tconfig_record saved;
    void SetUp() override {
        TextTest::SetUp();
        saved = tconfig;
        tesk_config_default();
        tconfig.headless = 1;
        tconfig.foreground_sleep_ms = tconfig.background_sleep_ms = 0;
        tesk_video_init();
        tesk_set_screen(128, 64, 8, 0x100);
        teskkey_buffer_pos = 0;
        tesk_quit = 0;
    }
    void TearDown() override {
        tesk_video_exit();
        tconfig = saved;
        teskkey_buffer_pos = 0;
        tesk_quit = 0;
        TextTest::TearDown();
    }
    void type(std::vector<int32_t> keys) {
        for (int32_t k : keys)
            teskkey_buffer[teskkey_buffer_pos++] = k;
    }
};

TEST_F(TextEntryTest, TypingEditingAndEnter) {
    char buffer[16];
    type({'h', -1, 'x', 8, 'i', 0x141, 13});
    EXPECT_EQ(tesk_get_keyboard_string(buffer, 0, 0, tesk_font1, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "hi");
    EXPECT_EQ(teskkey_buffer_pos, 0);

    // At the length limit the last character is replaced.
    type({'a', 'b', 'c', 13});
    EXPECT_EQ(tesk_get_keyboard_string(buffer, 0, 0, tesk_font1, 3), 1);
    EXPECT_STREQ(buffer, "ac");
    type({8, 8, 'z', 13});
    EXPECT_EQ(tesk_get_keyboard_string(buffer, 0, 0, tesk_font1, 3), 1);
    EXPECT_STREQ(buffer, "z");

    // A 30-pixel field takes text only while it measures less than 30 - 5.
    type({'a', 'b', 'c', 'd', 'e', 13});
    EXPECT_EQ(tesk_get_keyboard_string_ex(buffer, 4, 4, tesk_font1, sizeof buffer, 30), 1);
    EXPECT_STREQ(buffer, "abcd");
}

TEST_F(TextEntryTest, RefusalsAndQuit) {
    char buffer[4] = "old";
    EXPECT_EQ(tesk_get_keyboard_string(nullptr, 0, 0, tesk_font1, 4), 0);
    EXPECT_EQ(tesk_get_keyboard_string(buffer, 0, 0, tesk_font1, 0), 0);
    EXPECT_STREQ(buffer, "old");
    // A quit request ends the wait instead of spinning for ever.
    type({'q'});
    tesk_quit = 1;
    EXPECT_EQ(tesk_get_keyboard_string(buffer, 0, 0, tesk_font1, 4), 0);
    EXPECT_STREQ(buffer, "");
}

// ---- the key-code viewer ----

TEST_F(TextTest, ScancodeViewerShowsKeysDown) {
    bitmap_ptr page(800, 480, 32);
    memset(teskkey, 0, sizeof teskkey);
    teskkey[4] = 1;
    draw_scancode_viewer(page);
    EXPECT_EQ(px(page, 0, 0), 0x111122u);
    EXPECT_EQ(px(page, 799, 479), 0x111122u);
    // The title's first ':' in light grey.
    EXPECT_EQ(px(page, 22, 21) & 0xFFFFFF, 0xC0C0C0u);
    // Cell 4 (row 0, column 4) is white with a black label; cell 5 is grey with a light label.
    EXPECT_EQ(px(page, 20 + 96, 48), 0xFFFFFFu);
    EXPECT_EQ(px(page, 40 + 96, 68), 0xFFFFFFu);
    EXPECT_EQ(px(page, 41 + 96, 68), 0x111122u);
    EXPECT_EQ(px(page, 22 + 96 + 1, 56), 0u); // "004": the first 0's top row
    EXPECT_EQ(px(page, 20 + 120, 48), 0x555052u);
    EXPECT_EQ(px(page, 22 + 120 + 1, 56), 0xAAAAAAu);
    // The last cell, code 511.
    EXPECT_EQ(px(page, 20 + 24 * 31, 48 + 24 * 15), 0x555052u);
    teskkey[4] = 0;
}

TEST(ScancodeViewer, EndsTheProcessWhenAskedToQuit) {
    temp_dir home;
    std::vector<std::string> args = {"qubi6", "-scancodes", "-headless", "-home", home.path};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    EXPECT_EXIT(
        {
            tesk_argc = (int)argv.size();
            tesk_argv = argv.data();
            tesk_quit = 1;
            do_scancode_tester();
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
