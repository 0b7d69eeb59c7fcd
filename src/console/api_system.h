// The system bindings (loading and running programs, stopping and resetting the machine,
// the console's file commands, cart data, the online stubs), stat and extcmd, the config
// command, and the links through which they reach the shell.
#pragma once

#include <cstdint>

struct lua_State;
struct mixer_state_record;

int q6_load(lua_State* L);
int q6_run(lua_State* L);
int q6_stop(lua_State* L);
int q6_reboot(lua_State* L);
int q6_shutdown(lua_State* L);
int q6_reset(lua_State* L);
int q6_save(lua_State* L);
int q6_cd(lua_State* L);
int q6_ls(lua_State* L);
int q6_mkdir(lua_State* L);
int q6_folder(lua_State* L);
int q6_info(lua_State* L);
int q6_help(lua_State* L);
int q6_backup(lua_State* L);
int q6_install_demos(lua_State* L);
int q6_install_games(lua_State* L);
int q6_keyconfig(lua_State* L);
int q6_trovia(lua_State* L);
int q6_export(lua_State* L);
int q6_import(lua_State* L);
int q6_login(lua_State* L);
int q6_logout(lua_State* L);
int q6_bbsreq(lua_State* L);
int q6_scoresub(lua_State* L);
int q6_radio(lua_State* L);
int q6_cartdata(lua_State* L);
int q6_dget(lua_State* L);
int q6_dset(lua_State* L);

int q6_stat(lua_State* L);
int q6_extcmd(lua_State* L);
// The sound values of stat 16-26 and 46-56 (-1: none).
int32_t audio_stat(int32_t n);
// The pixels of the w x h rectangle at (x, y) inside the draw target's clip rectangle.
int32_t count_pixels(int32_t x, int32_t y, int32_t w, int32_t h);

// The shell's half of load: takes the name as load's rules say and makes it the working
// cartridge. previous receives the working file name from before. Returns 1 loaded, 0
// refused without a word, -1 failed (the failure report is printed). changed is set when
// the working file name changed. While null every load is refused.
extern int32_t (*load_named_cart_hook)(const char* name, char* previous, int32_t previous_size,
                                       int32_t* changed);

// What the system bindings, stat and extcmd reach of the shell: storage and folders, the
// pause menu, captures and the shell's counters. The shell fills it at start; a null hook
// does nothing and a null view reads as 0 (or as an empty cache).
struct system_shell_link {
    // The console commands, given arguments the binding has checked: save (null name:
    // the quick save), cd (null: print the current folder), ls (null: the current
    // folder), mkdir, folder (null: the console's current folder), info, a help topic,
    // backup, install_demos, install_games, and the key configuration's start.
    void (*save)(const char* name);
    void (*change_folder)(const char* name);
    void (*list_files)(const char* path);
    void (*make_folder)(const char* name);
    void (*open_folder)(const char* location);
    void (*print_info)();
    void (*print_help_topic)(const char* topic);
    void (*backup)();
    void (*install_demos)();
    void (*install_games)();
    void (*keyconfig_init)();
    // Before reboot or shutdown: non-zero refuses; otherwise unsaved changes are backed
    // up (and a reboot leaves kiosk mode).
    int32_t (*prepare_to_leave)(int32_t rebooting);
    // Opens the cart data with the id; an id error is raised on L. 0 loaded, 1 nothing
    // loaded (the values are 0), 2 an error was raised, 3 no id.
    int32_t (*load_cdata)(lua_State* L, const char* id);
    // Rebuilds the pause menu and returns its number of entries.
    int32_t (*build_paused_menu)();
    // extcmd "pause" (controls 0) and "controls" (1): opens the pause menu, or its
    // controls screen, with the menu cursor at the top unless keep_cursor is set.
    void (*open_pause_menu)(int32_t controls, int32_t keep_cursor);
    // extcmd's screen and sound captures: "label", "screen", "rec", "rec_frames",
    // "video" and "audio_end", with int(a) and int(b).
    void (*capture_command)(const char* command, int32_t a, int32_t b);
    // extcmd "folder": opens the cartridge's output folder.
    void (*open_output_folder)();
    // The running cartridge's hash (40 hexadecimal digits).
    const char* (*running_hash)();
    // Serial: the sound bytes waiting, and the dropped file (image 0) or image (1) bytes
    // still to be read.
    int32_t (*serial_sound_waiting)();
    int32_t (*serial_file_remaining)(int32_t image);
    // The audio moment cache: console channels 0..3, then the song.
    const mixer_state_record* audio_moment_cache;
    // The bulletin-board load status that stat 107 reports (load sets it to 0).
    int32_t* bbs_load_status;
};
extern system_shell_link system_link;

// ---- the config command ----

// The console's settings that config reads and changes, pointed at the shell's
// application record at start; a null pointer reads as 0 and is not written.
struct console_settings_view {
    int32_t* theme;
    int32_t* draw_tabs;
    int32_t* trovia_filter;
    int32_t* volume;
    int32_t* gif_len;
    int32_t* gif_reset_mode;
    int32_t* sfx_filters;
    int32_t* gif_scale;
    int32_t* screenshot_scale;
    int32_t* tab_width;
    int32_t* enable_gpio;
    // The GIF recording starts afresh after gif_len changed.
    void (*reset_video)();
};
extern console_settings_view console_settings;
