// The drawing bindings: pen, cursor, camera, clip rectangle and fill pattern, and the
// points, rectangles, lines, ovals and textured lines drawn with them. Each turns its
// arguments into target pixels (camera subtracted), resolves the colour through the
// palettes and charges the virtual CPU for what the primitive drew.
#include "api_gfx.h"
#include "console.h"
#include "pixel_rule.h"

#include "lua.h"
#include "lua_object.h"
#include "lua_state.h"

namespace {

inline int32_t* ds() {
    return qstate.draw_state;
}

// The integer part of a raw 16.16 value.
inline int32_t int_part(int32_t raw) {
    // This floors: raw -0x18000 (-1.5) gives -2.
    return raw >> 16;
}

// Coordinates are 16-bit on the console: the camera subtraction wraps there.
inline int32_t camera_relative(int32_t i, int32_t camera) {
    // For example, i=100 with camera=-32700 gives 32800, which wraps to -32736.
    return int16_t(uint16_t(uint32_t(i) - uint32_t(camera)));
}
inline int32_t rel_x(int32_t i) {
    return camera_relative(i, ds()[DS_CAMERA_X]);
}
inline int32_t rel_y(int32_t i) {
    return camera_relative(i, ds()[DS_CAMERA_Y]);
}

// Ordinary bindings: argument i (1-based) as a raw number, 0 when missing.
inline int32_t arg(lua_State* L, int i) {
    return lua_tonumberx(L, i, nullptr);
}

// Fast natives: argument i (0-based) read in place, or def when it was not given.
inline int32_t farg(lua_State* L, int i, int32_t def = 0) {
    // L->nargs arguments occupy the top slots of the stack. A non-number argument goes through
    // lua_tonumber_from_tvalue.
    if (i >= L->nargs) return def;
    const TValue* o = L->top - L->nargs + i;
    return ttisnumber(o) ? nvalue(o) : lua_tonumber_from_tvalue(o);
}

// The register bytes are kept beside their mirrors, so that a peek of RAM-only neighbours
// and a block copy of the register page see what the binding wrote.
void set_pen(int32_t pen) {
    // The draw state keeps only the low byte, so a pen of 0x123 stores 0x23.
    ds()[DS_PEN] = pen & 0xff;
    qstate.memory[ADDR_PEN] = uint8_t(pen);
}

void set_fill_pattern(uint32_t pattern) {
    ds()[DS_FILL_PATTERN] = int32_t(pattern);
    // Only bits 0 to 23 of the pattern are mirrored into memory, low byte first.
    for (int32_t i = 0; i < 3; i++)
        qstate.memory[ADDR_FILL_PATTERN + i] = uint8_t(pattern >> (8 * i));
}

void set_clip(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const int32_t v[4] = {x0, y0, x1, y1};
    for (int32_t i = 0; i < 4; i++) {
        ds()[DS_CLIP + i] = v[i];
        // update_gfx_clipping runs after all four values are written, so it sees the new
        // rectangle. The value 128 still fits in a byte.
        qstate.memory[ADDR_CLIP + i] = uint8_t(v[i]);
    }
    update_gfx_clipping();
}

void set_line_end(int32_t x, int32_t y, int32_t valid) {
    // Coordinates are stored sign-extended from 16 bits and mirrored as two little-endian bytes.
    // valid is 0 while an end point is remembered and 1 when there is none, as q6_line reads it.
    ds()[DS_LINE_END_X] = int16_t(uint16_t(x));
    ds()[DS_LINE_END_Y] = int16_t(uint16_t(y));
    ds()[DS_LINE_VALID] = valid;
    qstate.memory[ADDR_LINE_END] = uint8_t(x), qstate.memory[ADDR_LINE_END + 1] = uint8_t(x >> 8);
    qstate.memory[ADDR_LINE_END + 2] = uint8_t(y), qstate.memory[ADDR_LINE_END + 3] = uint8_t(y >> 8);
    qstate.memory[ADDR_LINE_VALID] = uint8_t(valid);
}

// The optional colour argument at 1-based index i of an ordinary binding.
inline int32_t colour_at(lua_State* L, int i) {
    // A given colour becomes the pen through getp_col, so it also colours later calls that omit
    // it.
    if (lua_gettop(L) >= i) getp_col(arg(L, i));
    return resolve_pen_colour();
}

inline tbitmap* target() {
    return qstate.draw_target;
}

// circ and circfill draw the oval of the box around (x, y); e widens it by one pixel to
// the right and bottom for radii with half a pixel.
int circle_binding(lua_State* L, bool filled) {
    // Fewer than two arguments draw nothing. The radius defaults to 4, and a negative radius draws
    // nothing. With bit 1 of the misc flags set and r=2.5, e is 1 and the box spans x-2 to x+3.
    // Filled shapes cost a sixteenth of a cycle per pixel; outlines cost a half.
    int n = lua_gettop(L);
    if (n < 2) return 0;
    int32_t raw_r = n >= 3 ? arg(L, 3) : 4 << 16;
    int32_t k = colour_at(L, 4);
    int32_t e = (qstate.memory[ADDR_MISC_FLAGS] & 2) && (raw_r & 0x8000) ? 1 : 0;
    int32_t r = int_part(raw_r);
    if (r < 0) return 0;
    int32_t x = rel_x(int_part(arg(L, 1))), y = rel_y(int_part(arg(L, 2)));
    int32_t x0 = x - r, y0 = y - r, x1 = x + r + e, y1 = y + r + e;
    if (filled)
        spend_cpu(draw_filloval(target(), x0, y0, x1, y1, k) / 16);
    else
        spend_cpu(draw_oval(target(), x0, y0, x1, y1, k) / 2);
    return 0;
}

// There is no argument-count check: missing corners read as 0 and are still offset by the camera.
int oval_binding(lua_State* L, bool filled) {
    int32_t k = colour_at(L, 5);
    int32_t x0 = rel_x(int_part(arg(L, 1))), y0 = rel_y(int_part(arg(L, 2)));
    int32_t x1 = rel_x(int_part(arg(L, 3))), y1 = rel_y(int_part(arg(L, 4)));
    if (filled)
        spend_cpu(draw_filloval(target(), x0, y0, x1, y1, k) / 16);
    else
        spend_cpu(draw_oval(target(), x0, y0, x1, y1, k) / 2);
    return 0;
}

// Both ends camera-relative; straight lines go to the spans.
void draw_line_charged(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t k) {
    x0 = rel_x(x0), y0 = rel_y(y0), x1 = rel_x(x1), y1 = rel_y(y1);
    // Vertical and horizontal spans cost 1/16 per pixel, against 1/2 for sloped lines.
    if (x0 == x1)
        spend_cpu(draw_vline(target(), x0, y0, y1, k) / 16);
    else if (y0 == y1)
        spend_cpu(draw_hline(target(), x0, x1, y0, k) / 16);
    else
        spend_cpu(draw_line(target(), x0, y0, x1, y1, k) / 2);
}

inline void push_int(lua_State* L, int32_t v) {
    lua_pushnumber(L, int32_t(uint32_t(v) << 16));
}

} // namespace

// ---- the colour argument ----

void getp_col(int32_t raw) {
    // The pen comes from the integer part. In fill mode 1 with bit 0x10000000 set, the fraction's
    // 16 bits become the fill pattern. Bits 24 and 25 add the transparent and sprite flags.
    set_pen(int_part(raw));
    if (ds()[DS_COLOR_FILL_MODE] == 1 && (raw & 0x10000000)) {
        uint32_t pattern = uint32_t(raw) & 0xffff;
        if (raw & 0x1000000) pattern |= FILL_TRANSPARENT;
        if (raw & 0x2000000) pattern |= FILL_SPRITES;
        set_fill_pattern(pattern);
    }
}

int32_t resolve_pen_colour() {
    // The low nibble goes through the draw palette. With FILL_PAL2, that colour indexes DS_PAL2.
    // Otherwise the high nibble is mapped too: pen 0x21 with pal[1]=8 and pal[2]=3 gives 0x38.
    int32_t pen = ds()[DS_PEN] & 0xff;
    const int32_t* pal = qstate.draw_palette;
    int32_t low = pal[pen & 15] & 15;
    if (uint32_t(ds()[DS_FILL_PATTERN]) & FILL_PAL2) return ds()[DS_PAL2 + low] & 0xff;
    return ((pal[pen >> 4] << 4) & 0xff) | low;
}

// ---- fast natives ----

int q6f_pset(lua_State* L) {
    // Needs x and y; a third argument sets the pen first.
    if (L->nargs < 2) return 0;
    if (L->nargs >= 3) getp_col(farg(L, 2));
    int32_t k = resolve_pen_colour();
    putpixel(target(), rel_x(int_part(farg(L, 0))), rel_y(int_part(farg(L, 1))), k,
             uint32_t(ds()[DS_FILL_PATTERN]));
    return 0;
}

int q6f_pget(lua_State* L) {
    if (L->nargs < 2) return 0;
    int32_t x = rel_x(int_part(farg(L, 0))), y = rel_y(int_part(farg(L, 1)));
    // When bit 0x10 of the misc flags is set, a point off the 128x128 screen returns the byte at
    // 0x5f5b. The result is returned as a raw 16.16 value, as fast natives do. Only the low nibble
    // of a pixel is returned.
    if ((qstate.memory[ADDR_MISC_FLAGS] & 0x10) && (x < 0 || x > 127 || y < 0 || y > 127))
        return int32_t(uint32_t(qubi6_peek(&qstate, qstate.ram_cart, 0x5f5b)) << 16);
    tbitmap* t = target();
    if (!t) return 0;
    return int32_t((tesk_getpixel(t, x, y) & 0xf) << 16);
}

int q6f_rect(lua_State* L) {
    if (L->nargs >= 5) getp_col(farg(L, 4));
    int32_t k = resolve_pen_colour();
    int32_t x0 = rel_x(int_part(farg(L, 0))), y0 = rel_y(int_part(farg(L, 1)));
    int32_t x1 = rel_x(int_part(farg(L, 2))), y1 = rel_y(int_part(farg(L, 3)));
    tbitmap* t = target();
    // The top edge is always drawn, and a one-row box stops there. The side edges skip the corner
    // rows, and equal x values draw one side only, so no pixel is counted twice.
    int32_t pixels = draw_hline(t, x0, x1, y0, k);
    if (y1 != y0) {
        pixels += draw_hline(t, x0, x1, y1, k);
        int32_t top = std::min(y0, y1) + 1, bottom = std::max(y0, y1) - 1;
        pixels += draw_vline(t, x0, top, bottom, k);
        if (x1 != x0) pixels += draw_vline(t, x1, top, bottom, k);
    }
    spend_cpu(pixels / 16);
    return 0;
}

int q6f_rectfill(lua_State* L) {
    if (L->nargs >= 5) getp_col(farg(L, 4));
    int32_t k = resolve_pen_colour();
    tbitmap* t = target();
    if (!t) return 0;
    int32_t x0 = rel_x(int_part(farg(L, 0))), y0 = rel_y(int_part(farg(L, 1)));
    int32_t x1 = rel_x(int_part(farg(L, 2))), y1 = rel_y(int_part(farg(L, 3)));
    // The box is clipped to the target's clip box, whose x1 and y1 are exclusive; an empty result
    // draws and charges nothing.
    clip_box c = target_clip(t);
    int32_t left = std::max(std::min(x0, x1), c.x0), right = std::min(c.x1 - 1, std::max(x0, x1));
    int32_t top = std::max(std::min(y0, y1), c.y0), bottom = std::min(c.y1 - 1, std::max(y0, y1));
    if (left > right || top > bottom) return 0;
    int32_t pixels = 0;
    // Narrow, tall boxes take fewer calls as columns.
    if (right - left > 7 || bottom - top < 5) {
        for (int32_t y = top; y <= bottom; y++)
            pixels += draw_hline(t, left, right, y, k);
    } else {
        for (int32_t x = left; x <= right; x++)
            pixels += draw_vline(t, x, top, bottom, k);
    }
    spend_cpu(pixels / 16);
    return 0;
}

// ---- pen, cursor, camera, clip and pattern ----

int q6_camera(lua_State* L) {
    auto peek = [](int32_t a) { return qubi6_peek(&qstate, qstate.ram_cart, a); };
    // The old camera is read back from memory as signed little-endian 16-bit values. The new one
    // is written through qubi6_poke, whose handling of these addresses updates the camera.
    int32_t old_x = int16_t(uint16_t(peek(ADDR_CAMERA) | peek(ADDR_CAMERA + 1) << 8));
    int32_t old_y = int16_t(uint16_t(peek(ADDR_CAMERA + 2) | peek(ADDR_CAMERA + 3) << 8));
    int32_t x = int_part(arg(L, 1)), y = int_part(arg(L, 2));
    const int32_t bytes[4] = {x & 0xff, (x >> 8) & 0xff, y & 0xff, (y >> 8) & 0xff};
    for (int32_t i = 0; i < 4; i++)
        qubi6_poke(&qstate, qstate.ram_cart, ADDR_CAMERA + i, bytes[i]);
    push_int(L, old_x);
    push_int(L, old_y);
    return 2;
}

int q6_clip(lua_State* L) {
    int n = lua_gettop(L);
    // The previous rectangle is copied into locals before set_clip overwrites it. Without four
    // arguments the clip is the full screen. Width and height give exclusive ends:
    // clip(10,10,200,5) sets x1=210, which is clamped to 128.
    const int32_t* old = ds() + DS_CLIP;
    int32_t px0 = old[0], py0 = old[1], px1 = old[2], py1 = old[3];
    int32_t x0 = 0, y0 = 0, x1 = 128, y1 = 128;
    if (n >= 4) {
        x0 = int_part(arg(L, 1)), y0 = int_part(arg(L, 2));
        x1 = x0 + int_part(arg(L, 3)), y1 = y0 + int_part(arg(L, 4));
    }
    // A true fifth argument limits the new rectangle to the previous one.
    if (n >= 5 && lua_toboolean(L, 5)) {
        auto into = [](int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; };
        x0 = into(x0, px0, px1), x1 = into(x1, px0, px1);
        y0 = into(y0, py0, py1), y1 = into(y1, py0, py1);
    }
    auto screen = [](int32_t v) { return v < 0 ? 0 : v > 128 ? 128 : v; };
    set_clip(screen(x0), screen(y0), screen(x1), screen(y1));
    // The previous clip is returned as x, y, width and height.
    push_int(L, px0);
    push_int(L, py0);
    push_int(L, px1 - px0);
    push_int(L, py1 - py0);
    return 4;
}

int q6_cls(lua_State* L) {
    // Besides filling, cls homes the cursor and resets the clip to the full screen. It always
    // costs 1024 cycles.
    int32_t colour = int_part(arg(L, 1)) & 0xff;
    ds()[DS_CURSOR_X] = ds()[DS_CURSOR_Y] = ds()[DS_PRINT_HOME_X] = 0;
    qstate.memory[ADDR_CURSOR] = qstate.memory[ADDR_CURSOR + 1] = qstate.memory[ADDR_PRINT_HOME_X] = 0;
    set_clip(0, 0, 128, 128);
    tesk_rectfill(target(), 0, 0, 127, 127, uint32_t(colour));
    spend_cpu(1024);
    return 0;
}

int q6_color(lua_State* L) {
    // Calling color with no argument resets the pen to 6. The return value is the old pen.
    int32_t old = ds()[DS_PEN] & 0xff;
    if (lua_gettop(L) >= 1)
        getp_col(arg(L, 1));
    else
        set_pen(6);
    push_int(L, old);
    return 1;
}

int q6_cursor(lua_State* L) {
    int32_t old_x = ds()[DS_CURSOR_X], old_y = ds()[DS_CURSOR_Y], old_pen = ds()[DS_PEN] & 0xff;
    int32_t x = int_part(arg(L, 1)), y = int_part(arg(L, 2));
    // The cursor x also becomes the print home column.
    ds()[DS_CURSOR_X] = ds()[DS_PRINT_HOME_X] = x;
    ds()[DS_CURSOR_Y] = y;
    qstate.memory[ADDR_CURSOR] = qstate.memory[ADDR_PRINT_HOME_X] = uint8_t(x);
    qstate.memory[ADDR_CURSOR + 1] = uint8_t(y);
    if (lua_gettop(L) >= 3) getp_col(arg(L, 3));
    push_int(L, old_x);
    push_int(L, old_y);
    push_int(L, old_pen);
    return 3;
}

int q6_fillp(lua_State* L) {
    uint32_t old = uint32_t(ds()[DS_FILL_PATTERN]);
    uint32_t pattern = 0;
    if (lua_gettop(L) >= 1) {
        // The pattern is the integer part. Fraction bits 0x8000, 0x4000 and 0x2000 add the
        // transparent, sprite and second-palette flags. No argument clears everything.
        uint32_t p = uint32_t(arg(L, 1));
        pattern = (p >> 16) & 0xffff;
        if (p & 0x8000) pattern |= FILL_TRANSPARENT;
        if (p & 0x4000) pattern |= FILL_SPRITES;
        if (p & 0x2000) pattern |= FILL_PAL2;
    }
    set_fill_pattern(pattern);
    // The old pattern is returned in the same 16.16 layout, but without the second-palette flag.
    uint32_t back = (old & 0xffff) << 16;
    if (old & FILL_TRANSPARENT) back |= 0x8000;
    if (old & FILL_SPRITES) back |= 0x4000;
    lua_pushnumber(L, int32_t(back));
    return 1;
}

// ---- shapes ----

int q6_circ(lua_State* L) {
    return circle_binding(L, false);
}

int q6_circfill(lua_State* L) {
    return circle_binding(L, true);
}

int q6_oval(lua_State* L) {
    return oval_binding(L, false);
}

int q6_ovalfill(lua_State* L) {
    return oval_binding(L, true);
}

int q6_line(lua_State* L) {
    int n = lua_gettop(L);
    // With no arguments, the remembered end point is forgotten, so the next two-argument call
    // draws nothing.
    if (n == 0) {
        set_line_end(ds()[DS_LINE_END_X], ds()[DS_LINE_END_Y], 1);
        return 0;
    }
    if (n == 1) {
        set_line_end(ds()[DS_LINE_END_X], ds()[DS_LINE_END_Y], 1);
        getp_col(arg(L, 1));
        return 0;
    }
    if (n >= 4) {
        int32_t k = colour_at(L, 5);
        int32_t x0 = int_part(arg(L, 1)), y0 = int_part(arg(L, 2));
        int32_t x1 = int_part(arg(L, 3)), y1 = int_part(arg(L, 4));
        // The end point is remembered before the camera is applied; draw_line_charged subtracts
        // the camera itself.
        set_line_end(x1, y1, 0);
        draw_line_charged(x0, y0, x1, y1, k);
        return 0;
    }
    // Continue from the remembered end point; a colour only with exactly three arguments.
    if (n == 3) getp_col(arg(L, 3));
    int32_t k = resolve_pen_colour();
    int32_t x = int_part(arg(L, 1)), y = int_part(arg(L, 2));
    // A valid flag of 0 means an end point was remembered. Either way, the new point becomes the
    // end for the next call.
    bool had_end = ds()[DS_LINE_VALID] == 0;
    int32_t end_x = ds()[DS_LINE_END_X], end_y = ds()[DS_LINE_END_Y];
    set_line_end(x, y, 0);
    if (had_end) draw_line_charged(x, y, end_x, end_y, k);
    return 0;
}

int q6_tline(lua_State* L) {
    int n = lua_gettop(L);
    int32_t& precision = ds()[DS_TLINE_PRECISION];
    if (n <= 1) {
        // A stored precision of 0 stands for 13. With at most one argument, the call only returns
        // the old precision, after setting a new one if it was given.
        int32_t old = precision == 0 ? 13 : precision;
        if (n == 1) precision = int_part(arg(L, 1));
        push_int(L, old);
        return 1;
    }
    auto raw_rel = [](int32_t raw, int32_t camera) {
        // The camera is subtracted in 16.16, so the fractional start and end positions are kept.
        return int32_t(uint32_t(raw) - (uint32_t(camera) << 16));
    };
    int32_t cx = ds()[DS_CAMERA_X], cy = ds()[DS_CAMERA_Y];
    int32_t x0 = raw_rel(arg(L, 1), cx), y0 = raw_rel(arg(L, 2), cy);
    int32_t x1 = raw_rel(arg(L, 3), cx), y1 = raw_rel(arg(L, 4), cy);
    int32_t mx = arg(L, 5), my = arg(L, 6);
    // The map step mdx defaults to 0x2000, which is 0.125 in 16.16; mdy defaults to 0.
    int32_t mdx = n >= 7 ? arg(L, 7) : 0x2000, mdy = arg(L, 8);
    int32_t layers = int_part(arg(L, 9));
    int32_t drawn =
        draw_tline(target(), x0, y0, x1, y1, mx, my, mdx, mdy, layers, precision == 0 ? 13 : precision);
    // The cost is twice the pixels drawn. It is computed in 64 bits and clamped, so a huge count
    // cannot overflow the charge.
    spend_cpu(int32_t(std::clamp<int64_t>(int64_t(drawn) * 2, INT32_MIN, INT32_MAX)));
    return 0;
}
