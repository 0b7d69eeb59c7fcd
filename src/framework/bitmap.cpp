// Bitmaps, palettes and voxel maps: creation, destruction and clip rectangles.
#include "tesk.h"

#include <algorithm>
#include <cstring>

// The one saved clip rectangle, held in the order x0, x1, y0, y1. A second save overwrites the
// first, and any bitmap can restore it.
int32_t tesk_clipdat[4];

// Sizes come from image files and pod chunks, so they are computed wide and refused
// above what the allocator hands out.
static bool size_fits(int64_t bytes) {
    // Zero and negative sizes are refused too, so a -1 from product() fails here like any
    // oversized request.
    return bytes > 0 && bytes <= (int64_t)TMEM_LIMIT;
}

// a x b x c, or -1 when the product is past the limit (each factor positive).
static int64_t product(int64_t a, int64_t b, int64_t c) {
    // The limit is tested on a x b before the third factor is applied, and the result is either
    // the exact product or -1 for too big.
    if (a * b > (int64_t)TMEM_LIMIT) return -1;
    int64_t ab = a * b;
    return ab * c > (int64_t)TMEM_LIMIT ? -1 : ab * c;
}

// A record followed by its row table, over pixels the caller provides.
static tbitmap* create_record(int32_t w, int32_t h, int32_t bpp, uint8_t* pixels) {
    // The row table sits in the same allocation right after the record, so h pointers are added to
    // its size and one free of the record releases both.
    int64_t record_bytes = (int64_t)sizeof(tbitmap) + (int64_t)h * (int64_t)sizeof(uint8_t*);
    if (!size_fits(record_bytes)) return nullptr;
    auto* b = static_cast<tbitmap*>(tesk_calloc((uint32_t)record_bytes));
    if (!b) return nullptr;
    b->w = w;
    b->h = h;
    b->bpp = bpp;
    b->pixels = pixels;
    // b + 1 is the first byte past the record, which is where the row table starts.
    b->rows = reinterpret_cast<uint8_t**>(b + 1);
    // Rows are packed back to back. With w = 10 and bpp = 32 the stride is 40 bytes, so row 3
    // starts at pixels + 120.
    size_t stride = (size_t)w * (size_t)(bpp / 8);
    for (int32_t i = 0; i < h; i++)
        b->rows[i] = pixels + (size_t)i * stride;
    b->flags = 0;
    // The clip starts as the whole bitmap and is half-open: x runs over [0, w) and y over [0, h).
    b->x0 = 0, b->x1 = w, b->y0 = 0, b->y1 = h;
    return b;
}

tbitmap* tesk_create_bitmap(int32_t w, int32_t h, int32_t bpp) {
    // bpp below 8 is refused because bytes per pixel is bpp / 8, which would be zero.
    if (w <= 0 || h <= 0 || bpp < 8) return nullptr;
    int64_t bytes = product(w, h, bpp / 8);
    if (!size_fits(bytes)) return nullptr;
    auto* pixels = static_cast<uint8_t*>(tesk_calloc((uint32_t)bytes));
    if (!pixels) return nullptr;
    tbitmap* b = create_record(w, h, bpp, pixels);
    // If the record cannot be made, the pixel block allocated just above is freed before giving
    // up.
    if (!b) {
        tesk_free(pixels);
        return nullptr;
    }
    // Each successful create adds one to this count of live objects, and each destroy takes one
    // away.
    tesk_items_created++;
    return b;
}

void tesk_destroy_bitmap(tbitmap* b) {
    if (!b) return;
    // The pixel pointer is read from the record, so it is freed first, while the record is still
    // valid.
    tesk_free(b->pixels);
    tesk_free(b);
    tesk_items_created--;
}

void tesk_clear_bitmap(tbitmap* b) {
    // The screen bitmap and records without pixels are never cleared here.
    if (!b || b == tesk_screen || !b->pixels) return;
    size_t stride = (size_t)b->w * (size_t)(b->bpp / 8);
    // When the last row lies exactly (h-1) strides past the first, one memset covers all the rows.
    // Otherwise each row is cleared on its own below.
    if (b->h > 0 && b->rows[b->h - 1] == b->rows[0] + (size_t)(b->h - 1) * stride) {
        // The rows are evenly spaced: with the ends one block apart, they are one block.
        memset(b->rows[0], 0, stride * (size_t)b->h);
        return;
    }
    for (int32_t y = 0; y < b->h; y++)
        memset(b->rows[y], 0, stride);
}

void tesk_set_clip(tbitmap* b, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    if (!b) return;
    // The requested rectangle is intersected with the bitmap bounds. An inverted result such as x0
    // >= x1 is kept as it is and describes an empty area.
    b->x0 = std::max(x0, 0);
    b->y0 = std::max(y0, 0);
    b->x1 = std::min(x1, b->w);
    b->y1 = std::min(y1, b->h);
}

void tesk_reset_clip(tbitmap* b) {
    if (!b) return;
    b->x0 = 0, b->x1 = b->w, b->y0 = 0, b->y1 = b->h;
}

void tesk_save_clip(tbitmap* b) {
    if (!b) return;
    tesk_clipdat[0] = b->x0, tesk_clipdat[1] = b->x1, tesk_clipdat[2] = b->y0, tesk_clipdat[3] = b->y1;
}

// The slot may hold another bitmap's rectangle, so it is bounded to this one's size.
void tesk_restore_clip(tbitmap* b) {
    // The slot holds x0, x1, y0, y1, while tesk_set_clip takes x0, y0, x1, y1, so the middle
    // indices are swapped here.
    tesk_set_clip(b, tesk_clipdat[0], tesk_clipdat[2], tesk_clipdat[1], tesk_clipdat[3]);
}

tpalette* tesk_create_palette() {
    auto* p = static_cast<tpalette*>(tesk_calloc(sizeof(tpalette)));
    if (p) tesk_items_created++;
    return p;
}

void tesk_destroy_palette(tpalette* p) {
    if (!p) return;
    tesk_free(p);
    tesk_items_created--;
}

tvoxmap* tesk_create_voxmap(int32_t w, int32_t h, int32_t d) {
    if (w <= 0 || h <= 0 || d <= 0) return nullptr;
    int64_t bytes = product(w, h, d);
    // The voxmap record carries its table of d layer pointers right after itself, in the same way
    // as a bitmap's row table.
    int64_t record_bytes = (int64_t)sizeof(tvoxmap) + (int64_t)d * (int64_t)sizeof(tbitmap*);
    if (!size_fits(bytes) || !size_fits(record_bytes)) return nullptr;
    auto* v = static_cast<tvoxmap*>(tesk_calloc((uint32_t)record_bytes));
    if (!v) return nullptr;
    // All voxels are one block of w*h*d bytes, and layer z starts at z*w*h. With w = 4 and h = 3,
    // layer 2 starts at byte 24.
    v->voxels = static_cast<uint8_t*>(tesk_calloc((uint32_t)bytes));
    v->layers = reinterpret_cast<tbitmap**>(v + 1);
    v->w = w, v->h = h, v->d = d;
    // If the voxel block could not be allocated, the layer loop is skipped and control goes
    // straight to cleanup.
    bool ok = v->voxels != nullptr;
    for (int32_t z = 0; ok && z < d; z++) {
        // Each layer is a bare bitmap record that points into the shared voxel block. Layers are
        // therefore released with tesk_free, not tesk_destroy_bitmap, which would also free their
        // pixels.
        v->layers[z] = create_record(w, h, 8, v->voxels + (size_t)z * (size_t)w * (size_t)h);
        ok = v->layers[z] != nullptr;
    }
    if (!ok) {
        for (int32_t z = 0; z < d; z++)
            tesk_free(v->layers[z]);
        tesk_free(v->voxels);
        tesk_free(v);
        return nullptr;
    }
    v->x0 = 0, v->x1 = w, v->y0 = 0, v->y1 = h, v->z0 = 0, v->z1 = d;
    tesk_items_created++;
    return v;
}

void tesk_destroy_voxmap(tvoxmap* v) {
    if (!v) return;
    for (int32_t z = 0; z < v->d; z++)
        tesk_free(v->layers[z]);
    tesk_free(v->voxels);
    tesk_free(v);
    tesk_items_created--;
}

void tesk_clear_voxmap(tvoxmap* v) {
    if (!v || !v->voxels) return;
    // One memset clears every layer, because all layers share the one block.
    memset(v->voxels, 0, (size_t)v->w * (size_t)v->h * (size_t)v->d);
}

void tesk_set_voxmap_clip(tvoxmap* v, int32_t x0, int32_t y0, int32_t z0, int32_t x1, int32_t y1,
                          int32_t z1) {
    if (!v) return;
    v->x0 = std::max(x0, 0), v->x1 = std::min(x1, v->w);
    v->y0 = std::max(y0, 0), v->y1 = std::min(y1, v->h);
    v->z0 = std::max(z0, 0), v->z1 = std::min(z1, v->d);
    // A layer whose index lies outside the z0..z1 passed in gets an all-zero clip, which hides it.
    // The other layers take the map's clamped x and y bounds.
    for (int32_t z = 0; z < v->d; z++) {
        tbitmap* layer = v->layers[z];
        if (z < z0 || z >= z1) {
            layer->x0 = layer->x1 = layer->y0 = layer->y1 = 0;
            continue;
        }
        layer->x0 = v->x0, layer->x1 = std::min(v->x1, layer->w);
        layer->y0 = v->y0, layer->y1 = std::min(v->y1, layer->h);
    }
}

void tesk_reset_voxmap_clip(tvoxmap* v) {
    if (!v) return;
    v->x0 = 0, v->x1 = v->w, v->y0 = 0, v->y1 = v->h, v->z0 = 0, v->z1 = v->d;
    for (int32_t z = 0; z < v->d; z++) {
        tbitmap* layer = v->layers[z];
        // Layers are created as big as the map, so the min only caps the clip at the layer's own
        // size.
        layer->x0 = 0, layer->x1 = std::min(v->w, layer->w);
        layer->y0 = 0, layer->y1 = std::min(v->h, layer->h);
    }
}
