// Pixel-level drawing on bitmaps: pixels, runs, clipped lines, rectangles, palette fades,
// nearest-colour search, depth conversion and the voxel-map primitives.
#include "tesk.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Only bitmaps with pixels of a depth the framework knows can be drawn on.
bool drawable(const tbitmap* b) {
    // Excludes tesk_screen and any depth other than 8 or 32 bits, so every drawing call that tests
    // this returns without drawing on those.
    return b && b != tesk_screen && b->pixels && (b->bpp == 8 || b->bpp == 32);
}

// The clip rectangle held within the bitmap, in case a caller wrote it directly.
struct clip_box {
    // Half-open bounds: columns x0..x1-1 and rows y0..y1-1 are drawable.
    int32_t x0, x1, y0, y1;
};

clip_box clip_of(const tbitmap* b) {
    // The stored clip is clamped to 0..w and 0..h; e.g. a clip of x0 = -5, x1 = 900 on a 640-wide
    // bitmap gives columns 0..640.
    return {std::max(b->x0, 0), std::min(b->x1, b->w), std::max(b->y0, 0), std::min(b->y1, b->h)};
}

bool inside(const clip_box& c, int32_t x, int32_t y) {
    return x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
}

inline void store(tbitmap* b, int32_t x, int32_t y, uint32_t colour) {
    // The caller must already have checked that (x, y) lies inside the clip; an 8-bit bitmap keeps
    // only the low byte of colour.
    if (b->bpp == 8)
        b->rows[y][x] = (uint8_t)colour;
    else
        reinterpret_cast<uint32_t*>(b->rows[y])[x] = colour;
}

// Columns xa..xb (ordered, already inside the clip) of row y.
void span(tbitmap* b, int32_t xa, int32_t xb, int32_t y, uint32_t colour) {
    if (b->bpp == 8) {
        // One byte per pixel, so the inclusive run xa..xb is xb - xa + 1 bytes long.
        memset(b->rows[y] + xa, (uint8_t)colour, (size_t)(xb - xa + 1));
        return;
    }
    uint32_t* row = reinterpret_cast<uint32_t*>(b->rows[y]);
    for (int32_t x = xa; x <= xb; x++)
        row[x] = colour;
}

// The point (xa, ya) + t/65536 of the way to (xb, yb), floored. Wrapping arithmetic: t
// can be far outside 0..65536 for odd lines, and the result is then clipped again.
int32_t lerp16(int32_t a, int32_t b, int64_t t) {
    // Computes a * (1 - t) + b * t in 16.16 with unsigned wrap, and the signed shift floors the
    // result; e.g. a = -10, b = 10, t = 32768 gives -327680 + 327680 = 0.
    uint64_t sum = (uint64_t)(int64_t)a * (uint64_t)(65536 - t) + (uint64_t)(int64_t)b * (uint64_t)t;
    return (int32_t)((int64_t)sum >> 16);
}

// Steps from pixel centre to pixel centre in 16.16, testing every pixel against the clip.
void step_line(tbitmap* b, const clip_box& c, int32_t xa, int32_t ya, int32_t xb, int32_t yb,
               uint32_t colour) {
    int64_t dx = (int64_t)xb - xa, dy = (int64_t)yb - ya;
    // The longer axis sets the step count, so that axis moves exactly one pixel per step and n + 1
    // pixels are tested, both ends included.
    int64_t n = std::max(std::llabs(dx), std::llabs(dy));
    if (n == 0) n = 1;
    int64_t step_x = dx * 65536 / n, step_y = dy * 65536 / n;
    // Starting at the pixel centre makes the truncating shift round the shorter axis; e.g. (0,0)
    // to (4,2) gives n = 4 and step_y = 32768, so y runs 0.5, 1, 1.5, 2, 2.5 and the rows are 0,
    // 1, 1, 2, 2.
    int64_t x = (int64_t)xa * 65536 + 32768, y = (int64_t)ya * 65536 + 32768;
    for (int64_t i = 0; i <= n; i++) {
        int64_t px = x >> 16, py = y >> 16;
        if (px >= c.x0 && px < c.x1 && py >= c.y0 && py < c.y1) store(b, (int32_t)px, (int32_t)py, colour);
        x += step_x;
        y += step_y;
    }
}

} // namespace

void tesk_putpixel(tbitmap* b, int32_t x, int32_t y, uint32_t colour) {
    // Points outside the clip, or on a bitmap that cannot be drawn on, are ignored.
    if (!drawable(b) || !inside(clip_of(b), x, y)) return;
    store(b, x, y, colour);
}

void tesk_put_pixel(tbitmap* b, int32_t x, int32_t y, uint32_t colour) {
    tesk_putpixel(b, x, y, colour);
}

uint32_t tesk_getpixel(tbitmap* b, int32_t x, int32_t y) {
    // Outside the clip, or on a bitmap that cannot be drawn on, this returns 0, the same value a
    // pixel of colour 0 reads as.
    if (!drawable(b) || !inside(clip_of(b), x, y)) return 0;
    if (b->bpp == 8) return b->rows[y][x];
    return reinterpret_cast<uint32_t*>(b->rows[y])[x];
}

void tesk_hline(tbitmap* b, int32_t xa, int32_t xb, int32_t y, uint32_t colour) {
    if (!drawable(b)) return;
    clip_box c = clip_of(b);
    if (y < c.y0 || y >= c.y1) return;
    // The ends may come in either order; both are held within the clip, and if nothing is left,
    // nothing is drawn.
    int32_t lo = std::max(std::min(xa, xb), c.x0), hi = std::min(std::max(xa, xb), c.x1 - 1);
    if (lo <= hi) span(b, lo, hi, y, colour);
}

void tesk_vline(tbitmap* b, int32_t x, int32_t ya, int32_t yb, uint32_t colour) {
    if (!drawable(b)) return;
    clip_box c = clip_of(b);
    if (x < c.x0 || x >= c.x1) return;
    // Clipped like tesk_hline, but written one pixel at a time because a column is not one run of
    // memory.
    int32_t lo = std::max(std::min(ya, yb), c.y0), hi = std::min(std::max(ya, yb), c.y1 - 1);
    for (int32_t y = lo; y <= hi; y++)
        store(b, x, y, colour);
}

// Outcode against the stored clip fields, not clamped to the bitmap: 1 left, 2 above, 4 right, 8
// below, and 0 inside; a null bitmap counts as inside.
int32_t code_point(tbitmap* b, int32_t x, int32_t y) {
    int32_t code = 0;
    if (!b) return 0;
    if (x < b->x0) code |= 1;
    if (y < b->y0) code |= 2;
    if (x >= b->x1) code |= 4;
    if (y >= b->y1) code |= 8;
    return code;
}

void tesk_line(tbitmap* b, int32_t xa, int32_t ya, int32_t xb, int32_t yb, uint32_t colour) {
    if (!drawable(b)) return;
    clip_box c = clip_of(b);
    // Each round clips one end; rounding can leave an end just outside, so the rounds are
    // bounded rather than trusted to converge.
    for (int round = 0; round < 8; round++) {
        // Axis-aligned lines go to the span routines, which clip them exactly; this also keeps the
        // x division below from meeting a zero difference.
        if (xa == xb) return tesk_vline(b, xa, ya, yb, colour);
        if (ya == yb) return tesk_hline(b, xa, xb, ya, colour);
        int32_t ca = code_point(b, xa, ya), cb = code_point(b, xb, yb);
        if (ca == 0 && cb == 0) return step_line(b, c, xa, ya, xb, yb, colour);
        // A shared bit means both ends lie beyond the same edge, so no part of the line can be
        // visible.
        if (ca & cb) return;
        int32_t x = xa, y = ya;
        if (ca & 1) {
            // The fraction of the way, in 16.16, at which the line meets the left edge; e.g. xa =
            // -10, xb = 10, x0 = 0 gives t = 32768, the midpoint.
            int64_t t = ((int64_t)b->x0 - xa) * 65536 / ((int64_t)xb - xa);
            x = lerp16(xa, xb, t), y = lerp16(ya, yb, t);
            // Flooring can land one column short of the edge; pulling it onto the edge keeps the
            // next outcode from flagging it again.
            if (x < b->x0) x = b->x0;
        } else if (ca & 4) {
            // The same for the right edge, aiming at the last inside column x1 - 1.
            int64_t t = ((int64_t)xa - ((int64_t)b->x1 - 1)) * 65536 / ((int64_t)xa - xb);
            x = lerp16(xa, xb, t), y = lerp16(ya, yb, t);
            if (x >= b->x1) x = b->x1 - 1;
        }
        // The y step starts from the point the x step left, so its guard tests that point.
        if (ca & 2) {
            if (y == yb) return;
            int64_t t = ((int64_t)b->y0 - y) * 65536 / ((int64_t)yb - y);
            int32_t nx = lerp16(x, xb, t), ny = lerp16(y, yb, t);
            x = nx, y = ny;
            if (y < b->y0) y = b->y0;
        } else if (ca & 8) {
            if (y == yb) return;
            int64_t t = ((int64_t)y - ((int64_t)b->y1 - 1)) * 65536 / ((int64_t)y - yb);
            int32_t nx = lerp16(x, xb, t), ny = lerp16(y, yb, t);
            x = nx, y = ny;
            if (y >= b->y1) y = b->y1 - 1;
        }
        // Swapping the ends makes the next round work on the other end; an end that already tests
        // inside is left as it is.
        xa = xb, ya = yb;
        xb = x, yb = y;
    }
}

void tesk_line_noclip(tbitmap* b, int32_t xa, int32_t ya, int32_t xb, int32_t yb, uint32_t colour) {
    if (!drawable(b)) return;
    // Still skips pixels outside the clip, but steps through every point of the line instead of
    // cutting it to the clip first.
    step_line(b, clip_of(b), xa, ya, xb, yb, colour);
}

void tesk_rect(tbitmap* b, int32_t xa, int32_t ya, int32_t xb, int32_t yb, uint32_t colour) {
    // Four clipped edges, so each corner is written by two of them.
    tesk_vline(b, xa, ya, yb, colour);
    tesk_vline(b, xb, ya, yb, colour);
    tesk_hline(b, xa, xb, ya, colour);
    tesk_hline(b, xa, xb, yb, colour);
}

void tesk_rectfill(tbitmap* b, int32_t xa, int32_t ya, int32_t xb, int32_t yb, uint32_t colour) {
    if (!drawable(b)) return;
    clip_box c = clip_of(b);
    int32_t left = std::max(std::min(xa, xb), c.x0), right = std::min(std::max(xa, xb), c.x1 - 1);
    int32_t top = std::max(std::min(ya, yb), c.y0), bottom = std::min(std::max(ya, yb), c.y1 - 1);
    // An empty column range returns here; an empty row range simply runs no rows.
    if (left > right) return;
    for (int32_t y = top; y <= bottom; y++)
        span(b, left, right, y, colour);
}

void tesk_rect_lit(tbitmap* b, int32_t xa, int32_t ya, int32_t xb, int32_t yb, uint32_t shade, uint32_t fill,
                   uint32_t light) {
    // Held at the ends of the range: no column or row there can lie in a bitmap.
    auto next = [](int32_t v) { return v == INT32_MAX ? v : v + 1; };
    auto prev = [](int32_t v) { return v == INT32_MIN ? v : v - 1; };
    // The edges are drawn over the fill; with xa < xb and ya < yb, the top and right get light and
    // the bottom and left get shade, while corners (xa, ya) and (xb, yb) keep the fill colour.
    tesk_rectfill(b, xa, ya, xb, yb, fill);
    tesk_hline(b, next(xa), xb, ya, light);
    tesk_vline(b, xb, ya, prev(yb), light);
    tesk_hline(b, xa, prev(xb), yb, shade);
    tesk_vline(b, xa, next(ya), yb, shade);
}

void tesk_fade_palette_moment(tpalette* a, tpalette* b, int32_t t) {
    if (!a || !b || !tesk_palette) return;
    // t runs from 0 (all a) to 256 (all b) and each byte is weighed on its own; e.g. 200 and 100
    // at t = 128 give 100 + 50 = 150. Nothing is done while tesk_palette is null.
    t = std::clamp(t, 0, 256);
    tpalette mixed;
    // 768 bytes: 256 entries of three bytes each.
    for (int i = 0; i < 768; i++)
        mixed.rgb[i] = (uint8_t)(((a->rgb[i] * (256 - t)) >> 8) + ((b->rgb[i] * t) >> 8));
    tesk_set_palette(&mixed);
}

static int64_t squared_distance(const tpalette* p, int i, int32_t r, int32_t g, int32_t b) {
    int64_t dr = p->rgb[i * 3] - (int64_t)r, dg = p->rgb[i * 3 + 1] - (int64_t)g,
            db = p->rgb[i * 3 + 2] - (int64_t)b;
    return dr * dr + dg * dg + db * db;
}

// The first entry within near_enough is taken at once, else the first closest one.
static int32_t nearest_entry(int32_t r, int32_t g, int32_t b, const tpalette* p, int32_t near_enough) {
    // near_enough bounds the squared distance: with 1, only an exact match ends the search early.
    int32_t best = 0;
    int64_t best_distance = INT64_MAX;
    for (int i = 0; i < 256; i++) {
        int64_t d = squared_distance(p, i, r, g, b);
        if (d < near_enough) return i;
        if (d < best_distance) best = i, best_distance = d;
    }
    return best;
}

int32_t tesk_find_colour(int32_t r, int32_t g, int32_t b, tpalette* palette) {
    if (!palette) return 0;
    // Channels are bytes; holding the request near that range keeps the sums of squares
    // from overflowing.
    auto near = [](int32_t c) { return std::clamp(c, -65536, 65536); };
    // Passing 1 stops only at an exact match; otherwise the first of several equally close entries
    // wins.
    return nearest_entry(near(r), near(g), near(b), palette, 1);
}

void tesk_convert_bitmap(tbitmap* source, tbitmap* destination, tpalette* palette) {
    if (!drawable(source) || !drawable(destination)) return;
    if (source->w != destination->w || source->h != destination->h) return;
    // At equal depth the whole bitmap is copied unchanged.
    if (source->bpp == destination->bpp) {
        tesk_blit(source, destination, 0, 0, 0, 0, source->w, source->h);
        return;
    }
    if (!palette) return;
    if (source->bpp == 8) {
        for (int32_t y = 0; y < source->h; y++)
            for (int32_t x = 0; x < source->w; x++) {
                uint8_t i = source->rows[y][x];
                const uint8_t* e = palette->rgb + i * 3;
                // Index 0 becomes a fully transparent pixel and every other index an opaque one,
                // with the palette's three bytes as red, green and blue from high to low.
                uint32_t alpha = i ? 0xFF000000u : 0;
                tesk_putpixel(destination, x, y, alpha | (uint32_t)e[0] << 16 | (uint32_t)e[1] << 8 | e[2]);
            }
        return;
    }
    for (int32_t y = 0; y < source->h; y++)
        for (int32_t x = 0; x < source->w; x++) {
            uint32_t s = tesk_getpixel(source, x, y);
            // 27 lets any entry closer than squared distance 27 end the search; e.g. an offset of
            // (3, 3, 2) gives 22 and is taken at once, while (3, 3, 3) gives 27 and is not.
            int32_t i = nearest_entry((s >> 16) & 0xFF, (s >> 8) & 0xFF, s & 0xFF, palette, 27);
            tesk_putpixel(destination, x, y, (uint32_t)i);
        }
}

void tesk_draw_texture() {}

// ---- voxel maps ----

void tesk_putvoxel(tvoxmap* v, int32_t x, int32_t y, int32_t z, uint32_t colour) {
    if (!v || !v->voxels) return;
    // Writes obey the map's clip, held within its size on each of the three axes.
    if (x < std::max(v->x0, 0) || x >= std::min(v->x1, v->w) || y < std::max(v->y0, 0) ||
        y >= std::min(v->y1, v->h) || z < std::max(v->z0, 0) || z >= std::min(v->z1, v->d))
        return;
    // Voxels are stored plane by plane: each z is a w × h plane of rows, so the index is (z * h +
    // y) * w + x.
    v->voxels[((size_t)z * v->h + y) * v->w + x] = (uint8_t)colour;
}

uint32_t tesk_getvoxel(tvoxmap* v, int32_t x, int32_t y, int32_t z) {
    if (!v || !v->voxels) return 0;
    // Reads test only the map's size, not its clip.
    if (x < 0 || x >= v->w || y < 0 || y >= v->h || z < 0 || z >= v->d) return 0;
    return v->voxels[((size_t)z * v->h + y) * v->w + x];
}

void tesk_line3d(tvoxmap* v, int32_t xa, int32_t ya, int32_t za, int32_t xb, int32_t yb, int32_t zb,
                 uint32_t colour) {
    if (!v) return;
    int64_t x = (int64_t)xa << 16, y = (int64_t)ya << 16, z = (int64_t)za << 16;
    int64_t dx = ((int64_t)xb << 16) - x, dy = ((int64_t)yb << 16) - y, dz = ((int64_t)zb << 16) - z;
    // The largest axis difference in whole voxels sets the step count, and each axis moves by its
    // difference / n per step; e.g. (0,0,0) to (4,2,0) gives n = 4 and sy = 32768, so the rows
    // plotted are 0, 0, 1, 1.
    int64_t n = std::max({std::llabs(dx), std::llabs(dy), std::llabs(dz)}) >> 16;
    if (n == 0) n = 1;
    int64_t sx = dx / n, sy = dy / n, sz = dz / n;
    for (int64_t i = 0; i < n; i++) {
        tesk_putvoxel(v, (int32_t)(x >> 16), (int32_t)(y >> 16), (int32_t)(z >> 16), colour);
        x += sx, y += sy, z += sz;
    }
}

void tesk_box(tvoxmap* v, int32_t xa, int32_t ya, int32_t za, int32_t xb, int32_t yb, int32_t zb,
              uint32_t colour) {
    if (!v) return;
    // The four corners of the xy rectangle in order around it, so corners i and (i + 1) % 4 share
    // an edge.
    const int32_t cx[4] = {xa, xb, xb, xa}, cy[4] = {ya, ya, yb, yb};
    for (int i = 0; i < 4; i++) {
        int j = (i + 1) % 4;
        // Each round draws one edge of the za face, the matching edge of the zb face and the
        // upright at corner i: 12 edges in 4 rounds.
        tesk_line3d(v, cx[i], cy[i], za, cx[j], cy[j], za, colour);
        tesk_line3d(v, cx[i], cy[i], zb, cx[j], cy[j], zb, colour);
        tesk_line3d(v, cx[i], cy[i], za, cx[i], cy[i], zb, colour);
    }
}

void tesk_boxfill(tvoxmap* v, int32_t xa, int32_t ya, int32_t za, int32_t xb, int32_t yb, int32_t zb,
                  uint32_t colour) {
    if (!v) return;
    // The z range is held within both the map's clip and its depth; each layer is a bitmap whose
    // own clip then limits x and y.
    int32_t first = std::max({std::min(za, zb), v->z0, 0});
    int32_t last = std::min({std::max(za, zb), v->z1 - 1, v->d - 1});
    for (int32_t z = first; z <= last; z++)
        tesk_rectfill(v->layers[z], xa, ya, xb, yb, colour);
}
