// The embedding interface: stack indices, moving values between native code and a
// thread's stack (integers shifted by 16), tables, calls, loading, the collector
// switches and upvalue access.
#include <cstdio>

#include "lua_debug.h"
#include "lua_do.h"
#include "lua_func.h"
#include "lua_gc.h"
#include "lua_mem.h"
#include "lua_string.h"
#include "lua_table.h"
#include "lua_tm.h"
#include "lua_vm.h"
#include "lua_zio.h"

// The shared nil object, returned for an index with no slot. Callers that write through the result
// must first check isvalid.
static TValue* nonvalue() {
    return const_cast<TValue*>(luaO_nilobject());
}
// Compares addresses, not types: a real nil in a stack slot is still valid.
static bool isvalid(const TValue* o) {
    return o != luaO_nilobject();
}
static void api_incr_top(lua_State* L) {
    L->top++;
}

// A positive index counts up from the called function and is bounded by the top. An index between
// the registry index and 0 counts down from the top without a bound. The registry index itself is
// the registry. Anything lower selects an upvalue, so lua_upvalueindex(2) picks the second upvalue
// slot.
static TValue* index2addr(lua_State* L, int idx) {
    CallInfo* ci = L->ci;
    if (idx > 0) {
        TValue* o = ci->func + idx;
        return o >= L->top ? nonvalue() : o;
    }
    if (idx > LUA_REGISTRYINDEX) return L->top + idx;
    if (idx == LUA_REGISTRYINDEX) return &G(L)->l_registry;
    idx = LUA_REGISTRYINDEX - idx; // an upvalue of the running native closure
    // Light and fast native functions carry no upvalues, so any upvalue index on them has no slot.
    if (!ttisCclosure(ci->func)) return nonvalue();
    CClosure* func = clCvalue(ci->func);
    return idx <= func->nupvalues ? &ccl_upvalues(func)[idx - 1] : nonvalue();
}

static const TValue* globals_table(lua_State* L) {
    return luaH_getint(registry_table(L), LUA_RIDX_GLOBALS);
}

// ---- state ----

lua_CFunction lua_atpanic(lua_State* L, lua_CFunction panicf) {
    // The old handler is returned so the caller can put it back.
    lua_CFunction old = G(L)->panic;
    G(L)->panic = panicf;
    return old;
}

const lua_Number* lua_version(lua_State* L) {
    static const lua_Number version = LUA_VERSION_NUM; // a raw integer, not 16.16
    return L == nullptr ? &version : G(L)->version;
}

int lua_status(lua_State* L) {
    return L->status;
}

void lua_reset_call_state_qubi6(lua_State* L) {
    L->status = LUA_OK;
    L->ci = &L->base_ci;
}

// ---- stack ----

int lua_absindex(lua_State* L, int idx) {
    // Keeps pseudo-indices and positive indices as they are. With 3 values on the stack, top -
    // func is 4, so -1 becomes 3.
    return (idx > 0 || idx <= LUA_REGISTRYINDEX) ? idx : int(L->top - L->ci->func) + idx;
}

int lua_gettop(lua_State* L) {
    return int(L->top - (L->ci->func + 1));
}

// A positive index pads with nils up to that count. A negative one moves the top: -1 changes
// nothing and -3 drops two values.
void lua_settop(lua_State* L, int idx) {
    StkId func = L->ci->func;
    if (idx >= 0) {
        while (L->top < (func + 1) + idx)
            setnilvalue(L->top++);
        L->top = (func + 1) + idx;
    } else {
        L->top += idx + 1;
    }
}

void lua_remove(lua_State* L, int idx) {
    StkId p = index2addr(L, idx);
    // Each value above p moves down one slot over the removed one, and the top drops by one.
    while (++p < L->top)
        setobjs2s(L, p - 1, p);
    L->top--;
}

void lua_insert(lua_State* L, int idx) {
    StkId p = index2addr(L, idx);
    // Shifts p up to the old top by one slot, into the free slot at L->top. The former top value
    // ends at L->top and is then copied into p. The top itself does not change.
    for (StkId q = L->top; q > p; q--)
        setobjs2s(L, q, q - 1);
    setobjs2s(L, p, L->top);
}

static void moveto(lua_State* L, TValue* fr, int idx) {
    TValue* to = index2addr(L, idx);
    setobj(L, to, fr);
    // Stack and registry targets get no barrier here. An upvalue of the running closure does,
    // because the closure may already be marked.
    if (idx < LUA_REGISTRYINDEX) luaC_barrier(L, clCvalue(L->ci->func), fr); // an upvalue
}

void lua_replace(lua_State* L, int idx) {
    moveto(L, L->top - 1, idx);
    L->top--;
}

void lua_copy(lua_State* L, int fromidx, int toidx) {
    moveto(L, index2addr(L, fromidx), toidx);
}

void lua_pushvalue(lua_State* L, int idx) {
    setobj2s(L, L->top, index2addr(L, idx));
    api_incr_top(L);
}

static void growstack(lua_State* L, void* ud) {
    luaD_growstack(L, *static_cast<int*>(ud));
}

int lua_checkstack(lua_State* L, int size) {
    CallInfo* ci = L->ci;
    int res;
    // The fast path needs strictly more than size free slots. Otherwise the stack grows under
    // protection, so a failed allocation makes the result 0 instead of raising an error.
    if (L->stack_last - L->top > size) {
        res = 1;
    } else {
        int inuse = int(L->top - L->stack) + EXTRA_STACK;
        if (inuse > LUAI_MAXSTACK - size)
            res = 0;
        else
            res = luaD_rawrunprotected(L, growstack, &size) == LUA_OK;
    }
    // The call's top is raised so the promised slots count as in use for this frame.
    if (res && ci->top < L->top + size) ci->top = L->top + size;
    return res;
}

void lua_xmove(lua_State* from, lua_State* to, int n) {
    if (from == to) return;
    // The n values keep their order. The source top drops first, and the loop then copies upward
    // from there.
    from->top -= n;
    for (int i = 0; i < n; i++)
        setobj2s(to, to->top++, from->top + i);
}

// ---- reading values ----

int lua_type(lua_State* L, int idx) {
    StkId o = index2addr(L, idx);
    return isvalid(o) ? ttypenv(o) : LUA_TNONE;
}

const char* lua_typename(lua_State*, int t) {
    return ttypename(t);
}

int lua_iscfunction(lua_State* L, int idx) {
    StkId o = index2addr(L, idx);
    // True for light, fast and closure native functions alike.
    return ttislcf(o) || ttisfcf(o) || ttisCclosure(o);
}

int lua_isnumber(lua_State* L, int idx) {
    TValue n;
    const TValue* o = index2addr(L, idx);
    // Converts into a scratch value, so the stack slot is unchanged and numeric strings count.
    return tonumber(o, &n);
}

int lua_isstring(lua_State* L, int idx) {
    // Numbers count, since lua_tolstring can convert them.
    int t = lua_type(L, idx);
    return t == LUA_TSTRING || t == LUA_TNUMBER;
}

int lua_isuserdata(lua_State* L, int idx) {
    const TValue* o = index2addr(L, idx);
    return ttisuserdata(o) || ttislightuserdata(o);
}

int lua_rawequal(lua_State* L, int index1, int index2) {
    StkId o1 = index2addr(L, index1);
    StkId o2 = index2addr(L, index2);
    return isvalid(o1) && isvalid(o2) && luaV_rawequalobj(o1, o2);
}

void lua_arith(lua_State* L, int op) {
    if (op == LUA_OPUNM) { // the operand doubles as the second one
        setobjs2s(L, L->top, L->top - 1);
        L->top++;
    }
    StkId o1 = L->top - 2;
    StkId o2 = L->top - 1;
    // Two numbers take the fast path on their raw 16.16 values. Anything else goes through
    // luaV_arith, which may run a metamethod. The result lands in the first operand's slot.
    if (ttisnumber(o1) && ttisnumber(o2))
        setnvalue(o1, luaO_arith(op, nvalue(o1), nvalue(o2)));
    else
        luaV_arith(L, o1, o1, o2, TMS(op - LUA_OPADD + TM_ADD));
    L->top--;
}

int lua_compare(lua_State* L, int index1, int index2, int op) {
    StkId o1 = index2addr(L, index1);
    StkId o2 = index2addr(L, index2);
    if (!isvalid(o1) || !isvalid(o2)) return 0;
    switch (op) {
    case LUA_OPEQ: return equalobj(L, o1, o2);
    case LUA_OPLT: return luaV_lessthan(L, o1, o2);
    case LUA_OPLE: return luaV_lessequal(L, o1, o2);
    default: return 0;
    }
}

lua_Number lua_tonumberx(lua_State* L, int idx, int* isnum) {
    TValue n;
    const TValue* o = index2addr(L, idx);
    if (tonumber(o, &n)) {
        if (isnum) *isnum = 1;
        return nvalue(o);
    }
    if (isnum) *isnum = 0;
    return 0;
}

lua_Integer lua_tointegerx(lua_State* L, int idx, int* isnum) {
    int ok;
    lua_Number n = lua_tonumberx(L, idx, &ok);
    if (isnum) *isnum = ok;
    // Returns 0 with isnum cleared for a value that is not a number.
    return ok ? num2int(n) : 0;
}

lua_Unsigned lua_tounsignedx(lua_State* L, int idx, int* isnum) {
    int ok;
    lua_Number n = lua_tonumberx(L, idx, &ok);
    if (isnum) *isnum = ok;
    // Keeps the integer part: 2.75 (raw 180224) gives 2.
    return ok ? lua_Unsigned(uint32_t(n >> 16)) : 0;
}

int lua_toboolean(lua_State* L, int idx) {
    // A missing index reads as the nil object, so it gives 0, the same as nil and false.
    return !l_isfalse(index2addr(L, idx));
}

const char* lua_tolstring(lua_State* L, int idx, size_t* len) {
    StkId o = index2addr(L, idx);
    if (!ttisstring(o)) {
        // A number is converted in place, so the slot now holds a string. Code walking a table
        // with lua_next must not call this on the key.
        if (!luaV_tostring(L, o)) { // not convertible
            if (len != nullptr) *len = 0;
            return nullptr;
        }
        luaC_checkGC(L);
        o = index2addr(L, idx); // the collector may move the stack
    }
    if (len != nullptr) *len = tsvalue(o)->len;
    return svalue(o);
}

size_t lua_rawlen(lua_State* L, int idx) {
    StkId o = index2addr(L, idx);
    // A table gives its border from luaH_getn. Types other than string, userdata and table give 0.
    switch (ttypenv(o)) {
    case LUA_TSTRING: return tsvalue(o)->len;
    case LUA_TUSERDATA: return rawuvalue(o)->len;
    case LUA_TTABLE: return size_t(luaH_getn(hvalue(o)));
    default: return 0;
    }
}

lua_CFunction lua_tocfunction(lua_State* L, int idx) {
    StkId o = index2addr(L, idx);
    if (ttislcf(o) || ttisfcf(o)) return fvalue(o);
    if (ttisCclosure(o)) return clCvalue(o)->f;
    return nullptr;
}

void* lua_touserdata(lua_State* L, int idx) {
    StkId o = index2addr(L, idx);
    switch (ttypenv(o)) {
    case LUA_TUSERDATA: return getudatamem(rawuvalue(o));
    case LUA_TLIGHTUSERDATA: return pvalue(o);
    default: return nullptr;
    }
}

lua_State* lua_tothread(lua_State* L, int idx) {
    StkId o = index2addr(L, idx);
    return ttisthread(o) ? thvalue(o) : nullptr;
}

// Gives an identity for printing or hashing. Light and fast functions give their function pointer,
// and both kinds of userdata give their memory.
const void* lua_topointer(lua_State* L, int idx) {
    StkId o = index2addr(L, idx);
    switch (ttype(o)) {
    case LUA_TTABLE:
    case LUA_TLCL:
    case LUA_TCCL:
    case LUA_TTHREAD: return gcvalue(o);
    case LUA_TLCF:
    case LUA_TFCF: return reinterpret_cast<const void*>(fvalue(o));
    case LUA_TUSERDATA:
    case LUA_TLIGHTUSERDATA: return lua_touserdata(L, idx);
    default: return nullptr;
    }
}

lua_Number lua_tonumber_from_tvalue(const TValue* o) {
    if (ttisnumber(o)) return nvalue(o);
    lua_Number n;
    // A string that parses as a number gives that number. Everything else gives 0, which a caller
    // cannot tell apart from a real 0.
    if (ttisstring(o) && luaO_str2d(svalue(o), tsvalue(o)->len, &n)) return n;
    return 0;
}

// ---- pushing ----

void lua_pushnil(lua_State* L) {
    setnilvalue(L->top);
    api_incr_top(L);
}

void lua_pushnumber(lua_State* L, lua_Number n) {
    // Takes a raw 16.16 value, so pushing 65536 gives the same number as lua_pushinteger(L, 1).
    setnvalue(L->top, n);
    api_incr_top(L);
}

void lua_pushinteger(lua_State* L, lua_Integer n) {
    setnvalue(L->top, int2num(n));
    api_incr_top(L);
}

void lua_pushunsigned(lua_State* L, lua_Unsigned u) {
    setnvalue(L->top, int2num(lua_Integer(u)));
    api_incr_top(L);
}

const char* lua_pushlstring(lua_State* L, const char* s, size_t len) {
    // The collector step runs before the string exists, so it cannot free the new string before
    // the stack holds it. The returned characters stay usable while the string is reachable.
    luaC_checkGC(L);
    TString* ts = luaS_newlstr(L, s, len);
    setsvalue2s(L, L->top, ts);
    api_incr_top(L);
    return getstr(ts);
}

const char* lua_pushstring(lua_State* L, const char* s) {
    // A null string pushes nil and returns null.
    if (s == nullptr) {
        lua_pushnil(L);
        return nullptr;
    }
    return lua_pushlstring(L, s, std::strlen(s));
}

const char* lua_pushvfstring(lua_State* L, const char* fmt, va_list argp) {
    luaC_checkGC(L);
    return luaO_pushvfstring(L, fmt, argp);
}

const char* lua_pushfstring(lua_State* L, const char* fmt, ...) {
    luaC_checkGC(L);
    va_list argp;
    va_start(argp, fmt);
    const char* ret = luaO_pushvfstring(L, fmt, argp);
    va_end(argp);
    return ret;
}

void lua_pushcclosure(lua_State* L, lua_CFunction fn, int n) {
    if (n == 0) {
        setfvalue(L->top, fn);
    } else if (n == LUA_FAST_CFUNCTION) {
        setfcfvalue(L->top, fn);
    } else {
        luaC_checkGC(L);
        CClosure* cl = luaF_newCclosure(L, n);
        cl->f = fn;
        // The top n values become upvalues in push order: with n = 2, top-2 becomes upvalue 1 and
        // top-1 upvalue 2. The closure then takes the slot of the first one.
        L->top -= n;
        while (n--)
            setobj2n(L, &ccl_upvalues(cl)[n], L->top + n);
        setclCvalue(L, L->top, cl);
    }
    api_incr_top(L);
}

void lua_pushboolean(lua_State* L, int b) {
    setbvalue(L->top, b != 0);
    api_incr_top(L);
}

void lua_pushlightuserdata(lua_State* L, void* p) {
    setpvalue(L->top, p);
    api_incr_top(L);
}

int lua_pushthread(lua_State* L) {
    setthvalue(L, L->top, L);
    api_incr_top(L);
    // Returns 1 only when L is the main thread.
    return G(L)->mainthread == L;
}

// ---- reading tables ----

void lua_getglobal(lua_State* L, const char* var) {
    const TValue* gt = globals_table(L);
    // The name is pushed and then overwritten by the value, so the stack grows by exactly one.
    setsvalue2s(L, L->top++, luaS_new(L, var));
    luaV_gettable(L, gt, L->top - 1, L->top - 1);
}

void lua_gettable(lua_State* L, int idx) {
    StkId t = index2addr(L, idx);
    // The key at the top is replaced by the value. Metamethods may run.
    luaV_gettable(L, t, L->top - 1, L->top - 1);
}

void lua_getfield(lua_State* L, int idx, const char* k) {
    StkId t = index2addr(L, idx);
    setsvalue2s(L, L->top, luaS_new(L, k));
    api_incr_top(L);
    luaV_gettable(L, t, L->top - 1, L->top - 1);
}

void lua_rawget(lua_State* L, int idx) {
    StkId t = index2addr(L, idx);
    // Bypasses metamethods. The index must hold a table, since hvalue does not check.
    setobj2s(L, L->top - 1, luaH_get(hvalue(t), L->top - 1));
}

void lua_rawgeti(lua_State* L, int idx, int n) {
    StkId t = index2addr(L, idx);
    setobj2s(L, L->top, luaH_getint(hvalue(t), n));
    api_incr_top(L);
}

void lua_rawgetp(lua_State* L, int idx, const void* p) {
    StkId t = index2addr(L, idx);
    TValue k;
    setpvalue(&k, const_cast<void*>(p));
    setobj2s(L, L->top, luaH_get(hvalue(t), &k));
    api_incr_top(L);
}

void lua_createtable(lua_State* L, int narray, int nrec) {
    luaC_checkGC(L);
    Table* t = luaH_new(L);
    sethvalue(L, L->top, t);
    api_incr_top(L);
    // Parts are sized only when a size is given. An empty request leaves the table as luaH_new
    // made it.
    if (narray > 0 || nrec > 0) luaH_resize(L, t, narray, nrec);
}

int lua_getmetatable(lua_State* L, int objindex) {
    const TValue* obj = index2addr(L, objindex);
    Table* mt;
    switch (ttypenv(obj)) {
    case LUA_TTABLE: mt = hvalue(obj)->metatable; break;
    case LUA_TUSERDATA: mt = rawuvalue(obj)->metatable; break;
    // Types other than tables and full userdata share one metatable per type, kept in the global
    // state.
    default: mt = G(L)->mt[ttypenv(obj)]; break;
    }
    // Returns 0 and pushes nothing when there is no metatable.
    if (mt == nullptr) return 0;
    sethvalue(L, L->top, mt);
    api_incr_top(L);
    return 1;
}

void lua_getuservalue(lua_State* L, int idx) {
    StkId o = index2addr(L, idx);
    // The index must hold a full userdata. With no table set, nil is pushed.
    if (rawuvalue(o)->env)
        sethvalue(L, L->top, rawuvalue(o)->env);
    else
        setnilvalue(L->top);
    api_incr_top(L);
}

void* lua_newuserdata(lua_State* L, size_t size) {
    luaC_checkGC(L);
    Udata* u = luaS_newudata(L, size, nullptr);
    setuvalue(L, L->top, u);
    api_incr_top(L);
    return getudatamem(u);
}

// ---- writing tables ----

void lua_setglobal(lua_State* L, const char* var) {
    const TValue* gt = globals_table(L);
    setsvalue2s(L, L->top++, luaS_new(L, var));
    // The value sits below the pushed name, so the key is at top-1 and the value at top-2.
    luaV_settable(L, gt, L->top - 1, L->top - 2);
    L->top -= 2; // the value and the name
}

void lua_settable(lua_State* L, int idx) {
    StkId t = index2addr(L, idx);
    luaV_settable(L, t, L->top - 2, L->top - 1);
    L->top -= 2;
}

void lua_setfield(lua_State* L, int idx, const char* k) {
    StkId t = index2addr(L, idx);
    setsvalue2s(L, L->top++, luaS_new(L, k));
    luaV_settable(L, t, L->top - 1, L->top - 2);
    L->top -= 2;
}

void lua_rawset(lua_State* L, int idx) {
    StkId t = index2addr(L, idx);
    // Key at top-2, value at top-1. The tag-method cache is reset because a raw write can add a
    // metamethod field. The back barrier covers a table the collector has already marked.
    setobj2t(L, luaH_set(L, hvalue(t), L->top - 2), L->top - 1);
    invalidateTMcache(hvalue(t));
    luaC_barrierback(L, hvalue(t), L->top - 1);
    L->top -= 2;
}

void lua_rawseti(lua_State* L, int idx, int n) {
    StkId t = index2addr(L, idx);
    // Stores the top value under integer key n and pops only the value.
    luaH_setint(L, hvalue(t), n, L->top - 1);
    luaC_barrierback(L, hvalue(t), L->top - 1);
    L->top--;
}

void lua_rawsetp(lua_State* L, int idx, const void* p) {
    StkId t = index2addr(L, idx);
    TValue k;
    setpvalue(&k, const_cast<void*>(p));
    setobj2t(L, luaH_set(L, hvalue(t), &k), L->top - 1);
    luaC_barrierback(L, hvalue(t), L->top - 1);
    L->top--;
}

int lua_setmetatable(lua_State* L, int objindex) {
    TValue* obj = index2addr(L, objindex);
    // The top must be a table or nil. Nil clears the metatable.
    Table* mt = ttisnil(L->top - 1) ? nullptr : hvalue(L->top - 1);
    switch (ttypenv(obj)) {
    case LUA_TTABLE:
        hvalue(obj)->metatable = mt;
        if (mt) {
            luaC_objbarrierback(L, gcvalue(obj), mt);
            // A metatable with a finalizer puts the object on the finalizer list.
            luaC_checkfinalizer(L, gcvalue(obj), mt);
        }
        break;
    case LUA_TUSERDATA:
        rawuvalue(obj)->metatable = mt;
        if (mt) {
            luaC_objbarrier(L, rawuvalue(obj), mt);
            luaC_checkfinalizer(L, gcvalue(obj), mt);
        }
        break;
    // For any other type this sets the metatable shared by every value of that type.
    default: G(L)->mt[ttypenv(obj)] = mt; break;
    }
    L->top--;
    // Always returns 1 and pops the metatable.
    return 1;
}

void lua_setuservalue(lua_State* L, int idx) {
    StkId o = index2addr(L, idx);
    if (ttisnil(L->top - 1)) {
        rawuvalue(o)->env = nullptr;
    } else {
        rawuvalue(o)->env = hvalue(L->top - 1);
        luaC_objbarrier(L, gcvalue(o), hvalue(L->top - 1));
    }
    L->top--;
}

// ---- calls and loading ----

static void adjustresults(lua_State* L, int nres) {
    // Results pushed by a call that wanted all of them can rise above the frame's top. Raising the
    // top keeps them inside the frame.
    if (nres == LUA_MULTRET && L->ci->top < L->top) L->ci->top = L->top;
}

int lua_getctx(lua_State* L, int* ctx) {
    // Only inside a continuation resumed after a yield does this report the saved status and
    // context. Otherwise it is LUA_OK.
    if (L->ci->callstatus & CIST_YIELDED) {
        if (ctx) *ctx = L->ci->u.c.ctx;
        return L->ci->u.c.status;
    }
    return LUA_OK;
}

void lua_callk(lua_State* L, int nargs, int nresults, int ctx, lua_CFunction k) {
    StkId func = L->top - (nargs + 1);
    // With a non-yieldable count above zero, the continuation is dropped and the call runs as an
    // ordinary one.
    if (k != nullptr && L->nny == 0) { // a continuation makes the call yieldable
        L->ci->u.c.k = k;
        L->ci->u.c.ctx = ctx;
        luaD_call(L, func, nresults, 1);
    } else {
        luaD_call(L, func, nresults, 0);
    }
    adjustresults(L, nresults);
}

// Carries the function slot and result count to f_call through luaD_pcall's void pointer.
struct CallS {
    StkId func;
    int nresults;
};

static void f_call(lua_State* L, void* ud) {
    CallS* c = static_cast<CallS*>(ud);
    luaD_call(L, c->func, c->nresults, 0);
}

int lua_pcallk(lua_State* L, int nargs, int nresults, int errfunc, int ctx, lua_CFunction k) {
    // The handler index is saved as a stack offset because a call can reallocate the stack. 0
    // means no handler.
    ptrdiff_t func = errfunc == 0 ? 0 : savestack(L, index2addr(L, errfunc));
    CallS c;
    c.func = L->top - (nargs + 1);
    int status;
    if (k == nullptr || L->nny > 0) {
        c.nresults = nresults;
        status = luaD_pcall(L, f_call, &c, savestack(L, c.func), func);
    } else {
        // A yieldable protected call: marked in the call record, recovered by resume.
        CallInfo* ci = L->ci;
        ci->u.c.k = k;
        ci->u.c.ctx = ctx;
        ci->extra = savestack(L, c.func);
        ci->u.c.old_allowhook = L->allowhook;
        ci->u.c.old_errfunc = L->errfunc;
        L->errfunc = func;
        ci->callstatus |= CIST_YPCALL;
        luaD_call(L, c.func, nresults, 1);
        // Reached only when the call returns normally. The flag is cleared and the caller's
        // handler restored.
        ci->callstatus &= lu_byte(~CIST_YPCALL);
        L->errfunc = ci->u.c.old_errfunc;
        status = LUA_OK;
    }
    adjustresults(L, nresults);
    return status;
}

int lua_load(lua_State* L, lua_Reader reader, void* data, const char* chunkname, const char* mode) {
    ZIO z;
    // A chunk loaded with no name is called "?".
    if (chunkname == nullptr) chunkname = "?";
    luaZ_init(L, &z, reader, data);
    int status = luaD_protectedparser(L, &z, chunkname, mode);
    if (status == LUA_OK) {
        LClosure* f = clLvalue(L->top - 1);
        // A chunk with exactly one upvalue gets the globals table there. The barrier covers an
        // upvalue already marked by the collector.
        if (f->nupvalues == 1) { // its first upvalue is the globals table
            setobj(L, lcl_upvals(f)[0]->v, globals_table(L));
            luaC_barrier(L, lcl_upvals(f)[0], globals_table(L));
        }
    }
    return status;
}

int lua_dump(lua_State* L, lua_Writer writer, void* data) {
    TValue* o = L->top - 1;
    // Only a Lua function at the top can be dumped. Anything else returns 1 and writes nothing.
    if (!ttisLclosure(o)) return 1;
    return luaU_dump(L, clLvalue(o)->p, writer, data, 0);
}

int lua_error(lua_State* L) {
    luaG_errormsg(L);
}

// ---- collector ----

int lua_gc(lua_State* L, int what, int data) {
    global_State* g = G(L);
    int res = 0;
    switch (what) {
    case LUA_GCSTOP: g->gcrunning = 0; break;
    case LUA_GCRESTART:
        luaE_setdebt(g, 0);
        g->gcrunning = 1;
        break;
    case LUA_GCCOLLECT: luaC_fullgc(L, 0); break;
    case LUA_GCCOUNT: res = int(gettotalbytes(g) >> 10); break;
    case LUA_GCCOUNTB: res = int(gettotalbytes(g) & 0x3ff); break;
    case LUA_GCSTEP:
        if (g->gckind == KGC_GEN) {
            res = g->GCestimate == 0; // the step will be a major collection
            luaC_forcestep(L);
        } else {
            // data counts kilobytes. In a running collector the current debt is added on top.
            l_mem debt = l_mem(data) * 1024 - GCSTEPSIZE;
            if (g->gcrunning) debt += g->GCdebt;
            luaE_setdebt(g, debt);
            luaC_forcestep(L);
            res = g->gcstate == GCSpause; // the step finished a cycle
        }
        break;
    case LUA_GCSETPAUSE:
        res = g->gcpause;
        g->gcpause = data;
        break;
    case LUA_GCSETSTEPMUL:
        res = g->gcstepmul;
        g->gcstepmul = data;
        break;
    case LUA_GCSETMAJORINC:
        res = g->gcmajorinc;
        g->gcmajorinc = data;
        break;
    case LUA_GCISRUNNING: res = g->gcrunning; break;
    case LUA_GCGEN: luaC_changemode(L, KGC_GEN); break;
    case LUA_GCINC: luaC_changemode(L, KGC_NORMAL); break;
    default: res = -1;
    }
    return res;
}

// ---- miscellany ----

int lua_next(lua_State* L, int idx) {
    StkId t = index2addr(L, idx);
    int more = luaH_next(L, hvalue(t), L->top - 1);
    if (more)
        api_incr_top(L);
    else
        L->top -= 1; // nothing to push
    return more;
}

void lua_concat(lua_State* L, int n) {
    // Two or more values are joined into one. n == 0 pushes an empty string, and n == 1 leaves the
    // value as it is.
    if (n >= 2) {
        luaC_checkGC(L);
        luaV_concat(L, n);
    } else if (n == 0) {
        setsvalue2s(L, L->top, luaS_newlstr(L, "", 0));
        api_incr_top(L);
    }
}

void lua_len(lua_State* L, int idx) {
    StkId t = index2addr(L, idx);
    // May run a length metamethod. The result is pushed either way.
    luaV_objlen(L, L->top, t);
    api_incr_top(L);
}

lua_Alloc lua_getallocf(lua_State* L, void** ud) {
    if (ud) *ud = G(L)->ud;
    return G(L)->frealloc;
}

void lua_setallocf(lua_State* L, lua_Alloc f, void* ud) {
    G(L)->ud = ud;
    G(L)->frealloc = f;
}

// Returns null when fi is not a closure or n is outside 1 to the upvalue count. A native closure's
// upvalues are named "". A Lua closure's name comes from its prototype, or "" when there is none.
// owner is the object that needs the write barrier: the closure for a native one, the UpVal for a
// Lua one.
static const char* aux_upvalue(StkId fi, int n, TValue** val, GCObject** owner = nullptr) {
    switch (ttype(fi)) {
    case LUA_TCCL: {
        CClosure* f = clCvalue(fi);
        if (!(1 <= n && n <= f->nupvalues)) return nullptr;
        *val = &ccl_upvalues(f)[n - 1];
        if (owner) *owner = f;
        return "";
    }
    case LUA_TLCL: {
        LClosure* f = clLvalue(fi);
        Proto* p = f->p;
        if (!(1 <= n && n <= p->sizeupvalues)) return nullptr;
        *val = lcl_upvals(f)[n - 1]->v;
        if (owner) *owner = lcl_upvals(f)[n - 1];
        TString* name = p->upvalues[n - 1].name;
        return name == nullptr ? "" : getstr(name);
    }
    default: return nullptr;
    }
}

const char* lua_getupvalue(lua_State* L, int funcindex, int n) {
    TValue* val = nullptr;
    const char* name = aux_upvalue(index2addr(L, funcindex), n, &val);
    if (name) {
        setobj2s(L, L->top, val);
        api_incr_top(L);
    }
    return name;
}

const char* lua_setupvalue(lua_State* L, int funcindex, int n) {
    TValue* val = nullptr;
    StkId fi = index2addr(L, funcindex);
    GCObject* owner = nullptr;
    const char* name = aux_upvalue(fi, n, &val, &owner);
    if (name) {
        // The value is popped only when the upvalue exists. Otherwise the stack is left as it was.
        L->top--;
        setobj(L, val, L->top);
        luaC_barrier(L, owner, L->top);
    }
    return name;
}

static UpVal** getupvalref(lua_State* L, int fidx, int n) {
    // The index must hold a Lua closure and n must be in range, since neither is checked.
    LClosure* f = clLvalue(index2addr(L, fidx));
    return &lcl_upvals(f)[n - 1];
}

void* lua_upvalueid(lua_State* L, int fidx, int n) {
    StkId fi = index2addr(L, fidx);
    switch (ttype(fi)) {
    // Two closures share an upvalue exactly when these identities are equal.
    case LUA_TLCL: return *getupvalref(L, fidx, n);
    case LUA_TCCL: return &ccl_upvalues(clCvalue(fi))[n - 1];
    default: return nullptr;
    }
}

void lua_upvaluejoin(lua_State* L, int fidx1, int n1, int fidx2, int n2) {
    UpVal** up1 = getupvalref(L, fidx1, n1);
    UpVal** up2 = getupvalref(L, fidx2, n2);
    *up1 = *up2;
    luaC_objbarrier(L, clLvalue(index2addr(L, fidx1)), *up2);
}

void print_table_state(lua_State* L, int idx) {
    Table* t = hvalue(index2addr(L, idx));
    // Prints one line for each i below the array part's size, "-" when luaH_getint(t, i) is nil.
    for (int i = 0; i < t->sizearray; i++)
        std::printf("  table el %d: %s\n", i, ttisnil(luaH_getint(t, i)) ? "-" : "!nill");
}
