// Metamethod events: the 30 event numbers, their names and the lookups with the
// absence cache of metatables.
#pragma once

#include "lua_object.h"

// An operator's event is its luaO_arith operation code + 6.
enum TMS {
    TM_INDEX,
    TM_NEWINDEX,
    TM_GC,
    TM_MODE,
    TM_LEN,
    TM_EQ, // last event with a fast-access bit
    TM_ADD,
    TM_SUB,
    TM_MUL,
    TM_DIV,
    TM_MOD,
    TM_POW,
    TM_AND,
    TM_OR,
    TM_XOR,
    TM_SHL,
    TM_SHR,
    TM_LSHR,
    TM_ROTL,
    TM_ROTR,
    TM_NOT,
    TM_IDIV,
    TM_PEEK,
    TM_PEEK2,
    TM_PEEK4,
    TM_UNM,
    TM_LT,
    TM_LE,
    TM_CONCAT,
    TM_CALL,
    TM_N
};

extern const char* const luaT_typenames_[LUA_TOTALTAGS + 1];
extern const char* const luaT_eventname[TM_N];

inline const char* ttypename(int x) {
    return luaT_typenames_[x + 1];
}
const char* objtypename(const TValue* o);

const TValue* luaT_gettm(Table* events, TMS event, TString* ename);
const TValue* luaT_gettmbyobj(lua_State* L, const TValue* o, TMS event);
void luaT_init(lua_State* L);
