// The collector: incremental tri-colour mark and sweep with two whites, barriers, weak
// tables and ephemerons, the generational kind, and the finalizer lists, whose objects
// are only ever put back among the ordinary ones: no "__gc" metamethod is called.
#include <algorithm>
#include <cstring>

#include "lua_do.h"
#include "lua_func.h"
#include "lua_gc.h"
#include "lua_mem.h"
#include "lua_string.h"
#include "lua_table.h"
#include "lua_zio.h"

constexpr lu_byte maskcolors = lu_byte(~((1 << BLACKBIT) | (1 << OLDBIT) | WHITEBITS));
constexpr int sweepphases = (1 << GCSsweepstring) | (1 << GCSsweepudata) | (1 << GCSsweep);
constexpr l_mem MAX_LMEM = l_mem(~lu_mem(0) >> 1);

static bool isgenerational(const global_State* g) {
    return g->gckind == KGC_GEN;
}
// While marking (and always in generational mode) no black object may point at a white one.
static bool keepinvariant(const global_State* g) {
    return isgenerational(g) || g->gcstate <= GCSatomic;
}
static void makewhite(global_State* g, GCObject* x) {
    x->marked = lu_byte((x->marked & maskcolors) | luaC_white(g));
}
static void white2gray(GCObject* x) {
    x->marked &= lu_byte(~WHITEBITS);
}
static void black2gray(GCObject* x) {
    x->marked &= lu_byte(~(1 << BLACKBIT));
}
static void gray2black(GCObject* x) {
    x->marked |= lu_byte(1 << BLACKBIT);
}
static void resetoldbit(GCObject* x) {
    x->marked &= lu_byte(~(1 << OLDBIT));
}

static Node* gnodelast(Table* h) {
    return gnode(h, sizenode(h));
}
static const TValue* gfasttm(global_State* g, Table* et, TMS e) {
    if (et == nullptr || (et->flags & (1u << e))) return nullptr;
    return luaT_gettm(et, e, g->tmname[e]);
}

// ---- marking ----

static void reallymarkobject(global_State* g, GCObject* o);

// A white string turns black where it is found: most marked objects are strings, and
// they have nothing to traverse.
static inline void markwhite(global_State* g, GCObject* o) {
    if (o->tt == LUA_TSHRSTR || o->tt == LUA_TLNGSTR) {
        o->marked = lu_byte((o->marked & ~WHITEBITS) | (1 << BLACKBIT));
        g->GCmemtrav += sizestring(static_cast<TString*>(o)->len);
        return;
    }
    reallymarkobject(g, o);
}

static void markvalue(global_State* g, const TValue* o) {
    if (valiswhite(o)) markwhite(g, gcvalue(o));
}
static void markobject(global_State* g, GCObject* o) {
    if (o != nullptr && iswhite(o)) markwhite(g, o);
}

static void linkgray(GCObject*& gclist, GCObject** list, GCObject* o) {
    gclist = *list;
    *list = o;
}

// White to gray; objects with nothing to traverse go straight to black.
static void reallymarkobject(global_State* g, GCObject* o) {
    lu_mem size;
    white2gray(o);
    switch (o->tt) {
    case LUA_TSHRSTR:
    case LUA_TLNGSTR: size = sizestring(static_cast<TString*>(o)->len); break;
    case LUA_TUSERDATA: {
        Udata* u = static_cast<Udata*>(o);
        markobject(g, u->metatable);
        markobject(g, u->env);
        size = sizeudata(u->len);
        break;
    }
    case LUA_TUPVAL: {
        UpVal* uv = static_cast<UpVal*>(o);
        markvalue(g, uv->v);
        if (uv->v != &uv->u.value) return; // an open upvalue stays gray: its slot still changes
        size = sizeof(UpVal);
        break;
    }
    case LUA_TLCL: linkgray(static_cast<LClosure*>(o)->gclist, &g->gray, o); return;
    case LUA_TCCL: linkgray(static_cast<CClosure*>(o)->gclist, &g->gray, o); return;
    case LUA_TTABLE: linkgray(static_cast<Table*>(o)->gclist, &g->gray, o); return;
    case LUA_TTHREAD: linkgray(static_cast<lua_State*>(o)->gclist, &g->gray, o); return;
    case LUA_TPROTO: linkgray(static_cast<Proto*>(o)->gclist, &g->gray, o); return;
    default: return;
    }
    gray2black(o);
    g->GCmemtrav += size;
}

static void markmt(global_State* g) {
    for (int i = 0; i < LUA_NUMTAGS; i++)
        markobject(g, g->mt[i]);
}

// Objects waiting on the to-be-finalized list stay alive until they are put back.
static void markbeingfnz(global_State* g) {
    for (GCObject* o = g->tobefnz; o != nullptr; o = o->next) {
        makewhite(g, o);
        reallymarkobject(g, o);
    }
}

// Values of open upvalues whose thread may not be marked.
static void remarkupvals(global_State* g) {
    for (UpVal* uv = g->uvhead.u.l.next; uv != &g->uvhead; uv = uv->u.l.next)
        if (isgray(uv)) markvalue(g, uv->v);
}

static void restartcollection(global_State* g) {
    g->gray = g->grayagain = nullptr;
    g->weak = g->allweak = g->ephemeron = nullptr;
    markobject(g, g->mainthread);
    markvalue(g, &g->l_registry);
    markmt(g);
    markbeingfnz(g);
}

// ---- traversal ----

// An empty entry keeps its key so a traversal can pass it, but a white key is marked dead.
static void removeentry(Node* n) {
    if (valiswhite(gkey(n))) setdeadvalue(gkey(n));
}

// Whether a weak entry's object is to be cleared. Strings are values, never weak: they
// are marked instead.
static bool iscleared(global_State* g, const TValue* o) {
    if (!iscollectable(o)) return false;
    if (ttisstring(o)) {
        markobject(g, rawtsvalue(o));
        return false;
    }
    return iswhite(gcvalue(o));
}

static void linktable(Table* h, GCObject** list) {
    h->gclist = *list;
    *list = h;
}

static void traverseweakvalue(global_State* g, Table* h) {
    // An array part may hold white values; rather than scan it now, clear it later.
    bool hasclears = h->sizearray > 0;
    for (Node *n = gnode(h, 0), *limit = gnodelast(h); n < limit; n++) {
        if (ttisnil(gval(n))) {
            removeentry(n);
        } else {
            markvalue(g, gkey(n));
            if (!hasclears && iscleared(g, gval(n))) hasclears = true;
        }
    }
    linktable(h, hasclears ? &g->weak : &g->grayagain);
}

// Returns whether it marked anything, so the atomic step knows to go round again.
static bool traverseephemeron(global_State* g, Table* h) {
    bool marked = false;
    bool hasclears = false; // some key is white
    bool prop = false;      // some white key maps to a white value
    for (int i = 0; i < h->sizearray; i++) {
        if (valiswhite(&h->array[i])) { // number keys are strong
            marked = true;
            reallymarkobject(g, gcvalue(&h->array[i]));
        }
    }
    for (Node *n = gnode(h, 0), *limit = gnodelast(h); n < limit; n++) {
        if (ttisnil(gval(n))) {
            removeentry(n);
        } else if (iscleared(g, gkey(n))) {
            hasclears = true;
            if (valiswhite(gval(n))) prop = true;
        } else if (valiswhite(gval(n))) {
            marked = true;
            reallymarkobject(g, gcvalue(gval(n)));
        }
    }
    if (prop)
        linktable(h, &g->ephemeron);
    else if (hasclears)
        linktable(h, &g->allweak);
    else
        linktable(h, &g->grayagain);
    return marked;
}

static void traversestrongtable(global_State* g, Table* h) {
    for (int i = 0; i < h->sizearray; i++)
        markvalue(g, &h->array[i]);
    for (Node *n = gnode(h, 0), *limit = gnodelast(h); n < limit; n++) {
        if (ttisnil(gval(n))) {
            removeentry(n);
        } else {
            markvalue(g, gkey(n));
            markvalue(g, gval(n));
        }
    }
}

static lu_mem traversetable(global_State* g, Table* h) {
    const TValue* mode = gfasttm(g, h->metatable, TM_MODE);
    markobject(g, h->metatable);
    const char* weakkey = nullptr;
    const char* weakvalue = nullptr;
    if (mode != nullptr && ttisstring(mode)) {
        weakkey = std::strchr(svalue(mode), 'k');
        weakvalue = std::strchr(svalue(mode), 'v');
    }
    if (weakkey || weakvalue) {
        black2gray(h); // a weak table stays gray: it is revisited in the atomic step
        if (!weakkey)
            traverseweakvalue(g, h);
        else if (!weakvalue)
            traverseephemeron(g, h);
        else
            linktable(h, &g->allweak); // nothing to mark now
    } else {
        traversestrongtable(g, h);
    }
    return sizeof(Table) + sizeof(TValue) * size_t(h->sizearray) + sizeof(Node) * size_t(sizenode(h));
}

static lu_mem traverseproto(global_State* g, Proto* f) {
    // The cached closure may go when nothing else holds it.
    if (f->cache != nullptr && iswhite(f->cache)) f->cache = nullptr;
    markobject(g, f->source);
    for (int i = 0; i < f->sizek; i++)
        markvalue(g, &f->k[i]);
    for (int i = 0; i < f->sizeupvalues; i++)
        markobject(g, f->upvalues[i].name);
    for (int i = 0; i < f->sizep; i++)
        markobject(g, f->p[i]);
    for (int i = 0; i < f->sizelocvars; i++)
        markobject(g, f->locvars[i].varname);
    return sizeof(Proto) + sizeof(Instruction) * size_t(f->sizecode) + sizeof(Proto*) * size_t(f->sizep) +
           sizeof(TValue) * size_t(f->sizek) + sizeof(int) * size_t(f->sizelineinfo) +
           sizeof(LocVar) * size_t(f->sizelocvars) + sizeof(Upvaldesc) * size_t(f->sizeupvalues);
}

static lu_mem traverseCclosure(global_State* g, CClosure* cl) {
    for (int i = 0; i < cl->nupvalues; i++)
        markvalue(g, &ccl_upvalues(cl)[i]);
    return sizeCclosure(cl->nupvalues);
}

static lu_mem traverseLclosure(global_State* g, LClosure* cl) {
    markobject(g, cl->p);
    for (int i = 0; i < cl->nupvalues; i++)
        markobject(g, lcl_upvals(cl)[i]);
    return sizeLclosure(cl->nupvalues);
}

static lu_mem traversestack(global_State* g, lua_State* th) {
    StkId o = th->stack;
    if (o == nullptr) return 1; // not completely built yet
    for (; o < th->top; o++)
        markvalue(g, o);
    int n = 0;
    if (g->gcstate == GCSatomic) {
        // Last traversal of this cycle: slots above the top hold nothing anyone may read.
        for (StkId lim = th->stack + th->stacksize; o < lim; o++)
            setnilvalue(o);
    } else {
        for (CallInfo* ci = &th->base_ci; ci != th->ci; ci = ci->next)
            n++;
    }
    return sizeof(lua_State) + sizeof(TValue) * size_t(th->stacksize) + sizeof(CallInfo) * size_t(n);
}

// Traverses the first gray object, turning it black (threads stay gray on grayagain).
static void propagatemark(global_State* g) {
    lu_mem size = 0;
    GCObject* o = g->gray;
    gray2black(o);
    switch (o->tt) {
    case LUA_TTABLE: {
        Table* h = static_cast<Table*>(o);
        g->gray = h->gclist;
        size = traversetable(g, h);
        break;
    }
    case LUA_TLCL: {
        LClosure* cl = static_cast<LClosure*>(o);
        g->gray = cl->gclist;
        size = traverseLclosure(g, cl);
        break;
    }
    case LUA_TCCL: {
        CClosure* cl = static_cast<CClosure*>(o);
        g->gray = cl->gclist;
        size = traverseCclosure(g, cl);
        break;
    }
    case LUA_TTHREAD: {
        // A thread's stack changes without barriers, so it is traversed again atomically.
        lua_State* th = static_cast<lua_State*>(o);
        g->gray = th->gclist;
        th->gclist = g->grayagain;
        g->grayagain = o;
        black2gray(o);
        size = traversestack(g, th);
        break;
    }
    case LUA_TPROTO: {
        Proto* p = static_cast<Proto*>(o);
        g->gray = p->gclist;
        size = traverseproto(g, p);
        break;
    }
    default: break;
    }
    g->GCmemtrav += size;
}

static void propagateall(global_State* g) {
    while (g->gray != nullptr)
        propagatemark(g);
}

static void propagatelist(global_State* g, GCObject* l) {
    g->gray = l;
    propagateall(g);
}

static void retraversegrays(global_State* g) {
    GCObject* weak = g->weak;
    GCObject* grayagain = g->grayagain;
    GCObject* ephemeron = g->ephemeron;
    g->weak = g->grayagain = g->ephemeron = nullptr;
    propagateall(g);
    propagatelist(g, grayagain);
    propagatelist(g, weak);
    propagatelist(g, ephemeron);
}

static void convergeephemerons(global_State* g) {
    bool changed;
    do {
        GCObject* next = g->ephemeron;
        g->ephemeron = nullptr; // tables come back onto it as they are traversed
        changed = false;
        GCObject* w;
        while ((w = next) != nullptr) {
            next = static_cast<Table*>(w)->gclist;
            if (traverseephemeron(g, static_cast<Table*>(w))) {
                propagateall(g);
                changed = true;
            }
        }
    } while (changed);
}

// ---- weak-table clearing ----

static void clearkeys(global_State* g, GCObject* l) {
    for (; l != nullptr; l = static_cast<Table*>(l)->gclist) {
        Table* h = static_cast<Table*>(l);
        for (Node *n = gnode(h, 0), *limit = gnodelast(h); n < limit; n++) {
            if (!ttisnil(gval(n)) && iscleared(g, gkey(n))) {
                setnilvalue(gval(n));
                removeentry(n);
            }
        }
    }
}

// Clears the dead values of the weak tables of list l up to (not including) f.
static void clearvalues(global_State* g, GCObject* l, GCObject* f) {
    for (; l != f; l = static_cast<Table*>(l)->gclist) {
        Table* h = static_cast<Table*>(l);
        for (int i = 0; i < h->sizearray; i++)
            if (iscleared(g, &h->array[i])) setnilvalue(&h->array[i]);
        for (Node *n = gnode(h, 0), *limit = gnodelast(h); n < limit; n++) {
            if (!ttisnil(gval(n)) && iscleared(g, gval(n))) {
                setnilvalue(gval(n));
                removeentry(n);
            }
        }
    }
}

// ---- freeing and sweeping ----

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

static GCObject** sweeplist(lua_State* L, GCObject** p, lu_mem count);

static void sweepthread(lua_State* L, lua_State* L1) {
    if (L1->stack == nullptr) return; // not completely built yet
    sweeplist(L, &L1->openupval, ~lu_mem(0));
    luaE_freeCI(L1);
    // An emergency collection runs inside a failed allocation whose caller holds stack pointers.
    if (G(L)->gckind != KGC_EMERGENCY) luaD_shrinkstack(L1);
}

// What a sweep does to the marks: objects of the other white are dead; the rest keep the
// bits of toclear and gain toset, and a sweep stops at one with a bit of tostop.
struct sweepmarks {
    lu_byte ow, toclear, toset, tostop;
};

static sweepmarks sweepmarksof(const global_State* g) {
    // Generational mode makes the survivors old, stopping at the first old one.
    if (isgenerational(g)) return {otherwhite(g), 0xFF, lu_byte(1 << OLDBIT), lu_byte(1 << OLDBIT)};
    return {otherwhite(g), maskcolors, luaC_white(g), 0};
}

// Sweeps at most count objects of list p: frees the dead ones and whitens the rest (in
// generational mode makes them old, stopping at the first old one). Returns where to go
// on, or null at the end of the list.
static GCObject** sweeplist(lua_State* L, GCObject** p, lu_mem count) {
    const sweepmarks s = sweepmarksof(G(L));
    while (*p != nullptr && count-- > 0) {
        GCObject* curr = *p;
        lu_byte marked = curr->marked;
        if (isdeadm(s.ow, marked)) {
            *p = curr->next;
            luaC_freeobj(L, curr);
        } else {
            if (marked & s.tostop) return nullptr;
            if (curr->tt == LUA_TTHREAD) sweepthread(L, static_cast<lua_State*>(curr));
            curr->marked = lu_byte((marked & s.toclear) | s.toset);
            p = &curr->next;
        }
    }
    return *p == nullptr ? nullptr : p;
}

// Sweeps the whole string lists from..to-1 as sweeplist would each. Most of them hold
// one string or none, so they are gone through here without a call per list.
static void sweepstringlists(lua_State* L, int from, int to) {
    global_State* g = G(L);
    const sweepmarks s = sweepmarksof(g);
    for (int i = from; i < to; i++) {
        GCObject** p = &g->strt.hash[i];
        while (GCObject* curr = *p) {
            lu_byte marked = curr->marked;
            if (isdeadm(s.ow, marked)) {
                *p = curr->next;
                luaC_freeobj(L, curr);
            } else {
                if (marked & s.tostop) break;
                curr->marked = lu_byte((marked & s.toclear) | s.toset);
                p = &curr->next;
            }
        }
    }
}

// Sweeps until the position is past at least one live object (or at the end).
static GCObject** sweeptolive(lua_State* L, GCObject** p, int* n) {
    GCObject** old = p;
    int i = 0;
    do {
        i++;
        p = sweeplist(L, p, 1);
    } while (p == old);
    if (n) *n += i;
    return p;
}

// Outside an emergency: halve a string table that is less than half used, free the buffer.
static void checkSizes(lua_State* L) {
    global_State* g = G(L);
    if (g->gckind == KGC_EMERGENCY) return;
    int hs = g->strt.size / 2;
    if (g->strt.nuse < uint32_t(hs)) luaS_resize(L, hs);
    luaZ_freebuffer(L, &g->buff);
}

// ---- finalizer lists (no finalizer is ever called) ----

// Puts the first object of the to-be-finalized list back on the list of all objects.
// Its finalized bit stays, so it is never separated again and a later cycle frees it.
static void putbackfinalized(global_State* g) {
    GCObject* o = g->tobefnz;
    g->tobefnz = o->next;
    o->next = g->allgc;
    g->allgc = o;
    o->marked &= lu_byte(~(1 << SEPARATED));
    if (!keepinvariant(g)) makewhite(g, o); // as the sweep would
}

static void putbackallfinalized(global_State* g) {
    while (g->tobefnz != nullptr) {
        resetoldbit(g->tobefnz);
        putbackfinalized(g);
    }
}

// Moves the unreachable objects of the finalizer list (all of them with `all`) to the
// end of the to-be-finalized list, marked finalized.
static void separatetobefnz(global_State* g, bool all) {
    GCObject** p = &g->finobj;
    GCObject** lastnext = &g->tobefnz;
    while (*lastnext != nullptr)
        lastnext = &(*lastnext)->next;
    GCObject* curr;
    while ((curr = *p) != nullptr) {
        if (!(iswhite(curr) || all)) {
            p = &curr->next;
        } else {
            curr->marked |= lu_byte(1 << FINALIZEDBIT);
            *p = curr->next;
            curr->next = *lastnext;
            *lastnext = curr;
            lastnext = &curr->next;
        }
    }
}

void luaC_checkfinalizer(lua_State* L, GCObject* o, Table* mt) {
    global_State* g = G(L);
    if ((o->marked & (1 << SEPARATED)) || isfinalized(o) || gfasttm(g, mt, TM_GC) == nullptr) return;
    if (g->sweepgc == &o->next)
        g->sweepgc = sweeptolive(L, g->sweepgc, nullptr); // do not pull the sweep's ground
    GCObject** p = &g->allgc;
    while (*p != o)
        p = &(*p)->next;
    *p = o->next;
    o->next = g->finobj;
    g->finobj = o;
    o->marked |= lu_byte(1 << SEPARATED);
    if (!keepinvariant(g))
        makewhite(g, o); // as the sweep would
    else
        resetoldbit(o);
}

// ---- the collector's steps ----

static void setpause(global_State* g, l_mem estimate) {
    estimate /= PAUSEADJ;
    l_mem threshold;
    if (estimate <= 0)
        threshold = 0;
    else
        threshold = g->gcpause < MAX_LMEM / estimate ? estimate * g->gcpause : MAX_LMEM;
    luaE_setdebt(g, l_mem(gettotalbytes(g)) - threshold);
}

static int entersweep(lua_State* L) {
    global_State* g = G(L);
    int n = 0;
    g->gcstate = GCSsweepstring;
    g->sweepstrgc = 0;
    g->sweepfin = sweeptolive(L, &g->finobj, &n);
    g->sweepgc = sweeptolive(L, &g->allgc, &n);
    return n;
}

static l_mem atomic(lua_State* L) {
    global_State* g = G(L);
    l_mem work = -l_mem(g->GCmemtrav);
    markobject(g, L); // the running thread
    // The registry and the type metatables can change through the interface without barriers.
    markvalue(g, &g->l_registry);
    markmt(g);
    remarkupvals(g);
    propagateall(g);
    work += l_mem(g->GCmemtrav); // what follows was counted already
    retraversegrays(g);
    work -= l_mem(g->GCmemtrav);
    convergeephemerons(g);
    // Everything strongly reachable is marked: clear weak values before separating.
    clearvalues(g, g->weak, nullptr);
    clearvalues(g, g->allweak, nullptr);
    GCObject* origweak = g->weak;
    GCObject* origall = g->allweak;
    work += l_mem(g->GCmemtrav);
    separatetobefnz(g, false);
    markbeingfnz(g); // kept alive for this cycle
    propagateall(g);
    work -= l_mem(g->GCmemtrav);
    convergeephemerons(g);
    clearkeys(g, g->ephemeron);
    clearkeys(g, g->allweak);
    clearvalues(g, g->weak, origweak); // tables reached only through the kept objects
    clearvalues(g, g->allweak, origall);
    g->currentwhite = otherwhite(g);
    work += l_mem(g->GCmemtrav);
    return work;
}

static lu_mem singlestep(lua_State* L) {
    global_State* g = G(L);
    switch (g->gcstate) {
    case GCSpause:
        g->GCmemtrav = lu_mem(g->strt.size) * sizeof(GCObject*);
        restartcollection(g);
        g->gcstate = GCSpropagate;
        return g->GCmemtrav;
    case GCSpropagate: {
        if (g->gray != nullptr) {
            lu_mem oldtrav = g->GCmemtrav;
            propagatemark(g);
            return g->GCmemtrav - oldtrav;
        }
        g->gcstate = GCSatomic;
        g->GCestimate = g->GCmemtrav;
        l_mem work = atomic(L);
        g->GCestimate = lu_mem(l_mem(g->GCestimate) + work);
        int sw = entersweep(L);
        return lu_mem(work + sw * GCSWEEPCOST);
    }
    case GCSsweepstring: {
        int i = std::clamp(g->strt.size - g->sweepstrgc, 0, GCSWEEPMAX);
        sweepstringlists(L, g->sweepstrgc, g->sweepstrgc + i);
        g->sweepstrgc += i;
        if (g->sweepstrgc >= g->strt.size) g->gcstate = GCSsweepudata;
        return lu_mem(i * GCSWEEPCOST);
    }
    case GCSsweepudata:
        if (g->sweepfin != nullptr) {
            g->sweepfin = sweeplist(L, g->sweepfin, GCSWEEPMAX);
            return lu_mem(GCSWEEPMAX * GCSWEEPCOST);
        }
        g->gcstate = GCSsweep;
        return 0;
    case GCSsweep: {
        if (g->sweepgc != nullptr) {
            g->sweepgc = sweeplist(L, g->sweepgc, GCSWEEPMAX);
            return lu_mem(GCSWEEPMAX * GCSWEEPCOST);
        }
        // The main thread is on no list: it is swept by itself.
        GCObject* mt = g->mainthread;
        sweeplist(L, &mt, 1);
        checkSizes(L);
        g->gcstate = GCSpause;
        return lu_mem(GCSWEEPCOST);
    }
    default: return 0;
    }
}

void luaC_runtilstate(lua_State* L, int statesmask) {
    global_State* g = G(L);
    while (!(statesmask & (1 << g->gcstate)))
        singlestep(L);
}

static void generationalcollection(lua_State* L) {
    global_State* g = G(L);
    if (g->GCestimate == 0) { // a major collection is due
        luaC_fullgc(L, 0);
        g->GCestimate = gettotalbytes(g);
    } else {
        lu_mem estimate = g->GCestimate;
        luaC_runtilstate(L, 1 << GCSpause); // a complete minor cycle
        g->gcstate = GCSpropagate;          // the old objects stay marked: no restart
        if (gettotalbytes(g) > (estimate / 100) * lu_mem(g->gcmajorinc))
            g->GCestimate = 0;
        else
            g->GCestimate = estimate;
    }
    setpause(g, l_mem(gettotalbytes(g)));
}

// Work paid by the debt: the debt in bytes becomes work units scaled by the multiplier.
static void incstep(lua_State* L) {
    global_State* g = G(L);
    l_mem debt = g->GCdebt;
    int stepmul = g->gcstepmul;
    if (stepmul < MINSTEPMUL) stepmul = MINSTEPMUL;
    debt = debt / STEPMULADJ + 1;
    debt = debt < MAX_LMEM / stepmul ? debt * stepmul : MAX_LMEM;
    do {
        lu_mem work = singlestep(L);
        debt -= l_mem(work);
    } while (debt > -GCSTEPSIZE && g->gcstate != GCSpause);
    if (g->gcstate == GCSpause)
        setpause(g, l_mem(g->GCestimate));
    else
        luaE_setdebt(g, (debt / stepmul) * STEPMULADJ);
}

void luaC_forcestep(lua_State* L) {
    global_State* g = G(L);
    if (isgenerational(g))
        generationalcollection(L);
    else
        incstep(L);
    // Where finalizers would run, objects only go back among the ordinary ones.
    for (int i = 0; g->tobefnz != nullptr && (i < GCFINALIZENUM || g->gcstate == GCSpause); i++)
        putbackfinalized(g);
}

void luaC_step(lua_State* L) {
    global_State* g = G(L);
    if (g->gcrunning)
        luaC_forcestep(L);
    else
        luaE_setdebt(g, -GCSTEPSIZE); // so the allocation sites' test does not fire at once again
}

void luaC_fullgc(lua_State* L, int isemergency) {
    global_State* g = G(L);
    lu_byte origkind = g->gckind;
    if (isemergency) {
        g->gckind = KGC_EMERGENCY;
    } else {
        g->gckind = KGC_NORMAL;
        putbackallfinalized(g);
    }
    // Black objects may remain from a cycle under way: sweep them white (with the white
    // unchanged nothing more dies) before a new cycle starts.
    if (keepinvariant(g)) entersweep(L);
    luaC_runtilstate(L, 1 << GCSpause);
    luaC_runtilstate(L, ~(1 << GCSpause));
    luaC_runtilstate(L, 1 << GCSpause);
    if (origkind == KGC_GEN) luaC_runtilstate(L, 1 << GCSpropagate); // where generational mode waits
    g->gckind = origkind;
    setpause(g, l_mem(gettotalbytes(g)));
    if (!isemergency) putbackallfinalized(g);
}

void luaC_changemode(lua_State* L, int mode) {
    global_State* g = G(L);
    if (mode == g->gckind) return;
    if (mode == KGC_GEN) {
        luaC_runtilstate(L, 1 << GCSpropagate); // the gray lists must be consistent
        g->GCestimate = gettotalbytes(g);
        g->gckind = KGC_GEN;
    } else {
        // Sweep everything back to white; with the white unchanged nothing more dies.
        g->gckind = KGC_NORMAL;
        entersweep(L);
        luaC_runtilstate(L, ~sweepphases);
    }
}

// ---- barriers ----

void luaC_barrier_(lua_State* L, GCObject* o, GCObject* v) {
    global_State* g = G(L);
    if (keepinvariant(g))
        reallymarkobject(g, v);
    else
        makewhite(g, o); // sweeping: whiten the black object so no further barrier fires
}

void luaC_barrierback_(lua_State* L, GCObject* o) {
    global_State* g = G(L);
    Table* t = static_cast<Table*>(o);
    black2gray(o);
    t->gclist = g->grayagain;
    g->grayagain = o;
}

void luaC_barrierproto_(lua_State* L, Proto* p, LClosure* c) {
    global_State* g = G(L);
    if (p->cache == nullptr) {
        luaC_objbarrier(L, p, c);
    } else {
        // A prototype's cache changes often: revisit it in the atomic step instead.
        black2gray(p);
        p->gclist = g->grayagain;
        g->grayagain = p;
    }
}

void luaC_checkupvalcolor(global_State* g, UpVal* uv) {
    GCObject* o = uv;
    if (!isgray(o)) return; // open upvalues are never black
    if (keepinvariant(g)) {
        resetoldbit(o);
        gray2black(o);
        markvalue(g, uv->v);
    } else {
        makewhite(g, o);
    }
}

// ---- object creation and the final release ----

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

static void freelist(lua_State* L, GCObject** list) {
    while (*list != nullptr) {
        GCObject* o = *list;
        *list = o->next;
        luaC_freeobj(L, o);
    }
}

void luaC_freeallobjects(lua_State* L) {
    global_State* g = G(L);
    // Objects with finalizers are separated and put back; nothing is called.
    separatetobefnz(g, true);
    g->gcstate = GCSpause;
    putbackallfinalized(g);
    // Threads first: closing their upvalues moves them onto the all-objects list.
    for (GCObject* o = g->allgc; o != nullptr; o = o->next)
        if (o->tt == LUA_TTHREAD) {
            lua_State* th = static_cast<lua_State*>(o);
            if (th->stack != nullptr) luaF_close(th, th->stack);
        }
    g->gckind = KGC_NORMAL;
    freelist(L, &g->allgc);
    for (int i = 0; i < g->strt.size; i++)
        freelist(L, &g->strt.hash[i]);
}
