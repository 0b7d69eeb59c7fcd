// The virtual machine: the instruction loop with its budget test and cycle charge,
// and the indexing, arithmetic, comparison, concatenation and length operations that
// instructions share with the embedding interface.
#include <clocale>
#include <cstring>
#include <iterator>

#include "lua_console_hooks.h"
#include "lua_debug.h"
#include "lua_do.h"
#include "lua_func.h"
#include "lua_gc.h"
#include "lua_opcodes.h"
#include "lua_string.h"
#include "lua_table.h"
#include "lua_tm.h"
#include "lua_vm.h"

constexpr int MAXTAGLOOP = 100; // steps along __index / __newindex chains

static void charge(int32_t n) {
    cpu_cycles_slice = int32_t(uint32_t(cpu_cycles_slice) + uint32_t(n));
}

static inline int32_t add_cycles(int32_t cycles, int32_t n) {
    return int32_t(uint32_t(cycles) + uint32_t(n));
}

// The budget test is (cycles | superyield) > slice_max. Both words change only in calls
// out of the loop, so after each the loop folds them into one bound for a single compare:
// the slice's maximum without a forced yield; -1 with one when the maximum lies from 0 up
// to the forced-yield word (every count >= 0 then ends the slice, no negative count
// does); otherwise the exact test runs for every count but the lowest, which a slice
// cannot reach with a negative maximum.
static inline int32_t slice_bound() {
    int32_t max = cpu_cycles_slice_max;
    int32_t forced = cpu_superyield;
    if (forced == 0) return max;
    if (forced > 0 && max >= 0 && max < forced) return -1;
    return INT32_MIN;
}

// ---- metamethod calls ----

static void callTM(lua_State* L, const TValue* f, const TValue* p1, const TValue* p2, TValue* p3,
                   int hasres) {
    ptrdiff_t result = savestack(L, p3);
    setobj2s(L, L->top++, f);
    setobj2s(L, L->top++, p1);
    setobj2s(L, L->top++, p2);
    if (!hasres) setobj2s(L, L->top++, p3); // the value of an assignment
    luaD_checkstack(L, 0);
    // Metamethods called from Lua code may yield; from native code they may not.
    luaD_call(L, L->top - (4 - hasres), hasres, isLua(L->ci));
    if (hasres) {
        p3 = restorestack(L, result);
        setobjs2s(L, p3, --L->top);
    }
}

static int call_binTM(lua_State* L, const TValue* p1, const TValue* p2, StkId res, TMS event) {
    const TValue* tm = luaT_gettmbyobj(L, p1, event);
    if (ttisnil(tm)) tm = luaT_gettmbyobj(L, p2, event);
    if (ttisnil(tm)) return 0;
    callTM(L, tm, p1, p2, res, 1);
    return 1;
}

static const TValue* get_equalTM(lua_State* L, Table* mt1, Table* mt2, TMS event) {
    const TValue* tm1 = fasttm(L, mt1, event);
    if (tm1 == nullptr) return nullptr;
    if (mt1 == mt2) return tm1;
    const TValue* tm2 = fasttm(L, mt2, event);
    if (tm2 == nullptr) return nullptr;
    if (luaV_rawequalobj(tm1, tm2)) return tm1;
    return nullptr;
}

static int call_orderTM(lua_State* L, const TValue* p1, const TValue* p2, TMS event) {
    if (!call_binTM(L, p1, p2, L->top, event)) return -1;
    return !l_isfalse(L->top);
}

// ---- indexing ----

// s[k]: the byte at the whole part of k (negative counts from the end), else nil.
static void stringindex(lua_State* L, const TValue* t, const TValue* key, StkId val) {
    TValue temp;
    const TValue* k = luaV_tonumber(key, &temp);
    if (k == nullptr) {
        setnilvalue(val);
        return;
    }
    TString* s = tsvalue(t);
    int64_t n = nvalue(k) >> 16;
    if (n < 0) n += int64_t(s->len) + 1;
    if (n < 1 || n > int64_t(s->len)) {
        setnilvalue(val);
        return;
    }
    char c = getstr(s)[n - 1];
    ptrdiff_t vr = savestack(L, val);
    luaC_checkGC(L);
    setsvalue2s(L, restorestack(L, vr), luaS_newlstr(L, &c, 1));
}

// Indexing from the first table on: slot is what the caller already found for key in
// table t, or null when it did not look (t need not be a table then).
[[gnu::noinline]] static void finishget(lua_State* L, const TValue* t, TValue* key, StkId val,
                                        const TValue* slot) {
    for (int loop = 0; loop < MAXTAGLOOP; loop++) {
        const TValue* tm;
        if (ttistable(t)) {
            Table* h = hvalue(t);
            const TValue* res = slot != nullptr ? slot : luaH_getfast(h, key);
            slot = nullptr;
            if (!ttisnil(res) || (tm = fasttm(L, h->metatable, TM_INDEX)) == nullptr) {
                setobj2s(L, val, res);
                return;
            }
        } else if (ttisstring(t)) {
            stringindex(L, t, key, val);
            return;
        } else if (ttisnil(tm = luaT_gettmbyobj(L, t, TM_INDEX))) {
            luaG_typeerror(L, t, "index");
        }
        if (ttisfunction(tm)) {
            callTM(L, tm, t, key, val, 1);
            return;
        }
        t = tm; // index the handler in turn
    }
    luaG_runerror(L, "loop in gettable");
}

void luaV_gettable(lua_State* L, const TValue* t, TValue* key, StkId val) {
    finishget(L, t, key, val, nullptr);
}

// Assignment from the first table on, as finishget.
[[gnu::noinline]] static void settable_chain(lua_State* L, const TValue* t, TValue* key, StkId val,
                                             const TValue* slot) {
    for (int loop = 0; loop < MAXTAGLOOP; loop++) {
        const TValue* tm;
        if (ttistable(t)) {
            Table* h = hvalue(t);
            TValue* oldval = const_cast<TValue*>(slot != nullptr ? slot : luaH_getfast(h, key));
            slot = nullptr;
            if (!ttisnil(oldval) || (tm = fasttm(L, h->metatable, TM_NEWINDEX)) == nullptr) {
                if (oldval == luaO_nilobject()) oldval = luaH_newkey(L, h, key);
                setobj2t(L, oldval, val);
                invalidateTMcache(h);
                luaC_barrierback(L, h, val);
                return;
            }
        } else if (ttisstring(t)) {
            luaG_stringmodifyerror(L, t); // strings are immutable
        } else if (ttisnil(tm = luaT_gettmbyobj(L, t, TM_NEWINDEX))) {
            luaG_typeerror(L, t, "index");
        }
        if (ttisfunction(tm)) {
            callTM(L, tm, t, key, val, 0);
            return;
        }
        t = tm;
    }
    luaG_runerror(L, "loop in settable");
}

// The loop's assignment of an absent key: a table without a metatable takes the key
// at once; anything else walks the chain.
static inline void finishset(lua_State* L, const TValue* t, TValue* key, StkId val, const TValue* slot) {
    if (slot != nullptr && hvalue(t)->metatable == nullptr) {
        Table* h = hvalue(t);
        TValue* cell = slot == luaO_nilobject() ? luaH_newkey(L, h, key) : const_cast<TValue*>(slot);
        setobj2t(L, cell, val);
        invalidateTMcache(h);
        luaC_barrierback(L, h, val);
        return;
    }
    settable_chain(L, t, key, val, slot);
}

void luaV_settable(lua_State* L, const TValue* t, TValue* key, StkId val) {
    settable_chain(L, t, key, val, nullptr);
}

// ---- comparison ----

// strcoll in parts, so strings with embedded zeros compare completely.
static int l_strcmp(const TString* ls, const TString* rs) {
    const char* l = getstr(ls);
    size_t ll = ls->len;
    const char* r = getstr(rs);
    size_t lr = rs->len;
    for (;;) {
        int temp = std::strcoll(l, r);
        if (temp != 0) return temp;
        size_t len = std::strlen(l); // both parts are equal up to here
        if (len == lr) return len == ll ? 0 : 1;
        if (len == ll) return -1;
        len++;
        l += len;
        ll -= len;
        r += len;
        lr -= len;
    }
}

int luaV_lessthan(lua_State* L, const TValue* l, const TValue* r) {
    if (ttisnumber(l) && ttisnumber(r)) return nvalue(l) < nvalue(r);
    if (ttisstring(l) && ttisstring(r)) return l_strcmp(rawtsvalue(l), rawtsvalue(r)) < 0;
    int res = call_orderTM(L, l, r, TM_LT);
    if (res < 0) luaG_ordererror(L, l, r);
    return res;
}

int luaV_lessequal(lua_State* L, const TValue* l, const TValue* r) {
    if (ttisnumber(l) && ttisnumber(r)) return nvalue(l) <= nvalue(r);
    if (ttisstring(l) && ttisstring(r)) return l_strcmp(rawtsvalue(l), rawtsvalue(r)) <= 0;
    int res = call_orderTM(L, l, r, TM_LE);
    if (res >= 0) return res;
    res = call_orderTM(L, r, l, TM_LT); // a <= b as not (b < a)
    if (res < 0) luaG_ordererror(L, l, r);
    return !res;
}

int luaV_equalobj_(lua_State* L, const TValue* t1, const TValue* t2) {
    const TValue* tm;
    switch (ttype(t1)) {
    case LUA_TNIL: return 1;
    case LUA_TNUMBER: return nvalue(t1) == nvalue(t2);
    case LUA_TBOOLEAN: return bvalue(t1) == bvalue(t2);
    case LUA_TLIGHTUSERDATA: return pvalue(t1) == pvalue(t2);
    case LUA_TLCF:
    case LUA_TFCF: return fvalue(t1) == fvalue(t2);
    case LUA_TSHRSTR: return eqshrstr(rawtsvalue(t1), rawtsvalue(t2));
    case LUA_TLNGSTR: return luaS_eqlngstr(rawtsvalue(t1), rawtsvalue(t2));
    case LUA_TUSERDATA:
        if (rawuvalue(t1) == rawuvalue(t2)) return 1;
        if (L == nullptr) return 0;
        tm = get_equalTM(L, rawuvalue(t1)->metatable, rawuvalue(t2)->metatable, TM_EQ);
        break;
    case LUA_TTABLE:
        if (hvalue(t1) == hvalue(t2)) return 1;
        if (L == nullptr) return 0;
        tm = get_equalTM(L, hvalue(t1)->metatable, hvalue(t2)->metatable, TM_EQ);
        break;
    default: return gcvalue(t1) == gcvalue(t2);
    }
    if (tm == nullptr) return 0;
    callTM(L, tm, t1, t2, L->top, 1);
    return !l_isfalse(L->top);
}

// ---- concatenation, length, arithmetic ----

void luaV_concat(lua_State* L, int total) {
    do {
        StkId top = L->top;
        int n = 2; // values handled in this pass
        if (!(ttisstring(top - 2) || ttisnumber(top - 2)) || !tostring(L, top - 1)) {
            if (!call_binTM(L, top - 2, top - 1, top - 2, TM_CONCAT)) luaG_concaterror(L, top - 2, top - 1);
        } else if (tsvalue(top - 1)->len == 0) { // second operand empty
            (void)tostring(L, top - 2);
        } else if (ttisstring(top - 2) && tsvalue(top - 2)->len == 0) {
            setobjs2s(L, top - 2, top - 1);
        } else {
            // As many string or number operands as possible go through the buffer at once.
            size_t tl = tsvalue(top - 1)->len;
            int i;
            for (i = 1; i < total && tostring(L, top - i - 1); i++) {
                size_t l = tsvalue(top - i - 1)->len;
                if (l >= MAX_SIZET - tl) luaG_runerror(L, "string length overflow");
                tl += l;
            }
            char* buffer = luaZ_openspace(L, &G(L)->buff, tl);
            tl = 0;
            n = i;
            do {
                size_t l = tsvalue(top - i)->len;
                std::memcpy(buffer + tl, svalue(top - i), l);
                tl += l;
                charge(int32_t(l >> 5));
            } while (--i > 0);
            setsvalue2s(L, top - n, luaS_newlstr(L, buffer, tl));
        }
        total -= n - 1;
        L->top -= n - 1;
    } while (total > 1);
}

void luaV_objlen(lua_State* L, StkId ra, const TValue* rb) {
    const TValue* tm;
    switch (ttypenv(rb)) {
    case LUA_TTABLE: {
        Table* h = hvalue(rb);
        tm = fasttm(L, h->metatable, TM_LEN);
        if (tm) break;
        setnvalue(ra, int2num(luaH_getn(h)));
        return;
    }
    case LUA_TSTRING: setnvalue(ra, int2num(lua_Integer(tsvalue(rb)->len))); return;
    default:
        tm = luaT_gettmbyobj(L, rb, TM_LEN);
        if (ttisnil(tm)) luaG_typeerror(L, rb, "get length of");
        break;
    }
    callTM(L, tm, rb, rb, ra, 1);
}

void luaV_arith(lua_State* L, StkId ra, const TValue* rb, const TValue* rc, TMS op) {
    TValue tempb, tempc;
    const TValue* b;
    const TValue* c;
    if ((b = luaV_tonumber(rb, &tempb)) != nullptr && (c = luaV_tonumber(rc, &tempc)) != nullptr) {
        setnvalue(ra, luaO_arith(int(op) - TM_ADD, nvalue(b), nvalue(c)));
    } else if (!call_binTM(L, rb, rc, ra, op)) {
        luaG_aritherror(L, rb, rc);
    }
}

// ---- finishing an instruction interrupted by a yield ----

void luaV_finishOp(lua_State* L) {
    CallInfo* ci = L->ci;
    StkId base = ci->u.l.base;
    Instruction inst = *(ci->u.l.savedpc - 1);
    OpCode op = GET_OPCODE(inst);
    if (op >= OP_ADD && op <= OP_UNM) {
        setobjs2s(L, base + GETARG_A(inst), --L->top);
        return;
    }
    switch (op) {
    case OP_LEN:
    case OP_GETTABUP:
    case OP_GETTABLE:
    case OP_SELF: setobjs2s(L, base + GETARG_A(inst), --L->top); break;
    case OP_LE:
    case OP_LT:
    case OP_EQ: {
        int res = !l_isfalse(L->top - 1);
        L->top--;
        if (op == OP_LE) {
            // __le absent means __lt was called with swapped operands: invert.
            int b = GETARG_B(inst);
            const TValue* rb = ISK(b) ? clLvalue(ci->func)->p->k + INDEXK(b) : base + b;
            if (ttisnil(luaT_gettmbyobj(L, rb, TM_LE))) res = !res;
        }
        if (res != GETARG_A(inst)) {
            ci->u.l.savedpc++; // skip the jump
        } else {
            // Perform the jump here, as the instruction would have: it is not charged.
            Instruction ni = *ci->u.l.savedpc;
            if (GETARG_A(ni) > 0) luaF_close(L, ci->u.l.base + GETARG_A(ni) - 1);
            ci->u.l.savedpc += GETARG_sBx(ni) + 1;
        }
        break;
    }
    case OP_CONCAT: {
        StkId top = L->top - 1; // the metamethod's result
        int b = GETARG_B(inst);
        int total = int(top - 1 - (base + b)); // values still to concatenate
        setobj2s(L, top - 2, top);
        if (total > 1) {
            L->top = top - 1;
            luaV_concat(L, total);
        }
        setobj2s(L, ci->u.l.base + GETARG_A(inst), L->top - 1);
        L->top = ci->top;
        break;
    }
    case OP_TFORCALL: {
        // The following TFORLOOP belongs to this instruction: perform it uncharged.
        L->top = ci->top;
        Instruction ni = *(ci->u.l.savedpc++);
        StkId ra = base + GETARG_A(ni);
        if (!ttisnil(ra + 1)) {
            setobjs2s(L, ra, ra + 1);
            ci->u.l.savedpc += GETARG_sBx(ni);
        }
        break;
    }
    case OP_CALL:
        if (GETARG_C(inst) - 1 >= 0) L->top = ci->top;
        break;
    default: break;
    }
}

// ---- the instruction loop ----

// The common cases of indexing stay in the loop: a table that already holds the key.
// Everything else (absent keys, metamethods, strings) goes on in finishget and
// finishset, which start from the slot found here (null when t is no table).
static inline bool fastget(const TValue* t, const TValue* key, StkId ra, const TValue*& slot) {
    if (!ttistable(t)) {
        slot = nullptr;
        return false;
    }
    slot = luaH_getfast(hvalue(t), key);
    if (ttisnil(slot)) return false;
    setobj2s(nullptr, ra, slot);
    return true;
}

static inline bool fastset(lua_State* L, const TValue* t, const TValue* key, const TValue* val,
                           const TValue*& slot) {
    if (!ttistable(t)) {
        slot = nullptr;
        return false;
    }
    Table* h = hvalue(t);
    slot = luaH_getfast(h, key);
    if (ttisnil(slot)) return false;
    setobj2t(L, const_cast<TValue*>(slot), val);
    invalidateTMcache(h);
    luaC_barrierback(L, h, val);
    return true;
}

// The budget ran out at the instruction just fetched: suspend the thread before it. When
// lua_resume called this loop directly the loop just returns; deeper, the yield is
// thrown past the native frames in between.
static void slice_yield(lua_State* L, CallInfo* ci) {
    lua_yieldk(L, 0, 0, nullptr); // raises where yielding is not allowed
    L->oldpc = ci->u.l.savedpc;
    ci->u.l.savedpc--;
    ci->callstatus |= CIST_SLICEYIELD;
    ci->func = L->top - 1; // the thread shows no yielded values
    if (L->nCcalls != L->resume_ccalls) luaD_throw(L, LUA_YIELD);
}

// The budget ran out: returns whether the thread yielded (the loop then returns). An
// instruction interrupted once already runs.
static bool slice_ended(lua_State* L, CallInfo* ci) {
    L->yielded_to_escape_slice = 1;
    if (ci->callstatus & CIST_SLICEYIELD) {
        ci->callstatus &= lu_byte(~CIST_SLICEYIELD);
        return false;
    }
    slice_yield(L, ci);
    return true;
}

static LClosure* getcached(Proto* p, UpVal** encup, StkId base) {
    LClosure* c = p->cache;
    if (c == nullptr) return nullptr;
    int nup = p->sizeupvalues;
    for (int i = 0; i < nup; i++) {
        TValue* v = p->upvalues[i].instack ? base + p->upvalues[i].idx : encup[p->upvalues[i].idx]->v;
        if (lcl_upvals(c)[i]->v != v) return nullptr;
    }
    return c;
}

static void pushclosure(lua_State* L, Proto* p, UpVal** encup, StkId base, StkId ra) {
    int nup = p->sizeupvalues;
    Upvaldesc* uv = p->upvalues;
    LClosure* ncl = luaF_newLclosure(L, nup);
    ncl->p = p;
    setclLvalue(L, ra, ncl); // anchor the closure
    for (int i = 0; i < nup; i++) {
        if (uv[i].instack)
            lcl_upvals(ncl)[i] = luaF_findupval(L, base + uv[i].idx);
        else
            lcl_upvals(ncl)[i] = encup[uv[i].idx];
    }
    luaC_barrierproto(L, p, ncl);
    p->cache = ncl;
}

// The loop keeps the instruction pointer and the slice's cycle count in locals, so no
// instruction waits on the previous one's store to memory. Both go back to the call
// record and the global count before anything outside the loop can look at them
// (errors, calls, the collector), and are read again after it.
void luaV_execute(lua_State* L) {
    CallInfo* ci = L->ci;
    LClosure* cl;
    TValue* k;
    StkId base;
    const Instruction* pc;
    int32_t cycles = cpu_cycles_slice;
    int32_t bound = slice_bound();
    Instruction i;
    StkId ra;
#define savestate()                                                                                          \
    {                                                                                                        \
        ci->u.l.savedpc = pc;                                                                                \
        cpu_cycles_slice = cycles;                                                                           \
    }
#define loadstate()                                                                                          \
    {                                                                                                        \
        pc = ci->u.l.savedpc;                                                                                \
        cycles = cpu_cycles_slice;                                                                           \
        bound = slice_bound();                                                                               \
    }
#define charge(n) (cycles = add_cycles(cycles, (n)))
    // A as a byte offset: one shift and mask instead of a shift, mask and scale. A value is
    // 16 bytes in the 64-bit builds and 8 in the 32-bit ones.
    constexpr int TV_SHIFT = sizeof(TValue) == 16 ? 4 : 3;
    static_assert(sizeof(TValue) == 1u << TV_SHIFT, "register A is decoded as a byte offset");
#define RA(i)                                                                                                \
    reinterpret_cast<StkId>(reinterpret_cast<char*>(base) +                                                  \
                            ((i >> (POS_A - TV_SHIFT)) & (MAXARG_A << TV_SHIFT)))
// B and C the same way; a constant's offset drops the mark bit.
#define OFFSET_B(i) ((i >> (POS_B - TV_SHIFT)) & (MAXARG_B << TV_SHIFT))
#define OFFSET_C(i) ((i >> (POS_C - TV_SHIFT)) & (MAXARG_C << TV_SHIFT))
#define AT(p, offset) reinterpret_cast<TValue*>(reinterpret_cast<char*>(p) + (offset))
#define RB(i) AT(base, OFFSET_B(i))
#define RKB(i) (i & (BITRK << POS_B) ? AT(k, OFFSET_B(i) & ((BITRK - 1) << TV_SHIFT)) : AT(base, OFFSET_B(i)))
#define RKC(i) (i & (BITRK << POS_C) ? AT(k, OFFSET_C(i) & ((BITRK - 1) << TV_SHIFT)) : AT(base, OFFSET_C(i)))
#define Protect(x)                                                                                           \
    {                                                                                                        \
        savestate();                                                                                         \
        x;                                                                                                   \
        loadstate();                                                                                         \
        base = ci->u.l.base;                                                                                 \
    }
// A call out that may charge the slice (through the global count) but moves nothing the
// loop keeps: only the count goes out and comes back.
#define Charged(x)                                                                                           \
    {                                                                                                        \
        cpu_cycles_slice = cycles;                                                                           \
        x;                                                                                                   \
        cycles = cpu_cycles_slice;                                                                           \
    }
#define checkGC(L, c)                                                                                        \
    {                                                                                                        \
        if (G(L)->GCdebt > 0) {                                                                              \
            L->top = (c);                                                                                    \
            savestate();                                                                                     \
            luaC_step(L);                                                                                    \
            loadstate();                                                                                     \
            L->top = ci->top;                                                                                \
        }                                                                                                    \
        base = ci->u.l.base;                                                                                 \
    }
#define dojump(ci, i, e)                                                                                     \
    {                                                                                                        \
        int a = GETARG_A(i);                                                                                 \
        if (a > 0) luaF_close(L, ci->u.l.base + a - 1);                                                      \
        pc += GETARG_sBx(i) + e;                                                                             \
    }
#define donextjump(ci)                                                                                       \
    {                                                                                                        \
        Instruction ni = *pc;                                                                                \
        dojump(ci, ni, 1);                                                                                   \
    }
// Dispatch: with the compiler's label addresses each instruction ends with the fetch,
// budget test and jump of the next one through a table; elsewhere, with the switch.
#if defined(__GNUC__)
    // Indexed by the instruction's low byte, so the opcode needs no mask: the low bits of
    // A pick one of four copies of the row. Opcodes no compiler emits do what EXTRAARG does.
#define DISPATCH_ROW                                                                                         \
    &&L_OP_MOVE, &&L_OP_LOADK, &&L_OP_LOADKX, &&L_OP_LOADBOOL, &&L_OP_LOADNIL, &&L_OP_GETUPVAL,              \
        &&L_OP_GETTABUP, &&L_OP_GETTABLE, &&L_OP_SETTABUP, &&L_OP_SETUPVAL, &&L_OP_SETTABLE, &&L_OP_NEWTABLE, \
        &&L_OP_SELF, &&L_OP_ADD, &&L_OP_SUB, &&L_OP_MUL, &&L_OP_DIV, &&L_OP_MOD, &&L_OP_POW, &&L_OP_Q6BAND,  \
        &&L_OP_Q6BOR, &&L_OP_Q6BXOR, &&L_OP_Q6SHL, &&L_OP_Q6SHR, &&L_OP_Q6LSHR, &&L_OP_Q6ROTL,               \
        &&L_OP_Q6ROTR, &&L_OP_Q6BNOT, &&L_OP_Q6IDIV, &&L_OP_Q6PEEK, &&L_OP_Q6PEEK2, &&L_OP_Q6PEEK4,          \
        &&L_OP_UNM, &&L_OP_NOT, &&L_OP_LEN, &&L_OP_CONCAT, &&L_OP_JMP, &&L_OP_EQ, &&L_OP_LT, &&L_OP_LE,      \
        &&L_OP_TEST, &&L_OP_TESTSET, &&L_OP_CALL, &&L_OP_TAILCALL, &&L_OP_RETURN, &&L_OP_FORLOOP,            \
        &&L_OP_FORPREP, &&L_OP_TFORCALL, &&L_OP_TFORLOOP, &&L_OP_SETLIST, &&L_OP_CLOSURE, &&L_OP_VARARG,     \
        &&L_OP_EXTRAARG, &&L_OP_EXTRAARG, &&L_OP_EXTRAARG, &&L_OP_EXTRAARG, &&L_OP_EXTRAARG, &&L_OP_EXTRAARG, \
        &&L_OP_EXTRAARG, &&L_OP_EXTRAARG, &&L_OP_EXTRAARG, &&L_OP_EXTRAARG, &&L_OP_EXTRAARG, &&L_OP_EXTRAARG
    static const void* const dispatch[] = {DISPATCH_ROW, DISPATCH_ROW, DISPATCH_ROW, DISPATCH_ROW};
#undef DISPATCH_ROW
    static_assert(std::size(dispatch) == 4 << SIZE_OP, "each row lists every opcode");
    static_assert(NUM_OPCODES == 53, "the dispatch table lists every opcode in order");
#define vmlabel(op) L_##op:
#define vmbreak                                                                                              \
    {                                                                                                        \
        vmfetch();                                                                                           \
        goto* dispatch[i & 0xFF];                                                                       \
    }
#define vmdispatch() vmbreak
#else
#define vmlabel(op)
#define vmbreak break
#define vmdispatch()
#endif
// The budget test: one OR and one signed compare per instruction.
#define vmfetch()                                                                                            \
    {                                                                                                        \
        i = *(pc++);                                                                                         \
        if (cycles > bound && (cycles | cpu_superyield) > cpu_cycles_slice_max) {                            \
            savestate();                                                                                     \
            if (slice_ended(L, ci)) return;                                                                  \
        }                                                                                                    \
        ra = RA(i);                                                                                          \
    }

// Binary operators: numbers inline, anything else through luaV_arith.
#define arith_op(expr, tm, cost) arith_op_set(setnvalue(ra, expr), tm, cost)
// The same for an operator whose function charges cycles of its own.
#define arith_op_charged(expr, tm, cost) arith_op_set(Charged(setnvalue(ra, expr)), tm, cost)
#define arith_op_set(set, tm, cost)                                                                          \
    {                                                                                                        \
        charge(cost);                                                                                        \
        const TValue* rb = RKB(i);                                                                           \
        const TValue* rc = RKC(i);                                                                           \
        if (ttisnumber(rb) && ttisnumber(rc)) [[likely]] {                                                   \
            lua_Number nb = nvalue(rb), nc = nvalue(rc);                                                     \
            set;                                                                                             \
        } else                                                                                               \
            Protect(luaV_arith(L, ra, rb, rc, tm));                                                          \
    }                                                                                                        \
    vmbreak;

// Order comparisons: two numbers inline, anything else through the engine's comparison.
#define compare_op(cmp, slow)                                                                                \
    {                                                                                                        \
        charge(2);                                                                                           \
        const TValue* rb = RKB(i);                                                                           \
        const TValue* rc = RKC(i);                                                                           \
        int res;                                                                                             \
        if (ttisnumber(rb) && ttisnumber(rc)) [[likely]]                                                     \
            res = nvalue(rb) cmp nvalue(rc);                                                                 \
        else                                                                                                 \
            Protect(res = slow(L, rb, rc));                                                                  \
        if (res != GETARG_A(i))                                                                              \
            pc++;                                                                                            \
        else                                                                                                 \
            donextjump(ci);                                                                                  \
    }                                                                                                        \
    vmbreak;

newframe:
    cl = clLvalue(ci->func);
    k = cl->p->k;
    base = ci->u.l.base;
    pc = ci->u.l.savedpc;
    vmdispatch(); // the switch below is entered only without label addresses
    for (;;) {
        vmfetch();
        switch (GET_OPCODE(i)) {
        case OP_MOVE:
            vmlabel(OP_MOVE);
            charge(1);
            setobjs2s(L, ra, RB(i));
            vmbreak;
        case OP_LOADK:
            vmlabel(OP_LOADK);
            charge(1);
            setobj2s(L, ra, k + GETARG_Bx(i));
            vmbreak;
        case OP_LOADKX: {
            vmlabel(OP_LOADKX);
            charge(2);
            TValue* rb = k + GETARG_Ax(*pc++);
            setobj2s(L, ra, rb);
            vmbreak;
        }
        case OP_LOADBOOL:
            vmlabel(OP_LOADBOOL);
            charge(2);
            setbvalue(ra, GETARG_B(i));
            if (GETARG_C(i)) pc++;
            vmbreak;
        case OP_LOADNIL: {
            vmlabel(OP_LOADNIL);
            charge(2);
            int b = GETARG_B(i);
            do {
                setnilvalue(ra++);
            } while (b--);
            vmbreak;
        }
        case OP_GETUPVAL:
            vmlabel(OP_GETUPVAL);
            charge(2);
            setobj2s(L, ra, lcl_upvals(cl)[GETARG_B(i)]->v);
            vmbreak;
        case OP_GETTABUP: {
            vmlabel(OP_GETTABUP);
            charge(2);
            const TValue* t = lcl_upvals(cl)[GETARG_B(i)]->v;
            TValue* key = RKC(i);
            const TValue* slot;
            if (fastget(t, key, ra, slot)) vmbreak;
            Protect(finishget(L, t, key, ra, slot));
            vmbreak;
        }
        case OP_GETTABLE: {
            vmlabel(OP_GETTABLE);
            charge(2);
            const TValue* t = RB(i);
            TValue* key = RKC(i);
            const TValue* slot;
            if (fastget(t, key, ra, slot)) vmbreak;
            Protect(finishget(L, t, key, ra, slot));
            vmbreak;
        }
        case OP_SETTABUP: {
            vmlabel(OP_SETTABUP);
            charge(2);
            const TValue* t = lcl_upvals(cl)[GETARG_A(i)]->v;
            TValue* key = RKB(i);
            TValue* val = RKC(i);
            const TValue* slot;
            if (fastset(L, t, key, val, slot)) vmbreak;
            Protect(finishset(L, t, key, val, slot));
            vmbreak;
        }
        case OP_SETUPVAL: {
            vmlabel(OP_SETUPVAL);
            charge(2);
            UpVal* uv = lcl_upvals(cl)[GETARG_B(i)];
            setobj(L, uv->v, ra);
            luaC_barrier(L, uv, ra);
            vmbreak;
        }
        case OP_SETTABLE: {
            vmlabel(OP_SETTABLE);
            charge(2);
            TValue* key = RKB(i);
            TValue* val = RKC(i);
            const TValue* slot;
            if (fastset(L, ra, key, val, slot)) vmbreak;
            Protect(finishset(L, ra, key, val, slot));
            vmbreak;
        }
        case OP_NEWTABLE: {
            vmlabel(OP_NEWTABLE);
            charge(2);
            int b = GETARG_B(i);
            int c = GETARG_C(i);
            savestate();
            Table* t = luaH_new(L);
            sethvalue(L, ra, t);
            if (b != 0 || c != 0) luaH_resize(L, t, luaO_fb2int(b), luaO_fb2int(c));
            loadstate();
            checkGC(L, ra + 1);
            vmbreak;
        }
        case OP_SELF: {
            vmlabel(OP_SELF);
            charge(2);
            StkId rb = RB(i);
            TValue* key = RKC(i);
            setobjs2s(L, ra + 1, rb);
            const TValue* slot;
            if (fastget(rb, key, ra, slot)) vmbreak;
            Protect(finishget(L, rb, key, ra, slot));
            vmbreak;
        }
        case OP_ADD: vmlabel(OP_ADD); arith_op(num_add(nb, nc), TM_ADD, 1);
        case OP_SUB: vmlabel(OP_SUB); arith_op(num_sub(nb, nc), TM_SUB, 1);
        case OP_MUL: vmlabel(OP_MUL); arith_op(q6_fmul(nb, nc), TM_MUL, 2);
        case OP_DIV: vmlabel(OP_DIV); arith_op(q6_fdiv(nb, nc), TM_DIV, 2);
        case OP_MOD: vmlabel(OP_MOD); arith_op(q6_fmod(nb, nc), TM_MOD, 2);
        case OP_POW: vmlabel(OP_POW); arith_op_charged(q6_fpow(nb, nc), TM_POW, 2);
        case OP_Q6BAND: vmlabel(OP_Q6BAND); arith_op(nb & nc, TM_AND, 1);
        case OP_Q6BOR: vmlabel(OP_Q6BOR); arith_op(nb | nc, TM_OR, 1);
        case OP_Q6BXOR: vmlabel(OP_Q6BXOR); arith_op(nb ^ nc, TM_XOR, 1);
        case OP_Q6SHL: vmlabel(OP_Q6SHL); arith_op(qubi6_shl(nb, nc), TM_SHL, 1);
        case OP_Q6SHR: vmlabel(OP_Q6SHR); arith_op(qubi6_ashr(nb, nc), TM_SHR, 1);
        case OP_Q6LSHR: vmlabel(OP_Q6LSHR); arith_op(qubi6_lshr(nb, nc), TM_LSHR, 1);
        case OP_Q6ROTL: vmlabel(OP_Q6ROTL); arith_op(qubi6_rotl(nb, nc), TM_ROTL, 1);
        case OP_Q6ROTR: vmlabel(OP_Q6ROTR); arith_op(qubi6_rotr(nb, nc), TM_ROTR, 1);
        case OP_Q6BNOT: vmlabel(OP_Q6BNOT); arith_op((void(nc), ~nb), TM_NOT, 1);
        case OP_Q6IDIV:
            vmlabel(OP_Q6IDIV);
            arith_op(lua_Number(uint32_t(q6_fdiv(nb, nc)) & 0xFFFF0000u), TM_IDIV, 2);
        case OP_Q6PEEK: vmlabel(OP_Q6PEEK); arith_op((void(nc), qubi6_peek_1(nb)), TM_PEEK, 1);
        case OP_Q6PEEK2: vmlabel(OP_Q6PEEK2); arith_op((void(nc), qubi6_peek_2(nb)), TM_PEEK2, 1);
        case OP_Q6PEEK4: vmlabel(OP_Q6PEEK4); arith_op((void(nc), qubi6_peek_4(nb)), TM_PEEK4, 1);
        case OP_UNM: {
            vmlabel(OP_UNM);
            charge(1);
            TValue* rb = RB(i);
            if (ttisnumber(rb))
                setnvalue(ra, num_unm(nvalue(rb)));
            else
                Protect(luaV_arith(L, ra, rb, rb, TM_UNM));
            vmbreak;
        }
        case OP_NOT: {
            vmlabel(OP_NOT);
            charge(2);
            int res = l_isfalse(RB(i));
            setbvalue(ra, res);
            vmbreak;
        }
        case OP_LEN:
            vmlabel(OP_LEN);
            charge(2);
            Protect(luaV_objlen(L, ra, RB(i)));
            vmbreak;
        case OP_CONCAT: {
            vmlabel(OP_CONCAT);
            charge(2);
            int b = GETARG_B(i);
            int c = GETARG_C(i);
            L->top = base + c + 1; // the end of the operands for luaV_concat
            Protect(luaV_concat(L, c - b + 1));
            ra = RA(i);
            StkId rb = base + b;
            setobjs2s(L, ra, rb);
            checkGC(L, (ra >= rb ? ra + 1 : rb));
            L->top = ci->top;
            vmbreak;
        }
        case OP_JMP:
            vmlabel(OP_JMP);
            charge(2);
            dojump(ci, i, 0);
            vmbreak;
        case OP_EQ: {
            vmlabel(OP_EQ);
            charge(2);
            const TValue* rb = RKB(i);
            const TValue* rc = RKC(i);
            int res;
            if (ttisnumber(rb) && ttisnumber(rc))
                res = nvalue(rb) == nvalue(rc);
            else
                Protect(res = equalobj(L, rb, rc));
            if (res != GETARG_A(i))
                pc++;
            else
                donextjump(ci);
            vmbreak;
        }
        case OP_LT: vmlabel(OP_LT); compare_op(<, luaV_lessthan);
        case OP_LE: vmlabel(OP_LE); compare_op(<=, luaV_lessequal);
        case OP_TEST:
            vmlabel(OP_TEST);
            charge(2);
            if (GETARG_C(i) ? l_isfalse(ra) : !l_isfalse(ra))
                pc++;
            else
                donextjump(ci);
            vmbreak;
        case OP_TESTSET: {
            vmlabel(OP_TESTSET);
            charge(2);
            TValue* rb = RB(i);
            if (GETARG_C(i) ? l_isfalse(rb) : !l_isfalse(rb)) {
                pc++;
            } else {
                setobjs2s(L, ra, rb);
                donextjump(ci);
            }
            vmbreak;
        }
        case OP_CALL: {
            vmlabel(OP_CALL);
            charge(2);
            int b = GETARG_B(i);
            int nresults = GETARG_C(i) - 1;
            ci->u.l.savedpc = pc;
            if (ttisLclosure(ra)) [[likely]] { // a Lua function: run it in this loop
                // As luaD_precallLua, with the top in a local. The prototype's fields
                // are read before the call record's byte stores, which could alias them.
                // The cycle count is stored only on the ways that leave the loop.
                StkId top = b != 0 ? ra + b : L->top; // with B = 0 the previous instruction set it
                cl = clLvalue(ra);
                Proto* p = cl->p;
                k = p->k;
                pc = p->code;
                int nparams = p->numparams;
                int size = p->maxstacksize;
                if (L->stack_last - top <= size) [[unlikely]] {
                    cpu_cycles_slice = cycles;
                    L->top = top;
                    ptrdiff_t rar = savestack(L, ra);
                    luaD_growstack(L, size);
                    ra = restorestack(L, rar);
                    top = L->top;
                    cycles = cpu_cycles_slice;
                    bound = slice_bound(); // growing the stack allocates
                }
                for (StkId last = ra + nparams; top <= last; top++)
                    setnilvalue(top); // missing parameters
                StkId nbase = ra + 1;
                if (p->is_vararg) [[unlikely]] {
                    cpu_cycles_slice = cycles;
                    L->top = top;
                    ptrdiff_t rar = savestack(L, ra);
                    nbase = luaD_adjustvarargs(L, p, int(top - ra - 1));
                    ra = restorestack(L, rar);
                    cycles = cpu_cycles_slice;
                    bound = slice_bound();
                }
                CallInfo* nci = ci->next;
                if (nci == nullptr) [[unlikely]] {
                    cpu_cycles_slice = cycles;
                    nci = luaE_extendCI(L);
                    cycles = cpu_cycles_slice;
                    bound = slice_bound();
                }
                nci->nresults = short(nresults);
                nci->func = ra;
                nci->u.l.base = nbase;
                nci->top = L->top = nbase + size;
                nci->u.l.savedpc = pc;
                nci->callstatus = CIST_LUA | CIST_REENTRY;
                ci = L->ci = nci;
                base = nbase;
                if (G(L)->GCdebt > 0) {
                    cpu_cycles_slice = cycles;
                    luaC_step(L); // may shrink the stack
                    cycles = cpu_cycles_slice;
                    bound = slice_bound();
                    base = ci->u.l.base;
                }
                vmbreak;
            }
            cpu_cycles_slice = cycles;
            if (b != 0) L->top = ra + b; // otherwise the previous instruction set the top
            lua_CFunction f = ttislcf(ra) ? fvalue(ra) : ttisCclosure(ra) ? clCvalue(ra)->f : nullptr;
            int called = f != nullptr ? luaD_precallC(L, ra, nresults, f) : luaD_precall(L, ra, nresults);
            if (called == 1) { // a native function: done
                if (nresults >= 0) L->top = ci->top;
                base = ci->u.l.base;
                loadstate();
            } else if (called == 0) { // a __call metamethod set up a Lua function
                cycles = cpu_cycles_slice;
                bound = slice_bound();
                ci = L->ci;
                ci->callstatus |= CIST_REENTRY;
                goto newframe;
            } else {
                return; // the native yielded to lua_resume
            }
            vmbreak;
        }
        case OP_TAILCALL: {
            vmlabel(OP_TAILCALL);
            charge(2);
            int b = GETARG_B(i);
            if (b != 0) L->top = ra + b;
            savestate();
            CallInfo* nci;
            if (ttisLclosure(ra)) {
                nci = luaD_precallLua(L, ra, LUA_MULTRET, CIST_LUA);
                luaC_checkGC(L);
            } else {
                int called = luaD_precall(L, ra, LUA_MULTRET);
                if (called == 2) return; // the native yielded to lua_resume
                if (called == 1) {
                    base = ci->u.l.base;
                    loadstate();
                    vmbreak;
                }
                nci = L->ci;
            }
            cycles = cpu_cycles_slice;
            bound = slice_bound();
            // Move the called frame down over the caller's.
            CallInfo* oci = nci->previous;
            StkId nfunc = nci->func;
            StkId ofunc = oci->func;
            StkId lim = nci->u.l.base + clLvalue(nfunc)->p->numparams;
            if (cl->p->sizep > 0) luaF_close(L, oci->u.l.base);
            for (int aux = 0; nfunc + aux < lim; aux++)
                setobjs2s(L, ofunc + aux, nfunc + aux);
            oci->u.l.base = ofunc + (nci->u.l.base - nfunc);
            oci->top = L->top = ofunc + (L->top - nfunc);
            oci->u.l.savedpc = nci->u.l.savedpc;
            oci->callstatus = lu_byte((oci->callstatus & ~CIST_SLICEYIELD) | CIST_TAIL);
            ci = L->ci = oci;
            goto newframe;
        }
        case OP_RETURN: {
            vmlabel(OP_RETURN);
            charge(2);
            int b = GETARG_B(i);
            if (cl->p->sizep > 0) luaF_close(L, base);
            if (!(ci->callstatus & CIST_REENTRY)) [[unlikely]] { // entered from native code
                if (b != 0) L->top = ra + b - 1;
                savestate();
                luaD_poscall(L, ra);
                return;
            }
            // Back to the calling Lua function: its wanted results go where the called
            // function was, missing ones as nil.
            StkId res = ci->func;
            int wanted = ci->nresults;
            ci = L->ci = ci->previous;
            if (wanted == 1 && b == 2) [[likely]] { // one value, as in most expressions
                setobjs2s(L, res, ra);
                L->top = ci->top;
                goto newframe;
            }
            if (b != 0) L->top = ra + b - 1; // otherwise the previous instruction set it
            if (b != 0 && wanted >= 0) { // counts known on both sides
                int j = 0;
                for (; j < wanted && j < b - 1; j++)
                    setobjs2s(L, res + j, ra + j);
                for (; j < wanted; j++)
                    setnilvalue(res + j);
                L->top = ci->top;
                goto newframe;
            }
            int n = wanted;
            for (; n != 0 && ra < L->top; n--)
                setobjs2s(L, res++, ra++);
            for (; n > 0; n--)
                setnilvalue(res++);
            L->top = wanted == LUA_MULTRET ? res : ci->top;
            goto newframe;
        }
        case OP_FORLOOP: {
            vmlabel(OP_FORLOOP);
            charge(2);
            lua_Number step = nvalue(ra + 2);
            lua_Number idx = num_add(nvalue(ra), step);
            lua_Number limit = nvalue(ra + 1);
            // A step that would carry the index past the edge of the range is zeroed,
            // which ends the loop at the next test instead of wrapping round. The sum is
            // taken in 64 bits, where it cannot wrap.
            if (step > 0) {
                if (idx <= limit) {
                    pc += GETARG_sBx(i);
                    setnvalue(ra, idx);
                    setnvalue(ra + 3, idx);
                    if (int64_t(idx) + step >= INT32_MAX) setnvalue(ra + 2, 0);
                }
            } else if (step < 0) {
                if (idx >= limit) {
                    pc += GETARG_sBx(i);
                    setnvalue(ra, idx);
                    setnvalue(ra + 3, idx);
                    if (int64_t(idx) + step < INT32_MIN) setnvalue(ra + 2, 0);
                }
            }
            vmbreak;
        }
        case OP_FORPREP: {
            vmlabel(OP_FORPREP);
            charge(2);
            if (ttisnumber(ra) && ttisnumber(ra + 1) && ttisnumber(ra + 2)) {
                setnvalue(ra, num_sub(nvalue(ra), nvalue(ra + 2)));
                pc += GETARG_sBx(i);
                vmbreak;
            }
            savestate(); // for the position of an error
            TValue temp;
            const TValue* init = luaV_tonumber(ra, &temp);
            if (init == nullptr) luaG_runerror(L, "'for' initial value must be a number");
            lua_Number ninit = nvalue(init);
            const TValue* plimit = luaV_tonumber(ra + 1, &temp);
            if (plimit == nullptr) luaG_runerror(L, "'for' limit must be a number");
            setnvalue(ra + 1, nvalue(plimit));
            const TValue* pstep = luaV_tonumber(ra + 2, &temp);
            if (pstep == nullptr) luaG_runerror(L, "'for' step must be a number");
            setnvalue(ra + 2, nvalue(pstep));
            setnvalue(ra, num_sub(ninit, nvalue(ra + 2)));
            pc += GETARG_sBx(i);
            vmbreak;
        }
        case OP_TFORCALL: {
            vmlabel(OP_TFORCALL);
            charge(2);
            StkId cb = ra + 3; // call base
            setobjs2s(L, cb + 2, ra + 2);
            setobjs2s(L, cb + 1, ra + 1);
            setobjs2s(L, cb, ra);
            L->top = cb + 3;
            Protect(luaD_call(L, cb, GETARG_C(i), 1));
            L->top = ci->top;
            i = *(pc++); // the TFORLOOP, performed here
            ra = RA(i);
            if (!ttisnil(ra + 1)) {
                setobjs2s(L, ra, ra + 1);
                pc += GETARG_sBx(i);
            }
            vmbreak;
        }
        case OP_TFORLOOP:
            vmlabel(OP_TFORLOOP);
            charge(2);
            if (!ttisnil(ra + 1)) {
                setobjs2s(L, ra, ra + 1);
                pc += GETARG_sBx(i);
            }
            vmbreak;
        case OP_SETLIST: {
            vmlabel(OP_SETLIST);
            charge(2);
            int n = GETARG_B(i);
            int c = GETARG_C(i);
            if (n == 0) n = int(L->top - ra) - 1;
            if (c == 0) c = GETARG_Ax(*pc++);
            savestate();
            // Compiled code always stores into the table it made; a loaded chunk or the
            // debug library's setlocal can put anything there.
            if (!ttistable(ra)) luaG_typeerror(L, ra, "index");
            Table* h = hvalue(ra);
            int last = ((c - 1) * LFIELDS_PER_FLUSH) + n;
            if (last > h->sizearray) luaH_resizearray(L, h, last); // pre-allocate at once
            for (; n > 0; n--) {
                TValue* val = ra + n;
                luaH_setint(L, h, last--, val);
                luaC_barrierback(L, h, val);
            }
            loadstate();
            L->top = ci->top;
            vmbreak;
        }
        case OP_CLOSURE: {
            vmlabel(OP_CLOSURE);
            charge(2);
            Proto* p = cl->p->p[GETARG_Bx(i)];
            LClosure* ncl = getcached(p, lcl_upvals(cl), base);
            if (ncl == nullptr) {
                savestate();
                pushclosure(L, p, lcl_upvals(cl), base, ra);
                loadstate();
            } else {
                setclLvalue(L, ra, ncl);
            }
            checkGC(L, ra + 1);
            vmbreak;
        }
        case OP_VARARG: {
            vmlabel(OP_VARARG);
            charge(2);
            int b = GETARG_B(i) - 1;
            int n = int(base - ci->func) - cl->p->numparams - 1;
            if (b < 0) { // all of them
                b = n;
                if (L->stack_last - L->top <= n) { // the stack grows and may move
                    Protect(luaD_growstack(L, n));
                    ra = RA(i);
                }
                L->top = ra + n;
            }
            for (int j = 0; j < b; j++) {
                if (j < n)
                    setobjs2s(L, ra + j, base - n + j);
                else
                    setnilvalue(ra + j);
            }
            vmbreak;
        }
        default: // EXTRAARG reached on its own does nothing
            vmlabel(OP_EXTRAARG);
            charge(2);
            vmbreak;
        }
    }
}
