// Stand-ins for the system bindings the generated main loop and the frame tests call,
// until they land: stat and stop.
#include "console.h"

#include "lua.h"

// Only what the main loop reads: 7 the frame rate, 11 the number of displays.
int q6_stat(lua_State* L) {
    spend_cpu(16);
    int32_t n = lua_gettop(L) ? lua_tonumber(L, 1) >> 16 : 1;
    int32_t v = n == 7 ? qstate.fps : (n == 11 ? get_number_of_displays() : 0);
    lua_pushnumber(L, int32_t(uint32_t(v) << 16));
    return 1;
}

// Stops the program at once; the arguments are not printed.
int q6_stop(lua_State* L) {
    (void)L;
    if (qstate.reset_glitch) return 0;
    qstate.draw_state[DS_CAMERA_X] = qstate.draw_state[DS_CAMERA_Y] = 0;
    suspend_program();
    lua_cpu_superyield();
    return 0;
}
