// Placeholders until the host layer's window, events and audio device arrive.
#include "host.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

int tesk_video_init() {
    return 0;
}
int tesk_video_exit() {
    return 0;
}
void update_sdl_window_title() {}
int tesk_get_windowed() {
    return tconfig.windowed;
}
void tesk_blit_back_page() {}
void tesk_register_frame_start_for_fps() {}
void tesk_register_frame_end_for_fps() {}
int tesk_handle_system_messages() {
    return 0;
}
int tesk_get_mouse(int32_t* x, int32_t* y, int32_t* buttons) {
    if (x) *x = 0;
    if (y) *y = 0;
    if (buttons) *buttons = 0;
    return 0;
}
int tesk_joystick_init() {
    return 0;
}
int tesk_joystick_exit() {
    return 0;
}

int tesk_sound_init_plat(int32_t rate, int32_t channels) {
    return 1;
}
void tesk_lock_audio_plat() {}
void tesk_unlock_audio_plat() {}
