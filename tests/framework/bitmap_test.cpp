// Bitmaps, palettes, voxel maps and their clip rectangles.
#include "tesk.h"

#include <gtest/gtest.h>
#include <climits>
#include <cstring>

namespace {

// The clip fields in the bitmap's order x0, x1, y0, y1, with x1 and y1 exclusive; tesk_set_clip
// takes them as x0, y0, x1, y1.
struct clip4 {
    int32_t x0, x1, y0, y1;
};

clip4 clip_of(const tbitmap* b) {
    return {b->x0, b->x1, b->y0, b->y1};
}

bool operator==(const clip4& a, const clip4& b) {
    return a.x0 == b.x0 && a.x1 == b.x1 && a.y0 == b.y0 && a.y1 == b.y1;
}

TEST(Bitmap, RefusedSizesGiveNullAndCountNothing) {
    // Zero or negative sizes and depths are refused, and so are byte counts too large to allocate
    // or to hold in 32 bits.
    struct {
        int32_t w, h, bpp;
    } cases[] = {{0, 5, 8},
                 {5, -1, 8},
                 {INT_MIN, 5, 32},
                 {5, 5, 0},
                 {5, 5, -32},
                 // 64 GiB and 16 GiB: too big for the allocator, and would wrap in 32 bits.
                 {65536, 65536, 128},
                 {65536, 65536, 32},
                 {INT_MAX, INT_MAX, 32},
                 {1, INT_MAX, 8}};
    int32_t before = tesk_items_created;
    for (auto& c : cases) {
        EXPECT_EQ(tesk_create_bitmap(c.w, c.h, c.bpp), nullptr) << c.w << "x" << c.h << "x" << c.bpp;
    }
    // A refused bitmap leaves the item count unchanged.
    EXPECT_EQ(tesk_items_created, before);
}

TEST(Bitmap, NewBitmapLayoutAndCount) {
    int32_t before = tesk_items_created;
    tbitmap* b = tesk_create_bitmap(3, 2, 32);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(tesk_items_created, before + 1);
    EXPECT_EQ(b->bpp, 32);
    EXPECT_EQ(b->flags, 0);
    EXPECT_EQ(b->rows[0], b->pixels);
    // Each row is 3 pixels of 4 bytes, so rows are 12 bytes apart, and the 24 pixel bytes start
    // zeroed.
    EXPECT_EQ(b->rows[1] - b->rows[0], 12);
    for (int i = 0; i < 24; i++)
        EXPECT_EQ(b->pixels[i], 0);
    // The full clip runs from 0 to the width and height, exclusive.
    EXPECT_TRUE(clip_of(b) == (clip4{0, 3, 0, 2}));
    // The row table lives right behind the record.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(b->rows), reinterpret_cast<uint8_t*>(b + 1));
    memset(b->pixels, 0x5A, 24);
    tesk_clear_bitmap(b);
    for (int i = 0; i < 24; i++)
        EXPECT_EQ(b->pixels[i], 0);
    tesk_destroy_bitmap(b);
    tesk_destroy_bitmap(nullptr);
    EXPECT_EQ(tesk_items_created, before);
}

TEST(Bitmap, SetClipBoundsToTheBitmap) {
    tbitmap* b = tesk_create_bitmap(128, 128, 8);
    // Corners outside the bitmap are pulled in to its edges.
    tesk_set_clip(b, -5, -5, 1000, 1000);
    EXPECT_TRUE(clip_of(b) == (clip4{0, 128, 0, 128}));
    // A reversed rectangle is kept as given, and every drawing call below then draws nothing.
    tesk_set_clip(b, 10, 10, 5, 5);
    EXPECT_TRUE(clip_of(b) == (clip4{10, 5, 10, 5}));
    tesk_rectfill(b, 0, 0, 127, 127, 7);
    tesk_line(b, 0, 0, 127, 127, 7);
    tesk_putpixel(b, 7, 7, 7);
    for (int i = 0; i < 128 * 128; i++)
        ASSERT_EQ(b->pixels[i], 0);
    tesk_reset_clip(b);
    EXPECT_TRUE(clip_of(b) == (clip4{0, 128, 0, 128}));
    tesk_destroy_bitmap(b);
}

TEST(Bitmap, SavedClipIsOneSlotAndRestoresBounded) {
    tbitmap* a = tesk_create_bitmap(16, 16, 8);
    tbitmap* b = tesk_create_bitmap(64, 64, 8);
    tesk_set_clip(a, 1, 2, 3, 4);
    tesk_set_clip(b, 5, 6, 7, 8);
    // One saved slot serves all bitmaps, so saving b overwrites a's save and restoring a gives b's
    // rectangle.
    tesk_save_clip(a);
    tesk_save_clip(b);
    tesk_restore_clip(a);
    EXPECT_TRUE(clip_of(a) == (clip4{5, 7, 6, 8}));
    // A larger bitmap's rectangle is held within the smaller one it is restored into.
    tesk_reset_clip(b);
    tesk_save_clip(b);
    tesk_restore_clip(a);
    EXPECT_TRUE(clip_of(a) == (clip4{0, 16, 0, 16}));
    tesk_destroy_bitmap(a);
    tesk_destroy_bitmap(b);
}

TEST(Bitmap, ScreenRecordIsNeverWritten) {
    // The record is copied and put back because the test rewrites its size. Its pixels pointer is
    // null, drawing calls leave it so, and reading gives 0.
    tbitmap saved = *tesk_screen;
    tesk_screen->w = tesk_screen->h = 64;
    tesk_screen->bpp = 32;
    tesk_reset_clip(tesk_screen);
    tesk_clear_bitmap(tesk_screen);
    tesk_putpixel(tesk_screen, 1, 1, 1);
    tesk_hline(tesk_screen, 0, 10, 1, 1);
    tesk_vline(tesk_screen, 1, 0, 10, 1);
    tesk_line(tesk_screen, 0, 0, 10, 7, 1);
    tesk_rectfill(tesk_screen, 0, 0, 10, 10, 1);
    tesk_rect(tesk_screen, 0, 0, 10, 10, 1);
    EXPECT_EQ(tesk_getpixel(tesk_screen, 1, 1), 0u);
    EXPECT_EQ(tesk_screen->pixels, nullptr);
    *tesk_screen = saved;
}

TEST(Palette, NewPaletteIsBlackAndCounted) {
    int32_t before = tesk_items_created;
    tpalette* p = tesk_create_palette();
    ASSERT_NE(p, nullptr);
    for (uint8_t c : p->rgb)
        EXPECT_EQ(c, 0);
    EXPECT_EQ(tesk_items_created, before + 1);
    tesk_destroy_palette(p);
    tesk_destroy_palette(nullptr);
    EXPECT_EQ(tesk_items_created, before);
}

TEST(Voxmap, ClipBoxGivesLayerClips) {
    int32_t before = tesk_items_created;
    tvoxmap* v = tesk_create_voxmap(4, 4, 3);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(tesk_items_created, before + 1);
    // Layers share the voxel block.
    EXPECT_EQ(v->layers[2]->pixels, v->voxels + 32);
    // The z range 1 to 2 is exclusive at the top. Only layer 1 gets the 1..3 rectangle, and the
    // other layers get an empty clip.
    tesk_set_voxmap_clip(v, 1, 1, 1, 3, 3, 2);
    EXPECT_TRUE(clip_of(v->layers[1]) == (clip4{1, 3, 1, 3}));
    EXPECT_TRUE(clip_of(v->layers[0]) == (clip4{0, 0, 0, 0}));
    EXPECT_TRUE(clip_of(v->layers[2]) == (clip4{0, 0, 0, 0}));
    // The box covers the whole map, but only the clipped voxels are written.
    tesk_boxfill(v, 0, 0, 0, 3, 3, 2, 9);
    for (int z = 0; z < 3; z++)
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 4; x++) {
                bool in = z == 1 && x >= 1 && x < 3 && y >= 1 && y < 3;
                EXPECT_EQ(tesk_getvoxel(v, x, y, z), in ? 9u : 0u) << x << "," << y << "," << z;
            }
    tesk_reset_voxmap_clip(v);
    EXPECT_TRUE(clip_of(v->layers[2]) == (clip4{0, 4, 0, 4}));
    // Resetting restores the full depth as well as the layer rectangles.
    EXPECT_EQ(v->z1, 3);
    tesk_clear_voxmap(v);
    EXPECT_EQ(tesk_getvoxel(v, 1, 1, 1), 0u);
    tesk_destroy_voxmap(v);
    tesk_destroy_voxmap(nullptr);
    EXPECT_EQ(tesk_items_created, before);
    // A zero dimension or an overflowing size gives null.
    EXPECT_EQ(tesk_create_voxmap(4, 0, 3), nullptr);
    EXPECT_EQ(tesk_create_voxmap(65536, 65536, 65536), nullptr);
}

} // namespace
