// Any text compiled and run by the engine with the functions the console binds, under a
// bounded budget of slices and cycles and an allocator with a cap of 16 MiB.
#include "../lua/lua_script_host.h"
#include "capped_alloc.h"

#include <cstdint>
#include <string>

namespace {

constexpr int SLICE_CYCLES = 0x10000;
constexpr int MAX_SLICES = 24;

// Output is turned into text, as the console would, and dropped.
int quiet_print(lua_State* L) {
    int n = lua_gettop(L);
    for (int i = 1; i <= n; i++) {
        luaL_tolstring(L, i, nullptr);
        lua_pop(L, 1);
    }
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    capped_memory memory;
    memory.cap = 16u << 20;
    lua_State* L = lua_newstate(capped_alloc, &memory);
    if (!L) return 0;
    lua_pushcfunction(L, quiet_print);
    lua_setglobal(L, "print");
    script_host::register_engine_functions(L);
    std::string program = std::string(script_host::header_text()) + std::string(data, data + size);
    lua_reset_cpu_cycles();
    if (luaL_loadbufferx(L, program.data(), program.size(), "=fuzz", "t") == LUA_OK) {
        for (int slice = 0; slice < MAX_SLICES; slice++) {
            lua_reset_cpu_cycles();
            lua_set_cpu_cycles_slice_max(SLICE_CYCLES);
            lua_cpu_prepare_for_slice();
            lua_cpu_prepare_for_resume();
            if (lua_resume(L, nullptr, 0) != LUA_YIELD) break;
            lua_settop(L, 0);
        }
    }
    lua_close(L);
    return 0;
}
