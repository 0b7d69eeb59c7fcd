// Stand-ins for what the frame update and the screen composition call, until the
// work that owns them lands: capture, screenshots, dropped files and the cartridge
// browser.
#include "shell.h"

void handle_dropped_file() {}
void trovia_update() {}
void trovia_draw(tbitmap*) {}
void record_video_frame(tbitmap*) {}
void reset_video() {}
int32_t save_gif(int32_t, int32_t) {
    return 9;
}
int32_t get_current_gif_len() {
    return 0;
}
int32_t save_png_screenshot(tbitmap*, int32_t, int32_t) {
    return 1;
}
