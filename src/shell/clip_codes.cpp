// The clipboard text codes: sound effects and songs as "[sfx]", bitmaps as "[gfx]" and
// whole files as "[cart]", both ways; the label grab of extcmd; and the shell's small
// helpers that the player keeps empty or nearly so.
#include "host.h"
#include "shell.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The size of a caller's text buffer; any code longer than that is cut to fit with its terminator.
constexpr int32_t CODE_BUFFER_SIZE = 0x10000;
// The most bytes read from a file; anything after them is ignored.
constexpr int32_t MAX_CART_FILE = 0x100000;
constexpr int32_t PATTERN_COUNT = 64;
constexpr int32_t SFX_COUNT = 64;

// Writes the most significant digit first; extra high bits are lost, so 0x1a3 with 2 digits gives
// "a3".
void put_hex(std::string& out, int32_t value, int32_t digits) {
    static const char hex[] = "0123456789abcdef";
    for (int32_t d = digits - 1; d >= 0; d--)
        out += hex[(value >> (4 * d)) & 0xf];
}

int32_t hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads fixed-width hexadecimal fields from a text; a field cut short by the end of the
// text or by a character that is not a digit fails, and so does every field after it.
struct hex_reader {
    std::string_view text;
    size_t at;
    bool failed;
    bool read(int32_t digits, int32_t* value) {
        // Once a read fails, every later read fails too; !(failed = true) is false.
        if (failed || at + size_t(digits) > text.size()) return !(failed = true);
        int32_t v = 0;
        for (int32_t d = 0; d < digits; d++) {
            int32_t h = hex_digit(text[at + size_t(d)]);
            if (h < 0) return !(failed = true);
            v = v * 16 + h;
        }
        // The position moves only when a field has been read in full.
        at += size_t(digits);
        *value = v;
        return true;
    }
};

// The code into the caller's text (0x10000 bytes), or onto the clipboard.
void deliver(const std::string& code, char* text, int32_t preemptive) {
    if (text) {
        tesk_strlcpy(text, code.c_str(), CODE_BUFFER_SIZE);
        return;
    }
    // The clipboard gets at most 0xffff characters.
    std::string clipped = code.substr(0, CODE_BUFFER_SIZE - 1);
    if (preemptive)
        tesk_set_clipboard_text_preemptive(clipped.c_str());
    else
        tesk_set_clipboard_text(clipped.c_str());
}

// A block is the effect's index in two digits, then its SFX_BYTES bytes read from the cartridge's
// memory.
void put_sfx_block(std::string& out, qubi6_cart* cart, int32_t index) {
    put_hex(out, index, 2);
    for (int32_t b = 0; b < SFX_BYTES; b++)
        put_hex(out, qubi6_peek(nullptr, cart, ADDR_SFX + SFX_BYTES * index + b), 2);
}

// The code is the effect count, the pattern count, the effect blocks, then four two-digit channels
// and a one-digit flag for each pattern. One effect and no patterns start with "[sfx]0100".
std::string sfx_code(qubi6_cart* cart, const std::vector<int32_t>& effects, int32_t patterns) {
    std::string out = "[sfx]";
    put_hex(out, int32_t(effects.size()), 2);
    put_hex(out, patterns, 2);
    for (int32_t index : effects)
        put_sfx_block(out, cart, index);
    for (int32_t p = 0; p < patterns; p++) {
        for (int32_t channel : cart->patterns[p].sfx)
            put_hex(out, channel, 2);
        put_hex(out, cart->pattern_flags[p], 1);
    }
    return out + "[/sfx]";
}

// Adds an effect once.
void add_effect(std::vector<int32_t>& list, bool* seen, int32_t index) {
    // Out-of-range indexes, such as the default channels 65 to 68, are ignored, and a repeated
    // effect keeps its first place.
    if (index < 0 || index >= SFX_COUNT || seen[index]) return;
    seen[index] = true;
    list.push_back(index);
}

// The result is the position right after the tag, or npos when the tag is missing.
size_t find_tag(const char* text, const char* tag) {
    if (!text) return std::string_view::npos;
    std::string_view view(text);
    size_t at = view.find(tag);
    return at == std::string_view::npos ? at : at + strlen(tag);
}

int32_t write_text(const char* path, void* context) {
    // The context is a std::string. The result is 0 only when every byte is written and the file
    // closes without error.
    const std::string& text = *static_cast<const std::string*>(context);
    FILE* f = fopen(path, "wb");
    if (!f) return 1;
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = fclose(f) == 0 && ok;
    return ok ? 0 : 1;
}

} // namespace

// ---- writers ----

void convert_sfxes_to_bbs_code(qubi6_cart* cart, int32_t n, char* text, int32_t preemptive) {
    if (!cart) return;
    std::vector<int32_t> effects;
    // n is clamped to 0..64, and effects 0 to n-1 are written.
    for (int32_t i = 0; i < std::clamp(n, 0, SFX_COUNT); i++)
        effects.push_back(i);
    deliver(sfx_code(cart, effects, 0), text, preemptive);
}

void convert_patterns_to_bbs_code(qubi6_cart* cart, int32_t n, char* text, int32_t preemptive) {
    if (!cart) return;
    n = std::clamp(n, 0, PATTERN_COUNT);
    std::vector<int32_t> effects;
    bool seen[SFX_COUNT] = {};
    // The effects that the patterns' effects play as instruments come first.
    for (int32_t p = 0; p < n; p++)
        for (int32_t channel : cart->patterns[p].sfx)
            if (channel >= 0 && channel < SFX_COUNT)
                for (const sfx_note& note : cart->sfx[channel].notes)
                    if (note.custom) add_effect(effects, seen, note.waveform & 7);
    // Then come the channels the patterns play, after the instrument effects gathered above.
    for (int32_t p = 0; p < n; p++)
        for (int32_t channel : cart->patterns[p].sfx)
            add_effect(effects, seen, channel);
    deliver(sfx_code(cart, effects, n), text, preemptive);
}

void convert_bmp_to_bbs_code(tbitmap* b, char* text, int32_t preemptive) {
    if (!b || b->bpp != 8) return;
    // Two digits each: larger bitmaps give their top-left 255 x 255.
    int32_t w = std::min(b->w, 255), h = std::min(b->h, 255);
    std::string out = "[gfx]";
    put_hex(out, w, 2);
    put_hex(out, h, 2);
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++)
            put_hex(out, b->rows[y][x], 1);
    deliver(out + "[/gfx]", text, preemptive);
}

int32_t convert_binary_file_to_hex(const char* input, const char* output) {
    FILE* in = input ? fopen(input, "rb") : nullptr;
    if (!in) return 1;
    std::vector<uint8_t> bytes(MAX_CART_FILE);
    size_t n = fread(bytes.data(), 1, bytes.size(), in);
    bool read_failed = ferror(in) != 0;
    fclose(in);
    if (read_failed) return 1;
    std::string text = "[cart]";
    text.reserve(2 * n + 16);
    for (size_t i = 0; i < n; i++)
        put_hex(text, bytes[i], 2);
    text += "[/cart]";
    // The result is 1 when the input can't be opened or read, and 2 when there is no output or the
    // write fails.
    return output && write_file_replacing(output, write_text, &text) == 0 ? 0 : 2;
}

// ---- readers ----

qubi6_cart* convert_bbs_code_to_song(const char* text) {
    size_t start = find_tag(text, "[sfx]");
    if (start == std::string_view::npos) return nullptr;
    qubi6_cart* cart = tesk_create_qubi6_cart();
    hex_reader in{std::string_view(text), start, false};
    int32_t effects = 0, patterns = 0;
    // Unreadable counts mean nothing after them is read.
    if (!in.read(2, &effects) || !in.read(2, &patterns)) patterns = effects = 0;
    for (int32_t i = 0; i < effects; i++) {
        int32_t index, v;
        if (!in.read(2, &index)) break;
        // The index is masked to 0..63.
        index &= 0x3f;
        // A failed read ends this block; because the reader stays failed, it also ends all later
        // data.
        for (int32_t b = 0; b < SFX_BYTES && in.read(2, &v); b++)
            qubi6_poke(nullptr, cart, ADDR_SFX + SFX_BYTES * index + b, v);
    }
    // The pattern count is capped at 64.
    patterns = std::min(patterns, PATTERN_COUNT);
    for (int32_t p = 0; p < patterns; p++) {
        int32_t v;
        for (int32_t& channel : cart->patterns[p].sfx)
            if (in.read(2, &v)) channel = v;
        if (in.read(1, &v)) cart->pattern_flags[p] = v;
    }
    // The clip's counts, where a clip cartridge keeps them: the first two sprite flags.
    cart->gfx_flags[0] = patterns ? SFX_COUNT : effects;
    cart->gfx_flags[1] = patterns;
    return cart;
}

tbitmap* convert_bbs_code_to_bmp(const char* text) {
    size_t start = find_tag(text, "[gfx]");
    if (start == std::string_view::npos) return nullptr;
    hex_reader in{std::string_view(text), start, false};
    int32_t w = 0, h = 0;
    // A zero width or height gives null.
    if (!in.read(2, &w) || !in.read(2, &h) || w == 0 || h == 0) return nullptr;
    tbitmap* b = tesk_create_bitmap(w, h, 8);
    if (!b) return nullptr;
    int32_t i = 0;
    // Pixels are read until a NUL or '['. A non-digit still fills a pixel, as 0, and digits beyond
    // w x h are skipped.
    for (size_t at = in.at; text[at] && text[at] != '['; at++, i++)
        if (i < w * h) b->rows[i / w][i % w] = uint8_t(std::max(hex_digit(text[at]), 0));
    return b;
}

int32_t convert_hex_to_binary_file(const char* text, const char* output) {
    std::string bytes;
    // Reading starts at 6, just past the length of "[cart]". "[cart]0a1[/cart]" gives the byte
    // 0x0a, then stops at "1[".
    size_t length = text ? strlen(text) : 0;
    // After the tag, two digits a byte up to the closing tag; an odd last digit is dropped.
    for (size_t at = 6; at + 1 < length && text[at] != '[' && text[at + 1] != '['; at += 2)
        bytes += char(std::max(hex_digit(text[at]), 0) * 16 + std::max(hex_digit(text[at + 1]), 0));
    // The result is 1 when there is no output or the write fails.
    return output && write_file_replacing(output, write_text, &bytes) == 0 ? 0 : 1;
}

// ---- the label, and the small helpers ----

int32_t set_cart_label(tbitmap*) {
    // The argument is ignored: the label is the display's top-left 128 x 128, and it replaces the
    // old label, which is destroyed. The result is 0 in every case.
    qubi6_cart* cart = qitem.cart;
    tbitmap* display = qstate.display_bitmap;
    if (!cart || !display) return 0;
    tbitmap* label = tesk_create_bitmap(128, 128, 8);
    if (!label) return 0;
    tesk_blit(display, label, 0, 0, 0, 0, 128, 128);
    tesk_destroy_bitmap(cart->label);
    cart->label = label;
    return 0;
}

int32_t load_splash_bmp() {
    return 0;
}

void log_activity() {}
void flush_activity_log_buffer() {}

#ifdef __APPLE__
// On Apple builds the timer does nothing and timer_end returns 0.
void timer_start() {}
int32_t timer_end() {
    return 0;
}
#else
void timer_start() {
    tesk_timer_start();
}
int32_t timer_end() {
    return tesk_timer_end();
}
#endif
