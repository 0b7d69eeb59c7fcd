// Tables: the array part for the whole-number keys 1..32767, the hash part for every
// other key, traversal order and the border search of the length operator.
#pragma once

#include "lua_object.h"

inline Node* gnode(Table* t, int i) {
    return &t->node[i];
}
inline TValue* gval(Node* n) {
    return &n->i_val;
}
inline TValue* gkey(Node* n) {
    return &n->i_key.tvk;
}
inline Node*& gnext(Node* n) {
    return n->i_key.next;
}
// Every assignment into a table clears its metamethod-absence cache.
inline void invalidateTMcache(Table* t) {
    t->flags = 0;
}

const TValue* luaH_getint(Table* t, int key);
void luaH_setint(lua_State* L, Table* t, int key, const TValue* value);

// Inline: field names and methods are looked up by short string at almost every step.
inline const TValue* luaH_getstr(Table* t, TString* key) {
    Node* n = &t->node[key->hash & uint32_t(sizenode(t) - 1)];
    do {
        if (ttisshrstring(gkey(n)) && rawtsvalue(gkey(n)) == key) return gval(n);
        n = gnext(n);
    } while (n != nullptr);
    return luaO_nilobject();
}
const TValue* luaH_get(Table* t, const TValue* key);
TValue* luaH_newkey(lua_State* L, Table* t, const TValue* key);
TValue* luaH_set(lua_State* L, Table* t, const TValue* key);
Table* luaH_new(lua_State* L);
void luaH_resize(lua_State* L, Table* t, int nasize, int nhsize);
void luaH_resizearray(lua_State* L, Table* t, int nasize);
void luaH_free(lua_State* L, Table* t);
int luaH_next(lua_State* L, Table* t, StkId key);
int luaH_next_qubi6_all(lua_State* L, Table* t, StkId key);
int luaH_getn(Table* t);

// The whole-number keys 1.0..32767.0 that can live in the array part.
constexpr int MAXARRAYKEY = 32767;

// The slot of any key, with the array part and short strings looked up inline.
inline const TValue* luaH_getfast(Table* t, const TValue* key) {
    if (ttisshrstring(key)) return luaH_getstr(t, rawtsvalue(key));
    if (ttisnumber(key)) {
        // A whole number k with 1 <= k <= the array size: slot k-1.
        uint32_t u = uint32_t(nvalue(key)) - 0x10000u;
        if (nvalue(key) > 0 && (u & 0xFFFFu) == 0 && (u >> 16) < unsigned(t->sizearray))
            return &t->array[u >> 16];
    }
    return luaH_get(t, key);
}
