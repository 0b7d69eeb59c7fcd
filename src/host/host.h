// The host layer: the framework's platform functions on SDL2 and POSIX for Linux.
#pragma once

#include "tesk.h"

#include <SDL.h>

#include <ctime>

// A thin seam over the SDL calls the event pump and the audio lock make, so that tests
// can run them on a fake clock with scripted input. Defaults are SDL's own.
struct host_seam {
    const uint8_t* (*keyboard_state)(int* count);
    uint32_t (*mod_state)();
    int (*poll_event)(SDL_Event* event);
    int32_t (*ticks)();
    void (*delay)(uint32_t ms);
    uint32_t (*mouse_state)(int* x, int* y);
    int32_t (*key_from_scancode)(int32_t scancode);
    void (*lock_audio)();
    void (*unlock_audio)();
    // The calendar clock: seconds since 1970.
    time_t (*wall_time)();
};

extern host_seam host;
// Restores SDL's own functions.
void host_seam_reset();

// 1 while the program counts as in front; window events keep it up to date.
extern int32_t tesk_system_active;
extern int32_t tesk_audio_is_locked;

int tesk_lock_mouse_cursor(int32_t on);
int tesk_set_mouse(int32_t x, int32_t y);
int tesk_get_mouse_deltas(int32_t* dx, int32_t* dy);
const char* tesk_get_key_name(int32_t scancode);
int tesk_sound_exit_plat();

// ---- start-up, system information and time ----

// Start of the CPU stopwatch (process CPU time).
extern timespec tesk_timer_t0;

void log_system_info();
// Writes one renderer's description to the log file; null stands for the main window's
// renderer.
void SDLTest_PrintRenderer(const SDL_RendererInfo* info);
void checkSDLError();
int32_t tesk_get_date(int32_t* year, int32_t* month, int32_t* day);
// At least 32 bytes of text: "%Y-%m-%d %H:%M:%S" in local time.
void tesk_print_date(time_t when, char* text);
void tesk_delay(int32_t ms);

// ---- game controllers ----

// 1 between tesk_joystick_init and tesk_joystick_exit (never in a headless run).
extern int32_t tesk_joystick_inited;
// Opens device n into slot n, closing what the slot held.
void connect_joystick(int32_t n);
// Moves the used slots to the front, in order.
void repack_metacon();
// Reads "sdl_controllers.txt" beside the program, then the one in the data folder,
// creating the latter with a comment line when it is missing.
void add_sdl_controllers();
// Hands every line of a mapping file (comments and blank lines skipped) to SDL; returns
// the lines SDL took.
int32_t add_controller_mappings(tbuffer* stream);
// Two axes of slot n, each 0 until it has once been seen near its centre.
int tesk_get_joystick_axes(int32_t n, int32_t x_axis, int32_t y_axis, int32_t* x, int32_t* y);
// The raw joystick's button count; 0 for a game controller or an empty slot.
int32_t tesk_count_joystick_buttons(int32_t n);
void debug_metacon_state();

// ---- paths, folders and clipboard ----

char* tesk_prefix_with_desktop_path(const char* name, char* out);
int tesk_mkdir(const char* path);
int tesk_remove(const char* path);

constexpr int32_t TFIND_FOLDER = 0x4000;
constexpr int32_t TFIND_FILE = 0x8000;

struct tfind {
    char path[256];
    char name[256];
    int32_t mode; // the entry's mode bits: 0x4000 folder, 0x8000 regular file
    int32_t size;
    int32_t mtime;
    char ext[256]; // names must end with it, case ignored; empty for all
    int32_t ext_len;
    int32_t type_mask; // -1 all, 0x4000 folders only, -16385 all but folders
    void* dir;
};

// 0 when an entry was found, 1 when none. Close with tesk_find_close even then.
int tesk_find_first(const char* folder, const char* pattern, tfind* find, int32_t type_mask);
int tesk_find_next(tfind* find);
void tesk_find_close(tfind* find);
int tesk_directory_exists(const char* path);

// 1 when the clipboard holds no text or the file does not open.
int tesk_save_clipboard_to_file(const char* path);
// Puts at most the file's first 1 MiB on the clipboard; 1 when the file does not open.
int tesk_load_clipboard_from_file(const char* path);

// ---- the virtual disk ----

constexpr int32_t VDISK_MAX_FILES = 512;
extern tbuffer* vdisk_file[VDISK_MAX_FILES];
extern int32_t vdisk_files;
