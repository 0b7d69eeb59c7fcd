// Memory accounting: the allocator call with its one emergency collection, the
// counted memory, and the growth of the compiler's vectors with their limits.
#include <cstdio>

#include "lua_debug.h"
#include "lua_do.h"
#include "lua_gc.h"
#include "lua_mem.h"

void* luaM_growaux_(lua_State* L, void* block, int* size, size_t size_elem, int limit, const char* what) {
    int newsize;
    if (*size < limit / 2) {
        newsize = *size * 2;
        if (newsize < 4) newsize = 4;
    } else if (*size >= limit) {
        // The formatter reads %d as 16.16, which cannot hold the large limits; the
        // limit goes in as text so it always shows as its plain decimal value.
        char text[16];
        std::snprintf(text, sizeof text, "%d", limit);
        luaG_runerror(L, "too many %s (limit is %s)", what, text);
    } else {
        newsize = limit;
    }
    if (size_t(newsize) + 1 > MAX_SIZET / size_elem) luaM_toobig(L);
    void* newblock = luaM_realloc_(L, block, size_t(*size) * size_elem, size_t(newsize) * size_elem);
    *size = newsize;
    return newblock;
}

void luaM_toobig(lua_State* L) {
    luaG_runerror(L, "memory allocation error: block too big");
}

void* luaM_realloc_(lua_State* L, void* block, size_t osize, size_t nsize) {
    global_State* g = G(L);
    size_t realosize = block ? osize : 0;
    void* newblock = g->frealloc(g->ud, block, osize, nsize);
    if (newblock == nullptr && nsize > 0) {
        if (g->gcrunning) {
            luaC_fullgc(L, 1);
            newblock = g->frealloc(g->ud, block, osize, nsize);
        }
        if (newblock == nullptr) luaD_throw(L, LUA_ERRMEM);
    }
    g->GCdebt += l_mem(nsize) - l_mem(realosize);
    return newblock;
}

// Freeing cannot fail: the count goes first so that the allocator call ends the function.
void luaM_free_(lua_State* L, void* block, size_t osize) {
    global_State* g = G(L);
    g->GCdebt -= l_mem(block ? osize : 0);
    g->frealloc(g->ud, block, osize, 0);
}
