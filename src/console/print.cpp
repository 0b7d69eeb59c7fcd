// The console's font table and print engine: the built-in font made from the font pod, the
// custom font in memory, and the resumable interpreter of control codes and glyphs.
#include "console.h"
#include "print_sound.h"

#include <algorithm>
#include <cstring>

// 256 glyphs of 8 bytes, one byte per row, with bit c for column c. The first bytes double as the
// font header: bytes 0-4 are sizes and offsets, bit 0 of byte 5 turns on per-glyph width nibbles,
// bit 1 of byte 5 makes tabs count from the print home column, and byte 6 is the tab width.
uint8_t bitwise_font_dat[2048];
// qubi6_print_text builds the table on its first call, when this is still 0.
int32_t bitwise_font_inited = 0;
tpod* qubi6_font_pod = nullptr;
print_context_record print_context;
// The largest cursor positions reached, updated after every code; nothing here resets them.
int32_t print_max_x = 0, print_max_y = 0;
// In console mode, called with the number of rows the screen must scroll to keep the next glyph on
// screen.
void (*scroll_immediate_mode_screen_hook)(int32_t rows) = nullptr;

// ---- the font tables ----

void init_bitwise_font() {
    memset(bitwise_font_dat, 0, sizeof bitwise_font_dat);
    for (int32_t n = 0; n < 256; n++) {
        // Glyph n comes from pod item n; a missing item leaves its eight rows zero.
        auto* g = static_cast<tbitmap*>(tpod_get_item(qubi6_font_pod, n, TPOD_BITMAP));
        if (!g || !g->pixels) continue;
        for (int32_t r = 0; r < std::min(g->h, 8); r++) {
            uint8_t bits = 0;
            for (int32_t c = 0; c < std::min(g->w, 8); c++) {
                // For 32-bit pixels any nonzero word is ink; other depths test the first byte of
                // each pixel.
                bool ink = g->bpp == 32 ? reinterpret_cast<const uint32_t*>(g->rows[r])[c] != 0
                                        : g->rows[r][c * (g->bpp / 8)] != 0;
                // The leftmost pixel goes in bit 0, matching the (bits >> gc) & 1 test in
                // draw_character.
                if (ink) bits |= (uint8_t)(1 << c);
            }
            bitwise_font_dat[8 * n + r] = bits;
        }
    }
    // Written after the glyph loop, so these sizes overwrite glyph 0's first five rows: char_w 4,
    // char_w_hi 8, char_h 6, both offsets 0.
    const uint8_t header[5] = {4, 8, 6, 0, 0};
    memcpy(bitwise_font_dat, header, sizeof header);
    bitwise_font_inited = 1;
}

// The custom font in console memory uses the same layout: header bytes, then 8 bytes per glyph.
static uint8_t* custom_font() {
    return qstate.memory + ADDR_CUSTOM_FONT;
}

static int32_t& cursor_x() {
    return qstate.draw_state[DS_CURSOR_X];
}
static int32_t& cursor_y() {
    return qstate.draw_state[DS_CURSOR_Y];
}

// The widths, height and offsets of a font's header.
static void take_font_sizes(print_context_record* c) {
    c->char_w = c->font[0];
    c->char_w_hi = c->font[1];
    c->char_h = c->font[2];
    c->x_off = c->font[3];
    c->y_off = c->font[4];
}

void reset_print_context() {
    print_context_record* c = &print_context;
    const uint8_t* m = qstate.memory;
    // Four attribute bytes: f holds the flags, and the nibbles of a, b and d override sizes, the
    // tab width and offsets.
    int32_t f = m[ADDR_PRINT_ATTRS], a = m[ADDR_PRINT_ATTRS + 1], b = m[ADDR_PRINT_ATTRS + 2],
            d = m[ADDR_PRINT_ATTRS + 3];
    // Bit 4 of 0x5f36 lends 0x5f59-0x5f5b to other defaults.
    if (m[ADDR_MISC_FLAGS] & 0x10) a = b = d = 0;
    // Without bit 0 the other bits are ignored and only padding is on. For example, f = 0x85
    // selects the custom font with wide glyphs and no padding.
    if (!(f & 1)) f = 0x02;
    c->font = (f & 0x80) ? custom_font() : bitwise_font_dat;
    c->pad = (f >> 1) & 1;
    c->wide = (f >> 2) & 1;
    c->tall = (f >> 3) & 1;
    c->solid_bg = (f >> 4) & 1;
    c->invert = (f >> 5) & 1;
    c->stripes = (f >> 6) & 1;
    c->dots = 0;
    c->tab_w = 0;
    take_font_sizes(c);
    // An all-zero header, such as a blank custom font, falls back to 8x8 glyphs.
    if (c->char_w == 0 && c->char_w_hi == 0 && c->char_h == 0) c->char_w = c->char_w_hi = c->char_h = 8;
    if (a & 0xf) c->char_w = a & 0xf;
    if (a >> 4) c->char_h = a >> 4;
    if (b & 0xf) c->char_w_hi = b & 0xf;
    // The high nibble n of b gives a tab width of (n + 1) x 4: 3 gives 16.
    if (b >> 4) c->tab_w = ((b >> 4) + 1) * 4;
    if (d & 0xf) c->x_off = d & 0xf;
    if (d >> 4) c->y_off = d >> 4;
}

void init_print_context() {
    // This clears the text pointer too, so the buffer must be freed first, as qubi6_print_text
    // does.
    memset(&print_context, 0, sizeof print_context);
}

void destroy_print_buffer() {
    tesk_free(print_context.text);
    print_context.text = nullptr;
}

int32_t get_active_print_tab_w(print_context_record* c) {
    if (c->tab_w) return c->tab_w;
    // A tab width set by attributes or escapes wins, then font byte 6, then 16.
    return c->font && c->font[6] ? c->font[6] : 16;
}

// ---- drawing one glyph ----

static int32_t signed16(int32_t v) {
    // This keeps the low 16 bits as signed: an offset of -10 stays -10, but differences beyond
    // ±32767 wrap.
    return (int16_t)(uint16_t)(v & 0xffff);
}

int32_t draw_character(print_context_record* c, const uint8_t* rows, int32_t w, int32_t h, int32_t flags) {
    if (!c->decorate) {
        // The glyph's start is stashed so that code 11 can return to it; a decorating glyph skips
        // this, and it also skips wrap and scroll.
        c->stash_x = cursor_x(), c->stash_y = cursor_y();
        // For example, with a margin of 128 and w 4, a cursor at 125 wraps because 125 > 124.
        if (c->wrap && cursor_x() > c->right_margin - w) {
            cursor_x() = c->home_x;
            // The next line starts below the tallest glyph drawn on this line, or char_h when none
            // has been drawn.
            cursor_y() += c->line_height ? c->line_height : c->char_h;
            c->line_height = 0;
        }
        if (c->console_mode) {
            int32_t tall_h = (c->dots || c->tall) ? 2 * h : h;
            // This keeps the whole scaled glyph inside the 128 rows below the camera.
            int32_t limit = qstate.draw_state[DS_CAMERA_Y] + 128 - tall_h - c->y_off;
            if (cursor_y() > limit && scroll_immediate_mode_screen_hook)
                scroll_immediate_mode_screen_hook(cursor_y() - limit);
        }
    }
    int32_t sx, sy, step_x, step_y;
    if (c->dots) {
        // Dotted glyphs cover 2x2 cells per font pixel but plot only one of the four.
        sx = sy = step_x = step_y = 2;
    } else {
        // With stripes, doubled axes plot every other line, leaving gaps.
        sx = c->wide ? 2 : 1, step_x = c->wide && c->stripes ? 2 : 1;
        sy = c->tall ? 2 : 1, step_y = c->tall && c->stripes ? 2 : 1;
    }
    // Widths and heights come from font bytes and nibbles: small, so plain ints suffice.
    int32_t W = w * sx, H = h * sy;
    bool padded = (flags & 1) && c->pad;
    // The padding is one scaled pixel on the left and top. draw_glyph passes flags bit 0, but the
    // "." and ":" escapes pass 0 and get none.
    int32_t L = padded ? sx : 0, T = padded ? sy : 0;
    int32_t X = cursor_x() + signed16(c->x_off - qstate.draw_state[DS_CAMERA_X]);
    // Flags bit 8, taken from the glyph's width nibble, raises the glyph by one row.
    int32_t Y = cursor_y() + signed16(c->y_off - qstate.draw_state[DS_CAMERA_Y]) - ((flags & 8) ? 1 : 0);
    tbitmap* t = c->target;

    // The background covers the padding as well as the scaled glyph.
    if (c->solid_bg)
        for (int32_t y = Y - T; y <= Y + H - 1; y++)
            draw_hline(t, X - L, X + W - 1, y, qstate.draw_palette[c->bg & 0xf]);
    int32_t ink = qstate.draw_palette[c->pen & 0xf];
    // Negative r and col are padding and read as no ink, so they are drawn only when inverted.
    for (int32_t r = -T; r < H; r += step_y) {
        // Scaled rows map back to glyph rows; gr < 8 keeps the read inside the 8-byte glyph.
        int32_t gr = r < 0 ? -1 : r / sy;
        uint8_t bits = gr >= 0 && gr < h && gr < 8 ? rows[gr] : 0;
        for (int32_t col = -L; col < W; col += step_x) {
            int32_t gc = col < 0 ? -1 : col / sx;
            bool bit = gc >= 0 && gc < 8 && ((bits >> gc) & 1);
            if (c->invert) bit = !bit;
            if (bit) putpixel(t, X + col, Y + r, ink, 0);
        }
    }
    // The cost is half the scaled area, rounded up: a 4x6 glyph costs 12.
    spend_cpu((W * H + 1) / 2);
    c->last_w = W;
    // The cursor advances by the scaled width only; padding is not counted.
    cursor_x() += W;
    c->line_height = std::max(c->line_height, H);
    if (c->decorate) {
        cursor_x() = c->stash_x, cursor_y() = c->stash_y;
        c->decorate = 0;
    }
    if (c->char_delay > 0) {
        // Returning 1 pauses the print; print_loop then counts down the remaining char_delay - 1
        // frames.
        c->frames_to_wait = c->char_delay - 1;
        return 1;
    }
    return 0;
}

// ---- the interpreter ----

namespace {

// Argument digits: base 36 for most commands, hexadecimal for ":", and the colour form.
int32_t dig(uint8_t x) {
    // Base 36 in lower case, so 'a' is 10 and 'z' is 35; characters below 'a' that are not digits
    // read as 0.
    if (x >= '0' && x <= '9') return x - '0';
    return x >= 'a' ? x - 87 : 0;
}
int32_t hex(uint8_t x) {
    if (x >= '0' && x <= '9') return x - '0';
    if (x >= 'a' && x <= 'f') return x - 'a' + 10;
    if (x >= 'A' && x <= 'F') return x - 'A' + 10;
    return 0;
}
int32_t col(uint8_t x) {
    if (x >= '0' && x <= '9') return x - '0';
    // Letters wrap every 16: 'a'-'f' give 10-15 and 'g' gives 0.
    return x >= 'a' ? (x - 7) & 0xf : 0;
}

// Text bytes past the buffer read as the end.
uint8_t at(const print_context_record* c, int32_t i) {
    // The buffer holds end + 4 bytes, the last ones zero, so commands may read a few bytes past
    // end.
    return i >= 0 && i < c->end + 4 ? c->text[i] : 0;
}

int32_t draw_glyph(print_context_record* c, int32_t code) {
    // Codes from 128 up use the second width.
    int32_t w = code < 128 ? c->char_w : c->char_w_hi, flags = 1;
    if (c->font[5] & 1) {
        // Each glyph's nibble sits in the first 128 font bytes, with odd codes in the high half.
        // The low 3 bits are a signed width change from -4 to 3: nibble 0xE shrinks the glyph by 2
        // and raises it.
        int32_t nibble = (c->font[code / 2] >> ((code & 1) ? 4 : 0)) & 0xf;
        int32_t adjust = nibble & 7;
        w += adjust >= 4 ? adjust - 8 : adjust;
        flags |= nibble & 8;
    }
    return draw_character(c, c->font + 8 * code, w, c->char_h, flags);
}

void line_break(print_context_record* c) {
    cursor_x() = c->home_x;
    int32_t lh = c->line_height ? c->line_height : c->char_h;
    if (c->console_mode) {
        // The line height is published for the hook, then reset to 6.
        qstate.draw_state[DS_LINE_HEIGHT] = lh;
        if (cursor_cr_hook)
            cursor_cr_hook();
        else
            cursor_y() += lh;
        qstate.draw_state[DS_LINE_HEIGHT] = 6;
    } else {
        cursor_y() += lh;
    }
    c->line_height = 0;
}

void tab(print_context_record* c) {
    int32_t margin = (c->font[5] & 2) ? qstate.draw_state[DS_PRINT_HOME_X] : 0;
    int64_t x = (int64_t)cursor_x() - margin, w = get_active_print_tab_w(c);
    // r is kept non-negative so the cursor moves to the next stop strictly after x. With w 16, x 5
    // goes to 16, 16 goes to 32, and -3 goes to 0.
    int64_t r = ((x + w) % w + w) % w;
    cursor_x() = (int32_t)(x + w - r + margin);
}

// The sound command: play effect n of the console's cartridge, or define one from the
// text and play it. Returns the index after what it read.
int32_t sound_command(print_context_record* c, int32_t p) {
    qubi6_cart* cart = qstate.ram_cart;
    int32_t n = -1;
    auto digit = [](uint8_t x) { return x >= '0' && x <= '9'; };
    if (digit(at(c, p))) {
        n = at(c, p++) - '0';
        // At most two digits, capped at 63: "12" gives 12 and "99" gives 63.
        if (digit(at(c, p))) n = std::min(10 * n + (at(c, p++) - '0'), 63);
    }
    uint8_t t = at(c, p);
    // A bare number plays the stored effect. A space is consumed, but a newline is left for its
    // line break.
    if (n >= 0 && (t == 0 || t == ' ' || t == '\n')) {
        if (t != '\n') p++;
        if (cart) print_play_sfx(&cart->sfx[n]);
        return p;
    }
    if (n < 0) {
        // The highest of slots 60-63 that no channel is playing is used; if all are busy, 63.
        n = 63;
        for (int32_t slot = 63; slot >= 60; slot--) {
            bool busy = false;
            for (int32_t ch = 0; ch < 4; ch++)
                if (cart && print_channel_sfx(ch) == &cart->sfx[slot]) busy = true;
            if (!busy) {
                n = slot;
                break;
            }
        }
    }
    // Built aside and stored under the audio lock: the mixer may be playing this slot.
    sfx_record e;
    memset(&e, 0, sizeof e);
    e.speed = 4;
    for (;;) {
        uint8_t h = at(c, p);
        if (h == 's') {
            e.speed = dig(at(c, p + 1)), p += 2;
        } else if (h == 'l') {
            e.loop_start = dig(at(c, p + 1)), e.loop_end = dig(at(c, p + 2)), p += 3;
        } else if (h == 'z') {
            e.filters = 2 * dig(at(c, p + 1)), p += 2;
        } else {
            break;
        }
    }
    t = at(c, p);
    // With no notes given, one default note plays at speed 16.
    if (t == 0 || t == '\n' || t == ' ') {
        e.speed = 16;
        e.notes[0] = {46, 0, 5, 0, 0};
    } else {
        int32_t instrument = 5, effect = 0, volume = 5, octave = 3, note = 0;
        // Semitones above c for the letters a to g.
        static const int32_t semitones[7] = {9, 11, 0, 2, 4, 5, 7}; // a b c d e f g
        while (note < 32) {
            uint8_t ch = at(c, p);
            if (ch == 0 || ch == ' ' || ch == '\n') break;
            p++;
            switch (ch) {
            case '.': note++; break;
            case '<': volume = std::max(volume - 1, 0); break;
            case '>': volume = std::min(volume + 1, 7); break;
            case '[': octave = std::max(octave - 1, 0); break;
            case ']': octave = std::min(octave + 1, 5); break;
            case 'i': instrument = col(at(c, p++)) & 7; break;
            case 'v': volume = dig(at(c, p++)) & 7; break;
            case 'x': effect = dig(at(c, p++)) & 7; break;
            default: {
                // Characters not handled above play at semitone 0 of the current octave.
                int32_t semitone = ch >= 'a' && ch <= 'g' ? semitones[ch - 'a'] : 0;
                if (at(c, p) == '#')
                    semitone++, p++;
                else if (at(c, p) == '-')
                    semitone--, p++;
                if (at(c, p) >= '0' && at(c, p) <= '5') octave = at(c, p++) - '0';
                // For example, "e#2" gives 2 x 12 + 4 + 1 = 29.
                e.notes[note++] = {std::clamp(octave * 12 + semitone, 0, 63), instrument, volume, effect, 0};
                break;
            }
            }
        }
    }
    // Without a cartridge the text is still consumed, but nothing is stored or played.
    if (!cart) return p;
    tesk_lock_audio();
    cart->sfx[n] = e;
    tesk_unlock_audio();
    print_play_sfx(&cart->sfx[n]);
    return p;
}

// One-letter commands after code 6; p is the index of the letter (after any "-").
// Returns the index after what the command read, and sets *pause for "1"-"9".
int32_t escape_command(print_context_record* c, int32_t p, bool on, int32_t* pause) {
    uint8_t letter = at(c, p), a = at(c, p + 1);
    int32_t next = p + 1;
    switch (letter) {
    case '#': c->solid_bg = on; break;
    case '$': c->wrap = on; break;
    case '=': c->stripes = on; break;
    case 'b': c->pad = on; break;
    case 'i': c->invert = on; break;
    case 'p': c->dots = on; break;
    case 't': c->tall = on; break;
    case 'w': c->wide = on; break;
    case 'c':
        if (a) {
            // The full 128x128 area is cleared in colour dig(a), and the cursor goes home to 0,0.
            tesk_rectfill(qstate.draw_target, 0, 0, 127, 127, (uint32_t)dig(a));
            cursor_x() = cursor_y() = 0;
            next++;
        }
        break;
    case 'd':
        if (a) c->char_delay = dig(a), next++;
        break;
    case 'x':
        if (a) {
            c->char_w = dig(a);
            // The wide width keeps its header difference from the narrow one: with a 4/8 font,
            // "x5" gives 5 and 9.
            c->char_w_hi = c->font[1] + dig(a) - c->font[0];
            next++;
        }
        break;
    case 'y':
        if (a) c->char_h = dig(a), next++;
        break;
    case 'g': cursor_x() = c->home_x, cursor_y() = c->home_y; break;
    case 'h': c->home_x = cursor_x(), c->home_y = cursor_y(); break;
    case 'j':
        // This takes two digits times 4: "j2k" moves the cursor to 8, 80.
        cursor_x() = 4 * dig(a), cursor_y() = 4 * dig(at(c, p + 2));
        next = p + 3;
        break;
    case 'r':
        c->right_margin = 4 * dig(a), c->wrap = 1;
        next = p + 2;
        break;
    case 's':
        c->tab_w = 4 * dig(a);
        next = p + 2;
        break;
    case '.':
    case ':': {
        int32_t count = letter == '.' ? 8 : 16;
        // The glyph bytes must all lie before end; otherwise the command consumes the rest of the
        // text.
        if (p + count < c->end) {
            uint8_t rows[8];
            for (int32_t r = 0; r < 8; r++)
                rows[r] = letter == '.'
                              ? at(c, p + 1 + r)
                              : (uint8_t)(hex(at(c, p + 1 + 2 * r)) << 4 | hex(at(c, p + 2 + 2 * r)));
            next = p + 1 + count;
            *pause = draw_character(c, rows, 8, 8, 0);
        } else {
            next = std::max(c->end, p + 1);
        }
        break;
    }
    case '@':
    case '!': {
        // Four base-16 places each for the address and, for "@", the count.
        int32_t q = p + 1, address = 0, count = 0;
        // For example, the digits 0, 0, 1, a give 26; places past end count as 0.
        for (int32_t i = 0; i < 4; i++, q++)
            address = address * 16 + (q < c->end ? dig(at(c, q)) : 0);
        if (letter == '@') {
            for (int32_t i = 0; i < 4; i++, q++)
                count = count * 16 + (q < c->end ? dig(at(c, q)) : 0);
        } else {
            count = INT32_MAX;
        }
        // The poke stops at end, charging one cycle per byte.
        for (int32_t i = 0; i < count && q < c->end; i++, q++) {
            qubi6_poke(&qstate, qstate.ram_cart, address + i, at(c, q));
            spend_cpu(1);
        }
        // "!" takes the rest of the text, and the print stops there.
        next = letter == '!' ? c->end + 1 : std::min(q, c->end + 3);
        break;
    }
    default:
        if (letter >= '1' && letter <= '9') {
            // The digit d waits 2^(d-1) - 1 further frames: "1" waits none and "4" waits 7.
            c->frames_to_wait = (1 << (letter - '1')) - 1;
            *pause = 1;
        }
        break;
    }
    return next;
}

} // namespace

int32_t qubi6_print_char(print_context_record* c) {
    // This interprets the one code at cur and returns nonzero when the print must pause.
    int32_t s = c->cur, next = s + 1, result = 0;
    uint8_t code = at(c, s), a = at(c, s + 1);
    bool repeating = false;
    // Codes 1-6 without their argument are drawn as glyphs.
    bool bare = code >= 1 && code <= 6 && (a == 0 || (code == 5 && at(c, s + 2) == 0));
    if (code >= 16 || bare) {
        result = draw_glyph(c, code);
    } else {
        switch (code) {
        case 0: return 0;
        case 1: {
            int32_t n = dig(a);
            if (n == 0) {
                next = s + 3; // skip the code after the count
            } else {
                next = s + 2;
                // The code after the count is drawn n times in all: the block below holds cur
                // still for n - 1 draws.
                c->repeat = n - 1;
                repeating = true;
            }
            break;
        }
        case 2: c->bg = col(a), c->solid_bg = 1, next = s + 2; break;
        // Offsets are centred on 16: '0' moves by -16 and 'g' by 0.
        case 3: cursor_x() += dig(a) - 16, next = s + 2; break;
        case 4: cursor_y() += dig(a) - 16, next = s + 2; break;
        case 5:
            cursor_x() += dig(a) - 16, cursor_y() += dig(at(c, s + 2)) - 16;
            next = s + 3;
            break;
        case 6: {
            bool on = true;
            int32_t p = s + 1;
            if (at(c, p) == '-') on = false, p++;
            next = escape_command(c, p, on, &result);
            break;
        }
        case 7: next = sound_command(c, s + 1); break;
        case 8: cursor_x() -= c->last_w; break;
        case 9: tab(c); break;
        case 10: line_break(c); break;
        case 11: {
            int32_t v = dig(a);
            // Swapping puts the cursor back at the last glyph's start and keeps the current
            // position in the stash. The next glyph is drawn at the offset spot, and then
            // draw_character restores the cursor.
            std::swap(cursor_x(), c->stash_x);
            std::swap(cursor_y(), c->stash_y);
            c->decorate = 1;
            cursor_x() += (v & 3) - 2;
            cursor_y() += (v >> 2) - 8;
            next = s + 2;
            break;
        }
        case 12:
            c->pen = dig(a);
            // The pen is also written to console memory so that it outlasts the print.
            qubi6_poke(&qstate, nullptr, ADDR_PEN, c->pen);
            next = s + 2;
            break;
        case 13: cursor_x() = c->home_x; break;
        case 14:
            c->font = custom_font();
            take_font_sizes(c);
            break;
        case 15:
            c->font = bitwise_font_dat;
            take_font_sizes(c);
            break;
        }
    }
    print_max_x = std::max(print_max_x, cursor_x());
    print_max_y = std::max(print_max_y, cursor_y());
    if (!repeating && c->repeat > 0) {
        c->repeat--;
    } else {
        // Never beyond the zero bytes that follow the text.
        c->cur = std::min(next, c->end + 3);
    }
    return result;
}

// The print resumes: it returns 1 while frames remain to wait, and it runs codes until a zero byte
// or a pausing code. When the text ends it frees the buffer and returns 0, and continue_print_text
// carries it on in later frames.
static int32_t print_loop() {
    print_context_record* c = &print_context;
    if (!c->text) return 0;
    if (c->frames_to_wait > 0) {
        c->frames_to_wait--;
        return 1;
    }
    while (c->text[c->cur]) {
        int32_t before = c->cur;
        int32_t result = qubi6_print_char(c);
        // Each code charges the bytes it consumed, and at least one.
        spend_cpu(std::max(1, c->cur - before));
        if (result) return result;
    }
    destroy_print_buffer();
    return 0;
}

int32_t qubi6_print_text(tbitmap* target, const char* text, int32_t len, int32_t mode, int32_t colours) {
    if (!text) return 0;
    if (!bitwise_font_inited) init_bitwise_font();
    destroy_print_buffer();
    init_print_context();
    print_context_record* c = &print_context;
    // This keeps len + 4 within the unsigned size passed to the allocator.
    len = std::clamp(len, 0, 0x7fff0000);
    c->text = static_cast<uint8_t*>(tesk_calloc((uint32_t)len + 4));
    if (!c->text) return 0;
    memcpy(c->text, text, (size_t)len);
    reset_print_context();
    c->cur = 0;
    c->end = len;
    c->wrap = (mode & 0x10) ? 1 : 0;
    c->console_mode = (mode & 0x20) ? 1 : 0;
    // Wrapping is measured against the target's clip right edge, or 128 without a target.
    c->right_margin = target ? target->x1 : 128;
    c->target = target;
    c->home_x = qstate.draw_state[DS_PRINT_HOME_X];
    c->home_y = cursor_y();
    c->pen = colours & 0xf;
    c->bg = (colours >> 4) & 0xf;
    c->frames_to_wait = c->repeat = c->line_height = 0;
    c->last_w = c->char_w;
    // Unless bit 2 of the flags is set, a newline follows the text. It lies beyond end but inside
    // the zero padding, so the print finishes with a line break.
    if (!(qstate.memory[ADDR_MISC_FLAGS] & 4)) c->text[len] = 10;
    return print_loop();
}

int32_t continue_print_text() {
    return print_loop();
}
