// Bitmap, palette and voxel-map operations: creation and clipping, pixel-level drawing,
// blits, sprites and scaling, and the road from a blit to the window.
#pragma once

#include "tesk_bitmap.h"

#include <cstdint>

// ---- bitmaps, palettes, voxel maps and clipping ----

// The clip rectangle saved by tesk_save_clip: x0, x1, y0, y1. One slot; saves do not nest.
extern int32_t tesk_clipdat[4];

// Null for non-positive sides, sizes over the allocator's limit or a failed allocation.
tbitmap* tesk_create_bitmap(int32_t w, int32_t h, int32_t bpp);
void tesk_destroy_bitmap(tbitmap* b);
void tesk_clear_bitmap(tbitmap* b);
void tesk_set_clip(tbitmap* b, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void tesk_reset_clip(tbitmap* b);
void tesk_save_clip(tbitmap* b);
void tesk_restore_clip(tbitmap* b);

tpalette* tesk_create_palette();
void tesk_destroy_palette(tpalette* p);

tvoxmap* tesk_create_voxmap(int32_t w, int32_t h, int32_t d);
void tesk_destroy_voxmap(tvoxmap* v);
void tesk_clear_voxmap(tvoxmap* v);
void tesk_set_voxmap_clip(tvoxmap* v, int32_t x0, int32_t y0, int32_t z0, int32_t x1, int32_t y1, int32_t z1);
void tesk_reset_voxmap_clip(tvoxmap* v);

// ---- drawing primitives ----
// Corners are inclusive and may come in any order; every write stays inside the clip
// rectangle; null bitmaps and tesk_screen draw nothing.

void tesk_putpixel(tbitmap* b, int32_t x, int32_t y, uint32_t colour);
void tesk_put_pixel(tbitmap* b, int32_t x, int32_t y, uint32_t colour);
uint32_t tesk_getpixel(tbitmap* b, int32_t x, int32_t y);
void tesk_hline(tbitmap* b, int32_t xa, int32_t xb, int32_t y, uint32_t colour);
void tesk_vline(tbitmap* b, int32_t x, int32_t ya, int32_t yb, uint32_t colour);
void tesk_line(tbitmap* b, int32_t xa, int32_t ya, int32_t xb, int32_t yb, uint32_t colour);
void tesk_line_noclip(tbitmap* b, int32_t xa, int32_t ya, int32_t xb, int32_t yb, uint32_t colour);
// Outcode: 1 left of x0, 2 above y0, 4 at or right of x1, 8 at or below y1.
int32_t code_point(tbitmap* b, int32_t x, int32_t y);
void tesk_rect(tbitmap* b, int32_t xa, int32_t ya, int32_t xb, int32_t yb, uint32_t colour);
void tesk_rectfill(tbitmap* b, int32_t xa, int32_t ya, int32_t xb, int32_t yb, uint32_t colour);
void tesk_rect_lit(tbitmap* b, int32_t xa, int32_t ya, int32_t xb, int32_t yb, uint32_t shade, uint32_t fill,
                   uint32_t light);
void tesk_fade_palette_moment(tpalette* a, tpalette* b, int32_t t);
int32_t tesk_find_colour(int32_t r, int32_t g, int32_t b, tpalette* palette);
void tesk_convert_bitmap(tbitmap* source, tbitmap* destination, tpalette* palette);
void tesk_draw_texture();

void tesk_putvoxel(tvoxmap* v, int32_t x, int32_t y, int32_t z, uint32_t colour);
uint32_t tesk_getvoxel(tvoxmap* v, int32_t x, int32_t y, int32_t z);
void tesk_line3d(tvoxmap* v, int32_t xa, int32_t ya, int32_t za, int32_t xb, int32_t yb, int32_t zb,
                 uint32_t colour);
void tesk_box(tvoxmap* v, int32_t xa, int32_t ya, int32_t za, int32_t xb, int32_t yb, int32_t zb,
              uint32_t colour);
void tesk_boxfill(tvoxmap* v, int32_t xa, int32_t ya, int32_t za, int32_t xb, int32_t yb, int32_t zb,
                  uint32_t colour);

// ---- blits, sprites and scaling ----

// The enlarged copy of the presented bitmap, remade only when its size changes.
extern tbitmap* fattened_back_page;

// Clips a blit rectangle in place against the source's size and the destination's clip
// rectangle; a rejected rectangle leaves h = 0.
void tesk_clip(tbitmap* source, tbitmap* destination, int32_t* sx, int32_t* sy, int32_t* dx, int32_t* dy,
               int32_t* w, int32_t* h);
// Whether the top-left w x h pixels of two bitmaps of one depth, both at least that size,
// are equal; false for bitmaps without pixels or of other sizes.
bool tesk_same_pixels(const tbitmap* a, const tbitmap* b, int32_t w, int32_t h);
// Returns the present function's result when the destination is tesk_screen, else 0.
int tesk_blit(tbitmap* source, tbitmap* destination, int32_t sx, int32_t sy, int32_t dx, int32_t dy,
              int32_t w, int32_t h);
int tesk_draw_sprite(tbitmap* source, tbitmap* destination, int32_t sx, int32_t sy, int32_t dx, int32_t dy,
                     int32_t w, int32_t h);
void tesk_draw_sprite8(tbitmap* source, tbitmap* destination, int32_t sx, int32_t sy, int32_t dx, int32_t dy,
                       int32_t w, int32_t h);
void tesk_draw_sprite32(tbitmap* source, tbitmap* destination, int32_t sx, int32_t sy, int32_t dx, int32_t dy,
                        int32_t w, int32_t h);
uint32_t tesk_blend32(uint32_t t, uint32_t s, uint32_t a);
// flags: 1 = transparent.
void tesk_stretch_blit(tbitmap* source, tbitmap* destination, int32_t dx, int32_t dy, int32_t dw, int32_t dh,
                       int32_t flags);
// flags: 1 = mirrored left-right.
void tesk_draw_sprite_col(tbitmap* source, tbitmap* destination, int32_t sx, int32_t sy, int32_t dx,
                          int32_t dy, int32_t w, int32_t h, uint32_t colour, int32_t flags);
void tesk_draw_sprite_pal(tbitmap* source, tbitmap* destination, int32_t sx, int32_t sy, int32_t dx,
                          int32_t dy, int32_t w, int32_t h, const uint8_t* table);
void tesk_draw_sprite_shadow(tbitmap* source, tbitmap* destination, int32_t sx, int32_t sy, int32_t dx,
                             int32_t dy, int32_t w, int32_t h, const uint8_t* table);
void tesk_draw_sprite_h(tbitmap* source, tbitmap* destination, int32_t sx, int32_t sy, int32_t dx, int32_t dy,
                        int32_t w, int32_t h);
void tesk_draw_sprite8_h(tbitmap* source, tbitmap* destination, int32_t sx, int32_t sy, int32_t dx,
                         int32_t dy, int32_t w, int32_t h);
void tesk_draw_voxmap(tvoxmap* source, tvoxmap* destination, int32_t x, int32_t y, int32_t z);
void tesk_blit_voxmap(tvoxmap* source, tvoxmap* destination, int32_t x, int32_t y, int32_t z);
void tesk_draw_voxmap_matrix(tvoxmap* v, int32_t scale);
int tesk_get_pixel_perfect();
int32_t tesk_get_preblit_scale();
