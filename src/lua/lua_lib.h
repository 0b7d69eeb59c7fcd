// The engine's libraries: the debug interface (stack levels, function information,
// locals, hooks), the auxiliary library of argument checks, buffers, references and
// loading, the base, coroutine, table and traceback functions the console binds, and the
// open functions of the libraries it never opens.
#pragma once

#include <cstdio>

#include "lua.h"

// Declared only so that lua_Debug can hold a pointer to a call record.
struct CallInfo;

// ---- debug interface ----

struct lua_Debug {
    // Holds one of the LUA_HOOK event codes below.
    int event;
    const char* name;
    const char* namewhat; // "global", "local", "method", "field", "upvalue", "metamethod", ...
    const char* what;     // "Lua", "main" or "C"
    const char* source;
    int currentline;
    int linedefined;
    int lastlinedefined;
    unsigned char nups;
    unsigned char nparams;
    char isvararg;
    char istailcall;
    // Printable form of the source, limited to 60 bytes including the terminator.
    char short_src[60];
    CallInfo* i_ci; // the level's call record
};

// Hook events and their mask bits; hooks are stored, never called.
constexpr int LUA_HOOKCALL = 0;
constexpr int LUA_HOOKRET = 1;
constexpr int LUA_HOOKLINE = 2;
constexpr int LUA_HOOKCOUNT = 3;
constexpr int LUA_HOOKTAILCALL = 4;
// Each mask bit is 1 shifted by its event code, e.g. LUA_MASKLINE is 1 << 2 = 4, so masks combine
// with '|'.
constexpr int LUA_MASKCALL = 1 << LUA_HOOKCALL;
constexpr int LUA_MASKRET = 1 << LUA_HOOKRET;
constexpr int LUA_MASKLINE = 1 << LUA_HOOKLINE;
constexpr int LUA_MASKCOUNT = 1 << LUA_HOOKCOUNT;

int lua_getstack(lua_State* L, int level, lua_Debug* ar);
int lua_getinfo(lua_State* L, const char* what, lua_Debug* ar);
const char* lua_getlocal(lua_State* L, const lua_Debug* ar, int n);
const char* lua_setlocal(lua_State* L, const lua_Debug* ar, int n);
int lua_sethook(lua_State* L, lua_Hook func, int mask, int count);
lua_Hook lua_gethook(lua_State* L);
int lua_gethookmask(lua_State* L);
int lua_gethookcount(lua_State* L);

// ---- auxiliary library ----

constexpr int LUA_ERRFILE = LUA_ERRERR + 1;
// Reference sentinels are negative.
constexpr int LUA_NOREF = -2;
constexpr int LUA_REFNIL = -1;
// BUFSIZ comes from <cstdio>, so the inline size of a buffer depends on the platform.
constexpr int LUAL_BUFFERSIZE = BUFSIZ;

struct luaL_Reg {
    const char* name;
    lua_CFunction func;
};

// n counts the bytes written into b and size is the capacity of b. initb gives inline storage of
// LUAL_BUFFERSIZE bytes.
struct luaL_Buffer {
    char* b;
    size_t size;
    size_t n;
    lua_State* L;
    char initb[LUAL_BUFFERSIZE];
};

void luaL_checkversion_(lua_State* L, lua_Number ver);
int luaL_getmetafield(lua_State* L, int obj, const char* e);
int luaL_callmeta(lua_State* L, int obj, const char* e);
const char* luaL_tolstring(lua_State* L, int idx, size_t* len);
// Declared noreturn but typed int, so a C function can write "return luaL_argerror(...)".
[[noreturn]] int luaL_argerror(lua_State* L, int numarg, const char* extramsg);
const char* luaL_checklstring(lua_State* L, int numArg, size_t* l);
const char* luaL_optlstring(lua_State* L, int numArg, const char* def, size_t* l);
lua_Number luaL_checknumber(lua_State* L, int numArg);
lua_Number luaL_optnumber(lua_State* L, int nArg, lua_Number def);
lua_Integer luaL_checkinteger(lua_State* L, int numArg);
lua_Integer luaL_optinteger(lua_State* L, int nArg, lua_Integer def);
lua_Unsigned luaL_checkunsigned(lua_State* L, int numArg);
lua_Unsigned luaL_optunsigned(lua_State* L, int numArg, lua_Unsigned def);
void luaL_checkstack(lua_State* L, int sz, const char* msg);
void luaL_checktype(lua_State* L, int narg, int t);
void luaL_checkany(lua_State* L, int narg);
int luaL_newmetatable(lua_State* L, const char* tname);
void luaL_setmetatable(lua_State* L, const char* tname);
void* luaL_testudata(lua_State* L, int ud, const char* tname);
void* luaL_checkudata(lua_State* L, int ud, const char* tname);
void luaL_where(lua_State* L, int lvl);
// The same noreturn-with-int pattern as luaL_argerror, so callers can end with "return
// luaL_error(...)".
[[noreturn]] int luaL_error(lua_State* L, const char* fmt, ...);
int luaL_checkoption(lua_State* L, int narg, const char* def, const char* const lst[]);
int luaL_fileresult(lua_State* L, int stat, const char* fname);
int luaL_execresult(lua_State* L, int stat);
int luaL_ref(lua_State* L, int t);
void luaL_unref(lua_State* L, int t, int ref);
int luaL_loadfilex(lua_State* L, const char* filename, const char* mode);
int luaL_loadbufferx(lua_State* L, const char* buff, size_t sz, const char* name, const char* mode);
int luaL_loadstring(lua_State* L, const char* s);
lua_State* luaL_newstate();
int luaL_len(lua_State* L, int idx);
const char* luaL_gsub(lua_State* L, const char* s, const char* p, const char* r);
void luaL_setfuncs(lua_State* L, const luaL_Reg* l, int nup);
int luaL_getsubtable(lua_State* L, int idx, const char* fname);
void luaL_traceback(lua_State* L, lua_State* L1, const char* msg, int level);
void luaL_requiref(lua_State* L, const char* modname, lua_CFunction openf, int glb);

void luaL_buffinit(lua_State* L, luaL_Buffer* B);
char* luaL_prepbuffsize(luaL_Buffer* B, size_t sz);
void luaL_addlstring(luaL_Buffer* B, const char* s, size_t l);
void luaL_addstring(luaL_Buffer* B, const char* s);
void luaL_addvalue(luaL_Buffer* B);
void luaL_pushresult(luaL_Buffer* B);
void luaL_pushresultsize(luaL_Buffer* B, size_t sz);
char* luaL_buffinitsize(lua_State* L, luaL_Buffer* B, size_t sz);
// Relies on luaL_prepbuffsize leaving at least one free byte at b[n] whenever n has reached size.
inline void luaL_addchar(luaL_Buffer* B, char c) {
    if (B->n >= B->size) luaL_prepbuffsize(B, 1);
    B->b[B->n++] = c;
}

// Passes a null mode, which leaves the mode choice to luaL_loadbufferx. The same holds for
// luaL_loadfile below.
inline int luaL_loadbuffer(lua_State* L, const char* s, size_t sz, const char* n) {
    return luaL_loadbufferx(L, s, sz, n, nullptr);
}
inline int luaL_loadfile(lua_State* L, const char* f) {
    return luaL_loadfilex(L, f, nullptr);
}
inline void luaL_checkversion(lua_State* L) {
    luaL_checkversion_(L, LUA_VERSION_NUM); // a raw number, not 16.16
}
// Passes a null length pointer, so the string's length is not reported back.
inline const char* luaL_checkstring(lua_State* L, int n) {
    return luaL_checklstring(L, n, nullptr);
}
inline const char* luaL_optstring(lua_State* L, int n, const char* d) {
    return luaL_optlstring(L, n, d, nullptr);
}
// Reads the type tag of the value at index i and returns that type's name.
inline const char* luaL_typename(lua_State* L, int i) {
    return lua_typename(L, lua_type(L, i));
}

// ---- base and coroutine functions ----

int luaB_next(lua_State* L);
int luaB_setmetatable(lua_State* L);
int luaB_getmetatable(lua_State* L);
int luaB_rawequal(lua_State* L);
int luaB_rawlen(lua_State* L);
int luaB_rawget(lua_State* L);
int luaB_rawset(lua_State* L);
int luaB_assert(lua_State* L);
int luaB_select(lua_State* L);
int luaB_tostring(lua_State* L);
int luaB_type(lua_State* L);
int luaB_pairs(lua_State* L);
int luaB_ipairs(lua_State* L);
// Exported next to luaB_ipairs so the iterator function can be referred to outside the base
// library.
int ipairsaux(lua_State* L);
int luaB_print(lua_State* L);
int luaB_load(lua_State* L);
int luaB_loadfile(lua_State* L);
int luaB_dofile(lua_State* L);
int luaB_pcall(lua_State* L);
int luaB_xpcall(lua_State* L);
int luaB_error(lua_State* L);
int luaB_tonumber(lua_State* L);
int luaB_collectgarbage(lua_State* L);
int luaB_cocreate(lua_State* L);
int luaB_coresume(lua_State* L);
int luaB_costatus(lua_State* L);
int luaB_corunning(lua_State* L);
int luaB_cowrap(lua_State* L);
int luaB_yield(lua_State* L);
int luaopen_base(lua_State* L);
int luaopen_coroutine(lua_State* L);

// ---- table built-ins ----

int tinsert(lua_State* L);
int tremove(lua_State* L);
int tdel(lua_State* L);
int tcount(lua_State* L);
int pack(lua_State* L);
int unpack(lua_State* L);
int tconcat(lua_State* L);
int sort(lua_State* L);
int luaopen_table(lua_State* L);
int luaopen_io(lua_State* L);
void luaL_openlibs(lua_State* L);

// ---- the libraries carried but never opened, and the debug library's traceback,
// which the console binds as "trace" ----

int db_traceback(lua_State* L);
int luaopen_string(lua_State* L);
int luaopen_math(lua_State* L);
int luaopen_os(lua_State* L);
int luaopen_package(lua_State* L);
int luaopen_bit32(lua_State* L);
int luaopen_debug(lua_State* L);
