// Stand-ins for the number module (arithmetic primitive, number text, message
// formatter, coercions) until the real one lands; it replaces this file.
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "lua_console_hooks.h"
#include "lua_debug.h"
#include "lua_do.h"
#include "lua_string.h"
#include "lua_vm.h"

// Codes 14 and 16 to 19 read only a. Codes 6 to 8 act on the raw 16.16 words, fraction bits
// included. Any unknown code yields 0.
lua_Number luaO_arith(int op, lua_Number a, lua_Number b) {
    switch (op) {
    case 0: return num_add(a, b);
    case 1: return num_sub(a, b);
    case 2: return q6_fmul(a, b);
    case 3: return q6_fdiv(a, b);
    case 4: return q6_fmod(a, b);
    case 5: return q6_fpow(a, b);
    case 6: return a & b;
    case 7: return a | b;
    case 8: return a ^ b;
    case 9: return qubi6_shl(a, b);
    case 10: return qubi6_ashr(a, b);
    case 11: return qubi6_lshr(a, b);
    case 12: return qubi6_rotl(a, b);
    case 13: return qubi6_rotr(a, b);
    case 14: return ~a;
    // Masking the 16 fraction bits of the quotient floors it: a quotient of -1.5 (0xFFFE8000)
    // becomes 0xFFFE0000, which is -2.
    case 15: return lua_Number(uint32_t(q6_fdiv(a, b)) & 0xFFFF0000u);
    case 16: return qubi6_peek_1(a);
    case 17: return qubi6_peek_2(a);
    case 18: return qubi6_peek_4(a);
    case 19: return num_unm(a);
    default: return 0;
    }
}

int qubi6_fixed_to_string(char* buffer, lua_Number value) {
    double x = value / 65536.0;
    char text[64];
    // Five places show whether the value sits just under or exactly on a whole number. Such values
    // are reprinted with three places so the rounding carries: 65535/65536 prints "0.99998", then
    // "1.000", and ends as "1". Other values get four places.
    std::snprintf(text, sizeof text, "%0.5f", x);
    if (std::strstr(text, ".9999") || std::strstr(text, ".0000"))
        std::snprintf(text, sizeof text, "%0.3f", x);
    else
        std::snprintf(text, sizeof text, "%0.4f", x);
    // Trailing zeros and then a bare point are stripped, so 1.5 goes from "1.5000" to "1.5".
    size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == '0')
        n--;
    if (n > 0 && text[n - 1] == '.') n--;
    text[n] = '\0';
    std::memcpy(buffer, text, n + 1);
    return int(n);
}

int luaO_hexavalue(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    // Or-ing 0x20 lowercases a letter, so 'F' gives 15. The caller must pass a hex digit.
    return (c | 0x20) - 'a' + 10;
}

static bool isspace_(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

int luaO_str2d(const char* s, size_t len, lua_Number* result) {
    // Any n or N rejects the text, which keeps strtod's inf and nan spellings out.
    if (std::strpbrk(s, "nN")) return 0;
    const char* end;
    if (std::strpbrk(s, "xX")) {
        const char* p = s;
        while (isspace_(*p))
            p++;
        bool neg = false;
        if (*p == '-' || *p == '+') neg = *p++ == '-';
        if (!(p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))) return 0;
        p += 2;
        uint32_t whole = 0, frac = 0;
        int digits = 0;
        while (std::isxdigit(static_cast<unsigned char>(*p))) {
            whole = whole * 16 + uint32_t(luaO_hexavalue(*p++));
            digits++;
        }
        if (*p == '.') {
            p++;
            int fd = 0;
            while (std::isxdigit(static_cast<unsigned char>(*p))) {
                // Only the first four fraction digits fit the 16 fraction bits; later ones are
                // consumed but dropped. For example, "0x1.8" gives 0x18000, which is 1.5.
                if (fd < 4) frac |= uint32_t(luaO_hexavalue(*p)) << (12 - 4 * fd);
                fd++;
                p++;
                digits++;
            }
        }
        if (digits == 0) return 0;
        uint32_t v = (whole << 16) + frac;
        *result = lua_Number(neg ? 0u - v : v);
        end = p;
    } else {
        char* e;
        double d = std::strtod(s, &e);
        // The scaled value is truncated toward zero and its low 32 bits kept, so "2.5" becomes
        // 163840.
        if (e == s) return 0;
        *result = lua_Number(uint32_t(uint64_t(int64_t(d * 65536.0))));
        end = e;
    }
    while (isspace_(*end))
        end++;
    // Trailing white space is allowed, but the text must end exactly at len.
    return end == s + len;
}

static void pushstr(lua_State* L, const char* str, size_t l) {
    setsvalue2s(L, L->top, luaS_newlstr(L, str, l));
    incr_top(L);
}

const char* luaO_pushvfstring(lua_State* L, const char* fmt, va_list argp) {
    // Each conversion adds two to n: the text before it and its value. The final segment makes n+1
    // pieces, which are concatenated into one string left on the stack.
    int n = 0;
    for (;;) {
        const char* e = std::strchr(fmt, '%');
        if (e == nullptr) break;
        luaD_checkstack(L, 2);
        pushstr(L, fmt, size_t(e - fmt));
        switch (e[1]) {
        case 's': {
            const char* s = va_arg(argp, char*);
            if (s == nullptr) s = "(null)";
            pushstr(L, s, std::strlen(s));
            break;
        }
        case 'c': {
            char buff = char(va_arg(argp, int));
            pushstr(L, &buff, 1);
            break;
        }
        case 'd':
        // Both %d and %f read an int and print it as a 16.16 word, so 131072 prints "2".
        case 'f': {
            char buff[LUAI_MAXNUMBER2STR];
            int l = qubi6_fixed_to_string(buff, lua_Number(va_arg(argp, int)));
            pushstr(L, buff, size_t(l));
            break;
        }
        case 'p': {
            char buff[32];
            int l = std::snprintf(buff, sizeof buff, "0x%x",
                                  unsigned(reinterpret_cast<uintptr_t>(va_arg(argp, void*)) & 0xFFFFFFFFu));
            pushstr(L, buff, size_t(l));
            break;
        }
        case '%': pushstr(L, "%", 1); break;
        default: luaG_runerror(L, "invalid option '%%%c' to 'lua_pushfstring'", *(e + 1));
        }
        n += 2;
        fmt = e + 2;
    }
    luaD_checkstack(L, 1);
    pushstr(L, fmt, std::strlen(fmt));
    if (n > 0) luaV_concat(L, n + 1);
    return svalue(L->top - 1);
}

const char* luaO_pushfstring(lua_State* L, const char* fmt, ...) {
    va_list argp;
    va_start(argp, fmt);
    const char* msg = luaO_pushvfstring(L, fmt, argp);
    va_end(argp);
    return msg;
}

int luaO_int2fb(unsigned int x) {
    int e = 0;
    // Encodes x as eeeeexxx, meaning (8+xxx)<<(e-1), rounding up. For example, 33 halves twice to
    // 9 with e at 2, giving 25, which decodes to 36.
    if (x < 8) return int(x);
    while (x >= 0x10) {
        x = (x + 1) >> 1;
        e++;
    }
    return ((e + 1) << 3) | (int(x) - 8);
}

int luaO_fb2int(int x) {
    int e = (x >> 3) & 0x1f;
    if (e == 0) return x;
    return ((x & 7) + 8) << (e - 1);
}

// Counts the bits of x-1, so 5 gives 3, because 8 is the first power of two at or above 5.
int luaO_ceillog2(unsigned int x) {
    int l = 0;
    x--;
    while (x >= 1) {
        l++;
        x >>= 1;
    }
    return l;
}

void luaO_chunkid(char* out, const char* source, size_t bufflen) {
    // A leading '=' or '@' marks the kind of source name and is dropped; snprintf cuts the rest to
    // bufflen.
    std::snprintf(out, bufflen, "%s", source[0] == '=' || source[0] == '@' ? source + 1 : source);
}

const TValue* luaV_tonumber(const TValue* obj, TValue* n) {
    lua_Number num;
    // A number comes back as it is, and a numeric string is converted into n, which is returned.
    // Anything else gives null.
    if (ttisnumber(obj)) return obj;
    if (ttisstring(obj) && luaO_str2d(svalue(obj), tsvalue(obj)->len, &num)) {
        setnvalue(n, num);
        return n;
    }
    return nullptr;
}

int luaV_tostring(lua_State* L, StkId obj) {
    // A non-number returns 0 and is left untouched.
    if (!ttisnumber(obj)) return 0;
    char s[LUAI_MAXNUMBER2STR];
    int l = qubi6_fixed_to_string(s, nvalue(obj));
    // The stack slot is replaced in place by the number's text.
    setsvalue2s(L, obj, luaS_newlstr(L, s, size_t(l)));
    return 1;
}
