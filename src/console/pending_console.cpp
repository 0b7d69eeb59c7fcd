// Stand-ins for console runtime services the engine calls (arithmetic helpers, CPU
// charge, line mapping, assert text, the runtime-error line) until the console lands.
#include <cstdint>

#include "lua.h"
#include "lua_console_hooks.h"

int32_t qubi6_runtime_line = 0;

int32_t q6_fmul(int32_t a, int32_t b) {
    return int32_t(uint32_t(uint64_t(int64_t(a) * int64_t(b)) >> 16));
}

int32_t q6_fdiv(int32_t a, int32_t b) {
    if (b == 0) return a >= 0 ? 0x7FFFFFFF : int32_t(0x80000001u);
    if (b >= 0x10000 && (b & 0xFFFF) == 0) return a / (b >> 16);
    int64_t q = (int64_t(a) * 65536) / b;
    if (q > 0x7FFFFFFF) q = 0x7FFFFFFF;
    if (q < -0x7FFFFFFF) q = -0x7FFFFFFF;
    return int32_t(q);
}

int32_t q6_fmod(int32_t a, int32_t b) {
    if (b == 0) return 0;
    int64_t m = b < 0 ? -int64_t(b) : int64_t(b);
    int64_t r = int64_t(a) % m;
    if (r < 0) r += m;
    return int32_t(r);
}

int32_t q6_fpow(int32_t x, int32_t y) {
    if (y == 0) return 0x10000;
    int32_t r = 0x10000;
    for (int n = y >> 16; n > 0; n--)
        r = q6_fmul(r, x);
    spend_cpu(8);
    return r;
}

int32_t qubi6_shl(int32_t a, int32_t n) {
    int c = n >> 16;
    if (c >= 32 || c < -31) return 0;
    return c >= 0 ? int32_t(uint32_t(a) << c) : int32_t(uint32_t(a) >> -c);
}
int32_t qubi6_lshr(int32_t a, int32_t n) {
    int c = n >> 16;
    if (c >= 32 || c < -31) return 0;
    return c >= 0 ? int32_t(uint32_t(a) >> c) : int32_t(uint32_t(a) << -c);
}
int32_t qubi6_ashr(int32_t a, int32_t n) {
    int c = n >> 16;
    if (c >= 32) return a < 0 ? -1 : 0;
    if (c < -31) return 0;
    return c >= 0 ? (a >> c) : int32_t(uint32_t(a) << -c);
}
int32_t qubi6_rotl(int32_t a, int32_t n) {
    unsigned c = unsigned(n >> 16) & 31;
    uint32_t u = uint32_t(a);
    return int32_t(c ? (u << c) | (u >> (32 - c)) : u);
}
int32_t qubi6_rotr(int32_t a, int32_t n) {
    unsigned c = unsigned(n >> 16) & 31;
    uint32_t u = uint32_t(a);
    return int32_t(c ? (u >> c) | (u << (32 - c)) : u);
}

void spend_cpu(int n) {
    if (n < 0) return;
    lua_add_cpu_cycles(n == 0 ? 2 : 2 * n);
}

int find_tab_line(int line, int* tab) {
    if (tab) *tab = 0;
    return line - 2;
}

void qubi6_assert_message(const char*) {}
