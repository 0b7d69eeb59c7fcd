// The console character set and UTF-8: the glyph tables and the two conversions, and
// the character classes of word selection.
#include "tesk.h"

#include <cstring>

namespace {

struct utf8_seq {
    uint8_t bytes[8]; // zero-filled after the sequence
    int length;
};

utf8_seq encode(std::initializer_list<uint32_t> code_points) {
    utf8_seq s{};
    for (uint32_t c : code_points) {
        uint8_t* p = s.bytes + s.length;
        if (c < 0x80) {
            p[0] = (uint8_t)c;
            s.length += 1;
        } else if (c < 0x800) {
            p[0] = (uint8_t)(0xC0 | (c >> 6));
            p[1] = (uint8_t)(0x80 | (c & 0x3F));
            s.length += 2;
        } else if (c < 0x10000) {
            p[0] = (uint8_t)(0xE0 | (c >> 12));
            p[1] = (uint8_t)(0x80 | ((c >> 6) & 0x3F));
            p[2] = (uint8_t)(0x80 | (c & 0x3F));
            s.length += 3;
        } else {
            p[0] = (uint8_t)(0xF0 | (c >> 18));
            p[1] = (uint8_t)(0x80 | ((c >> 12) & 0x3F));
            p[2] = (uint8_t)(0x80 | ((c >> 6) & 0x3F));
            p[3] = (uint8_t)(0x80 | (c & 0x3F));
            s.length += 4;
        }
    }
    return s;
}

constexpr uint32_t VS = 0xFE0F; // the emoji variation selector some glyphs carry

struct charset_tables {
    utf8_seq superscript[16];
    utf8_seq glyph[70];
    utf8_seq hiragana[50];
    utf8_seq katakana[50];
};

// Splits a UTF-8 literal of 50 three-byte characters.
void split_kana(const char* text, utf8_seq* out) {
    for (int i = 0; i < 50; i++) {
        out[i] = {};
        memcpy(out[i].bytes, text + i * 3, 3);
        out[i].length = 3;
    }
}

const charset_tables& tables() {
    static const charset_tables t = [] {
        charset_tables t{};
        const uint32_t sup[16] = {0x2070, 0x00B9, 0x00B2, 0x00B3, 0x2074, 0x2075, 0x2076, 0x2077,
                                  0x2078, 0x2079, 0x1D43, 0x1D47, 0x1D9C, 0x1D48, 0x1D49, 0x1DA0};
        for (int i = 0; i < 16; i++)
            t.superscript[i] = encode({sup[i]});
        const utf8_seq glyph[44] = {
            encode({0x2588}),     encode({0x2592}),     encode({0x1F431}),     encode({0x2B07, VS}),
            encode({0x2591}),     encode({0x273D}),     encode({0x25CF}),      encode({0x2665}),
            encode({0x2609}),     encode({0xC6C3}),     encode({0x2302}),      encode({0x2B05, VS}),
            encode({0x1F610}),    encode({0x266A}),     encode({0x1F17E, VS}), encode({0x25C6}),
            encode({0x2026}),     encode({0x27A1, VS}), encode({0x2605}),      encode({0x29D7}),
            encode({0x2B06, VS}), encode({0x02C7}),     encode({0x2227}),      encode({0x274E}),
            encode({0x25A4}),     encode({0x25A5}),     encode({0x25AE}),      encode({0x25A0}),
            encode({0x25A1}),     encode({0x2059}),     encode({0x2058}),      encode({0x2016}),
            encode({0x25C0}),     encode({0x25B6}),     encode({0x300C}),      encode({0x300D}),
            encode({0x00A5}),     encode({0x2022}),     encode({0x3001}),      encode({0x3002}),
            encode({0x309B}),     encode({0x309C}),     encode({0x25DC}),      encode({0x25DD}),
        };
        for (int i = 0; i < 44; i++)
            t.glyph[i] = glyph[i];
        for (int i = 0; i < 26; i++)
            t.glyph[44 + i] = encode({0x1D622u + (uint32_t)i});
        split_kana("あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわ"
                   "をんっゃゅょ",
                   t.hiragana);
        split_kana("アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワ"
                   "ヲンッャュョ",
                   t.katakana);
        return t;
    }();
    return t;
}

char* put(char* o, const utf8_seq& s) {
    memcpy(o, s.bytes, (size_t)s.length);
    return o + s.length;
}

// Bytes in a NUL-terminated text that match s from p on: the comparison stops at the
// text's NUL because no sequence holds a zero byte.
bool matches_text(const uint8_t* p, const utf8_seq& s) {
    for (int i = 0; i < s.length; i++)
        if (p[i] != s.bytes[i]) return false;
    return true;
}

} // namespace

char* convert_glyphs_to_escaped_ex(const char* text, char* out, int32_t keep) {
    const charset_tables& t = tables();
    if (!out) out = static_cast<char*>(tesk_malloc((uint32_t)strlen(text) * 7u + 1u));
    if (!out) return nullptr;
    char* o = out;
    for (auto* p = reinterpret_cast<const uint8_t*>(text); *p; p++) {
        uint8_t c = *p;
        if (c == 9 || c == 10 || c == 13)
            *o++ = (char)c;
        else if (c < 16)
            o = put(o, t.superscript[c]);
        else if (c < 32)
            o = put(o, t.glyph[c + 10]);
        else if (c >= 65 && c <= 90 && !keep)
            o = put(o, t.glyph[c - 21]);
        else if (c < 127)
            *o++ = (char)c;
        else if (c == 127)
            o = put(o, encode({0x25CB}));
        else if (c < 154)
            o = put(o, t.glyph[c - 128]);
        else if (c < 204)
            o = put(o, t.hiragana[c - 154]);
        else if (c < 254)
            o = put(o, t.katakana[c - 204]);
        else
            o = put(o, t.glyph[c - 212]);
    }
    *o = 0;
    return out;
}

char* convert_glyphs_to_escaped(const char* text, char* out) {
    return convert_glyphs_to_escaped_ex(text, out, 1);
}

char* convert_escaped_to_glyphs_ex(const char* text, char* out, int32_t keep) {
    const charset_tables& t = tables();
    static const utf8_seq circle = encode({0x25CB});
    if (!out) out = static_cast<char*>(tesk_malloc((uint32_t)strlen(text) + 1u));
    if (!out) return nullptr;
    char* o = out;
    auto* p = reinterpret_cast<const uint8_t*>(text);
    while (*p) {
        uint8_t c = *p;
        if (c & 0x80) {
            int code = -1, used = 0;
            for (int i = 0; i < 70 && code < 0; i++) {
                if (!matches_text(p, t.glyph[i])) continue;
                code = i < 26 ? i + 128 : i < 42 ? i - 10 : i < 44 ? i + 212 : i + 21;
                used = t.glyph[i].length;
            }
            if (code < 0 && c == 0xE3) {
                for (int i = 0; i < 50 && code < 0; i++) {
                    if (matches_text(p, t.hiragana[i]))
                        code = 154 + i;
                    else if (matches_text(p, t.katakana[i]))
                        code = 204 + i;
                }
                if (code >= 0) used = 3;
            }
            if (code < 0 && matches_text(p, circle)) code = 127, used = 3;
            for (int i = 1; i < 16 && code < 0; i++) {
                if (i == 9 || i == 10 || i == 13) continue;
                if (matches_text(p, t.superscript[i])) code = i, used = t.superscript[i].length;
            }
            if (code >= 0) {
                *o++ = (char)code;
                p += used;
                continue;
            }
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
