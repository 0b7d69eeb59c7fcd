// Reads a window's pixels back from the X server. Kept apart from the tests because the
// X11 headers define names (None, Bool) that clash with the test framework's.
#include "x11_readback.h"

#ifdef QUBI6_HAVE_X11
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

bool x11_read_window(SDL_Window* sdl_window, int w, int h, std::vector<uint32_t>& pixels) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(sdl_window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    Display* display = info.info.x11.display;
    Window window = info.info.x11.window;
    XSync(display, False);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return false;
    if (attributes.map_state != IsViewable || attributes.width != w || attributes.height != h) return false;
    XImage* image = XGetImage(display, window, 0, 0, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
    if (!image) return false;
    pixels.resize((size_t)w * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            pixels[(size_t)y * w + x] = (uint32_t)XGetPixel(image, x, y) & 0xFFFFFF;
    XDestroyImage(image);
    return true;
}
#else
bool x11_read_window(SDL_Window*, int, int, std::vector<uint32_t>&) {
    return false;
}
#endif
