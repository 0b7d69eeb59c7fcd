// Stand-ins for the debug module's error raising (plain type names, no variable
// names) until the real one lands; it replaces this file.
#include "lua_console_hooks.h"
#include "lua_debug.h"
#include "lua_do.h"
#include "lua_vm.h"

// Maps the frame's saved instruction position to a source line through the prototype's line table.
// Only Lua frames carry that position, which is why its caller checks isLua first.
static int currentline(CallInfo* ci) {
    Proto* p = clLvalue(ci->func)->p;
    return getfuncline(p, pcRel(ci->u.l.savedpc, p));
}

void luaG_errormsg(lua_State* L) {
    // The message sits on top. It is copied one slot up and the handler goes into its old slot, so
    // the handler receives the message as its only argument and its one result is what gets
    // thrown.
    if (L->errfunc != 0) { // a message handler: call it on the message
        StkId errfunc = restorestack(L, L->errfunc);
        // A handler that is not a function raises LUA_ERRERR instead of running.
        if (!ttisfunction(errfunc)) luaD_throw(L, LUA_ERRERR);
        setobjs2s(L, L->top, L->top - 1);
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
    // The line is recorded only for Lua frames; otherwise qubi6_runtime_line keeps whatever value
    // it had before.
    if (L->ci != nullptr && isLua(L->ci)) qubi6_runtime_line = currentline(L->ci);
    luaG_errormsg(L);
}

void luaG_typeerror(lua_State* L, const TValue* o, const char* op) {
    luaG_runerror(L, "attempt to %s a %s value", op, objtypename(o));
}

void luaG_stringmodifyerror(lua_State* L, const TValue* o) {
    luaG_runerror(L, "attempt to modify a %s value (strings are immutable)", objtypename(o));
}

void luaG_concaterror(lua_State* L, StkId p1, StkId p2) {
    // Blames the operand that cannot be concatenated: if the first is a string or a number, the
    // second is named.
    if (ttisstring(p1) || ttisnumber(p1)) p1 = p2;
    luaG_typeerror(L, p1, "concatenate");
}

void luaG_aritherror(lua_State* L, const TValue* p1, const TValue* p2) {
    TValue temp;
    if (luaV_tonumber(p1, &temp) == nullptr) p2 = p1; // the first operand is wrong
    luaG_typeerror(L, p2, "perform arithmetic on");
}

void luaG_ordererror(lua_State* L, const TValue* p1, const TValue* p2) {
    const char* t1 = objtypename(p1);
    const char* t2 = objtypename(p2);
    // The two names are compared as pointers, not as text.
    if (t1 == t2)
        luaG_runerror(L, "attempt to compare two %s values", t1);
    else
        luaG_runerror(L, "attempt to compare %s with %s", t1, t2);
}

int get_qubi6_line(int line) {
    return find_tab_line(line, nullptr) << 16;
}
int get_qubi6_tab(int line) {
    int tab = 0;
    find_tab_line(line, &tab);
    return tab << 16;
}
