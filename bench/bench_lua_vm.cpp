// Measures the instruction loop (loop counts stay below 32768: numbers are 16.16):
// a numeric loop, table traffic, calls and field access, run on a coroutine in console-sized slices, reported
// as time per cycle.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "lua.h"
#include "bench_support.h"

// The engine's memory operators reach the console and through it the framework, which
// calls the application's callbacks by name; a benchmark has none.
static void* plain_alloc(void*, void* block, size_t, size_t size) {
    if (size == 0) {
        std::free(block);
        return nullptr;
    }
    return std::realloc(block, size);
}

static int load_text(lua_State* L, const std::string& text) {
    struct source {
        const std::string* text;
        bool done;
    } s{&text, false};
    return lua_load(
        L,
        [](lua_State*, void* ud, size_t* size) -> const char* {
            source* src = static_cast<source*>(ud);
            if (src->done) return nullptr;
            src->done = true;
            *size = src->text->size();
            return src->text->data();
        },
        &s, "=bench", nullptr);
}

struct workload {
    const char* name;
    const char* source;
};

static const workload workloads[] = {
    {"numeric loop", "local x = 0 for i = 1, 30000 do for j = 1, 20 do x = x + j * 2 - 1 end end return x"},
    {"table traffic",
     "local t = {} for r = 1, 60 do for i = 1, 5000 do t[i] = (t[i] or 0) + i end end return #t"},
    {"function calls",
     "local function add(a, b) return a + b end local x = 0 for i = 1, 30000 do for j = 1, 10 do "
     "x = add(x, 1) & 0xff end end return x"},
    {"field access", "local p = {x = 1, y = 2} for i = 1, 30000 do for j = 1, 10 do p.x = p.y + 1 p.y = p.x "
                     "- 1 end end return p.x"},
};

int main() {
    for (const workload& w : workloads) {
        lua_State* L = lua_newstate(plain_alloc, nullptr);
        lua_State* co = lua_newthread(L);
        if (load_text(co, w.source) != LUA_OK) {
            std::printf("%s: %s\n", w.name, lua_tostring(co, -1));
            return 1;
        }
        lua_reset_cpu_cycles();
        lua_set_cpu_cycles_slice_max(0x800000 / 30);
        long long cycles = 0;
        int slices = 0;
        auto start = std::chrono::steady_clock::now();
        int status;
        do {
            lua_cpu_prepare_for_slice();
            lua_cpu_prepare_for_resume();
            status = lua_resume(co, L, 0);
            slices++;
        } while (status == LUA_YIELD);
        cycles = lua_get_cpu_cycles();
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%-15s %10lld cycles %5d slices %8.3f ms %6.2f ns/cycle (status %d)\n", w.name, cycles,
                    slices, seconds * 1000.0, seconds * 1e9 / double(cycles ? cycles : 1), status);
        lua_close(L);
    }
    return 0;
}
