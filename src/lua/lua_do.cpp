// Calls and control transfer: stack growth, call set-up and completion (Lua, native
// and fast native functions), raising errors as C++ exceptions, protected calls,
// resume and yield with continuations, and protected compilation.
#include <cstdlib>

#include "lua_debug.h"
#include "lua_do.h"
#include "lua_func.h"
#include "lua_gc.h"
#include "lua_lib.h"
#include "lua_mem.h"
#include "lua_opcodes.h"
#include "lua_string.h"
#include "lua_table.h"
#include "lua_tm.h"
#include "lua_vm.h"
#include "lua_zio.h"

// ---- raising and catching ----

static void seterrorobj(lua_State* L, int errcode, StkId oldtop) {
    switch (errcode) {
    case LUA_ERRMEM: setsvalue2s(L, oldtop, G(L)->memerrmsg); break;
    case LUA_ERRERR: setsvalue2s(L, oldtop, luaS_newliteral(L, "error in error handling")); break;
    default: setobjs2s(L, oldtop, L->top - 1); break; // the message is on top
    }
    L->top = oldtop + 1;
}

void luaD_throw(lua_State* L, int errcode) {
    if (L->errorJmp != nullptr) {
        L->errorJmp->status = errcode;
        throw lua_exception{L->errorJmp};
    }
    global_State* g = G(L);
    L->status = lu_byte(errcode); // the thread is dead
    if (g->mainthread->errorJmp != nullptr) {
        setobjs2s(L, g->mainthread->top++, L->top - 1);
        luaD_throw(g->mainthread, errcode);
    }
    if (g->panic) g->panic(L);
    std::abort();
}

// Runs f() with a recovery point; written as a template so that lua_resume gets its step
// inlined instead of called through a pointer.
template <typename F> [[gnu::always_inline]] static inline int runprotected(lua_State* L, F f) {
    unsigned short oldnCcalls = L->nCcalls;
    lua_longjmp lj;
    lj.status = LUA_OK;
    lj.previous = L->errorJmp;
    L->errorJmp = &lj;
    try {
        f();
    } catch (const lua_exception& t) {
        if (t.target != &lj) {
            L->errorJmp = lj.previous;
            L->nCcalls = oldnCcalls;
            throw;
        }
    }
    L->errorJmp = lj.previous;
    L->nCcalls = oldnCcalls;
    return lj.status;
}

int luaD_rawrunprotected(lua_State* L, Pfunc f, void* ud) {
    return runprotected(L, [=] { f(L, ud); });
}

// ---- the stack ----

static StkId movedslot(StkId p, const TValue* oldstack, StkId newstack) {
    return newstack +
           (reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(oldstack)) / sizeof(TValue);
}

static void correctstack(lua_State* L, const TValue* oldstack) {
    L->top = movedslot(L->top, oldstack, L->stack);
    for (GCObject* up = L->openupval; up != nullptr; up = up->next) {
        UpVal* uv = static_cast<UpVal*>(up);
        uv->v = movedslot(uv->v, oldstack, L->stack);
    }
    for (CallInfo* ci = L->ci; ci != nullptr; ci = ci->previous) {
        ci->top = movedslot(ci->top, oldstack, L->stack);
        ci->func = movedslot(ci->func, oldstack, L->stack);
        if (isLua(ci)) ci->u.l.base = movedslot(ci->u.l.base, oldstack, L->stack);
    }
}

void luaD_reallocstack(lua_State* L, int newsize) {
    TValue* oldstack = L->stack;
    int lim = L->stacksize;
    luaM_reallocvector(L, L->stack, size_t(lim), size_t(newsize));
    for (; lim < newsize; lim++)
        setnilvalue(L->stack + lim);
    L->stacksize = newsize;
    L->stack_last = L->stack + newsize - EXTRA_STACK;
    correctstack(L, oldstack);
}

void luaD_growstack(lua_State* L, int n) {
    int size = L->stacksize;
    if (size > LUAI_MAXSTACK) luaD_throw(L, LUA_ERRERR); // already at the error size
    int needed = int(L->top - L->stack) + n + EXTRA_STACK;
    int newsize = 2 * size;
    if (newsize > LUAI_MAXSTACK) newsize = LUAI_MAXSTACK;
    if (newsize < needed) newsize = needed;
    if (needed > LUAI_MAXSTACK) {
        luaD_reallocstack(L, ERRORSTACKSIZE); // room for the handlers
        luaG_runerror(L, "stack overflow");
    }
    luaD_reallocstack(L, newsize);
}

static int stackinuse(lua_State* L) {
    StkId lim = L->top;
    for (CallInfo* ci = L->ci; ci != nullptr; ci = ci->previous)
        if (lim < ci->top) lim = ci->top;
    return int(lim - L->stack) + 1;
}

void luaD_shrinkstack(lua_State* L) {
    int inuse = stackinuse(L);
    int goodsize = inuse + inuse / 8 + 2 * EXTRA_STACK;
    if (goodsize > LUAI_MAXSTACK) goodsize = LUAI_MAXSTACK;
    if (inuse > LUAI_MAXSTACK || goodsize >= L->stacksize) return;
    luaD_reallocstack(L, goodsize);
}

void luaD_hook(lua_State*, int, int) {} // no hook is ever dispatched

// ---- calls ----

static StkId tryfuncTM(lua_State* L, StkId func) {
    const TValue* tm = luaT_gettmbyobj(L, func, TM_CALL);
    if (!ttisfunction(tm)) luaG_typeerror(L, func, "call");
    ptrdiff_t funcr = savestack(L, func);
    for (StkId p = L->top; p > func; p--)
        setobjs2s(L, p, p - 1); // open a hole for the metamethod
    incr_top(L);
    func = restorestack(L, funcr);
    setobj2s(L, func, tm);
    return func;
}

int luaD_precall(lua_State* L, StkId func, int nresults) {
    ptrdiff_t funcr = savestack(L, func);
    switch (ttype(func)) {
    case LUA_TFCF: {
        // A fast native function: no call record; its result replaces the function.
        L->nargs = int32_t(L->top - func - 1);
        lua_Number r = lua_Number(fvalue(func)(L));
        func = restorestack(L, funcr);
        setnvalue(func, r);
        // Wanted results beyond the first are nil. The top covers them so that a
        // native caller (lua_call) finds as many values as it asked for; the virtual
        // machine resets the top after a fixed-count call anyway.
        for (int i = 1; i < nresults; i++)
            setnilvalue(func + i);
        L->top = func + (nresults > 1 ? nresults : 1);
        return 1;
    }
    case LUA_TLCF: return luaD_precallC(L, func, nresults, fvalue(func));
    case LUA_TCCL: return luaD_precallC(L, func, nresults, clCvalue(func)->f);
    case LUA_TLCL:
        luaD_precallLua(L, func, nresults, CIST_LUA);
        luaC_checkGC(L);
        return 0;
    default: func = tryfuncTM(L, func); return luaD_precall(L, func, nresults);
    }
}

void luaD_call(lua_State* L, StkId func, int nresults, int allowyield) {
    if (++L->nCcalls >= LUAI_MAXCCALLS) {
        if (L->nCcalls == LUAI_MAXCCALLS)
            luaG_runerror(L, "C stack overflow");
        else if (L->nCcalls >= LUAI_MAXCCALLS + (LUAI_MAXCCALLS >> 3))
            luaD_throw(L, LUA_ERRERR); // error while handling the overflow
    }
    if (!allowyield) L->nny++;
    if (luaD_precall(L, func, nresults) == 0) luaV_execute(L);
    if (!allowyield) L->nny--;
    L->nCcalls--;
}

int luaD_pcall(lua_State* L, Pfunc func, void* u, ptrdiff_t old_top, ptrdiff_t ef) {
    CallInfo* old_ci = L->ci;
    lu_byte old_allowhooks = L->allowhook;
    unsigned short old_nny = L->nny;
    ptrdiff_t old_errfunc = L->errfunc;
    L->errfunc = ef;
    int status = luaD_rawrunprotected(L, func, u);
    if (status != LUA_OK) {
        StkId oldtop = restorestack(L, old_top);
        luaF_close(L, oldtop);
        seterrorobj(L, status, oldtop);
        L->ci = old_ci;
        L->allowhook = old_allowhooks;
        L->nny = old_nny;
        luaD_shrinkstack(L);
    }
    L->errfunc = old_errfunc;
    return status;
}

// ---- coroutines ----

// Completes a native call interrupted by a yield (or recovered from an error) by
// running its continuation.
static void finishCcall(lua_State* L) {
    CallInfo* ci = L->ci;
    if (ci->callstatus & CIST_YPCALL) {
        ci->callstatus &= lu_byte(~CIST_YPCALL);
        L->errfunc = ci->u.c.old_errfunc;
    }
    if (ci->nresults == LUA_MULTRET && ci->top < L->top) ci->top = L->top;
    if (!(ci->callstatus & CIST_STAT)) ci->u.c.status = LUA_YIELD;
    ci->callstatus = lu_byte((ci->callstatus & ~(CIST_YIELDED | CIST_YPCALL | CIST_STAT)) | CIST_YIELDED);
    int n = ci->u.c.k(L);
    if (L->status == LUA_YIELD) return; // the continuation yielded again
    luaD_poscall(L, L->top - n);
}

// Yields from this level return with the thread's status set to LUA_YIELD: each step
// below stops there, and lua_resume reports the yield.
static void unroll(lua_State* L) {
    while (L->ci != &L->base_ci && L->status != LUA_YIELD) {
        if (!isLua(L->ci)) {
            finishCcall(L);
            continue;
        }
        // A call of a native that yielded is the usual case: its results are in place.
        CallInfo* ci = L->ci;
        Instruction inst = *(ci->u.l.savedpc - 1);
        if (GET_OPCODE(inst) != OP_CALL)
            luaV_finishOp(L);
        else if (GETARG_C(inst) - 1 >= 0)
            L->top = ci->top;
        luaV_execute(L);
    }
}

static CallInfo* findpcall(lua_State* L) {
    for (CallInfo* ci = L->ci; ci != nullptr; ci = ci->previous)
        if (ci->callstatus & CIST_YPCALL) return ci;
    return nullptr;
}

static int recover(lua_State* L, int status) {
    CallInfo* ci = findpcall(L);
    if (ci == nullptr) return 0;
    StkId oldtop = restorestack(L, ci->extra);
    luaF_close(L, oldtop);
    seterrorobj(L, status, oldtop);
    L->ci = ci;
    L->allowhook = ci->u.c.old_allowhook;
    L->nny = 0;
    luaD_shrinkstack(L);
    L->errfunc = ci->u.c.old_errfunc;
    ci->callstatus |= CIST_STAT;
    ci->u.c.status = lu_byte(status);
    return 1;
}

[[noreturn]] static void resume_error(lua_State* L, const char* msg, StkId firstArg) {
    L->top = firstArg;
    setsvalue2s(L, L->top, luaS_new(L, msg));
    incr_top(L);
    luaD_throw(L, -1);
}

static inline void resume(lua_State* L, StkId firstArg) {
    CallInfo* ci = L->ci;
    if (L->nCcalls >= LUAI_MAXCCALLS) resume_error(L, "C stack overflow", firstArg);
    if (L->status == LUA_OK) {
        if (ci != &L->base_ci) resume_error(L, "cannot resume non-suspended coroutine", firstArg);
        if (luaD_precall(L, firstArg - 1, LUA_MULTRET) == 0) luaV_execute(L);
    } else if (L->status != LUA_YIELD) {
        resume_error(L, "cannot resume dead coroutine", firstArg);
    } else {
        L->status = LUA_OK;
        ci->func = restorestack(L, ci->extra);
        if (isLua(ci)) {
            // Stopped by a forced slice yield: fetch the interrupted instruction again.
            // Resume arguments have no place to go; they must not move the frame's top.
            L->top = firstArg;
            luaV_execute(L);
        } else {
            if (ci->u.c.k != nullptr) {
                ci->u.c.status = LUA_YIELD;
                ci->callstatus |= CIST_YIELDED;
                int n = ci->u.c.k(L);
                if (L->status == LUA_YIELD) return;
                firstArg = L->top - n;
            }
            luaD_poscall(L, firstArg); // the resume arguments are the results
            // The usual case, a Lua function that called the native: run it on here
            // rather than through the general loop.
            CallInfo* lci = L->ci;
            if (isLua(lci)) {
                Instruction inst = *(lci->u.l.savedpc - 1);
                if (GET_OPCODE(inst) == OP_CALL) {
                    if (GETARG_C(inst) - 1 >= 0) L->top = lci->top;
                    luaV_execute(L);
                    if (L->status == LUA_YIELD || L->ci == &L->base_ci) return;
                }
            }
        }
        unroll(L);
    }
}

static bool errorstatus(int s) {
    return s > LUA_YIELD;
}

// Runs a resume step protected. A yield thrown from a nested native level arrives as the
// status; one made at the resume's own level returns normally with the thread suspended.
template <typename F> [[gnu::always_inline]] static inline int run_resume_step(lua_State* L, F step) {
    int status = runprotected(L, step);
    return status == LUA_OK && L->status == LUA_YIELD ? LUA_YIELD : status;
}

[[gnu::always_inline]] static inline int resume_thread(lua_State* L, lua_State* from, int nargs) {
    unsigned short oldnny = L->nny;
    unsigned short old_resume_ccalls = L->resume_ccalls;
    L->nCcalls = from ? static_cast<unsigned short>(from->nCcalls + 1) : 1;
    L->resume_ccalls = L->nCcalls;
    L->nny = 0; // yields are allowed
    StkId firstArg = L->top - nargs;
    int status = run_resume_step(L, [=] { resume(L, firstArg); });
    if (status == -1) {
        status = LUA_ERRRUN;
    } else {
        while (errorstatus(status) && recover(L, status))
            status = run_resume_step(L, [=] { unroll(L); });
        if (errorstatus(status)) {
            L->status = lu_byte(status);
            seterrorobj(L, status, L->top);
            L->ci->top = L->top;
        }
    }
    L->nny = oldnny;
    L->resume_ccalls = old_resume_ccalls;
    L->nCcalls--;
    return status;
}

int lua_resume(lua_State* L, lua_State* from, int nargs) {
    return resume_thread(L, from, nargs);
}

// lua_checkstack, without leaving the file when the room is there already (as at almost
// every resume).
static bool haveroom(lua_State* L, int n) {
    if (L->stack_last - L->top > n) {
        if (L->ci->top < L->top + n) L->ci->top = L->top + n;
        return true;
    }
    return lua_checkstack(L, n) != 0;
}

// lua_xmove, written here for the same reason.
static void movevalues(lua_State* from, lua_State* to, int n) {
    if (from == to) return;
    StkId src = from->top - n;
    from->top = src;
    for (int i = 0; i < n; i++)
        setobj2s(to, to->top++, src + i);
}

// Here rather than with the other coroutine functions so that the resume itself is
// inlined: fewer native calls in every round of resume and yield.
[[gnu::always_inline]] static inline int auxresume(lua_State* L, lua_State* co, int narg, bool ok_first) {
    if (!haveroom(co, narg)) {
        lua_pushstring(L, "corolib: too many arguments to resume");
        return -1;
    }
    if (co->status == LUA_OK && co->top == co->ci->func + 1) { // nothing to run
        lua_pushstring(L, "corolib: cannot resume dead coroutine");
        return -1;
    }
    movevalues(L, co, narg);
    int status = resume_thread(co, L, narg);
    if (status == LUA_OK || status == LUA_YIELD) {
        int nres = int(co->top - (co->ci->func + 1));
        if (!haveroom(L, nres + 1)) {
            co->top -= nres;
            lua_pushstring(L, "corolib: too many results to resume");
            return -1;
        }
        if (ok_first) {
            setbvalue(L->top, 1);
            L->top++;
        }
        movevalues(co, L, nres);
        return nres + ok_first;
    }
    movevalues(co, L, 1);
    return -1;
}

int luaD_auxresume(lua_State* L, lua_State* co, int narg, bool ok_first) {
    return auxresume(L, co, narg, ok_first);
}

int luaD_coresume(lua_State* L) {
    StkId arg = L->ci->func + 1;
    lua_State* co = arg < L->top && ttisthread(arg) ? thvalue(arg) : nullptr;
    if (co == nullptr) luaL_argerror(L, 1, "coroutine expected");
    int r = auxresume(L, co, int(L->top - arg) - 1, true);
    if (r < 0) {
        lua_pushboolean(L, 0);
        lua_insert(L, -2);
        return 2;
    }
    return r;
}

int lua_yieldk(lua_State* L, int nresults, int ctx, lua_CFunction k) {
    CallInfo* ci = L->ci;
    if (L->nny > 0) {
        if (L != G(L)->mainthread)
            luaG_runerror(L, "attempt to yield across a C-call boundary");
        else
            luaG_runerror(L, "attempt to yield from outside a coroutine");
    }
    L->status = LUA_YIELD;
    ci->extra = savestack(L, ci->func);
    if (isLua(ci)) return 0; // a forced slice yield: the virtual machine completes it
    ci->u.c.k = k;
    if (k != nullptr) ci->u.c.ctx = ctx;
    ci->func = L->top - nresults - 1; // the yielded values are the frame's top
    // Called by the resumed thread's own interpreter loop (or by resume itself): the
    // native returns this through luaD_precall, which sees the status and stops there.
    // Deeper, native frames stand in between and the yield unwinds them.
    if (L->nCcalls == L->resume_ccalls) return -1;
    luaD_throw(L, LUA_YIELD);
}

// ---- protected compilation ----

struct SParser {
    ZIO* z;
    Mbuffer buff;
    Dyndata dyd;
    const char* mode;
    const char* name;
};

static void checkmode(lua_State* L, const char* mode, const char* x) {
    if (mode != nullptr && std::strchr(mode, x[0]) == nullptr) {
        luaO_pushfstring(L, "attempt to load a %s chunk (mode is '%s')", x, mode);
        luaD_throw(L, LUA_ERRSYNTAX);
    }
}

static void f_parser(lua_State* L, void* ud) {
    SParser* p = static_cast<SParser*>(ud);
    int c = zgetc(p->z);
    LClosure* cl;
    if (c == 27) { // the escape byte starts a binary chunk
        checkmode(L, p->mode, "binary");
        cl = luaU_undump(L, p->z, &p->buff, p->name);
    } else {
        checkmode(L, p->mode, "text");
        cl = luaY_parser(L, p->z, &p->buff, &p->dyd, p->name, c);
    }
    for (int i = 0; i < cl->nupvalues; i++) {
        UpVal* up = luaF_newupval(L);
        lcl_upvals(cl)[i] = up;
        luaC_objbarrier(L, cl, up);
    }
}

int luaD_protectedparser(lua_State* L, ZIO* z, const char* name, const char* mode) {
    L->nny++; // no yields while compiling
    SParser p;
    p.z = z;
    p.name = name;
    p.mode = mode;
    p.dyd.actvar.arr = nullptr;
    p.dyd.actvar.size = 0;
    p.dyd.actvar.n = 0;
    p.dyd.gt.arr = nullptr;
    p.dyd.gt.size = 0;
    p.dyd.gt.n = 0;
    p.dyd.label.arr = nullptr;
    p.dyd.label.size = 0;
    p.dyd.label.n = 0;
    luaZ_initbuffer(L, &p.buff);
    int status = luaD_pcall(L, f_parser, &p, savestack(L, L->top), L->errfunc);
    luaZ_freebuffer(L, &p.buff);
    luaM_freearray(L, p.dyd.actvar.arr, size_t(p.dyd.actvar.size));
    luaM_freearray(L, p.dyd.gt.arr, size_t(p.dyd.gt.size));
    luaM_freearray(L, p.dyd.label.arr, size_t(p.dyd.label.size));
    L->nny--;
    return status;
}
