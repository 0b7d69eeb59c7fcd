// Numbers of the language: the arithmetic primitive, number to text and text to number,
// and the small encoding helpers.
#include "lua_console_hooks.h"
#include "lua_object.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

lua_Number luaO_arith(int op, lua_Number a, lua_Number b) {
    uint32_t x = (uint32_t)a, y = (uint32_t)b;
    switch (op) {
    case 0: return (lua_Number)(x + y);
    case 1: return (lua_Number)(x - y);
    case 2: return q6_fmul(a, b);
    case 3: return q6_fdiv(a, b);
    case 4: return q6_fmod(a, b);
    case 5: return q6_fpow(a, b);
    case 6: return (lua_Number)(x & y);
    case 7: return (lua_Number)(x | y);
    case 8: return (lua_Number)(x ^ y);
    case 9: return qubi6_shl(a, b);
    case 10: return qubi6_ashr(a, b);
    case 11: return qubi6_lshr(a, b);
    case 12: return qubi6_rotl(a, b);
    case 13: return qubi6_rotr(a, b);
    case 14: return (lua_Number)~x;
    case 15: return (lua_Number)((uint32_t)q6_fdiv(a, b) & 0xFFFF0000u);
    case 16: return qubi6_peek_1(a);
    case 17: return qubi6_peek_2(a);
    case 18: return qubi6_peek_4(a);
    case 19: return (lua_Number)(0u - x);
    default: return 0;
    }
}

// ---- number to text ----

// The text is what printf gives for value / 65536: "%0.5f" decides between four decimals
// and three (three when the fraction reads .9999x or .0000x), then trailing zeros and a
// bare point go. The value is exact in decimal, so the rounding below, to nearest with
// ties to even as printf rounds, gives the same digits without printf.
static uint32_t round_fraction(uint32_t fraction, uint32_t scale) {
    uint64_t q = uint64_t(fraction) * scale;
    uint32_t n = uint32_t(q >> 16), rest = uint32_t(q & 0xFFFF);
    if (rest > 0x8000 || (rest == 0x8000 && (n & 1))) n++;
    return n;
}

int qubi6_fixed_to_string(char* buffer, lua_Number value) {
    uint32_t magnitude = value < 0 ? 0u - uint32_t(value) : uint32_t(value); // 2^31 for -32768
    uint32_t whole = magnitude >> 16, fraction = magnitude & 0xFFFF;
    uint32_t decimals = 0, digits = 0;
    if (fraction != 0) {
        uint32_t five = round_fraction(fraction, 100000);
        bool three = five / 10 == 9999 || five / 10 == 0 || five == 100000;
        digits = three ? 3 : 4;
        uint32_t scale = three ? 1000 : 10000;
        decimals = round_fraction(fraction, scale);
        if (decimals == scale) whole++, decimals = 0;
        while (digits > 0 && decimals % 10 == 0)
            decimals /= 10, digits--;
    }
    char* p = buffer;
    if (value < 0) *p++ = '-'; // printf keeps the sign of a value that rounds to zero
    char reversed[8];
    int n = 0;
    do {
        reversed[n++] = char('0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    while (n > 0)
        *p++ = reversed[--n];
    if (digits > 0) {
        *p++ = '.';
        for (uint32_t i = digits; i-- > 0; decimals /= 10)
            p[i] = char('0' + decimals % 10);
        p += digits;
    }
    *p = 0;
    return int(p - buffer);
}

// ---- text to number ----

static bool is_space(int c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

static int hex_digit(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

static int bin_digit(int c) {
    return c == '0' || c == '1' ? c - '0' : -1;
}

// Reads a "0x" or "0b" numeral (radix 16 or 2) with an optional sign and fraction; returns
// the end of what was read, or null when it is not such a numeral.
static const char* read_radix(const char* s, int radix, lua_Number* out) {
    int (*digit)(int) = radix == 16 ? hex_digit : bin_digit;
    int fraction_digits = radix == 16 ? 4 : 16;
    int bits = radix == 16 ? 4 : 1;
    char mark = radix == 16 ? 'x' : 'b';
    while (is_space((unsigned char)*s))
        s++;
    bool negative = false;
    if (*s == '-') {
        negative = true;
        s++;
    } else if (*s == '+') {
        s++;
    }
    if (s[0] != '0' || (s[1] != mark && s[1] != mark - 32)) return nullptr;
    s += 2;
    uint32_t whole = 0, fraction = 0;
    bool any = false;
    for (int d; (d = digit((unsigned char)*s)) >= 0; s++) {
        whole = whole * (uint32_t)radix + (uint32_t)d;
        any = true;
    }
    if (*s == '.') {
        s++;
        int kept = 0;
        for (int d; (d = digit((unsigned char)*s)) >= 0; s++) {
            if (kept < fraction_digits) {
                fraction = (fraction << bits) | (uint32_t)d;
                kept++;
            }
            any = true;
        }
        fraction <<= (fraction_digits - kept) * bits;
    }
    if (!any) return nullptr;
    uint32_t v = ((whole & 0xFFFF) << 16) + fraction;
    *out = (lua_Number)(negative ? 0u - v : v);
    return s;
}

static const char* read_decimal(const char* s, lua_Number* out) {
    char* end;
    double v = strtod(s, &end);
    if (end == s) return nullptr;
    // Whole parts wrap modulo 65536: take the truncated scaled value modulo 2^32, which
    // fmod computes exactly for any magnitude.
    double w = std::trunc(v * 65536.0);
    if (!std::isfinite(w)) {
        *out = 0;
        return end;
    }
    double r = std::fmod(w, 4294967296.0);
    if (r < 0) r += 4294967296.0;
    *out = (lua_Number)(uint32_t)r;
    return end;
}

int luaO_str2d(const char* s, size_t len, lua_Number* out) {
    if (strpbrk(s, "nN")) return 0;
    const char* end;
    if (strpbrk(s, "xX"))
        end = read_radix(s, 16, out);
    else if (strpbrk(s, "bB"))
        end = read_radix(s, 2, out);
    else
        end = read_decimal(s, out);
    if (end == nullptr) return 0;
    while (is_space((unsigned char)*end))
        end++;
    return end == s + len;
}

// ---- small helpers ----

int luaO_int2fb(unsigned int x) {
    int e = 0;
    if (x < 8) return (int)x;
    while (x >= 0x10) {
        x = (x + 1) >> 1;
        e++;
    }
    return ((e + 1) << 3) | ((int)x - 8);
}

int luaO_fb2int(int x) {
    int e = (x >> 3) & 0x1F;
    if (e == 0) return x;
    return ((x & 7) + 8) << (e - 1);
}

static constexpr struct Log2Table {
    uint8_t v[256];
    constexpr Log2Table() : v() {
        for (int i = 1; i < 256; i++) {
            int l = 0;
            while ((2 << l) <= i)
                l++;
            v[i] = (uint8_t)l;
        }
    }
} log_2;

int luaO_ceillog2(unsigned int x) {
    int l = 0;
    x--;
    while (x >= 256) {
        l += 8;
        x >>= 8;
    }
    return l + log_2.v[x] + (x > 0 ? 1 : 0);
}

int luaO_hexavalue(int c) {
    return isdigit(c) ? c - '0' : (tolower(c) - 'a') + 10;
}

void luaO_chunkid(char* out, const char* source, size_t bufflen) {
    size_t l = strlen(source);
    if (*source == '=') {
        if (l <= bufflen) {
            memcpy(out, source + 1, l);
        } else {
            memcpy(out, source + 1, bufflen - 1);
            out[bufflen - 1] = 0;
        }
    } else if (*source == '@') {
        if (l <= bufflen) {
            memcpy(out, source + 1, l);
        } else {
            memcpy(out, "...", 3);
            bufflen -= 3;
            memcpy(out + 3, source + 1 + l - bufflen, bufflen);
        }
    } else {
        const char* nl = strchr(source, '\n');
        char* p = out;
        memcpy(p, "[string \"", 9);
        p += 9;
        bufflen -= 15; // room for the prefix, "...", the closing quote and bracket, the zero
        if (l < bufflen && nl == nullptr) {
            memcpy(p, source, l);
            p += l;
        } else {
            if (nl) l = (size_t)(nl - source);
            if (l > bufflen) l = bufflen;
            memcpy(p, source, l);
            p += l;
            memcpy(p, "...", 3);
            p += 3;
        }
        memcpy(p, "\"]", 3);
    }
}
