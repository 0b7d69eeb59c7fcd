// The virtual machine: the instruction loop and the operations instructions share
// with the embedding interface (indexing, arithmetic, comparison, concatenation, length).
#pragma once

#include "lua_do.h"

// Number coercion (the number module owns these two).
const TValue* luaV_tonumber(const TValue* obj, TValue* n);
int luaV_tostring(lua_State* L, StkId obj);
inline bool tostring(lua_State* L, StkId o) {
    return ttisstring(o) || luaV_tostring(L, o);
}
inline bool tonumber(const TValue*& o, TValue* n) {
    return ttisnumber(o) || (o = luaV_tonumber(o, n)) != nullptr;
}

int luaV_equalobj_(lua_State* L, const TValue* t1, const TValue* t2);
inline int equalobj(lua_State* L, const TValue* o1, const TValue* o2) {
    return ttisequal(o1, o2) && luaV_equalobj_(L, o1, o2);
}
inline int luaV_rawequalobj(const TValue* o1, const TValue* o2) {
    return equalobj(nullptr, o1, o2);
}
int luaV_lessthan(lua_State* L, const TValue* l, const TValue* r);
int luaV_lessequal(lua_State* L, const TValue* l, const TValue* r);
void luaV_gettable(lua_State* L, const TValue* t, TValue* key, StkId val);
void luaV_settable(lua_State* L, const TValue* t, TValue* key, StkId val);
void luaV_finishOp(lua_State* L);
void luaV_execute(lua_State* L);
void luaV_concat(lua_State* L, int total);
void luaV_arith(lua_State* L, StkId ra, const TValue* rb, const TValue* rc, TMS op);
void luaV_objlen(lua_State* L, StkId ra, const TValue* rb);
