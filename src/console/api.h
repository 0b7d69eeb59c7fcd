// The cartridge programming interface: registration of the Lua globals the cartridge
// sees, and the bindings defined so far (the maths calls).
#pragma once

#include <cstdint>

// The drawing, palette, sprite and map bindings.
#include "api_gfx.h"

struct lua_State;

// Fills a fresh Lua state with the whole interface and rebuilds the API name list.
void add_c_functions(lua_State* L);
// Puts the system globals back before each run of a program.
void add_c_functions_system(lua_State* L);

// Maths bindings: fast natives read their arguments in place and return one raw 16.16
// value; rnd is an ordinary binding.
int q6f_flr(lua_State* L);
int q6f_ceil(lua_State* L);
int q6f_sgn(lua_State* L);
int q6f_abs(lua_State* L);
int q6f_mid(lua_State* L);
int q6f_min(lua_State* L);
int q6f_max(lua_State* L);
int q6f_cos(lua_State* L);
int q6f_sin(lua_State* L);
int q6f_atan2(lua_State* L);
int q6f_sqrt(lua_State* L);
int q6f_band(lua_State* L);
int q6f_bor(lua_State* L);
int q6f_bxor(lua_State* L);
int q6f_bnot(lua_State* L);
int q6f_shl(lua_State* L);
int q6f_shr(lua_State* L);
int q6f_lshr(lua_State* L);
int q6f_rotl(lua_State* L);
int q6f_rotr(lua_State* L);
int q6f_srand(lua_State* L);
int q6_rnd(lua_State* L);

// The system globals' bindings defined in this folder.
int q6_refund_cpu(lua_State* L);
int q6__yielded_to_escape_slice(lua_State* L);
int q6_coresume(lua_State* L);
