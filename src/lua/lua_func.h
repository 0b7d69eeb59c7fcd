// Function objects: prototypes, Lua and native closures, and upvalues (open ones
// point into a thread's stack, closed ones hold their own value).
#pragma once

#include "lua_object.h"

constexpr int MAXUPVAL = 255;

Proto* luaF_newproto(lua_State* L);
LClosure* luaF_newLclosure(lua_State* L, int nupvals);
CClosure* luaF_newCclosure(lua_State* L, int nupvals);
UpVal* luaF_newupval(lua_State* L);
UpVal* luaF_findupval(lua_State* L, StkId level);
void luaF_close(lua_State* L, StkId level);
void luaF_freeproto(lua_State* L, Proto* f);
void luaF_freeupval(lua_State* L, UpVal* uv);
const char* luaF_getlocalname(const Proto* func, int local_number, int pc);
