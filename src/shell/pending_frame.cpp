// Stand-ins for what the frame update and the screen composition call, until the
// work that owns them lands: pause menu, key configuration, capture, screenshots,
// dropped files.
#include "shell.h"

int32_t perf_graph_on = 0;

void handle_dropped_file() {}
void process_running_keypresses() {}
void process_paused_keypresses() {}
void process_immediate_mode_keypresses() {}
int32_t console_listing_in_progress() {
    return 0;
}
int32_t qubi6_list_files(const char*) {
    return 0;
}
void update_paused_menu() {}
void build_paused_menu() {}
void draw_paused_menu(tbitmap*) {}
void keyconfig_init() {}
void keyconfig_update() {}
void keyconfig_close() {}
void keyconfig_draw(tbitmap*) {}
void toggle_mute() {}
void clear_typed_keys() {}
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
