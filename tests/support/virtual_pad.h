// SDL's virtual joysticks as test pads: one that SDL maps as a game controller (its button
// numbers are the game-controller buttons), and one that it has no mapping for.
#pragma once

#include <SDL.h>

#include <cstring>

// The new device's index, or -1 (SDL_GetError says why).
inline int attach_virtual_pad(const char* name, bool mapped = true) {
    SDL_VirtualJoystickDesc d;
    memset(&d, 0, sizeof d);
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.name = name;
    if (mapped) {
        // Two sticks, two triggers and the 15 buttons a .. d-pad right.
        d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        d.naxes = 6;
        d.nbuttons = 15;
        d.axis_mask = 0x3f;
        d.button_mask = 0x7fff;
    } else {
        d.type = SDL_JOYSTICK_TYPE_UNKNOWN;
        d.naxes = 2;
        d.nbuttons = 4;
    }
    return SDL_JoystickAttachVirtualEx(&d);
}

// The joystick of device index n, for setting its inputs; null until someone opened it.
inline SDL_Joystick* virtual_pad(int index) {
    return SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index));
}
