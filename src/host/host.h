// The host layer: the framework's platform functions on SDL2 and POSIX for Linux.
#pragma once

#include "tesk.h"

#include <SDL.h>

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
};

extern host_seam host;
// Restores SDL's own functions.
void host_seam_reset();

extern int32_t tesk_system_active;
extern int32_t tesk_audio_is_locked;

int tesk_lock_mouse_cursor(int32_t on);
int tesk_set_mouse(int32_t x, int32_t y);
int tesk_get_mouse_deltas(int32_t* dx, int32_t* dy);
const char* tesk_get_key_name(int32_t scancode);
int tesk_sound_exit_plat();
