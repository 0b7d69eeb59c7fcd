// The collector's share of every console frame. Each slice section asks for a step that,
// with a cartridge's small heap, runs a whole cycle: it marks and sweeps everything, the
// console's own header code included. The player sleeps between frames, so that cycle
// usually starts with cold caches and, on kernels that isolate page tables, with no page
// translations. Times the step on a cartridge's machine back to back, after the caches
// are flushed, and after a frame's sleep; the median of many runs of each.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "console.h"
#include "lua.h"
#include "bench_console.h"
#include "bench_support.h"

namespace {

constexpr int RUNS = 301;
constexpr useconds_t FRAME_SLEEP_US = 33000;

// Larger than the caches of the machines the player targets.
std::vector<char> flush_buffer(size_t(64) << 20);

void flush_caches() {
    for (size_t i = 0; i < flush_buffer.size(); i += 64)
        flush_buffer[i] = char(flush_buffer[i] + 1);
    asm volatile("" : : "r"(flush_buffer.data()) : "memory");
    getppid(); // a system call: where page tables are isolated, it drops the translations
}

enum class before { nothing, flush, sleep };

double median_step_ns(lua_State* L, before b) {
    std::vector<double> ns;
    for (int i = 0; i < RUNS; i++) {
        if (b == before::flush) flush_caches();
        if (b == before::sleep) usleep(FRAME_SLEEP_US);
        auto start = std::chrono::steady_clock::now();
        lua_gc(L, LUA_GCSTEP, 200);
        ns.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count());
    }
    std::nth_element(ns.begin(), ns.begin() + RUNS / 2, ns.end());
    return ns[RUNS / 2];
}

} // namespace

int main() {
    qubi6_cart cart{};
    qstate.ram_cart = &cart;
    for (tbitmap*& page : qstate.screen_page)
        page = tesk_create_bitmap(128, 128, 8);
    write_initial_state(&qstate);
    run_program("function _update() end function _draw() cls() end", 0);
    lua_State* L = L0_cart;
    if (L == nullptr || qstate.exec_failed) {
        std::fprintf(stderr, "the cartridge did not load\n");
        return 1;
    }
    lua_gc(L, LUA_GCCOLLECT, 0);
    std::printf("%-44s %10d bytes\n", "Lua heap of a cartridge that does nothing",
                lua_gc(L, LUA_GCCOUNT, 0) * 1024 + lua_gc(L, LUA_GCCOUNTB, 0));
    std::printf("%-44s %10.0f ns\n", "collector step, back to back", median_step_ns(L, before::nothing));
    std::printf("%-44s %10.0f ns\n", "collector step, caches flushed", median_step_ns(L, before::flush));
    std::printf("%-44s %10.0f ns\n", "collector step, after a frame's sleep", median_step_ns(L, before::sleep));

    close_console_machine();
    return 0;
}
