// Rectangles, the 16.16 line with its clipping computed in advance, ovals by an integer
// quadrant walk, midpoint circles, and their one-colour editor variants.
#include "pixel_rule.h"

#include <climits>
#include <type_traits>

static int32_t saturate(int64_t n) {
    return (int32_t)std::clamp<int64_t>(n, INT32_MIN, INT32_MAX);
}

// A span with 64-bit ends (ovals and circles far off the target): bounded first, so the
// span itself sees only values that fit.
static int32_t span(tbitmap* t, int64_t xa, int64_t xb, int64_t y, int32_t k) {
    if (y < INT32_MIN || y > INT32_MAX) return 0;
    return draw_hline(t, (int32_t)std::clamp<int64_t>(xa, INT32_MIN, INT32_MAX),
                      (int32_t)std::clamp<int64_t>(xb, INT32_MIN, INT32_MAX), (int32_t)y, k);
}

int32_t draw_rectfill(tbitmap* target, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t k) {
    if (!target) return 0;
    clip_box c = target_clip(target);
    // Rows outside the clip rectangle count nothing, so only the visible ones are visited.
    int32_t top = std::max(std::min(y0, y1), c.y0), bottom = std::min(std::max(y0, y1), c.y1 - 1);
    int64_t sum = 0;
    for (int32_t y = top; y <= bottom; y++)
        sum += draw_hline(target, x0, x1, y, k);
    return saturate(sum);
}

// ---- lines ----

// Quotients of the clip bounds: the whole part of the 16.16 quotient (distance << 16) / step,
// truncated toward zero and then floored by the shift. The numerator reaches 2^64 for ends
// anywhere in 32 bits, so it is worked out from distance / step and its remainder instead,
// in plain 64-bit arithmetic that every target has.
static int64_t steps_to(int64_t distance, int64_t step) {
    uint64_t a = distance < 0 ? 0 - (uint64_t)distance : (uint64_t)distance;
    uint64_t b = step < 0 ? 0 - (uint64_t)step : (uint64_t)step;
    uint64_t whole = a / b, rest = a % b;
    if ((distance < 0) == (step < 0)) return (int64_t)whole;
    // A negative quotient with any fraction left after truncating to 16 bits of fraction
    // floors one further: that is when rest << 16 >= b.
    return (int64_t)(0 - whole - (rest > (b - 1) >> 16 ? 1 : 0));
}

// False when the line misses the clip rectangle altogether.
bool walk_line(const clip_box& c, int64_t x0, int64_t y0, int64_t x1, int64_t y1, line_walk& w) {
    w.flipped = y1 < y0;
    if (w.flipped) std::swap(x0, x1), std::swap(y0, y1);
    int64_t dx = x1 - x0, dy = y1 - y0, n = std::max(dx < 0 ? -dx : dx, dy);
    w.xs = n > 0 ? dx * 0x10000 / n : 0;
    w.ys = n > 0 ? dy * 0x10000 / n : 0;
    if (y1 < c.y0 || y0 >= c.y1 || (x0 < c.x0 && x1 < c.x0) || (x0 >= c.x1 && x1 >= c.x1)) return false;

    int64_t X = x0 * 0x10000 + 0x8000, Y = y0 * 0x10000 + 0x8000, first = 0, last = n;
    int64_t cx0 = (int64_t)c.x0 * 0x10000, cx1 = (int64_t)c.x1 * 0x10000;
    int64_t cy0 = (int64_t)c.y0 * 0x10000, cy1 = (int64_t)c.y1 * 0x10000;
    // A step that truncated to 0 never moves along that axis: a start outside stays outside,
    // a start inside stays inside.
    if (y0 < c.y0) {
        int64_t q = w.ys > 0 ? steps_to(cy0 - Y, w.ys) : n;
        first = q < 0 ? 0 : q + 1;
    }
    if (y1 >= c.y1 && w.ys > 0) last = std::min(last, steps_to(cy1 - 1 - Y, w.ys));
    if (x0 < c.x0) first = std::max(first, w.xs > 0 ? steps_to(cx0 - X, w.xs) + 1 : n + 1);
    if (x0 >= c.x1) first = std::max(first, w.xs < 0 ? steps_to(X - cx1, -w.xs) + 1 : n + 1);
    if (x1 < c.x0 && w.xs < 0) last = std::min(last, steps_to(X - cx0 - 1, -w.xs));
    if (x1 >= c.x1 && w.xs > 0) last = std::min(last, steps_to(cx1 - 1 - X, w.xs));

    w.x = X + w.xs * first;
    w.y = Y + w.ys * first;
    w.first = first;
    w.count = last - first + 1;
    return true;
}

int32_t draw_line(tbitmap* target, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t k) {
    if (!target) return 0;
    line_walk w;
    if (!walk_line(target_clip(target), x0, y0, x1, y1, w)) return 0;
    if (w.count <= 0) return saturate(w.count);
    pixel_state s = current_pixel_state();
    bool transparent = s.pattern & FILL_TRANSPARENT;
    int64_t X = w.x, Y = w.y;
    for (int64_t i = 0; i < w.count; i++, X += w.xs, Y += w.ys) {
        int64_t px = X >> 16, py = Y >> 16;
        int32_t b = pattern_bit(s.pattern, px, py);
        if (transparent && b) continue;
        write_pixel(&target->rows[py][px], transparent ? k & 0xf : (k >> (4 * b)) & 0xf, s);
    }
    return saturate(w.count);
}

// ---- ovals ----

// The walk's decisions in T (int64_t or int32_t) with wrapping arithmetic: the radii of a
// box anywhere in 32 bits square past 64 bits, and a wrapped value only changes the shape
// of an oval nobody can see whole.
template <typename T> struct wrap {
    using U = std::make_unsigned_t<T>;
    static T add(T a, T b) { return (T)((U)a + (U)b); }
    static T sub(T a, T b) { return (T)((U)a - (U)b); }
    static T mul(T a, T b) { return (T)((U)a * (U)b); }
};

template <typename T> struct ellipse_walk {
    T a, b, a2, b2, crit1, crit2, crit3, x, y, t, dxt, dyt;

    ellipse_walk(T a_, T b_) : a(a_), b(b_) {
        using W = wrap<T>;
        a2 = W::mul(a, a);
        b2 = W::mul(b, b);
        crit1 = W::sub(0, W::add(W::add(a2 / 4, a % 2), b2));
        crit2 = W::sub(0, W::add(W::add(b2 / 4, b % 2), a2));
        crit3 = W::sub(0, W::add(b2 / 4, b % 2));
        x = 0;
        y = b;
        t = W::sub(0, W::mul(a2, y));
        dxt = 0;
        dyt = W::mul(W::sub(0, 2), W::mul(a2, y));
    }
    bool x_only() const {
        using W = wrap<T>;
        return W::add(t, W::mul(b2, x)) <= crit1 || W::add(t, W::mul(a2, y)) <= crit3;
    }
    bool y_only() const {
        using W = wrap<T>;
        return W::sub(t, W::mul(a2, y)) > crit2;
    }
    void step_x() {
        using W = wrap<T>;
        x = W::add(x, 1);
        dxt = W::add(dxt, W::mul(2, b2));
        t = W::add(t, dxt);
    }
    void step_y() {
        using W = wrap<T>;
        y = W::sub(y, 1);
        dyt = W::add(dyt, W::mul(2, a2));
        t = W::add(t, dyt);
    }
};

// Walks one quadrant and calls plot(x, y, points) for every point of the outline.
template <typename Plot>
static int64_t ellipse_outline(int64_t cx, int64_t cy, int32_t a, int32_t b, int32_t ex, int32_t ey,
                               Plot plot) {
    if (a < 0 || b < 0) return 0;
    ellipse_walk<int64_t> e(a, b);
    int64_t count = 0;
    while (e.x <= e.a) {
        int64_t x = e.x, y = e.y;
        int32_t points = 1;
        plot(cx + ex + x, cy + ey + y);
        if (ey || y) {
            if (ex || x) plot(cx - x, cy - y), points++;
            plot(cx + ex + x, cy - y), points++;
        }
        if (ex || x) plot(cx - x, cy + ey + y), points++;
        count += 1 + points;
        if (e.x_only()) {
            e.step_x();
        } else if (e.y_only()) {
            if (e.y == 0) break;
            e.step_y();
        } else {
            e.step_x();
            if (e.y == 0) break;
            e.step_y();
        }
    }
    return count;
}

int32_t draw_ellipse_1(tbitmap* target, int32_t cx, int32_t cy, int32_t rx, int32_t ry, int32_t ex,
                       int32_t ey, int32_t k) {
    if (!target) return 0;
    clip_box c = target_clip(target);
    pixel_state s = current_pixel_state();
    return saturate(
        ellipse_outline(cx, cy, rx, ry, ex, ey, [&](int64_t x, int64_t y) { plot(target, c, x, y, k, s); }));
}

int32_t draw_ellipse_1_editor(tbitmap* target, int32_t cx, int32_t cy, int32_t rx, int32_t ry, int32_t ex,
                              int32_t ey, int32_t colour) {
    return saturate(ellipse_outline(cx, cy, rx, ry, ex, ey, [&](int64_t x, int64_t y) {
        if (x >= INT32_MIN && x <= INT32_MAX && y >= INT32_MIN && y <= INT32_MAX)
            tesk_putpixel(target, (int32_t)x, (int32_t)y, (uint32_t)colour);
    }));
}

// Draws the spans of one quadrant walk through span(xa, xb, y), which returns its count.
template <typename T, typename Span>
static int64_t ellipse_fill(int64_t cx, int64_t cy, int32_t a, int32_t b, int32_t ex, int32_t ey, Span span) {
    if (a < 0 || b < 0) return 0;
    ellipse_walk<T> e((T)a, (T)b);
    int64_t count = 0;
    while (e.y >= 0 && e.x <= e.a) {
        if (e.x_only()) {
            e.step_x();
            count += 8;
            continue;
        }
        int64_t x = e.x, y = e.y;
        count += span(cx - x, cx + ex + x, cy - y) + 8;
        if (e.y_only()) {
            if (y != 0) count += span(cx - x, cx + ex + x, cy + ey + y);
            e.step_y();
        } else {
            count += span(cx - x, cx + ex + x, cy + ey + y);
            e.step_x();
            e.step_y();
        }
    }
    if (ey == 1) count += span(cx - a, cx + a + ex, cy + 1);
    if (b == 0) count += span(cx - a, cx + a, cy);
    return count;
}

int32_t fill_ellipse_1(tbitmap* target, int32_t cx, int32_t cy, int32_t rx, int32_t ry, int32_t ex,
                       int32_t ey, int32_t k) {
    if (!target) return 0;
    return saturate(ellipse_fill<int64_t>(cx, cy, rx, ry, ex, ey, [&](int64_t xa, int64_t xb, int64_t y) {
        return span(target, xa, xb, y, k);
    }));
}

int32_t fill_ellipse_1_32bit(tbitmap* target, int32_t cx, int32_t cy, int32_t rx, int32_t ry, int32_t ex,
                             int32_t ey, int32_t k) {
    if (!target) return 0;
    return saturate(ellipse_fill<int32_t>(cx, cy, rx, ry, ex, ey, [&](int64_t xa, int64_t xb, int64_t y) {
        return span(target, xa, xb, y, k);
    }));
}

int32_t fill_ellipse_1_editor(tbitmap* target, int32_t cx, int32_t cy, int32_t rx, int32_t ry, int32_t ex,
                              int32_t ey, int32_t colour) {
    ellipse_fill<int64_t>(cx, cy, rx, ry, ex, ey, [&](int64_t xa, int64_t xb, int64_t y) {
        if (y >= INT32_MIN && y <= INT32_MAX)
            tesk_hline(target, (int32_t)std::clamp<int64_t>(xa, INT32_MIN, INT32_MAX),
                       (int32_t)std::clamp<int64_t>(xb, INT32_MIN, INT32_MAX), (int32_t)y, (uint32_t)colour);
        return 0;
    });
    return 0;
}

// The ordered box of an oval, in 64 bits: its sides may span the whole 32-bit range.
struct oval_box {
    int64_t left, right, top, bottom, w, h, cx, cy, rx, ry;
};

static oval_box order_box(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    oval_box o;
    o.left = std::min(x0, x1), o.right = std::max(x0, x1);
    o.top = std::min(y0, y1), o.bottom = std::max(y0, y1);
    o.w = o.right - o.left, o.h = o.bottom - o.top;
    o.cx = (o.left + o.right) >> 1, o.cy = (o.top + o.bottom) >> 1;
    o.rx = o.w / 2, o.ry = o.h / 2;
    return o;
}

// Rows outside the clip rectangle count nothing, so only the visible ones are visited.
static int64_t thin_box(tbitmap* t, const oval_box& o, int32_t k) {
    clip_box c = target_clip(t);
    int64_t sum = 0;
    for (int64_t y = std::max<int64_t>(o.top, c.y0); y <= std::min<int64_t>(o.bottom, c.y1 - 1); y++)
        sum += span(t, o.left, o.right, y, k);
    return sum;
}

// The clip rectangle lies inside the rectangle inscribed at seven tenths of the radii.
static bool encloses_clip(const clip_box& c, const oval_box& o) {
    int64_t ix = o.rx * 7 / 10, iy = o.ry * 7 / 10;
    return c.x1 - c.x0 < o.w && o.cx + ix >= c.x1 && o.cx - ix < c.x0 && o.cy - iy < c.y0 &&
           o.cy + iy >= c.y1;
}

static bool misses_clip(const clip_box& c, const oval_box& o) {
    return o.right < c.x0 || o.left >= c.x1 || o.bottom < c.y0 || o.top >= c.y1;
}

int32_t draw_oval(tbitmap* target, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t k) {
    if (!target) return 0;
    oval_box o = order_box(x0, y0, x1, y1);
    clip_box c = target_clip(target);
    // Thin boxes: only rows inside the clip rectangle can count.
    if (o.h <= 1 || o.w <= 1) return saturate(thin_box(target, o, k));
    if (encloses_clip(c, o) || misses_clip(c, o)) return 0;
    return draw_ellipse_1(target, (int32_t)o.cx, (int32_t)o.cy, (int32_t)o.rx, (int32_t)o.ry,
                          (int32_t)(o.w & 1), (int32_t)(o.h & 1), k);
}

int32_t draw_filloval(tbitmap* target, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t k) {
    if (!target) return 0;
    oval_box o = order_box(x0, y0, x1, y1);
    clip_box c = target_clip(target);
    if (o.h <= 1 || o.w <= 1) return saturate(thin_box(target, o, k));
    if (encloses_clip(c, o)) return draw_rectfill(target, c.x0, c.y0, c.x1 - 1, c.y1 - 1, k);
    if (misses_clip(c, o)) return 0;
    int32_t cx = (int32_t)o.cx, cy = (int32_t)o.cy, rx = (int32_t)o.rx, ry = (int32_t)o.ry;
    int32_t ex = (int32_t)(o.w & 1), ey = (int32_t)(o.h & 1);
    if (o.w >= 128 || o.h >= 128) return fill_ellipse_1(target, cx, cy, rx, ry, ex, ey, k);
    return fill_ellipse_1_32bit(target, cx, cy, rx, ry, ex, ey, k);
}

// The thin box of the editor: max(1, w) + 1 points across each row, stepped in 16.16.
static void thin_box_editor(tbitmap* t, const oval_box& o, int32_t colour) {
    int64_t n = std::max<int64_t>(1, o.w), step = o.w * 0x10000 / n;
    for (int64_t y = o.top; y <= o.bottom; y++) {
        int64_t X = o.left * 0x10000 + 0x8000;
        for (int64_t i = 0; i <= n; i++, X += step)
            if (y <= INT32_MAX) tesk_putpixel(t, (int32_t)(X >> 16), (int32_t)y, (uint32_t)colour);
    }
}

int32_t draw_oval_editor(tbitmap* target, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t colour) {
    oval_box o = order_box(x0, y0, x1, y1);
    if (o.h <= 1 || o.w <= 1) {
        thin_box_editor(target, o, colour);
        return 0;
    }
    draw_ellipse_1_editor(target, (int32_t)o.cx, (int32_t)o.cy, (int32_t)o.rx, (int32_t)o.ry,
                          (int32_t)(o.w & 1), (int32_t)(o.h & 1), colour);
    return 0;
}

int32_t draw_filloval_editor(tbitmap* target, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                             int32_t colour) {
    oval_box o = order_box(x0, y0, x1, y1);
    if (o.h <= 1 || o.w <= 1) {
        thin_box_editor(target, o, colour);
        return 0;
    }
    // This variant centres with division toward zero.
    o.cx = (o.left + o.right) / 2, o.cy = (o.top + o.bottom) / 2;
    fill_ellipse_1_editor(target, (int32_t)o.cx, (int32_t)o.cy, (int32_t)o.rx, (int32_t)o.ry,
                          (int32_t)(o.w & 1), (int32_t)(o.h & 1), colour);
    return 0;
}

int32_t draw_line_editor(tbitmap* target, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t colour) {
    int64_t dx = (int64_t)x1 - x0, dy = (int64_t)y1 - y0;
    int64_t n = std::max(dx < 0 ? -dx : dx, dy < 0 ? -dy : dy);
    if (n == 0) n = 1;
    int64_t xs = dx * 0x10000 / n, ys = dy * 0x10000 / n;
    int64_t X = (int64_t)x0 * 0x10000 + 0x8000, Y = (int64_t)y0 * 0x10000 + 0x8000;
    for (int64_t i = 0; i <= n; i++, X += xs, Y += ys)
        tesk_putpixel(target, (int32_t)(X >> 16), (int32_t)(Y >> 16), (uint32_t)colour);
    return 0;
}

// ---- circles ----

// The midpoint decisions; step(x, y, d_before) is called for every x from 0 while x <= y.
template <typename Step> static void midpoint_circle(int32_t r, Step step) {
    if (r < 0) return;
    int64_t x = 0, y = r, d = 1 - (int64_t)r;
    while (x <= y) {
        step(x, y, d);
        if (d < 0) {
            d += 2 * x + 3;
        } else {
            d += 2 * (x - y) + 5;
            y--;
        }
        x++;
    }
}

template <typename Plot>
static void circle_points(int64_t cx, int64_t cy, int64_t x, int64_t y, int64_t e, Plot plot) {
    plot(cx + y + e, cy + x + e), plot(cx + x + e, cy + y + e);
    plot(cx - y, cy + x + e), plot(cx - x, cy + y + e);
    plot(cx - y, cy - x), plot(cx - x, cy - y);
    plot(cx + y + e, cy - x), plot(cx + x + e, cy - y);
}

static void circle(tbitmap* t, int32_t cx, int32_t cy, int32_t r, int32_t k, int64_t e) {
    if (!t) return;
    clip_box c = target_clip(t);
    pixel_state s = current_pixel_state();
    midpoint_circle(r, [&](int64_t x, int64_t y, int64_t) {
        circle_points(cx, cy, x, y, e, [&](int64_t px, int64_t py) { plot(t, c, px, py, k, s); });
    });
}

void draw_circle(tbitmap* target, int32_t cx, int32_t cy, int32_t r, int32_t k) {
    circle(target, cx, cy, r, k, 0);
}

void draw_circle_even(tbitmap* target, int32_t cx, int32_t cy, int32_t r, int32_t k) {
    circle(target, cx, cy, r, k, 1);
}

void draw_circle_editor(tbitmap* target, int32_t cx, int32_t cy, int32_t r, int32_t colour) {
    midpoint_circle(r, [&](int64_t x, int64_t y, int64_t) {
        circle_points(cx, cy, x, y, 0, [&](int64_t px, int64_t py) {
            if (px >= INT32_MIN && px <= INT32_MAX && py >= INT32_MIN && py <= INT32_MAX)
                tesk_putpixel(target, (int32_t)px, (int32_t)py, (uint32_t)colour);
        });
    });
}

static int32_t fillcircle(tbitmap* t, int32_t cx, int32_t cy, int32_t r, int32_t k, int64_t e) {
    if (!t) return 0;
    int64_t sum = 0;
    midpoint_circle(r, [&](int64_t x, int64_t y, int64_t d) {
        sum += span(t, cx - y, cx + y + e, cy + x + e, k) + span(t, cx - y, cx + y + e, cy - x, k);
        if (d >= 0)
            sum += span(t, cx - x, cx + x + e, cy + y + e, k) + span(t, cx - x, cx + x + e, cy - y, k);
    });
    return saturate(sum);
}

int32_t draw_fillcircle(tbitmap* target, int32_t cx, int32_t cy, int32_t r, int32_t k) {
    return fillcircle(target, cx, cy, r, k, 0);
}

int32_t draw_fillcircle_even(tbitmap* target, int32_t cx, int32_t cy, int32_t r, int32_t k) {
    return fillcircle(target, cx, cy, r, k, 1);
}

void draw_fillcircle_editor(tbitmap* target, int32_t cx, int32_t cy, int32_t r, int32_t colour) {
    auto line = [&](int64_t xa, int64_t xb, int64_t y) {
        auto c32 = [](int64_t v) { return (int32_t)std::clamp<int64_t>(v, INT32_MIN, INT32_MAX); };
        if (y >= INT32_MIN && y <= INT32_MAX)
            tesk_line(target, c32(xa), c32(y), c32(xb), c32(y), (uint32_t)colour);
    };
    midpoint_circle(r, [&](int64_t x, int64_t y, int64_t d) {
        line(cx - y, cx + y, cy + x), line(cx - y, cx + y, cy - x);
        if (d >= 0) line(cx - x, cx + x, cy + y), line(cx - x, cx + x, cy - y);
    });
}
