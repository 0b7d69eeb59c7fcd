// What the framework asks of the host layer: the _plat functions and the few plain host
// functions it calls. The host library implements them.
#pragma once

#include <cstdint>

struct tbuffer;

int tesk_system_init();
int tesk_system_exit();
int32_t tesk_get_time();
void tesk_timer_start();
int64_t tesk_timer_elapsed_ns();
// Process CPU nanoseconds since tesk_timer_start in 32-bit arithmetic: wraps past about
// 2.1 seconds.
int32_t tesk_timer_end();
int tesk_is_app_active();
[[noreturn]] void tesk_fatal_error(const char* message);

int tesk_video_init();
int tesk_video_exit();
void update_sdl_window_title();
int tesk_get_windowed();
void tesk_blit_back_page();
void tesk_register_frame_start_for_fps();
void tesk_register_frame_end_for_fps();

int tesk_handle_system_messages();
int tesk_get_mouse(int32_t* x, int32_t* y, int32_t* buttons);
int tesk_joystick_init();
int tesk_joystick_exit();

// Path builders write into a caller's buffer of at least 1024 bytes and never fail.
char* tesk_prefix_with_appdata_path(const char* name, char* out);
char* tesk_prefix_with_program_path(const char* name, char* out);
char* tesk_prefix_with_current_path(const char* name, char* out);
// 1 when the path opens for reading as a framework stream (virtual-disk files count).
int tesk_file_exists(const char* path);

// The virtual disk: in-memory files keyed by name and extension, the folder dropped.
// Its streams belong to it: closing one leaves it intact.
tbuffer* tesk_fopen_vdisk(const char* path, const char* mode);
int vdisk_file_owned(const tbuffer* stream);

// The clipboard. The text returned by tesk_get_clipboard_text is freed with tesk_free.
int tesk_set_clipboard_text(const char* text);
int tesk_set_clipboard_text_preemptive(const char* text);
char* tesk_get_clipboard_text();
int tesk_has_clipboard_text();

// Audio device (opened by the sound engine) and its nested lock.
int tesk_sound_init_plat(int32_t rate, int32_t channels);
void tesk_lock_audio_plat();
void tesk_unlock_audio_plat();
