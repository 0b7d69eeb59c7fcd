// The one rule by which console pixels are written (pattern bit, colour choice, bitplane
// masks) and the clip box of a target, shared by the drawing files of this folder.
#pragma once

#include "console.h"

#include <algorithm>

// The draw state a primitive reads once per call.
struct pixel_state {
    uint32_t pattern;
    int32_t write_mask;
    int32_t read_mask;
};

inline pixel_state current_pixel_state() {
    const int32_t* ds = qstate.draw_state;
    return {(uint32_t)ds[DS_FILL_PATTERN], ds[DS_WRITE_MASK] & 0xf, ds[DS_READ_MASK] & 0xf};
}

// Bit 15 is the top-left cell of the 4x4 pattern; anchored to target coordinates.
inline int32_t pattern_bit(uint32_t pattern, int64_t x, int64_t y) {
    return (int32_t)(pattern >> ((3 - (y & 3)) * 4 + (3 - (x & 3)))) & 1;
}

inline void write_pixel(uint8_t* p, int32_t c, const pixel_state& s) {
    *p = (uint8_t)(((*p & ~s.write_mask) | (s.write_mask & s.read_mask & c)) & 0x0f);
}

// The target's clip rectangle bounded to the bitmap: x0, y0 inclusive, x1, y1 exclusive.
struct clip_box {
    int32_t x0, y0, x1, y1;
};

inline clip_box target_clip(const tbitmap* t) {
    return {std::max(t->x0, 0), std::max(t->y0, 0), std::min(t->x1, t->w), std::min(t->y1, t->h)};
}

inline bool inside(const clip_box& c, int64_t x, int64_t y) {
    return x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
}

// Pattern colour choice and write for one pixel already known to be inside the target.
inline void plot_inside(tbitmap* t, int64_t x, int64_t y, int32_t k, const pixel_state& s) {
    int32_t b = pattern_bit(s.pattern, x, y);
    if (b && (s.pattern & FILL_TRANSPARENT)) return;
    write_pixel(&t->rows[y][x], (k >> (4 * b)) & 0xf, s);
}

// The plot of the shapes: clip test, then the pattern colour choice.
inline void plot(tbitmap* t, const clip_box& c, int64_t x, int64_t y, int32_t k, const pixel_state& s) {
    if (inside(c, x, y)) plot_inside(t, x, y, k, s);
}

// A line stepped in 16.16 from the centre of its first pixel, with the steps that lie
// inside the clip rectangle found before the loop (lines and textured lines).
struct line_walk {
    int64_t x, y;   // 16.16 position of the first visible step
    int64_t xs, ys; // 16.16 step
    int64_t first, count;
    bool flipped; // the ends were swapped so that y grows
};

// False when the line misses the clip rectangle altogether; otherwise count may still be
// 0 or negative when no step is visible.
bool walk_line(const clip_box& c, int64_t x0, int64_t y0, int64_t x1, int64_t y1, line_walk& w);
