// The SDL half of the screen: the window in its display mode, the vsync renderer with its
// streaming textures, the window-surface software path, and presentation of a page.
#include "host_window.h"
#include "video.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

// Manages the SDL side of the screen: making the window, presenting the back page, and answering
// questions about window size and displays. tesk_set_screen_plat creates a window through
// get_window_xy and create_window. Unless a GL window is asked for, it then sets up either a vsync
// renderer with an ARGB streaming texture or, in software-blit mode, the window surface alone.
// Each frame, tesk_blit_to_video_plat checks the page against the record in `shown`, widens 8-bit
// pages through the `emucol` palette table, and draws through software_present or
// renderer_present. Both paths place the picture with page_place. The window and texture pointers
// below are shared by all of these functions and are reset by destroy_window.
SDL_Window* sdl_window = nullptr;
SDL_Renderer* sdl_renderer = nullptr;
// The texture size is kept so renderer_present can tell when the page size changes. Both values
// are zero when there is no texture, which forces a new one on the next frame.
static SDL_Texture* sdl_texture = nullptr;
static int32_t sdl_texture_w = 0, sdl_texture_h = 0;
// The frame-rate meter is a 128 by 8 bitmap copied into a texture of the same size, drawn in the
// window's top-left corner on the renderer path.
static SDL_Texture* fps_texture = nullptr;
static tbitmap* fps_bmp = nullptr;
static SDL_GLContext tesk_ctx = nullptr;
// The secondary display's window and context are made by tesk_open_display. destroy_window leaves
// them alone, so they survive screen changes and are freed only by tesk_video_exit_plat.
static SDL_Window* sdl_window_display = nullptr;
static SDL_GLContext tesk_ctx_display = nullptr;
// Holds the caller's bitmap pointer, not a copy. Every window recreation applies it again, so the
// bitmap must stay valid for as long as windows are made.
static tbitmap* window_icon_bmp = nullptr;
// The reused 32-bit target for converting 8-bit pages. It is reallocated only when the page size
// changes.
static tbitmap* bmp32 = nullptr;
// One opaque ARGB value per palette index, filled by calculate_emucol.
static uint32_t emucol[256];

// ---- window life ----

static void destroy_window() {
    // Textures are destroyed before the renderer that owns them, and the renderer and GL context
    // before the window.
    if (fps_texture) SDL_DestroyTexture(fps_texture);
    if (sdl_texture) SDL_DestroyTexture(sdl_texture);
    fps_texture = sdl_texture = nullptr;
    // Zeroed sizes make renderer_present create a fresh texture even when the next page has the
    // old size.
    sdl_texture_w = sdl_texture_h = 0;
    if (sdl_renderer) SDL_DestroyRenderer(sdl_renderer);
    sdl_renderer = nullptr;
    if (tesk_ctx) SDL_GL_DeleteContext(tesk_ctx);
    tesk_ctx = nullptr;
    if (sdl_window) SDL_DestroyWindow(sdl_window);
    sdl_window = nullptr;
}

static bool driver_is_x11() {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && strcmp(driver, "x11") == 0;
}

// Reads display 0's desktop size. On failure both values stay zero, which get_window_xy and
// create_window treat as unknown.
int tesk_video_init_plat() {
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0)
        desktop_w = mode.w, desktop_h = mode.h;
    else
        desktop_w = desktop_h = 0;
    return 0;
}

// Closes everything tesk_set_screen_plat and tesk_open_display made, plus the helper bitmaps, and
// leaves each pointer null.
int tesk_video_exit_plat() {
    destroy_window();
    if (tesk_ctx_display) SDL_GL_DeleteContext(tesk_ctx_display);
    tesk_ctx_display = nullptr;
    if (sdl_window_display) SDL_DestroyWindow(sdl_window_display);
    sdl_window_display = nullptr;
    tesk_destroy_bitmap(fps_bmp);
    tesk_destroy_bitmap(bmp32);
    fps_bmp = bmp32 = nullptr;
    tesk_destroy_bitmap(fattened_back_page);
    fattened_back_page = nullptr;
    return 0;
}

static bool valid_display(int32_t index) {
    return index >= 0 && index < SDL_GetNumVideoDisplays();
}

// The window's position, and in fullscreen its size.
static void get_window_xy(int* x, int* y, int* w, int* h) {
    *x = *y = (int)SDL_WINDOWPOS_UNDEFINED;
    // A setting of -1 means unset, and SDL then chooses the position.
    if (tconfig.window_x != -1) *x = tconfig.window_x;
    if (tconfig.window_y != -1) *y = tconfig.window_y;
    // Fullscreen always starts at the display's own origin.
    if (tesk_screen_mode == 1) *x = *y = 0;
    bool display = valid_display(tconfig.display);
    if (display) {
        SDL_Rect bounds;
        if (SDL_GetDisplayBounds(tconfig.display, &bounds) == 0) {
            // A set display turns an undefined position into 0 before adding its offset. With
            // window_x unset and a display whose bounds start at x 1920, the window lands at x
            // 1920.
            if (*x == (int)SDL_WINDOWPOS_UNDEFINED) *x = 0;
            if (*y == (int)SDL_WINDOWPOS_UNDEFINED) *y = 0;
            *x += bounds.x, *y += bounds.y;
            tesk_debugf("adding display boundary offset: %d %d (%d %d)\n", bounds.x, bounds.y, bounds.w,
                        bounds.h);
        }
    }
    // A windowed screen keeps the asked size; only fullscreen continues to the size rules below.
    if (tesk_screen_mode == 0) return;
    SDL_DisplayMode mode;
    if (display && SDL_GetCurrentDisplayMode(tconfig.display, &mode) == 0) {
        desktop_w = mode.w, desktop_h = mode.h;
        tesk_debugf("fullscreen; updated desktop of display %d to %d %d\n", tconfig.display, desktop_w,
                    desktop_h);
    }
    // A configured desktop size overrides the measured display mode, but only when both width and
    // height are nonzero.
    if (tconfig.desktop_width && tconfig.desktop_height) {
        tesk_debugf("overriding with preferred window size: %d %d\n", tconfig.desktop_width,
                    tconfig.desktop_height);
        desktop_w = tconfig.desktop_width, desktop_h = tconfig.desktop_height;
    }
    tesk_debugf("setting fullscreen window size to %d %d\n", desktop_w, desktop_h);
    // An unknown desktop keeps the asked size rather than asking SDL for an empty window.
    if (desktop_w > 0 && desktop_h > 0) *w = desktop_w, *h = desktop_h;
}

static SDL_Window* create_window(int x, int y, int w, int h, bool opengl) {
    uint32_t flags;
    // fullscreen_method 2 gives exclusive fullscreen, any other nonzero value gives desktop
    // fullscreen, and 0 gives a borderless, maximized, input-grabbing window sized to the desktop
    // when that size is known.
    if (tesk_screen_mode == 1) {
        if (tconfig.fullscreen_method == 2)
            flags = SDL_WINDOW_FULLSCREEN;
        else if (tconfig.fullscreen_method)
            flags = SDL_WINDOW_FULLSCREEN_DESKTOP;
        else {
            flags =
                SDL_WINDOW_SHOWN | SDL_WINDOW_BORDERLESS | SDL_WINDOW_MAXIMIZED | SDL_WINDOW_INPUT_GRABBED;
            if (desktop_w > 0 && desktop_h > 0) w = desktop_w, h = desktop_h;
        }
    } else {
        flags = SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE;
        if (tconfig.frameless) flags |= SDL_WINDOW_BORDERLESS;
    }
    if (opengl) flags |= SDL_WINDOW_OPENGL;
    const char* title = tesk_state.window_title_ptr ? tesk_state.window_title_ptr : "";
    // The size is clamped to at least 1 by 1, so a zero or negative size still produces a window.
    return SDL_CreateWindow(title, x, y, std::max(w, 1), std::max(h, 1), flags);
}

static void apply_window_icon() {
    if (!sdl_window || !window_icon_bmp) return;
    // The icon bitmap is read as 32-bit ARGB with a pitch of four bytes per pixel.
    SDL_Surface* s = SDL_CreateRGBSurfaceFrom(window_icon_bmp->pixels, window_icon_bmp->w, window_icon_bmp->h,
                                              32, window_icon_bmp->w * 4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    if (!s) return;
    SDL_SetWindowIcon(sdl_window, s);
    SDL_FreeSurface(s);
}

// When window_size_set is 1, the configured size wins, and a side under 32 resets it to 640 by
// 480. Otherwise the asked size is written back into the configuration.
static int tesk_set_screen_software(int32_t window_w, int32_t window_h, int32_t bpp, int32_t flags) {
    if (tesk_state.window_size_set == 1) {
        if (tconfig.window_width < 32 || tconfig.window_height < 32)
            tconfig.window_width = 640, tconfig.window_height = 480;
        window_w = tconfig.window_width, window_h = tconfig.window_height;
        tesk_debugf(" tesk_set_screen_software() window size: %d %d\n", window_w, window_h);
    } else {
        tconfig.window_width = window_w, tconfig.window_height = window_h;
    }
    int x, y, w = window_w, h = window_h;
    get_window_xy(&x, &y, &w, &h);
    destroy_window();
    sdl_window = create_window(x, y, w, h, false);
    if (!sdl_window) tesk_fatal_error("Unable to create window");
    apply_window_icon();
    // With no renderer on this path, this call logs nothing.
    SDLTest_PrintRenderer(nullptr);
    return 0;
}

int tesk_set_screen_plat(int32_t window_w, int32_t window_h, int32_t page_w, int32_t page_h, int32_t bpp,
                         int32_t flags) {
    // A new screen marks the program active and forces the next frame to be presented, even if its
    // pixels match the last one shown.
    tesk_system_active = 1;
    host_want_present();
    // Outside X11 the window is made once, always fullscreen.
    if (!driver_is_x11()) {
        tesk_screen_mode = 1;
        // On non-X11 drivers, later calls leave an existing window untouched and report success.
        if (sdl_window) return 0;
    }
    if (tconfig.software_blit) return tesk_set_screen_software(window_w, window_h, bpp, flags);
    int x, y, w = window_w, h = window_h;
    get_window_xy(&x, &y, &w, &h);
    destroy_window();
    sdl_window = create_window(x, y, w, h, tconfig.gl_window != 0);
    if (!sdl_window) tesk_fatal_error("Unable to create window");
    // A GL window gets only a context: no renderer and no textures are made.
    if (tconfig.gl_window) {
        tesk_ctx = SDL_GL_CreateContext(sdl_window);
        return 0;
    }
    sdl_renderer = SDL_CreateRenderer(sdl_window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (!sdl_renderer) {
        tesk_debug(" could not create sdl_renderer! dropping down to software_blit\n");
        // Falling back sets software_blit in the configuration, so later calls and every later
        // frame take the software path directly.
        tconfig.software_blit = 1;
        return tesk_set_screen_software(window_w, window_h, bpp, flags);
    }
    bool nearest = tesk_get_pixel_perfect();
    tesk_debugf("  setting filter to %s (screen_mode %d  back page width: %d)\n",
                nearest ? "nearest" : "linear", tesk_screen_mode, page_w);
    // The scale-quality hint is set before the textures are created below.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, nearest ? "nearest" : "linear");
    // Presents one black frame so the new window shows black until the first page arrives.
    SDL_SetRenderDrawColor(sdl_renderer, 0, 0, 0, 255);
    SDL_RenderClear(sdl_renderer);
    SDL_RenderPresent(sdl_renderer);

    tesk_destroy_bitmap(fps_bmp);
    sdl_texture = SDL_CreateTexture(sdl_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                    std::max(page_w, 1), std::max(page_h, 1));
    // Both sizes are recorded as zero when creation fails, so renderer_present tries again.
    sdl_texture_w = sdl_texture ? page_w : 0, sdl_texture_h = sdl_texture ? page_h : 0;
    fps_texture =
        SDL_CreateTexture(sdl_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 128, 8);
    fps_bmp = tesk_create_bitmap(128, 8, 32);
    apply_window_icon();
    SDLTest_PrintRenderer(nullptr);
    // The main window grabs input in fullscreen only when a secondary display window is open.
    if (sdl_window_display && tesk_screen_mode == 1) SDL_SetWindowGrab(sdl_window, SDL_TRUE);
    return 0;
}

// ---- questions about the window ----

static void window_size(int* w, int* h) {
    *w = *h = 0;
    if (sdl_window) SDL_GetWindowSize(sdl_window, w, h);
}

int tesk_get_pixel_perfect_plat() {
    if (!tesk_back_page) return 0;
    // An explicit setting of 0 or more always wins. Otherwise pages 720 or more pixels wide are
    // never pixel perfect, and narrower ones are decided by pixel_perfect_for from the page and
    // window sizes.
    if (tconfig.pixel_perfect >= 0) return tconfig.pixel_perfect;
    if (tesk_back_page->w >= 720) return 0;
    int w, h;
    window_size(&w, &h);
    return pixel_perfect_for(tconfig.pixel_perfect, tesk_back_page->w, tesk_back_page->h, w, h,
                             tesk_screen_mode == 0);
}

// The back page's place in the window; the filter follows the choice of scale.
static video_rect page_place(const tbitmap* page, int window_w, int window_h) {
    // A configured draw rectangle with positive width and height replaces the computed place
    // entirely.
    if (tconfig.draw_rect[2] > 0 && tconfig.draw_rect[3] > 0)
        return {tconfig.draw_rect[0], tconfig.draw_rect[1], tconfig.draw_rect[2], tconfig.draw_rect[3]};
    // The page shown may be the enlarged copy; its place is the back page's.
    if (tesk_back_page) page = tesk_back_page;
    // A missing page or an empty window gives an empty place, which both present paths then skip
    // drawing.
    if (window_w <= 0 || window_h <= 0 || !page) return {0, 0, 0, 0};
    bool pixel_perfect = tesk_get_pixel_perfect() == 1;
    // Sets the filter on every call, so it matches whatever scale was chosen for this place.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, pixel_perfect ? "nearest" : "linear");
    return dest_rect_for(page->w, page->h, window_w, window_h, pixel_perfect, tconfig.keep_aspect != 0);
}

SDL_Window* host_main_window() {
    return sdl_window;
}

// Reports the page's place in the current window size and always returns 0.
int get_dest_rect(SDL_Rect* r) {
    int w, h;
    window_size(&w, &h);
    video_rect d = page_place(tesk_back_page, w, h);
    *r = {d.x, d.y, d.w, d.h};
    return 0;
}

// ---- presentation ----

// 8-bit pages are shown through the palette, rebuilt every frame so changes show at once.
static tbitmap* as_32_bits(tbitmap* bitmap) {
    // A 32-bit page is returned as is, so later drawing on it, such as the frame counter, changes
    // the caller's bitmap.
    if (bitmap->bpp == 32) return bitmap;
    if (!bmp32 || bmp32->w != bitmap->w || bmp32->h != bitmap->h) {
        tesk_destroy_bitmap(bmp32);
        bmp32 = tesk_create_bitmap(bitmap->w, bitmap->h, 32);
        // Returns null when allocation fails, and the caller then skips the frame.
        if (!bmp32) return nullptr;
    }
    calculate_emucol();
    for (int32_t y = 0; y < bitmap->h; y++)
        blit_from_8_to_32(bitmap->rows[y], bmp32->rows[y], bitmap->w);
    return bmp32;
}

void calculate_emucol() {
    static const tpalette black{};
    // With no palette every index maps to opaque black. A palette entry of 0x12, 0x34, 0x56
    // becomes 0xFF123456.
    const uint8_t* rgb = (tesk_palette ? tesk_palette : &black)->rgb;
    for (int i = 0; i < 256; i++)
        emucol[i] = 0xFF000000u | (uint32_t)rgb[i * 3] << 16 | (uint32_t)rgb[i * 3 + 1] << 8 | rgb[i * 3 + 2];
}

// The destination must hold w 32-bit pixels, and every source byte is used as an index into
// emucol.
void blit_from_8_to_32(const uint8_t* source, uint8_t* destination, int32_t w) {
    uint32_t* d = reinterpret_cast<uint32_t*>(destination);
    for (int32_t x = 0; x < w; x++)
        d[x] = emucol[source[x]];
}

// Scales by whole source rows: an output row whose source row repeats is a copy of the
// row above, so a page at a whole scale costs one row scaling per source row.
static void software_present(tbitmap* page) {
    SDL_Surface* surface = SDL_GetWindowSurface(sdl_window);
    if (!surface) return;
    if (SDL_LockSurface(surface) != 0) return;
    // The surface is cleared to black first, so any area outside the page's place stays black.
    if (surface->pixels) {
        video_rect r = page_place(page, surface->w, surface->h);
        SDL_FillRect(surface, nullptr, 0);
        // Clamping keeps the writes inside the surface. A place with y of -10 starts at row 0, and
        // the row count is cut to the rows left below that point.
        int32_t y0 = std::clamp(r.y, 0, std::max(surface->h - 1, 0)), rows = std::min(surface->h - y0, r.h);
        int32_t x0 = std::clamp(r.x, 0, std::max(surface->w - 1, 0)), cols = std::min(surface->w - x0, r.w);
        // The surface may not be 32-bit ARGB; then each row is made in ARGB and converted.
        uint32_t format = surface->format->format;
        // Both formats store one 32-bit word per pixel in the same byte order as ARGB8888, so rows
        // can be written in place.
        bool direct = format == SDL_PIXELFORMAT_ARGB8888 || format == SDL_PIXELFORMAT_RGB888;
        static std::vector<uint32_t> scratch;
        // The scratch row only grows, and it is kept between frames.
        if (!direct && scratch.size() < (size_t)std::max(cols, 0)) scratch.resize((size_t)cols);
        // The step is a 16.16 fixed-point source advance per output column. A 320-wide page over
        // 640 columns gives 32768, so each source pixel is used twice.
        int64_t step = cols > 0 ? (int64_t)page->w * 65536 / cols : 0;
        int32_t previous = -1;
        auto* base = static_cast<uint8_t*>(surface->pixels);
        int bytes = surface->format->BytesPerPixel;
        for (int32_t i = 0; i < rows && cols > 0; i++) {
            // A page 200 rows high spread over 600 output rows maps rows 0 to 2 to source row 0,
            // so rows 1 and 2 are copies.
            int32_t source_row = (int32_t)((int64_t)page->h * i / rows);
            uint8_t* out = base + (size_t)(y0 + i) * surface->pitch + (size_t)x0 * bytes;
            if (source_row == previous) {
                // The row above is already in the surface's format, so a byte copy is enough even
                // on the converting path.
                memcpy(out, out - surface->pitch, (size_t)cols * bytes);
                continue;
            }
            previous = source_row;
            const uint32_t* s = reinterpret_cast<const uint32_t*>(page->rows[source_row]);
            uint32_t* d = direct ? reinterpret_cast<uint32_t*>(out) : scratch.data();
            int64_t pos = 0;
            for (int32_t x = 0; x < cols; x++, pos += step)
                d[x] = s[pos >> 16];
            // Converts the one scratch row into the surface's format, straight into this output
            // row.
            if (!direct)
                SDL_ConvertPixels(cols, 1, SDL_PIXELFORMAT_ARGB8888, scratch.data(), cols * 4, format, out,
                                  surface->pitch);
        }
    }
    SDL_UnlockSurface(surface);
}

static int renderer_present(tbitmap* page) {
    // A size change or a missing texture causes a recreation. On failure the sizes are zeroed and
    // only the black clear is presented.
    if (page->w != sdl_texture_w || page->h != sdl_texture_h || !sdl_texture) {
        if (sdl_texture) SDL_DestroyTexture(sdl_texture);
        sdl_texture = SDL_CreateTexture(sdl_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                        page->w, page->h);
        sdl_texture_w = sdl_texture ? page->w : 0, sdl_texture_h = sdl_texture ? page->h : 0;
    }
    SDL_SetRenderDrawColor(sdl_renderer, 0, 0, 0, 255);
    SDL_RenderClear(sdl_renderer);
    if (sdl_texture) {
        // The pitch of four bytes per pixel relies on the caller passing a 32-bit page.
        SDL_UpdateTexture(sdl_texture, nullptr, page->pixels, page->w * 4);
        int w, h;
        window_size(&w, &h);
        video_rect r = page_place(page, w, h);
        if (r.w > 0 && r.h > 0) {
            SDL_Rect dest{r.x, r.y, r.w, r.h};
            SDL_RenderCopy(sdl_renderer, sdl_texture, nullptr, &dest);
        }
        // The meter is drawn only when the picture's place is at least as big as the meter itself.
        if (r.w >= 128 && r.h >= 8 && tconfig.show_fps && fps_bmp && fps_texture) {
            char text[32];
            snprintf(text, sizeof text, "%03d fps", (int)tesk_get_fps());
            tesk_clear_bitmap(fps_bmp);
            tesk_draw_text(fps_bmp, text, tesk_font2, 1, 1);
            SDL_UpdateTexture(fps_texture, nullptr, fps_bmp->pixels, fps_bmp->w * 4);
            SDL_Rect corner{0, 0, 128, 8};
            SDL_RenderCopy(sdl_renderer, fps_texture, nullptr, &corner);
        }
    }
    SDL_RenderPresent(sdl_renderer);
    return 0;
}

// The picture last presented: a frame that would show it again in the same place is not
// presented. A new window, a window event or the frame-rate meter present anyway.
static struct {
    // Holds a copy of the last presented page's rows, its palette for 8-bit pages, its size and
    // depth, and its place.
    std::vector<uint8_t> pixels;
    uint8_t palette[768];
    int32_t w, h, bpp;
    video_rect place;
    // Starts as true, so the very first frame is always presented.
    bool wanted = true;
} shown;

void host_want_present() {
    shown.wanted = true;
}

// Returns true only when nothing visible changed. On a difference it records the page and clears
// `wanted`, so a false result means the frame counts as shown.
static bool same_as_shown(const tbitmap* page) {
    int ww, wh;
    window_size(&ww, &wh);
    video_rect place = page_place(page, ww, wh);
    size_t row = (size_t)page->w * (size_t)(page->bpp / 8);
    const uint8_t* palette = page->bpp == 8 && tesk_palette ? tesk_palette->rgb : nullptr;
    // A frame-rate meter that is on makes every frame differ, because the count it draws can
    // change.
    bool same = !shown.wanted && !tconfig.show_fps && shown.w == page->w && shown.h == page->h &&
                shown.bpp == page->bpp && memcmp(&shown.place, &place, sizeof place) == 0 &&
                (!palette || memcmp(shown.palette, palette, sizeof shown.palette) == 0);
    // The `same` guard means the rows are compared only when the sizes match, so the loop never
    // reads past the stored copy.
    for (int32_t y = 0; same && y < page->h; y++)
        same = memcmp(&shown.pixels[(size_t)y * row], page->rows[y], row) == 0;
    if (same) return true;
    shown.pixels.resize(row * (size_t)page->h);
    for (int32_t y = 0; y < page->h; y++)
        memcpy(&shown.pixels[(size_t)y * row], page->rows[y], row);
    if (palette) memcpy(shown.palette, palette, sizeof shown.palette);
    shown.w = page->w, shown.h = page->h, shown.bpp = page->bpp;
    shown.place = place;
    shown.wanted = false;
    return false;
}

int tesk_blit_to_video_plat(tbitmap* bitmap, tbitmap* destination, int32_t sx, int32_t sy, int32_t dx,
                            int32_t dy, int32_t w, int32_t h, int32_t flag) {
    // An installed present callback takes over entirely, and its result is returned as is.
    if (tesk_state.present_callback)
        return tesk_state.present_callback(bitmap, destination, sx, sy, dx, dy, w, h, flag);
    // Only whole-page blits with all offsets zero are presented. Any other request returns 0 and
    // draws nothing.
    if (sx || sy || dx || dy) return 0;
    if (!bitmap || !bitmap->pixels || !sdl_window) return 0;
    if (bitmap->bpp != 8 && bitmap->bpp != 32) return 0;
    if (same_as_shown(bitmap)) return 0;
    tbitmap* page = as_32_bits(bitmap);
    if (!page) return 0;
    if (tconfig.software_blit) {
        // The count is drawn into the page itself before scaling, so on this path it scales along
        // with the picture.
        if (tconfig.show_fps) {
            char text[16];
            snprintf(text, sizeof text, "%03d", (int)tesk_get_fps());
            tesk_draw_text_phat(page, text, tesk_font1, 1, 1, 0, 0x000000, 0xFFFFFF);
        }
        software_present(page);
        // The window surface is shown only by this call, and its SDL result becomes the return
        // value.
        return SDL_UpdateWindowSurface(sdl_window);
    }
    if (!sdl_renderer) return 0;
    return renderer_present(page);
}

// ---- small window services ----

void tesk_set_window_icon(tbitmap* bitmap) {
    // Only 32-bit bitmaps are accepted as icons; anything else leaves the current icon unchanged.
    if (!bitmap || bitmap->bpp != 32) return;
    window_icon_bmp = bitmap;
    apply_window_icon();
}

void update_sdl_window_title() {
    if (sdl_window && tesk_state.window_title_ptr)
        SDL_SetWindowTitle(sdl_window, tesk_state.window_title_ptr);
}

int32_t tesk_num_video_displays() {
    return SDL_GetNumVideoDisplays();
}

static bool has_mode(int display, int32_t width, int32_t height) {
    for (int m = 0; m < SDL_GetNumDisplayModes(display); m++) {
        SDL_DisplayMode mode;
        // A match needs the exact width and height; the refresh rate and pixel format are ignored.
        if (SDL_GetDisplayMode(display, m, &mode) == 0 && mode.w == width && mode.h == height) return true;
    }
    return false;
}

static bool name_matches(int display, const char* pattern) {
    const char* raw = SDL_GetDisplayName(display);
    if (!raw || !pattern) return false;
    char name[256], wanted[256];
    tesk_strlcpy(name, raw, sizeof name);
    tesk_strlcpy(wanted, pattern, sizeof wanted);
    // Only the display name is lowercased, so a pattern must be lowercase to match. The pattern
    // "looking" instead accepts any of several fixed name fragments.
    tesk_lowercase(name);
    if (strcmp(wanted, "looking") == 0)
        return strstr(name, "lkg") || strstr(name, "looking") || strstr(name, "holoplay") ||
               strstr(name, "generic pnp monitor");
    return strstr(name, wanted) != nullptr;
}

// Returns -1 with fewer than two displays. A positive ext_display is returned unchecked. Otherwise
// the first pass looks from the highest index down for a display that has the mode and a matching
// name, and the second pass drops the name test.
int32_t tesk_choose_display(const char* pattern, int32_t width, int32_t height) {
    int n = SDL_GetNumVideoDisplays();
    if (n < 2) return -1;
    if (tconfig.ext_display > 0) return tconfig.ext_display;
    for (int pass = 0; pass < 2; pass++)
        for (int i = n - 1; i >= 0; i--)
            if (has_mode(i, width, height) && (pass == 1 || name_matches(i, pattern))) return i;
    return -1;
}

int tesk_open_display(int32_t index, int32_t width, int32_t height) {
    SDL_Rect bounds;
    if (SDL_GetDisplayBounds(index, &bounds) != 0) return 1;
    // A zero width or height takes the display's whole size. The window is borderless, uses OpenGL
    // and sits at the display's origin. Returns 1 when the bounds or the window cannot be had.
    if (width == 0 || height == 0) width = bounds.w, height = bounds.h;
    tesk_debugf("tesk_open_display: %d %d (%d %d)\n", bounds.x, bounds.y, width, height);
    uint32_t flags = SDL_WINDOW_SHOWN | SDL_WINDOW_BORDERLESS | SDL_WINDOW_RESIZABLE | SDL_WINDOW_OPENGL;
    sdl_window_display = SDL_CreateWindow("", bounds.x, bounds.y, width, height, flags);
    if (!sdl_window_display) return 1;
    tesk_ctx_display = SDL_GL_CreateContext(sdl_window_display);
    return 0;
}
