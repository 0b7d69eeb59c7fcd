// Calls, errors and resumption: the value stack and its growth, call set-up and
// completion, raising and catching (C++ exceptions), protected calls and compilation.
#pragma once

#include "lua_state.h"
#include "lua_zio.h"

// The stack test written before every push of unknown size.
void luaD_growstack(lua_State* L, int n);
inline void luaD_checkstack(lua_State* L, int n) {
    if (L->stack_last - L->top <= n) luaD_growstack(L, n);
}
inline void incr_top(lua_State* L) {
    L->top++;
    luaD_checkstack(L, 0);
}

typedef void (*Pfunc)(lua_State* L, void* ud);

int luaD_protectedparser(lua_State* L, ZIO* z, const char* name, const char* mode);
void luaD_hook(lua_State* L, int event, int line);
// 0: a Lua function is set up for the loop to run; 1: a native call is complete; 2: the
// native yielded at the resume's own level and its call record stays current.
int luaD_precall(lua_State* L, StkId func, int nresults);
void luaD_call(lua_State* L, StkId func, int nresults, int allowyield);
int luaD_pcall(lua_State* L, Pfunc func, void* u, ptrdiff_t oldtop, ptrdiff_t ef);
int luaD_poscall(lua_State* L, StkId firstResult);
void luaD_reallocstack(lua_State* L, int newsize);
void luaD_shrinkstack(lua_State* L);
[[noreturn]] void luaD_throw(lua_State* L, int errcode);
int luaD_rawrunprotected(lua_State* L, Pfunc f, void* ud);
