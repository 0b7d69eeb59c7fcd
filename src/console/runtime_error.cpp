// Errors that the console's bindings raise on the running program, held back while the
// machine's reset glitch scrambles memory.
#include "console.h"

#include "lua.h"

int32_t qubi6_runtime_error(const char* message) {
    if (qstate.reset_glitch > 0) return 0;
    lua_pushstring(L0, message);
    return lua_error(L0);
}
