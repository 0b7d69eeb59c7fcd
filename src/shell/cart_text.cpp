// The text cartridge format (".q6"): the writer and reader of the header, the version
// line, the sections of code, sprite sheet, label, flags, map, sound effects, music and
// change mask, and the metadata blocks.
#include "shell.h"

#include <cstring>
#include <memory>
#include <string>

char cart_text_address[256] = "qubi6.example.org";

// TEXT_LINE_MAX is the longest line read or converted; META_MAX is the most bytes a metadata block
// can grow to.
constexpr int32_t TEXT_LINE_MAX = 0x30000;
constexpr int32_t META_MAX = 0x3ffff;

static void write_text(tbuffer* s, const char* text) {
    tesk_fwrite(text, 1, (int32_t)strlen(text), s);
}
static void write_line(tbuffer* s, const std::string& line) {
    tesk_fwrite(line.data(), 1, (int32_t)line.size(), s);
    tesk_fwrite("\n", 1, 1, s);
}

// Values are clamped so that each one fits the hexadecimal field written for it.
static int32_t clamp(int32_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// Writes the low byte as two lowercase digits: 0x3c becomes "3c".
static void append_hex2(std::string& s, int32_t v) {
    static const char digits[] = "0123456789abcdef";
    s += digits[(v >> 4) & 15];
    s += digits[v & 15];
}
static void append_hex1(std::string& s, int32_t v) {
    s += "0123456789abcdef"[v & 15];
}

// The writer omits trailing records that pass this test. The default speed is 1 for effect 0 and
// 16 for every other effect.
static bool sfx_is_default(const sfx_record& s, int32_t i) {
    if (s.filters || s.editor_mode || s.loop_start || s.loop_end || s.speed != (i == 0 ? 1 : 16))
        return false;
    for (const sfx_note& n : s.notes)
        if (n.pitch || n.waveform || n.volume || n.effect || n.custom) return false;
    return true;
}

// A default pattern plays channels 65 to 68 and has no flags.
static bool pattern_is_default(const qubi6_cart* c, int32_t i) {
    for (int32_t ch = 0; ch < 4; ch++)
        if (c->patterns[i].sfx[ch] != 65 + ch) return false;
    return c->pattern_flags[i] == 0;
}

// Last row of a bitmap (below row_limit) holding a non-zero pixel, or -1.
static int32_t last_used_row(const tbitmap* b, int32_t row_limit) {
    // The scan runs upward from row_limit - 1, so the first non-zero row it meets is the last one
    // used, and blank rows after it are not written.
    for (int32_t y = row_limit - 1; y >= 0; y--)
        for (int32_t x = 0; x < b->w; x++)
            if (b->rows[y][x]) return y;
    return -1;
}

int32_t tesk_save_qubi6_cart_to_file(qubi6_cart* c, tbuffer* s, int32_t no_header) {
    if (!no_header) {
        write_text(s, "qubi-6 cartridge // ");
        write_text(s, cart_text_address);
        write_text(s, "\n");
        tesk_fprintf_1d(s, "version %d\n", CART_VERSION);
    }
    if (c->code && c->code[0]) {
        write_text(s, "__lua__\n");
        char* escaped = convert_glyphs_to_escaped_ex(c->code, nullptr, 1);
        if (escaped) write_text(s, escaped);
        tesk_free(escaped);
        write_text(s, "\n");
    }
    std::string line;
    // Sprite rows are written only up to the last used one, one hex digit per pixel; values above
    // 15 are written as 15.
    if (int32_t last = last_used_row(c->gfx, 128); last >= 0) {
        write_text(s, "__gfx__\n");
        for (int32_t y = 0; y <= last; y++) {
            line.clear();
            for (int32_t x = 0; x < 128; x++)
                append_hex1(line, c->gfx->rows[y][x] > 15 ? 15 : c->gfx->rows[y][x]);
            write_line(s, line);
        }
    }
    // A label is written only when it is 128 x 128 and has some non-zero pixel, one base-32
    // character per pixel, with all 128 rows.
    if (c->label && c->label->w == 128 && c->label->h == 128 && last_used_row(c->label, 128) >= 0) {
        write_text(s, "__label__\n");
        for (int32_t y = 0; y < 128; y++) {
            line.clear();
            for (int32_t x = 0; x < 128; x++)
                line += (char)int2base32char(c->label->rows[y][x]);
            write_line(s, line);
        }
        write_text(s, "\n");
    }
    bool any_flag = false;
    // The flags are written, as two lines of 128 two-digit values, whenever the low byte of any of
    // the 256 flags is non-zero.
    for (int32_t f : c->gfx_flags)
        any_flag |= (f & 0xff) != 0;
    if (any_flag) {
        write_text(s, "__gff__\n");
        for (int32_t half = 0; half < 2; half++) {
            line.clear();
            for (int32_t i = 0; i < 128; i++)
                append_hex2(line, c->gfx_flags[half * 128 + i] & 0xff);
            write_line(s, line);
        }
    }
    // Only the first 32 map rows are scanned and written.
    if (int32_t last = last_used_row(c->map, 32); last >= 0) {
        write_text(s, "__map__\n");
        for (int32_t y = 0; y <= last; y++) {
            line.clear();
            for (int32_t x = 0; x < 128; x++)
                append_hex2(line, c->map->rows[y][x]);
            write_line(s, line);
        }
    }

    // The mixer reads these records on the audio thread.
    tesk_lock_audio();
    // Both last indexes are found while the audio lock is held, which it stays until the music
    // section is written.
    int32_t last_sfx = -1, last_pattern = -1;
    for (int32_t i = 0; i < 64; i++) {
        if (!sfx_is_default(c->sfx[i], i)) last_sfx = i;
        if (!pattern_is_default(c, i)) last_pattern = i;
    }
    if (last_sfx >= 0) {
        write_text(s, "__sfx__\n");
        for (int32_t i = 0; i <= last_sfx; i++) {
            const sfx_record& e = c->sfx[i];
            line.clear();
            // The first byte packs the editor mode into bit 0 and the filters into bits 1-7:
            // filters 0x06 with the editor mode on gives "07".
            append_hex2(line, clamp((e.filters & 0xfe) + (e.editor_mode ? 1 : 0), 0, 255));
            append_hex2(line, clamp(e.speed, 0, 255));
            append_hex2(line, clamp(e.loop_start, 0, 255));
            append_hex2(line, clamp(e.loop_end, 0, 255));
            for (const sfx_note& n : e.notes) {
                // Each note takes five digits: pitch 24 with waveform 3, custom set, volume 5 and
                // effect 0 gives "18b50". A line is therefore 8 + 32 x 5 = 168 digits.
                append_hex2(line, clamp(n.pitch, 0, 63));
                append_hex1(line, clamp(n.waveform, 0, 7) + (n.custom ? 8 : 0));
                append_hex1(line, clamp(n.volume, 0, 7));
                append_hex1(line, clamp(n.effect, 0, 7));
            }
            write_line(s, line);
        }
    }
    if (last_pattern >= 0) {
        write_text(s, "__music__\n");
        for (int32_t i = 0; i <= last_pattern; i++) {
            line.clear();
            // A music line is the flags, a blank, then four channels: flags 1 with channels 65 to
            // 68 gives "01 41424344".
            append_hex2(line, clamp(c->pattern_flags[i], 0, 255));
            line += ' ';
            for (int32_t ch = 0; ch < 4; ch++)
                append_hex2(line, clamp(c->patterns[i].sfx[ch], 0, 255));
            write_line(s, line);
        }
        write_text(s, "\n");
    }
    tesk_unlock_audio();

    bool mask_changed = false;
    // The mask is written only when some byte is not 0xff.
    for (uint8_t b : c->change_mask)
        mask_changed |= b != 0xff;
    if (mask_changed) {
        write_text(s, "__change_mask__\n");
        line.clear();
        for (uint8_t b : c->change_mask)
            append_hex2(line, b);
        write_line(s, line);
    }
    for (int32_t i = 0; i < c->num_meta; i++) {
        tbuffer* m = c->meta[i];
        if (!m || m->length <= 0) continue;
        // The reader keeps a block's header line together with its NUL. Here the text up to that
        // NUL is written as the header line and the bytes after it as the body.
        auto* nul = static_cast<uint8_t*>(memchr(m->data, 0, (size_t)m->length));
        int32_t header = nul ? (int32_t)(nul - m->data) : m->length;
        tesk_fwrite(m->data, 1, header, s);
        tesk_fwrite("\n", 1, 1, s);
        if (header + 1 < m->length) tesk_fwrite(m->data + header + 1, 1, m->length - header - 1, s);
    }
    return 0;
}

int32_t tesk_save_qubi6_cart(qubi6_cart* c, const char* path) {
    // The result is 1 only when the file can't be opened; the writer's own result is not checked.
    tbuffer* s = tesk_fopen(path, "wb");
    if (!s) return 1;
    tesk_save_qubi6_cart_to_file(c, s, 0);
    tesk_fclose(s);
    return 0;
}

// ---- reading ----

namespace {

enum section { NONE, LUA, GFX, GFF, MAP, SFX, MUSIC, LABEL, CHANGE_MASK, META };

// True when nothing is left to read. A host file is asked by reading ahead one byte,
// so that a final empty line counts as a line on both kinds of stream.
bool at_end(tbuffer* s) {
    if (s->type == TBUFFER_FILE) {
        int c = fgetc(s->file);
        if (c == EOF) return true;
        ungetc(c, s->file);
        return false;
    }
    return tesk_feof(s);
}

int32_t hex_digit(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

// Reads a hexadecimal field of up to width digits at *col, as a scanf "%02x" would: a
// field with no digit fails and ends the line's reading.
bool scan_hex(const char* line, int32_t& col, int32_t width, int32_t& value) {
    // A short field still sets value: "3g" at width 2 sets 3 but returns false, so the caller
    // stops reading the line.
    int32_t v = 0, n = 0;
    while (n < width && hex_digit(line[col]) >= 0)
        v = v * 16 + hex_digit(line[col++]), n++;
    if (n == 0) return false;
    value = v;
    return n == width;
}

int32_t two_digits(const char* line, int32_t col) {
    // The two characters are read without checks. Past the line's end they are NUL, because the
    // loader zeroes the line buffer.
    return hexchar2int((uint8_t)line[col]) * 16 + hexchar2int((uint8_t)line[col + 1]);
}

struct cart_reader {
    qubi6_cart* cart;
    int32_t version;
    section current = NONE;
    // There is one row counter per section, and none is reset by a header. A section that appears
    // twice goes on from the row where the first one stopped.
    int32_t rows[META + 1] = {};
    int32_t code_length = 0;
    // A scratch buffer for converting one code line's escapes into glyphs.
    std::unique_ptr<char[]> converted{new char[TEXT_LINE_MAX + 1]};

    // False when the code grows too long.
    bool content(const char* line, tbuffer* stream);
};

void read_sfx(sfx_record& e, const char* line) {
    int32_t col = 0, v = 0;
    if (!scan_hex(line, col, 2, v)) return;
    // Undoes the writer's packing: bit 0 is the editor mode, the other bits the filters.
    e.editor_mode = v & 1;
    e.filters = v & 0xfe;
    int32_t* fields[3] = {&e.speed, &e.loop_start, &e.loop_end};
    for (int32_t* f : fields) {
        if (!scan_hex(line, col, 2, v)) return;
        *f = v;
    }
    for (int32_t n = 0; n < 32; n++) {
        sfx_note& note = e.notes[n];
        int32_t pitch, wave, volume, effect;
        // Each note's column comes from its fixed position, 8 + 5n, not from where the last scan
        // stopped.
        col = 8 + 5 * n;
        if (!scan_hex(line, col, 2, pitch)) return;
        note.pitch = pitch & 0x3f;
        if (!scan_hex(line, col, 1, wave)) return;
        note.waveform = wave & 7;
        // Bit 3 of either the waveform digit or the effect digit sets custom; nothing here clears
        // it.
        if (wave & 8) note.custom = 0x80;
        if (!scan_hex(line, col, 1, volume)) return;
        note.volume = volume & 7;
        if (!scan_hex(line, col, 1, effect)) return;
        note.effect = effect & 7;
        if (effect & 8) note.custom = 0x80;
    }
}

void read_music(qubi6_cart* c, int32_t p, const char* line, int32_t version) {
    int32_t col = 0, v = 0;
    // From version 3 a flags field comes before the channels; older lines start with the channels.
    if (version >= 3) {
        if (!scan_hex(line, col, 2, v)) return;
        c->pattern_flags[p] = v;
        while (line[col] == ' ' || line[col] == '\t')
            col++;
    }
    for (int32_t ch = 0; ch < 4; ch++) {
        if (!scan_hex(line, col, 2, v)) return;
        // In version 3 and older, 0 means channel 65: "00414243" gives 65, 65, 66 and 67.
        c->patterns[p].sfx[ch] = version <= 3 && v == 0 ? 65 : v;
    }
}

bool cart_reader::content(const char* line, tbuffer* stream) {
    qubi6_cart* c = cart;
    // A reference into this section's counter, so the increments below advance it for the next
    // line.
    int32_t& row = rows[current];
    switch (current) {
    case NONE: break;
    case LUA: {
        convert_escaped_to_glyphs(line, converted.get());
        auto n = (int32_t)strlen(converted.get());
        // The code, line feeds included, may be at most 0xffff characters. Going past that fails
        // the whole load with error 2.
        if (code_length + n > 0xffff) return false;
        memcpy(c->code + code_length, converted.get(), (size_t)n);
        code_length += n;
        // Every line gets a line feed; after the last line is read, the loader removes the final
        // one.
        c->code[code_length++] = '\n';
        c->code[code_length] = 0;
        break;
    }
    case GFX:
        if (row < 128)
            for (int32_t x = 0; x < 128; x++)
                c->gfx->rows[row][x] = (uint8_t)hexchar2int((uint8_t)line[x]);
        row++;
        break;
    case GFF:
        if (row < 2)
            for (int32_t i = 0; i < 128; i++)
                c->gfx_flags[row * 128 + i] =
                    version >= 3 ? two_digits(line, 2 * i) : hexchar2int((uint8_t)line[i]);
        row++;
        break;
    case MAP:
        if (row < 64)
            for (int32_t x = 0; x < 128; x++)
                c->map->rows[row][x] = (uint8_t)two_digits(line, 2 * x);
        row++;
        break;
    case SFX:
        if (row < 64) read_sfx(c->sfx[row], line);
        row++;
        break;
    case MUSIC:
        if (row < 64) read_music(c, row, line, version);
        row++;
        break;
    case LABEL:
        // The label bitmap is created at the first label line.
        if (!c->label) c->label = tesk_create_bitmap(128, 128, 8);
        if (row < 128 && c->label)
            for (int32_t x = 0; x < 128; x++)
                c->label->rows[row][x] = (uint8_t)base32char2int((uint8_t)line[x]);
        row++;
        break;
    case CHANGE_MASK:
        for (int32_t i = 0; i < CHANGE_MASK_SIZE; i++)
            c->change_mask[i] = (uint8_t)two_digits(line, 2 * i);
        // The mask takes a single line; later lines are ignored until the next header.
        current = NONE;
        break;
    case META: {
        // A line is added to the newest metadata block, with a line feed unless it is the stream's
        // last line. A line that would pass META_MAX is dropped.
        tbuffer* m = c->meta[c->num_meta - 1];
        auto n = (int32_t)strlen(line);
        if (m->length + n + 1 <= META_MAX) {
            tesk_fwrite(line, 1, n, m);
            if (!at_end(stream)) tesk_fwrite("\n", 1, 1, m);
        }
        break;
    }
    }
    return true;
}

struct header_name {
    const char* text;
    section kind;
};
// Headers match by prefix, so text after a header name on the same line is ignored.
constexpr header_name headers[] = {
    {"__lua__", LUA}, {"__gfx__", GFX},     {"__gff__", GFF},     {"__map__", MAP},
    {"__sfx__", SFX}, {"__music__", MUSIC}, {"__label__", LABEL}, {"__change_mask__", CHANGE_MASK}};

} // namespace

qubi6_cart* tesk_load_qubi6_cart_from_file(tbuffer* stream, int32_t headerless) {
    // Error 1 means a version newer than CART_VERSION; error 2 means the code is too long.
    qstate.cart_load_error = 0;
    if (!stream) return nullptr;
    // Past its end a line reads as NUL: the buffer is zero beyond the last line read.
    std::unique_ptr<char[]> line(new char[TEXT_LINE_MAX + 1]());
    size_t used = 0; // bytes of the buffer that the last line may have set
    auto read_line = [&]() -> bool {
        // Only the bytes the last line set are cleared, which keeps the rest of the buffer zero.
        memset(line.get(), 0, used);
        used = 0;
        if (at_end(stream)) return false;
        used = TEXT_LINE_MAX + 1;
        bool read = tesk_fgets_sensitive(line.get(), TEXT_LINE_MAX + 1, stream) != nullptr;
        used = strlen(line.get());
        return read;
    };

    int32_t version = CART_VERSION;
    bool pending_first = false;
    if (!read_line()) return nullptr;
    // A headerless stream that lacks the header line keeps its first line, which the loop then
    // reads as content.
    if (headerless && !strstr(line.get(), "qubi-6 cartridge")) {
        pending_first = true;
    } else {
        // The header may follow other characters; the search starts at the first 'q'.
        const char* q = strchr(line.get(), 'q');
        if (!q || strncmp(q, "qubi-6 cartridge", 16) != 0) return nullptr;
        read_line();
        // A missing or unreadable version line gives version 0.
        if (sscanf(line.get(), "version %d", &version) != 1) version = 0;
        if (version > CART_VERSION && !tconfig.accept_future) {
            qstate.cart_load_error = 1;
            return nullptr;
        }
    }

    cart_reader r;
    r.cart = tesk_create_qubi6_cart();
    r.cart->cart_version = version;
    r.version = version;
    qubi6_cart* c = r.cart;

    // pending_first lets the kept first line be handled before any new line is read.
    while (pending_first || read_line()) {
        pending_first = false;
        const char* text = line.get();
        // "##end_q6" ends the reading early, whatever follows it.
        if (strncmp(text, "##end_q6", 8) == 0) break;
        bool header = false;
        for (const header_name& h : headers) {
            if (strncmp(text, h.text, strlen(h.text)) == 0) {
                r.current = h.kind;
                header = true;
                break;
            }
        }
        if (header) continue;
        if (strncmp(text, "__meta:", 7) == 0) {
            tbuffer* m = tesk_create_buffer(256);
            // The header line is stored with its NUL, which the writer uses to split the header
            // from the body.
            tesk_fwrite(text, 1, (int32_t)strlen(text) + 1, m);
            auto** grown =
                static_cast<tbuffer**>(tesk_malloc((uint32_t)sizeof(tbuffer*) * (uint32_t)(c->num_meta + 1)));
            if (c->num_meta) memcpy(grown, c->meta, sizeof(tbuffer*) * (size_t)c->num_meta);
            tesk_free(c->meta);
            c->meta = grown;
            c->meta[c->num_meta++] = m;
            r.current = META;
            continue;
        }
        if (!r.content(text, stream)) {
            qstate.cart_load_error = 2;
            tesk_destroy_qubi6_cart(c);
            return nullptr;
        }
    }
    // The lines of the code were joined by line feeds; the last one has none.
    if (r.code_length > 0 && c->code[r.code_length - 1] == '\n') c->code[--r.code_length] = 0;
    return c;
}

qubi6_cart* tesk_load_qubi6_cart(const char* path) {
    // The stream is opened in text mode, unlike the writer's "wb".
    tbuffer* s = tesk_fopen(path, "r");
    if (!s) return nullptr;
    qubi6_cart* c = tesk_load_qubi6_cart_from_file(s, 0);
    tesk_fclose(s);
    return c;
}
