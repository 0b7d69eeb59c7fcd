// Runtime errors: the typed error messages and the single road by which the engine
// raises a runtime error (the failing line goes to qubi6_runtime_line).
#pragma once

#include "lua_state.h"

extern int32_t qubi6_runtime_line;

inline int pcRel(const Instruction* pc, const Proto* p) {
    return int(pc - p->code) - 1;
}
inline int getfuncline(const Proto* f, int pc) {
    return f->lineinfo ? f->lineinfo[pc] : 0;
}

[[noreturn]] void luaG_typeerror(lua_State* L, const TValue* o, const char* opname);
[[noreturn]] void luaG_concaterror(lua_State* L, StkId p1, StkId p2);
[[noreturn]] void luaG_aritherror(lua_State* L, const TValue* p1, const TValue* p2);
[[noreturn]] void luaG_ordererror(lua_State* L, const TValue* p1, const TValue* p2);
[[noreturn]] void luaG_runerror(lua_State* L, const char* fmt, ...);
[[noreturn]] void luaG_errormsg(lua_State* L);
[[noreturn]] void luaG_stringmodifyerror(lua_State* L, const TValue* o);

int get_qubi6_line(int line);
int get_qubi6_tab(int line);
