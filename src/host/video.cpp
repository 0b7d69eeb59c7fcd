// The portable half of the screen: the back page, the screen record, the palettes, the
// screen mode, the frame-rate meter and the geometry of presentation.
#include "video.h"

#include "host_window.h"

#include <algorithm>
#include <cstring>

// tesk_set_screen fills this record with the window's size, not the page's, so tesk_blit_back_page
// copies a window-sized area of the page.
static tbitmap tesk_screen_actual;
tbitmap* tesk_screen = &tesk_screen_actual;
tbitmap* tesk_back_page = nullptr;
tpalette* tesk_palette = nullptr;
tpalette* tesk_black_palette = nullptr;
// 0 means windowed and 1 full screen. tesk_get_windowed tests for 0. In mode 1 the window size
// getters report the desktop size.
int32_t tesk_screen_mode = 1;
int32_t desktop_w = 0, desktop_h = 0;
int32_t frame_start_t = 0;
// Holds 16.16 frames a second, so tesk_get_fps reports 60 until the first frame end is registered.
int32_t smoothed_fps = 60 << 16;
static int32_t tesk_video_inited = 0;

int tesk_video_init() {
    // A second call does nothing until tesk_video_exit clears the flag, so palettes are made only
    // once per init.
    if (tesk_video_inited) return 0;
    tesk_video_inited = 1;
    tesk_palette = tesk_create_palette();
    tesk_black_palette = tesk_create_palette();
    // Entry i becomes the grey (i, i, i): index 0 is black and 255 white until tesk_set_palette
    // copies another palette in.
    if (tesk_palette)
        for (int i = 0; i < 256; i++)
            memset(tesk_palette->rgb + i * 3, i, 3);
    if (!tconfig.headless) tesk_video_init_plat();
    return 0;
}

int tesk_video_exit() {
    if (!tesk_video_inited) return 0;
    tesk_video_inited = 0;
    tesk_destroy_bitmap(tesk_back_page);
    tesk_back_page = nullptr;
    tesk_destroy_palette(tesk_palette);
    tesk_destroy_palette(tesk_black_palette);
    tesk_palette = tesk_black_palette = nullptr;
    // Cleared before the bitmap is destroyed, so the cursor is never left pointing at freed
    // memory.
    if (tesk_current_mouse_bmp == tesk_mouse_bmp) tesk_current_mouse_bmp = nullptr;
    tesk_destroy_bitmap(tesk_mouse_bmp);
    tesk_mouse_bmp = nullptr;
    if (!tconfig.headless) tesk_video_exit_plat();
    return 0;
}

// A zero width or height asks for the desktop size. With desktop 1920x1080, no chosen window size
// and bpp 8, the page and the window both become 1920x1080. On a platform failure it returns that
// code before the screen record changes.
int tesk_set_screen(int32_t width, int32_t height, int32_t bpp, int32_t flags) {
    tesk_debugf("tesk_set_screen %d %d %d %x\n", width, height, bpp, flags);
    if (width == 0 || height == 0) {
        width = desktop_w, height = desktop_h;
        tesk_debugf("retrieving desktop resolution: %d %d\n", width, height);
    }
    // True only when the desktop size was also zero, so no size is known at all.
    bool unknown = width == 0 || height == 0;
    int32_t window_w, window_h;
    // Set by tesk_set_window_size. Without it, the window takes the page's size.
    if (tesk_state.window_size_set == 1) {
        if (tconfig.window_width < 32 || tconfig.window_height < 32)
            tconfig.window_width = 640, tconfig.window_height = 540;
        window_w = tconfig.window_width, window_h = tconfig.window_height;
        tesk_debugf(" window size: %d %d\n", window_w, window_h);
    } else {
        // With no known size, the window and the page fall back to 384x216.
        if (unknown) width = 384, height = 216;
        tconfig.window_width = window_w = width;
        tconfig.window_height = window_h = height;
    }
    // Only one bit is acted on, tested in this order: 0x100 picks windowed only when the config
    // says so, then 4 picks windowed, then 8 picks full screen. Other flags leave the mode as it
    // was.
    if (flags & 0x100) {
        if (tconfig.windowed) tesk_screen_mode = 0;
    } else if (flags & 4) {
        tesk_screen_mode = 0;
    } else if (flags & 8) {
        tesk_screen_mode = 1;
    }
    // An unknown size with a chosen window still needs a page: take the window's.
    if (unknown && tesk_state.window_size_set == 1) width = window_w, height = window_h;
    // The page is rebuilt only when its size or depth changes, so a repeat call with the same
    // values keeps its pixels.
    if (!tesk_back_page || tesk_back_page->w != width || tesk_back_page->h != height ||
        tesk_back_page->bpp != bpp) {
        tesk_destroy_bitmap(tesk_back_page);
        tesk_back_page = tesk_create_bitmap(width, height, bpp);
    }
    if (!tconfig.framebuffer && !tconfig.headless) {
        int result = tesk_set_screen_plat(window_w, window_h, width, height, bpp, flags);
        if (result) return result;
    }
    tesk_screen->w = window_w;
    tesk_screen->h = window_h;
    tesk_screen->bpp = bpp;
    tesk_reset_clip(tesk_screen);
    tesk_debugf(" desktop size: %d %d\n", desktop_w, desktop_h);
    tesk_debug("ok\n");
    return 0;
}

// Only recorded. The window changes at the next tesk_set_screen.
void tesk_set_window_size(int32_t width, int32_t height) {
    tconfig.window_width = width;
    tconfig.window_height = height;
    tesk_state.window_size_set = 1;
}

void tesk_set_windowed(int32_t windowed) {
    // Does nothing before the first tesk_set_screen has made a page, and with no window to change.
    if (tconfig.headless || tconfig.framebuffer || !tesk_back_page) return;
    tesk_screen_mode = windowed ? 0 : 1;
    tesk_set_screen_plat(tconfig.window_width, tconfig.window_height, tesk_back_page->w, tesk_back_page->h,
                         tesk_screen->bpp, 0);
}

void tesk_toggle_fullscreen() {
    // Passing the current mode as the windowed flag flips it: full screen (1) becomes windowed,
    // and windowed (0) becomes full screen.
    tesk_set_windowed(tesk_screen_mode);
}

int tesk_get_windowed() {
    return tesk_screen_mode == 0;
}

void tesk_set_palette(const tpalette* palette) {
    if (!palette || !tesk_palette || palette == tesk_palette) return;
    memcpy(tesk_palette->rgb, palette->rgb, sizeof tesk_palette->rgb);
}

int tesk_blit_back_page() {
    if (!tesk_back_page) return 0;
    return tesk_blit(tesk_back_page, tesk_screen, 0, 0, 0, 0, tesk_screen->w, tesk_screen->h);
}

void tesk_flip_screen() {}
void tesk_flip_screen_plat() {}
int32_t tesk_get_desktop_width() {
    return desktop_w;
}
int32_t tesk_get_desktop_height() {
    return desktop_h;
}
int32_t tesk_get_window_width() {
    return tesk_screen_mode == 1 ? desktop_w : tesk_screen->w;
}
int32_t tesk_get_window_height() {
    return tesk_screen_mode == 1 ? desktop_h : tesk_screen->h;
}

// ---- frame-rate meter ----

int32_t fps_for_frame_ms(int32_t frame_ms) {
    // 16 ms gives 1000/16 = 62. A zero or negative time counts as 1000 frames. Frames over a
    // second count as 1.
    if (frame_ms <= 0) return 1000;
    return 1000 / std::min(frame_ms, 1000);
}

// What the event pump slept of this frame beyond the sleep setting: the wait for the
// application's next frame, or a late wake-up. The meter leaves it out: it tells what the
// host needs for a frame, not the pace it keeps.
static int64_t paced_sleep_ms = 0;

void host_count_paced_sleep(int32_t ms) {
    paced_sleep_ms += ms;
}

void tesk_register_frame_start_for_fps() {
    frame_start_t = tesk_get_time();
    paced_sleep_ms = 0;
}

int32_t tesk_register_frame_end_for_fps() {
    // The unsigned subtraction survives a wrap of the clock: a start of 0xFFFFFFF0 and a now of
    // 0x10 give 32 ms. Paced sleep is then taken off.
    int64_t d = (int32_t)((uint32_t)tesk_get_time() - (uint32_t)frame_start_t) - paced_sleep_ms;
    // The next frame is timed from here, so the meter keeps working even when
    // tesk_register_frame_start_for_fps is not called again.
    frame_start_t = tesk_get_time();
    paced_sleep_ms = 0;
    // A 20 ms frame with 5 ms of paced sleep counts as 15 ms, which gives 66 fps.
    smoothed_fps = fps_for_frame_ms((int32_t)std::clamp<int64_t>(d, 0, 1000)) << 16;
    return smoothed_fps;
}

int32_t tesk_get_fps() {
    return smoothed_fps >> 16;
}

// ---- geometry ----

int32_t pixel_perfect_for(int32_t setting, int32_t page_w, int32_t page_h, int32_t window_w, int32_t window_h,
                          bool windowed) {
    // Any setting of 0 or more is returned unchanged. Only a negative setting is decided here.
    if (setting >= 0) return setting;
    if (page_w >= 720) return 0;
    if (window_w <= 0 || window_h <= 0 || page_w <= 0 || page_h <= 0) return 0;
    if (windowed && window_w >= page_w && window_h >= page_h) return 1;
    // A whole-number scale must fill at least 90% of the side that limits it.
    int64_t window_shape = (int64_t)window_w * 256 / window_h, page_shape = (int64_t)page_w * 256 / page_h;
    // Shapes are compared in 8.8 fixed point. Page 320x180 (shape 455) in a full-screen 1000x600
    // window (shape 426) is width-limited: 3 * 320 = 960 is at least 900, so the result is 1.
    if (page_shape > window_shape) return (int64_t)(window_w / page_w) * page_w >= (int64_t)window_w * 9 / 10;
    return (int64_t)(window_h / page_h) * page_h >= (int64_t)window_h * 9 / 10;
}

video_rect dest_rect_for(int32_t page_w, int32_t page_h, int32_t window_w, int32_t window_h,
                         bool pixel_perfect, bool keep_aspect) {
    if (window_w <= 0 || window_h <= 0 || page_w <= 0 || page_h <= 0) return {0, 0, 0, 0};
    if (pixel_perfect) {
        // The scale never drops below 1, so a window smaller than the page gets a negative offset
        // and the page overhangs it evenly. Page 320x180 in 1000x600 gives scale 3, size 960x540
        // at (20, 30).
        int32_t s = std::max(1, std::min(window_w / page_w, window_h / page_h));
        int32_t w = page_w * s, h = page_h * s;
        return {(window_w - w) / 2, (window_h - h) / 2, w, h};
    }
    if (!keep_aspect) return {0, 0, window_w, window_h};
    double page_shape = (double)page_w / page_h, window_shape = (double)window_w / window_h;
    // A page wider than the window fills the width and is letterboxed. Page 320x180 in 800x800
    // gives height 180*800/320 = 450 at y = 175.
    if (page_shape > window_shape) {
        int32_t h = (int32_t)((double)page_h * window_w / page_w);
        return {0, (window_h - h) / 2, window_w, h};
    }
    int32_t w = (int32_t)((double)page_w * window_h / page_h);
    return {(window_w - w) / 2, 0, w, window_h};
}
