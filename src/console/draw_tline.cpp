// Textured lines: a line stepped like draw_line whose pixels are sampled from the map's
// sprites, with the wrap masks and tile offsets of registers 0x5f38-0x5f3b.
#include "pixel_rule.h"

int32_t draw_tline(tbitmap* target, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t mx, int32_t my,
                   int32_t mdx, int32_t mdy, int32_t layers, int32_t precision) {
    qubi6_cart* cart = qstate.ram_cart;
    if (!target || !cart) return 0;
    const uint8_t* reg = qstate.memory + ADDR_TLINE;
    int32_t x_mask = (reg[0] - 1) & 0xff, y_mask = (reg[1] - 1) & 0xff;
    int32_t x_offset = reg[2], y_offset = reg[3];
    bool tile_0_drawn = qstate.memory[ADDR_MISC_FLAGS] & 0x08;

    int64_t X0 = x0 >> 16, Y0 = y0 >> 16, X1 = x1 >> 16, Y1 = y1 >> 16;
    int64_t dx = X1 - X0, dy = Y1 - Y0, n = std::max(dx < 0 ? -dx : dx, dy < 0 ? -dy : dy);
    line_walk w;
    if (!walk_line(target_clip(target), X0, Y0, X1, Y1, w)) return 0;
    if (w.count <= 0) return (int32_t)std::max<int64_t>(w.count, INT32_MIN);

    // Map positions are fixed-point words that wrap like the language's numbers.
    uint32_t mapx = (uint32_t)mx, mapy = (uint32_t)my, stepx = (uint32_t)mdx, stepy = (uint32_t)mdy;
    if (w.flipped) { // drawn from the other end: the map position still belongs to (x0, y0)
        mapx += stepx * (uint32_t)n, mapy += stepy * (uint32_t)n;
        stepx = 0u - stepx, stepy = 0u - stepy;
    }
    mapx += stepx * (uint32_t)w.first, mapy += stepy * (uint32_t)w.first;

    int32_t p = precision < 0 ? 13 : precision;
    int32_t tile_shift = std::min(p + 3, 31), pixel_shift = std::min(p, 31);
    pixel_state s = current_pixel_state();
    bool sprite_flag = s.pattern & FILL_SPRITES, transparent = s.pattern & FILL_TRANSPARENT;
    tbitmap* source = cart->gfx_view;
    const int32_t* ds = qstate.draw_state;

    int64_t X = w.x, Y = w.y;
    for (int64_t i = 0; i < w.count; i++, X += w.xs, Y += w.ys, mapx += stepx, mapy += stepy) {
        int32_t sx = (int32_t)mapx, sy = (int32_t)mapy;
        int32_t tile =
            map_getpixel(x_offset + ((sx >> tile_shift) & x_mask), y_offset + ((sy >> tile_shift) & y_mask));
        tile &= 0xff;
        if (tile == 0 && !tile_0_drawn) continue;
        if (layers && !(cart->gfx_flags[tile] & layers)) continue;
        int32_t v = (int32_t)tesk_getpixel(source, (tile & 15) * 8 + ((sx >> pixel_shift) & 7),
                                           (tile >> 4) * 8 + ((sy >> pixel_shift) & 7)) &
                    0xf;
        int32_t c = qstate.draw_palette[v];
        if (c & 0x10) continue;
        int64_t px = X >> 16, py = Y >> 16;
        uint8_t* pixel = &target->rows[py][px];
        if (!sprite_flag) {
            write_pixel(pixel, c, s);
            continue;
        }
        // The secondary palette is indexed by the raw sprite pixel here.
        int32_t b = pattern_bit(s.pattern, px, py);
        if (b && transparent) continue;
        write_pixel(pixel, (ds[DS_PAL2 + v] >> (4 * b)) & 0xf, s);
    }
    return (int32_t)std::min<int64_t>(w.count, INT32_MAX);
}
