// Object lifetime: creation onto the collector's lists and freeing by type. Until the
// incremental collector arrives, objects stay on the all-objects list and are freed
// when the state closes; collection requests only settle the debt.
#include "lua_gc.h"
#include "lua_func.h"
#include "lua_mem.h"
#include "lua_string.h"
#include "lua_table.h"

GCObject* luaC_newobj(lua_State* L, int tt, size_t sz, GCObject** list, int offset) {
    global_State* g = G(L);
    char* raw = static_cast<char*>(luaM_newobject(L, tt, sz));
    GCObject* o = reinterpret_cast<GCObject*>(raw + offset);
    if (list == nullptr) list = &g->allgc;
    o->marked = luaC_white(g);
    o->tt = lu_byte(tt);
    o->next = *list;
    *list = o;
    return o;
}

void luaC_freeobj(lua_State* L, GCObject* o) {
    switch (o->tt) {
    case LUA_TPROTO: luaF_freeproto(L, static_cast<Proto*>(o)); break;
    case LUA_TLCL: {
        LClosure* cl = static_cast<LClosure*>(o);
        luaM_freemem(L, cl, sizeLclosure(cl->nupvalues));
        break;
    }
    case LUA_TCCL: {
        CClosure* cl = static_cast<CClosure*>(o);
        luaM_freemem(L, cl, sizeCclosure(cl->nupvalues));
        break;
    }
    case LUA_TUPVAL: luaF_freeupval(L, static_cast<UpVal*>(o)); break;
    case LUA_TTABLE: luaH_free(L, static_cast<Table*>(o)); break;
    case LUA_TTHREAD: luaE_freethread(L, static_cast<lua_State*>(o)); break;
    case LUA_TUSERDATA: luaM_freemem(L, o, sizeudata(static_cast<Udata*>(o)->len)); break;
    case LUA_TSHRSTR:
        G(L)->strt.nuse--;
        luaM_freemem(L, o, sizestring(static_cast<TString*>(o)->len));
        break;
    case LUA_TLNGSTR: luaM_freemem(L, o, sizestring(static_cast<TString*>(o)->len)); break;
    default: break;
    }
}

static void freelist(lua_State* L, GCObject** list) {
    while (*list != nullptr) {
        GCObject* o = *list;
        *list = o->next;
        luaC_freeobj(L, o);
    }
}

void luaC_freeallobjects(lua_State* L) {
    global_State* g = G(L);
    // Threads first: closing their upvalues moves them onto the all-objects list.
    for (GCObject* o = g->allgc; o != nullptr; o = o->next)
        if (o->tt == LUA_TTHREAD) luaF_close(static_cast<lua_State*>(o), static_cast<lua_State*>(o)->stack);
    freelist(L, &g->finobj);
    freelist(L, &g->allgc);
    for (int i = 0; i < g->strt.size; i++)
        freelist(L, &g->strt.hash[i]);
}

void luaC_step(lua_State* L) {
    // Nothing is reclaimed yet; settle the debt so the next check is a single test.
    global_State* g = G(L);
    luaE_setdebt(g, -l_mem(gettotalbytes(g) / 2 + 1024));
}

void luaC_fullgc(lua_State*, int) {}
void luaC_runtilstate(lua_State*, int) {}
void luaC_changemode(lua_State* L, int mode) {
    G(L)->gckind = lu_byte(mode);
}
void luaC_checkupvalcolor(global_State*, UpVal*) {}
void luaC_checkfinalizer(lua_State*, GCObject*, Table*) {}
