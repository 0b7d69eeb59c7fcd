// The pictures of the help pages: the unit circle of cos, sin and atan2, the palette, fill
// patterns and the fill-pattern glyphs, drawn into console lines made free below the text.
#include "tools.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr double TURN = 6.283185307179586;

void label(tbitmap* target, const char* text, int32_t x, int32_t y, int32_t colour) {
    if (qubi6_font_pod)
        tesk_draw_text_ex(target, text, qubi6_font_pod, x, y, TEXT_ONE_COLOUR, (uint32_t)colour);
}

// Angles in turns, anticlockwise from the right with y growing downward, as the
// console's cos and sin count them; the radius points at `angle`.
void unit_circle(tbitmap* t, int32_t top, double angle, const char* point_x, const char* point_y) {
    const int32_t cx = 36, cy = top + 24, r = 17;
    draw_circle(t, cx, cy, r, 5);
    tesk_line(t, cx - r, cy, cx + r, cy, 1);
    tesk_line(t, cx, cy - r, cx, cy + r, 1);
    auto px = int32_t(std::lround(cx + r * std::cos(angle * TURN)));
    auto py = int32_t(std::lround(cy - r * std::sin(angle * TURN)));
    tesk_line(t, cx, cy, px, py, 8);
    draw_circle(t, px, py, 1, 8);
    label(t, "x,y", cx + 2, cy + 2, 6);
    label(t, "0.0", cx + r + 3, cy - 2, 12);
    label(t, "0.25", cx - 7, top + 1, 12);
    label(t, "0.5", cx - r - 13, cy - 2, 12);
    label(t, "0.75", cx - 7, cy + r + 2, 12);
    label(t, point_x, px + 6, py - 6, 8);
    label(t, point_y, px + 6, py, 8);
}

// Sixteen swatches in four rows, each with its colour number.
void palette_swatches(tbitmap* t, int32_t top) {
    char number[4];
    for (int32_t c = 0; c < 16; c++) {
        int32_t x = 2 + (c % 4) * 32, y = top + 1 + (c / 4) * 6;
        tesk_rectfill(t, x, y, x + 13, y + 4, (uint32_t)c);
        if (c == 0) tesk_rect(t, x, y, x + 13, y + 4, 5);
        snprintf(number, sizeof number, "%d", c);
        label(t, number, x + 16, y, 6);
    }
}

// Five patterns in two colours: bits of 1 take the high nibble's colour.
void fill_pattern_swatches(tbitmap* t, int32_t top) {
    static const uint32_t patterns[5] = {0x5a5a, 0x8421, 0x50c0, 0xff00, 0x0f0f};
    char text[8];
    for (int32_t i = 0; i < 5; i++) {
        int32_t x = 2 + i * 25;
        qstate.draw_state[DS_FILL_PATTERN] = (int32_t)patterns[i];
        draw_rectfill(t, x, top + 1, x + 20, top + 13, 0xc1);
        snprintf(text, sizeof text, "%04x", patterns[i]);
        label(t, text, x + 2, top + 16, 6);
    }
}

// One swatch in each of the first sixteen fill-pattern glyphs' patterns (the glyphs whose
// value carries the transparency bit; the others are button numbers).
void glyph_swatches(tbitmap* t, int32_t top) {
    int32_t drawn = 0;
    for (int32_t i = 0; i < 26 && drawn < 16; i++) {
        const char* value = glyph_value_text(i);
        if (!strstr(value, ".5")) continue;
        qstate.draw_state[DS_FILL_PATTERN] = (int32_t)((uint32_t)atoi(value) & 0xffff);
        int32_t x = drawn * 8;
        draw_rectfill(t, x, top + 1, x + 6, top + 7, 0x76);
        drawn++;
    }
}

// Lines each picture takes.
int32_t picture_lines(int32_t drawing) {
    switch (drawing) {
    case HELP_DRAW_CIRCLE:
    case HELP_DRAW_ATAN2: return 8;
    case HELP_DRAW_PALETTE: return 4;
    case HELP_DRAW_FILLP: return 4;
    case HELP_DRAW_GLYPHS: return 2;
    default: return 0;
    }
}

} // namespace

void draw_help_picture(int32_t drawing) {
    int32_t lines = picture_lines(drawing);
    // Headless text has no page to draw on.
    if (lines == 0 || console_text_to_stdout()) return;
    // Empty console lines make the room, scrolling the page as text would.
    for (int32_t i = 0; i < lines; i++)
        qubi_print_col("", 0);
    tbitmap* t = qstate.draw_target;
    if (!t) return;
    int32_t top = qstate.draw_state[DS_CURSOR_Y] - 6 * lines;
    int32_t saved_pattern = qstate.draw_state[DS_FILL_PATTERN];
    qstate.draw_state[DS_FILL_PATTERN] = 0;
    switch (drawing) {
    case HELP_DRAW_CIRCLE: unit_circle(t, top, 0.1, "x+cos(a),", "y+sin(a)"); break;
    case HELP_DRAW_ATAN2: unit_circle(t, top, 0.125, "x+dx,", "y+dy"); break;
    case HELP_DRAW_PALETTE: palette_swatches(t, top); break;
    case HELP_DRAW_FILLP: fill_pattern_swatches(t, top); break;
    case HELP_DRAW_GLYPHS: glyph_swatches(t, top); break;
    }
    qstate.draw_state[DS_FILL_PATTERN] = saved_pattern;
}
