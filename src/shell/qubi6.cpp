// The program's entry and the console's hooks into the shell; start-up and exit live with
// the application record, the per-frame callbacks with the frame update and composition.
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
    install_frame_hooks();
    install_pause_hooks();
    load_named_cart_hook = load_named_cart;
    install_system_hooks();
}

int qubi6_main(int argc, char** argv) {
    int status = tesk_main(argc, argv);
    // A headless run that reported an error must not end like a clean one.
    if (status == 0 && qstate.exec_mode && qstate.exec_failed) status = 1;
    return status;
}
