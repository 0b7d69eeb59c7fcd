// Stand-ins for console runtime services the engine calls (CPU charge, line mapping,
// assert text, the runtime-error line) until the console lands.
#include <cstdint>

#include "lua.h"
#include "lua_console_hooks.h"

int32_t qubi6_runtime_line = 0;

void spend_cpu(int n) {
    if (n < 0) return;
    lua_add_cpu_cycles(n == 0 ? 2 : 2 * n);
}

int find_tab_line(int line, int* tab) {
    if (tab) *tab = 0;
    return line - 2;
}

void qubi6_assert_message(const char*) {}
