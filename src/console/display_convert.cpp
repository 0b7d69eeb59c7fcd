// How many displays the window shows, the conversions between colour images and console
// colours, and the adaptive darkening of a rectangle behind overlays.
#include "console.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Counts the displays the back page holds, converts bitmaps between 8-bit colour indices and
// 32-bit ARGB by nearest colour in squared RGB distance, and remaps the pixels of a rectangle
// through a 16-entry table chosen by brightness. Equal depths are blitted unchanged; any other
// unsupported depth pair leaves the destination as it was. A nonzero console_tv_frame forces a
// single display.
int32_t console_tv_frame = 0;

int32_t get_number_of_displays() {
    if (console_tv_frame || !tesk_back_page) return 1;
    // A 256x256 back page holds 2 * 2 = 4 displays; the count is kept between 1 and 4.
    int32_t n = (tesk_back_page->w / 128) * (tesk_back_page->h / 128);
    return n < 1 ? 1 : n > 4 ? 4 : n;
}

static int32_t distance(uint32_t argb, const tpalette* table, int32_t colour) {
    const uint8_t* rgb = &table->rgb[(colour & 0xff) * 3];
    int32_t r = (int32_t)(argb >> 16 & 0xff) - rgb[0], g = (int32_t)(argb >> 8 & 0xff) - rgb[1],
            b = (int32_t)(argb & 0xff) - rgb[2];
    return r * r + g * g + b * b;
}

static bool same_size(const tbitmap* a, const tbitmap* b) {
    return a && b && a->w == b->w && a->h == b->h;
}

static uint32_t pixel32(const tbitmap* b, int32_t x, int32_t y) {
    uint32_t v;
    memcpy(&v, b->rows[y] + 4 * x, 4);
    return v;
}

void qubi6_convert_bitmap_to_screen_pal(tbitmap* source, tbitmap* dest, const tpalette* table) {
    if (!same_size(source, dest) || !table) return;
    if (source->bpp == dest->bpp) {
        tesk_blit(source, dest, 0, 0, 0, 0, source->w, source->h);
        return;
    }
    if (source->bpp != 32 || dest->bpp != 8) return;
    // Only the 16 screen palette entries are candidates. The index k of the nearest is written,
    // not the colour it names, and ties keep the lower k.
    const int32_t* screen_pal = qstate.draw_state + DS_SCREEN_PAL;
    for (int32_t y = 0; y < source->h; y++)
        for (int32_t x = 0; x < source->w; x++) {
            uint32_t argb = pixel32(source, x, y);
            int32_t best = 0, best_d = distance(argb, table, screen_pal[0]);
            for (int32_t k = 1; k < 16; k++) {
                int32_t d = distance(argb, table, screen_pal[k]);
                if (d < best_d) best = k, best_d = d;
            }
            tesk_putpixel(dest, x, y, (uint32_t)best);
        }
}

void qubi6_convert_bitmap(tbitmap* source, tbitmap* dest, const tpalette* table) {
    if (!same_size(source, dest) || !table) return;
    if (source->bpp == dest->bpp) {
        tesk_blit(source, dest, 0, 0, 0, 0, source->w, source->h);
        return;
    }
    if (source->bpp == 8 && dest->bpp == 32) {
        for (int32_t y = 0; y < source->h; y++)
            for (int32_t x = 0; x < source->w; x++) {
                int32_t c = source->rows[y][x];
                const uint8_t* rgb = &table->rgb[c * 3];
                // Index 0 gets alpha 0; every other index is opaque.
                uint32_t v =
                    (c == 0 ? 0u : 0xff000000u) | (uint32_t)rgb[0] << 16 | (uint32_t)rgb[1] << 8 | rgb[2];
                memcpy(dest->rows[y] + 4 * x, &v, 4);
            }
    } else if (source->bpp == 32 && dest->bpp == 8) {
        for (int32_t y = 0; y < source->h; y++)
            for (int32_t x = 0; x < source->w; x++) {
                uint32_t argb = pixel32(source, x, y);
                int32_t best = 0, best_d = distance(argb, table, 0);
                for (int32_t i = 1; i < 32; i++) {
                    // Candidates are colours 0-15 and 128-143, so i = 20 tries 132; ties keep the
                    // earlier candidate.
                    int32_t colour = i < 16 ? i : 128 + i - 16;
                    int32_t d = distance(argb, table, colour);
                    if (d < best_d) best = colour, best_d = d;
                }
                dest->rows[y][x] = (uint8_t)best;
            }
    }
}

// Brightness rank of each colour: 0 darkest, 15 brightest.
static constexpr int32_t col_to_b[16] = {0, 1, 3, 5, 4, 2, 11, 15, 7, 12, 13, 9, 8, 6, 10, 14};

void draw_tinted_rect_adaptive(tbitmap* b, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t mode) {
    if (!b || b->bpp != 8) return;
    // Callers pass rectangles inside the bitmap; anything beyond it is left alone.
    x0 = std::max(x0, 0), y0 = std::max(y0, 0);
    x1 = std::min(x1, b->w - 1), y1 = std::min(y1, b->h - 1);
    int32_t T[16];
    if (mode != 1) {
        for (int32_t c = 0; c < 16; c++)
            T[c] = c < 6 ? 0 : 1;
    } else {
        static constexpr int32_t start[16] = {0, 0, 1, 1, 0, 0, 1, 5, 1, 5, 5, 5, 1, 1, 1, 5};
        memcpy(T, start, sizeof T);
        int64_t histogram[16] = {};
        for (int32_t y = y0; y <= y1; y++)
            for (int32_t x = x0; x <= x1; x++)
                histogram[col_to_b[b->rows[y][x] & 0xf]]++;
        int64_t N = 0;
        for (int64_t h : histogram)
            N += h;
        // G is k + 1 for the rank k whose running count lies nearest two thirds of the pixels,
        // with ties keeping the lower k, so G runs from 2 to 15. With 90 pixels, E = 60, and
        // running counts of 58 at rank 3 and 70 at rank 4 give G = 4. An empty rectangle gives G =
        // 2.
        int64_t E = 2 * N / 3, S = histogram[0], best_diff = -1;
        int32_t G = 2;
        for (int32_t k = 1; k <= 14; k++) {
            S += histogram[k];
            int64_t diff = std::llabs(S - E);
            if (best_diff < 0 || diff < best_diff) best_diff = diff, G = k + 1;
        }
        // While key state 225 is nonzero the start table is kept; otherwise ranks G and above map
        // to 1 and the rest to 0.
        if (!tesk_get_key_state(225))
            for (int32_t c = 0; c < 16; c++)
                T[c] = col_to_b[c] >= G ? 1 : 0;
    }
    // Each pixel is replaced by the table entry of its low nibble.
    for (int32_t y = y0; y <= y1; y++)
        for (int32_t x = x0; x <= x1; x++)
            b->rows[y][x] = (uint8_t)T[b->rows[y][x] & 0xf];
}
