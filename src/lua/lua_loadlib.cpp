// The package library, carried but never opened: "require" with its four searchers, the
// search paths, and the loading of system libraries, which this engine does not support:
// every such attempt fails with the same message.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lua_lib.h"

namespace {

constexpr const char* LUA_PATH_DEFAULT =
    "/usr/local/share/lua/5.2/?.lua;/usr/local/share/lua/5.2/?/init.lua;"
    "/usr/local/lib/lua/5.2/?.lua;/usr/local/lib/lua/5.2/?/init.lua;./?.lua";
constexpr const char* LUA_CPATH_DEFAULT =
    "/usr/local/lib/lua/5.2/?.so;/usr/local/lib/lua/5.2/loadall.so;./?.so";
constexpr const char* LUA_PATH_SEP = ";";
constexpr const char* LUA_PATH_MARK = "?";
constexpr const char* LUA_DIRSEP = "/";
constexpr const char* LUA_IGMARK = "-";
constexpr const char* AUXMARK = "\1"; // stands for the default path while ";;" is replaced
constexpr const char* CLIBS = "_CLIBS";
constexpr const char* DLMSG = "dynamic libraries not enabled; check your Lua installation";
constexpr const char* LIB_FAIL = "absent";
constexpr int ERRLIB = 1;
constexpr int ERRFUNC = 2;

// ---- system libraries: none can be loaded ----

void* ll_load(lua_State* L, const char*, int) {
    lua_pushstring(L, DLMSG);
    return nullptr;
}

lua_CFunction ll_sym(lua_State* L, void*, const char*) {
    lua_pushstring(L, DLMSG);
    return nullptr;
}

void ll_unloadlib(void*) {}

// The handle recorded in _CLIBS for a library path, or null.
void* checkclib(lua_State* L, const char* path) {
    lua_getfield(L, LUA_REGISTRYINDEX, CLIBS);
    lua_getfield(L, -1, path);
    void* plib = lua_touserdata(L, -1);
    lua_pop(L, 2);
    return plib;
}

void addtoclib(lua_State* L, const char* path, void* plib) {
    lua_getfield(L, LUA_REGISTRYINDEX, CLIBS);
    lua_pushlightuserdata(L, plib);
    lua_pushvalue(L, -1);
    lua_setfield(L, -3, path);               // _CLIBS[path] = plib
    lua_rawseti(L, -2, luaL_len(L, -2) + 1); // _CLIBS[#_CLIBS + 1] = plib
    lua_pop(L, 1);
}

// Unloads what _CLIBS holds, from the last to the first; nothing was ever loaded.
int gctm(lua_State* L) {
    for (int n = luaL_len(L, 1); n >= 1; n--) {
        lua_rawgeti(L, 1, n);
        ll_unloadlib(lua_touserdata(L, -1));
        lua_pop(L, 1);
    }
    return 0;
}

int lookforfunc(lua_State* L, const char* path, const char* sym) {
    void* reg = checkclib(L, path);
    if (reg == nullptr) {
        reg = ll_load(L, path, *sym == '*');
        if (reg == nullptr) return ERRLIB;
        addtoclib(L, path, reg);
    }
    if (*sym == '*') { // only the library was asked for
        lua_pushboolean(L, 1);
        return 0;
    }
    lua_CFunction f = ll_sym(L, reg, sym);
    if (f == nullptr) return ERRFUNC;
    lua_pushcfunction(L, f);
    return 0;
}

int ll_loadlib(lua_State* L) {
    const char* path = luaL_checkstring(L, 1);
    const char* init = luaL_checkstring(L, 2);
    int stat = lookforfunc(L, path, init);
    if (stat == 0) return 1;
    lua_pushnil(L);
    lua_insert(L, -2);
    lua_pushstring(L, stat == ERRLIB ? LIB_FAIL : "init");
    return 3; // nil, the message, where it failed
}

// ---- searching ----

bool readable(const char* filename) {
    FILE* f = std::fopen(filename, "r");
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}

// The next template of a path, pushed; null at the end.
const char* pushnexttemplate(lua_State* L, const char* path) {
    while (*path == *LUA_PATH_SEP)
        path++;
    if (*path == '\0') return nullptr;
    const char* l = std::strchr(path, *LUA_PATH_SEP);
    if (l == nullptr) l = path + std::strlen(path);
    lua_pushlstring(L, path, size_t(l - path));
    return l;
}

const char* searchpath(lua_State* L, const char* name, const char* path, const char* sep,
                       const char* dirsep) {
    luaL_Buffer msg;
    luaL_buffinit(L, &msg);
    if (*sep != '\0') name = luaL_gsub(L, name, sep, dirsep);
    while ((path = pushnexttemplate(L, path)) != nullptr) {
        const char* filename = luaL_gsub(L, lua_tostring(L, -1), LUA_PATH_MARK, name);
        lua_remove(L, -2); // the template
        if (readable(filename)) return filename;
        lua_pushfstring(L, "\n\tno file '%s'", filename);
        lua_remove(L, -2);   // the file name
        luaL_addvalue(&msg); // the message joins the list
    }
    luaL_pushresult(&msg);
    return nullptr;
}

int ll_searchpath(lua_State* L) {
    const char* f = searchpath(L, luaL_checkstring(L, 1), luaL_checkstring(L, 2), luaL_optstring(L, 3, "."),
                               luaL_optstring(L, 4, LUA_DIRSEP));
    if (f != nullptr) return 1;
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2; // nil and the list of files tried
}

const char* findfile(lua_State* L, const char* name, const char* pname) {
    lua_getfield(L, lua_upvalueindex(1), pname);
    const char* path = lua_tostring(L, -1);
    if (path == nullptr) luaL_error(L, "'package.%s' must be a string", pname);
    return searchpath(L, name, path, ".", LUA_DIRSEP);
}

int checkload(lua_State* L, bool stat, const char* filename) {
    if (stat) {
        lua_pushstring(L, filename); // the loader's extra value
        return 2;
    }
    return luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", lua_tostring(L, 1), filename,
                      lua_tostring(L, -1));
}

int searcher_Lua(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    const char* filename = findfile(L, name, "path");
    if (filename == nullptr) return 1; // the list of files tried
    return checkload(L, luaL_loadfile(L, filename) == LUA_OK, filename);
}

// The native entry point of a module: "luaopen_" and the name with its dots made
// underscores, from after the ignore mark ("-") when there is one.
int loadfunc(lua_State* L, const char* filename, const char* modname) {
    modname = luaL_gsub(L, modname, ".", "_");
    const char* mark = std::strchr(modname, *LUA_IGMARK);
    if (mark != nullptr) {
        lua_pushlstring(L, modname, size_t(mark - modname));
        const char* openfunc = lua_pushfstring(L, "luaopen_%s", lua_tostring(L, -1));
        int stat = lookforfunc(L, filename, openfunc);
        if (stat != ERRFUNC) return stat;
        modname = mark + 1; // else try the name after the mark
    }
    const char* openfunc = lua_pushfstring(L, "luaopen_%s", modname);
    return lookforfunc(L, filename, openfunc);
}

int searcher_C(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    const char* filename = findfile(L, name, "cpath");
    if (filename == nullptr) return 1;
    return checkload(L, loadfunc(L, filename, name) == 0, filename);
}

int searcher_Croot(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    const char* p = std::strchr(name, '.');
    if (p == nullptr) return 0; // a name without a root
    lua_pushlstring(L, name, size_t(p - name));
    const char* filename = findfile(L, lua_tostring(L, -1), "cpath");
    if (filename == nullptr) return 1;
    int stat = loadfunc(L, filename, name);
    if (stat == 0) {
        lua_pushstring(L, filename);
        return 2;
    }
    if (stat != ERRFUNC) return checkload(L, false, filename);
    lua_pushfstring(L, "\n\tno module '%s' in file '%s'", name, filename);
    return 1;
}

int searcher_preload(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    lua_getfield(L, LUA_REGISTRYINDEX, "_PRELOAD");
    lua_getfield(L, -1, name);
    if (lua_isnil(L, -1)) lua_pushfstring(L, "\n\tno field package.preload['%s']", name);
    return 1;
}

void findloader(lua_State* L, const char* name) {
    luaL_Buffer msg;
    lua_getfield(L, lua_upvalueindex(1), "searchers");
    if (!lua_istable(L, 3)) luaL_error(L, "'package.searchers' must be a table");
    luaL_buffinit(L, &msg);
    for (int i = 1;; i++) {
        lua_rawgeti(L, 3, i);
        if (lua_isnil(L, -1)) { // no more searchers
            lua_pop(L, 1);
            luaL_pushresult(&msg);
            luaL_error(L, "module '%s' not found:%s", name, lua_tostring(L, -1));
        }
        lua_pushstring(L, name);
        lua_call(L, 1, 2);
        if (lua_isfunction(L, -2)) return; // a loader, and its extra value
        if (lua_isstring(L, -2)) {
            lua_pop(L, 1);
            luaL_addvalue(&msg);
        } else {
            lua_pop(L, 2);
        }
    }
}

int ll_require(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    lua_settop(L, 1);
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    lua_getfield(L, 2, name);
    if (lua_toboolean(L, -1)) return 1; // already loaded
    lua_pop(L, 1);
    findloader(L, name);
    lua_pushstring(L, name);
    lua_insert(L, -2); // name and the searcher's extra value are the loader's arguments
    lua_call(L, 2, 1);
    if (!lua_isnil(L, -1)) lua_setfield(L, 2, name);
    lua_getfield(L, 2, name);
    if (lua_isnil(L, -1)) { // the loader stored nothing: true stands for the module
        lua_pushboolean(L, 1);
        lua_pushvalue(L, -1);
        lua_setfield(L, 2, name);
    }
    return 1;
}

// ---- opening ----

bool noenv(lua_State* L) {
    lua_getfield(L, LUA_REGISTRYINDEX, "LUA_NOENV");
    bool b = lua_toboolean(L, -1);
    lua_pop(L, 1);
    return b;
}

void setpath(lua_State* L, const char* fieldname, const char* envname1, const char* envname2,
             const char* def) {
    const char* path = std::getenv(envname1);
    if (path == nullptr) path = std::getenv(envname2);
    if (path == nullptr || noenv(L)) {
        lua_pushstring(L, def);
    } else {
        // ";;" in the variable stands for the default path.
        path = luaL_gsub(L, path, ";;", ";\1;");
        luaL_gsub(L, path, AUXMARK, def);
        lua_remove(L, -2);
    }
    lua_setfield(L, -2, fieldname);
}

const luaL_Reg pk_funcs[] = {{"loadlib", ll_loadlib}, {"searchpath", ll_searchpath}, {nullptr, nullptr}};
const luaL_Reg ll_funcs[] = {{"require", ll_require}, {nullptr, nullptr}};

void createsearcherstable(lua_State* L) {
    static const lua_CFunction searchers[] = {searcher_preload, searcher_Lua, searcher_C, searcher_Croot};
    lua_createtable(L, 4, 0);
    for (int i = 0; i < 4; i++) {
        lua_pushvalue(L, -2); // the package table is each searcher's upvalue
        lua_pushcclosure(L, searchers[i], 1);
        lua_rawseti(L, -2, i + 1);
    }
}

} // namespace

int luaopen_package(lua_State* L) {
    luaL_getsubtable(L, LUA_REGISTRYINDEX, CLIBS);
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, gctm);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
    lua_createtable(L, 0, int(sizeof pk_funcs / sizeof pk_funcs[0]) + 6);
    luaL_setfuncs(L, pk_funcs, 0);
    createsearcherstable(L);
    lua_setfield(L, -2, "searchers");
    setpath(L, "path", "LUA_PATH_5_2", "LUA_PATH", LUA_PATH_DEFAULT);
    setpath(L, "cpath", "LUA_CPATH_5_2", "LUA_CPATH", LUA_CPATH_DEFAULT);
    lua_pushstring(L, "/\n;\n?\n!\n-\n");
    lua_setfield(L, -2, "config");
    luaL_getsubtable(L, LUA_REGISTRYINDEX, "_LOADED");
    lua_setfield(L, -2, "loaded");
    luaL_getsubtable(L, LUA_REGISTRYINDEX, "_PRELOAD");
    lua_setfield(L, -2, "preload");
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_pushvalue(L, -2);
    luaL_setfuncs(L, ll_funcs, 1); // require, with the package table as its upvalue
    lua_pop(L, 1);
    return 1;
}
