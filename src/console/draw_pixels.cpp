// The console's pixel layer: single pixels, horizontal and vertical spans, and the
// sprite copies with flips, palettes and stretching.
#include "pixel_rule.h"

#include <cstring>

// Writes 8-bit pixels under the current pixel state: points with or without the clip test,
// horizontal and vertical spans that clip to the target's clip box and return how many pixels they
// cover, and sprite copies whose values pass through a lookup table or the secondary palette. Each
// drawer reads current_pixel_state once and hands pixels to plot_inside or write_pixel. The
// exceptions are qubi6_blit, which stores lookup values directly, and draw_hline's four-pixel
// loop, which merges the masks itself.
void putpixel(tbitmap* target, int32_t x, int32_t y, int32_t k, uint32_t pattern) {
    if (!target || !inside(target_clip(target), x, y)) return;
    pixel_state s = current_pixel_state();
    s.pattern = pattern;
    plot_inside(target, x, y, k, s);
}

// No clip or bounds test is made, so x and y must already lie inside the bitmap.
void putpixel_noclip(tbitmap* target, int32_t x, int32_t y, int32_t k, uint32_t pattern) {
    if (!target) return;
    pixel_state s = current_pixel_state();
    s.pattern = pattern;
    plot_inside(target, x, y, k, s);
}

int32_t draw_hline(tbitmap* target, int32_t x_a, int32_t x_b, int32_t y, int32_t k) {
    if (!target) return 0;
    clip_box c = target_clip(target);
    if (y < c.y0 || y >= c.y1) return 0;
    int32_t start = std::max(std::min(x_a, x_b), c.x0);
    // The clip box's x1 and y1 are exclusive. Reversed ends are put in order, so x_a = 10 and x_b
    // = 3 inside the clip cover 3..10 and return 8.
    int32_t end = std::min(std::max(x_a, x_b), c.x1 - 1);
    if (end < start) return 0;

    pixel_state s = current_pixel_state();
    // Row y & 3 picks a nibble of the pattern, with row 0 taking the top one. Within that nibble,
    // a set bit 3 - i selects c1 (the high nibble of k) for x & 3 == i, and a clear bit selects
    // c0.
    uint32_t nibble = (s.pattern >> ((3 - (y & 3)) * 4)) & 0xf;
    int32_t c0 = k & 0xf;
    int32_t c1 = (s.pattern & FILL_TRANSPARENT) ? 16 : (k >> 4) & 0xf;
    uint8_t colour[4]; // by x & 3; 16 leaves the pixel alone
    for (int32_t i = 0; i < 4; i++)
        colour[i] = (uint8_t)((nibble >> (3 - i)) & 1 ? c1 : c0);
    uint8_t* row = target->rows[y];

    if (c1 == 16) {
        for (int32_t x = start; x <= end; x++)
            if (colour[x & 3] != 16) write_pixel(&row[x], colour[x & 3], s);
        return end - start + 1;
    }

    // Whole groups of four pixels as one word, the masks replicated into every byte.
    uint32_t cw, keep = (uint32_t)(~s.write_mask & 0xf) * 0x01010101u;
    memcpy(&cw, colour, 4);
    // Each byte becomes (old & ~write_mask) | (colour & write_mask & read_mask), then loses its
    // high nibble.
    uint32_t put = cw & (uint32_t)(s.write_mask & s.read_mask) * 0x01010101u;
    int32_t x = start;
    // Single pixels are written up to a multiple of four, so each word's bytes in memory line up
    // with colour[0..3] whatever the byte order.
    for (; x <= end && (x & 3); x++)
        write_pixel(&row[x], colour[x & 3], s);
    for (; x + 3 <= end; x += 4) {
        uint32_t old;
        memcpy(&old, &row[x], 4);
        old = ((old & keep) | put) & 0x0f0f0f0fu;
        memcpy(&row[x], &old, 4);
    }
    for (; x <= end; x++)
        write_pixel(&row[x], colour[x & 3], s);
    return end - start + 1;
}

int32_t draw_vline(tbitmap* target, int32_t x, int32_t y_a, int32_t y_b, int32_t k) {
    if (!target) return 0;
    clip_box c = target_clip(target);
    if (x < c.x0 || x >= c.x1) return 0;
    int32_t start = std::max(std::min(y_a, y_b), c.y0);
    int32_t end = std::min(std::max(y_a, y_b), c.y1 - 1);
    if (end < start) return 0;
    pixel_state s = current_pixel_state();
    for (int32_t y = start; y <= end; y++)
        plot_inside(target, x, y, k, s);
    return end - start + 1;
}

void qubi6_blit(tbitmap* source, tbitmap* dest, int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w,
                int32_t h, int32_t flip_x, int32_t flip_y, const int32_t* lookup) {
    if (!source || !dest || !lookup) return;
    // The source's clip fields are reset only for tesk_clip and then put back, so the caller's
    // source clip survives the call.
    int32_t saved[4] = {source->x0, source->y0, source->x1, source->y1};
    tesk_reset_clip(source);
    tesk_clip(source, dest, &sx, &sy, &dx, &dy, &w, &h);
    source->x0 = saved[0], source->y0 = saved[1], source->x1 = saved[2], source->y1 = saved[3];
    if (w <= 0 || h <= 0) return;
    for (int32_t i = 0; i < h; i++) {
        // Flips reverse the clipped rectangle, and the lookup of each low nibble is stored with no
        // pixel state or transparency.
        const uint8_t* src = source->rows[flip_y ? sy + h - 1 - i : sy + i];
        uint8_t* dst = dest->rows[dy + i] + dx;
        for (int32_t j = 0; j < w; j++)
            dst[j] = (uint8_t)lookup[src[flip_x ? sx + w - 1 - j : sx + j] & 0xf];
    }
}

// One palette-mapped sprite value v (0..15) onto the target, with the sprite flag's
// pattern and secondary palette when it is set.
static inline void put_sprite_pixel(tbitmap* t, int32_t x, int32_t y, int32_t v, const pixel_state& s) {
    if (!(s.pattern & FILL_SPRITES)) {
        write_pixel(&t->rows[y][x], v, s);
        return;
    }
    // A set pattern bit takes the high nibble of the secondary palette entry, or skips the pixel
    // under FILL_TRANSPARENT; a clear bit takes the low nibble.
    int32_t b = pattern_bit(s.pattern, x, y);
    if (b && (s.pattern & FILL_TRANSPARENT)) return;
    write_pixel(&t->rows[y][x], (qstate.draw_state[DS_PAL2 + (v & 0xf)] >> (4 * b)) & 0xf, s);
}

void qubi6_draw_sprite(tbitmap* source, tbitmap* target, int32_t sx, int32_t sy, int32_t dx, int32_t dy,
                       int32_t w, int32_t h) {
    if (!source || !target) return;
    tesk_clip(source, target, &sx, &sy, &dx, &dy, &w, &h);
    if (w <= 0 || h <= 0) return;
    pixel_state s = current_pixel_state();
    for (int32_t i = 0; i < h; i++) {
        const uint8_t* src = source->rows[sy + i] + sx;
        for (int32_t j = 0; j < w; j++)
            if (src[j] < 16) put_sprite_pixel(target, dx + j, dy + i, src[j], s);
    }
}

void qubi6_stretch_blit(tbitmap* source, tbitmap* target, int32_t dx, int32_t dy, int32_t dw, int32_t dh) {
    // Sizes of 0 or below draw nothing: a negative size would step backwards out of the source.
    if (!source || !target || dw <= 0 || dh <= 0) return;
    if (dw == source->w && dh == source->h) {
        qubi6_draw_sprite(source, target, 0, 0, dx, dy, dw, dh);
        return;
    }
    clip_box c = target_clip(target);
    // Steps are in 16.16 and sampling starts half a step in. An 8-wide source stretched to 16
    // gives xstep 0x8000 and positions 0x4000, 0xC000 and 0x14000, so each source column appears
    // twice.
    int64_t xstep = (int64_t)source->w * 0x10000 / dw, ystep = (int64_t)source->h * 0x10000 / dh;
    // Rows and columns cut off by the clip box are skipped by advancing the start position, so the
    // visible part samples as the unclipped sprite would.
    int64_t y = std::max<int64_t>(dy, c.y0), skip_rows = dy < c.y0 ? (int64_t)c.y0 - dy : 0;
    int64_t rows = std::min<int64_t>(c.y1 - y, dh - skip_rows);
    int64_t x = std::max<int64_t>(dx, c.x0), skip_cols = dx < c.x0 ? (int64_t)c.x0 - dx : 0;
    int64_t cols = std::min<int64_t>(c.x1 - x, dw - skip_cols);
    if (rows <= 0 || cols <= 0) return;
    pixel_state s = current_pixel_state();
    int64_t row_pos = ystep / 2 + skip_rows * ystep;
    for (int64_t i = 0; i < rows; i++, row_pos += ystep) {
        const uint8_t* src = source->rows[row_pos >> 16];
        int64_t col_pos = xstep / 2 + skip_cols * xstep;
        for (int64_t j = 0; j < cols; j++, col_pos += xstep) {
            uint8_t v = src[col_pos >> 16];
            if (v < 16) put_sprite_pixel(target, (int32_t)(x + j), (int32_t)(y + i), v, s);
        }
    }
}

void qubi6_draw_sprite_pal(tbitmap* sheet, tbitmap* target, int32_t sx, int32_t sy, int32_t dx, int32_t dy,
                           int32_t w, int32_t h, const int32_t* lookup) {
    if (!sheet || !target || !lookup) return;
    tesk_clip(sheet, target, &sx, &sy, &dx, &dy, &w, &h);
    if (w <= 0 || h <= 0) return;
    pixel_state s = current_pixel_state();
    for (int32_t i = 0; i < h; i++) {
        const uint8_t* src = sheet->rows[sy + i] + sx;
        for (int32_t j = 0; j < w; j++) {
            int32_t v = lookup[src[j] & 0xf];
            // Lookup values with any of bits 4-7 set are skipped.
            if (!(v & 0xf0)) put_sprite_pixel(target, dx + j, dy + i, v & 0xf, s);
        }
    }
}
