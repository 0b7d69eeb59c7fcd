// The table built-ins "add", "deli", "del", "count", "pack" and "unpack": raw access on
// sequences, quiet on non-tables, each call charging the virtual CPU once by the count
// of elements it moved, compared or copied. Also the unopened concat and sort.
#include "lua_console_hooks.h"
#include "lua_lib.h"

int tinsert(lua_State* L) {
    int n = lua_gettop(L);
    if (n < 1 || !lua_istable(L, 1)) return 0;
    int e = luaL_len(L, 1) + 1; // the first free position
    if (n == 1) return 0;
    if (n == 2) {
        lua_pushvalue(L, 2);
        lua_rawseti(L, 1, e);
        lua_pushvalue(L, 2);
        return 1;
    }
    lua_Number pos = lua_tonumber(L, 3); // anything but a number (or numeric text) is 0
    lua_settop(L, 3);
    if (pos < 0x10000) luaL_argerror(L, 3, "position out of bounds");
    int p = pos >> 16;
    if (p > e) luaL_argerror(L, 3, "position out of bounds");
    for (int i = e; i > p; i--) {
        lua_rawgeti(L, 1, i - 1);
        lua_rawseti(L, 1, i);
    }
    spend_cpu(e - p);
    lua_pushvalue(L, 2);
    lua_rawseti(L, 1, p);
    lua_pushvalue(L, 2);
    return 1;
}

int tremove(lua_State* L) {
    if (!lua_istable(L, 1)) return 0;
    int size = luaL_len(L, 1);
    int p = size;
    if (lua_gettop(L) > 1) {
        int isnum;
        lua_Number pos = lua_tonumberx(L, 2, &isnum);
        if (!isnum) return 0;
        p = pos >> 16;
    }
    if (p < 1 || p > size) return 0;
    lua_rawgeti(L, 1, p); // the result stays on top
    spend_cpu(size - p);
    for (int i = p; i < size; i++) {
        lua_rawgeti(L, 1, i + 1);
        lua_rawseti(L, 1, i);
    }
    lua_pushnil(L);
    lua_rawseti(L, 1, size);
    return 1;
}

int tdel(lua_State* L) {
    if (lua_gettop(L) < 2 || !lua_istable(L, 1)) return 0;
    int size = luaL_len(L, 1);
    if (size < 1) {
        spend_cpu(size);
        return 0;
    }
    int found = 0;
    for (int i = 1; i <= size; i++) {
        lua_rawgeti(L, 1, i);
        if (lua_compare(L, -1, 2, LUA_OPEQ)) {
            found = i; // the element stays on top as the result
            break;
        }
        lua_pop(L, 1);
    }
    spend_cpu(size); // the whole length, wherever the search stopped
    if (found == 0) return 0;
    for (int i = found; i < size; i++) {
        lua_rawgeti(L, 1, i + 1);
        lua_rawseti(L, 1, i);
    }
    lua_pushnil(L);
    lua_rawseti(L, 1, size);
    return 1;
}

int tcount(lua_State* L) {
    if (!lua_istable(L, 1)) return 0;
    int size = luaL_len(L, 1);
    if (lua_gettop(L) == 1) {
        spend_cpu(0);
        lua_pushinteger(L, size);
        return 1;
    }
    int count = 0;
    if (size >= 1) {
        for (int i = 1; i <= size; i++) {
            lua_rawgeti(L, 1, i);
            if (lua_compare(L, -1, 2, LUA_OPEQ)) count++;
            lua_pop(L, 1);
        }
        spend_cpu(size);
    } else {
        spend_cpu(0);
    }
    lua_pushinteger(L, count);
    return 1;
}

int pack(lua_State* L) {
    int n = lua_gettop(L);
    lua_createtable(L, n, 1);
    lua_insert(L, 1);
    for (int i = n; i >= 1; i--) // each store pops the top argument
        lua_rawseti(L, 1, i);
    lua_pushinteger(L, n);
    lua_setfield(L, 1, "n");
    spend_cpu(2 * n);
    return 1;
}

int unpack(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_Integer i = luaL_optinteger(L, 2, 1);
    lua_Integer e = lua_isnoneornil(L, 3) ? luaL_len(L, 1) : luaL_checkinteger(L, 3);
    if (i > e) return 0;
    lua_Integer n = e - i + 1;
    if (n <= 0 || n >= LUAI_MAXSTACK || !lua_checkstack(L, int(n)))
        luaL_error(L, "too many results to unpack");
    for (lua_Integer k = i; k <= e; k++)
        lua_rawgeti(L, 1, int(k));
    spend_cpu(int(2 * n));
    return int(n);
}

// ---- unopened functions ----

static void addfield(lua_State* L, luaL_Buffer* b, int i) {
    lua_rawgeti(L, 1, i);
    if (!lua_isstring(L, -1))
        luaL_error(L, "invalid value (%s) at index %d in table for 'concat'", luaL_typename(L, -1),
                   lua_Number(uint32_t(i) << 16));
    luaL_addvalue(b);
}

int tconcat(lua_State* L) {
    size_t lsep;
    const char* sep = luaL_optlstring(L, 2, "", &lsep);
    luaL_checktype(L, 1, LUA_TTABLE);
    int i = int(luaL_optinteger(L, 3, 1));
    int last = lua_isnoneornil(L, 4) ? luaL_len(L, 1) : int(luaL_checkinteger(L, 4));
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    for (; i < last; i++) {
        addfield(L, &b, i);
        luaL_addlstring(&b, sep, lsep);
    }
    if (i == last) addfield(L, &b, i);
    luaL_pushresult(&b);
    return 1;
}

// Is the value at a less than the one at b (by the comparison function in slot 2,
// or by "<")?
static int sort_less(lua_State* L, int a, int b) {
    if (lua_isnil(L, 2)) return lua_compare(L, a, b, LUA_OPLT);
    lua_pushvalue(L, 2);
    lua_pushvalue(L, a - 1); // the pushed function shifts relative indices
    lua_pushvalue(L, b - 2);
    lua_call(L, 2, 1);
    int res = lua_toboolean(L, -1);
    lua_pop(L, 1);
    return res;
}

// Stores the two top values at i (the top one) and j.
static void store2(lua_State* L, int i, int j) {
    lua_rawseti(L, 1, i);
    lua_rawseti(L, 1, j);
}

// Quicksort with a median-of-three pivot; recursion on the smaller part only.
static void quicksort(lua_State* L, int lo, int hi) {
    while (lo < hi) {
        lua_rawgeti(L, 1, lo);
        lua_rawgeti(L, 1, hi);
        if (sort_less(L, -1, -2))
            store2(L, lo, hi);
        else
            lua_pop(L, 2);
        if (hi - lo == 1) return;
        int mid = (lo + hi) / 2;
        lua_rawgeti(L, 1, mid);
        lua_rawgeti(L, 1, lo);
        if (sort_less(L, -2, -1)) {
            store2(L, mid, lo);
        } else {
            lua_pop(L, 1);
            lua_rawgeti(L, 1, hi);
            if (sort_less(L, -1, -2))
                store2(L, mid, hi);
            else
                lua_pop(L, 2);
        }
        if (hi - lo == 2) return;
        // The pivot moves to hi - 1; a copy stays on the stack while partitioning.
        lua_rawgeti(L, 1, mid);
        lua_pushvalue(L, -1);
        lua_rawgeti(L, 1, hi - 1);
        store2(L, mid, hi - 1);
        int i = lo, j = hi - 1;
        for (;;) {
            for (;;) {
                lua_rawgeti(L, 1, ++i);
                if (!sort_less(L, -1, -2)) break;
                if (i >= hi) luaL_error(L, "invalid order function for sorting");
                lua_pop(L, 1);
            }
            for (;;) {
                lua_rawgeti(L, 1, --j);
                if (!sort_less(L, -3, -1)) break;
                if (j <= lo) luaL_error(L, "invalid order function for sorting");
                lua_pop(L, 1);
            }
            if (j < i) {
                lua_pop(L, 3);
                break;
            }
            store2(L, i, j);
        }
        lua_rawgeti(L, 1, hi - 1);
        lua_rawgeti(L, 1, i);
        store2(L, hi - 1, i);
        if (i - lo < hi - i) {
            quicksort(L, lo, i - 1);
            lo = i + 1;
        } else {
            quicksort(L, i + 1, hi);
            hi = i - 1;
        }
    }
}

int sort(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    int n = luaL_len(L, 1);
    luaL_checkstack(L, 40, "");
    if (!lua_isnoneornil(L, 2)) luaL_checktype(L, 2, LUA_TFUNCTION);
    lua_settop(L, 2);
    quicksort(L, 1, n);
    return 0;
}

static const luaL_Reg tab_funcs[] = {{"concat", tconcat}, {"insert", tinsert}, {"pack", pack},
                                     {"unpack", unpack},  {"remove", tremove}, {"sort", sort},
                                     {nullptr, nullptr}};

int luaopen_table(lua_State* L) {
    lua_createtable(L, 0, int(sizeof(tab_funcs) / sizeof(tab_funcs[0])) - 1);
    luaL_setfuncs(L, tab_funcs, 0);
    return 1;
}

int luaopen_io(lua_State*) {
    return 0;
}

void luaL_openlibs(lua_State* L) {
    luaL_getsubtable(L, LUA_REGISTRYINDEX, "_PRELOAD");
    lua_pop(L, 1);
}
