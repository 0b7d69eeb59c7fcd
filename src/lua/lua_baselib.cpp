// The base and coroutine functions. The console binds a chosen set of them to globals
// of its own; the rest, with their registration tables, exist unopened. Differences
// from stock behaviour: 16.16 numbers, "inext" with an optional index, "assert" hands
// its message to the console, and the coroutine messages carry "corolib: ".
#include <cctype>
#include <cstdio>
#include <cstring>

#include "lua_console_hooks.h"
#include "lua_do.h"
#include "lua_gc.h"
#include "lua_lib.h"
#include "lua_state.h"

// Raises the standard argument error for narg with msg when cond fails. luaL_argerror does not
// return, so callers may rely on cond holding after the call.
static void argcheck(lua_State* L, bool cond, int narg, const char* msg) {
    if (!cond) luaL_argerror(L, narg, msg);
}

// ---- functions the console binds ----

int luaB_next(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_settop(L, 2); // an absent key is nil
    // lua_next pops the key and pushes the following key and its value, giving two results. At the
    // end of the table it pushes nothing, so a single nil is returned instead.
    if (lua_next(L, 1)) return 2;
    lua_pushnil(L);
    return 1;
}

// Both paths return the table given as the first argument.
int luaB_setmetatable(lua_State* L) {
    // The common case without the interface calls: a table that has no metatable yet
    // (so none that protects itself) gets a table or nil.
    StkId o = L->ci->func + 1;
    // The fast path reads the frame directly: o is the first argument, and L->top - o counts the
    // arguments, so at least two must be present. A table with no metatable has no __metatable
    // field to respect. A nil second argument on this path leaves the table as it already is.
    if (L->top - o >= 2 && ttistable(o) && hvalue(o)->metatable == nullptr &&
        (ttistable(o + 1) || ttisnil(o + 1))) {
        if (ttistable(o + 1)) {
            Table* mt = hvalue(o + 1);
            hvalue(o)->metatable = mt;
            // The back barrier keeps the collector's invariant when an already marked table starts
            // pointing at mt. The finalizer check lets a __gc field in mt register the table for
            // finalization.
            luaC_objbarrierback(L, gcvalue(o), mt);
            luaC_checkfinalizer(L, gcvalue(o), mt);
        }
        // Cutting the top to just above the first argument makes the table itself the one result.
        L->top = o + 1;
        return 1;
    }
    // A missing second argument reads as LUA_TNONE and fails the nil-or-table check below.
    int t = lua_type(L, 2);
    luaL_checktype(L, 1, LUA_TTABLE);
    argcheck(L, t == LUA_TNIL || t == LUA_TTABLE, 2, "nil or table expected");
    // luaL_error never returns, so the field that luaL_getmetafield pushed does not need popping.
    if (luaL_getmetafield(L, 1, "__metatable")) luaL_error(L, "cannot change a protected metatable");
    // Trimming to two arguments leaves the new metatable on top, and lua_setmetatable pops it.
    // That leaves the table at index 1 as the result.
    lua_settop(L, 2);
    lua_setmetatable(L, 1);
    return 1;
}

int luaB_getmetatable(lua_State* L) {
    luaL_checkany(L, 1);
    // lua_getmetatable pushes nothing when the value has no metatable.
    if (!lua_getmetatable(L, 1)) {
        lua_pushnil(L);
        return 1;
    }
    luaL_getmetafield(L, 1, "__metatable"); // pushes the field when it is set
    // The one result is the top of the stack: the __metatable field when it was pushed, otherwise
    // the metatable itself.
    return 1;
}

int luaB_rawequal(lua_State* L) {
    luaL_checkany(L, 1);
    luaL_checkany(L, 2);
    // Compares without calling any __eq metamethod.
    lua_pushboolean(L, lua_rawequal(L, 1, 2));
    return 1;
}

int luaB_rawlen(lua_State* L) {
    int t = lua_type(L, 1);
    argcheck(L, t == LUA_TTABLE || t == LUA_TSTRING, 1, "table or string expected");
    lua_pushinteger(L, lua_Integer(lua_rawlen(L, 1))); // wraps past 32767
    return 1;
}

int luaB_rawget(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_checkany(L, 2);
    // Trimming to two arguments leaves the key on top, and lua_rawget replaces it with the stored
    // value.
    lua_settop(L, 2);
    lua_rawget(L, 1);
    return 1;
}

int luaB_rawset(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_checkany(L, 2);
    luaL_checkany(L, 3);
    lua_settop(L, 3);
    // lua_rawset pops the key and the value, leaving the table at index 1 as the result.
    lua_rawset(L, 1);
    return 1;
}

int luaB_assert(lua_State* L) {
    // On success every argument is returned unchanged, including the condition.
    if (lua_toboolean(L, 1)) return lua_gettop(L);
    const char* text = "";
    if (lua_gettop(L) >= 2) {
        int t = lua_type(L, 2);
        // Any other message type is handed on as nullptr. With no second argument at all, the
        // console gets the empty text.
        text = (t == LUA_TSTRING || t == LUA_TNUMBER) ? lua_tostring(L, 2) : nullptr;
    }
    // The console hook runs first because luaL_error never returns.
    qubi6_assert_message(text);
    // A nil or absent message uses the default text. A message that is not a string or a number
    // makes luaL_optstring raise its own argument error.
    luaL_error(L, "%s", luaL_optstring(L, 2, "assertion failed!"));
}

int luaB_select(lua_State* L) {
    int n = lua_gettop(L);
    // select('#', ...) counts the values after the selector.
    if (lua_type(L, 1) == LUA_TSTRING && *lua_tostring(L, 1) == '#') {
        lua_pushinteger(L, n - 1);
        return 1;
    }
    // Worked: select(2, 'a', 'b', 'c') has n = 4 and returns the last n - i = 2 values, 'b' and
    // 'c'. select(-1, 'a', 'b') gives i = 3 - 1 = 2 and returns only 'b'. An index past n is
    // clamped to n and returns nothing.
    lua_Integer i = luaL_checkinteger(L, 1);
    if (i < 0)
        i = n + i;
    else if (i > n)
        i = n;
    // Zero fails here, and so does a negative index that reaches before the first value.
    argcheck(L, 1 <= i, 1, "index out of range");
    return n - int(i);
}

int luaB_tostring(lua_State* L) {
    luaL_checkany(L, 1);
    // luaL_tolstring honours __tostring and leaves the resulting string on top.
    luaL_tolstring(L, 1, nullptr);
    return 1;
}

int luaB_type(lua_State* L) {
    luaL_checkany(L, 1);
    lua_pushstring(L, luaL_typename(L, 1));
    return 1;
}

// pairs and ipairs share this. Without the metamethod it returns the iterator, the table and the
// starting control value: nil for next, 0 for ipairsaux. With the metamethod, it is called with
// the value and its results are returned; the value then need not be a table.
static int pairsmeta(lua_State* L, const char* method, bool iszero, lua_CFunction iter) {
    if (!luaL_getmetafield(L, 1, method)) {
        luaL_checktype(L, 1, LUA_TTABLE);
        lua_pushcfunction(L, iter);
        lua_pushvalue(L, 1);
        if (iszero)
            lua_pushinteger(L, 0);
        else
            lua_pushnil(L);
    } else {
        lua_pushvalue(L, 1);
        // lua_call adjusts the metamethod's results to exactly three, padding with nil.
        lua_call(L, 1, 3);
    }
    return 3;
}

int luaB_pairs(lua_State* L) {
    return pairsmeta(L, "__pairs", false, luaB_next);
}

int luaB_ipairs(lua_State* L) {
    return pairsmeta(L, "__ipairs", true, ipairsaux);
}

int ipairsaux(lua_State* L) {
    // Any index that is not a number starts from the first element.
    lua_Integer i = lua_type(L, 2) == LUA_TNUMBER ? lua_tointeger(L, 2) + 1 : 1;
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_pushinteger(L, i);
    lua_rawgeti(L, 1, int(i));
    // Past the end the one result is the nil on top, so that a generic for stops
    // there (an index alone would never end the loop).
    return lua_isnil(L, -1) ? 1 : 2;
}

// ---- coroutines ----

static lua_State* getco(lua_State* L) {
    // Reads the first argument straight from the frame. With no arguments, o equals the top and
    // the check fails.
    StkId o = L->ci->func + 1;
    lua_State* co = o < L->top && ttisthread(o) ? thvalue(o) : nullptr;
    argcheck(L, co != nullptr, 1, "coroutine expected");
    return co;
}

int luaB_coresume(lua_State* L) {
    return luaD_coresume(L); // a jump: the work is beside the resume it inlines
}

int luaB_cocreate(lua_State* L) {
    luaL_checktype(L, 1, LUA_TFUNCTION);
    // The new thread is pushed on L and stays there as the result. A copy of the function moves
    // onto the thread's own stack, where the first resume finds it.
    lua_State* NL = lua_newthread(L);
    lua_pushvalue(L, 1);
    lua_xmove(L, NL, 1);
    return 1;
}

int luaB_costatus(lua_State* L) {
    lua_State* co = getco(L);
    // The only coroutine that can query itself is the one that is running.
    if (L == co) {
        lua_pushstring(L, "running");
        return 1;
    }
    switch (lua_status(co)) {
    case LUA_YIELD: lua_pushstring(L, "suspended"); break;
    case LUA_OK: {
        lua_Debug ar;
        // A coroutine with status LUA_OK that still has an active frame is in the middle of
        // resuming another coroutine.
        if (lua_getstack(co, 0, &ar) > 0)
            lua_pushstring(L, "normal"); // it resumed another coroutine
        else if (lua_gettop(co) == 0)
            lua_pushstring(L, "dead");
        else
            lua_pushstring(L, "suspended"); // not started
        break;
    }
    // Any error status means the coroutine cannot run again.
    default: lua_pushstring(L, "dead"); break;
    }
    return 1;
}

static int auxwrap(lua_State* L) {
    // The thread is the closure's only upvalue, captured by luaB_cowrap.
    lua_State* co = lua_tothread(L, lua_upvalueindex(1));
    // All of the wrapper's arguments go to the resume. A negative result means an error value is
    // on top of L; otherwise r values are returned.
    int r = luaD_auxresume(L, co, lua_gettop(L), false);
    if (r < 0) {
        if (lua_isstring(L, -1)) { // a text error gets the caller's position
            luaL_where(L, 1);
            lua_insert(L, -2);
            lua_concat(L, 2);
        }
        // The error is raised again in the caller, rather than being returned as false the way
        // resume reports it.
        lua_error(L);
    }
    return r;
}

int luaB_cowrap(lua_State* L) {
    // luaB_cocreate checks the function and leaves the new thread on top, and the closure captures
    // it as its upvalue.
    luaB_cocreate(L);
    lua_pushcclosure(L, auxwrap, 1);
    return 1;
}

int luaB_yield(lua_State* L) {
    return lua_yield(L, int(L->top - (L->ci->func + 1))); // all arguments
}

int luaB_corunning(lua_State* L) {
    // lua_pushthread returns 1 only for the main thread, so the second result tells whether the
    // running coroutine is the main one.
    int ismain = lua_pushthread(L);
    lua_pushboolean(L, ismain);
    return 2;
}

// ---- functions that exist unopened ----

int luaB_print(lua_State* L) {
    // n is read before tostring is pushed, so the loop covers only the arguments.
    int n = lua_gettop(L);
    // The global tostring is fetched once and a copy is called for each argument, so replacing
    // that global changes how print converts values.
    lua_getglobal(L, "tostring");
    for (int i = 1; i <= n; i++) {
        lua_pushvalue(L, -1);
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        size_t l;
        const char* s = lua_tolstring(L, -1, &l);
        // The error fires when tostring returns something that is neither a string nor a number.
        if (s == nullptr) luaL_error(L, "'tostring' must return a string to 'print'");
        if (i > 1) std::fwrite("\t", 1, 1, stdout);
        std::fwrite(s, 1, l, stdout);
        // Popping the converted text keeps the tostring function on top for the next argument.
        lua_pop(L, 1);
    }
    std::fwrite("\n", 1, 1, stdout);
    std::fflush(stdout);
    return 0;
}

int luaB_tonumber(lua_State* L) {
    // Without a base, numbers and strings that convert are returned as numbers.
    if (lua_isnoneornil(L, 2)) {
        int isnum;
        lua_Number n = lua_tonumberx(L, 1, &isnum);
        if (isnum) {
            lua_pushnumber(L, n);
            return 1;
        }
        // Raises for a missing argument; any other value that does not convert falls through to
        // nil.
        luaL_checkany(L, 1);
    } else {
        size_t l;
        const char* s = luaL_checklstring(L, 1, &l);
        const char* e = s + l;
        lua_Integer base = luaL_checkinteger(L, 2);
        argcheck(L, 2 <= base && base <= 36, 2, "base out of range");
        s += std::strspn(s, " \f\n\r\t\v");
        bool neg = false;
        if (*s == '-') {
            s++;
            neg = true;
        } else if (*s == '+') {
            s++;
        }
        // At least one alphanumeric character must follow the optional sign.
        if (std::isalnum(static_cast<unsigned char>(*s))) {
            uint32_t n = 0; // wraps like every integer that crosses as 16.16
            do {
                unsigned char c = static_cast<unsigned char>(*s);
                int digit = std::isdigit(c) ? c - '0' : std::toupper(c) - 'A' + 10;
                // The loop stops at the first character that is not a digit of the base. Worked:
                // tonumber("1z", 10) stops at 'z', so the end check fails and nil results.
                // tonumber(" -ff ", 16) gives n = 255 and returns -255.
                if (digit >= base) break;
                n = n * uint32_t(base) + uint32_t(digit);
                s++;
            } while (std::isalnum(static_cast<unsigned char>(*s)));
            s += std::strspn(s, " \f\n\r\t\v");
            // Comparing with e rejects trailing text, including text after an embedded zero byte.
            if (s == e) {
                // The negation is done on the unsigned value, and the bits are then read back as a
                // signed 32-bit integer.
                lua_pushinteger(L, lua_Integer(int32_t(neg ? 0u - n : n)));
                return 1;
            }
        }
    }
    lua_pushnil(L);
    return 1;
}

int luaB_error(lua_State* L) {
    // The default level 1 prefixes the position where error was called; level 0 adds no position.
    lua_Integer level = luaL_optinteger(L, 2, 1);
    lua_settop(L, 1);
    // Only string and number messages get a position; other error values pass through unchanged.
    if (lua_isstring(L, 1) && level > 0) {
        luaL_where(L, int(level));
        lua_pushvalue(L, 1);
        lua_concat(L, 2);
    }
    return lua_error(L);
}

int luaB_collectgarbage(lua_State* L) {
    // opts and optsnum are parallel arrays. luaL_checkoption returns the index of the name in
    // opts, which picks the collector option at the same index, and "collect" is used when no name
    // is given.
    static const char* const opts[] = {"stop",      "restart",      "collect",     "count",
                                       "step",      "setpause",     "setstepmul",  "setmajorinc",
                                       "isrunning", "generational", "incremental", nullptr};
    static const int optsnum[] = {LUA_GCSTOP,      LUA_GCRESTART,  LUA_GCCOLLECT,    LUA_GCCOUNT,
                                  LUA_GCSTEP,      LUA_GCSETPAUSE, LUA_GCSETSTEPMUL, LUA_GCSETMAJORINC,
                                  LUA_GCISRUNNING, LUA_GCGEN,      LUA_GCINC};
    int o = optsnum[luaL_checkoption(L, 1, "collect", opts)];
    // The optional second argument is passed to lua_gc as its data argument.
    int ex = int(luaL_optinteger(L, 2, 0));
    int res = lua_gc(L, o, ex);
    switch (o) {
    case LUA_GCCOUNT: {
        // LUA_GCCOUNTB gives the bytes beyond the whole kilobytes. Worked: 3 KiB plus 512 bytes
        // gives 3 << 16 plus 512 * 64 = 32768, which is 3.5 in 16.16.
        int b = lua_gc(L, LUA_GCCOUNTB, 0);
        // Kilobytes with their fraction, as 16.16: whole part plus b/1024.
        lua_pushnumber(L, lua_Number(uint32_t(res) << 16) + lua_Number(b * 64));
        lua_pushinteger(L, b);
        return 2;
    }
    case LUA_GCSTEP:
    // These two options report their integer result as a boolean.
    case LUA_GCISRUNNING: lua_pushboolean(L, res); return 1;
    default: lua_pushinteger(L, res); return 1;
    }
}

static int finishpcall(lua_State* L, bool ok) {
    // pcall, xpcall and their continuation all share this. The error being reported may itself be
    // a stack overflow, so room for the status is checked first.
    if (!lua_checkstack(L, 1)) { // no room for the boolean
        lua_settop(L, 0);
        lua_pushboolean(L, 0);
        lua_pushstring(L, "stack overflow");
        return 2;
    }
    lua_pushboolean(L, ok);
    // The status replaces slot 1, so every result of the call follows it. Slot 1 holds pcall's
    // reserved nil or xpcall's handler.
    lua_replace(L, 1);
    return lua_gettop(L);
}

static int pcallcont(lua_State* L) {
    // After a yield inside the protected call, this continuation runs instead of the code after
    // lua_pcallk. A normal resumption reports LUA_YIELD, which counts as success.
    return finishpcall(L, lua_getctx(L, nullptr) == LUA_YIELD);
}

int luaB_pcall(lua_State* L) {
    luaL_checkany(L, 1);
    lua_pushnil(L);
    // The stack becomes nil, f, arguments, so the function sits at 2 and gettop - 2 values are its
    // arguments.
    lua_insert(L, 1); // the slot of the status result
    int status = lua_pcallk(L, lua_gettop(L) - 2, LUA_MULTRET, 0, 0, pcallcont);
    return finishpcall(L, status == LUA_OK);
}

int luaB_xpcall(lua_State* L) {
    int n = lua_gettop(L);
    argcheck(L, n >= 2, 2, "value expected");
    // Worked: xpcall(f, h, a) starts as f, h, a. Pushing f gives f, h, a, f, and copying slot 2
    // into 1 gives h, h, a, f. The replace then pops f into slot 2, leaving h, f, a: the handler
    // is at 1 and f gets n - 2 = 1 argument.
    lua_pushvalue(L, 1); // swap the function and the handler
    lua_copy(L, 2, 1);
    lua_replace(L, 2);
    int status = lua_pcallk(L, n - 2, LUA_MULTRET, 1, 0, pcallcont);
    return finishpcall(L, status == LUA_OK);
}

constexpr int RESERVEDSLOT = 5; // keeps the reader's current piece alive

static const char* generic_reader(lua_State* L, void*, size_t* size) {
    // Needs room for the copied reader function and for its result.
    luaL_checkstack(L, 2, "too many nested functions");
    lua_pushvalue(L, 1);
    lua_call(L, 0, 1);
    // A nil result ends the chunk; a size of 0 with nullptr tells lua_load there is no more input.
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        *size = 0;
        return nullptr;
    }
    if (!lua_isstring(L, -1)) luaL_error(L, "reader function must return a string");
    // Keeping the piece in RESERVEDSLOT keeps it referenced while lua_load reads the returned
    // pointer. The next piece replaces it.
    lua_replace(L, RESERVEDSLOT);
    return lua_tolstring(L, RESERVEDSLOT, size);
}

// envidx 0 means no environment argument was given.
static int load_aux(lua_State* L, int status, int envidx) {
    if (status == LUA_OK) {
        if (envidx != 0) {
            lua_pushvalue(L, envidx);
            // The value becomes the loaded chunk's first upvalue. When the chunk has no upvalues,
            // lua_setupvalue leaves the value on the stack, so it is popped.
            if (!lua_setupvalue(L, -2, 1)) lua_pop(L, 1);
        }
        return 1;
    }
    // On failure the loader's message is on top; inserting nil beneath it returns nil, message.
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
}

int luaB_load(lua_State* L) {
    size_t l;
    // A string or number first argument is loaded as source text; anything else takes the reader
    // path, which requires a function.
    const char* s = lua_tolstring(L, 1, &l);
    const char* mode = luaL_optstring(L, 3, "bt");
    // An explicit nil as the fourth argument still counts as an environment.
    int env = !lua_isnone(L, 4) ? 4 : 0;
    int status;
    if (s != nullptr) {
        // Without a name, the source text itself becomes the chunk name.
        const char* chunkname = luaL_optstring(L, 2, s);
        status = luaL_loadbufferx(L, s, l, chunkname, mode);
    } else {
        const char* chunkname = luaL_optstring(L, 2, "=(load)");
        luaL_checktype(L, 1, LUA_TFUNCTION);
        // Padding with nils makes sure slot RESERVEDSLOT exists before the reader writes into it.
        lua_settop(L, RESERVEDSLOT);
        status = lua_load(L, generic_reader, nullptr, chunkname, mode);
    }
    return load_aux(L, status, env);
}

int luaB_loadfile(lua_State* L) {
    // A nil file name is passed through, and luaL_loadfilex then reads standard input.
    const char* fname = luaL_optstring(L, 1, nullptr);
    const char* mode = luaL_optstring(L, 2, nullptr);
    int env = !lua_isnone(L, 3) ? 3 : 0;
    int status = luaL_loadfilex(L, fname, mode);
    return load_aux(L, status, env);
}

static int dofilecont(lua_State* L) {
    // The chunk's results sit above the file name kept at slot 1.
    return lua_gettop(L) - 1;
}

int luaB_dofile(lua_State* L) {
    const char* fname = luaL_optstring(L, 1, nullptr);
    // Fixing the top at 1 puts the loaded chunk at slot 2, which dofilecont relies on.
    lua_settop(L, 1);
    if (luaL_loadfile(L, fname) != LUA_OK) return lua_error(L);
    // dofilecont serves as the continuation if the chunk yields; otherwise it is called directly
    // for the same count.
    lua_callk(L, 0, LUA_MULTRET, 0, dofilecont);
    return dofilecont(L);
}

// ---- registration ----

static const luaL_Reg base_funcs[] = {{"assert", luaB_assert},
                                      {"collectgarbage", luaB_collectgarbage},
                                      {"dofile", luaB_dofile},
                                      {"error", luaB_error},
                                      {"getmetatable", luaB_getmetatable},
                                      {"ipairs", luaB_ipairs},
                                      {"loadfile", luaB_loadfile},
                                      {"load", luaB_load},
                                      {"next", luaB_next},
                                      {"pairs", luaB_pairs},
                                      {"pcall", luaB_pcall},
                                      {"print", luaB_print},
                                      {"rawequal", luaB_rawequal},
                                      {"rawlen", luaB_rawlen},
                                      {"rawget", luaB_rawget},
                                      {"rawset", luaB_rawset},
                                      {"select", luaB_select},
                                      {"setmetatable", luaB_setmetatable},
                                      {"tonumber", luaB_tonumber},
                                      {"tostring", luaB_tostring},
                                      {"type", luaB_type},
                                      {"xpcall", luaB_xpcall},
                                      {nullptr, nullptr}};

int luaopen_base(lua_State* L) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_pushvalue(L, -1);
    // The globals table is stored in itself under _G.
    lua_setfield(L, -2, "_G");
    luaL_setfuncs(L, base_funcs, 0);
    lua_pushstring(L, "Lua 5.2");
    lua_setfield(L, -2, "_VERSION");
    // Returns the globals table, which is still on the stack.
    return 1;
}

static const luaL_Reg co_funcs[] = {{"create", luaB_cocreate},   {"resume", luaB_coresume},
                                    {"running", luaB_corunning}, {"status", luaB_costatus},
                                    {"wrap", luaB_cowrap},       {"yield", luaB_yield},
                                    {nullptr, nullptr}};

int luaopen_coroutine(lua_State* L) {
    // The size hint is the number of entries, not counting the closing null pair.
    lua_createtable(L, 0, int(sizeof(co_funcs) / sizeof(co_funcs[0])) - 1);
    luaL_setfuncs(L, co_funcs, 0);
    return 1;
}
