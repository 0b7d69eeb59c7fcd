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

// A worker still running is let go; the download's number is kept, so that its result
// can never land on a later download.
static void clear_download() {
    forget_download();
    app.download.start_ms = 0;
    app.download.kind = 0;
    app.download.url[0] = app.download.local_file[0] = app.download.copy_to[0] = 0;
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
