// The system bindings built so far: load, and extcmd's steps along the run chain.
#pragma once

#include <cstdint>

struct lua_State;

int q6_load(lua_State* L);
int q6_extcmd(lua_State* L);

// The shell's half of load: takes the name as load's rules say and makes it the working
// cartridge. previous receives the working file name from before. Returns 1 loaded, 0
// refused without a word, -1 failed (the failure report is printed). changed is set when
// the working file name changed. While null every load is refused.
extern int32_t (*load_named_cart_hook)(const char* name, char* previous, int32_t previous_size,
                                       int32_t* changed);
