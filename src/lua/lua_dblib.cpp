// The debug library, carried but never opened (its traceback, db_traceback, is the one
// function the console binds): metatables, user values, the registry, function and level
// information, locals, upvalues and hooks, which are stored but never called.
#include <cstdio>
#include <cstring>

#include "lua_lib.h"

namespace {

// This is the registry field that holds the table of hooks keyed by thread; gethooktable creates
// it on first use.
constexpr const char* HOOKKEY = "_HKEY";

// Hands the registry table itself to the script, so every registry entry becomes readable and
// writable.
int db_getregistry(lua_State* L) {
    lua_pushvalue(L, LUA_REGISTRYINDEX);
    return 1;
}

// luaL_checkany raises an error when no argument is given. A value without a metatable yields nil,
// so there is always exactly one result.
int db_getmetatable(lua_State* L) {
    luaL_checkany(L, 1);
    if (!lua_getmetatable(L, 1)) lua_pushnil(L);
    return 1;
}

// lua_settop(L, 2) drops extra arguments and pads a missing second argument with nil. That leaves
// the new metatable (or nil) on top for lua_setmetatable to pop, which leaves argument 1 as the
// returned value.
int db_setmetatable(lua_State* L) {
    int t = lua_type(L, 2);
    if (t != LUA_TNIL && t != LUA_TTABLE) luaL_argerror(L, 2, "nil or table expected");
    lua_settop(L, 2);
    lua_setmetatable(L, 1);
    return 1; // the value
}

// Anything that is not a full userdata, light userdata included, gives nil instead of an error.
int db_getuservalue(lua_State* L) {
    if (lua_type(L, 1) != LUA_TUSERDATA)
        lua_pushnil(L);
    else
        lua_getuservalue(L, 1);
    return 1;
}

// Light userdata is tested first only to give a more precise message than the generic type check.
// lua_settop(L, 2) pads a missing value with nil, so lua_setuservalue then receives nil.
int db_setuservalue(lua_State* L) {
    if (lua_type(L, 1) == LUA_TLIGHTUSERDATA)
        luaL_argerror(L, 1, "full userdata expected, got light userdata");
    luaL_checktype(L, 1, LUA_TUSERDATA);
    if (!lua_isnoneornil(L, 2)) luaL_checktype(L, 2, LUA_TTABLE);
    lua_settop(L, 2);
    lua_setuservalue(L, 1);
    return 1;
}

// The three settabs helpers push a value and store it into the table just below it, so the
// caller's result table must be on top of L.
void settabss(lua_State* L, const char* key, const char* value) {
    lua_pushstring(L, value);
    lua_setfield(L, -2, key);
}

void settabsi(lua_State* L, const char* key, int value) {
    lua_pushinteger(L, value);
    lua_setfield(L, -2, key);
}

void settabsb(lua_State* L, const char* key, int value) {
    lua_pushboolean(L, value);
    lua_setfield(L, -2, key);
}

// The thread a function works on: the first argument when it is a thread (*arg is then
// 1 and the other arguments count from 2), else the running one.
lua_State* getthread(lua_State* L, int* arg) {
    if (lua_type(L, 1) == LUA_TTHREAD) {
        *arg = 1;
        return lua_tothread(L, 1);
    }
    *arg = 0;
    return L;
}

// Moves the value that lua_getinfo pushed on L1 into the table on L's top as field fname.
void treatstackoption(lua_State* L, lua_State* L1, const char* fname) {
    // On the same thread the stack is [value, table]. Copying the value up and removing the
    // original leaves [table, value], which is what lua_setfield(L, -2) needs. On another thread
    // the value sits on L1 and is moved across instead.
    if (L == L1) {
        lua_pushvalue(L, -2);
        lua_remove(L, -3);
    } else {
        lua_xmove(L1, L, 1);
    }
    lua_setfield(L, -2, fname);
}

// The default options "flnStu" omit 'L'. lua_isnumber also accepts numeric strings, so "2" is
// taken as a level.
int db_getinfo(lua_State* L) {
    lua_Debug ar;
    int arg;
    lua_State* L1 = getthread(L, &arg);
    const char* options = luaL_optstring(L, arg + 2, "flnStu");
    if (lua_isnumber(L, arg + 1)) {
        // With a level, ">" would take a function off a stack that holds none.
        if (options[0] == '>') return luaL_argerror(L, arg + 2, "invalid option");
        if (!lua_getstack(L1, int(lua_tointeger(L, arg + 1)), &ar)) {
            lua_pushnil(L); // no such level
            return 1;
        }
    } else if (lua_isfunction(L, arg + 1)) {
        // The prefixed string stays on L's stack so that options keeps pointing at live text. The
        // function moves to L1, where lua_getinfo's '>' mode pops it.
        lua_pushfstring(L, ">%s", options);
        options = lua_tostring(L, -1);
        lua_pushvalue(L, arg + 1);
        lua_xmove(L, L1, 1);
    } else {
        return luaL_argerror(L, arg + 1, "function or level expected");
    }
    // lua_getinfo reports an unknown option letter as failure. For example, a function argument
    // with options ">S" becomes ">>S", and the inner '>' then hits auxgetinfo's default case.
    if (!lua_getinfo(L1, options, &ar)) return luaL_argerror(L, arg + 2, "invalid option");
    // The 2 is only a size hint; the table grows as fields are added.
    lua_createtable(L, 0, 2);
    if (std::strchr(options, 'S')) {
        settabss(L, "source", ar.source);
        settabss(L, "short_src", ar.short_src);
        settabsi(L, "linedefined", ar.linedefined);
        settabsi(L, "lastlinedefined", ar.lastlinedefined);
        settabss(L, "what", ar.what);
    }
    if (std::strchr(options, 'l')) settabsi(L, "currentline", ar.currentline);
    if (std::strchr(options, 'u')) {
        settabsi(L, "nups", ar.nups);
        settabsi(L, "nparams", ar.nparams);
        settabsb(L, "isvararg", ar.isvararg);
    }
    if (std::strchr(options, 'n')) {
        settabss(L, "name", ar.name);
        settabss(L, "namewhat", ar.namewhat);
    }
    if (std::strchr(options, 't')) settabsb(L, "istailcall", ar.istailcall);
    // lua_getinfo pushed the function before the lines: take the lines first.
    if (std::strchr(options, 'L')) treatstackoption(L, L1, "activelines");
    if (std::strchr(options, 'f')) treatstackoption(L, L1, "func");
    return 1;
}

// In the function case, lua_getlocal with a null record returns a parameter name or null.
// lua_pushstring turns null into nil, and only that top value is returned.
int db_getlocal(lua_State* L) {
    int arg;
    lua_State* L1 = getthread(L, &arg);
    lua_Debug ar;
    int nvar = int(luaL_checkinteger(L, arg + 2));
    if (lua_isfunction(L, arg + 1)) { // a parameter name of a function
        lua_pushvalue(L, arg + 1);
        lua_pushstring(L, lua_getlocal(L, nullptr, nvar));
        return 1;
    }
    int level = int(luaL_checkinteger(L, arg + 1));
    if (!lua_getstack(L1, level, &ar)) return luaL_argerror(L, arg + 1, "level out of range");
    const char* name = lua_getlocal(L1, &ar, nvar);
    if (name == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    // lua_getlocal pushed the value on L1. After moving it over, the name is pushed and the value
    // is copied above it, giving name then value.
    lua_xmove(L1, L, 1);
    lua_pushstring(L, name);
    lua_pushvalue(L, -2);
    return 2; // the name, then the value
}

// lua_settop(L, arg + 3) makes the new value the top, and it moves to L1, where lua_setlocal pops
// it. An unknown local index yields nil as the result.
int db_setlocal(lua_State* L) {
    int arg;
    lua_State* L1 = getthread(L, &arg);
    lua_Debug ar;
    if (!lua_getstack(L1, int(luaL_checkinteger(L, arg + 1)), &ar))
        return luaL_argerror(L, arg + 1, "level out of range");
    luaL_checkany(L, arg + 3);
    lua_settop(L, arg + 3);
    lua_xmove(L, L1, 1);
    lua_pushstring(L, lua_setlocal(L1, &ar, int(luaL_checkinteger(L, arg + 2))));
    return 1;
}

// The index is read before the function is checked. On get, lua_getupvalue pushes the value and
// the name lands above it, so lua_insert swaps them. On set, the value on top is consumed and only
// the name is returned. A missing upvalue gives no results.
int auxupvalue(lua_State* L, bool get) {
    int n = int(luaL_checkinteger(L, 2));
    luaL_checktype(L, 1, LUA_TFUNCTION);
    const char* name = get ? lua_getupvalue(L, 1, n) : lua_setupvalue(L, 1, n);
    if (name == nullptr) return 0;
    lua_pushstring(L, name);
    if (!get) return 1;
    lua_insert(L, -2); // the name, then the value
    return 2;
}

int db_getupvalue(lua_State* L) {
    return auxupvalue(L, true);
}

int db_setupvalue(lua_State* L) {
    // The new value must exist at index 3 because lua_setupvalue takes the value from the top of
    // the stack.
    luaL_checkany(L, 3);
    return auxupvalue(L, false);
}

// The upvalue number of argument argnup, checked against the function at argf.
int checkupval(lua_State* L, int argf, int argnup) {
    lua_Debug ar;
    int nup = int(luaL_checkinteger(L, argnup));
    luaL_checktype(L, argf, LUA_TFUNCTION);
    // The copy of the function is consumed by the ">u" query. Valid indices run from 1 to nups;
    // for a closure with 2 upvalues, an index of 3 or 0 raises an error.
    lua_pushvalue(L, argf);
    lua_getinfo(L, ">u", &ar);
    if (nup < 1 || nup > ar.nups) luaL_argerror(L, argnup, "invalid upvalue index");
    return nup;
}

int db_upvalueid(lua_State* L) {
    int n = checkupval(L, 1, 2);
    // The identity is exposed as light userdata, so two closures sharing one upvalue return equal
    // values.
    lua_pushlightuserdata(L, lua_upvalueid(L, 1, n));
    return 1;
}

// Both indices are range-checked before C functions are rejected. lua_upvaluejoin then makes
// upvalue n1 of the first closure refer to upvalue n2 of the second.
int db_upvaluejoin(lua_State* L) {
    int n1 = checkupval(L, 1, 2);
    int n2 = checkupval(L, 3, 4);
    if (lua_iscfunction(L, 1)) luaL_argerror(L, 1, "Lua function expected");
    if (lua_iscfunction(L, 3)) luaL_argerror(L, 3, "Lua function expected");
    lua_upvaluejoin(L, 1, n1, 3, n2);
    return 0;
}

// ---- hooks ----

// Pushes the registry table of hooks by thread; 0 when it had to be made.
int gethooktable(lua_State* L) {
    return luaL_getsubtable(L, LUA_REGISTRYINDEX, HOOKKEY);
}

// What the stored hook would run on an event. Nothing in the engine calls hooks.
void hookf(lua_State* L, lua_Debug* ar) {
    // hooknames is indexed by ar->event, so its order must follow the event codes. A negative
    // currentline is passed to the hook as nil.
    static const char* const hooknames[] = {"call", "return", "line", "count", "tail call"};
    gethooktable(L);
    lua_pushthread(L);
    lua_rawget(L, -2);
    if (lua_isfunction(L, -1)) {
        lua_pushstring(L, hooknames[ar->event]);
        if (ar->currentline >= 0)
            lua_pushinteger(L, ar->currentline);
        else
            lua_pushnil(L);
        lua_call(L, 2, 0);
    }
}

// A positive count turns on count events no matter which letters appear. For example, ("cl", 0)
// gives LUA_MASKCALL | LUA_MASKLINE.
int makemask(const char* smask, int count) {
    int mask = 0;
    if (std::strchr(smask, 'c')) mask |= LUA_MASKCALL;
    if (std::strchr(smask, 'r')) mask |= LUA_MASKRET;
    if (std::strchr(smask, 'l')) mask |= LUA_MASKLINE;
    if (count > 0) mask |= LUA_MASKCOUNT;
    return mask;
}

// The caller's buffer needs room for at least four chars: 'c', 'r', 'l' and the terminator. The
// count bit has no letter and is not written.
char* unmakemask(int mask, char* smask) {
    int i = 0;
    if (mask & LUA_MASKCALL) smask[i++] = 'c';
    if (mask & LUA_MASKRET) smask[i++] = 'r';
    if (mask & LUA_MASKLINE) smask[i++] = 'l';
    smask[i] = '\0';
    return smask;
}

// When clearing, lua_settop(L, arg + 1) guarantees a nil at arg + 1. The rawset below then stores
// nil, which removes the thread's entry. When setting, the mask string is checked before the
// function's type.
int db_sethook(lua_State* L) {
    int arg, mask, count;
    lua_Hook func;
    lua_State* L1 = getthread(L, &arg);
    if (lua_isnoneornil(L, arg + 1)) { // no hook: clear it
        lua_settop(L, arg + 1);
        func = nullptr;
        mask = 0;
        count = 0;
    } else {
        const char* smask = luaL_checkstring(L, arg + 2);
        luaL_checktype(L, arg + 1, LUA_TFUNCTION);
        count = int(luaL_optinteger(L, arg + 3, 0));
        func = hookf;
        mask = makemask(smask, count);
    }
    // A new hook table becomes its own metatable with __mode "k", so a thread that is no longer
    // referenced can drop out of it.
    if (gethooktable(L) == 0) { // a new table: its keys (threads) are weak
        lua_pushstring(L, "k");
        lua_setfield(L, -2, "__mode");
        lua_pushvalue(L, -1);
        lua_setmetatable(L, -2);
    }
    // The key is pushed by L1 and moved over so that it is L1's thread object. That leaves the
    // stack as [hooktable, thread, function] for lua_rawset at -3.
    lua_pushthread(L1);
    lua_xmove(L1, L, 1);
    lua_pushvalue(L, arg + 1);
    lua_rawset(L, -3); // hooktable[L1] = the hook function
    lua_sethook(L1, func, mask, count);
    return 0;
}

int db_gethook(lua_State* L) {
    int arg;
    lua_State* L1 = getthread(L, &arg);
    // Five bytes covers the longest mask string, "crl", plus its terminator.
    char buff[5];
    int mask = lua_gethookmask(L1);
    lua_Hook hook = lua_gethook(L1);
    if (hook == nullptr) {
        lua_pushnil(L);
    } else if (hook != hookf) {
        lua_pushstring(L, "external hook");
    } else {
        // The stored function for L1 is looked up, and the hook table under it is removed so that
        // the function is the first of the three results.
        gethooktable(L);
        lua_pushthread(L1);
        lua_xmove(L1, L, 1);
        lua_rawget(L, -2);
        lua_remove(L, -2);
    }
    lua_pushstring(L, unmakemask(mask, buff));
    lua_pushinteger(L, lua_gethookcount(L1));
    return 3;
}

// Reads lines of up to 249 characters from stdin until end of input or the exact line "cont". Each
// line is compiled and run as its own chunk, and any error message is printed. lua_settop(L, 0)
// also clears the caller's arguments.
int db_debug(lua_State* L) {
    for (;;) {
        char buffer[250];
        std::fputs("lua_debug> ", stderr);
        std::fflush(stderr);
        if (std::fgets(buffer, sizeof buffer, stdin) == nullptr || std::strcmp(buffer, "cont\n") == 0)
            return 0;
        if (luaL_loadbuffer(L, buffer, std::strlen(buffer), "=(debug command)") != LUA_OK ||
            lua_pcall(L, 0, 0, 0) != LUA_OK) {
            std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
            std::fflush(stderr);
        }
        lua_settop(L, 0); // what the command left
    }
}

// The {nullptr, nullptr} entry ends the list for luaL_setfuncs.
const luaL_Reg dblib[] = {
    {"debug", db_debug},
    {"getuservalue", db_getuservalue},
    {"gethook", db_gethook},
    {"getinfo", db_getinfo},
    {"getlocal", db_getlocal},
    {"getregistry", db_getregistry},
    {"getmetatable", db_getmetatable},
    {"getupvalue", db_getupvalue},
    {"upvaluejoin", db_upvaluejoin},
    {"upvalueid", db_upvalueid},
    {"setuservalue", db_setuservalue},
    {"sethook", db_sethook},
    {"setlocal", db_setlocal},
    {"setmetatable", db_setmetatable},
    {"setupvalue", db_setupvalue},
    {"traceback", db_traceback},
    {nullptr, nullptr},
};

} // namespace

int luaopen_debug(lua_State* L) {
    // The size hint subtracts one for the terminating entry, giving 16 fields for the 16
    // functions.
    lua_createtable(L, 0, int(sizeof dblib / sizeof dblib[0]) - 1);
    luaL_setfuncs(L, dblib, 0);
    return 1;
}
