// The text, string and conversion bindings: print, printh with its log files, tostr,
// tonum, sub, chr, ord, split and type, and the hooks through which printh reaches the
// shell's folders and status line.
#pragma once

#include <cstdint>

struct lua_State;

int q6_print(lua_State* L);
int q6_printh(lua_State* L);
int q6_tostr(lua_State* L);
int q6_tonum(lua_State* L);
int q6_sub(lua_State* L);
int q6_chr(lua_State* L);
int q6_ord(lua_State* L);
int q6_split(lua_State* L);
int q6_type(lua_State* L);

// The host path of a log file: 0 on success, 1 for a name that is refused or a path
// that would not fit in size bytes. Names hold only a-z, 0-9, blank, ".", "/" and "_",
// never "..", and get ".q6l" unless they end in one of the log extensions; the file
// lands in the cartridge's output folder, or the desktop folder with to_desktop.
int32_t get_q6l_log_file_name(const char* name, char* out, int32_t size, int32_t to_desktop);
// Forgets the log files and bytes counted against printh's limits (once a minute).
void reset_printh_rate_limit();

// Upward hooks that the shell installs. The folder of a file the cartridge writes,
// joined with name into out (size bytes; 1 when it does not fit); the lengths of the
// console's root path and current folder together; the status-line message. printh
// writes no file while the first is null.
extern int32_t (*output_file_path_hook)(const char* name, char* out, int32_t size, int32_t to_desktop);
extern int32_t (*console_path_length_hook)();
extern void (*show_message_hook)(const char* text, int32_t milliseconds);
