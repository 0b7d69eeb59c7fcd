// How the console's runner, frame-rate control, run chain and cart-data saves reach the shell:
// the pointers and hooks it reads and calls, set once at start.
#include "shell.h"

static void close_pause_menu() {
    app.pause_state = 0; // no menu
}

static void cart_started() {
    hash_cart(qitem.cart, qstore.running_hash);
}

static void slice_started() {
    app.menuitem_pending = 0;
}

// Nothing in the player starts a download; a record with a worker is never dropped.
static void clear_download() {
    if (!app.download.worker_thread) app.download = {};
}

void install_frame_rate_hooks() {
    cart_started_hook = cart_started;
    slice_started_hook = slice_started;
    clear_download_hook = clear_download;
    frame_pacing.host_framerate_control = &app.host_framerate_control;
    reset_shell_rate_limits_hook = reset_cstore_rate_limit;
    load_working_cart_hook = load_working_cart;
    close_pause_menu_hook = close_pause_menu;
    save_cdata_hook = [] { save_cdata(); };
}
