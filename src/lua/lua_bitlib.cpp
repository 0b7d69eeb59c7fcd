// The bit32 library, carried but never opened: 32-bit operations on the floors of their
// operands. Results go back as integers, shifted left by 16, so only their low 16 bits
// survive as the whole part of a number (bit 15 reads as the sign).
#include <cstdint>

#include "lua_lib.h"

namespace {

constexpr int NBITS = 32;
constexpr uint32_t ALLONES = ~uint32_t(0);

uint32_t operand(lua_State* L, int n) {
    return uint32_t(luaL_checkunsigned(L, n));
}

// The and of all arguments (all ones for none).
uint32_t andaux(lua_State* L) {
    uint32_t r = ALLONES;
    for (int i = 1, n = lua_gettop(L); i <= n; i++)
        r &= operand(L, i);
    return r;
}

int b_and(lua_State* L) {
    lua_pushunsigned(L, andaux(L));
    return 1;
}

int b_test(lua_State* L) {
    lua_pushboolean(L, andaux(L) != 0);
    return 1;
}

int b_or(lua_State* L) {
    uint32_t r = 0;
    for (int i = 1, n = lua_gettop(L); i <= n; i++)
        r |= operand(L, i);
    lua_pushunsigned(L, r);
    return 1;
}

int b_xor(lua_State* L) {
    uint32_t r = 0;
    for (int i = 1, n = lua_gettop(L); i <= n; i++)
        r ^= operand(L, i);
    lua_pushunsigned(L, r);
    return 1;
}

int b_not(lua_State* L) {
    lua_pushunsigned(L, ~operand(L, 1));
    return 1;
}

// A logical shift: left for a positive count, right for a negative one.
int b_shift(lua_State* L, uint32_t r, lua_Integer i) {
    if (i <= -NBITS || i >= NBITS)
        r = 0;
    else if (i < 0)
        r >>= -i;
    else
        r <<= i;
    lua_pushunsigned(L, r);
    return 1;
}

int b_lshift(lua_State* L) {
    return b_shift(L, operand(L, 1), luaL_checkinteger(L, 2));
}

int b_rshift(lua_State* L) {
    return b_shift(L, operand(L, 1), -luaL_checkinteger(L, 2));
}

int b_arshift(lua_State* L) {
    uint32_t r = operand(L, 1);
    lua_Integer i = luaL_checkinteger(L, 2);
    if (i < 0 || !(r & 0x80000000u)) return b_shift(L, r, -i);
    // A negative value shifted right: the sign fills in from the left.
    r = i >= NBITS ? ALLONES : (r >> i) | ~(ALLONES >> i);
    lua_pushunsigned(L, r);
    return 1;
}

// The count comes first: it is read before the value.
int b_rot(lua_State* L, lua_Integer i) {
    uint32_t r = operand(L, 1);
    int n = int(i & (NBITS - 1));
    if (n != 0) r = (r << n) | (r >> (NBITS - n));
    lua_pushunsigned(L, r);
    return 1;
}

int b_lrot(lua_State* L) {
    return b_rot(L, luaL_checkinteger(L, 2));
}

int b_rrot(lua_State* L) {
    return b_rot(L, -luaL_checkinteger(L, 2));
}

// The field position and width of extract and replace, from arguments farg and farg + 1.
int fieldargs(lua_State* L, int farg, int* width) {
    lua_Integer f = luaL_checkinteger(L, farg);
    lua_Integer w = luaL_optinteger(L, farg + 1, 1);
    if (f < 0) luaL_argerror(L, farg, "field cannot be negative");
    if (w <= 0) luaL_argerror(L, farg + 1, "width must be positive");
    if (f + w > NBITS) luaL_error(L, "trying to access non-existent bits");
    *width = int(w);
    return int(f);
}

uint32_t mask(int width) {
    return ALLONES >> (NBITS - width);
}

int b_extract(lua_State* L) {
    uint32_t r = operand(L, 1);
    int w;
    int f = fieldargs(L, 2, &w);
    lua_pushunsigned(L, (r >> f) & mask(w));
    return 1;
}

int b_replace(lua_State* L) {
    uint32_t r = operand(L, 1);
    uint32_t v = operand(L, 2);
    int w;
    int f = fieldargs(L, 3, &w);
    uint32_t m = mask(w);
    lua_pushunsigned(L, (r & ~(m << f)) | ((v & m) << f));
    return 1;
}

const luaL_Reg bitlib[] = {
    {"arshift", b_arshift}, {"band", b_and},        {"bnot", b_not},        {"bor", b_or},
    {"bxor", b_xor},        {"btest", b_test},      {"extract", b_extract}, {"lrotate", b_lrot},
    {"lshift", b_lshift},   {"replace", b_replace}, {"rrotate", b_rrot},    {"rshift", b_rshift},
    {nullptr, nullptr},
};

} // namespace

int luaopen_bit32(lua_State* L) {
    lua_createtable(L, 0, int(sizeof bitlib / sizeof bitlib[0]) - 1);
    luaL_setfuncs(L, bitlib, 0);
    return 1;
}
