// The default seam: SDL's own keyboard, mouse, event, clock and audio-lock calls.
#include "host.h"

static const uint8_t* sdl_keyboard_state(int* count) {
    return SDL_GetKeyboardState(count);
}
static uint32_t sdl_mod_state() {
    return (uint32_t)SDL_GetModState();
}
// Headless, SDL runs no event subsystem: there is nothing to poll, and asking would only
// set an error message on every pass.
static int sdl_poll_event(SDL_Event* e) {
    return SDL_WasInit(SDL_INIT_EVENTS) ? SDL_PollEvent(e) : 0;
}
static int32_t sdl_ticks() {
    return (int32_t)SDL_GetTicks();
}
static void sdl_delay(uint32_t ms) {
    SDL_Delay(ms);
}
static uint32_t sdl_mouse_state(int* x, int* y) {
    return SDL_GetMouseState(x, y);
}
static int32_t sdl_key_from_scancode(int32_t s) {
    return (int32_t)SDL_GetKeyFromScancode((SDL_Scancode)s);
}

// Without an opened device there is no audio thread to hold off, and SDL would only
// format an error message on every call.
static void sdl_lock_audio() {
    if (tesk_sound_inited) SDL_LockAudio();
}
static void sdl_unlock_audio() {
    if (tesk_sound_inited) SDL_UnlockAudio();
}

static time_t system_wall_time() {
    return time(nullptr);
}

host_seam host;

void host_seam_reset() {
    host = {sdl_keyboard_state, sdl_mod_state,         sdl_poll_event, sdl_ticks,        sdl_delay,
            sdl_mouse_state,    sdl_key_from_scancode, sdl_lock_audio, sdl_unlock_audio, system_wall_time};
}

static const bool seam_ready = (host_seam_reset(), true);
