// Stand-ins for the compiler and the binary chunk loader until they land; they
// replace this file.
#include "lua_do.h"
#include "lua_zio.h"

void luaX_init(lua_State*) {}

LClosure* luaY_parser(lua_State* L, ZIO*, Mbuffer*, Dyndata*, const char*, int) {
    luaO_pushfstring(L, "no compiler in this build");
    luaD_throw(L, LUA_ERRSYNTAX);
}

LClosure* luaU_undump(lua_State* L, ZIO*, Mbuffer*, const char*) {
    luaO_pushfstring(L, "binary chunks are not supported in this build");
    luaD_throw(L, LUA_ERRSYNTAX);
}

int luaU_dump(lua_State*, const Proto*, lua_Writer, void*, int) {
    return 1;
}
