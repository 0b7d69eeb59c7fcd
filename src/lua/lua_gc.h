// Collector interface: object creation onto the all-objects list, the colour bits,
// barriers and steps. The collector proper slots in behind these calls.
#pragma once

#include "lua_state.h"

// Mark bits.
constexpr int WHITE0BIT = 0;
constexpr int WHITE1BIT = 1;
constexpr int BLACKBIT = 2;
constexpr int FINALIZEDBIT = 3;
constexpr int SEPARATED = 4;
constexpr int FIXEDBIT = 5;
constexpr int OLDBIT = 6;
constexpr lu_byte WHITEBITS = (1 << WHITE0BIT) | (1 << WHITE1BIT);

// Collector states.
constexpr lu_byte GCSpropagate = 0;
constexpr lu_byte GCSatomic = 1;
constexpr lu_byte GCSsweepstring = 2;
constexpr lu_byte GCSsweepudata = 3;
constexpr lu_byte GCSsweep = 4;
constexpr lu_byte GCSpause = 5;

inline lu_byte luaC_white(const global_State* g) {
    return lu_byte(g->currentwhite & WHITEBITS);
}
inline lu_byte otherwhite(const global_State* g) {
    return lu_byte(g->currentwhite ^ WHITEBITS);
}
inline bool isdead(const global_State* g, const GCObject* v) {
    return (v->marked & otherwhite(g) & WHITEBITS) != 0 && !(v->marked & (1 << FIXEDBIT));
}
inline void changewhite(GCObject* x) {
    x->marked ^= WHITEBITS;
}
inline void fixobject(GCObject* o) {
    o->marked |= lu_byte(1 << FIXEDBIT);
}

GCObject* luaC_newobj(lua_State* L, int tt, size_t sz, GCObject** list, int offset);
void luaC_step(lua_State* L);
void luaC_fullgc(lua_State* L, int isemergency);
void luaC_freeallobjects(lua_State* L);
void luaC_freeobj(lua_State* L, GCObject* o);
void luaC_runtilstate(lua_State* L, int statesmask);
void luaC_changemode(lua_State* L, int mode);
void luaC_checkupvalcolor(global_State* g, UpVal* uv);
void luaC_checkfinalizer(lua_State* L, GCObject* o, Table* mt);

inline void luaC_checkGC(lua_State* L) {
    if (G(L)->GCdebt > 0) luaC_step(L);
}
// Barriers: the collector's invariant keeps no black object pointing at a white one.
// With the collector not yet incremental they have nothing to do.
inline void luaC_barrier(lua_State*, GCObject*, const TValue*) {}
inline void luaC_barrierback(lua_State*, GCObject*, const TValue*) {}
inline void luaC_objbarrier(lua_State*, GCObject*, GCObject*) {}
inline void luaC_barrierproto(lua_State*, Proto*, LClosure*) {}
inline void luaC_objbarrierback(lua_State*, GCObject*, GCObject*) {}
