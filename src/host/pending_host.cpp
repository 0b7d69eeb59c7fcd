// Placeholders until the host layer's window and game controllers arrive.
#include "host.h"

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
int tesk_joystick_init() {
    return 0;
}
int tesk_joystick_exit() {
    return 0;
}
