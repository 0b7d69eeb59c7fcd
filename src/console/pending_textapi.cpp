// Stand-in for the work that ends a frame, until the frame bindings land.
#include "console.h"

#include "lua.h"

int q6_flip(lua_State* L) {
    qstate.hold_frame = 0;
    lua_reset_cpu_cycles();
    qstate.api_cycles_since_flip = 0;
    lua_cpu_superyield();
    return 0;
}
