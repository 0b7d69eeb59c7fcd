// Function objects: prototypes, Lua and native closures, open and closed upvalues.
#include "lua_func.h"
#include "lua_gc.h"
#include "lua_mem.h"
#include "lua_state.h"

CClosure* luaF_newCclosure(lua_State* L, int n) {
    CClosure* c = static_cast<CClosure*>(luaC_newobj(L, LUA_TCCL, sizeCclosure(n), nullptr, 0));
    c->nupvalues = lu_byte(n);
    c->gclist = nullptr;
    c->f = nullptr;
    return c;
}

// Every upvalue pointer starts null, and markobject skips null, so the collector can traverse the
// closure before the caller fills it.
LClosure* luaF_newLclosure(lua_State* L, int n) {
    LClosure* c = static_cast<LClosure*>(luaC_newobj(L, LUA_TLCL, sizeLclosure(n), nullptr, 0));
    c->p = nullptr;
    c->nupvalues = lu_byte(n);
    c->gclist = nullptr;
    for (int i = 0; i < n; i++)
        lcl_upvals(c)[i] = nullptr;
    return c;
}

// A closed upvalue has v pointing at its own storage. That pointer test is how luaF_freeupval
// tells open from closed.
UpVal* luaF_newupval(lua_State* L) {
    UpVal* uv = static_cast<UpVal*>(luaC_newobj(L, LUA_TUPVAL, sizeof(UpVal), nullptr, 0));
    uv->v = &uv->u.value;
    setnilvalue(uv->v);
    return uv;
}

// The thread's openupval list is sorted by descending stack slot, so the walk stops at the first
// entry below level. For example, with open upvalues at slots 7, 5 and 2, level 5 returns the
// existing one, while level 4 inserts a new one between 5 and 2. A found upvalue that the sweep
// would free is revived.
UpVal* luaF_findupval(lua_State* L, StkId level) {
    global_State* g = G(L);
    GCObject** pp = &L->openupval;
    UpVal* p;
    while (*pp != nullptr && (p = static_cast<UpVal*>(*pp))->v >= level) {
        if (p->v == level) {
            if (isdead(g, p)) changewhite(p); // revive it
            return p;
        }
        pp = &p->next;
    }
    // Not found: a new upvalue at this place of the thread's sorted list.
    UpVal* uv = static_cast<UpVal*>(luaC_newobj(L, LUA_TUPVAL, sizeof(UpVal), pp, 0));
    uv->v = level;
    uv->u.l.prev = &g->uvhead;
    uv->u.l.next = g->uvhead.u.l.next;
    uv->u.l.next->u.l.prev = uv;
    g->uvhead.u.l.next = uv;
    return uv;
}

static void unlinkupval(UpVal* uv) {
    uv->u.l.next->u.l.prev = uv->u.l.prev;
    uv->u.l.prev->u.l.next = uv->u.l.next;
}

void luaF_freeupval(lua_State* L, UpVal* uv) {
    // Only an open upvalue is still on the uvhead list.
    if (uv->v != &uv->u.value) unlinkupval(uv); // still open
    luaM_free(L, uv);
}

// Closes every open upvalue at or above level, taking them off the top of the sorted list. Dead
// ones are freed. Live ones are moved onto allgc, and their colour is fixed because an open
// upvalue may be gray.
void luaF_close(lua_State* L, StkId level) {
    global_State* g = G(L);
    UpVal* uv;
    while (L->openupval != nullptr && (uv = static_cast<UpVal*>(L->openupval))->v >= level) {
        L->openupval = uv->next;
        if (isdead(g, uv)) {
            luaF_freeupval(L, uv);
        } else {
            unlinkupval(uv);
            // The value must be copied before v is redirected, or the stack slot's value is lost.
            setobj(L, &uv->u.value, uv->v);
            uv->v = &uv->u.value;
            uv->next = g->allgc;
            g->allgc = uv;
            luaC_checkupvalcolor(g, uv);
        }
    }
}

// All arrays start null with size zero, so luaF_freeproto and traverseproto stay valid until the
// caller fills them.
Proto* luaF_newproto(lua_State* L) {
    Proto* f = static_cast<Proto*>(luaC_newobj(L, LUA_TPROTO, sizeof(Proto), nullptr, 0));
    f->k = nullptr;
    f->sizek = 0;
    f->p = nullptr;
    f->sizep = 0;
    f->code = nullptr;
    f->cache = nullptr;
    f->sizecode = 0;
    f->lineinfo = nullptr;
    f->sizelineinfo = 0;
    f->upvalues = nullptr;
    f->sizeupvalues = 0;
    f->numparams = 0;
    f->is_vararg = 0;
    f->maxstacksize = 0;
    f->locvars = nullptr;
    f->sizelocvars = 0;
    f->linedefined = 0;
    f->lastlinedefined = 0;
    f->source = nullptr;
    f->gclist = nullptr;
    return f;
}

void luaF_freeproto(lua_State* L, Proto* f) {
    luaM_freearray(L, f->code, size_t(f->sizecode));
    luaM_freearray(L, f->p, size_t(f->sizep));
    luaM_freearray(L, f->k, size_t(f->sizek));
    luaM_freearray(L, f->lineinfo, size_t(f->sizelineinfo));
    luaM_freearray(L, f->locvars, size_t(f->sizelocvars));
    luaM_freearray(L, f->upvalues, size_t(f->sizeupvalues));
    luaM_free(L, f);
}

// local_number is 1-based among the variables active at pc. Because locvars is ordered by startpc,
// the loop stops at the first one starting after pc. For example, with a active over [0,10), b
// over [2,5) and c over [6,10), pc 7 with number 2 skips b and returns c. It returns null if too
// few are active.
const char* luaF_getlocalname(const Proto* f, int local_number, int pc) {
    for (int i = 0; i < f->sizelocvars && f->locvars[i].startpc <= pc; i++) {
        if (pc < f->locvars[i].endpc) { // the variable is active
            local_number--;
            if (local_number == 0) return getstr(f->locvars[i].varname);
        }
    }
    return nullptr;
}
