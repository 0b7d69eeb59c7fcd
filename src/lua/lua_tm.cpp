// Metamethods: the type and event names, their interning at state creation, and the
// lookups by metatable (with the absence cache) and by value.
#include "lua_tm.h"
#include "lua_gc.h"
#include "lua_state.h"
#include "lua_string.h"
#include "lua_table.h"

// Turns type tags and metamethod events into names, interns the event names once per state, and
// finds a value's handler through its metatable. Entries here are indexed by tag + 1 through
// ttypename, so the first one names the tag -1.
const char* const luaT_typenames_[LUA_TOTALTAGS + 1] = {"no value", "nil",   "boolean",  "userdata", "number",
                                                        "string",   "table", "function", "userdata", "thread",
                                                        "proto",    "upval", "deadkey"};

// The order must follow the TMS enum, since luaT_init interns entry i as tmname[i].
const char* const luaT_eventname[TM_N] = {"__index", "__newindex", "__gc",  "__mode", "__len",    "__eq",
                                          "__add",   "__sub",      "__mul", "__div",  "__mod",    "__pow",
                                          "__and",   "__or",       "__xor", "__shl",  "__shr",    "__lshr",
                                          "__rotl",  "__rotr",     "__not", "__idiv", "__peek",   "__peek2",
                                          "__peek4", "__unm",      "__lt",  "__le",   "__concat", "__call"};

void luaT_init(lua_State* L) {
    for (int i = 0; i < TM_N; i++) {
        G(L)->tmname[i] = luaS_new(L, luaT_eventname[i]);
        fixobject(G(L)->tmname[i]); // never collected
    }
}

const TValue* luaT_gettm(Table* events, TMS event, TString* ename) {
    const TValue* tm = luaH_getstr(events, ename);
    if (ttisnil(tm)) {
        // Only events 0 to TM_EQ fit a bit of the byte flags, which any assignment into the table
        // clears again.
        if (event <= TM_EQ) events->flags |= lu_byte(1u << event); // cache the absence
        return nullptr;
    }
    return tm;
}

// Tables and full userdata carry their own metatable; every other type shares one per type. With
// no metatable the nil object comes back, never null.
const TValue* luaT_gettmbyobj(lua_State* L, const TValue* o, TMS event) {
    Table* mt;
    switch (ttypenv(o)) {
    case LUA_TTABLE: mt = hvalue(o)->metatable; break;
    case LUA_TUSERDATA: mt = rawuvalue(o)->metatable; break;
    default: mt = G(L)->mt[ttypenv(o)];
    }
    return mt ? luaH_getstr(mt, G(L)->tmname[event]) : luaO_nilobject();
}

const char* objtypename(const TValue* o) {
    return ttypename(ttypenv(o));
}
