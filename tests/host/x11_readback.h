// Reading a window's pixels back from the X server, for the window test under X11.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

// The w x h window's pixels as 0xRRGGBB, once the server shows it mapped at that size;
// false until then, or without X11.
bool x11_read_window(SDL_Window* window, int w, int h, std::vector<uint32_t>& pixels);
