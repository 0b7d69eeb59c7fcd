// Stand-ins for the console tools that commands call, until the tools land: demo and
// game installation, and the cartridge browser's favourites.
#include "shell.h"

void install_demo_carts() {}
void install_preloaded_bbs_carts() {}
void save_trovia_favourites() {}
void reload_favourites() {}
// The pause menu's favourites entry: never offered without the browser.
void trovia_toggle_favourite_ingame() {}
int32_t is_favourite() {
    return 0;
}
