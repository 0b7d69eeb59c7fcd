// The math library, carried but never opened. Each floating-point function of the system
// library gets the raw 32-bit word of its 16.16 argument (the number x arrives as
// x * 65536) and its result, truncated toward zero, becomes the raw word of the result.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "lua_lib.h"

namespace {

// The raw word of a floating-point result: truncated toward zero; a result outside the
// 32-bit range is held at its edge and one that is no number (a NaN) gives 0.
lua_Number raw(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 2147483647.0) return INT32_MAX;
    if (d <= -2147483648.0) return INT32_MIN;
    return lua_Number(d);
}

double arg(lua_State* L, int n) {
    return double(luaL_checknumber(L, n));
}

int unary(lua_State* L, double (*f)(double)) {
    lua_pushnumber(L, raw(f(arg(L, 1))));
    return 1;
}

int binary(lua_State* L, double (*f)(double, double)) {
    lua_pushnumber(L, raw(f(arg(L, 1), arg(L, 2))));
    return 1;
}

int math_sin(lua_State* L) {
    return unary(L, std::sin);
}
int math_cos(lua_State* L) {
    return unary(L, std::cos);
}
int math_tan(lua_State* L) {
    return unary(L, std::tan);
}
int math_asin(lua_State* L) {
    return unary(L, std::asin);
}
int math_acos(lua_State* L) {
    return unary(L, std::acos);
}
int math_atan(lua_State* L) {
    return unary(L, std::atan);
}
int math_sinh(lua_State* L) {
    return unary(L, std::sinh);
}
int math_cosh(lua_State* L) {
    return unary(L, std::cosh);
}
int math_tanh(lua_State* L) {
    return unary(L, std::tanh);
}
int math_exp(lua_State* L) {
    return unary(L, std::exp);
}
int math_sqrt(lua_State* L) {
    return unary(L, std::sqrt);
}
int math_atan2(lua_State* L) {
    return binary(L, std::atan2);
}
int math_fmod(lua_State* L) {
    return binary(L, std::fmod);
}
int math_pow(lua_State* L) {
    return binary(L, std::pow);
}

int math_abs(lua_State* L) {
    lua_Number n = luaL_checknumber(L, 1);
    lua_pushnumber(L, n < 0 ? lua_Number(0u - uint32_t(n)) : n); // -32768 stays itself
    return 1;
}

// Rounding the raw word, a whole number already, changes nothing.
int math_floor(lua_State* L) {
    lua_pushnumber(L, luaL_checknumber(L, 1));
    return 1;
}

int math_ceil(lua_State* L) {
    lua_pushnumber(L, luaL_checknumber(L, 1));
    return 1;
}

// The degree-radian factors truncate to 0 as raw words.
int math_deg(lua_State* L) {
    lua_pushnumber(L, 0);
    return 1;
}

int math_rad(lua_State* L) {
    luaL_checknumber(L, 1);
    lua_pushnumber(L, 0);
    return 1;
}

int math_modf(lua_State* L) {
    lua_pushnumber(L, 0);
    lua_pushnumber(L, 0);
    return 2;
}

int math_frexp(lua_State* L) {
    int e = 0;
    double m = std::frexp(arg(L, 1), &e);
    lua_pushnumber(L, raw(m));
    lua_pushinteger(L, e);
    return 2;
}

int math_ldexp(lua_State* L) {
    double x = arg(L, 1);
    lua_Integer e = luaL_checkinteger(L, 2);
    lua_pushnumber(L, raw(std::ldexp(x, int(e))));
    return 1;
}

int math_log(lua_State* L) {
    double x = arg(L, 1);
    double res;
    if (lua_isnoneornil(L, 2)) {
        res = std::log(x);
    } else {
        lua_Number base = luaL_checknumber(L, 2);
        res = base == 10 ? std::log10(x) : std::log(x) / std::log(double(base));
    }
    lua_pushnumber(L, raw(res));
    return 1;
}

// The smallest (or largest) argument by value; at least one is needed.
int extreme(lua_State* L, bool largest) {
    int n = lua_gettop(L);
    lua_Number best = luaL_checknumber(L, 1);
    for (int i = 2; i <= n; i++) {
        lua_Number d = luaL_checknumber(L, i);
        if (largest ? d > best : d < best) best = d;
    }
    lua_pushnumber(L, best);
    return 1;
}

int math_min(lua_State* L) {
    return extreme(L, false);
}

int math_max(lua_State* L) {
    return extreme(L, true);
}

// The fraction rand()/RAND_MAX truncates to 0, so the results are the interval's lower
// end; the draw still advances the system generator.
int math_random(lua_State* L) {
    (void)std::rand();
    switch (lua_gettop(L)) {
    case 0: lua_pushnumber(L, 0); break;
    case 1: {
        lua_Number u = luaL_checknumber(L, 1);
        if (u < 1) luaL_argerror(L, 1, "interval is empty");
        lua_pushnumber(L, 1);
        break;
    }
    case 2: {
        lua_Number l = luaL_checknumber(L, 1);
        lua_Number u = luaL_checknumber(L, 2);
        if (l > u) luaL_argerror(L, 2, "interval is empty");
        lua_pushnumber(L, l);
        break;
    }
    default: return luaL_error(L, "wrong number of arguments");
    }
    return 1;
}

int math_randomseed(lua_State* L) {
    std::srand(unsigned(luaL_checkunsigned(L, 1)));
    (void)std::rand();
    return 0;
}

const luaL_Reg mathlib[] = {
    {"abs", math_abs},       {"acos", math_acos},
    {"asin", math_asin},     {"atan2", math_atan2},
    {"atan", math_atan},     {"ceil", math_ceil},
    {"cosh", math_cosh},     {"cos", math_cos},
    {"deg", math_deg},       {"exp", math_exp},
    {"floor", math_floor},   {"fmod", math_fmod},
    {"frexp", math_frexp},   {"ldexp", math_ldexp},
    {"log", math_log},       {"max", math_max},
    {"min", math_min},       {"modf", math_modf},
    {"pow", math_pow},       {"rad", math_rad},
    {"random", math_random}, {"randomseed", math_randomseed},
    {"sinh", math_sinh},     {"sin", math_sin},
    {"sqrt", math_sqrt},     {"tanh", math_tanh},
    {"tan", math_tan},       {nullptr, nullptr},
};

} // namespace

int luaopen_math(lua_State* L) {
    lua_createtable(L, 0, int(sizeof mathlib / sizeof mathlib[0]) + 1);
    luaL_setfuncs(L, mathlib, 0);
    lua_pushnumber(L, 3); // pi and huge, truncated to raw words
    lua_setfield(L, -2, "pi");
    lua_pushnumber(L, 0x7FFE);
    lua_setfield(L, -2, "huge");
    return 1;
}
