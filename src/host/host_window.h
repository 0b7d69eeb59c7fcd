// What the event pump needs of the window layer.
#pragma once

#include "host.h"

extern tbitmap* tesk_back_page;
SDL_Window* host_main_window();
int get_dest_rect(SDL_Rect* r);
// Asks that the next frame be presented even when its picture did not change.
void host_want_present();
// Tells the frame-rate meter that the pump slept `ms` of this frame beyond the sleep
// setting: the meter leaves them out of the frame's time.
void host_count_paced_sleep(int32_t ms);
void tesk_toggle_fullscreen();
void tesk_joystick_added(int32_t device);
void tesk_joystick_removed(int32_t device);
