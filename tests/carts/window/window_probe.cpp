// Waits until the largest window on the X display shows a colour at its centre, reading
// the screen back from the server; for the player's end-to-end window test.
// Usage: window_probe RRGGBB SECONDS
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

// A window may close between listing and reading it; that is no failure of the probe.
int ignore_error(Display*, XErrorEvent*) {
    return 0;
}

// The centre pixel of the largest viewable top-level window, or -1 when there is none.
long centre_colour(Display* display) {
    Window root = DefaultRootWindow(display), root_return, parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, root, &root_return, &parent, &children, &count)) return -1;
    long best_area = 0;
    int cx = 0, cy = 0;
    for (unsigned i = 0; i < count; i++) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(display, children[i], &a) || a.map_state != IsViewable) continue;
        long area = (long)a.width * a.height;
        if (area > best_area) {
            best_area = area;
            cx = a.x + a.width / 2;
            cy = a.y + a.height / 2;
        }
    }
    if (children) XFree(children);
    if (best_area == 0) return -1;
    XImage* image = XGetImage(display, root, cx, cy, 1, 1, AllPlanes, ZPixmap);
    if (!image) return -1;
    long pixel = (long)(XGetPixel(image, 0, 0) & 0xFFFFFF);
    XDestroyImage(image);
    return pixel;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: window_probe RRGGBB SECONDS\n");
        return 2;
    }
    long want = strtol(argv[1], nullptr, 16);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(atof(argv[2]));
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        fprintf(stderr, "window_probe: no X display\n");
        return 2;
    }
    XSetErrorHandler(ignore_error);
    long seen = -1;
    while (std::chrono::steady_clock::now() < deadline) {
        seen = centre_colour(display);
        if (seen == want) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    XCloseDisplay(display);
    if (seen == want) return 0;
    if (seen < 0)
        printf("no window was shown\n");
    else
        printf("the window's centre shows %06lx, expected %06lx\n", seen, want);
    return 1;
}
