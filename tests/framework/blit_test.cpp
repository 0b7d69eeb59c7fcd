// Blits, sprites, scaling, and the hand-over of a blit onto the screen to the present path.
#include "tesk.h"

#include <gtest/gtest.h>
#include <climits>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Owns a bitmap for one scope and converts to tbitmap*, so it can be passed straight to the
// drawing calls.
struct bitmap_ptr {
    tbitmap* b;
    bitmap_ptr(int w, int h, int bpp) : b(tesk_create_bitmap(w, h, bpp)) {}
    ~bitmap_ptr() { tesk_destroy_bitmap(b); }
    tbitmap* operator->() { return b; }
    operator tbitmap*() { return b; }
};

// Reads one pixel as a byte at 8 bits and as a 32-bit word otherwise.
uint32_t px(tbitmap* b, int x, int y) {
    return b->bpp == 8 ? b->rows[y][x] : reinterpret_cast<uint32_t*>(b->rows[y])[x];
}

// A source whose pixel (x, y) holds 1 + x + 16 y, so every copied pixel tells where it came from.
void fill_numbered(tbitmap* b) {
    for (int y = 0; y < b->h; y++)
        for (int x = 0; x < b->w; x++) {
            // 8-bit bitmaps keep only the low byte. 32-bit bitmaps get alpha 0xFF on every pixel.
            uint32_t v = (uint32_t)(1 + x + 16 * y);
            if (b->bpp == 8)
                b->rows[y][x] = (uint8_t)v;
            else
                reinterpret_cast<uint32_t*>(b->rows[y])[x] = 0xFF000000u | v;
        }
}

TEST(Clip, RectangleCases) {
    bitmap_ptr source(16, 16, 8), destination(200, 200, 8);
    tesk_set_clip(destination, 0, 0, 100, 100);
    // tesk_clip moves both origins and shrinks the size in place, and a rejection shows as a zero
    // height. For example, dx -3 cuts 3 columns, so sx becomes 3 and w becomes 5. A source origin
    // of (-2, -1) pushes dx and dy to 12 and 11 and leaves a 6 by 7 copy.
    struct {
        int32_t sx, sy, dx, dy, w, h;
        int32_t out_sx, out_sy, out_dx, out_dy, out_w, out_h;
    } cases[] = {
        {16, 0, 0, 0, 4, 4, 16, 0, 0, 0, 4, 0},     // source x past the width: rejected, h = 0
        {0, 0, -3, 0, 8, 4, 3, 0, 0, 0, 5, 4},      // left edge of the clip
        {-2, -1, 10, 10, 8, 8, 0, 0, 12, 11, 6, 7}, // negative source origin
        {10, 10, 0, 0, 16, 16, 10, 10, 0, 0, 6, 6}, // past the source's edge
        {0, 0, 96, 98, 16, 16, 0, 0, 96, 98, 4, 2}, // right and bottom of the clip
        {0, 0, 100, 0, 4, 4, 0, 0, 100, 0, 4, 0},   // at x1: rejected
    };
    for (auto& c : cases) {
        int32_t sx = c.sx, sy = c.sy, dx = c.dx, dy = c.dy, w = c.w, h = c.h;
        tesk_clip(source, destination, &sx, &sy, &dx, &dy, &w, &h);
        EXPECT_EQ(sx, c.out_sx);
        EXPECT_EQ(sy, c.out_sy);
        EXPECT_EQ(dx, c.out_dx);
        EXPECT_EQ(dy, c.out_dy);
        EXPECT_EQ(w, c.out_w);
        EXPECT_EQ(h, c.out_h);
    }
    // Sums of these values would overflow int32, so the result need only come out empty.
    int32_t sx = INT_MIN, sy = 0, dx = INT_MAX - 1, dy = 0, w = INT_MAX, h = 4;
    tesk_clip(source, destination, &sx, &sy, &dx, &dy, &w, &h);
    EXPECT_TRUE(w <= 0 || h <= 0);
}

class BlitTest : public ::testing::Test {
  protected:
    // Headless: the screen record and back page exist without any window.
    void SetUp() override {
        // Headless mode lets video init make the screen record and back page without a window;
        // TearDown turns it off again for later tests.
        tconfig.headless = 1;
        tesk_video_init();
    }
    void TearDown() override {
        tesk_video_exit();
        tconfig.headless = 0;
    }
};

TEST_F(BlitTest, OpaqueBlitsAndDepthConversion) {
    bitmap_ptr eight(4, 4, 8), wide(4, 4, 32), other(4, 4, 8);
    fill_numbered(eight);
    // Source (1,1) holds 1 + 1 + 16 = 18 and (2,2) holds 35; (2,2) in other lies outside the 2 by
    // 2 copy.
    tesk_blit(eight, other, 1, 1, 0, 0, 2, 2);
    EXPECT_EQ(px(other, 0, 0), 18u);
    EXPECT_EQ(px(other, 1, 1), 35u);
    EXPECT_EQ(px(other, 2, 2), 0u);

    // Deeper into shallower draws nothing.
    fill_numbered(wide);
    tesk_clear_bitmap(other);
    // A 32-bit source into an 8-bit destination leaves the destination untouched.
    tesk_blit(wide, other, 0, 0, 0, 0, 4, 4);
    EXPECT_EQ(px(other, 0, 0), 0u);

    // 8 into 32 bits goes through the palette, opaque even for index 0.
    tesk_palette->rgb[0] = 0x11, tesk_palette->rgb[1] = 0x22, tesk_palette->rgb[2] = 0x33;
    eight->pixels[0] = 0;
    tesk_blit(eight, wide, 0, 0, 0, 0, 4, 4);
    // Palette index 0 gives its RGB with alpha 0xFF, so a blit does not treat an 8-bit zero as
    // transparent.
    EXPECT_EQ(px(wide, 0, 0), 0xFF112233u);
    EXPECT_EQ(px(wide, 1, 0), 0xFF020202u); // grey ramp entry 2

    // Overlapping copies within one bitmap keep the source intact.
    fill_numbered(eight);
    // Copying over itself one row down, each row must get the original row above, so column 2
    // holds 3 + 16 (y - 1).
    tesk_blit(eight, eight, 0, 0, 0, 1, 4, 3);
    for (int y = 1; y < 4; y++)
        EXPECT_EQ(px(eight, 2, y), (uint32_t)(3 + 16 * (y - 1))) << y;
}

// Copies of whole rows go as one block: within one bitmap either way, clipped at its
// bottom, and into another bitmap of the same or another width, at both depths.
TEST_F(BlitTest, WholeRowCopiesMatchRowByRowCopies) {
    // Case {true, 8, 2, 5, 6} copies only rows 5 to 7 because the destination's bottom cuts it
    // off. Width 9 gives the other bitmap a row length different from the source's.
    const struct {
        bool same;
        int32_t destination_w, sy, dy, h;
    } cases[] = {{true, 8, 0, 2, 5},  {true, 8, 3, 1, 5},  {true, 8, 2, 5, 6},
                 {false, 8, 1, 0, 6}, {false, 9, 1, 0, 6}, {false, 8, 0, 6, 8}};
    for (int bpp : {8, 32})
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << bpp << " bits, sy " << c.sy << " dy " << c.dy << " h " << c.h
                                            << (c.same ? " within one bitmap" : ""));
            bitmap_ptr source(8, 8, bpp), other(c.destination_w, 8, bpp);
            fill_numbered(source);
            tbitmap* destination = c.same ? source.b : other.b;
            std::vector<uint32_t> expected;
            // A pixel inside the copied rows, within the source's 8 rows, expects the numbered
            // source value. Any other pixel expects what the destination held before the blit.
            for (int y = 0; y < 8; y++)
                for (int x = 0; x < destination->w; x++) {
                    int32_t from = y - c.dy + c.sy;
                    bool copied = x < 8 && y >= c.dy && y - c.dy < c.h && from < 8;
                    // At 32 bits the copied pixels carry the 0xFF alpha that fill_numbered wrote.
                    expected.push_back(copied ? (bpp == 32 ? 0xFF000000u : 0u) | (uint32_t)(1 + x + 16 * from)
                                              : px(destination, x, y));
                }
            tesk_blit(source, destination, 0, c.sy, 0, c.dy, 8, c.h);
            std::vector<uint32_t> got;
            for (int y = 0; y < 8; y++)
                for (int x = 0; x < destination->w; x++)
                    got.push_back(px(destination, x, y));
            EXPECT_EQ(got, expected);
        }
}

TEST_F(BlitTest, SpritesSkipZeroAndBlendKeepingAlpha) {
    bitmap_ptr sprite(2, 1, 8), page(2, 1, 8);
    sprite->pixels[0] = 0, sprite->pixels[1] = 5;
    page->pixels[0] = 9, page->pixels[1] = 9;
    // Index 0 is skipped, so the page keeps its 9, while index 5 is drawn.
    tesk_draw_sprite(sprite, page, 0, 0, 0, 0, 2, 1);
    EXPECT_EQ(px(page, 0, 0), 9u);
    EXPECT_EQ(px(page, 1, 0), 5u);

    // The source alpha weights the colour mix and the destination alpha is kept. Alpha 0 leaves
    // the destination as it was. Alpha 0xFF replaces the colour but keeps the destination's alpha
    // 0. Red at 0x80 over blue splits into 0x80 red and 0x7F blue.
    struct {
        uint32_t source, destination, out;
    } cases[] = {
        {0x80FF0000, 0xFF0000FF, 0xFF80007F},
        {0x00FFFFFF, 0x12345678, 0x12345678},
        {0xFFABCDEF, 0x00000000, 0x00ABCDEF},
        {0x40404040, 0x7F808080, 0x7F6F6F6F},
    };
    for (auto& c : cases) {
        bitmap_ptr s(1, 1, 32), d(1, 1, 32);
        *reinterpret_cast<uint32_t*>(s->pixels) = c.source;
        *reinterpret_cast<uint32_t*>(d->pixels) = c.destination;
        tesk_draw_sprite(s, d, 0, 0, 0, 0, 1, 1);
        EXPECT_EQ(px(d, 0, 0), c.out) << std::hex << c.source << " over " << c.destination;
    }
    // At weight 128 the plain blend takes 0x80 of the second colour and 0x7F of the first, and the
    // top byte comes out zero.
    EXPECT_EQ(tesk_blend32(0xFF0000FF, 0xFFFF0000, 128), 0x80007Fu);
}

TEST_F(BlitTest, StretchSamplesPixelCentres) {
    bitmap_ptr source(2, 2, 8);
    fill_numbered(source); // 1 2 / 17 18
    // Each destination pixel samples the source near the point under its centre. At width 4 the
    // centres 0.5, 1.5, 2.5 and 3.5 map to 0.25, 0.75, 1.25 and 1.75, which are columns 0, 0, 1
    // and 1. A 1 by 1 destination samples source (1, 1), which holds 18.
    struct {
        int dw, dh;
        std::vector<uint32_t> expected;
    } cases[] = {
        {3, 3, {1, 1, 2, 1, 1, 2, 17, 17, 18}},
        {4, 4, {1, 1, 2, 2, 1, 1, 2, 2, 17, 17, 18, 18, 17, 17, 18, 18}},
        {2, 4, {1, 2, 1, 2, 17, 18, 17, 18}}, // equal width alone still scales
        {1, 1, {18}},
    };
    for (int bpp : {8, 32}) {
        for (auto& c : cases) {
            bitmap_ptr s(2, 2, bpp), d(c.dw, c.dh, bpp);
            fill_numbered(s);
            tesk_stretch_blit(s, d, 0, 0, c.dw, c.dh, 0);
            std::vector<uint32_t> got;
            for (int y = 0; y < c.dh; y++)
                for (int x = 0; x < c.dw; x++)
                    got.push_back(px(d, x, y) & 0xFFFFFF);
            EXPECT_EQ(got, c.expected) << bpp << " bits into " << c.dw << "x" << c.dh;
        }
    }
    // Clipped at the top left: the samples continue where the hidden part left off.
    bitmap_ptr d(4, 4, 8);
    // The rectangle starts at -1, so visible pixel (0,0) is its pixel (1,1). Its centre 1.5 scales
    // by a half to 0.75, which is source (0,0). The rectangle ends before column 3, leaving (3,3)
    // at 0.
    tesk_stretch_blit(source, d, -1, -1, 4, 4, 0);
    EXPECT_EQ(px(d, 0, 0), 1u);
    EXPECT_EQ(px(d, 1, 0), 2u);
    EXPECT_EQ(px(d, 0, 1), 17u);
    EXPECT_EQ(px(d, 3, 3), 0u);
    // Transparent: zero skipped.
    source->pixels[0] = 0;
    tesk_clear_bitmap(d);
    d->pixels[0] = 7;
    // Source (0,0), now 0, covers destination columns 0 and 1 of row 0, which keep 7 and 0; column
    // 2 samples source column 1.
    tesk_stretch_blit(source, d, 0, 0, 4, 4, 1);
    EXPECT_EQ(px(d, 0, 0), 7u);
    EXPECT_EQ(px(d, 1, 0), 0u);
    EXPECT_EQ(px(d, 2, 0), 2u);
}

TEST_F(BlitTest, MirroredSprites) {
    bitmap_ptr glyph(3, 1, 8), page(6, 1, 32);
    glyph->pixels[0] = 1; // leftmost column set
    // Set pixels are drawn in the given colour. With the last argument 1 the glyph is mirrored, so
    // its leftmost column, drawn at dx 1 in a 3-wide sprite, lands at x 3.
    tesk_draw_sprite_col(glyph, page, 0, 0, 1, 0, 3, 1, 0xFFABCDEF, 1);
    EXPECT_EQ(px(page, 3, 0), 0xFFABCDEFu);
    EXPECT_EQ(px(page, 1, 0), 0u);
    tesk_clear_bitmap(page);
    tesk_draw_sprite_col(glyph, page, 0, 0, 1, 0, 3, 1, 0xFFABCDEF, 0);
    EXPECT_EQ(px(page, 1, 0), 0xFFABCDEFu);

    // A mirrored sprite half off the left edge shows the mirrored image's right part.
    bitmap_ptr sprite(4, 1, 8), line(4, 1, 8);
    fill_numbered(sprite); // 1 2 3 4, mirrored 4 3 2 1
    // At dx -2 the first two columns of 4 3 2 1 are hidden, so 2 and 1 land at x 0 and 1 and x 2
    // stays 0.
    tesk_draw_sprite_h(sprite, line, 0, 0, -2, 0, 4, 1);
    EXPECT_EQ(px(line, 0, 0), 2u);
    EXPECT_EQ(px(line, 1, 0), 1u);
    EXPECT_EQ(px(line, 2, 0), 0u);
    tesk_draw_sprite_h(sprite, line, 0, 0, 0, 0, 4, 1);
    EXPECT_EQ(px(line, 0, 0), 4u);
    EXPECT_EQ(px(line, 3, 0), 1u);
    tesk_draw_sprite_h(sprite, line, 1, 0, 0, 0, 2, 1); // window 1..2 of the mirrored image
    EXPECT_EQ(px(line, 0, 0), 3u);
    EXPECT_EQ(px(line, 1, 0), 2u);

    // An inverting table: entry i holds 255 - i.
    uint8_t table[256];
    for (int i = 0; i < 256; i++)
        table[i] = (uint8_t)(255 - i);
    tesk_clear_bitmap(line);
    tesk_draw_sprite_pal(sprite, line, 0, 0, 0, 0, 4, 1, table);
    // The sprite's index 1 is looked up in the table, which gives 254.
    EXPECT_EQ(px(line, 0, 0), 254u);
    // The shadow draw maps the destination's 254 through the table, which gives back 1.
    tesk_draw_sprite_shadow(sprite, line, 0, 0, 0, 0, 4, 1, table);
    EXPECT_EQ(px(line, 0, 0), 1u);
}

// Every kind of copy, with rectangles partly and wholly outside, writes only inside the clip.
TEST_F(BlitTest, ClippedCopiesNeverWriteOutside) {
    // A fixed seed makes the rectangles repeatable, and the hand-picked ones add extremes at the
    // int32 limits.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int32_t> coord(-40, 60), size(-5, 50);
    struct rect {
        int32_t sx, sy, dx, dy, w, h;
    };
    std::vector<rect> rects = {{0, 0, -100, -100, 200, 200}, {INT_MIN, INT_MIN, 0, 0, INT_MAX, INT_MAX},
                               {-8, -8, 20, 20, 16, 16},     {15, 15, 8, 8, 16, 16},
                               {0, 0, INT_MAX, 0, 16, 16},   {0, 0, INT_MIN, INT_MIN, INT_MAX, INT_MAX}};
    for (int i = 0; i < 300; i++)
        rects.push_back({coord(rng), coord(rng), coord(rng), coord(rng), size(rng), size(rng)});
    uint8_t table[256];
    // Every entry is 0xFF, so the table-based draws write nonzero pixels that the check would
    // catch.
    memset(table, 0xFF, sizeof table);
    for (int bpp : {8, 32}) {
        bitmap_ptr source(16, 16, bpp);
        fill_numbered(source);
        for (auto& r : rects) {
            // Each rectangle gets a fresh, zeroed destination, so any nonzero pixel outside 8..23
            // was written by one of the calls.
            bitmap_ptr d(32, 32, bpp);
            tesk_set_clip(d, 8, 8, 24, 24);
            tesk_blit(source, d, r.sx, r.sy, r.dx, r.dy, r.w, r.h);
            tesk_draw_sprite(source, d, r.sx, r.sy, r.dx, r.dy, r.w, r.h);
            tesk_draw_sprite_col(source, d, r.sx, r.sy, r.dx, r.dy, r.w, r.h, 0xFFFFFFFF, 1);
            tesk_draw_sprite_col(source, d, r.sx, r.sy, r.dx, r.dy, r.w, r.h, 0xFFFFFFFF, 0);
            tesk_draw_sprite_h(source, d, r.sx, r.sy, r.dx, r.dy, r.w, r.h);
            tesk_draw_sprite_pal(source, d, r.sx, r.sy, r.dx, r.dy, r.w, r.h, table);
            tesk_draw_sprite_shadow(source, d, r.sx, r.sy, r.dx, r.dy, r.w, r.h, table);
            tesk_stretch_blit(source, d, r.dx, r.dy, r.w, r.h, 0);
            tesk_stretch_blit(source, d, r.dx, r.dy, r.w, r.h, 1);
            for (int y = 0; y < 32; y++)
                for (int x = 0; x < 32; x++) {
                    bool inside = x >= 8 && x < 24 && y >= 8 && y < 24;
                    ASSERT_TRUE(inside || !px(d, x, y))
                        << bpp << " bits, rect " << r.sx << "," << r.sy << " " << r.dx << "," << r.dy << " "
                        << r.w << "x" << r.h << " wrote " << x << "," << y;
                }
        }
    }
}

// Records what reaches the present function.
struct presented {
    tbitmap* bitmap;
    int32_t sx, sy, dx, dy, w, h, flag;
    std::vector<uint32_t> pixels;
};
// record_present fills this list, and each PresentTest setup clears it.
std::vector<presented> presents;

int record_present(tbitmap* bitmap, tbitmap* destination, int32_t sx, int32_t sy, int32_t dx, int32_t dy,
                   int32_t w, int32_t h, int32_t flag) {
    presented p{bitmap, sx, sy, dx, dy, w, h, flag, {}};
    // The pixels are copied at call time because the presented bitmap may be reused and rewritten
    // by later presents.
    for (int y = 0; y < bitmap->h; y++)
        for (int x = 0; x < bitmap->w; x++)
            p.pixels.push_back(px(bitmap, x, y));
    presents.push_back(p);
    return 0;
}

// Routes presents to record_present and resets the preblit scale, software blit, framebuffer and
// pixel-perfect settings. It restores the screen record afterwards and frees the cached enlarged
// page.
class PresentTest : public BlitTest {
  protected:
    tbitmap saved_screen;
    void SetUp() override {
        BlitTest::SetUp();
        saved_screen = *tesk_screen;
        presents.clear();
        tesk_state.present_callback = record_present;
        tconfig.preblit_scale = 0;
        tconfig.software_blit = tconfig.framebuffer = 0;
        tconfig.pixel_perfect = -1;
    }
    void TearDown() override {
        tesk_state.present_callback = nullptr;
        *tesk_screen = saved_screen;
        // Freed and set to null so that the next test builds its own enlarged page.
        tesk_destroy_bitmap(fattened_back_page);
        fattened_back_page = nullptr;
        tconfig.preblit_scale = 0;
        BlitTest::TearDown();
    }
    void screen(int w, int h) {
        // Fakes a 32-bit screen of the given size without a window, and resets the clip so that it
        // covers the new size.
        tesk_screen->w = w, tesk_screen->h = h, tesk_screen->bpp = 32;
        tesk_reset_clip(tesk_screen);
    }
};

TEST_F(PresentTest, PreblitScaleChoices) {
    tesk_set_screen(128, 128, 8, 0x100);
    // A setting of 0 picks the scale from the screen and page sizes as the cases list. On 1920 by
    // 1080 with a 128 page, a setting of 12 comes out as 8 while 2 is kept.
    struct {
        int screen_w, screen_h, page_w, page_h, setting, scale;
    } cases[] = {
        {1920, 1080, 128, 128, 0, 3}, {1920, 1080, 128, 128, 12, 8}, {1920, 1080, 128, 128, 2, 2},
        {300, 300, 128, 128, 0, 2},   {256, 256, 128, 128, 0, 1},    {1920, 1080, 800, 400, 0, 2},
    };
    for (auto& c : cases) {
        tesk_set_screen(c.page_w, c.page_h, 8, 0x100);
        screen(c.screen_w, c.screen_h);
        tconfig.preblit_scale = c.setting;
        EXPECT_EQ(tesk_get_preblit_scale(), c.scale) << c.page_w << " on " << c.screen_w << "x" << c.screen_h;
    }
    tconfig.preblit_scale = 0;
    // Software blitting forces a scale of 1 and pixel-perfect output.
    tconfig.software_blit = 1;
    EXPECT_EQ(tesk_get_preblit_scale(), 1);
    EXPECT_EQ(tesk_get_pixel_perfect(), 1);
    tconfig.software_blit = 0;
}

TEST_F(PresentTest, BackPageIsPresentedEnlargedAndCached) {
    tesk_set_screen(4, 2, 8, 0x100);
    fill_numbered(tesk_back_page);
    screen(40, 40); // factor 3
    // The 4 by 2 page goes out as an 8-bit 12 by 6 copy with each pixel repeated in a 3 by 3
    // block, so presented (x, y) holds page (x / 3, y / 3).
    tesk_blit_back_page();
    ASSERT_EQ(presents.size(), 1u);
    presented& p = presents[0];
    EXPECT_EQ(p.bitmap, fattened_back_page);
    EXPECT_EQ(p.bitmap->w, 12);
    EXPECT_EQ(p.bitmap->h, 6);
    EXPECT_EQ(p.bitmap->bpp, 8);
    EXPECT_EQ(p.w, 12);
    EXPECT_EQ(p.h, 6);
    EXPECT_EQ(p.flag, 0);
    for (int y = 0; y < 6; y++)
        for (int x = 0; x < 12; x++)
            ASSERT_EQ(p.pixels[y * 12 + x], (uint32_t)(1 + x / 3 + 16 * (y / 3)));
    tbitmap* cached = fattened_back_page;
    // A second present of the same size reuses the cached enlarged page.
    tesk_blit_back_page();
    EXPECT_EQ(fattened_back_page, cached);

    // Without enlargement the clipped rectangle goes straight through; sprites say so.
    screen(6, 3);
    // Only 3 columns remain from sx 1 of the 4-wide page, and 2 rows of its height. This is the
    // third present, after the two back-page ones.
    tesk_blit(tesk_back_page, tesk_screen, 1, 0, 0, 0, 6, 3);
    ASSERT_EQ(presents.size(), 3u);
    EXPECT_EQ(presents[2].bitmap, tesk_back_page);
    EXPECT_EQ(presents[2].sx, 1);
    EXPECT_EQ(presents[2].w, 3);
    EXPECT_EQ(presents[2].h, 2);
    tbitmap* page32 = tesk_create_bitmap(2, 2, 32);
    // A sprite from a 32-bit bitmap reaches the present function with flag 1 and its destination x
    // unchanged.
    tesk_draw_sprite(page32, tesk_screen, 0, 0, 1, 1, 2, 2);
    ASSERT_EQ(presents.size(), 4u);
    EXPECT_EQ(presents[3].flag, 1);
    EXPECT_EQ(presents[3].dx, 1);
    tesk_destroy_bitmap(page32);
}

} // namespace
