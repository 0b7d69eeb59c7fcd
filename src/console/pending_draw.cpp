// Placeholders until the console's pixel layer lands: plain writes of the low nibble
// inside the clip rectangle, without fill pattern or bitplane masks.
#include "console.h"

#include <algorithm>

void putpixel(tbitmap* target, int32_t x, int32_t y, int32_t k, uint32_t pattern) {
    if (!target || !target->pixels || target->bpp != 8) return;
    if (x < std::max(target->x0, 0) || x >= std::min(target->x1, target->w)) return;
    if (y < std::max(target->y0, 0) || y >= std::min(target->y1, target->h)) return;
    target->rows[y][x] = (uint8_t)(k & 0xf);
}

int32_t draw_hline(tbitmap* target, int32_t x_a, int32_t x_b, int32_t y, int32_t k) {
    if (!target) return 0;
    int32_t start = std::max({std::min(x_a, x_b), target->x0, 0});
    int32_t end = std::min({std::max(x_a, x_b), target->x1 - 1, target->w - 1});
    for (int32_t x = start; x <= end; x++)
        putpixel(target, x, y, k, 0);
    return std::max(end - start + 1, 0);
}
