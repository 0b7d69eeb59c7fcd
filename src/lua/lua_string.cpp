// Strings: the string hash, interning of short strings in the global string table,
// long strings as separate objects, and full user data.
#include "lua_string.h"
#include "lua_debug.h"
#include "lua_gc.h"
#include "lua_mem.h"
#include "lua_state.h"

uint32_t luaS_hash(const char* str, size_t l, uint32_t seed) {
    // Starts from the seed mixed with the length and reads at most about 32 bytes from the end, in
    // steps of (l >> 5) + 1. A 10-byte string uses every byte; a 40-byte one uses every second
    // byte, starting with the last.
    uint32_t h = seed ^ uint32_t(l);
    size_t step = (l >> 5) + 1;
    for (size_t l1 = l; l1 >= step; l1 -= step)
        h ^= (h << 5) + (h >> 2) + uint32_t(static_cast<unsigned char>(str[l1 - 1]));
    return h;
}

int luaS_eqlngstr(TString* a, TString* b) {
    size_t len = a->len;
    return a == b || (len == b->len && std::memcmp(getstr(a), getstr(b), len) == 0);
}

int luaS_eqstr(TString* a, TString* b) {
    // A short and a long string never compare equal, because the tag is checked first. Short
    // strings compare by identity.
    return a->tt == b->tt && (a->tt == LUA_TSHRSTR ? eqshrstr(a, b) : luaS_eqlngstr(a, b));
}

void luaS_resize(lua_State* L, int newsize) {
    stringtable* tb = &G(L)->strt;
    // The collector must not be half-way through sweeping the chains being moved.
    luaC_runtilstate(L, ~(1 << GCSsweepstring));
    // The vector grows before rehashing and shrinks after, so it covers both the old and the new
    // slots while chains move. The mask assumes power-of-two sizes.
    if (newsize > tb->size) {
        luaM_reallocvector(L, tb->hash, size_t(tb->size), size_t(newsize));
        for (int i = tb->size; i < newsize; i++)
            tb->hash[i] = nullptr;
    }
    for (int i = 0; i < tb->size; i++) {
        GCObject* p = tb->hash[i];
        tb->hash[i] = nullptr;
        while (p) {
            GCObject* next = p->next;
            // For example, hash 101 sits in slot 5 of 32 slots and moves to slot 37 of 64.
            uint32_t h = static_cast<TString*>(p)->hash & uint32_t(newsize - 1);
            p->next = tb->hash[h];
            tb->hash[h] = p;
            p = next;
        }
    }
    if (newsize < tb->size) luaM_reallocvector(L, tb->hash, size_t(tb->size), size_t(newsize));
    tb->size = newsize;
}

static TString* createstrobj(lua_State* L, const char* str, size_t l, int tag, uint32_t h, GCObject** list) {
    size_t totalsize = sizestring(l);
    TString* ts = static_cast<TString*>(luaC_newobj(L, tag, totalsize, list, 0));
    ts->len = l;
    ts->hash = h;
    // extra 0 marks the string as not reserved, since isreserved tests extra > 0.
    ts->extra = 0;
    std::memcpy(getstr(ts), str, l);
    getstr(ts)[l] = '\0';
    return ts;
}

static TString* internshrstr(lua_State* L, const char* str, size_t l) {
    global_State* g = G(L);
    uint32_t h = luaS_hash(str, l, g->seed);
    for (GCObject* o = g->strt.hash[h & uint32_t(g->strt.size - 1)]; o != nullptr; o = o->next) {
        TString* ts = static_cast<TString*>(o);
        if (h == ts->hash && l == ts->len && std::memcmp(str, getstr(ts), l) == 0) {
            // A dead string found here is made live again, so it is never created twice.
            if (isdead(g, o)) changewhite(o); // revive a string not yet swept
            return ts;
        }
    }
    // Doubling happens before the slot is chosen, because the mask depends on the size.
    if (g->strt.nuse >= uint32_t(g->strt.size) && g->strt.size <= MAX_INT / 2)
        luaS_resize(L, g->strt.size * 2);
    GCObject** list = &g->strt.hash[h & uint32_t(g->strt.size - 1)];
    TString* ts = createstrobj(L, str, l, LUA_TSHRSTR, h, list);
    g->strt.nuse++;
    return ts;
}

TString* luaS_newlstr(lua_State* L, const char* str, size_t l) {
    if (l <= size_t(LUAI_MAXSHORTLEN)) return internshrstr(L, str, l);
    // Keeps sizestring's sum of sizeof(TString), l and 1 from wrapping.
    if (l + 1 > MAX_SIZET - sizeof(TString)) luaM_toobig(L);
    // A long string keeps the seed as its hash until it is first used as a key.
    return createstrobj(L, str, l, LUA_TLNGSTR, G(L)->seed, nullptr);
}

TString* luaS_new(lua_State* L, const char* str) {
    return luaS_newlstr(L, str, std::strlen(str));
}

Udata* luaS_newudata(lua_State* L, size_t s, Table* e) {
    if (s > MAX_SIZET - sizeof(Udata)) luaM_toobig(L);
    Udata* u = static_cast<Udata*>(luaC_newobj(L, LUA_TUSERDATA, sizeudata(s), nullptr, 0));
    u->len = s;
    u->metatable = nullptr;
    u->env = e;
    return u;
}
