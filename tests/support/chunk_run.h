// Loads bytes as a binary chunk in a fresh state with a memory limit and, when they load,
// runs the function under a small CPU budget: what the chunk fuzzing does to each input.
#pragma once

#include "capped_alloc.h"
#include "lua.h"

// Returns whether the bytes loaded.
inline bool load_and_run_chunk(const char* bytes, size_t size) {
    capped_alloc cap;
    lua_State* L = lua_newstate(capped_alloc_fn, &cap);
    if (L == nullptr) return false;
    bool loaded = luaL_loadbufferx(L, bytes, size, "=chunk", "b") == LUA_OK;
    if (loaded) {
        // An endless loop ends at the budget: the forced yield is an error outside a coroutine.
        lua_set_cpu_cycles_slice_max(4000);
        lua_reset_cpu_cycles();
        lua_cpu_prepare_for_slice();
        lua_cpu_prepare_for_resume();
        lua_pcall(L, 0, 0, 0);
        lua_set_cpu_cycles_slice_max(0x22222);
        lua_reset_cpu_cycles();
    }
    lua_close(L);
    return loaded;
}
