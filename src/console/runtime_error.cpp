// Errors that the console's bindings raise on the running program, held back while the
// machine's reset glitch scrambles memory.
#include "console.h"

#include "lua.h"

int32_t qubi6_runtime_error(lua_State* L, const char* message) {
    if (qstate.reset_glitch > 0) return 0;
    // On the binding's own thread: inside a coroutine that is not L0, and the error must
    // unwind to the coroutine's resume, not to the main program.
    lua_pushstring(L, message);
    return lua_error(L);
}
