// The console's 64 KiB memory: qubi6_peek and qubi6_poke over the plain bytes and the
// decoded views (sprite sheet, map, flags, music, sound effects, cart data, registers,
// screen), the shared sprite/map half and the register reset values.
#include "console.h"
#include "sound.h"

// The one console state that gpio_write, gpio_read and the reset-glitch test in qubi6_poke use,
// whatever state pointer the caller passes.
console_state qstate;

// The 128 reset bytes for 0x5f00..0x5f7f, in address order. write_initial_state pokes all of them;
// reset_register_mirrors takes the draw palette and the secondary palette from here.
const uint8_t initial_state[128] = {
    // 0x5f00 draw palette, 0x5f10 screen palette
    0x10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, //
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,    //
    // 0x5f20 clip, print home x, pen, cursor, camera, screen mode ... 0x5f3f
    0, 0, 0x80, 0x80, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, //
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,       //
    // 0x5f40 audio fx, 0x5f44 random state, 0x5f4c buttons
    0, 0, 0, 0, 0x21, 0x21, 0x21, 0x21, 0x21, 0x21, 0x21, 0x21, 0, 0, 0, 0, //
    // 0x5f50 buttons, 0x5f54 sources and map, 0x5f5e bitplane masks
    0, 0, 0, 0, 0, 0x60, 0x20, 0x80, 0, 0, 0, 0, 0, 0, 0xff, 0, //
    // 0x5f60 secondary palette
    0x00, 0x01, 0x12, 0x13, 0x24, 0x15, 0xd6, 0x67, 0x48, 0x49, 0x9a, 0x3b, 0xdc, 0x5d, 0x8e, 0xef, //
    // 0x5f70 secondary palette lines
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// ---- decoded views ----

static void put_pixel_pair(tbitmap* b, int32_t row, int32_t col, int32_t v) {
    // Writes a memory byte as two 4-bit pixels: low nibble at col, high nibble at col + 1, so 0x3a
    // gives pixels 0xa and 0x3. A null bitmap, a row past its height or a pair past its width is
    // dropped without effect.
    if (!b || row >= b->h || col + 1 >= b->w) return;
    b->rows[row][col] = (uint8_t)(v & 0xf);
    b->rows[row][col + 1] = (uint8_t)(v >> 4);
}

static int32_t get_pixel_pair(const tbitmap* b, int32_t row, int32_t col) {
    // Inverse of put_pixel_pair: right pixel shifted up four bits plus left pixel, kept to one
    // byte (pixels 0xa, 0x3 read 0x3a); 0 outside the bitmap.
    if (!b || row >= b->h || col + 1 >= b->w) return 0;
    return ((b->rows[row][col + 1] << 4) + b->rows[row][col]) & 0xff;
}

static void put_map_cell(qubi6_cart* cart, int32_t row, int32_t col, int32_t v) {
    // Only the row is checked against the map's height; the column is taken to be in range, as
    // callers pass a & 0x7f.
    if (cart->map && row < cart->map->h) cart->map->rows[row][col] = (uint8_t)v;
}

static int32_t get_map_cell(const qubi6_cart* cart, int32_t row, int32_t col) {
    return cart->map && row < cart->map->h ? cart->map->rows[row][col] : 0;
}

// Bytes 0..63 are 32 notes of two bytes. Even byte: bits 0-5 pitch, bits 6-7 the low two waveform
// bits, waveform bit 2 kept. Odd byte: bit 0 is waveform bit 2, bits 1-3 volume, bits 4-6 effect,
// bit 7 custom (stored as 0x80). Bytes 64 up are filters with the editor bit, speed, loop start;
// every k from 67 up lands on loop end.
static void poke_sfx(sfx_record& s, int32_t k, int32_t v) {
    if (k < 64) {
        sfx_note& n = s.notes[k >> 1];
        if ((k & 1) == 0) {
            sound_store(n.pitch, v & 0x3f);
            sound_store(n.waveform, (n.waveform & 4) | (v >> 6));
        } else {
            sound_store(n.waveform, (n.waveform & 3) | ((v & 1) << 2));
            sound_store(n.volume, (v >> 1) & 7);
            sound_store(n.effect, (v >> 4) & 7);
            sound_store(n.custom, v & 0x80);
        }
        return;
    }
    switch (k) {
    case 64:
        sound_store(s.filters, v & 0xfe);
        sound_store(s.editor_mode, v & 1);
        break;
    case 65: sound_store(s.speed, v); break;
    case 66: sound_store(s.loop_start, v); break;
    default: sound_store(s.loop_end, v); break;
    }
}

static int32_t peek_sfx(const sfx_record& s, int32_t k) {
    if (k < 64) {
        const sfx_note& n = s.notes[k >> 1];
        // Even byte 0x4c comes from waveform 5, pitch 12: (5 << 6 | 12) & 0xff drops waveform bit
        // 2, which the odd byte returns in its bit 0.
        if ((k & 1) == 0) return ((n.waveform << 6) | n.pitch) & 0xff;
        return ((n.waveform >> 2) & 1) | ((n.volume & 7) << 1) | ((n.effect << 4) & 0x70) | (n.custom & 0x80);
    }
    switch (k) {
    case 64: return (s.filters & 0xfe) | (s.editor_mode & 1);
    case 65: return s.speed & 0xff;
    case 66: return s.loop_start & 0xff;
    default: return s.loop_end & 0xff;
    }
}

// The camera and line-end registers: a signed 16-bit value written a byte at a time.
static void poke_word_byte(int32_t& value, int32_t high, int32_t v) {
    // The high byte is sign-extended: high 0xff over low 0x10 gives -240. A low write keeps the
    // upper bits, so 0x20 then gives -224, and the peek side reads (value >> 8) & 0xff back as
    // 0xff.
    if (high)
        value = (int32_t)(int8_t)v * 256 + (value & 0xff);
    else
        value = (value & ~0xff) | v;
}

static void poke_rom(qubi6_cart* cart, int32_t a, int32_t v) {
    // Takes a below ADDR_USER_DATA. Sprite bytes are 64 per 128-pixel row; from 0x1000 the same
    // byte is also map row a >> 7 (0x1040: sprite row 65, map row 32, column 0x40). Pattern bytes
    // come four per pattern: a = 0x3105 is pattern 1, channel 1, low 7 bits the sfx, bit 7 that
    // channel's flag.
    if (a < 0x2000) {
        put_pixel_pair(cart->gfx_view, a >> 6, 2 * (a & 63), v);
        if (a >= 0x1000) put_map_cell(cart, a >> 7, a & 0x7f, v);
    } else if (a < 0x3000) {
        put_map_cell(cart, (a - 0x2000) >> 7, a & 0x7f, v);
    } else if (a < 0x3100) {
        cart->gfx_flags[a - 0x3000] = v;
    } else if (a < 0x3200) {
        int32_t p = (a - 0x3100) >> 2, c = a & 3;
        sound_store(cart->patterns[p].sfx[c], v & 0x7f);
        sound_store(cart->pattern_flags[p], (cart->pattern_flags[p] & ~(1 << c)) | (v & 0x80 ? 1 << c : 0));
    } else {
        poke_sfx(cart->sfx[(a - 0x3200) / SFX_BYTES], (a - 0x3200) % SFX_BYTES, v);
    }
}

static int32_t peek_rom(const qubi6_cart* cart, int32_t a) {
    // The shared half is read from the sprite view only, never from the map rows.
    if (a < 0x2000) return get_pixel_pair(cart->gfx_view, a >> 6, 2 * (a & 63));
    if (a < 0x3000) return get_map_cell(cart, (a - 0x2000) >> 7, a & 0x7f);
    if (a < 0x3100) return cart->gfx_flags[a - 0x3000] & 0xff;
    if (a < 0x3200) {
        int32_t p = (a - 0x3100) >> 2, c = a & 3;
        return (cart->patterns[p].sfx[c] & 0x7f) | ((cart->pattern_flags[p] >> c) & 1 ? 0x80 : 0);
    }
    return peek_sfx(cart->sfx[(a - 0x3200) / SFX_BYTES], (a - 0x3200) % SFX_BYTES);
}

// ---- registers ----

static void poke_register(console_state* s, int32_t a, int32_t v) {
    // Takes a from ADDR_REGISTERS up to ADDR_GPIO; the memory byte is already stored by
    // qubi6_poke, which is why the map and draw-source cases can re-read it.
    int32_t* ds = s->draw_state;
    int32_t i = a - ADDR_REGISTERS;
    if (i < 0x10) {
        s->draw_palette[i] = v;
    } else if (i < 0x20) {
        ds[DS_SCREEN_PAL + i - 0x10] = v;
        // Bit 7 of a screen palette byte calls the hook, when one is installed.
        if ((v & 0x80) && activate_extpal_glitch_hook) activate_extpal_glitch_hook();
    } else if (i < 0x24) {
        ds[DS_CLIP + i - 0x20] = v;
        update_gfx_clipping();
    } else if (a >= ADDR_BUTTONS && a < ADDR_BUTTONS + 8) {
        int32_t p = a - ADDR_BUTTONS;
        // Only six button bits per player are taken; peek_register keeps bits 6-7 from the memory
        // byte.
        for (int32_t b = 0; b < 6; b++)
            s->button_state.down[p][b] = (v >> b) & 1;
    } else if (a >= ADDR_RAND_STATE && a < ADDR_RAND_STATE + 8) {
        // Two 32-bit seeds; a & 3 picks the byte within the word, so the range must start on a
        // multiple of 4.
        int32_t word = (a - ADDR_RAND_STATE) >> 2, shift = (a & 3) * 8;
        uint32_t seed = get_rand_seed(word);
        seed = (seed & ~(0xffu << shift)) | ((uint32_t)v << shift);
        set_rand_seed(word, seed);
    } else if (a >= ADDR_AUDIO_FX && a < ADDR_AUDIO_FX + 4) {
        sound_store(s->audio_fx[a - ADDR_AUDIO_FX], v);
    } else if (a >= ADDR_PAL2 && a < ADDR_PAL2 + 16) {
        ds[DS_PAL2 + a - ADDR_PAL2] = v;
    } else if (a >= ADDR_FILL_PATTERN && a < ADDR_FILL_PATTERN + 3) {
        int32_t shift = (a - ADDR_FILL_PATTERN) * 8;
        ds[DS_FILL_PATTERN] =
            (int32_t)(((uint32_t)ds[DS_FILL_PATTERN] & ~(0xffu << shift)) | ((uint32_t)v << shift));
    } else {
        switch (a) {
        case ADDR_PRINT_HOME_X: ds[DS_PRINT_HOME_X] = v; break;
        case ADDR_PEN: ds[DS_PEN] = v; break;
        case ADDR_CURSOR: ds[DS_CURSOR_X] = v; break;
        case ADDR_CURSOR + 1: ds[DS_CURSOR_Y] = v; break;
        case ADDR_CAMERA: poke_word_byte(ds[DS_CAMERA_X], 0, v); break;
        case ADDR_CAMERA + 1: poke_word_byte(ds[DS_CAMERA_X], 1, v); break;
        case ADDR_CAMERA + 2: poke_word_byte(ds[DS_CAMERA_Y], 0, v); break;
        case ADDR_CAMERA + 3: poke_word_byte(ds[DS_CAMERA_Y], 1, v); break;
        case ADDR_SCREEN_MODE: ds[DS_SCREEN_MODE] = v; break;
        case ADDR_COLOR_FILL_MODE: ds[DS_COLOR_FILL_MODE] = v; break;
        case ADDR_LINE_VALID: ds[DS_LINE_VALID] = v; break;
        case ADDR_LINE_END: poke_word_byte(ds[DS_LINE_END_X], 0, v); break;
        case ADDR_LINE_END + 1: poke_word_byte(ds[DS_LINE_END_X], 1, v); break;
        case ADDR_LINE_END + 2: poke_word_byte(ds[DS_LINE_END_Y], 0, v); break;
        case ADDR_LINE_END + 3: poke_word_byte(ds[DS_LINE_END_Y], 1, v); break;
        case ADDR_GFX_SOURCE:
        // Re-resolves the draw surfaces from the current display after either source byte changes.
        case ADDR_DRAW_TARGET: set_draw_display(s->draw_display); break;
        case ADDR_MAP_PAGE:
        // update_map_mapping reads page and width from memory, so it sees both bytes whichever was
        // written.
        case ADDR_MAP_WIDTH: update_map_mapping(); break;
        case ADDR_BITPLANE_MASKS:
            ds[DS_BITPLANE] = v;
            // Low nibble is the write mask, high nibble the read mask.
            ds[DS_WRITE_MASK] = v & 0xf;
            ds[DS_READ_MASK] = v >> 4;
            break;
        default: break; // RAM only
        }
    }
}

static int32_t peek_register(const console_state* s, int32_t a) {
    const int32_t* ds = s->draw_state;
    int32_t i = a - ADDR_REGISTERS;
    // Registers with no case here, among them the colour fill mode and the map bytes, read back
    // the memory byte qubi6_poke stored.
    if (i < 0x10) return s->draw_palette[i] & 0xff;
    if (i < 0x20) return ds[DS_SCREEN_PAL + i - 0x10] & 0xff;
    if (i < 0x24) return ds[DS_CLIP + i - 0x20] & 0xff;
    if (a >= ADDR_BUTTONS && a < ADDR_BUTTONS + 8) {
        int32_t p = a - ADDR_BUTTONS, r = s->memory[a] & 0xc0;
        for (int32_t b = 0; b < 8; b++)
            if (s->button_state.down[p][b]) r |= 1 << b;
        return r;
    }
    if (a >= ADDR_RAND_STATE && a < ADDR_RAND_STATE + 8)
        return (int32_t)((get_rand_seed((a - ADDR_RAND_STATE) >> 2) >> ((a & 3) * 8)) & 0xff);
    if (a >= ADDR_AUDIO_FX && a < ADDR_AUDIO_FX + 4)
        return s->audio_fx[a - ADDR_AUDIO_FX] & 0xff; // only this thread writes them
    if (a >= ADDR_PAL2 && a < ADDR_PAL2 + 16) return ds[DS_PAL2 + a - ADDR_PAL2] & 0xff;
    if (a >= ADDR_FILL_PATTERN && a < ADDR_FILL_PATTERN + 3)
        return (int32_t)(((uint32_t)ds[DS_FILL_PATTERN] >> ((a - ADDR_FILL_PATTERN) * 8)) & 0xff);
    switch (a) {
    case ADDR_PRINT_HOME_X: return ds[DS_PRINT_HOME_X] & 0xff;
    case ADDR_PEN: return ds[DS_PEN] & 0xff;
    case ADDR_CURSOR: return ds[DS_CURSOR_X] & 0xff;
    case ADDR_CURSOR + 1: return ds[DS_CURSOR_Y] & 0xff;
    case ADDR_CAMERA: return ds[DS_CAMERA_X] & 0xff;
    case ADDR_CAMERA + 1: return (ds[DS_CAMERA_X] >> 8) & 0xff;
    case ADDR_CAMERA + 2: return ds[DS_CAMERA_Y] & 0xff;
    case ADDR_CAMERA + 3: return (ds[DS_CAMERA_Y] >> 8) & 0xff;
    case ADDR_SCREEN_MODE: return ds[DS_SCREEN_MODE] & 0xff;
    case ADDR_LINE_VALID: return ds[DS_LINE_VALID] & 0xff;
    case ADDR_LINE_END: return ds[DS_LINE_END_X] & 0xff;
    case ADDR_LINE_END + 1: return (ds[DS_LINE_END_X] >> 8) & 0xff;
    case ADDR_LINE_END + 2: return ds[DS_LINE_END_Y] & 0xff;
    case ADDR_LINE_END + 3: return (ds[DS_LINE_END_Y] >> 8) & 0xff;
    case ADDR_BITPLANE_MASKS: return ds[DS_BITPLANE] & 0xff;
    default: return s->memory[a];
    }
}

// ---- peek and poke ----

void qubi6_poke(console_state* state, qubi6_cart* cart, int32_t address, int32_t value) {
    // Address wraps at 0x10000 and value is cut to a byte.
    int32_t a = address & 0xffff, v = value & 0xff;
    // While the reset glitch lasts, writes to user data and cart data are dropped entirely, memory
    // image included.
    if (qstate.reset_glitch > 0 && a >= ADDR_USER_DATA && a < ADDR_REGISTERS) return;
    // The image is written for every address, beside any decoded view, so the plain reads and
    // mem.cpp's direct stores find it.
    if (state) state->memory[a] = (uint8_t)v;
    if (a >= ADDR_UPPER) return;
    if (a < ADDR_USER_DATA) {
        // ROM views need only a cart, so a null state writes into a cart alone.
        if (cart) poke_rom(cart, a, v);
        return;
    }
    if (!state || a < ADDR_CART_DATA) return;
    if (a < ADDR_REGISTERS) {
        int32_t& d = state->cart_data[(a - ADDR_CART_DATA) >> 2];
        int32_t shift = (a & 3) * 8;
        auto changed = (int32_t)(((uint32_t)d & ~(0xffu << shift)) | ((uint32_t)v << shift));
        // The dirty flag is set only when the 32-bit value really changes; rewriting the same byte
        // leaves it clear.
        if (changed != d) {
            d = changed;
            state->cart_data_dirty = 1;
        }
    } else if (a < ADDR_GPIO) {
        poke_register(state, a, v);
    } else if (a < ADDR_SCREEN) {
        gpio_write(a - ADDR_GPIO, v);
    } else {
        put_pixel_pair(state->draw_target, (a - ADDR_SCREEN) >> 6, 2 * (a & 63), v);
    }
}

int32_t qubi6_peek(console_state* state, qubi6_cart* cart, int32_t address) {
    int32_t a = address & 0xffff;
    // ROM views come from the cart even with a null state; every other address reads 0 without a
    // state.
    if (a < ADDR_USER_DATA) return cart ? peek_rom(cart, a) : 0;
    if (!state) return 0;
    if (a < ADDR_CART_DATA || a >= ADDR_UPPER) return state->memory[a];
    if (a < ADDR_REGISTERS)
        return (int32_t)(((uint32_t)state->cart_data[(a - ADDR_CART_DATA) >> 2] >> ((a & 3) * 8)) & 0xff);
    if (a < ADDR_GPIO) return peek_register(state, a);
    if (a < ADDR_SCREEN) return gpio_read(a - ADDR_GPIO);
    const tbitmap* t = state->draw_target;
    int32_t row = (a - ADDR_SCREEN) >> 6, col = 2 * (a & 63);
    if (!t || row >= t->h || col + 1 >= t->w) return 0;
    // The left pixel is masked to its low nibble, the right one supplies the high nibble.
    return (t->rows[row][col] & 0xf) | ((t->rows[row][col + 1] << 4) & 0xff);
}

// ---- the shared half ----

// Map row r (32..63), column x is sprite row 2r + (x >> 6), pixels 2 (x & 63) and the next.
void sync_shared_gfx_to_map(qubi6_cart* cart) {
    // Fills map rows 32..63 from sprite rows 64..127, e.g. r = 40, x = 70 reads sprite row 81,
    // pixels 12 and 13. Nothing changes if the sheet or map is missing; map rows are indexed
    // directly, so the map is taken to have 64 rows.
    if (!cart || !cart->gfx || !cart->map) return;
    for (int32_t r = 32; r < 64; r++)
        for (int32_t x = 0; x < 128; x++)
            cart->map->rows[r][x] = (uint8_t)get_pixel_pair(cart->gfx, 2 * r + (x >> 6), 2 * (x & 63));
}

void sync_shared_map_to_gfx(qubi6_cart* cart) {
    // The reverse copy; pairs outside the sheet are dropped by put_pixel_pair.
    if (!cart || !cart->gfx || !cart->map) return;
    for (int32_t r = 32; r < 64; r++)
        for (int32_t x = 0; x < 128; x++)
            put_pixel_pair(cart->gfx, 2 * r + (x >> 6), 2 * (x & 63), cart->map->rows[r][x]);
}

// ---- register resets ----

void write_initial_state(console_state* state) {
    // Pokes rather than stores so each side effect runs (clipping, seeds, buttons, map mapping).
    // Addresses rise, so the map page byte lands before the width and the second update sees both.
    // The reset glitch does not stop these, as they lie above ADDR_REGISTERS.
    for (int32_t i = 0; i < 128; i++)
        qubi6_poke(state, state->ram_cart, ADDR_REGISTERS + i, initial_state[i]);
}

// Sets the register mirrors directly, without touching memory or calling hooks; only
// update_gfx_clipping runs.
void reset_register_mirrors(console_state* s) {
    int32_t* ds = s->draw_state;
    for (int32_t i = 0; i < 16; i++) {
        s->draw_palette[i] = initial_state[i];
        ds[DS_SCREEN_PAL + i] = i;
        ds[DS_PAL2 + i] = initial_state[ADDR_PAL2 - ADDR_REGISTERS + i];
    }
    ds[DS_CLIP] = ds[DS_CLIP + 1] = 0;
    ds[DS_CLIP + 2] = ds[DS_CLIP + 3] = 128;
    update_gfx_clipping();
    ds[DS_PEN] = 6;
    ds[DS_CURSOR_X] = 0;
    ds[DS_PRINT_HOME_X] = 0;
    ds[42] = 4;
    ds[DS_LINE_HEIGHT] = 6;
    ds[DS_CAMERA_X] = ds[DS_CAMERA_Y] = 0;
    ds[DS_SCREEN_MODE] = 0;
    ds[DS_BITPLANE] = 0xff;
    // 15 and 15 are the two nibbles of the bitplane byte 0xff, as poke_register would derive them.
    ds[DS_WRITE_MASK] = ds[DS_READ_MASK] = 15;
    ds[DS_FILL_PATTERN] = 0;
    ds[DS_LINE_END_X] = ds[DS_LINE_END_Y] = 0;
    ds[DS_TLINE_PRECISION] = 13;
}

// ---- GPIO bytes: console memory without further effect ----

void gpio_write(int32_t n, int32_t value) {
    // n is masked to 0x7f, so n = 0x85 reaches the same byte as 5; the byte reads back unchanged
    // through gpio_read.
    qstate.memory[ADDR_GPIO + (n & 0x7f)] = (uint8_t)value;
}
int32_t gpio_read(int32_t n) {
    return qstate.memory[ADDR_GPIO + (n & 0x7f)];
}

// Null until installed; then called only from poke_register on a screen palette byte with bit 7
// set.
void (*activate_extpal_glitch_hook)() = nullptr;
