// The virtual CPU budget: the cycle counters shared by every state, the functions the
// console uses to run slices, and the forced yield armed through the superyield word.
#include "lua.h"

int32_t cpu_cycles_slice = 0;
int32_t cpu_cycles_frame = 0;
int32_t cpu_superyield = 0;
int32_t cpu_cycles_slice_max = 0x22222;

// The console refunds cycles too, so the counts are added with explicit wrapping.
static int32_t wrapadd(int32_t a, int32_t b) {
    return int32_t(uint32_t(a) + uint32_t(b));
}

void lua_cpu_prepare_for_slice() {
    cpu_cycles_frame = wrapadd(cpu_cycles_frame, cpu_cycles_slice);
    cpu_cycles_slice = 0;
}

void lua_cpu_prepare_for_resume() {
    cpu_superyield = 0;
}
int lua_get_cpu_cycles() {
    return wrapadd(cpu_cycles_frame, cpu_cycles_slice);
}
void lua_add_cpu_cycles(int n) {
    cpu_cycles_slice = wrapadd(cpu_cycles_slice, n);
}
void lua_set_cpu_cycles_slice_max(int n) {
    cpu_cycles_slice_max = n;
}

void lua_reset_cpu_cycles() {
    cpu_cycles_frame = 0;
    cpu_cycles_slice = 0;
}

void lua_cpu_superyield() {
    cpu_superyield = 0x40000000;
}
int distance(int a, int b) {
    return wrapadd(b, int32_t(0u - uint32_t(a)));
}
