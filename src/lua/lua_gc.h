// The collector's interface: object creation, the colour bits, barriers, steps and
// full collections, and the constants that pace the incremental collector.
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

// Step size and sweep costs derive from the size of a string record's header (16 bytes
// in the 32-bit builds, 24 in the 64-bit ones).
constexpr l_mem GCSTRHEADER = sizeof(TString);
constexpr l_mem GCSTEPSIZE = 100 * GCSTRHEADER;
constexpr l_mem GCSWEEPCOST = (GCSTRHEADER + 4) / 4;
constexpr int GCSWEEPMAX = int((GCSTEPSIZE / GCSWEEPCOST) / 4);
constexpr int GCFINALIZENUM = 4;
constexpr int STEPMULADJ = 200;
constexpr int PAUSEADJ = 100;
constexpr int MINSTEPMUL = 40;

inline lu_byte luaC_white(const global_State* g) {
    return lu_byte(g->currentwhite & WHITEBITS);
}
inline lu_byte otherwhite(const global_State* g) {
    return lu_byte(g->currentwhite ^ WHITEBITS);
}
inline bool iswhite(const GCObject* x) {
    return (x->marked & WHITEBITS) != 0;
}
inline bool isblack(const GCObject* x) {
    return (x->marked & (1 << BLACKBIT)) != 0;
}
inline bool isgray(const GCObject* x) {
    return (x->marked & (WHITEBITS | (1 << BLACKBIT))) == 0;
}
inline bool isold(const GCObject* x) {
    return (x->marked & (1 << OLDBIT)) != 0;
}
inline bool isfinalized(const GCObject* x) {
    return (x->marked & (1 << FINALIZEDBIT)) != 0;
}
inline bool valiswhite(const TValue* v) {
    return iscollectable(v) && iswhite(gcvalue(v));
}
// Dead: of the white that is not current. A fixed object never is.
inline bool isdeadm(lu_byte ow, lu_byte m) {
    return ((m ^ WHITEBITS) & ow) == 0;
}
inline bool isdead(const global_State* g, const GCObject* v) {
    return isdeadm(otherwhite(g), v->marked);
}
inline void changewhite(GCObject* x) {
    x->marked ^= WHITEBITS;
}
inline void fixobject(GCObject* o) {
    o->marked |= lu_byte(1 << FIXEDBIT);
}

GCObject* luaC_newobj(lua_State* L, int tt, size_t sz, GCObject** list, int offset);
void luaC_step(lua_State* L);
void luaC_forcestep(lua_State* L);
void luaC_fullgc(lua_State* L, int isemergency);
void luaC_freeallobjects(lua_State* L);
void luaC_freeobj(lua_State* L, GCObject* o);
void luaC_runtilstate(lua_State* L, int statesmask);
void luaC_changemode(lua_State* L, int mode);
void luaC_checkupvalcolor(global_State* g, UpVal* uv);
void luaC_checkfinalizer(lua_State* L, GCObject* o, Table* mt);
void luaC_barrier_(lua_State* L, GCObject* o, GCObject* v);
void luaC_barrierback_(lua_State* L, GCObject* o);
void luaC_barrierproto_(lua_State* L, Proto* p, LClosure* c);

inline void luaC_checkGC(lua_State* L) {
    if (G(L)->GCdebt > 0) luaC_step(L);
}
// Barriers keep the invariant that no black object refers to a white one. Forward
// barriers mark the new referent; backward ones (tables, which change often) turn the
// table gray again so the atomic step looks at it once more.
inline void luaC_barrier(lua_State* L, GCObject* p, const TValue* v) {
    if (valiswhite(v) && isblack(p)) luaC_barrier_(L, p, gcvalue(v));
}
inline void luaC_barrierback(lua_State* L, GCObject* p, const TValue* v) {
    if (valiswhite(v) && isblack(p)) luaC_barrierback_(L, p);
}
inline void luaC_objbarrier(lua_State* L, GCObject* p, GCObject* o) {
    if (iswhite(o) && isblack(p)) luaC_barrier_(L, p, o);
}
inline void luaC_objbarrierback(lua_State* L, GCObject* p, GCObject* o) {
    if (iswhite(o) && isblack(p)) luaC_barrierback_(L, p);
}
inline void luaC_barrierproto(lua_State* L, Proto* p, LClosure* c) {
    if (isblack(p)) luaC_barrierproto_(L, p, c);
}
