// The pause menu and the console keys, the key configuration and the controls screen, and
// the console page's folder listing.
#pragma once

#include <cstdint>

struct tbitmap;
struct tpod;

// What the overlays draw with: the console font, and a picture of the GUI pod in its own
// size (nothing when the item is missing).
tpod* overlay_font();
void draw_gui_item(tbitmap* target, int32_t item, int32_t x, int32_t y);

// ---- pause menu ----

// What an entry does when chosen (257..261 are the cartridge's menu items 1..5).
enum pause_menu_action : int32_t {
    MENU_CONTINUE = 0,
    MENU_RESET_CART = 1,
    MENU_FAVOURITE = 2,
    MENU_SUSPEND = 3,
    MENU_TO_CONSOLE = 4,
    MENU_BREADCRUMB = 5,
    MENU_QUIT = 6,
    MENU_UPDATE_CART = 7,
    MENU_OPTIONS = 8,
    MENU_SOUND = 9,
    MENU_FULLSCREEN = 10,
    MENU_BACK = 11,
    MENU_KEYCONFIG = 12,
    MENU_CONTROLS = 13,
    MENU_VOLUME = 19,
    MENU_CART_ITEM = 256,
};

struct pause_menu_entry {
    char label[68]; // at most 16 characters
    int32_t action;
};
constexpr int32_t PAUSE_MENU_ENTRIES = 16;
// The entries; app.paused_menu_count says how many are in use.
extern pause_menu_entry paused_menu_item[PAUSE_MENU_ENTRIES];

// Refills the entries for app.pause_state: the main list or the options list.
void build_paused_menu();
void add_paused_menu_item(const char* label, int32_t action);
// Once per running console frame (and from flip): opens the menu on the pause button.
void update_paused_menu();
// Once per paused console frame in the main and options lists: the menu's buttons.
void process_paused_keypresses();
void draw_paused_menu(tbitmap* back_page);
void toggle_mute();
// Empties the typed-key buffer that stat 30 and 31 read.
void clear_typed_keys();
// Installs flip's call of update_paused_menu.
void install_pause_hooks();

// ---- console keys ----

// The performance graph (ctrl+O, ctrl+P).
extern int32_t perf_graph_on;
// The typed keys of a running or paused console frame: quick reset, paste, the graph and
// the typed-key buffer.
void process_running_keypresses();
// Once per host frame with no cartridge running: a button press ends the program.
void process_immediate_mode_keypresses();
int32_t is_input_char(int32_t key);
// The folder listing of ls: a path starts it, null takes its next step; 0 always.
int32_t qubi6_list_files(const char* path);
int32_t console_listing_in_progress();

// ---- key configuration and controls screen ----

void keyconfig_init();
void keyconfig_update();
// Keeps the new keys when all thirteen were given, else puts the old ones back.
void keyconfig_close();
void keyconfig_keypress(int32_t key);
void keyconfig_draw(tbitmap* b);
void draw_paused_controls_menu(tbitmap* back_page);
void draw_controls_button(tbitmap* b, int32_t button, int32_t player, int32_t x, int32_t y);
