// The program's entry and the application callbacks the framework's main loop calls each
// frame; start-up and exit live with the application record.
#include "shell.h"

// The console reaches the shell's #include flattening through its hook.
static int32_t flatten_for_console(const char* text, char* out, int32_t capacity) {
    if (capacity < CART_FLAT_CODE_SIZE) return 1;
    return qubi6_flatten_includes(text, out);
}

void install_console_shell_hooks() {
    flatten_includes_hook = flatten_for_console;
    install_working_cart_hooks();
    install_printh_hooks();
    install_store_file_hooks();
    install_serial_hooks();
    install_frame_rate_hooks();
}

int qubi6_main(int argc, char** argv) {
    return tesk_main(argc, argv);
}

// The simple frame step: the pending machine command, then one console frame of a running
// cartridge per host frame, and the end of a headless run once its cartridge stopped.
// The paced frame update with its due-frame count takes its place.
void run_simple_frame() {
    if (qstate.pending_command) process_command();
    if (qstate.machine_mode == MACHINE_MODE_RUNNING && qstate.running) {
        // The generated main loop reads the buttons itself; anything else is read here.
        if (!qstate.running_cart || qstate.mainloop_exists <= 1) update_buttons();
        run_slice();
    }
    if (qstate.exec_mode && !qstate.running && !qstate.pending_command) tesk_quit = 1;
}

int tesk_main_update() {
    run_simple_frame();
    return 0;
}

int tesk_main_draw() {
    return 0;
}
