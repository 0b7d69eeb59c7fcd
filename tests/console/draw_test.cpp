// Console drawing read back pixel by pixel: the write rule, spans, sprites, shapes,
// textured lines, draw targets and conversions.
#include "console.h"

#include <gtest/gtest.h>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using point = std::pair<int32_t, int32_t>;

// A console with a ram cart and four screen pages, drawing into page 0.
struct Draw : ::testing::Test {
    qubi6_cart cart{};

    void SetUp() override {
        cart.gfx = tesk_create_bitmap(128, 128, 8);
        cart.gfx_view = cart.gfx;
        cart.map = tesk_create_bitmap(128, 64, 8);
        memset(qstate.memory, 0, sizeof qstate.memory);
        qstate.ram_cart = &cart;
        for (tbitmap*& page : qstate.screen_page)
            page = tesk_create_bitmap(128, 128, 8);
        qstate.draw_display = 0;
        write_initial_state(&qstate);
    }
    void TearDown() override {
        for (tbitmap*& page : qstate.screen_page)
            tesk_destroy_bitmap(page), page = nullptr;
        qstate.draw_target = nullptr;
        qstate.ram_cart = nullptr;
        tesk_destroy_bitmap(cart.gfx);
        tesk_destroy_bitmap(cart.map);
    }
    void poke(int32_t a, int32_t v) { qubi6_poke(&qstate, &cart, a, v); }
    int32_t peek(int32_t a) { return qubi6_peek(&qstate, &cart, a); }
    tbitmap* screen() { return qstate.screen_page[0]; }
    void fill_pattern(uint32_t p) {
        poke(0x5f31, p & 0xff), poke(0x5f32, (p >> 8) & 0xff), poke(0x5f33, (p >> 16) & 0xff);
    }
    void clip(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        poke(0x5f20, x0), poke(0x5f21, y0), poke(0x5f22, x1), poke(0x5f23, y1);
    }
    // Pixels of the screen that are not 0.
    std::set<point> lit() {
        std::set<point> s;
        for (int32_t y = 0; y < 128; y++)
            for (int32_t x = 0; x < 128; x++)
                if (screen()->rows[y][x]) s.insert({x, y});
        return s;
    }
    void clear() { tesk_clear_bitmap(screen()); }
};

// ---- the pixel layer ----

TEST_F(Draw, BitplaneMasksFollowTheWriteRule) {
    struct {
        int32_t masks, old, colour, expected;
    } cases[] = {
        {0xff, 6, 9, 9}, {0xf1, 6, 9, 7},  {0xf0, 6, 9, 6},
        {0x0f, 6, 9, 0}, {0x3f, 15, 5, 1}, {0xf8, 3, 12, 11},
    };
    for (auto& c : cases) {
        poke(0x5f5e, c.masks);
        // A wide span takes the word path, a single pixel the plain one.
        tesk_rectfill(screen(), 0, 0, 127, 1, (uint32_t)c.old);
        EXPECT_EQ(draw_hline(screen(), 1, 126, 0, c.colour), 126);
        putpixel(screen(), 5, 1, c.colour, 0);
        for (int32_t x = 1; x <= 126; x++)
            ASSERT_EQ(screen()->rows[0][x], c.expected) << "masks " << c.masks << " x " << x;
        EXPECT_EQ(screen()->rows[0][0], c.old);
        EXPECT_EQ(screen()->rows[0][127], c.old);
        EXPECT_EQ(screen()->rows[1][5], c.expected);
    }
}

TEST_F(Draw, SpansClipCountAndIgnoreTheOrderOfTheirEnds) {
    clip(10, 20, 100, 90);
    struct {
        int32_t a, b, at, expected;
    } cases[] = {
        {0, 127, 50, 90},  {127, 0, 50, 90}, {-5000, 15, 50, 6}, {99, 99, 50, 1},
        {100, 200, 50, 0}, {0, 127, 19, 0},  {0, 127, 90, 0},    {INT32_MIN, INT32_MAX, 89, 90},
    };
    for (auto& c : cases) {
        clear();
        EXPECT_EQ(draw_hline(screen(), c.a, c.b, c.at, 7), c.expected) << c.a << " " << c.b;
        EXPECT_EQ((int32_t)lit().size(), c.expected);
        clear();
        // The same span turned on its side, against the clip's rows 20..89.
        int32_t rows = std::max(0, std::min(std::max(c.a, c.b), 89) - std::max(std::min(c.a, c.b), 20) + 1);
        EXPECT_EQ(draw_vline(screen(), c.at, c.a, c.b, 7), c.at >= 10 && c.at < 100 ? rows : 0);
        EXPECT_EQ((int32_t)lit().size(), c.at >= 10 && c.at < 100 ? rows : 0);
    }
    // A row whose pattern cells are all transparent still counts its clipped length.
    clear();
    fill_pattern(0x10f00);
    EXPECT_EQ(draw_hline(screen(), 0, 127, 21, 0x77), 90);
    EXPECT_TRUE(lit().empty());
}

TEST_F(Draw, FillPatternIsAnchoredToTheTarget) {
    // 0x5a5a with colour byte 0x8c is a checkerboard of 12 and 8 by target position,
    // whatever the shape and wherever it lies.
    fill_pattern(0x5a5a);
    struct shape {
        const char* name;
        void (*draw)(tbitmap*);
    } shapes[] = {
        {"rect", [](tbitmap* t) { draw_rectfill(t, 3, 5, 60, 41, 0x8c); }},
        {"rect moved", [](tbitmap* t) { draw_rectfill(t, 4, 6, 61, 42, 0x8c); }},
        {"line", [](tbitmap* t) { draw_line(t, 2, 3, 90, 51, 0x8c); }},
        {"vline", [](tbitmap* t) { draw_vline(t, 7, 0, 127, 0x8c); }},
        {"oval", [](tbitmap* t) { draw_oval(t, 10, 12, 70, 50, 0x8c); }},
        {"filled oval", [](tbitmap* t) { draw_filloval(t, 11, 12, 70, 51, 0x8c); }},
        {"circle", [](tbitmap* t) { draw_circle(t, 64, 64, 30, 0x8c); }},
        {"filled circle", [](tbitmap* t) { draw_fillcircle(t, 63, 64, 30, 0x8c); }},
    };
    for (auto& s : shapes) {
        clear();
        s.draw(screen());
        auto pixels = lit();
        EXPECT_GT(pixels.size(), 40u) << s.name;
        for (auto [x, y] : pixels)
            ASSERT_EQ(screen()->rows[y][x], (x + y) & 1 ? 8 : 12) << s.name << " at " << x << "," << y;
    }
    // 0x8000 with the transparency flag skips the top-left cell of every 4x4 block.
    fill_pattern(0x18000);
    clear();
    draw_rectfill(screen(), 1, 2, 126, 125, 0x77);
    draw_line(screen(), 0, 0, 127, 127, 0x77);
    for (int32_t y = 2; y <= 125; y++)
        for (int32_t x = 1; x <= 126; x++)
            ASSERT_EQ(screen()->rows[y][x], x % 4 == 0 && y % 4 == 0 ? 0 : 7) << x << "," << y;
    EXPECT_EQ(screen()->rows[0][0], 0);
    EXPECT_EQ(screen()->rows[1][1], 7);
}

// The scratch copy of spr: sheet cells through the draw palette into a bitmap of 16s.
struct Sprites : Draw {
    tbitmap* scratch = nullptr;
    void SetUp() override {
        Draw::SetUp();
        scratch = tesk_create_bitmap(16, 16, 8);
        // Sprite 15 (x 120..127, rows 0..7): each pixel is its column - 119.
        for (int32_t y = 0; y < 8; y++)
            for (int32_t x = 120; x < 128; x++)
                cart.gfx->rows[y][x] = (uint8_t)(x - 119);
    }
    void TearDown() override {
        tesk_destroy_bitmap(scratch);
        Draw::TearDown();
    }
    void spr(int32_t sx, int32_t w, int32_t flip_x, int32_t dx, int32_t dy) {
        memset(scratch->pixels, 16, 16 * 16);
        qubi6_blit(cart.gfx_view, scratch, sx, 0, 0, 0, w, 8, flip_x, 0, qstate.draw_palette);
        qubi6_draw_sprite(scratch, screen(), 0, 0, dx, dy, w, 8);
    }
};

TEST_F(Sprites, FlippedSpriteCutByTheSheetEdgeMirrorsWhatRemains) {
    spr(120, 16, 1, 10, 10);
    for (int32_t x = 0; x < 16; x++)
        EXPECT_EQ(screen()->rows[13][10 + x], x < 8 ? 8 - x : 0) << x;
    EXPECT_EQ(scratch->rows[0][8], 16);
}

TEST_F(Sprites, PaletteTransparencyAndTheSpriteFlag) {
    poke(0x5f03, 0x13); // colour 3 transparent
    spr(120, 8, 0, 0, 0);
    EXPECT_EQ(screen()->rows[0][1], 2);
    EXPECT_EQ(screen()->rows[0][2], 0);

    // The sprite flag: colour 1 through secondary entry 0x21 is 1 on pattern bit 0 and 2
    // on bit 1; a transparent draw-palette entry stays transparent.
    clear();
    poke(0x5f61, 0x21);
    fill_pattern(0x25a5a);
    for (int32_t y = 0; y < 8; y++)
        for (int32_t x = 120; x < 128; x++)
            cart.gfx->rows[y][x] = x < 124 ? 1 : 3;
    spr(120, 8, 0, 20, 30);
    for (int32_t y = 30; y < 38; y++)
        for (int32_t x = 20; x < 28; x++)
            ASSERT_EQ(screen()->rows[y][x], x >= 24 ? 0 : (x + y) & 1 ? 2 : 1) << x << "," << y;

    // Map drawing maps through the lookup as it goes: bits 4-7 make a pixel transparent.
    clear();
    fill_pattern(0);
    qubi6_draw_sprite_pal(cart.gfx, screen(), 120, 0, -2, 0, 8, 8, qstate.draw_palette);
    EXPECT_EQ(screen()->rows[0][0], 1);
    EXPECT_EQ(screen()->rows[0][1], 1);
    EXPECT_EQ(screen()->rows[0][2], 0);
    EXPECT_EQ(screen()->rows[0][6], 0);
}

TEST_F(Sprites, StretchSamplesPixelCentres) {
    tbitmap* src = tesk_create_bitmap(8, 8, 8);
    for (int32_t y = 0; y < 8; y++)
        for (int32_t x = 0; x < 8; x++)
            src->rows[y][x] = (uint8_t)(1 + (x + 2 * y) % 15);
    qubi6_stretch_blit(src, screen(), 4, 6, 16, 16);
    for (int32_t y = 0; y < 16; y++)
        for (int32_t x = 0; x < 16; x++)
            ASSERT_EQ(screen()->rows[6 + y][4 + x], src->rows[y / 2][x / 2]) << x << "," << y;
    // Cut by the clip rectangle above and left: sampling starts part-way into the source.
    clear();
    clip(10, 10, 128, 128);
    qubi6_stretch_blit(src, screen(), 4, 6, 16, 16);
    for (int32_t y = 0; y < 16; y++)
        for (int32_t x = 0; x < 16; x++)
            ASSERT_EQ(screen()->rows[6 + y][4 + x], 4 + x >= 10 && 6 + y >= 10 ? src->rows[y / 2][x / 2] : 0);
    // Shrinking by three takes the centre pixel of every three.
    clear();
    qubi6_stretch_blit(src, screen(), 20, 20, 3, 3);
    EXPECT_EQ(screen()->rows[20][20], src->rows[1][1]);
    EXPECT_EQ(screen()->rows[21][21], src->rows[3][3]);
    EXPECT_EQ(screen()->rows[22][22], src->rows[6][6]);
    qubi6_stretch_blit(src, screen(), 40, 40, -8, 8); // nothing, and no read outside the source
    tesk_destroy_bitmap(src);
}

// ---- lines ----

TEST_F(Draw, LineSetsTheSamePixelsBothWays) {
    draw_line(screen(), 0, 0, 10, 3, 7);
    std::set<point> expected = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 1},
                                {6, 2}, {7, 2}, {8, 2}, {9, 3}, {10, 3}};
    EXPECT_EQ(lit(), expected);
    struct {
        int32_t x0, y0, x1, y1;
    } lines[] = {{0, 0, 10, 3}, {5, 90, 120, 7}, {3, 3, 4, 90}, {127, 0, 0, 127}, {-40, 10, 200, 60}};
    for (auto& l : lines) {
        clear();
        int32_t forward = draw_line(screen(), l.x0, l.y0, l.x1, l.y1, 7);
        auto a = lit();
        clear();
        EXPECT_EQ(draw_line(screen(), l.x1, l.y1, l.x0, l.y0, 7), forward);
        EXPECT_EQ(lit(), a) << l.x0 << "," << l.y0 << " " << l.x1 << "," << l.y1;
    }
}

TEST_F(Draw, LineClippingIsComputedInAdvance) {
    EXPECT_EQ(draw_line(screen(), -1000, -1000, 1000, 1000, 7), 128);
    std::set<point> diagonal;
    for (int32_t i = 0; i < 128; i++)
        diagonal.insert({i, i});
    EXPECT_EQ(lit(), diagonal);

    clear();
    EXPECT_EQ(draw_line(screen(), -10, -50, -3, 300, 7), 0); // left of the clip, crossing it in y
    EXPECT_EQ(draw_line(screen(), 5, 5, 5, 5, 7), 1);
    EXPECT_EQ(lit(), (std::set<point>{{5, 5}}));

    // Lines from anywhere in 32 bits draw only inside the clip rectangle, and only pixels
    // of the unclipped walk.
    clip(10, 20, 100, 90);
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    for (int32_t i = 0; i < 1200; i++) {
        int32_t range = i < 800 ? 300 : i < 1150 ? 70000 : INT32_MAX;
        auto coord = [&] { return (int32_t)((int64_t)(next() >> 1) % (2 * (int64_t)range + 1) - range); };
        int32_t x0 = coord(), y0 = coord(), x1 = coord(), y1 = coord();
        clear();
        int32_t count = draw_line(screen(), x0, y0, x1, y1, 7);
        auto pixels = lit();
        ASSERT_EQ((int32_t)pixels.size(), std::max(count, 0)) << x0 << "," << y0 << " " << x1 << "," << y1;
        for (auto [x, y] : pixels)
            ASSERT_TRUE(x >= 10 && x < 100 && y >= 20 && y < 90) << x << "," << y;
        if (range > 300) continue;
        if (y1 < y0) std::swap(x0, x1), std::swap(y0, y1);
        int64_t n = std::max(std::abs(x1 - x0), y1 - y0);
        int64_t xs = n ? (int64_t)(x1 - x0) * 0x10000 / n : 0, ys = n ? (int64_t)(y1 - y0) * 0x10000 / n : 0;
        std::set<point> walk;
        for (int64_t s = 0; s <= n; s++)
            walk.insert({(int32_t)((x0 * 0x10000LL + 0x8000 + s * xs) >> 16),
                         (int32_t)((y0 * 0x10000LL + 0x8000 + s * ys) >> 16)});
        for (auto& p : pixels)
            ASSERT_TRUE(walk.count(p)) << x0 << "," << y0 << " " << x1 << "," << y1;
    }
}

// ---- ovals and circles ----

// The quadrant walk, told again as plainly as possible: the points of one quadrant.
std::vector<point> quadrant(int64_t a, int64_t b) {
    std::vector<point> pts;
    int64_t a2 = a * a, b2 = b * b, crit1 = -(a2 / 4 + a % 2 + b2), crit2 = -(b2 / 4 + b % 2 + a2),
            crit3 = -(b2 / 4 + b % 2), x = 0, y = b, t = -a2 * y, dxt = 0, dyt = -2 * a2 * y;
    while (x <= a) {
        pts.push_back({(int32_t)x, (int32_t)y});
        bool sx = t + b2 * x <= crit1 || t + a2 * y <= crit3, sy = !sx && t - a2 * y > crit2;
        if (!sy) x++, dxt += 2 * b2, t += dxt;
        if (!sx) {
            if (y == 0) break;
            y--, dyt += 2 * a2, t += dyt;
        }
    }
    return pts;
}

// The outline of the box (l, t) to (r, b) as the four mirrored quadrants.
std::set<point> model_outline(int32_t l, int32_t t, int32_t r, int32_t b) {
    int32_t w = r - l, h = b - t, cx = (l + r) >> 1, cy = (t + b) >> 1, ex = w & 1, ey = h & 1;
    std::set<point> s;
    for (auto [x, y] : quadrant(w / 2, h / 2)) {
        s.insert({cx + ex + x, cy + ey + y});
        s.insert({cx - x, cy + ey + y});
        s.insert({cx + ex + x, cy - y});
        s.insert({cx - x, cy - y});
    }
    return s;
}

// Each row of a filled shape runs from the leftmost to the rightmost point of its outline.
std::set<point> rows_between(const std::set<point>& outline) {
    std::map<int32_t, std::pair<int32_t, int32_t>> rows;
    for (auto [x, y] : outline) {
        auto it = rows.find(y);
        if (it == rows.end())
            rows[y] = {x, x};
        else
            it->second = {std::min(it->second.first, x), std::max(it->second.second, x)};
    }
    std::set<point> s;
    for (auto& [y, ends] : rows)
        for (int32_t x = ends.first; x <= ends.second; x++)
            s.insert({x, y});
    return s;
}

TEST_F(Draw, SmallOvalBoxes) {
    // Cost counts: one per walk step plus the points it plotted; fills add 8 a step.
    EXPECT_EQ(draw_oval(screen(), 0, 0, 2, 2, 7), 6); // 3x3: the four neighbours of the centre
    EXPECT_EQ(lit(), (std::set<point>{{1, 0}, {0, 1}, {2, 1}, {1, 2}}));
    clear();
    EXPECT_EQ(draw_oval(screen(), 3, 3, 0, 0, 7),
              10); // 4x4: the same ring with its right and lower halves moved out
    EXPECT_EQ(lit(), (std::set<point>{{1, 0}, {2, 0}, {0, 1}, {3, 1}, {0, 2}, {3, 2}, {1, 3}, {2, 3}}));
    clear();
    EXPECT_EQ(draw_filloval(screen(), 0, 0, 3, 3, 7),
              28); // and filled: the 12 pixels of the box without its corners
    EXPECT_EQ(lit().size(), 12u);
    EXPECT_EQ(screen()->rows[0][0] + screen()->rows[0][3] + screen()->rows[3][0] + screen()->rows[3][3], 0);
    clear();
    EXPECT_EQ(draw_oval(screen(), 5, 9, 40, 10, 7), 72); // 2 rows high: plain spans
    EXPECT_EQ(lit().size(), 72u);
}

TEST_F(Draw, CirclesThroughTheOvalWalk) {
    // circ and circfill draw the box (x - r, y - r) to (x + r + e, y + r + e).
    for (int32_t r = 0; r <= 6; r++)
        for (int32_t e = 0; e <= 1; e++) {
            int32_t l = 60 - r, t = 50 - r, rt = 60 + r + e, b = 50 + r + e;
            clear();
            draw_oval(screen(), l, t, rt, b, 7);
            auto outline = lit();
            if (r == 0) // thin boxes are filled with spans
                EXPECT_EQ(outline, rows_between({{l, t}, {rt, t}, {l, b}, {rt, b}})) << e;
            else
                EXPECT_EQ(outline, model_outline(l, t, rt, b)) << "r " << r << " e " << e;
            // The box is touched on all four sides and the outline is mirror-symmetric.
            for (auto [x, y] : outline) {
                EXPECT_TRUE(outline.count({l + rt - x, y}) && outline.count({x, t + b - y})) << r;
                EXPECT_TRUE(x >= l && x <= rt && y >= t && y <= b);
            }
            clear();
            draw_filloval(screen(), l, t, rt, b, 7);
            EXPECT_EQ(lit(), rows_between(outline)) << "filled r " << r << " e " << e;
        }
}

TEST_F(Draw, OvalsAroundTheClipRectangle) {
    // Enclosing the whole clip rectangle: the outline cannot show, the fill covers it.
    EXPECT_EQ(draw_oval(screen(), -3000, -3000, 3000, 3000, 7), 0);
    EXPECT_TRUE(lit().empty());
    EXPECT_EQ(draw_filloval(screen(), -3000, -3000, 3000, 3000, 7), 128 * 128);
    EXPECT_EQ(lit().size(), 128u * 128u);
    clear();
    EXPECT_EQ(draw_oval(screen(), 200, 0, 300, 50, 7), 0);
    EXPECT_EQ(draw_filloval(screen(), 0, -90, 40, -2, 7), 0);
    // Boxes as wide as the bindings can give, and thin ones across all of 32 bits, stay
    // inside the target.
    clip(20, 20, 100, 100);
    draw_oval(screen(), INT32_MIN, 60, INT32_MAX, 61, 7);
    draw_oval(screen(), 64, INT32_MIN, 65, INT32_MAX, 7);
    draw_filloval(screen(), -70000, -70000, 70000, 64, 7);
    draw_oval(screen(), -70000, -60000, 70000, 64, 7);
    draw_oval(screen(), -60, -70, 190, 200, 7);
    for (int32_t y = 0; y < 128; y++)
        for (int32_t x = 0; x < 128; x++)
            ASSERT_TRUE(!screen()->rows[y][x] || (x >= 20 && x < 100 && y >= 20 && y < 100));
    clip(0, 0, 128, 128);
    EXPECT_EQ(draw_ellipse_1(screen(), 10, 10, -1, 4, 0, 0, 7), 0);
    // A large oval: the 64-bit walk and the 32-bit walk agree.
    clear();
    int32_t wide = fill_ellipse_1(screen(), 64, 64, 60, 40, 1, 0, 7);
    auto a = lit();
    clear();
    EXPECT_EQ(fill_ellipse_1_32bit(screen(), 64, 64, 60, 40, 1, 0, 7), wide);
    EXPECT_EQ(lit(), a);
}

TEST_F(Draw, MidpointCircles) {
    draw_circle(screen(), 9, 9, -1, 7);
    EXPECT_TRUE(lit().empty());
    draw_circle(screen(), 9, 9, 0, 7);
    EXPECT_EQ(lit(), (std::set<point>{{9, 9}}));
    for (int32_t r = 1; r <= 6; r++) {
        clear();
        draw_circle(screen(), 40, 40, r, 7);
        auto outline = lit();
        EXPECT_TRUE(outline.count({40 + r, 40}) && outline.count({40, 40 - r})) << r;
        clear();
        draw_fillcircle(screen(), 40, 40, r, 7);
        EXPECT_EQ(lit(), rows_between(outline)) << r;
        // The even pair: diameter 2r + 2, the right and lower halves moved out by one, so
        // points on the centre row or column appear on both sides.
        clear();
        draw_circle_even(screen(), 40, 40, r, 7);
        std::set<point> even;
        for (auto [x, y] : outline)
            for (int32_t ex = 0; ex <= 1; ex++)
                for (int32_t ey = 0; ey <= 1; ey++)
                    if ((ex ? x >= 40 : x <= 40) && (ey ? y >= 40 : y <= 40)) even.insert({x + ex, y + ey});
        auto drawn = lit();
        EXPECT_EQ(drawn, even) << r;
        clear();
        draw_fillcircle_even(screen(), 40, 40, r, 7);
        EXPECT_EQ(lit(), rows_between(drawn)) << r;
    }
}

TEST_F(Draw, EditorVariantsDrawTheSameShapesInOneColour) {
    // With no pattern and full masks the console shapes are one plain colour too.
    struct {
        const char* name;
        void (*console)(tbitmap*);
        void (*editor)(tbitmap*);
    } cases[] = {
        {"line", [](tbitmap* t) { draw_line(t, 3, 100, 120, 9, 7); },
         [](tbitmap* t) { draw_line_editor(t, 3, 100, 120, 9, 7); }},
        {"oval", [](tbitmap* t) { draw_oval(t, 5, 7, 90, 60, 7); },
         [](tbitmap* t) { draw_oval_editor(t, 5, 7, 90, 60, 7); }},
        {"filled oval", [](tbitmap* t) { draw_filloval(t, 5, 7, 90, 60, 7); },
         [](tbitmap* t) { draw_filloval_editor(t, 5, 7, 90, 60, 7); }},
        {"thin oval", [](tbitmap* t) { draw_oval(t, 5, 7, 90, 8, 7); },
         [](tbitmap* t) { draw_oval_editor(t, 5, 7, 90, 8, 7); }},
        {"circle", [](tbitmap* t) { draw_circle(t, 60, 60, 70, 7); },
         [](tbitmap* t) { draw_circle_editor(t, 60, 60, 70, 7); }},
        {"filled circle", [](tbitmap* t) { draw_fillcircle(t, 60, 60, 20, 7); },
         [](tbitmap* t) { draw_fillcircle_editor(t, 60, 60, 20, 7); }},
    };
    for (auto& c : cases) {
        clear();
        c.console(screen());
        auto expected = lit();
        clear();
        c.editor(screen());
        EXPECT_EQ(lit(), expected) << c.name;
        EXPECT_GT(expected.size(), 20u) << c.name;
    }
}

// ---- textured lines ----

struct Tline : Draw {
    void SetUp() override {
        Draw::SetUp();
        // Tile n is a sprite of colour n; map row 0 holds tiles 1 2 3 4 0 5, then 6s.
        for (int32_t n = 1; n < 8; n++)
            for (int32_t y = 0; y < 8; y++)
                for (int32_t x = 0; x < 8; x++)
                    cart.gfx->rows[y][n * 8 + x] = (uint8_t)n;
        const uint8_t row[] = {1, 2, 3, 4, 0, 5};
        for (int32_t x = 0; x < 128; x++)
            cart.map->rows[0][x] = x < 6 ? row[x] : 6;
        cart.gfx_flags[2] = 4;
    }
    std::string row(int32_t y, int32_t n) {
        std::string s;
        for (int32_t x = 0; x < n; x++)
            s += "0123456789abcdef"[screen()->rows[y][x] & 15];
        return s;
    }
};

TEST_F(Tline, WrapMasksOffsetsLayersAndPrecision) {
    struct {
        const char* name;
        int32_t loop_w, offset_x, misc, layers, precision, mdx;
        std::string expected;
    } cases[] = {
        {"loop 2", 2, 0, 0, 0, 13, 0x2000, "11111111222222221111111122222222111111112222222211111111"},
        {"loop 0 is 256 tiles", 0, 0, 0, 0, 13, 0x2000,
         "11111111222222223333333344444444000000005555555566666666"},
        {"offset", 2, 2, 0, 0, 13, 0x2000, "33333333444444443333333344444444333333334444444433333333"},
        {"tile 0 empty", 2, 3, 0, 0, 13, 0x2000, "44444444000000004444444400000000444444440000000044444444"},
        {"tile 0 drawn", 2, 3, 8, 0, 13, 0x2000, "44444444777777774444444477777777444444447777777744444444"},
        {"loop 3 masks with 2", 3, 0, 0, 0, 13, 0x2000,
         "11111111111111113333333333333333111111111111111133333333"},
        {"layers", 0, 0, 0, 4, 13, 0x2000, "00000000222222220000000000000000000000000000000000000000"},
        {"precision 12", 0, 0, 0, 0, 12, 0x2000, "11112222333344440000555566666666666666666666666666666666"},
        {"precision -1", 2, 0, 0, 0, -1, 0x2000, "11111111222222221111111122222222111111112222222211111111"},
    };
    for (auto& c : cases) {
        clear();
        poke(0x5f38, c.loop_w), poke(0x5f3a, c.offset_x), poke(0x5f36, c.misc);
        // Tile 0 drawn: a sprite of colour 7 for it.
        for (int32_t y = 0; y < 8; y++)
            for (int32_t x = 0; x < 8; x++)
                cart.gfx->rows[y][x] = c.misc & 8 ? 7 : 0;
        int32_t n =
            draw_tline(screen(), 0, 3 << 16, 127 << 16, 3 << 16, 0, 0, c.mdx, 0, c.layers, c.precision);
        EXPECT_EQ(n, 128) << c.name;
        EXPECT_EQ(row(3, 56), c.expected) << c.name;
    }
}

TEST_F(Tline, EndsAndDirection) {
    poke(0x5f38, 2);
    // Fractions of the end points have no effect; the map position belongs to (x0, y0).
    draw_tline(screen(), 0xffff, 3 << 16 | 0x8000, 127 << 16 | 0x1234, 3 << 16, 0, 0, 0x2000, 0, 0, 13);
    std::string a = row(3, 128);
    clear();
    draw_tline(screen(), 0, 3 << 16, 127 << 16, 3 << 16, 0, 0, 0x2000, 0, 0, 13);
    EXPECT_EQ(row(3, 128), a);

    // A diagonal given bottom-to-top shows the texture in the same place as top-to-bottom
    // with the map position and step taken from its other end.
    std::vector<std::pair<point, int32_t>> down, up;
    clear();
    draw_tline(screen(), 10 << 16, 10 << 16, 40 << 16, 40 << 16, 0, 0, 0x2000, 0, 0, 13);
    for (int32_t i = 10; i <= 40; i++)
        down.push_back({{i, i}, screen()->rows[i][i]});
    clear();
    draw_tline(screen(), 40 << 16, 40 << 16, 10 << 16, 10 << 16, 30 * 0x2000, 0, -0x2000, 0, 0, 13);
    for (int32_t i = 10; i <= 40; i++)
        up.push_back({{i, i}, screen()->rows[i][i]});
    EXPECT_EQ(down, up);
    EXPECT_EQ(down[0].second, 1);
    EXPECT_EQ(down[8].second, 2);
    // Clipped away: nothing drawn, nothing counted.
    EXPECT_EQ(draw_tline(screen(), 0, -5 << 16, 127 << 16, -5 << 16, 0, 0, 0x2000, 0, 0, 13), 0);
}

// ---- draw targets, displays and conversions ----

TEST_F(Draw, DrawTargetAndSpriteSource) {
    poke(0x5f55, 0);
    EXPECT_EQ(qstate.draw_target, cart.gfx);
    draw_rectfill(qstate.draw_target, 0, 0, 1, 0, 0x99);
    EXPECT_EQ(peek(0x0000), 0x99);
    EXPECT_TRUE(lit().empty());
    clip(0, 0, 4, 4); // the clip registers now clip the sheet
    draw_hline(qstate.draw_target, 0, 127, 1, 5);
    EXPECT_EQ(peek(0x0040), 0x55);
    EXPECT_EQ(peek(0x0042), 0);
    poke(0x5f55, 0x60);
    EXPECT_EQ(qstate.draw_target, screen());

    poke(0x5f54, 0x61);
    EXPECT_EQ(cart.gfx_view, cart.gfx);
    poke(0x5f54, 0x60);
    EXPECT_EQ(cart.gfx_view, screen());
    struct {
        int32_t asked, display;
    } displays[] = {{7, 3}, {-1, 0}, {2, 2}};
    for (auto& d : displays) {
        set_draw_display(d.asked);
        EXPECT_EQ(qstate.draw_display, d.display);
        EXPECT_EQ(qstate.draw_target, qstate.screen_page[d.display]);
        EXPECT_EQ(cart.gfx_view, qstate.screen_page[d.display]);
    }
}

TEST(Displays, CountFromTheBackPage) {
    tbitmap* saved = tesk_back_page;
    struct {
        int32_t w, h, tv, expected;
    } cases[] = {{128, 128, 0, 1}, {256, 128, 0, 2}, {512, 512, 0, 4}, {100, 100, 0, 1}, {256, 256, 1, 1}};
    for (auto& c : cases) {
        tesk_back_page = tesk_create_bitmap(c.w, c.h, 8);
        console_tv_frame = c.tv;
        EXPECT_EQ(get_number_of_displays(), c.expected) << c.w << "x" << c.h;
        tesk_destroy_bitmap(tesk_back_page);
    }
    console_tv_frame = 0;
    tesk_back_page = saved;
}

TEST_F(Draw, ConversionsFindTheNearestColour) {
    tpalette table{};
    for (int32_t i = 0; i < 16; i++) // a grey ramp: colour 7 brightest
        memset(&table.rgb[i * 3], i == 7 ? 255 : i * 10, 3);
    memset(&table.rgb[129 * 3], 250, 3);
    table.rgb[130 * 3] = 255; // pure red among the second 16
    tbitmap* rgb = tesk_create_bitmap(4, 1, 32);
    tbitmap* pal = tesk_create_bitmap(4, 1, 8);
    const uint32_t pixels[4] = {0xffffffff, 0xff050505, 0xff0a0a0a, 0xffff0000};
    memcpy(rgb->pixels, pixels, 16);
    qubi6_convert_bitmap_to_screen_pal(rgb, pal, &table);
    EXPECT_EQ(pal->rows[0][0], 7);
    EXPECT_EQ(pal->rows[0][1], 0); // halfway between 0 and 1: the lower
    EXPECT_EQ(pal->rows[0][2], 1);
    poke(0x5f17, 0); // screen entry 7 shows colour 0: now nothing is white
    qubi6_convert_bitmap_to_screen_pal(rgb, pal, &table);
    EXPECT_EQ(pal->rows[0][0], 15);

    qubi6_convert_bitmap(rgb, pal, &table);
    EXPECT_EQ(pal->rows[0][0], 7);
    EXPECT_EQ(pal->rows[0][3], 130);
    pal->rows[0][0] = 0, pal->rows[0][1] = 7;
    qubi6_convert_bitmap(pal, rgb, &table);
    uint32_t back[2];
    memcpy(back, rgb->pixels, 8);
    EXPECT_EQ(back[0], 0x00000000u); // colour 0 is fully transparent
    EXPECT_EQ(back[1], 0xffffffffu);

    tbitmap* other = tesk_create_bitmap(5, 1, 8);
    other->rows[0][0] = 9;
    qubi6_convert_bitmap(rgb, other, &table); // sizes differ: nothing
    EXPECT_EQ(other->rows[0][0], 9);
    tesk_destroy_bitmap(other);
    tesk_destroy_bitmap(rgb);
    tesk_destroy_bitmap(pal);
}

TEST_F(Draw, TintedRectangles) {
    struct {
        const char* name;
        int32_t mode;
        int32_t colour_a, colour_b, rows_a; // rows 0..rows_a-1 colour_a, then colour_b, of 30
        int32_t expected_a, expected_b;
    } cases[] = {
        {"plain dark", 0, 5, 5, 30, 0, 0},      {"plain bright", 0, 6, 6, 30, 1, 1},
        {"single 0", 1, 0, 0, 30, 0, 0},        {"single 1", 1, 1, 1, 30, 0, 0},
        {"single 2", 1, 2, 2, 30, 0, 0},        {"single 7", 1, 7, 7, 30, 1, 1},
        {"two thirds dark", 1, 0, 7, 20, 0, 1},
    };
    for (auto& c : cases) {
        clear();
        draw_rectfill(screen(), 0, 0, 29, c.rows_a - 1, c.colour_a);
        if (c.rows_a < 30) draw_rectfill(screen(), 0, c.rows_a, 29, 29, c.colour_b);
        screen()->rows[40][40] = 9;
        draw_tinted_rect_adaptive(screen(), 0, 0, 29, 29, c.mode);
        EXPECT_EQ(screen()->rows[0][0], c.expected_a) << c.name;
        EXPECT_EQ(screen()->rows[29][29], c.expected_b) << c.name;
        EXPECT_EQ(screen()->rows[40][40], 9) << c.name;
    }
}

} // namespace
