// Rectangle copies between bitmaps: opaque blits with 8-to-32-bit conversion, sprites,
// scaled copies, the voxel-map layer blits, and the hand-over of the back page to the host.
#include "tesk.h"

#include <algorithm>
#include <cstring>

// The cached enlarged copy of the back page is kept between frames. It is rebuilt only when the
// source size, depth or scale factor changes.
tbitmap* fattened_back_page = nullptr;

namespace {

// The screen bitmap counts as having no pixels, so the scaled and special sprite paths never write
// to it.
bool has_pixels(const tbitmap* b) {
    return b && b->pixels && b != tesk_screen;
}

int32_t clamp32(int64_t v) {
    // Saturates the 64-bit clip results, so an extreme input cannot wrap around when stored back
    // into 32 bits.
    return (int32_t)std::clamp<int64_t>(v, INT32_MIN, INT32_MAX);
}

uint32_t* row32(tbitmap* b, int32_t y) {
    return reinterpret_cast<uint32_t*>(b->rows[y]);
}

struct blit_rect {
    int32_t sx, sy, dx, dy, w, h;
};

// Clips a copy of the arguments and returns the accepted rectangle as one value.
blit_rect clipped(tbitmap* source, tbitmap* destination, int32_t sx, int32_t sy, int32_t dx, int32_t dy,
                  int32_t w, int32_t h) {
    blit_rect r{sx, sy, dx, dy, w, h};
    tesk_clip(source, destination, &r.sx, &r.sy, &r.dx, &r.dy, &r.w, &r.h);
    return r;
}

// Only the size is tested. A rejection by tesk_clip sets just h to 0.
bool empty(const blit_rect& r) {
    return r.w <= 0 || r.h <= 0;
}

uint32_t blend_keep_alpha(uint32_t t, uint32_t s) {
    // The colour channels come from blending by the source's top byte. The destination keeps its
    // own alpha byte, since tesk_blend32 returns only the low 24 bits.
    return (t & 0xFF000000u) | tesk_blend32(t, s, s >> 24);
}

// Whether rows y..y+h-1 of b follow each other in memory. A bitmap's rows are evenly
// spaced, so the two end rows tell.
bool rows_are_one_block(const tbitmap* b, int32_t y, int32_t h) {
    size_t stride = (size_t)b->w * (size_t)(b->bpp / 8);
    // For example, with w = 10, bpp = 8, y = 2 and h = 3, rows[4] must equal rows[2] + 20.
    return b->rows[y + h - 1] == b->rows[y] + (size_t)(h - 1) * stride;
}

const tpalette* current_palette() {
    // Without a palette every index maps to black with all channels zero, instead of being read
    // through a null pointer.
    static const tpalette black{};
    return tesk_palette ? tesk_palette : &black;
}

} // namespace

void tesk_clip(tbitmap* source, tbitmap* destination, int32_t* sx_, int32_t* sy_, int32_t* dx_, int32_t* dy_,
               int32_t* w_, int32_t* h_) {
    // Wide arithmetic: callers pass offsets from anywhere, and only an accepted rectangle
    // has to fit back into 32 bits.
    int64_t sx = *sx_, sy = *sy_, dx = *dx_, dy = *dy_, w = *w_, h = *h_;
    // The usable destination area is its clip rectangle intersected with its bounds.
    int64_t x0 = std::max(destination->x0, 0), y0 = std::max(destination->y0, 0);
    int64_t x1 = std::min(destination->x1, destination->w), y1 = std::min(destination->y1, destination->h);
    // This rejects only rectangles that start beyond the far edges. Rectangles that start before
    // the near edges are trimmed below.
    if (sx >= source->w || sy >= source->h || dx >= x1 || dy >= y1) {
        *h_ = 0;
        return;
    }
    // A negative source start shortens the width and moves the destination by the same amount. For
    // example sx = -3, w = 10, dx = 5 becomes sx = 0, w = 7, dx = 8.
    if (sx < 0) w += sx, dx -= sx, sx = 0;
    if (sy < 0) h += sy, dy -= sy, sy = 0;
    if (sx + w > source->w) w = source->w - sx;
    if (sy + h > source->h) h = source->h - sy;
    // The same trim is made against the destination's left clip edge, with the source start moved
    // in step.
    if (dx < x0) {
        int64_t k = x0 - dx;
        w -= k, sx += k, dx = x0;
    }
    if (dy < y0) {
        int64_t k = y0 - dy;
        h -= k, sy += k, dy = y0;
    }
    // The width or height can end up zero or negative here. Callers test for that with empty().
    if (dx + w > x1) w = x1 - dx;
    if (dy + h > y1) h = y1 - dy;
    *sx_ = clamp32(sx), *sy_ = clamp32(sy), *dx_ = clamp32(dx), *dy_ = clamp32(dy);
    *w_ = clamp32(w), *h_ = clamp32(h);
}

// The back page goes to the host enlarged by a whole factor, so that the host's own
// scaling (often linear) has less to smooth.
static int present(tbitmap* source, const blit_rect& r) {
    // A factor below 2 sends the page at its own size.
    int32_t f = tesk_get_preblit_scale();
    if (f >= 2) {
        int64_t fw = (int64_t)source->w * f, fh = (int64_t)source->h * f;
        tbitmap* fat = fattened_back_page;
        if (!fat || fat->w != fw || fat->h != fh || fat->bpp != source->bpp) {
            tesk_destroy_bitmap(fat);
            // If the enlarged size does not fit in 32 bits, no cached page is made and the plain
            // path below is used.
            fattened_back_page = fat = fw <= INT32_MAX && fh <= INT32_MAX
                                           ? tesk_create_bitmap((int32_t)fw, (int32_t)fh, source->bpp)
                                           : nullptr;
        }
        if (fat) {
            // The whole page is stretched and sent, so the clipped rectangle r is used only on the
            // unscaled path.
            tesk_stretch_blit(source, fat, 0, 0, fat->w, fat->h, 0);
            return tesk_blit_to_video_plat(fat, tesk_screen, 0, 0, 0, 0, fat->w, fat->h, 0);
        }
    }
    return tesk_blit_to_video_plat(source, tesk_screen, r.sx, r.sy, r.dx, r.dy, r.w, r.h, 0);
}

bool tesk_same_pixels(const tbitmap* a, const tbitmap* b, int32_t w, int32_t h) {
    // Every refusal here, including mismatched depths or a bitmap smaller than w by h, reports
    // "not equal".
    if (!a || !b || !a->pixels || !b->pixels || a->bpp != b->bpp || w <= 0 || h <= 0 || a->w < w ||
        a->h < h || b->w < w || b->h < h)
        return false;
    size_t bytes = (size_t)w * (size_t)(a->bpp / 8);
    // When both widths equal w and the rows are contiguous, the whole area is compared with one
    // memcmp.
    if (a->w == w && b->w == w && rows_are_one_block(a, 0, h) && rows_are_one_block(b, 0, h))
        return memcmp(a->rows[0], b->rows[0], bytes * (size_t)h) == 0;
    for (int32_t y = 0; y < h; y++)
        if (memcmp(a->rows[y], b->rows[y], bytes) != 0) return false;
    return true;
}

int tesk_blit(tbitmap* source, tbitmap* destination, int32_t sx, int32_t sy, int32_t dx, int32_t dy,
              int32_t w, int32_t h) {
    if (!source || !destination || source == tesk_screen || !source->pixels) return 0;
    // The destination may be deeper than the source. Equal depths are copied and 8-into-32 is
    // converted, while any other deeper pair passes this test but copies nothing.
    if (destination->bpp < source->bpp) return 0;
    blit_rect r = clipped(source, destination, sx, sy, dx, dy, w, h);
    if (empty(r)) return 0;
    // The screen is handled before the pixel check, because it has no pixel block here.
    if (destination == tesk_screen) return present(source, r);
    if (!destination->pixels) return 0;
    if (source->bpp == destination->bpp) {
        size_t bytes = (size_t)r.w * (size_t)(source->bpp / 8);
        // These are the byte offsets of the start column within a source row and a destination
        // row.
        size_t from = (size_t)r.sx * (size_t)(source->bpp / 8), to = (size_t)r.dx * (size_t)(source->bpp / 8);
        // Whole rows of two bitmaps of one width are one block in each (a block that
        // overlaps itself is copied as the rows in the safe order would be).
        if (r.w == source->w && r.w == destination->w && rows_are_one_block(source, r.sy, r.h) &&
            rows_are_one_block(destination, r.dy, r.h)) {
            memmove(destination->rows[r.dy], source->rows[r.sy], bytes * (size_t)r.h);
            return 0;
        }
        // A blit within one bitmap may overlap itself; copy rows in the safe order.
        bool upward = source == destination && r.dy > r.sy;
        for (int32_t i = 0; i < r.h; i++) {
            int32_t j = upward ? r.h - 1 - i : i;
            memmove(destination->rows[r.dy + j] + to, source->rows[r.sy + j] + from, bytes);
        }
        return 0;
    }
    if (source->bpp == 8 && destination->bpp == 32) {
        // The palette is turned into opaque 32-bit colours once per call. rgb holds 3 bytes per
        // entry, so entry 5 is rgb[15..17].
        uint32_t colours[256];
        const uint8_t* rgb = current_palette()->rgb;
        for (int i = 0; i < 256; i++)
            colours[i] =
                0xFF000000u | (uint32_t)rgb[i * 3] << 16 | (uint32_t)rgb[i * 3 + 1] << 8 | rgb[i * 3 + 2];
        for (int32_t j = 0; j < r.h; j++) {
            const uint8_t* s = source->rows[r.sy + j] + r.sx;
            uint32_t* d = row32(destination, r.dy + j) + r.dx;
            for (int32_t i = 0; i < r.w; i++)
                d[i] = colours[s[i]];
        }
    }
    // Drawing paths return 0. Only the screen paths pass back the platform's result.
    return 0;
}

int tesk_draw_sprite(tbitmap* source, tbitmap* destination, int32_t sx, int32_t sy, int32_t dx, int32_t dy,
                     int32_t w, int32_t h) {
    // Sprites need equal depths, because no conversion is done.
    if (!source || !destination || !source->pixels || source->bpp != destination->bpp) return 0;
    blit_rect r = clipped(source, destination, sx, sy, dx, dy, w, h);
    if (empty(r)) return 0;
    if (destination == tesk_screen)
        return tesk_blit_to_video_plat(source, tesk_screen, r.sx, r.sy, r.dx, r.dy, r.w, r.h, 1);
    if (!destination->pixels) return 0;
    // Depths other than 8 and 32 draw nothing.
    if (source->bpp == 8)
        tesk_draw_sprite8(source, destination, r.sx, r.sy, r.dx, r.dy, r.w, r.h);
    else if (source->bpp == 32)
        tesk_draw_sprite32(source, destination, r.sx, r.sy, r.dx, r.dy, r.w, r.h);
    return 0;
}

void tesk_draw_sprite8(tbitmap* source, tbitmap* destination, int32_t sx, int32_t sy, int32_t dx, int32_t dy,
                       int32_t w, int32_t h) {
    // The rectangle must already be clipped, as tesk_draw_sprite passes it, because no bounds are
    // checked here.
    for (int32_t j = 0; j < h; j++) {
        const uint8_t* s = source->rows[sy + j] + sx;
        uint8_t* d = destination->rows[dy + j] + dx;
        // Written as a select rather than a branch so that the compiler can vectorise it.
        for (int32_t i = 0; i < w; i++)
            d[i] = s[i] ? s[i] : d[i];
    }
}

void tesk_draw_sprite32(tbitmap* source, tbitmap* destination, int32_t sx, int32_t sy, int32_t dx, int32_t dy,
                        int32_t w, int32_t h) {
    for (int32_t j = 0; j < h; j++) {
        const uint32_t* s = row32(source, sy + j) + sx;
        uint32_t* d = row32(destination, dy + j) + dx;
        // Each source pixel's alpha decides the mix: 0 keeps the destination colour and 255
        // replaces it.
        for (int32_t i = 0; i < w; i++)
            d[i] = blend_keep_alpha(d[i], s[i]);
    }
}

uint32_t tesk_blend32(uint32_t t, uint32_t s, uint32_t a) {
    // Results never carry an alpha byte. The two ends return one input's colour unchanged.
    if (a == 0) return t & 0xFFFFFF;
    if (a >= 255) return s & 0xFFFFFF;
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        uint32_t sc = (s >> shift) & 0xFF, tc = (t >> shift) & 0xFF;
        // The shifts 0, 8 and 16 cover the three colour channels. With a = 128, sc = 255 and tc =
        // 0 the channel is (128*255)/255 = 128.
        out |= ((a * sc + (255 - a) * tc) / 255) << shift;
    }
    return out;
}

void tesk_stretch_blit(tbitmap* source, tbitmap* destination, int32_t dx, int32_t dy, int32_t dw, int32_t dh,
                       int32_t flags) {
    if (!source || !destination || dw == 0 || dh == 0) return;
    bool transparent = flags & 1;
    // Same-size copies go through the ordinary calls, so they get full clipping and the screen
    // path.
    if (dw == source->w && dh == source->h) {
        if (transparent)
            tesk_draw_sprite(source, destination, 0, 0, dx, dy, dw, dh);
        else
            tesk_blit(source, destination, 0, 0, dx, dy, dw, dh);
        return;
    }
    // The scaled path never writes to or reads from the screen, and needs equal 8- or 32-bit
    // depths.
    if (source->bpp != destination->bpp || !has_pixels(source) || !has_pixels(destination)) return;
    if (source->bpp != 8 && source->bpp != 32) return;
    // This is a 16.16 fixed-point step. A source 320 wide drawn 960 wide gives xs = 320*65536/960
    // = 21845, about a third of a source pixel for each destination pixel.
    int64_t xs = (int64_t)source->w * 65536 / dw, ys = (int64_t)source->h * 65536 / dh;
    int64_t x0 = std::max(destination->x0, 0), y0 = std::max(destination->y0, 0);
    int64_t x1 = std::min(destination->x1, destination->w), y1 = std::min(destination->y1, destination->h);
    // ky and kx count the destination rows and columns cut off by the clip's top and left.
    // first_row and first_col are where drawing begins.
    int64_t ky = std::max<int64_t>(0, y0 - dy), first_row = std::max<int64_t>(dy, y0);
    int64_t rows = std::min<int64_t>(dh - ky, y1 - first_row);
    int64_t kx = std::max<int64_t>(0, x0 - dx), first_col = std::max<int64_t>(dx, x0);
    int64_t cols = std::min<int64_t>(dw - kx, x1 - first_col);
    if (rows <= 0 || cols <= 0) return;
    // Each destination pixel samples the source at its centre: the start is half a step in, plus
    // the skipped columns. With xs = 21845 the first column reads 10922 >> 16 = source column 0.
    int64_t col_start = xs / 2 + kx * xs;
    int64_t previous_source_row = -1;
    for (int64_t j = 0; j < rows; j++) {
        // The source row is chosen in the same way, from the centre of each destination row.
        int64_t source_row = (ys / 2 + ky * ys + j * ys) >> 16;
        int32_t y = (int32_t)(first_row + j);
        if (source->bpp == 8) {
            uint8_t* d = destination->rows[y] + first_col;
            // An enlarged page repeats each source row; copy the row just made instead.
            if (!transparent && source_row == previous_source_row) {
                // Row y-1 was written earlier in this call, because previous_source_row starts at
                // -1 and is set only after a row is drawn.
                memcpy(d, destination->rows[y - 1] + first_col, (size_t)cols);
                continue;
            }
            const uint8_t* s = source->rows[source_row];
            int64_t pos = col_start;
            if (transparent) {
                for (int64_t i = 0; i < cols; i++, pos += xs)
                    if (uint8_t c = s[pos >> 16]) d[i] = c;
            } else {
                for (int64_t i = 0; i < cols; i++, pos += xs)
                    d[i] = s[pos >> 16];
            }
        } else {
            uint32_t* d = row32(destination, y) + first_col;
            if (!transparent && source_row == previous_source_row) {
                memcpy(d, row32(destination, y - 1) + first_col, (size_t)cols * 4);
                continue;
            }
            const uint32_t* s = row32(source, (int32_t)source_row);
            int64_t pos = col_start;
            if (transparent) {
                for (int64_t i = 0; i < cols; i++, pos += xs)
                    d[i] = blend_keep_alpha(d[i], s[pos >> 16]);
            } else {
                for (int64_t i = 0; i < cols; i++, pos += xs)
                    d[i] = s[pos >> 16];
            }
        }
        // Copied rows skip this update, but they share the same source row, so the value still
        // matches.
        previous_source_row = source_row;
    }
}

void tesk_draw_sprite_col(tbitmap* source, tbitmap* destination, int32_t sx, int32_t sy, int32_t dx,
                          int32_t dy, int32_t w, int32_t h, uint32_t colour, int32_t flags) {
    if (!has_pixels(source) || !has_pixels(destination)) return;
    if (destination->bpp != 8 && destination->bpp != 32) return;
    bool mirrored = flags & 1;
    blit_rect r = clipped(source, destination, sx, sy, dx, dy, w, h);
    if (empty(r)) return;
    // The window is reflected within the source and clipped again. Mirrored pixels are then
    // written from the right end of the destination span leftwards.
    if (mirrored) {
        r.sx = source->w - r.sx - r.w;
        tesk_clip(source, destination, &r.sx, &r.sy, &r.dx, &r.dy, &r.w, &r.h);
        if (empty(r)) return;
    }
    for (int32_t j = 0; j < r.h; j++) {
        const uint8_t* s = source->rows[r.sy + j] + r.sx;
        int32_t y = r.dy + j;
        for (int32_t i = 0; i < r.w; i++) {
            if (!s[i]) continue;
            int32_t x = mirrored ? r.dx + r.w - 1 - i : r.dx + i;
            // An 8-bit destination takes the colour's low byte. A 32-bit one takes the whole
            // value, alpha included.
            if (destination->bpp == 8)
                destination->rows[y][x] = (uint8_t)colour;
            else
                row32(destination, y)[x] = colour;
        }
    }
}

void tesk_draw_sprite_pal(tbitmap* source, tbitmap* destination, int32_t sx, int32_t sy, int32_t dx,
                          int32_t dy, int32_t w, int32_t h, const uint8_t* table) {
    if (!has_pixels(source) || !has_pixels(destination) || destination->bpp != 8 || !table) return;
    blit_rect r = clipped(source, destination, sx, sy, dx, dy, w, h);
    if (empty(r)) return;
    for (int32_t j = 0; j < r.h; j++) {
        const uint8_t* s = source->rows[r.sy + j] + r.sx;
        uint8_t* d = destination->rows[r.dy + j] + r.dx;
        for (int32_t i = 0; i < r.w; i++)
            if (s[i]) d[i] = table[s[i]];
    }
}

void tesk_draw_sprite_shadow(tbitmap* source, tbitmap* destination, int32_t sx, int32_t sy, int32_t dx,
                             int32_t dy, int32_t w, int32_t h, const uint8_t* table) {
    if (!has_pixels(source) || !has_pixels(destination) || destination->bpp != 8 || !table) return;
    blit_rect r = clipped(source, destination, sx, sy, dx, dy, w, h);
    if (empty(r)) return;
    for (int32_t j = 0; j < r.h; j++) {
        const uint8_t* s = source->rows[r.sy + j] + r.sx;
        uint8_t* d = destination->rows[r.dy + j] + r.dx;
        for (int32_t i = 0; i < r.w; i++)
            if (s[i]) d[i] = table[d[i]];
    }
}

// The window (sx, sy, w, h) is taken from the mirrored source, so clipping happens in
// mirrored coordinates and the start column is mapped back afterwards.
void tesk_draw_sprite_h(tbitmap* source, tbitmap* destination, int32_t sx, int32_t sy, int32_t dx, int32_t dy,
                        int32_t w, int32_t h) {
    if (!has_pixels(source) || !has_pixels(destination) || source->bpp != destination->bpp) return;
    if (source->bpp != 8) return;
    blit_rect r = clipped(source, destination, sx, sy, dx, dy, w, h);
    if (empty(r)) return;
    // With a source 32 wide, a window at sx = 4 with w = 8 reads source columns 20..27, which are
    // then written in reverse.
    tesk_draw_sprite8_h(source, destination, source->w - r.sx - r.w, r.sy, r.dx, r.dy, r.w, r.h);
}

void tesk_draw_sprite8_h(tbitmap* source, tbitmap* destination, int32_t sx, int32_t sy, int32_t dx,
                         int32_t dy, int32_t w, int32_t h) {
    for (int32_t j = 0; j < h; j++) {
        const uint8_t* s = source->rows[sy + j] + sx;
        // d starts at the span's last column and steps back with -i.
        uint8_t* d = destination->rows[dy + j] + dx + w - 1;
        for (int32_t i = 0; i < w; i++)
            if (s[i]) d[-i] = s[i];
    }
}

static void voxmap_layers(tvoxmap* source, tvoxmap* destination, int32_t x, int32_t y, int32_t z,
                          bool sprite) {
    if (!source || !destination) return;
    for (int32_t i = 0; i < source->d; i++) {
        // Source layer i lands on destination layer z+i. Layers outside the destination's z clip
        // are skipped, and x and y are clipped by each layer's own rectangle.
        int64_t layer = (int64_t)z + i;
        if (layer < std::max(destination->z0, 0) || layer >= std::min(destination->z1, destination->d))
            continue;
        tbitmap* s = source->layers[i];
        tbitmap* d = destination->layers[layer];
        if (sprite)
            tesk_draw_sprite(s, d, 0, 0, x, y, s->w, s->h);
        else
            tesk_blit(s, d, 0, 0, x, y, s->w, s->h);
    }
}

void tesk_draw_voxmap(tvoxmap* source, tvoxmap* destination, int32_t x, int32_t y, int32_t z) {
    voxmap_layers(source, destination, x, y, z, true);
}

void tesk_blit_voxmap(tvoxmap* source, tvoxmap* destination, int32_t x, int32_t y, int32_t z) {
    voxmap_layers(source, destination, x, y, z, false);
}

void tesk_draw_voxmap_matrix(tvoxmap* v, int32_t scale) {}

int tesk_get_pixel_perfect() {
    // Software blitting and the framebuffer always count as pixel-perfect, without asking the
    // platform.
    if (tconfig.software_blit || tconfig.framebuffer) return 1;
    return tesk_get_pixel_perfect_plat();
}

int32_t tesk_get_preblit_scale() {
    // A result of 1 means no enlargement. A configured factor is used as given, capped at 8.
    if (tconfig.software_blit || tconfig.framebuffer || tesk_get_pixel_perfect_plat()) return 1;
    if (tconfig.preblit_scale > 0) return std::min(tconfig.preblit_scale, 8);
    if (!tesk_back_page || !tesk_screen) return 1;
    int32_t w = tesk_back_page->w, h = tesk_back_page->h;
    // A back page of 320x200 on a 1920x1080 screen gives 3, since 320 < 640. A page of 640x400
    // gives 2, since 640 < 960.
    if (w < tesk_screen->w / 3 || h < tesk_screen->h / 3) return 3;
    if (w < tesk_screen->w / 2 || h < tesk_screen->h / 2) return 2;
    return 1;
}
