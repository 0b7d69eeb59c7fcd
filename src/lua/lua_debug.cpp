// The debug interface and the road of every runtime error: call levels, function
// information, locals, hooks that are stored but never called, the guesser that names
// the variable behind a failing operation, and the traceback function "trace".
#include <cstring>

#include "lua_console_hooks.h"
#include "lua_debug.h"
#include "lua_do.h"
#include "lua_func.h"
#include "lua_lib.h"
#include "lua_opcodes.h"
#include "lua_string.h"
#include "lua_table.h"
#include "lua_vm.h"

// Valid only for a Lua call. It gives the index of the instruction being executed, taken from the
// frame's saved pc relative to the prototype's code.
static int currentpc(CallInfo* ci) {
    return pcRel(ci->u.l.savedpc, clLvalue(ci->func)->p);
}

static int currentline(CallInfo* ci) {
    return getfuncline(clLvalue(ci->func)->p, currentpc(ci));
}

// ---- hooks: stored, never dispatched ----

int lua_sethook(lua_State* L, lua_Hook func, int mask, int count) {
    // A null function or a zero mask turns hooks fully off, so the stored pair cannot be a
    // function with no events or events with no function.
    if (func == nullptr || mask == 0) {
        mask = 0;
        func = nullptr;
    }
    if (isLua(L->ci)) L->oldpc = L->ci->u.l.savedpc;
    L->hook = func;
    // basehookcount keeps the requested count that lua_gethookcount reports; hookcount starts as
    // the same value.
    L->basehookcount = count;
    L->hookcount = count;
    L->hookmask = lu_byte(mask);
    return 1;
}
lua_Hook lua_gethook(lua_State* L) {
    return L->hook;
}
int lua_gethookmask(lua_State* L) {
    return L->hookmask;
}
int lua_gethookcount(lua_State* L) {
    return L->basehookcount;
}

// ---- levels and locals ----

int lua_getstack(lua_State* L, int level, lua_Debug* ar) {
    // Walks back one frame per level from the running call; level 0 is the running function.
    // base_ci is never reported. For example, asking for level 2 when only one frame lies above
    // base_ci returns 0.
    if (level < 0) return 0;
    CallInfo* ci = L->ci;
    for (; level > 0 && ci != &L->base_ci; ci = ci->previous)
        level--;
    if (level == 0 && ci != &L->base_ci) {
        ar->i_ci = ci;
        return 1;
    }
    return 0;
}

// Extra arguments lie between func + nparams and base, and n counts them from 1. For example, with
// nparams = 1 and base - func = 4, n may be 1 or 2; n = 3 reaches the limit and gives null.
static const char* findvararg(CallInfo* ci, int n, StkId* pos) {
    int nparams = clLvalue(ci->func)->p->numparams;
    if (n >= ci->u.l.base - ci->func - nparams) return nullptr;
    *pos = ci->func + nparams + n;
    return "(*vararg)";
}

// n counts from 1. A negative n in a Lua frame addresses a vararg instead. Unnamed slots inside
// the frame become "(*temporary)": the frame ends at L->top for the running call, otherwise at the
// next call's function slot. C frames have no names, so they only ever get temporaries.
static const char* findlocal(lua_State* L, CallInfo* ci, int n, StkId* pos) {
    const char* name = nullptr;
    StkId base;
    if (isLua(ci)) {
        if (n < 0) return findvararg(ci, -n, pos);
        base = ci->u.l.base;
        name = luaF_getlocalname(clLvalue(ci->func)->p, n, currentpc(ci));
    } else {
        base = ci->func + 1;
    }
    if (name == nullptr) {
        StkId limit = (ci == L->ci) ? L->top : ci->next->func;
        if (limit - base >= n && n > 0)
            name = "(*temporary)";
        else
            return nullptr;
    }
    *pos = base + (n - 1);
    return name;
}

// With a null record, only parameter names are reported, read at pc 0 from the Lua function on
// top; nothing is pushed. Otherwise the value is pushed only when a name is found.
const char* lua_getlocal(lua_State* L, const lua_Debug* ar, int n) {
    if (ar == nullptr) { // parameter names of the function on top
        if (!ttisLclosure(L->top - 1)) return nullptr;
        return luaF_getlocalname(clLvalue(L->top - 1)->p, n, 0);
    }
    StkId pos = nullptr;
    const char* name = findlocal(L, ar->i_ci, n, &pos);
    if (name) {
        setobj2s(L, L->top, pos);
        incr_top(L);
    }
    return name;
}

// The top value is popped even when no local matches, so the caller's stack shrinks by one either
// way.
const char* lua_setlocal(lua_State* L, const lua_Debug* ar, int n) {
    StkId pos = nullptr;
    const char* name = findlocal(L, ar->i_ci, n, &pos);
    if (name) setobjs2s(L, pos, L->top - 1);
    L->top--;
    return name;
}

// ---- function information ----

static void funcinfo(lua_Debug* ar, const TValue* cl) {
    if (!ttisLclosure(cl)) {
        ar->source = "=[C]";
        ar->linedefined = -1;
        ar->lastlinedefined = -1;
        ar->what = "C";
    } else {
        Proto* p = clLvalue(cl)->p;
        ar->source = p->source ? getstr(p->source) : "=?";
        ar->linedefined = p->linedefined;
        ar->lastlinedefined = p->lastlinedefined;
        ar->what = (ar->linedefined == 0) ? "main" : "Lua";
    }
    luaO_chunkid(ar->short_src, ar->source, LUA_IDSIZE);
}

// Each line number that has an instruction becomes a key mapped to true, so repeated lines
// collapse into one entry. A non-Lua function pushes nil instead.
static void collectvalidlines(lua_State* L, const TValue* f) {
    if (f == nullptr || !ttisLclosure(f)) {
        setnilvalue(L->top);
        incr_top(L);
        return;
    }
    Proto* p = clLvalue(f)->p;
    Table* t = luaH_new(L);
    sethvalue(L, L->top, t);
    incr_top(L);
    TValue v;
    setbvalue(&v, 1);
    for (int i = 0; i < p->sizelineinfo; i++)
        luaH_setint(L, t, p->lineinfo[i], &v);
}

static const char* getfuncname(lua_State* L, CallInfo* ci, const char** name);

// Letters are handled one at a time. An unknown letter sets status to 0 but the rest are still
// filled in. 'L' and 'f' push values, so lua_getinfo handles them after this loop. Non-Lua
// functions report 0 parameters and vararg true; a value that is no closure reports 0 upvalues.
static int auxgetinfo(lua_State* L, const char* what, lua_Debug* ar, const TValue* f, CallInfo* ci) {
    int status = 1;
    bool closure = f != nullptr && (ttisLclosure(f) || ttisCclosure(f));
    for (; *what; what++) {
        switch (*what) {
        case 'S': funcinfo(ar, f); break;
        case 'l': ar->currentline = (ci && isLua(ci)) ? currentline(ci) : -1; break;
        case 'u':
            ar->nups = closure ? (ttisLclosure(f) ? clLvalue(f)->nupvalues : clCvalue(f)->nupvalues) : 0;
            if (!closure || !ttisLclosure(f)) {
                ar->isvararg = 1;
                ar->nparams = 0;
            } else {
                ar->isvararg = char(clLvalue(f)->p->is_vararg);
                ar->nparams = clLvalue(f)->p->numparams;
            }
            break;
        case 't': ar->istailcall = ci ? char(ci->callstatus & CIST_TAIL) : 0; break;
        case 'n':
            // The name is guessed from the caller's current instruction, so it is skipped for tail
            // calls and for callers that are not Lua. No guess yields the empty namewhat and a
            // null name.
            if (ci != nullptr && !(ci->callstatus & CIST_TAIL) && ci->previous != nullptr &&
                isLua(ci->previous))
                ar->namewhat = getfuncname(L, ci->previous, &ar->name);
            else
                ar->namewhat = nullptr;
            if (ar->namewhat == nullptr) {
                ar->namewhat = "";
                ar->name = nullptr;
            }
            break;
        case 'L':
        case 'f': break;
        default: status = 0;
        }
    }
    return status;
}

int lua_getinfo(lua_State* L, const char* what, lua_Debug* ar) {
    CallInfo* ci = nullptr;
    StkId func;
    // The '>' form pops the function from the top. Otherwise the frame comes from ar->i_ci as
    // filled in by lua_getstack.
    if (*what == '>') {
        func = L->top - 1;
        what++;
        L->top--;
    } else {
        ci = ar->i_ci;
        func = ci->func;
    }
    TValue f = *func; // the slot may be reused by the pushes below
    int status = auxgetinfo(L, what, ar, &f, ci);
    // 'f' is pushed before 'L', which is the order db_getinfo relies on when it takes values off
    // the stack.
    if (std::strchr(what, 'f')) {
        setobj2s(L, L->top, &f);
        incr_top(L);
    }
    if (std::strchr(what, 'L')) collectvalidlines(L, &f);
    return status;
}

// ---- the name guesser ----

static const char* upvalname(Proto* p, int uv) {
    // Upvalues without a recorded name show as "?".
    TString* s = p->upvalues[uv].name;
    return s == nullptr ? "?" : getstr(s);
}

static int filterpc(int pc, int jmptarget) {
    return pc < jmptarget ? -1 : pc; // a setting inside conditional code is not known
}

// The last instruction before lastpc that sets register reg, or -1.
static int findsetreg(Proto* p, int lastpc, int reg) {
    int setreg = -1;
    int jmptarget = 0;
    // The scan always starts at instruction 0 and keeps the last matching setter before lastpc.
    for (int pc = 0; pc < lastpc; pc++) {
        Instruction i = p->code[pc];
        OpCode op = GET_OPCODE(i);
        int a = GETARG_A(i);
        bool change;
        switch (op) {
        // LOADNIL writes registers a through a + B. For example, a = 2 and B = 3 cover registers 2
        // to 5.
        case OP_LOADNIL: change = a <= reg && reg <= a + GETARG_B(i); break;
        case OP_TFORCALL: change = reg >= a + 2; break;
        case OP_CALL:
        // A call may write any number of results from a upward, so every register at or above a
        // counts as set.
        case OP_TAILCALL: change = reg >= a; break;
        case OP_JMP: {
            int dest = pc + 1 + GETARG_sBx(i);
            // Only forward jumps that land at or before lastpc raise jmptarget. A setter found
            // before that target is then reported as unknown by filterpc.
            if (pc < dest && dest <= lastpc && dest > jmptarget) jmptarget = dest;
            change = false;
            break;
        }
        case OP_TEST: change = reg == a; break;
        // For other opcodes, a setter is any opcode whose mode marks A as written and whose A
        // equals reg.
        default: change = testAMode(op) && reg == a; break;
        }
        if (change) setreg = filterpc(pc, jmptarget);
    }
    return setreg;
}

static const char* getobjname(Proto* p, int lastpc, int reg, const char** name);

// The name of the key operand c (a string constant, or a register holding one).
static void kname(Proto* p, int pc, int c, const char** name) {
    if (ISK(c)) {
        const TValue* kv = &p->k[INDEXK(c)];
        *name = ttisstring(kv) ? svalue(kv) : "?";
        return;
    }
    // A register key can only be named when the instruction that loaded it was a string constant.
    const char* what = getobjname(p, pc, c, name);
    if (!(what && *what == 'c')) *name = "?"; // only a constant names a key
}

static const char* getobjname(Proto* p, int lastpc, int reg, const char** name) {
    *name = luaF_getlocalname(p, reg + 1, lastpc);
    if (*name) return "local";
    int pc = findsetreg(p, lastpc, reg);
    if (pc == -1) return nullptr;
    Instruction i = p->code[pc];
    switch (GET_OPCODE(i)) {
    case OP_MOVE: {
        int b = GETARG_B(i);
        // A copy is followed only from a lower register, recursing from the MOVE's own position.
        if (b < GETARG_A(i)) return getobjname(p, pc, b, name);
        break;
    }
    case OP_GETTABUP:
    case OP_GETTABLE: {
        int k = GETARG_C(i);
        int t = GETARG_B(i);
        const char* vn = (GET_OPCODE(i) == OP_GETTABLE) ? luaF_getlocalname(p, t + 1, pc) : upvalname(p, t);
        kname(p, pc, k, name);
        // A table read through a variable named _ENV is reported as a global; any other table read
        // is reported as a field.
        return (vn && std::strcmp(vn, "_ENV") == 0) ? "global" : "field";
    }
    case OP_GETUPVAL: *name = upvalname(p, GETARG_B(i)); return "upvalue";
    case OP_LOADK:
    case OP_LOADKX: {
        // LOADKX keeps its constant index in the Ax field of the following instruction.
        int b = (GET_OPCODE(i) == OP_LOADK) ? GETARG_Bx(i) : GETARG_Ax(p->code[pc + 1]);
        if (ttisstring(&p->k[b])) {
            *name = svalue(&p->k[b]);
            return "constant";
        }
        break;
    }
    case OP_SELF: kname(p, pc, GETARG_C(i), name); return "method";
    default: break;
    }
    return nullptr;
}

// Names a called function from the caller's current instruction: a call names the register that
// held the callee, and operators name their metamethod event.
static const char* getfuncname(lua_State* L, CallInfo* ci, const char** name) {
    Proto* p = clLvalue(ci->func)->p;
    int pc = currentpc(ci);
    Instruction i = p->code[pc];
    TMS tm;
    OpCode op = GET_OPCODE(i);
    switch (op) {
    case OP_CALL:
    case OP_TAILCALL: return getobjname(p, pc, GETARG_A(i), name);
    case OP_TFORCALL: *name = "for iterator"; return "for iterator";
    case OP_SELF:
    case OP_GETTABUP:
    case OP_GETTABLE: tm = TM_INDEX; break;
    case OP_SETTABUP:
    case OP_SETTABLE: tm = TM_NEWINDEX; break;
    case OP_LEN: tm = TM_LEN; break;
    case OP_CONCAT: tm = TM_CONCAT; break;
    case OP_EQ: tm = TM_EQ; break;
    case OP_LT: tm = TM_LT; break;
    case OP_LE: tm = TM_LE; break;
    default:
        if (op >= OP_ADD && op <= OP_UNM) { // the operators, in event order
            // For example, OP_ADD + 2 maps to TM_ADD + 2; this holds only while both enums list
            // the arithmetic operators in the same order.
            tm = TMS(TM_ADD + (op - OP_ADD));
            break;
        }
        return nullptr;
    }
    *name = getstr(G(L)->tmname[tm]);
    return "metamethod";
}

// ---- runtime errors ----

static bool isinstack(CallInfo* ci, const TValue* o) {
    // Only a pointer into the current frame's registers, from base up to ci->top, can be turned
    // into a register number for getobjname.
    for (StkId p = ci->u.l.base; p < ci->top; p++)
        if (o == p) return true;
    return false;
}

static const char* getupvalname(CallInfo* ci, const TValue* o, const char** name) {
    LClosure* c = clLvalue(ci->func);
    for (int i = 0; i < c->nupvalues; i++) {
        // Upvalues are matched by the address of the value slot, not by the value.
        if (lcl_upvals(c)[i]->v == o) {
            *name = upvalname(c->p, i);
            return "upvalue";
        }
    }
    return nullptr;
}

void luaG_typeerror(lua_State* L, const TValue* o, const char* op) {
    CallInfo* ci = L->ci;
    const char* name = nullptr;
    const char* kind = nullptr;
    const char* t = objtypename(o);
    // An upvalue name is tried first and then a register name. Both need a Lua frame, so errors
    // raised in C functions get the unnamed message.
    if (isLua(ci)) {
        kind = getupvalname(ci, o, &name);
        if (!kind && isinstack(ci, o))
            kind = getobjname(clLvalue(ci->func)->p, currentpc(ci), int(o - ci->u.l.base), &name);
    }
    if (kind) {
        // With a name, indexing a string becomes, for example, "attempt to modify local 's'
        // (strings are immutable)". A nil global 'x' instead gives "attempt to index global 'x' (a
        // nil value)".
        if (std::strcmp(op, "index") == 0 && std::strcmp(t, "string") == 0)
            luaG_runerror(L, "attempt to modify %s '%s' (strings are immutable)", kind, name);
        luaG_runerror(L, "attempt to %s %s '%s' (a %s value)", op, kind, name, t);
    }
    luaG_runerror(L, "attempt to %s a %s value", op, t);
}

void luaG_stringmodifyerror(lua_State* L, const TValue* o) {
    luaG_typeerror(L, o, "index");
}

void luaG_concaterror(lua_State* L, StkId p1, StkId p2) {
    // A string or number first operand can be concatenated, so the second operand is blamed.
    if (ttisstring(p1) || ttisnumber(p1)) p1 = p2;
    luaG_typeerror(L, p1, "concatenate");
}

void luaG_aritherror(lua_State* L, const TValue* p1, const TValue* p2) {
    TValue temp;
    // The first operand is blamed when it fails to convert to a number; otherwise the second is.
    if (luaV_tonumber(p1, &temp) == nullptr) p2 = p1; // the first operand is wrong
    luaG_typeerror(L, p2, "perform arithmetic on");
}

void luaG_ordererror(lua_State* L, const TValue* p1, const TValue* p2) {
    const char* t1 = objtypename(p1);
    const char* t2 = objtypename(p2);
    // The two type-name pointers are compared. For two tables this gives "attempt to compare two
    // table values".
    if (t1 == t2) luaG_runerror(L, "attempt to compare two %s values", t1);
    luaG_runerror(L, "attempt to compare %s with %s", t1, t2);
}

void luaG_errormsg(lua_State* L) {
    // With a handler set, the message on top is shifted up, the handler is placed under it, and
    // the handler is called with one result that replaces the message. A handler that is not a
    // function throws LUA_ERRERR instead.
    if (L->errfunc != 0) {
        StkId errfunc = restorestack(L, L->errfunc);
        if (!ttisfunction(errfunc)) luaD_throw(L, LUA_ERRERR);
        setobjs2s(L, L->top, L->top - 1); // the message moves up
        setobjs2s(L, L->top - 1, errfunc);
        incr_top(L);
        luaD_call(L, L->top - 2, 1, 0);
    }
    luaD_throw(L, LUA_ERRRUN);
}

void luaG_runerror(lua_State* L, const char* fmt, ...) {
    va_list argp;
    va_start(argp, fmt);
    luaO_pushvfstring(L, fmt, argp);
    va_end(argp);
    // No position prefix: the line goes to the console's report instead.
    if (isLua(L->ci)) qubi6_runtime_line = currentline(L->ci);
    luaG_errormsg(L);
}

// ---- code-tab lines for compile-time messages ----

int get_qubi6_line(int line) {
    return int(uint32_t(find_tab_line(line, nullptr)) << 16);
}

int get_qubi6_tab(int line) {
    int tab = 0;
    find_tab_line(line, &tab);
    return int(uint32_t(tab) << 16);
}

// ---- the traceback function ("trace") ----

int db_traceback(lua_State* L) {
    int arg = 0;
    lua_State* L1 = L;
    if (lua_type(L, 1) == LUA_TTHREAD) {
        arg = 1;
        L1 = lua_tothread(L, 1);
    }
    const char* msg = lua_tostring(L, arg + 1);
    // A value that is neither text nor a number, such as a table, is returned unchanged; a number
    // is converted to text by lua_tostring.
    if (msg == nullptr && !lua_isnoneornil(L, arg + 1)) { // a value that is no text
        lua_pushvalue(L, arg + 1);
        return 1;
    }
    // On the own thread, the default level 1 leaves this function itself out of the trace; another
    // thread starts at its level 0.
    int level = int(luaL_optinteger(L, arg + 2, (L == L1) ? 1 : 0));
    luaL_traceback(L, L1, msg, level);
    return 1;
}
