// How the console's frame-rate control, run chain and cart-data saves reach the shell:
// the pointers and hooks it reads and calls, set once at start.
#include "shell.h"

static void close_pause_menu() {
    app.pause_state = 0; // no menu
}

void install_frame_rate_hooks() {
    frame_pacing.host_framerate_control = &app.host_framerate_control;
    reset_shell_rate_limits_hook = reset_cstore_rate_limit;
    load_working_cart_hook = load_working_cart;
    close_pause_menu_hook = close_pause_menu;
    save_cdata_hook = save_cdata;
}
