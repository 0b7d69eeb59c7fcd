// The engine's public header: the embedding interface through which the console
// makes states and threads, moves values across the stack, calls and resumes Lua code.
// Numbers are 16.16 fixed point; integers cross the interface shifted by 16.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// lua_version returns this raw value when called with a null state.
#define LUA_VERSION_NUM 502

// Status codes of protected execution and of lua_resume.
constexpr int LUA_OK = 0;
// lua_getctx can return this code to a continuation that runs after a yield.
constexpr int LUA_YIELD = 1;
constexpr int LUA_ERRRUN = 2;
constexpr int LUA_ERRSYNTAX = 3;
constexpr int LUA_ERRMEM = 4;
constexpr int LUA_ERRGCMM = 5;
constexpr int LUA_ERRERR = 6;

// When a call asks for this many results, adjustresults raises the call's top to cover all of
// them.
constexpr int LUA_MULTRET = -1;

// Basic types.
constexpr int LUA_TNONE = -1;
// lua_isnoneornil tests for a type of 0 or less, so TNONE and TNIL must stay the two lowest codes.
constexpr int LUA_TNIL = 0;
constexpr int LUA_TBOOLEAN = 1;
constexpr int LUA_TLIGHTUSERDATA = 2;
constexpr int LUA_TNUMBER = 3;
constexpr int LUA_TSTRING = 4;
constexpr int LUA_TTABLE = 5;
constexpr int LUA_TFUNCTION = 6;
constexpr int LUA_TUSERDATA = 7;
constexpr int LUA_TTHREAD = 8;
// Counts the basic types TNIL through TTHREAD.
constexpr int LUA_NUMTAGS = 9;

constexpr int LUA_MINSTACK = 20;

// lua_checkstack refuses to grow a stack past this many slots, EXTRA_STACK included.
constexpr int LUAI_MAXSTACK = 1000000;
// Works out to -1001000. index2addr reads an index above it as relative to the top, this exact
// value as the registry, and anything below it as an upvalue of the running native closure.
constexpr int LUA_REGISTRYINDEX = -LUAI_MAXSTACK - 1000;
// lua_upvalueindex(1) is -1001001, which index2addr maps to the closure's first upvalue slot.
inline int lua_upvalueindex(int i) {
    return LUA_REGISTRYINDEX - i;
}

// Fixed registry slots (keys 1 and 2, stored as 16.16 numbers).
constexpr int LUA_RIDX_MAINTHREAD = 1;
// lua_getglobal, lua_setglobal and lua_load all reach the globals table through this registry key.
constexpr int LUA_RIDX_GLOBALS = 2;
constexpr int LUA_RIDX_LAST = LUA_RIDX_GLOBALS;

// The upvalue count that makes lua_pushcclosure push a fast native function.
constexpr int LUA_FAST_CFUNCTION = -3333;

// Operations of lua_arith (the operation code of luaO_arith).
constexpr int LUA_OPADD = 0;
// Order matters: lua_arith turns a code into a tag method by adding it to TM_ADD, so these codes
// must keep the order of the tag methods.
constexpr int LUA_OPSUB = 1;
constexpr int LUA_OPMUL = 2;
constexpr int LUA_OPDIV = 3;
constexpr int LUA_OPMOD = 4;
constexpr int LUA_OPPOW = 5;
constexpr int LUA_OPBAND = 6;
constexpr int LUA_OPBOR = 7;
constexpr int LUA_OPBXOR = 8;
constexpr int LUA_OPSHL = 9;
constexpr int LUA_OPSHR = 10;
constexpr int LUA_OPLSHR = 11;
constexpr int LUA_OPROTL = 12;
constexpr int LUA_OPROTR = 13;
constexpr int LUA_OPBNOT = 14;
constexpr int LUA_OPIDIV = 15;
constexpr int LUA_OPPEEK = 16;
constexpr int LUA_OPPEEK2 = 17;
constexpr int LUA_OPPEEK4 = 18;
// lua_arith copies the single operand of this operation, so it still works on two stack slots.
constexpr int LUA_OPUNM = 19;

// Comparisons of lua_compare.
constexpr int LUA_OPEQ = 0;
// lua_compare returns 0 for any other code, and also when either index is not valid.
constexpr int LUA_OPLT = 1;
constexpr int LUA_OPLE = 2;

// Options of lua_gc.
constexpr int LUA_GCSTOP = 0;
constexpr int LUA_GCRESTART = 1;
constexpr int LUA_GCCOLLECT = 2;
// Returns the heap total in whole kilobytes; GCCOUNTB gives the bytes below that. 5000 bytes gives
// 4 and 904.
constexpr int LUA_GCCOUNT = 3;
constexpr int LUA_GCCOUNTB = 4;
// data is in kilobytes. Returns 1 when the step ended a cycle, or in generational mode when the
// step was a major collection.
constexpr int LUA_GCSTEP = 5;
// This and the next two setters return the value they replace.
constexpr int LUA_GCSETPAUSE = 6;
constexpr int LUA_GCSETSTEPMUL = 7;
constexpr int LUA_GCSETMAJORINC = 8;
constexpr int LUA_GCISRUNNING = 9;
// This and GCINC switch the collector between generational and incremental mode. lua_gc returns -1
// for any code it does not know.
constexpr int LUA_GCGEN = 10;
constexpr int LUA_GCINC = 11;

struct lua_State;

// One unit is 1/65536, so 1.5 is stored as 98304.
typedef int32_t lua_Number;    // 16.16 fixed point: raw / 65536
// 3 becomes the number 196608, so only integers that fit 16 bits survive the crossing into a
// 32-bit lua_Number.
typedef ptrdiff_t lua_Integer; // plain integer; crosses as n << 16
// lua_tounsignedx gives the integer part, the 16.16 value shifted right by 16.
typedef uint32_t lua_Unsigned;

typedef int (*lua_CFunction)(lua_State* L);
typedef const char* (*lua_Reader)(lua_State* L, void* ud, size_t* sz);
typedef int (*lua_Writer)(lua_State* L, const void* p, size_t sz, void* ud);
typedef void* (*lua_Alloc)(void* ud, void* ptr, size_t osize, size_t nsize);

struct lua_Debug;
typedef void (*lua_Hook)(lua_State* L, lua_Debug* ar);

// ---- state and threads ----
lua_State* lua_newstate(lua_Alloc f, void* ud);
void lua_close(lua_State* L);
lua_State* lua_newthread(lua_State* L);
lua_CFunction lua_atpanic(lua_State* L, lua_CFunction panicf);
const lua_Number* lua_version(lua_State* L);
int lua_status(lua_State* L);
// Sets the status back to OK and the call chain back to the base record. The stack top and its
// values are left as they are.
void lua_reset_call_state_qubi6(lua_State* L);

// ---- stack manipulation ----
int lua_absindex(lua_State* L, int idx);
int lua_gettop(lua_State* L);
void lua_settop(lua_State* L, int idx);
void lua_pushvalue(lua_State* L, int idx);
void lua_remove(lua_State* L, int idx);
void lua_insert(lua_State* L, int idx);
void lua_replace(lua_State* L, int idx);
void lua_copy(lua_State* L, int fromidx, int toidx);
int lua_checkstack(lua_State* L, int sz);
void lua_xmove(lua_State* from, lua_State* to, int n);
// Popping 2 calls lua_settop(L, -3), which lowers the top by two slots.
inline void lua_pop(lua_State* L, int n) {
    lua_settop(L, -(n)-1);
}

// ---- reading values ----
int lua_isnumber(lua_State* L, int idx);
int lua_isstring(lua_State* L, int idx);
int lua_iscfunction(lua_State* L, int idx);
int lua_isuserdata(lua_State* L, int idx);
int lua_type(lua_State* L, int idx);
const char* lua_typename(lua_State* L, int tp);
// Returns the raw 16.16 value, and 0 with isnum cleared when the value is not convertible.
lua_Number lua_tonumberx(lua_State* L, int idx, int* isnum);
lua_Integer lua_tointegerx(lua_State* L, int idx, int* isnum);
lua_Unsigned lua_tounsignedx(lua_State* L, int idx, int* isnum);
int lua_toboolean(lua_State* L, int idx);
const char* lua_tolstring(lua_State* L, int idx, size_t* len);
size_t lua_rawlen(lua_State* L, int idx);
lua_CFunction lua_tocfunction(lua_State* L, int idx);
void* lua_touserdata(lua_State* L, int idx);
lua_State* lua_tothread(lua_State* L, int idx);
const void* lua_topointer(lua_State* L, int idx);
struct TValue;
lua_Number lua_tonumber_from_tvalue(const TValue* o);

inline lua_Number lua_tonumber(lua_State* L, int i) {
    return lua_tonumberx(L, i, nullptr);
}
inline lua_Integer lua_tointeger(lua_State* L, int i) {
    return lua_tointegerx(L, i, nullptr);
}
inline const char* lua_tostring(lua_State* L, int i) {
    return lua_tolstring(L, i, nullptr);
}
inline bool lua_isfunction(lua_State* L, int n) {
    return lua_type(L, n) == LUA_TFUNCTION;
}
inline bool lua_istable(lua_State* L, int n) {
    return lua_type(L, n) == LUA_TTABLE;
}
inline bool lua_isnil(lua_State* L, int n) {
    return lua_type(L, n) == LUA_TNIL;
}
inline bool lua_isnone(lua_State* L, int n) {
    return lua_type(L, n) == LUA_TNONE;
}
inline bool lua_isnoneornil(lua_State* L, int n) {
    return lua_type(L, n) <= 0;
}

// ---- comparison and arithmetic ----
void lua_arith(lua_State* L, int op);
int lua_rawequal(lua_State* L, int idx1, int idx2);
int lua_compare(lua_State* L, int idx1, int idx2, int op);

// ---- pushing ----
void lua_pushnil(lua_State* L);
void lua_pushnumber(lua_State* L, lua_Number n);
void lua_pushinteger(lua_State* L, lua_Integer n);
void lua_pushunsigned(lua_State* L, lua_Unsigned n);
const char* lua_pushlstring(lua_State* L, const char* s, size_t l);
const char* lua_pushstring(lua_State* L, const char* s);
const char* lua_pushvfstring(lua_State* L, const char* fmt, va_list argp);
const char* lua_pushfstring(lua_State* L, const char* fmt, ...);
// n of 0 pushes a light function and LUA_FAST_CFUNCTION pushes a fast one. Any other n pops the
// top n values into a new closure as its upvalues.
void lua_pushcclosure(lua_State* L, lua_CFunction fn, int n);
void lua_pushboolean(lua_State* L, int b);
void lua_pushlightuserdata(lua_State* L, void* p);
int lua_pushthread(lua_State* L);
inline void lua_pushcfunction(lua_State* L, lua_CFunction f) {
    lua_pushcclosure(L, f, 0);
}

// ---- reading tables ----
void lua_getglobal(lua_State* L, const char* var);
void lua_gettable(lua_State* L, int idx);
void lua_getfield(lua_State* L, int idx, const char* k);
void lua_rawget(lua_State* L, int idx);
void lua_rawgeti(lua_State* L, int idx, int n);
void lua_rawgetp(lua_State* L, int idx, const void* p);
void lua_createtable(lua_State* L, int narr, int nrec);
void* lua_newuserdata(lua_State* L, size_t sz);
int lua_getmetatable(lua_State* L, int objindex);
void lua_getuservalue(lua_State* L, int idx);
inline void lua_newtable(lua_State* L) {
    lua_createtable(L, 0, 0);
}

// ---- writing tables ----
void lua_setglobal(lua_State* L, const char* var);
void lua_settable(lua_State* L, int idx);
void lua_setfield(lua_State* L, int idx, const char* k);
void lua_rawset(lua_State* L, int idx);
void lua_rawseti(lua_State* L, int idx, int n);
void lua_rawsetp(lua_State* L, int idx, const void* p);
int lua_setmetatable(lua_State* L, int objindex);
void lua_setuservalue(lua_State* L, int idx);

// ---- calls, loading and threads ----
void lua_callk(lua_State* L, int nargs, int nresults, int ctx, lua_CFunction k);
int lua_getctx(lua_State* L, int* ctx);
int lua_pcallk(lua_State* L, int nargs, int nresults, int errfunc, int ctx, lua_CFunction k);
int lua_load(lua_State* L, lua_Reader reader, void* dt, const char* chunkname, const char* mode);
int lua_dump(lua_State* L, lua_Writer writer, void* data);
int lua_yieldk(lua_State* L, int nresults, int ctx, lua_CFunction k);
int lua_resume(lua_State* L, lua_State* from, int narg);
int lua_error(lua_State* L);
inline void lua_call(lua_State* L, int n, int r) {
    lua_callk(L, n, r, 0, nullptr);
}
inline int lua_pcall(lua_State* L, int n, int r, int f) {
    return lua_pcallk(L, n, r, f, 0, nullptr);
}
inline int lua_yield(lua_State* L, int n) {
    return lua_yieldk(L, n, 0, nullptr);
}

// ---- collector and miscellany ----
int lua_gc(lua_State* L, int what, int data);
// A complete collection; the emergency kind moves no stack and resizes no table or buffer.
void luaC_fullgc(lua_State* L, int isemergency);
// Replaces the key at the top with the next key and pushes its value. At the end it pops the key
// and returns 0.
int lua_next(lua_State* L, int idx);
void lua_concat(lua_State* L, int n);
void lua_len(lua_State* L, int idx);
lua_Alloc lua_getallocf(lua_State* L, void** ud);
void lua_setallocf(lua_State* L, lua_Alloc f, void* ud);
const char* lua_getupvalue(lua_State* L, int funcindex, int n);
const char* lua_setupvalue(lua_State* L, int funcindex, int n);
void* lua_upvalueid(lua_State* L, int fidx, int n);
void lua_upvaluejoin(lua_State* L, int fidx1, int n1, int fidx2, int n2);
// A debug aid that prints to standard output.
void print_table_state(lua_State* L, int idx);

// ---- CPU budget ----
extern int32_t cpu_cycles_slice;
extern int32_t cpu_cycles_frame;
extern int32_t cpu_superyield;
extern int32_t cpu_cycles_slice_max;
extern int32_t qubi6_last_line_number;

void lua_cpu_prepare_for_slice();
void lua_cpu_prepare_for_resume();
int lua_get_cpu_cycles();
void lua_add_cpu_cycles(int n);
void lua_set_cpu_cycles_slice_max(int n);
void lua_reset_cpu_cycles();
void lua_cpu_superyield();
int distance(int a, int b);

// The debug interface, the auxiliary library and the built-in functions.
#include "lua_lib.h"
