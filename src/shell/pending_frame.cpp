// Stand-ins for the pieces the frame update and the screen composition call, until the
// work that owns them lands: machine commands, boot, pause menu, key
// configuration, performance display, capture, screenshots and downloads.
#include "shell.h"

tpod* qubi6_gui_pod = nullptr;
int32_t downloading_bbs_cart = 0;
int32_t perf_graph_on = 0;

// Runs the pending machine command once.
void process_command() {
    qstate.reset_glitch = 0;
    int32_t command = qstate.pending_command;
    qstate.pending_command = 0;
    if (command == MACHINE_CMD_RUN_CART) {
        run_cart();
        // A cartridge start may show the extended-palette glitch once more.
        app.extpal_glitch_end = 0;
        if (qstate.running) qstate.machine_mode = MACHINE_MODE_RUNNING;
        if (qstate.machine_mode == MACHINE_MODE_BOOT) qstate.machine_mode = MACHINE_MODE_CONSOLE;
    } else if (command == MACHINE_CMD_SUSPEND) {
        suspend_program();
    } else if (command == MACHINE_CMD_RESET_LUA) {
        reset_lua_machine();
    }
}

void update_reset_glitch() {
    if (!qstate.reset_glitch) return;
    int32_t limit = qstate.fps == 60 ? 12 : 6;
    if (++qstate.reset_glitch > limit) {
        qstate.reset_glitch = 0;
        qstate.pending_command = MACHINE_CMD_RUN_CART;
    }
}

void update_load_download() {}
void reset_rate_limits() {}
void note_skipped_host_frame() {}
void draw_resource_data(tbitmap*) {}
void draw_cpu_spinner(tbitmap*) {}
void handle_dropped_file() {}
void update_punycode_encoding() {}
void move_boot() {}
void boot_init() {
    qstate.machine_mode = MACHINE_MODE_BOOT;
    qstate.boot_counter = -15;
    app.extpal_glitch_end = 0;
}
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
void keyconfig_update() {}
void keyconfig_close() {}
void keyconfig_draw(tbitmap*) {}
void trovia_update() {}
void trovia_draw(tbitmap*) {}
void toggle_mute() {}
void set_view(int32_t view) {
    qstate.view = view;
}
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
