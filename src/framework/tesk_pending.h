// Bitmap calls that the cartridge code needs before the bitmap module arrives; its real
// versions replace pending_bitmaps.cpp.
#pragma once

#include <cstdint>

struct tbitmap;

tbitmap* tesk_create_bitmap(int32_t w, int32_t h, int32_t bpp);
void tesk_destroy_bitmap(tbitmap* bitmap);
void tesk_reset_clip(tbitmap* bitmap);
void tesk_set_clip(tbitmap* bitmap, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
