// Placeholders until the bitmap module arrives: making and freeing 8-bit bitmaps and
// their clip rectangles.
#include "tesk.h"

// Makes a zeroed bitmap from a struct, one pixel block whose rows are padded to four bytes, and a
// table of row pointers into it, with the clip covering the whole bitmap. Destroy frees all three,
// and set_clip clamps a rectangle to the bitmap's edges.
tbitmap* tesk_create_bitmap(int32_t w, int32_t h, int32_t bpp) {
    if (w <= 0 || h <= 0) return nullptr;
    auto* b = static_cast<tbitmap*>(tesk_calloc(sizeof(tbitmap)));
    if (!b) return nullptr;
    // Rows round up to four bytes: w 10 gives pitch 12 at 8 bits and 40 at 32 bits.
    uint32_t pitch = ((uint32_t)w * (uint32_t)(bpp / 8) + 3u) & ~3u;
    b->w = w;
    b->h = h;
    b->bpp = bpp;
    b->pixels = static_cast<uint8_t*>(tesk_calloc(pitch * (uint32_t)h));
    b->rows = static_cast<uint8_t**>(tesk_calloc((uint32_t)(sizeof(uint8_t*) * (size_t)h)));
    if (!b->pixels || !b->rows) {
        tesk_free(b->pixels);
        tesk_free(b->rows);
        tesk_free(b);
        return nullptr;
    }
    for (int32_t y = 0; y < h; y++)
        b->rows[y] = b->pixels + pitch * (uint32_t)y;
    tesk_reset_clip(b);
    return b;
}

void tesk_destroy_bitmap(tbitmap* b) {
    if (!b) return;
    tesk_free(b->pixels);
    tesk_free(b->rows);
    tesk_free(b);
}

void tesk_reset_clip(tbitmap* b) {
    if (!b) return;
    b->x0 = 0;
    b->y0 = 0;
    b->x1 = b->w;
    b->y1 = b->h;
}

void tesk_set_clip(tbitmap* b, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    if (!b) return;
    b->x0 = x0 > 0 ? x0 : 0;
    b->y0 = y0 > 0 ? y0 : 0;
    b->x1 = x1 < b->w ? x1 : b->w;
    b->y1 = y1 < b->h ? y1 : b->h;
}
