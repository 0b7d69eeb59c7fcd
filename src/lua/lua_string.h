// Strings: interned short strings (up to 40 bytes) in the global string table, long
// strings as separate objects, the string hash, and full user data.
#pragma once

#include "lua_object.h"

inline size_t sizestring(size_t l) {
    return sizeof(TString) + l + 1;
}
inline size_t sizeudata(size_t l) {
    return sizeof(Udata) + l;
}

uint32_t luaS_hash(const char* str, size_t l, uint32_t seed);
int luaS_eqlngstr(TString* a, TString* b);
int luaS_eqstr(TString* a, TString* b);
void luaS_resize(lua_State* L, int newsize);
Udata* luaS_newudata(lua_State* L, size_t s, Table* e);
TString* luaS_newlstr(lua_State* L, const char* str, size_t l);
TString* luaS_new(lua_State* L, const char* str);
template <size_t N> inline TString* luaS_newliteral(lua_State* L, const char (&s)[N]) {
    return luaS_newlstr(L, s, N - 1);
}
// Short strings are equal exactly when they are the same object.
inline bool eqshrstr(const TString* a, const TString* b) {
    return a == b;
}
inline bool isreserved(const TString* s) {
    return s->tt == LUA_TSHRSTR && s->extra > 0;
}
