// What the framework asks of the host layer: the _plat functions and the few plain host
// functions it calls. The host library implements them.
#pragma once

#include <cstdint>

int tesk_system_init();
int tesk_system_exit();
int32_t tesk_get_time();
void tesk_timer_start();
int64_t tesk_timer_elapsed_ns();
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

// Audio device (opened by the sound engine) and its nested lock.
int tesk_sound_init_plat(int32_t rate, int32_t channels);
void tesk_lock_audio_plat();
void tesk_unlock_audio_plat();
