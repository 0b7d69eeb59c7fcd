// Stand-ins for the console tools that commands call, until the tools land: the help
// pages, demo and game installation, and the cartridge browser's favourites.
#include "shell.h"

void print_help_topic(const char* word) {
    qubi_print_col("topic not found:", 13);
    qubi_print_col(word ? word : "", 6);
}

void install_demo_carts() {}
void install_preloaded_bbs_carts() {}
void save_trovia_favourites() {}
void reload_favourites() {}
// The pause menu's favourites entry: never offered without the browser.
void trovia_toggle_favourite_ingame() {}
int32_t is_favourite() {
    return 0;
}
