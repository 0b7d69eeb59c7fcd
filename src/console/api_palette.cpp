// The palette, sprite and map bindings: the draw, screen and secondary palettes and
// colour transparency, sprites copied through the draw palette (plain and stretched), the
// map, map cells, sprite flags and sprite-sheet pixels, and the choice of display page.
#include "api_gfx.h"
#include "console.h"
#include "pixel_rule.h"

#include "lua.h"

namespace {

// Scratch bitmaps of spr and sspr, kept for the run and remade only for another size.
tbitmap* tmp_spr_bmp = nullptr;
tbitmap* tmp_sspr_bmp = nullptr;

// Arithmetic shift floors the 16.16 value rather than truncating toward zero: -0x8000 (-0.5) gives
// -1 and 0x18000 (1.5) gives 1.
inline int32_t int_part(int32_t raw) {
    return raw >> 16;
}

inline int32_t arg(lua_State* L, int i) {
    return lua_tonumberx(L, i, nullptr);
}

// Shifts through unsigned so negative whole numbers avoid a signed left shift: 5 becomes 0x50000
// and -1 becomes 0xffff0000.
inline void push_int(lua_State* L, int32_t v) {
    lua_pushnumber(L, int32_t(uint32_t(v) << 16));
}

// Coordinates are 16-bit on the console: the camera subtraction wraps there.
inline int32_t rel_x(int32_t i) {
    // Example: i = 10 with camera x 20 gives -10, while i = 0x7fff with camera x -1 gives 0x8000,
    // which reads back as -32768.
    return int16_t(uint16_t(uint32_t(i) - uint32_t(qstate.draw_state[DS_CAMERA_X])));
}
inline int32_t rel_y(int32_t i) {
    return int16_t(uint16_t(uint32_t(i) - uint32_t(qstate.draw_state[DS_CAMERA_Y])));
}

inline void poke(int32_t address, int32_t value) {
    qubi6_poke(&qstate, qstate.ram_cart, address, value);
}

inline tbitmap* sprite_source() {
    return qstate.ram_cart ? qstate.ram_cart->gfx_view : nullptr;
}

// A scratch bitmap of w x h filled with 16, the value the composite step skips.
tbitmap* scratch(tbitmap*& b, int32_t w, int32_t h) {
    if (!b || b->w != w || b->h != h) {
        tesk_destroy_bitmap(b);
        b = tesk_create_bitmap(w, h, 8);
    }
    if (b) tesk_rectfill(b, 0, 0, w - 1, h - 1, 16);
    return b;
}

// The area of a w x h rectangle at (x, y) left after clipping against the draw target.
int32_t clipped_area(int32_t x, int32_t y, int32_t w, int32_t h) {
    // The right and bottom edges are computed in 64 bits so x + w cannot overflow. c.x1 acts as an
    // exclusive bound: x = -3, w = 8 against clip 0..128 gives 5 columns. The result serves as the
    // CPU charge of the draw.
    tbitmap* t = qstate.draw_target;
    if (!t) return 0;
    clip_box c = target_clip(t);
    int64_t cw = std::min<int64_t>(int64_t(x) + w, c.x1) - std::max(x, c.x0);
    int64_t ch = std::min<int64_t>(int64_t(y) + h, c.y1) - std::max(y, c.y0);
    return cw > 0 && ch > 0 ? int32_t(cw * ch) : 0;
}

// Entry 0 becomes 16, which is colour 0 with the 0x10 transparency bit set. Every other entry maps
// to itself, opaque.
void reset_draw_palette() {
    for (int32_t i = 0; i < 16; i++)
        poke(ADDR_DRAW_PAL + i, i == 0 ? 16 : i);
}

void reset_screen_palette() {
    for (int32_t i = 0; i < 16; i++)
        poke(ADDR_SCREEN_PAL + i, i);
}

void reset_secondary_palette() {
    // Restores each entry from initial_state, whose indices start at ADDR_REGISTERS.
    for (int32_t i = 0; i < 16; i++)
        poke(ADDR_PAL2 + i, initial_state[ADDR_PAL2 - ADDR_REGISTERS + i]);
}

// One palette entry of selector 0 (draw: colour only, transparency kept), 1 (screen) or 2
// (secondary); returns the previous entry as pal reports it, or 0 for another selector.
int32_t set_palette_entry(int32_t selector, int32_t i, int32_t v) {
    // Selector 0 keeps the transparency bit: with old 0x10 and v = 7 it pokes 0x17 and reports 0.
    // Entries are indexed by i, which callers mask to 0..15.
    int32_t old;
    switch (selector) {
    case 0:
        old = qstate.draw_palette[i];
        poke(ADDR_DRAW_PAL + i, (v & 15) | (old & 0x10));
        return old & ~0x10;
    case 1:
        old = qstate.draw_state[DS_SCREEN_PAL + i] & 0xff;
        poke(ADDR_SCREEN_PAL + i, v & 0xff); // bit 7 starts the extended-palette effect
        return old;
    case 2:
        old = qstate.draw_state[DS_PAL2 + i] & 0xff;
        poke(ADDR_PAL2 + i, v & 0xff);
        return old;
    default: return 0;
    }
}

// Bit 15 - i set when colour i is transparent.
int32_t transparency_bits() {
    // Example: only colour 0 transparent gives 0x8000, and colours 0 and 15 give 0x8001.
    int32_t bits = 0;
    for (int32_t i = 0; i < 16; i++)
        if (qstate.draw_palette[i] & 0x10) bits |= 0x8000 >> i;
    return bits;
}

void set_transparent(int32_t i, bool on) {
    int32_t v = qstate.draw_palette[i];
    poke(ADDR_DRAW_PAL + i, on ? v | 0x10 : v & ~0x10);
}

} // namespace

// Three forms. A table maps colour to colour under the selector given as argument 2. Two or more
// numbers set one entry and return its old value. Otherwise the palettes are reset.
int q6_pal(lua_State* L) {
    int n = lua_gettop(L);
    if (n >= 1 && lua_type(L, 1) == LUA_TTABLE) {
        int32_t selector = int_part(arg(L, 2));
        lua_pushnil(L);
        while (lua_next(L, 1)) {
            if (lua_type(L, -2) == LUA_TNUMBER)
                set_palette_entry(selector, int_part(arg(L, -2)) & 15, int_part(arg(L, -1)));
            // Charged for every pair lua_next visits, including pairs skipped for a non-number
            // key. The pop leaves the key on the stack for the next lua_next.
            spend_cpu(2);
            lua_pop(L, 1);
        }
        return 0;
    }
    if (n >= 2) {
        // Argument 3 picks the selector, argument 1 the colour (masked to 0..15) and argument 2
        // the new value.
        push_int(L, set_palette_entry(int_part(arg(L, 3)), int_part(arg(L, 1)) & 15, int_part(arg(L, 2))));
        return 1;
    }
    // A single number resets only that palette, so pal(1) resets just the screen palette. No
    // argument, or a non-number, resets all three.
    int32_t which = n == 1 && lua_type(L, 1) == LUA_TNUMBER ? int_part(arg(L, 1)) : -1;
    if (which == 0 || which == -1) reset_draw_palette();
    if (which == 1 || which == -1) reset_screen_palette();
    if (which == 2 || which == -1) reset_secondary_palette();
    return 0;
}

int q6_palt(lua_State* L) {
    int n = lua_gettop(L);
    // With two arguments, only the one colour changes, and its previous transparency comes back as
    // a boolean.
    if (n >= 2) {
        int32_t i = int_part(arg(L, 1)) & 15;
        bool was = qstate.draw_palette[i] & 0x10;
        set_transparent(i, lua_toboolean(L, 2));
        lua_pushboolean(L, was);
        return 1;
    }
    int32_t old = transparency_bits();
    // No argument restores the default, where only colour 0 is transparent. One argument is a
    // bitmask whose bit 15 is colour 0, and the old mask is returned either way.
    if (n == 0) {
        for (int32_t i = 0; i < 16; i++)
            set_transparent(i, i == 0);
    } else {
        int32_t bits = int_part(arg(L, 1));
        for (int32_t i = 0; i < 16; i++)
            set_transparent(i, bits & (0x8000 >> i));
        spend_cpu(2);
    }
    push_int(L, old);
    return 1;
}

int q6_spr(lua_State* L) {
    int n = lua_gettop(L);
    int32_t sprite = int_part(arg(L, 1));
    if (sprite < 0 || sprite >= 256) return 0;
    int32_t w = 0x10000, h = 0x10000;
    // Widths and heights are counted in whole sprites, and reaching argument 4 reads both 4 and 5.
    if (n >= 4) w = arg(L, 4), h = arg(L, 5);
    bool flip_x = n >= 6 && lua_toboolean(L, 6), flip_y = n >= 6 && lua_toboolean(L, 7);
    if (w < 0x2000 || h < 0x2000) return 0;
    // A shift by 13 turns sprite units into pixels: 1.0 (0x10000) is 8 pixels and 0.25 is 2. Sizes
    // under one pixel are refused, and larger ones are capped at 128.
    int32_t pw = std::min(128, w >> 13), ph = std::min(128, h >> 13);
    tbitmap* tmp = scratch(tmp_spr_bmp, pw, ph);
    if (!tmp) return 0;
    // Sprite n sits at ((n % 16) * 8, (n / 16) * 8), so sprite 17 starts at (8, 8). The blit maps
    // colours through the draw palette into the 16-filled scratch, so any pixel left at 16 is
    // skipped when composited.
    qubi6_blit(sprite_source(), tmp, (sprite % 16) * 8, (sprite / 16) * 8, 0, 0, pw, ph, flip_x, flip_y,
               qstate.draw_palette);
    int32_t x = rel_x(int_part(arg(L, 2))), y = rel_y(int_part(arg(L, 3)));
    qubi6_draw_sprite(tmp, qstate.draw_target, 0, 0, x, y, pw, ph);
    spend_cpu(clipped_area(x, y, pw, ph));
    return 0;
}

int q6_sspr(lua_State* L) {
    int n = lua_gettop(L);
    int32_t sw = arg(L, 3), sh = arg(L, 4);
    // Destination size defaults to the whole part of the source size.
    int32_t dw = int_part(sw), dh = int_part(sh);
    if (n >= 7) dw = int_part(arg(L, 7)), dh = int_part(arg(L, 8));
    bool flip_x = n >= 9 && lua_toboolean(L, 9), flip_y = n >= 10 && lua_toboolean(L, 10);
    // 1 <= sw < 129 and the same for sh, fractions allowed.
    if (uint32_t(sw) - 0x10000u > 0x7fffffu || uint32_t(sh) - 0x10000u > 0x7fffffu || !dw || !dh) return 0;
    tbitmap* tmp = scratch(tmp_sspr_bmp, int_part(sw), int_part(sh));
    if (!tmp) return 0;
    qubi6_blit(sprite_source(), tmp, int_part(arg(L, 1)), int_part(arg(L, 2)), 0, 0, tmp->w, tmp->h,
               flip_x != (dw < 0), flip_y != (dh < 0), qstate.draw_palette);
    int32_t x = rel_x(int_part(arg(L, 5))) + std::min(dw, 0),
            y = rel_y(int_part(arg(L, 6))) + std::min(dh, 0);
    int32_t aw = dw < 0 ? -dw : dw, ah = dh < 0 ? -dh : dh;
    qubi6_stretch_blit(tmp, qstate.draw_target, x, y, aw, ah);
    spend_cpu(clipped_area(x, y, aw, ah));
    return 0;
}

int q6_map(lua_State* L) {
    int n = lua_gettop(L);
    // The map height follows from where the map lives. Below page 0x80 it holds 8192 cells,
    // otherwise it runs from page * 256 to 0x10000. With width 128 that gives 64 rows for page
    // 0x20 and 256 rows for page 0x80.
    int32_t page = qstate.memory[ADDR_MAP_PAGE];
    int32_t cel_w = qstate.memory[ADDR_MAP_WIDTH];
    if (cel_w == 0) cel_w = 256;
    int32_t cel_h = (page >= 0x80 ? 0x10000 - page * 256 : 8192) / cel_w;
    if (n >= 5 && !lua_isnil(L, 5)) cel_w = int_part(arg(L, 5));
    if (n >= 6 && !lua_isnil(L, 6)) cel_h = int_part(arg(L, 6));
    int32_t layers = n >= 7 ? int_part(arg(L, 7)) : 0;
    tbitmap* t = qstate.draw_target;
    qubi6_cart* cart = qstate.ram_cart;
    if (cel_w <= 0 || cel_h <= 0 || !t || !cart) return 0;

    int32_t cel_x = int_part(arg(L, 1)), cel_y = int_part(arg(L, 2));
    int32_t x = rel_x(int_part(arg(L, 3))), y = rel_y(int_part(arg(L, 4)));
    clip_box c = target_clip(t);
    // Columns and rows wholly left of or above the clip rectangle are never visited.
    if (x < c.x0 - 7) {
        int32_t k = (c.x0 - x) / 8;
        cel_x += k, x += 8 * k, cel_w -= k;
    }
    if (y < c.y0 - 7) {
        int32_t k = (c.y0 - y) / 8;
        cel_y += k, y += 8 * k, cel_h -= k;
    }
    // A 128-pixel clip allows (128 + 7) / 8 + 1 = 17 columns, which leaves room for partial tiles
    // at both edges.
    int32_t cols = std::min(cel_w, (c.x1 - c.x0 + 7) / 8 + 1);
    int32_t rows = std::min(cel_h, (c.y1 - c.y0 + 7) / 8 + 1);
    // Tile 0 is skipped unless bit 0x08 of the misc flags byte is set.
    bool tile_0_drawn = qstate.memory[ADDR_MISC_FLAGS] & 0x08;
    tbitmap* source = cart->gfx_view;
    int32_t area = 0;
    for (int32_t row = 0; row < rows; row++) {
        for (int32_t col = 0; col < cols; col++) {
            int32_t tile = map_getpixel(cel_x + col, cel_y + row) & 0xff;
            if (tile == 0 && !tile_0_drawn) continue;
            // A non-zero layers mask draws only tiles whose sprite flags share a bit with it.
            if (layers && !(cart->gfx_flags[tile] & layers)) continue;
            int32_t tx = x + 8 * col, ty = y + 8 * row;
            qubi6_draw_sprite_pal(source, t, (tile % 16) * 8, (tile / 16) * 8, tx, ty, 8, 8,
                                  qstate.draw_palette);
            area += clipped_area(tx, ty, 8, 8);
        }
    }
    spend_cpu(area);
    return 0;
}

int q6_mget(lua_State* L) {
    push_int(L, map_getpixel(int_part(arg(L, 1)), int_part(arg(L, 2))));
    return 1;
}

int q6_mset(lua_State* L) {
    // Only the low byte of the tile number is stored.
    map_putpixel(int_part(arg(L, 1)), int_part(arg(L, 2)), int_part(arg(L, 3)) & 0xff);
    return 0;
}

// With one argument it returns the whole flag byte, which is 0 for a sprite out of range. With two
// it returns bit f, and false when f lies outside 0..7.
int q6_fget(lua_State* L) {
    int n = lua_gettop(L);
    if (n == 0) return 0;
    int32_t sprite = int_part(arg(L, 1));
    bool valid = sprite >= 0 && sprite < 256 && qstate.ram_cart;
    int32_t flags = valid ? qstate.ram_cart->gfx_flags[sprite] & 0xff : 0;
    if (n == 1) {
        push_int(L, flags);
        return 1;
    }
    int32_t f = int_part(arg(L, 2));
    lua_pushboolean(L, valid && f >= 0 && f <= 7 && (flags >> f) & 1);
    return 1;
}

int q6_fset(lua_State* L) {
    int n = lua_gettop(L);
    int32_t sprite = int_part(arg(L, 1));
    if (n < 2 || sprite < 0 || sprite >= 256 || !qstate.ram_cart) return 0;
    int32_t& flags = qstate.ram_cart->gfx_flags[sprite];
    // Two arguments overwrite the whole flag byte. Three set or clear the one bit f, and an f
    // outside 0..7 changes nothing.
    if (n == 2) {
        flags = int_part(arg(L, 2)) & 0xff;
        return 0;
    }
    int32_t f = int_part(arg(L, 2));
    if (f < 0 || f > 7) return 0;
    if (lua_toboolean(L, 3))
        flags |= 1 << f;
    else
        flags &= ~(1 << f);
    return 0;
}

int q6_sget(lua_State* L) {
    int32_t x = int_part(arg(L, 1)), y = int_part(arg(L, 2));
    // While bit 0x10 of the misc flags byte is set, coordinates outside the 128x128 sheet return
    // the byte peeked at 0x5f59 instead of a pixel.
    if ((qstate.memory[ADDR_MISC_FLAGS] & 0x10) && (x < 0 || x > 127 || y < 0 || y > 127)) {
        push_int(L, qubi6_peek(&qstate, qstate.ram_cart, 0x5f59));
        return 1;
    }
    tbitmap* source = sprite_source();
    push_int(L, source ? int32_t(tesk_getpixel(source, x, y) & 0xf) : 0);
    return 1;
}

int q6_sset(lua_State* L) {
    int32_t x = int_part(arg(L, 1)), y = int_part(arg(L, 2));
    int32_t colour = (lua_gettop(L) >= 3 ? int_part(arg(L, 3)) : qstate.draw_state[DS_PEN]) & 15;
    if (x < 0 || x >= 128 || y < 0 || y >= 128) return 0;
    // Each byte holds two pixels, with odd x in the high nibble: (3, 1) is address 65, high
    // nibble. The colour defaults to the pen.
    int32_t address = x / 2 + y * 64;
    int32_t byte = qubi6_peek(&qstate, qstate.ram_cart, address);
    byte = (x & 1) ? (byte & 0x0f) | (colour << 4) : (byte & 0xf0) | colour;
    poke(address, byte);
    return 0;
}

int q6_map_display(lua_State* L) {
    int32_t raw = arg(L, 1);
    // Values below 1.0 select display 0 and succeed. Higher pages need bit 0 of the misc flags
    // byte, otherwise the result is false, and the page is capped at 7.
    if (raw < 0x10000) {
        set_draw_display(0);
        lua_pushboolean(L, 1);
        return 1;
    }
    if (!(qstate.memory[ADDR_MISC_FLAGS] & 1)) {
        lua_pushboolean(L, 0);
        return 1;
    }
    set_draw_display(std::min(int_part(raw), 7));
    lua_pushboolean(L, 1);
    return 1;
}

int q6_set_draw_slice(lua_State*) {
    return 0;
}
