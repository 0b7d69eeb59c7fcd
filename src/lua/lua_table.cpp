// Tables: the array part for the whole-number keys 1..32767, the hash part with
// chained scatter and Brent's variation, rehash by key counts, traversal and the border
// search. Number keys are 16.16 words and hash by their absolute value.
#include "lua_table.h"
#include "lua_debug.h"
#include "lua_gc.h"
#include "lua_mem.h"
#include "lua_state.h"
#include "lua_string.h"
#include "lua_vm.h"

constexpr int MAXBITS = 30; // the hash part holds at most 2^30 nodes

// The shared hash part of every table without one; never written.
static Node dummynode_ = {{{nullptr}, LUA_TNIL}, {{{nullptr}, LUA_TNIL}, nullptr}};
static Node* const dummynode = &dummynode_;
static bool isdummy(const Node* n) {
    return n == dummynode;
}

static int ceillog2(unsigned int x) {
    return x <= 1 ? 0 : 32 - __builtin_clz(x - 1);
}

static Node* hashpow2(const Table* t, uint32_t n) {
    return &t->node[n & uint32_t(sizenode(t) - 1)];
}
static Node* hashmod(const Table* t, uint32_t n) {
    return &t->node[n % uint32_t((sizenode(t) - 1) | 1)];
}

static Node* hashnum(const Table* t, lua_Number n) {
    // |raw|, with the magnitude of -32768.0 taken as 0.
    uint32_t u = n == INT32_MIN ? 0u : (n < 0 ? uint32_t(-n) : uint32_t(n));
    return hashmod(t, u);
}

static Node* hashpointer(const Table* t, const void* p) {
    return hashmod(t, uint32_t(reinterpret_cast<uintptr_t>(p) & 0xFFFFFFFFu));
}

static Node* mainposition(const Table* t, const TValue* key) {
    switch (ttype(key)) {
    case LUA_TNUMBER: return hashnum(t, nvalue(key));
    case LUA_TLNGSTR: {
        TString* s = rawtsvalue(key);
        if (s->extra == 0) { // hash not computed yet
            s->hash = luaS_hash(getstr(s), s->len, s->hash);
            s->extra = 1;
        }
        return hashpow2(t, s->hash);
    }
    case LUA_TSHRSTR: return hashpow2(t, rawtsvalue(key)->hash);
    case LUA_TBOOLEAN: return hashpow2(t, uint32_t(bvalue(key)));
    case LUA_TLIGHTUSERDATA: return hashpointer(t, pvalue(key));
    case LUA_TLCF:
    case LUA_TFCF: return hashpointer(t, reinterpret_cast<const void*>(fvalue(key)));
    default: return hashpointer(t, gcvalue(key));
    }
}

// The array index of a key: 1..32767 for a whole number from 1.0 to 32767.0, else 0.
static int arrayindex(const TValue* key) {
    if (ttisnumber(key)) {
        lua_Number n = nvalue(key);
        if (n >= 0x10000 && (n & 0xFFFF) == 0) return n >> 16;
    }
    return 0;
}

// The position of a key in traversal order: array slots first, then hash nodes.
static int findindex(lua_State* L, Table* t, StkId key) {
    if (ttisnil(key)) return -1;
    int i = arrayindex(key);
    if (0 < i && i <= t->sizearray) return i - 1;
    Node* n = mainposition(t, key);
    for (;;) {
        // A dead key still holding the same object counts as the key.
        if (luaV_rawequalobj(gkey(n), key) ||
            (ttisdeadkey(gkey(n)) && iscollectable(key) && gcvalue(gkey(n)) == gcvalue(key))) {
            return int(n - gnode(t, 0)) + t->sizearray;
        }
        n = gnext(n);
        if (n == nullptr) luaG_runerror(L, "invalid key to 'next'");
    }
}

int luaH_next(lua_State* L, Table* t, StkId key) {
    int i = findindex(L, t, key);
    for (i++; i < t->sizearray; i++) {
        if (!ttisnil(&t->array[i])) {
            setnvalue(key, int2num(i + 1));
            setobj2s(L, key + 1, &t->array[i]);
            return 1;
        }
    }
    for (i -= t->sizearray; i < sizenode(t); i++) {
        if (!ttisnil(gval(gnode(t, i)))) {
            setobj2s(L, key, gkey(gnode(t, i)));
            setobj2s(L, key + 1, gval(gnode(t, i)));
            return 1;
        }
    }
    return 0;
}

int luaH_next_qubi6_all(lua_State* L, Table* t, StkId key) {
    return luaH_next(L, t, key);
}

// ---- rehash ----

constexpr int MAXABITS = MAXBITS;

static int computesizes(int nums[], int* narray) {
    int a = 0;  // keys smaller than 2^i
    int na = 0; // keys that go to the array part
    int n = 0;  // optimal array size
    for (int i = 0, twotoi = 1; twotoi / 2 < *narray && i <= MAXABITS; i++, twotoi *= 2) {
        if (nums[i] > 0) {
            a += nums[i];
            if (a > twotoi / 2) {
                n = twotoi;
                na = a;
            }
        }
        if (twotoi > (1 << 29)) break;
    }
    *narray = n;
    return na;
}

static int countint(const TValue* key, int* nums) {
    int k = arrayindex(key);
    if (k != 0) {
        nums[ceillog2(unsigned(k))]++;
        return 1;
    }
    return 0;
}

static int numusearray(const Table* t, int* nums) {
    int ause = 0;
    int i = 1; // traverses all array keys
    for (int lg = 0, ttlg = 1; lg <= MAXABITS; lg++, ttlg *= 2) {
        int lc = 0;
        int lim = ttlg;
        if (lim > t->sizearray) {
            lim = t->sizearray;
            if (i > lim) break;
        }
        for (; i <= lim; i++)
            if (!ttisnil(&t->array[i - 1])) lc++;
        nums[lg] += lc;
        ause += lc;
        if (ttlg > (1 << 29)) break;
    }
    return ause;
}

static int numusehash(const Table* t, int* nums, int* pnasize) {
    int totaluse = 0;
    int ause = 0;
    int i = sizenode(t);
    while (i--) {
        Node* n = &t->node[i];
        if (!ttisnil(gval(n))) {
            ause += countint(gkey(n), nums);
            totaluse++;
        }
    }
    *pnasize += ause;
    return totaluse;
}

static void setarrayvector(lua_State* L, Table* t, int size) {
    luaM_reallocvector(L, t->array, size_t(t->sizearray), size_t(size));
    for (int i = t->sizearray; i < size; i++)
        setnilvalue(&t->array[i]);
    t->sizearray = size;
}

static void setnodevector(lua_State* L, Table* t, int size) {
    int lsize;
    if (size == 0) {
        t->node = dummynode;
        lsize = 0;
        t->lastfree = nullptr;
    } else {
        lsize = ceillog2(unsigned(size));
        if (lsize > MAXBITS) luaG_runerror(L, "table overflow");
        size = twoto(lsize);
        t->node = luaM_newvector<Node>(L, size_t(size));
        for (int i = 0; i < size; i++) {
            Node* n = gnode(t, i);
            gnext(n) = nullptr;
            setnilvalue(gkey(n));
            setnilvalue(gval(n));
        }
        t->lastfree = gnode(t, size); // all positions are free
    }
    t->lsizenode = lu_byte(lsize);
}

void luaH_resize(lua_State* L, Table* t, int nasize, int nhsize) {
    int oldhsize = t->lsizenode;
    Node* nold = t->node;
    // The array part never shrinks: its values stay where they are.
    if (nasize > t->sizearray) setarrayvector(L, t, nasize);
    setnodevector(L, t, nhsize);
    if (!isdummy(nold)) {
        for (int i = twoto(oldhsize) - 1; i >= 0; i--) {
            Node* old = nold + i;
            if (!ttisnil(gval(old))) setobjt2t(L, luaH_set(L, t, gkey(old)), gval(old));
        }
        luaM_freearray(L, nold, size_t(twoto(oldhsize)));
    }
}

void luaH_resizearray(lua_State* L, Table* t, int nasize) {
    int nsize = isdummy(t->node) ? 0 : sizenode(t);
    luaH_resize(L, t, nasize, nsize);
}

static void rehash(lua_State* L, Table* t, const TValue* ek) {
    int nums[MAXABITS + 1] = {};
    int nasize = numusearray(t, nums);
    int totaluse = nasize;
    totaluse += numusehash(t, nums, &nasize);
    nasize += countint(ek, nums);
    totaluse++;
    int na = computesizes(nums, &nasize);
    luaH_resize(L, t, nasize, totaluse - na);
}

// ---- creation and lookup ----

Table* luaH_new(lua_State* L) {
    Table* t = static_cast<Table*>(luaC_newobj(L, LUA_TTABLE, sizeof(Table), nullptr, 0));
    t->metatable = nullptr;
    t->flags = lu_byte(~0);
    t->array = nullptr;
    t->sizearray = 0;
    t->gclist = nullptr;
    setnodevector(L, t, 0);
    return t;
}

void luaH_free(lua_State* L, Table* t) {
    if (!isdummy(t->node)) luaM_freearray(L, t->node, size_t(sizenode(t)));
    // Most tables have no array part: no call through the allocator for nothing.
    if (t->array != nullptr) luaM_freearray(L, t->array, size_t(t->sizearray));
    luaM_free(L, t);
}

static Node* getfreepos(Table* t) {
    if (t->lastfree == nullptr) return nullptr;
    while (t->lastfree > t->node) {
        t->lastfree--;
        if (ttisnil(gkey(t->lastfree))) return t->lastfree;
    }
    return nullptr;
}

// The main position mp of key is taken: a colliding node that is not in its own main
// position moves to a free place; otherwise key takes the free place, chained from mp.
// Returns the node for key, or null after a rehash (key then goes in anew).
[[gnu::noinline]] static Node* collide(lua_State* L, Table* t, const TValue* key, Node* mp) {
    Node* f = getfreepos(t);
    if (f == nullptr) {
        rehash(L, t, key);
        return nullptr;
    }
    Node* othern = mainposition(t, gkey(mp));
    if (othern != mp) {
        while (gnext(othern) != mp)
            othern = gnext(othern);
        gnext(othern) = f;
        *f = *mp;
        gnext(mp) = nullptr;
        setnilvalue(gval(mp));
        return mp;
    }
    gnext(f) = gnext(mp);
    gnext(mp) = f;
    return f;
}

// Inserts a new key; a free main position is the short path.
TValue* luaH_newkey(lua_State* L, Table* t, const TValue* key) {
    if (ttisnil(key)) luaG_runerror(L, "table index is nil");
    // Field names come first: their main position needs no call.
    Node* mp = ttisshrstring(key) ? hashpow2(t, rawtsvalue(key)->hash) : mainposition(t, key);
    if (!ttisnil(gval(mp)) || isdummy(mp)) {
        mp = collide(L, t, key, mp);
        if (mp == nullptr) return luaH_set(L, t, key);
    }
    setobj(L, gkey(mp), key);
    luaC_barrierback(L, t, key);
    return gval(mp);
}

const TValue* luaH_getint(Table* t, int key) {
    if (unsigned(key) - 1u < unsigned(t->sizearray)) return &t->array[key - 1];
    lua_Number nk = int2num(key);
    for (Node* n = hashnum(t, nk); n != nullptr; n = gnext(n))
        if (ttisnumber(gkey(n)) && nvalue(gkey(n)) == nk) return gval(n);
    return luaO_nilobject();
}

const TValue* luaH_get(Table* t, const TValue* key) {
    switch (ttype(key)) {
    case LUA_TSHRSTR: return luaH_getstr(t, rawtsvalue(key));
    case LUA_TNIL: return luaO_nilobject();
    case LUA_TNUMBER: {
        int k = arrayindex(key);
        if (k != 0) return luaH_getint(t, k);
        lua_Number nk = nvalue(key);
        for (Node* n = hashnum(t, nk); n != nullptr; n = gnext(n))
            if (ttisnumber(gkey(n)) && nvalue(gkey(n)) == nk) return gval(n);
        return luaO_nilobject();
    }
    default:
        for (Node* n = mainposition(t, key); n != nullptr; n = gnext(n))
            if (luaV_rawequalobj(gkey(n), key)) return gval(n);
        return luaO_nilobject();
    }
}

TValue* luaH_set(lua_State* L, Table* t, const TValue* key) {
    const TValue* p = luaH_get(t, key);
    if (p != luaO_nilobject()) return const_cast<TValue*>(p);
    return luaH_newkey(L, t, key);
}

void luaH_setint(lua_State* L, Table* t, int key, const TValue* value) {
    const TValue* p = luaH_getint(t, key);
    TValue* cell;
    if (p != luaO_nilobject()) {
        cell = const_cast<TValue*>(p);
    } else {
        TValue k;
        setnvalue(&k, int2num(key));
        cell = luaH_newkey(L, t, &k);
    }
    setobj2t(L, cell, value);
}

// ---- border ----

static int unbound_search(Table* t, unsigned int j) {
    unsigned int i = j; // i is zero or a present index
    j++;
    while (!ttisnil(luaH_getint(t, int(j)))) {
        i = j;
        if (j > unsigned(MAX_INT) / 2) {
            // Keys are taken modulo 65536 past the array part, so the scan stops there.
            i = 1;
            while (i < 0x10000 && !ttisnil(luaH_getint(t, int(i))))
                i++;
            return int(i - 1);
        }
        j *= 2;
    }
    while (j - i > 1) {
        unsigned int m = (i + j) / 2;
        if (ttisnil(luaH_getint(t, int(m))))
            j = m;
        else
            i = m;
    }
    return int(i);
}

int luaH_getn(Table* t) {
    unsigned int j = unsigned(t->sizearray);
    if (j > 0 && ttisnil(&t->array[j - 1])) {
        unsigned int i = 0;
        while (j - i > 1) {
            unsigned int m = (i + j) / 2;
            if (ttisnil(&t->array[m - 1]))
                j = m;
            else
                i = m;
        }
        return int(i);
    }
    if (isdummy(t->node)) return int(j);
    return unbound_search(t, j);
}
