// The boot sequence and the data file: what the player keeps of "data.pod", the boot
// animation on the console page and the installing of the packaged cartridges.
#pragma once

#include "tesk.h"

struct qubi6_cart;

// ---- the data file ----

// Held for the whole run: the data file itself (items 3 and on are the packaged
// cartridges as 32 KiB images named by their file names), the boot cartridge (item 0,
// whose sound effect 0 is the boot chime) and the GUI pod (item 1); the font pod (item 2)
// is the console's qubi6_font_pod. An item that is missing or unreadable stays null, and
// every user copes with that.
extern tpod* data_pod;
extern qubi6_cart* boot_cart;
extern tpod* qubi6_gui_pod;

// The indices of the data file and of its GUI pod that the shell reads.
enum : int32_t {
    DATA_BOOT_CART = 0,
    DATA_GUI_POD = 1,
    DATA_FONT_POD = 2,
    DATA_HEAD_CART = 3,
    GUI_PALETTE = 1,
    GUI_LOGO = 2,
    GUI_TITLE = 4,
    GUI_WINDOW_ICON = 6,
    GUI_SOUND_OFF_ICON = 267,
};

// Reads the data file at path into the globals above. 0, or 1 when the file is not a
// readable pod; a file read before is freed first.
int32_t read_data_file(const char* path);
void free_data_file();
// File item n of the data file with its read position at 0, or null.
tbuffer* get_data_file_item(int32_t n);
// Bitmap item n of the GUI pod, or null.
tbitmap* get_gui_bitmap(int32_t n);
// The title of the packaged program (GUI pod item 4) as one folder name: separators and
// control characters become "_", and "." or ".." an empty title. Empty when missing.
const char* get_embedded_cart_title();

// ---- the boot sequence ----

void boot_init();
// One step of the animation; called once per console frame in the boot mode.
void move_boot();
// The head cartridge becomes the working cartridge, every packaged cartridge goes onto
// the virtual disk, and the machine is asked to run.
void boot_embedded_cart();
// Frames drawn per second so far; 0 before the sixth draw.
int32_t get_boot_fps();
void move_splash();
void update_bios_program();
int32_t boot_read_hex(int32_t ch);
