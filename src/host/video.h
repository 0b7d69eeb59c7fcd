// Private to the host layer: the screen state shared by the portable and the SDL halves of
// the window code, and the geometry of presentation as plain functions.
#pragma once

#include "host.h"

struct video_rect {
    int32_t x, y, w, h;
};

extern int32_t desktop_w, desktop_h;
extern int32_t frame_start_t;
extern int32_t smoothed_fps;

// ---- geometry, free of SDL ----

// Whether a page shows at a whole-number scale in a window of the given size; setting is
// the pixel_perfect setting (-1 automatic).
int32_t pixel_perfect_for(int32_t setting, int32_t page_w, int32_t page_h, int32_t window_w, int32_t window_h,
                          bool windowed);
// The page's place in the window: the largest whole scale, centred, when pixel-perfect;
// else the window, or with keep_aspect the page's shape fitted and centred.
video_rect dest_rect_for(int32_t page_w, int32_t page_h, int32_t window_w, int32_t window_h,
                         bool pixel_perfect, bool keep_aspect);
// Whole frames a second for a frame that took frame_ms.
int32_t fps_for_frame_ms(int32_t frame_ms);

// ---- the SDL half ----

struct SDL_Window;
struct SDL_Renderer;
// The main window and its renderer; null before the first tesk_set_screen, and the
// renderer stays null on the software path.
extern SDL_Window* sdl_window;
extern SDL_Renderer* sdl_renderer;

int tesk_video_init_plat();
int tesk_video_exit_plat();
void calculate_emucol();
// One row of 8-bit pixels into 32 bits through the colours calculate_emucol made.
void blit_from_8_to_32(const uint8_t* source, uint8_t* destination, int32_t w);
int tesk_set_screen_plat(int32_t window_w, int32_t window_h, int32_t page_w, int32_t page_h, int32_t bpp,
                         int32_t flags);
