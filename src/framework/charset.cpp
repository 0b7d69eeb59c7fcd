// The console character set and UTF-8: the two conversions over the generated tables
// (charset_tables.cpp), and the character classes of word selection.
#include "tesk.h"

#include <cstring>

namespace {

// A table entry as bytes: the n low bytes of a right-aligned word, high byte first.
struct utf8_seq {
    uint8_t bytes[7];
    int length;
};

utf8_seq from_word(uint32_t w, int n) {
    utf8_seq s{};
    for (int i = 0; i < n; i++)
        s.bytes[i] = (uint8_t)(w >> (8 * (n - 1 - i)));
    s.length = n;
    return s;
}

utf8_seq superscript(int code) {
    return from_word(unicode_superscript[code], code >= 1 && code <= 3 ? 2 : 3);
}

utf8_seq kana(uint32_t entry) {
    return from_word(0xE30000u | (entry & 0xFFFF), 3);
}

utf8_seq glyph(int entry) {
    utf8_seq s{};
    while (s.length < 7 && unicode_glyph[entry][s.length]) {
        s.bytes[s.length] = unicode_glyph[entry][s.length];
        s.length++;
    }
    return s;
}

const utf8_seq circle = {{0xE2, 0x97, 0x8B}, 3}; // U+25CB, code 127

char* put(char* o, const utf8_seq& s) {
    memcpy(o, s.bytes, (size_t)s.length);
    return o + s.length;
}

// Whether s starts at p. The comparison stops at the text's NUL, since no sequence holds
// a zero byte.
bool starts_with(const uint8_t* p, const utf8_seq& s) {
    for (int i = 0; i < s.length; i++)
        if (p[i] != s.bytes[i]) return false;
    return true;
}

// The console code of the UTF-8 sequence at p and its length in bytes, or -1.
int code_at(const uint8_t* p, int* used) {
    for (int i = 0; i < 70; i++) {
        utf8_seq s = glyph(i);
        if (!starts_with(p, s)) continue;
        *used = s.length;
        return i < 26 ? i + 128 : i < 42 ? i - 10 : i < 44 ? i + 212 : i + 21;
    }
    *used = 3;
    if (p[0] == 0xE3) {
        for (int i = 0; i < 50; i++)
            if (starts_with(p, kana(unicode_hiragana[i]))) return 154 + i;
        for (int i = 0; i < 50; i++)
            if (starts_with(p, kana(unicode_katakana[i]))) return 204 + i;
    }
    if (starts_with(p, circle)) return 127;
    // Superscript zero is never a console byte inside a text, and 9, 10, 13 are themselves.
    for (int i = 1; i < 16; i++) {
        if (i == 9 || i == 10 || i == 13) continue;
        utf8_seq s = superscript(i);
        if (starts_with(p, s)) {
            *used = s.length;
            return i;
        }
    }
    return -1;
}

} // namespace

char* convert_glyphs_to_escaped_ex(const char* text, char* out, int32_t keep) {
    if (!out) out = static_cast<char*>(tesk_malloc((uint32_t)strlen(text) * 7u + 1u));
    if (!out) return nullptr;
    char* o = out;
    for (auto* p = reinterpret_cast<const uint8_t*>(text); *p; p++) {
        uint8_t c = *p;
        if (c == 9 || c == 10 || c == 13)
            *o++ = (char)c;
        else if (c < 16)
            o = put(o, superscript(c));
        else if (c < 32)
            o = put(o, glyph(c + 10));
        else if (c >= 65 && c <= 90 && !keep)
            o = put(o, glyph(c - 21));
        else if (c < 127)
            *o++ = (char)c;
        else if (c == 127)
            o = put(o, circle);
        else if (c < 154)
            o = put(o, glyph(c - 128));
        else if (c < 204)
            o = put(o, kana(unicode_hiragana[c - 154]));
        else if (c < 254)
            o = put(o, kana(unicode_katakana[c - 204]));
        else
            o = put(o, glyph(c - 212));
    }
    *o = 0;
    return out;
}

char* convert_glyphs_to_escaped(const char* text, char* out) {
    return convert_glyphs_to_escaped_ex(text, out, 1);
}

char* convert_escaped_to_glyphs_ex(const char* text, char* out, int32_t keep) {
    if (!out) out = static_cast<char*>(tesk_malloc((uint32_t)strlen(text) + 1u));
    if (!out) return nullptr;
    char* o = out;
    auto* p = reinterpret_cast<const uint8_t*>(text);
    while (*p) {
        uint8_t c = *p;
        int used = 0;
        int code = c & 0x80 ? code_at(p, &used) : -1;
        if (code >= 0) {
            *o++ = (char)code;
            p += used;
            continue;
        }
        p++;
        if (c == 13) continue;
        if (!keep && c >= 'A' && c <= 'Z') c = (uint8_t)(c - 'A' + 'a');
        *o++ = (char)c;
    }
    *o = 0;
    return out;
}

char* convert_escaped_to_glyphs(const char* text, char* out) {
    return convert_escaped_to_glyphs_ex(text, out, 1);
}

int get_char_cat(int ch) {
    ch &= 0xff;
    if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' ||
        ch >= 128 || ch == 0)
        return 1;
    if (ch == '@' || ch == '%' || ch == '$') return 3;
    if (ch == '#' || ch == '^' || ch == '?') return 4;
    if (strchr("(){}[]<>", ch)) return 5;
    if (strchr("!&*:;.,~=+-/'\\`\"", ch)) return 2;
    return 0;
}
