// Placeholders until the window and game controllers arrive.
#include "host_window.h"

tbitmap* tesk_back_page = nullptr;
SDL_Window* host_main_window() {
    return nullptr;
}
int get_dest_rect(SDL_Rect* r) {
    *r = {0, 0, 0, 0};
    return 0;
}
void tesk_toggle_fullscreen() {}
void tesk_joystick_added(int32_t device) {
    tesk_state.controller_added = device + 0x100;
}
void tesk_joystick_removed(int32_t device) {
    tesk_state.controller_removed = device + 0x100;
}
