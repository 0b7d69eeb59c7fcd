// The memory, sound and serial bindings, and the hooks through which they reach the
// shell's serial channels and cartridge store.
#pragma once

#include <cstdint>

struct lua_State;

int q6_peek(lua_State* L);
int q6_peek2(lua_State* L);
int q6_peek4(lua_State* L);
int q6f_poke(lua_State* L);
int q6f_poke2(lua_State* L);
int q6f_poke4(lua_State* L);
int q6_memcpy(lua_State* L);
int q6_memset(lua_State* L);
int q6_reload(lua_State* L);
int q6_cstore(lua_State* L);
int q6_music(lua_State* L);
int q6_sfx(lua_State* L);
int q6_serial(lua_State* L);

// Upward hooks that the shell installs; while null, serial moves nothing and file names
// given to reload and cstore read and store nothing.
// A transfer of bits between console memory and a channel; the bits moved.
extern int32_t (*serial_write_hook)(int32_t channel, int32_t address, int32_t bits);
extern void (*serial_parameters_hook)(int32_t channel, const char* text);
// A reset of the runtime (flip's end of a serial frame is serial_end_frame_hook).
extern void (*serial_reset_hook)();
// Copies between console memory and a cartridge file named by the cartridge (null for
// cstore: the running cartridge's own store file). They return 0 when done, 1 when the
// file could not be read or written, or -1 when the name is refused.
extern int32_t (*reload_file_hook)(const char* name, int32_t dest, int32_t src, int32_t len);
extern int32_t (*cstore_file_hook)(const char* name, int32_t dest, int32_t src, int32_t len);
