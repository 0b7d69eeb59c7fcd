// Calls, errors and resumption: the value stack and its growth, call set-up and
// completion, raising and catching (C++ exceptions), protected calls and compilation.
#pragma once

#include "lua_gc.h"
#include "lua_state.h"
#include "lua_zio.h"

// The stack test written before every push of unknown size.
void luaD_growstack(lua_State* L, int n);
inline void luaD_checkstack(lua_State* L, int n) {
    if (L->stack_last - L->top <= n) luaD_growstack(L, n);
}
inline void incr_top(lua_State* L) {
    L->top++;
    luaD_checkstack(L, 0);
}

typedef void (*Pfunc)(lua_State* L, void* ud);

int luaD_protectedparser(lua_State* L, ZIO* z, const char* name, const char* mode);
void luaD_hook(lua_State* L, int event, int line);
// 0: a Lua function is set up for the loop to run; 1: a native call is complete; 2: the
// native yielded at the resume's own level and its call record stays current.
int luaD_precall(lua_State* L, StkId func, int nresults);

// A vararg function's frame starts above its actual arguments: the fixed parameters move
// up there, their old slots cleared. Inline because every call of such a function (the
// wrappers of the program header among them) passes here. The stack may move.
[[gnu::always_inline]] inline StkId luaD_adjustvarargs(lua_State* L, Proto* p, int actual) {
    luaD_checkstack(L, p->maxstacksize);
    StkId base = L->top;
    StkId fixed = base - actual;
    StkId to = base;
    for (int i = 0, n = p->numparams; i < n; i++) {
        setobjs2s(L, to++, fixed + i);
        setnilvalue(fixed + i);
    }
    L->top = to;
    return base;
}

// The call record of the Lua function at func, its arguments above it up to the top:
// missing parameters become nil and the frame gets its room. The caller checks the
// collector after it, as for every call. Written here so the interpreter loop can make
// Lua-to-Lua calls without leaving the loop; it passes its re-entry mark in the status.
[[gnu::always_inline]] inline CallInfo* luaD_precallLua(lua_State* L, StkId func, int nresults,
                                                        lu_byte callstatus) {
    Proto* p = clLvalue(func)->p;
    if (L->stack_last - L->top <= p->maxstacksize) {
        ptrdiff_t funcr = savestack(L, func);
        luaD_growstack(L, p->maxstacksize);
        func = restorestack(L, funcr);
    }
    int n = int(L->top - func - 1);
    for (; n < p->numparams; n++)
        setnilvalue(L->top++);
    StkId base = func + 1;
    if (p->is_vararg) {
        ptrdiff_t funcr = savestack(L, func);
        base = luaD_adjustvarargs(L, p, n);
        func = restorestack(L, funcr);
    }
    CallInfo* ci = next_ci(L);
    ci->nresults = short(nresults);
    ci->func = func;
    ci->u.l.base = base;
    ci->top = base + p->maxstacksize;
    ci->u.l.savedpc = p->code;
    ci->callstatus = callstatus;
    L->top = ci->top;
    return ci;
}
// Ends the current call: its wanted results move down to where the function was.
inline int luaD_poscall(lua_State* L, StkId firstResult) {
    CallInfo* ci = L->ci;
    StkId res = ci->func;
    int wanted = ci->nresults;
    L->ci = ci->previous;
    int i = wanted;
    for (; i != 0 && firstResult < L->top; i--)
        setobjs2s(L, res++, firstResult++);
    while (i-- > 0)
        setnilvalue(res++);
    L->top = res;
    return wanted - LUA_MULTRET; // 0 exactly when all results were wanted
}

// The call of the native function f at func, its arguments above it up to the top: 1
// when it completed, 2 when it yielded at the resume's own level (its call record stays
// current). Written here so that the interpreter loop calls natives without a call of
// its own in between.
[[gnu::always_inline]] inline int luaD_precallC(lua_State* L, StkId func, int nresults, lua_CFunction f) {
    L->nargs = int32_t(L->top - func - 1);
    if (L->stack_last - L->top <= LUA_MINSTACK) {
        ptrdiff_t funcr = savestack(L, func);
        luaD_growstack(L, LUA_MINSTACK);
        func = restorestack(L, funcr);
    }
    CallInfo* ci = next_ci(L);
    ci->nresults = short(nresults);
    ci->func = func;
    ci->top = L->top + LUA_MINSTACK;
    ci->callstatus = 0;
    luaC_checkGC(L);
    int n = f(L);
    if (L->status == LUA_YIELD) return 2; // yielded without a throw: the record stays
    luaD_poscall(L, L->top - n);
    return 1;
}
// Resumes co with narg values from L. Yielded or returned values land on L, above a true
// when ok_first (which the count returned includes); otherwise -1 with the message or
// error value on L's top.
int luaD_auxresume(lua_State* L, lua_State* co, int narg, bool ok_first);
// The coroutine library's resume: true and the values, or false and the message.
int luaD_coresume(lua_State* L);
void luaD_call(lua_State* L, StkId func, int nresults, int allowyield);
int luaD_pcall(lua_State* L, Pfunc func, void* u, ptrdiff_t oldtop, ptrdiff_t ef);
void luaD_reallocstack(lua_State* L, int newsize);
void luaD_shrinkstack(lua_State* L);
[[noreturn]] void luaD_throw(lua_State* L, int errcode);
int luaD_rawrunprotected(lua_State* L, Pfunc f, void* ud);
