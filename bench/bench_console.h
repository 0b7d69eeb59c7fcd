// The console machine a benchmark sets up, taken down again.
#pragma once

#include "console.h"
#include "lua.h"

// Closes the cartridge's Lua state and frees the screen pages; the cartridge is the caller's.
inline void close_console_machine() {
    lua_close(L0_cart);
    L0_cart = L0 = L0_command = nullptr;
    for (tbitmap*& p : qstate.screen_page)
        tesk_destroy_bitmap(p), p = nullptr;
    qstate.draw_target = nullptr;
    qstate.ram_cart = nullptr;
}
