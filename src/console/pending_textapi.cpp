// Stand-ins for the end of a frame and the runtime-error entry, until the work that owns
// them lands.
#include "console.h"

#include "lua.h"

int q6_flip(lua_State* L) {
    qstate.hold_frame = 0;
    lua_reset_cpu_cycles();
    qstate.api_cycles_since_flip = 0;
    lua_cpu_superyield();
    return 0;
}

int32_t qubi6_runtime_error(const char* message) {
    if (qstate.reset_glitch > 0) return 0;
    lua_pushstring(L0, message);
    lua_error(L0);
    return 0;
}
