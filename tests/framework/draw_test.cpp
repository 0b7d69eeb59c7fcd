// Drawing primitives: pixels, runs, clipped lines, rectangles, palettes, depth conversion
// and voxels.
#include "tesk.h"

#include <gtest/gtest.h>
#include <climits>
#include <cstring>
#include <random>
#include <set>
#include <utility>

namespace {

using points = std::set<std::pair<int, int>>;

// The coordinates of every pixel that is not 0.
points set_pixels(tbitmap* b) {
    // The std::set orders the points and drops duplicates, so two bitmaps compare as equal sets of
    // lit pixels.
    points out;
    for (int y = 0; y < b->h; y++)
        for (int x = 0; x < b->w; x++) {
            // Any depth other than 8 is read as 32-bit words.
            uint32_t v = b->bpp == 8 ? b->rows[y][x] : reinterpret_cast<uint32_t*>(b->rows[y])[x];
            if (v) out.insert({x, y});
        }
    return out;
}

// Destroys its bitmap when it goes out of scope. The conversion operator lets it be passed
// straight to the tesk_ calls.
struct bitmap_ptr {
    tbitmap* b;
    bitmap_ptr(int w, int h, int bpp) : b(tesk_create_bitmap(w, h, bpp)) {}
    ~bitmap_ptr() { tesk_destroy_bitmap(b); }
    tbitmap* operator->() { return b; }
    operator tbitmap*() { return b; }
};

TEST(Draw, RectfillOrdersCornersAndClips) {
    bitmap_ptr b(8, 8, 8);
    // The corners are given in reverse; the fill still covers x 2..5 and y 3..5 inclusive, 12
    // pixels.
    tesk_rectfill(b, 5, 5, 2, 3, 1);
    points expected;
    for (int y = 3; y <= 5; y++)
        for (int x = 2; x <= 5; x++)
            expected.insert({x, y});
    EXPECT_EQ(set_pixels(b), expected);

    tesk_clear_bitmap(b);
    // The clip's far edges are exclusive. With x < 4 and y < 4, only row 3 at x 2 and 3 is left.
    tesk_set_clip(b, 0, 0, 4, 4);
    tesk_rectfill(b, 5, 5, 2, 3, 1);
    EXPECT_EQ(set_pixels(b), (points{{2, 3}, {3, 3}}));
}

TEST(Draw, RunsAndReadsStayInsideTheClip) {
    bitmap_ptr b(8, 8, 32);
    // Drawn before the clip is set, so this pixel exists, yet getpixel at (6,6) reads 0 while the
    // clip excludes it.
    tesk_putpixel(b, 6, 6, 0xFF123456);
    tesk_set_clip(b, 0, 0, 6, 6);
    tesk_hline(b, 0, 7, 6, 1); // row y1: one past the clip
    tesk_vline(b, 6, 0, 7, 1); // column x1
    EXPECT_EQ(set_pixels(b), (points{{6, 6}}));
    EXPECT_EQ(tesk_getpixel(b, 6, 6), 0u);
    // Reversed ends are swapped and cut to the clip: row 2 gets x 0..5, and (6,2) stays empty
    // after the reset.
    tesk_hline(b, 9, -3, 2, 0xFFFFFFFF);
    EXPECT_EQ(tesk_getpixel(b, 0, 2), 0xFFFFFFFFu);
    EXPECT_EQ(tesk_getpixel(b, 5, 2), 0xFFFFFFFFu);
    tesk_reset_clip(b);
    EXPECT_EQ(tesk_getpixel(b, 6, 2), 0u);
    EXPECT_EQ(tesk_getpixel(b, 6, 6), 0xFF123456u);
    // A null bitmap reads as 0, and a write to it has no effect.
    EXPECT_EQ(tesk_getpixel(nullptr, 0, 0), 0u);
    tesk_put_pixel(nullptr, 0, 0, 1);
}

TEST(Draw, LineStepsFromPixelCentres) {
    // A shallow line moves one row halfway along: (0,0)-(3,1) lights x 0,1 on row 0 and x 2,3 on
    // row 1. Swapping the ends lights the same pixels.
    struct {
        int xa, ya, xb, yb;
        points expected;
    } cases[] = {
        {0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        {3, 1, 0, 0, {{3, 1}, {2, 1}, {1, 0}, {0, 0}}},
        {2, 2, 2, 2, {{2, 2}}},
        {0, 0, 2, 2, {{0, 0}, {1, 1}, {2, 2}}},
        {-10, 4, 10, 4, {{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}, {5, 4}, {6, 4}, {7, 4}}},
        {-10, 1, -1, 6, {}}, // wholly left of the clip
        {2, -5, 2, -1, {}},  // wholly above
    };
    for (auto& c : cases) {
        bitmap_ptr b(8, 8, 8);
        tesk_line(b, c.xa, c.ya, c.xb, c.yb, 1);
        EXPECT_EQ(set_pixels(b), c.expected) << c.xa << "," << c.ya << " - " << c.xb << "," << c.yb;
    }
}

TEST(Draw, ClippedLineKeepsItsCourse) {
    // A diagonal through the clip's corners draws the part inside, and no more.
    bitmap_ptr b(16, 16, 8);
    // The line from (-20,-20) to (40,40) is cut to x = y = 4..11, eight pixels, with nothing off
    // the diagonal.
    tesk_set_clip(b, 4, 4, 12, 12);
    tesk_line(b, -20, -20, 40, 40, 1);
    points expected;
    for (int i = 4; i < 12; i++)
        expected.insert({i, i});
    EXPECT_EQ(set_pixels(b), expected);
}

// Drawing with corners partly and wholly outside never writes outside the clip rectangle,
// on either depth, and the clipping loop always ends.
TEST(Draw, ClippedDrawingNeverWritesOutside) {
    // Coordinates near a billion and at INT_MIN/INT_MAX push the clipping arithmetic to its
    // limits. The fixed seed 12345 makes the 400 random shapes repeat on every run.
    const int32_t far = 1000000000;
    struct shape {
        int32_t xa, ya, xb, yb;
    };
    std::vector<shape> shapes = {
        {-5, -5, 40, 40},
        {40, -5, -5, 40},
        {10, 10, 10, 10},
        {-3, 12, 30, 13},
        {12, -3, 13, 30},
        {0, 0, 31, 31},
        {-far, 5, far, 6},
        {5, -far, 6, far},
        {-far, -far, far, far},
        {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
        {INT_MAX, INT_MIN, INT_MIN, INT_MAX},
        {-100, 23, 23, -100},
        {31, 8, 8, 31},
        {7, 7, 24, 24},
        {8, 23, 23, 8},
        {-1, 16, 16, -1},
        {INT_MIN, 16, 16, 16},
        {30, 30, 40, 40},
        {-far, 8, 23, far},
    };
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int32_t> coord(-60, 90);
    for (int i = 0; i < 400; i++)
        shapes.push_back({coord(rng), coord(rng), coord(rng), coord(rng)});

    for (int bpp : {8, 32}) {
        for (auto& s : shapes) {
            bitmap_ptr b(32, 32, bpp);
            tesk_set_clip(b, 8, 8, 24, 24);
            tesk_line(b, s.xa, s.ya, s.xb, s.yb, 0xFFFFFFFF);
            tesk_rect(b, s.xa, s.ya, s.xb, s.yb, 0xFFFFFFFF);
            tesk_rectfill(b, s.xa, s.ya, s.xb, s.yb, 0xFFFFFFFF);
            tesk_hline(b, s.xa, s.xb, s.ya, 0xFFFFFFFF);
            tesk_vline(b, s.xa, s.ya, s.yb, 0xFFFFFFFF);
            tesk_rect_lit(b, s.xa, s.ya, s.xb, s.yb, 1, 2, 3);
            tesk_putpixel(b, s.xa, s.ya, 0xFFFFFFFF);
            // tesk_line_noclip is only called when the start x and end y are under 1000 in size,
            // and its pixels must also stay inside the clip.
            if (std::abs((int64_t)s.xa) < 1000 && std::abs((int64_t)s.yb) < 1000)
                tesk_line_noclip(b, s.xa, s.ya, s.xb, s.yb, 0xFFFFFFFF);
            // ASSERT_TRUE returns from the whole test, so the first stray pixel ends it and
            // reports the shape and depth.
            for (auto [x, y] : set_pixels(b))
                ASSERT_TRUE(x >= 8 && x < 24 && y >= 8 && y < 24)
                    << bpp << " bits: " << s.xa << "," << s.ya << " - " << s.xb << "," << s.yb << " wrote "
                    << x << "," << y;
        }
    }
}

TEST(Draw, RectOutlineAndBevel) {
    bitmap_ptr b(8, 8, 8);
    // Reversed corners still outline x 1..5 by y 1..4, inclusive on all four sides.
    tesk_rect(b, 5, 4, 1, 1, 1);
    points expected;
    for (int x = 1; x <= 5; x++)
        expected.insert({x, 1}), expected.insert({x, 4});
    for (int y = 1; y <= 4; y++)
        expected.insert({1, y}), expected.insert({5, y});
    EXPECT_EQ(set_pixels(b), expected);

    tesk_clear_bitmap(b);
    // With shade 1, fill 2 and light 3, the top edge and the top-right corner take 3 and the
    // bottom edge takes 1. The top-left and bottom-right corners and the interior take 2.
    tesk_rect_lit(b, 1, 1, 5, 4, 1, 2, 3);
    EXPECT_EQ(tesk_getpixel(b, 5, 1), 3u); // top right: light
    EXPECT_EQ(tesk_getpixel(b, 1, 4), 1u); // bottom left: shade
    EXPECT_EQ(tesk_getpixel(b, 1, 1), 2u); // top left keeps the fill
    EXPECT_EQ(tesk_getpixel(b, 5, 4), 2u); // bottom right too
    EXPECT_EQ(tesk_getpixel(b, 3, 1), 3u);
    EXPECT_EQ(tesk_getpixel(b, 3, 4), 1u);
    EXPECT_EQ(tesk_getpixel(b, 3, 2), 2u);
}

TEST(Palette, FadeMixesIntoTheCurrentPalette) {
    // Runs between tesk_video_init and tesk_video_exit because the result is read from
    // tesk_palette.
    tesk_video_init();
    tpalette a{}, b{};
    memset(a.rgb, 255, sizeof a.rgb);
    struct {
        int32_t t;
        uint8_t out;
    } cases[] = {{128, 127}, {-5, 255}, {0, 255}, {256, 0}, {300, 0}};
    for (auto& c : cases) {
        tesk_fade_palette_moment(&a, &b, c.t);
        EXPECT_EQ(tesk_palette->rgb[0], c.out) << c.t;
        EXPECT_EQ(tesk_palette->rgb[767], c.out) << c.t;
    }
    tesk_video_exit();
}

TEST(Palette, FindColourTakesTheLowestNearest) {
    tpalette p{};
    memset(p.rgb, 200, sizeof p.rgb);
    auto set = [&](int i, uint8_t r, uint8_t g, uint8_t b) {
        p.rgb[i * 3] = r, p.rgb[i * 3 + 1] = g, p.rgb[i * 3 + 2] = b;
    };
    set(3, 10, 10, 10);
    set(7, 30, 10, 10);
    set(9, 20, 20, 20);
    // Every other entry is grey 200. For (20,10,10), entries 3 and 7 are both 10² = 100 away, and
    // the lower index wins.
    EXPECT_EQ(tesk_find_colour(20, 10, 10, &p), 3); // 3 and 7 both 100 away
    EXPECT_EQ(tesk_find_colour(20, 20, 20, &p), 9);
    // Entry 0 and every unset entry match exactly, so the lowest, 0, is taken.
    EXPECT_EQ(tesk_find_colour(200, 200, 200, &p), 0);
    // Extreme inputs must not overflow the distance sum. Entry 7 wins, with the largest red among
    // the lowest greens.
    EXPECT_EQ(tesk_find_colour(INT_MAX, INT_MIN, 0, &p), 7);
}

TEST(Draw, ConvertBitmapBetweenDepths) {
    tpalette p{};
    p.rgb[0] = 1, p.rgb[1] = 2, p.rgb[2] = 3;
    p.rgb[3] = 0x10, p.rgb[4] = 0x20, p.rgb[5] = 0x30;
    bitmap_ptr eight(2, 1, 8), wide(2, 1, 32), other(3, 1, 32);
    eight->pixels[0] = 0, eight->pixels[1] = 1;
    // Index 0 keeps its RGB but gets alpha 0; other indices get alpha 0xFF.
    tesk_convert_bitmap(eight, wide, &p);
    EXPECT_EQ(tesk_getpixel(wide, 0, 0), 0x00010203u); // index 0 turns transparent
    EXPECT_EQ(tesk_getpixel(wide, 1, 0), 0xFF102030u);
    // A target of a different size is left as it was, all zero.
    tesk_convert_bitmap(eight, other, &p);
    EXPECT_TRUE(set_pixels(other).empty());

    // Back to 8 bits: the first entry closer than 27 (squared) wins at once.
    for (int i = 2; i < 256; i++)
        p.rgb[i * 3] = p.rgb[i * 3 + 1] = p.rgb[i * 3 + 2] = 250;
    p.rgb[6] = 0x12, p.rgb[7] = 0x22, p.rgb[8] = 0x32; // entry 2, exact match of pixel 1 + 2
    tesk_putpixel(wide, 1, 0, 0xFF122232);
    bitmap_ptr back(2, 1, 8);
    // Pixel 1 (0x12,0x22,0x32) is 2² × 3 = 12 from entry 1, under 27, so entry 1 is chosen before
    // the exact entry 2 is reached.
    tesk_convert_bitmap(wide, back, &p);
    EXPECT_EQ(tesk_getpixel(back, 0, 0), 0u);
    EXPECT_EQ(tesk_getpixel(back, 1, 0), 1u); // entry 1 is 12 away: taken before the exact entry 2
}

TEST(Voxmap, LinesBoxesAndBounds) {
    tvoxmap* v = tesk_create_voxmap(6, 6, 6);
    // The end point is not drawn: x 0..3 get 5 and x 4 stays 0.
    tesk_line3d(v, 0, 0, 0, 4, 0, 0, 5);
    for (int x = 0; x < 6; x++)
        EXPECT_EQ(tesk_getvoxel(v, x, 0, 0), x < 4 ? 5u : 0u) << x;
    // A line of zero length still sets its one voxel.
    tesk_line3d(v, 2, 2, 2, 2, 2, 2, 6);
    EXPECT_EQ(tesk_getvoxel(v, 2, 2, 2), 6u);
    tesk_clear_voxmap(v);
    tesk_box(v, 1, 1, 1, 4, 4, 4, 7);
    int count = 0;
    for (int z = 0; z < 6; z++)
        for (int y = 0; y < 6; y++)
            for (int x = 0; x < 6; x++)
                count += tesk_getvoxel(v, x, y, z) == 7;
    // 12 edges with two inner voxels each, plus 8 corners: 24 + 8 = 32.
    EXPECT_EQ(count, 32); // the skeleton of a 4-voxel cube: 8 corners, 2 more on each edge
    for (int corner = 0; corner < 8; corner++)
        EXPECT_EQ(tesk_getvoxel(v, corner & 1 ? 4 : 1, corner & 2 ? 4 : 1, corner & 4 ? 4 : 1), 7u) << corner;
    // The clip holds only z = 0, so the write at z 3 is dropped and the one at z 0 lands.
    tesk_set_voxmap_clip(v, 0, 0, 0, 6, 6, 1);
    tesk_putvoxel(v, 3, 3, 3, 9);
    EXPECT_EQ(tesk_getvoxel(v, 3, 3, 3), 0u);
    tesk_putvoxel(v, 3, 3, 0, 9);
    EXPECT_EQ(tesk_getvoxel(v, 3, 3, 0), 9u);
    // Reads outside the map, past the far edge or below zero, give 0.
    EXPECT_EQ(tesk_getvoxel(v, 6, 0, 0), 0u);
    EXPECT_EQ(tesk_getvoxel(v, 0, 0, -1), 0u);
    // A null voxmap is ignored.
    tesk_line3d(nullptr, 0, 0, 0, 1, 1, 1, 1);
    tesk_destroy_voxmap(v);
}

} // namespace
