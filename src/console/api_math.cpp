// The maths bindings: arithmetic, bitwise and random-number calls. All but rnd are fast
// natives that read their arguments in place and give back one raw 16.16 value; the
// refunds make a call cost about what the operator it stands for costs.
#include "api.h"
#include "console.h"

#include "lua.h"
#include "lua_object.h"
#include "lua_state.h"

namespace {

// Argument i (0-based) of the running fast native, or def when it was not given.
inline int32_t farg(lua_State* L, int i, int32_t def = 0) {
    if (i >= L->nargs) return def;
    const TValue* o = L->top - L->nargs + i;
    return ttisnumber(o) ? nvalue(o) : lua_tonumber_from_tvalue(o);
}

// Refunds can take the count far below zero, so it wraps rather than overflows.
inline void refund_per_argument(lua_State* L) {
    cpu_cycles_slice = int32_t(uint32_t(cpu_cycles_slice) - uint32_t(L->nargs));
}

} // namespace

int q6f_flr(lua_State* L) {
    refund_per_argument(L);
    return int32_t(uint32_t(farg(L, 0)) & 0xffff0000u);
}

int q6f_ceil(lua_State* L) {
    refund_per_argument(L);
    return int32_t((uint32_t(farg(L, 0)) + 0xffffu) & 0xffff0000u);
}

int q6f_sgn(lua_State* L) {
    return farg(L, 0) < 0 ? -0x10000 : 0x10000;
}

int q6f_abs(lua_State* L) {
    int32_t x = farg(L, 0);
    if (x == INT32_MIN) return INT32_MAX;
    return x < 0 ? -x : x;
}

int q6f_mid(lua_State* L) {
    int32_t a = farg(L, 0), b = farg(L, 1), c = farg(L, 2);
    // The smaller of the two that are not the smallest.
    if (a > b) {
        int32_t t = a;
        a = b;
        b = t;
    }
    // a <= b now; the middle is b clamped to c from below by a.
    if (c < a) return a;
    return c < b ? c : b;
}

int q6f_min(lua_State* L) {
    int32_t a = farg(L, 0), b = farg(L, 1);
    return a < b ? a : b;
}

int q6f_max(lua_State* L) {
    int32_t a = farg(L, 0), b = farg(L, 1);
    return a > b ? a : b;
}

int q6f_cos(lua_State* L) {
    return fcos(farg(L, 0));
}

int q6f_sin(lua_State* L) {
    return fsin(farg(L, 0));
}

int q6f_atan2(lua_State* L) {
    return fatan2(farg(L, 0), farg(L, 1));
}

int q6f_sqrt(lua_State* L) {
    spend_cpu(6);
    int32_t x = farg(L, 0);
    return x < 0 ? 0 : q6_fsqrt(x);
}

int q6f_band(lua_State* L) {
    refund_per_argument(L);
    if (L->nargs < 2) return 0;
    return farg(L, 0) & farg(L, 1);
}

int q6f_bor(lua_State* L) {
    refund_per_argument(L);
    return farg(L, 0) | farg(L, 1);
}

int q6f_bxor(lua_State* L) {
    refund_per_argument(L);
    return farg(L, 0) ^ farg(L, 1);
}

int q6f_bnot(lua_State* L) {
    refund_per_argument(L);
    return ~farg(L, 0);
}

int q6f_shl(lua_State* L) {
    refund_per_argument(L);
    return qubi6_shl(farg(L, 0), farg(L, 1));
}

int q6f_shr(lua_State* L) {
    refund_per_argument(L);
    return qubi6_ashr(farg(L, 0), farg(L, 1));
}

int q6f_lshr(lua_State* L) {
    refund_per_argument(L);
    return qubi6_lshr(farg(L, 0), farg(L, 1));
}

int q6f_rotl(lua_State* L) {
    refund_per_argument(L);
    return qubi6_rotl(farg(L, 0), farg(L, 1));
}

int q6f_rotr(lua_State* L) {
    refund_per_argument(L);
    return qubi6_rotr(farg(L, 0), farg(L, 1));
}

int q6f_srand(lua_State* L) {
    qubi6_srand(uint32_t(farg(L, 0)) & 0x7fffffffu);
    return 0;
}

int q6_rnd(lua_State* L) {
    spend_cpu(4);
    if (lua_type(L, 1) == LUA_TTABLE) {
        uint32_t n = uint32_t(lua_rawlen(L, 1));
        uint32_t r = qubi6_random(n * 256);
        lua_rawgeti(L, 1, int(r / 256 + 1));
        return 1;
    }
    int32_t x = lua_gettop(L) >= 1 ? lua_tonumberx(L, 1, nullptr) : 0x10000;
    lua_pushnumber(L, int32_t(qubi6_random(uint32_t(x))));
    return 1;
}
