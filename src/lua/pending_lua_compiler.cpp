// Stand-ins for the binary chunk loader and writer until they land; they replace
// this file.
#include "lua_do.h"
#include "lua_zio.h"

LClosure* luaU_undump(lua_State* L, ZIO*, Mbuffer*, const char*) {
    luaO_pushfstring(L, "binary chunks are not supported in this build");
    luaD_throw(L, LUA_ERRSYNTAX);
}

int luaU_dump(lua_State*, const Proto*, lua_Writer, void*, int) {
    return 1;
}
