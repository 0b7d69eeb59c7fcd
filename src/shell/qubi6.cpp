// The application callbacks that the framework's main loop calls.
#include "shell.h"

// The console reaches the shell's #include flattening through its hook.
static int32_t flatten_for_console(const char* text, char* out, int32_t capacity) {
    if (capacity < CART_FLAT_CODE_SIZE) return 1;
    return qubi6_flatten_includes(text, out);
}

void install_console_shell_hooks() {
    flatten_includes_hook = flatten_for_console;
    install_working_cart_hooks();
    install_frame_hooks();
}

int qubi6_main(int argc, char** argv) {
    return tesk_main(argc, argv);
}

int tesk_main_init(int argc, char** argv) {
    tesk_set_application_title("qubi-6");
    tesk_set_load_config_func(qubi6_load_config);
    tesk_set_save_config_func(qubi6_save_config);
    tesk_init();
    install_console_sound_hooks();
    install_console_shell_hooks();
    tesk_sound_init(22050, 1);
    return 0;
}

int tesk_main_exit() {
    return 0;
}

int qubi6_load_config(const char* line) {
    return 0;
}
int qubi6_save_config(tbuffer* stream) {
    return 0;
}
