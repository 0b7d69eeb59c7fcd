// The compiler alone: any text compiled in a fresh engine state whose allocator refuses
// past a cap, and never run.
#include "capped_alloc.h"
#include "lua.h"
#include "lua_lib.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    capped_memory memory;
    lua_State* L = lua_newstate(capped_alloc, &memory);
    if (!L) return 0;
    lua_reset_cpu_cycles(); // constant folding charges cycles
    luaL_loadbufferx(L, reinterpret_cast<const char*>(data), size, "=fuzz", "t");
    lua_close(L);
    return 0;
}
