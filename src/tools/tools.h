// The development tools the player carries, switched off: the cartridge browser with its
// lists, favourites, cartridge menu and input, the installing of demo cartridges, and the
// stand-alone packager with its data-file builder, icons, application bundle and zip writer.
#pragma once

#include "shell.h"

#include <cstddef>
#include <string>

// ---- the stand-alone packager ----

// Packages the working cartridge and up to 15 further ones as stand-alone players (the
// parameter text: output name, further cartridge names, -i sprite, -s size, -c transparent
// colour, -e extra file). Everything goes below <output folder>/<name>.bin/; messages go
// to the console. 0 when every platform was packaged, 1 when anything was left unbuilt.
int32_t export_bin(const char* text);
// The player's data file: the boot cartridge, the GUI and font pods, the working
// cartridge and the further cartridges of the parameters as 32 KiB images. Null after
// printing why.
tpod* generate_dat_file(param_list* parameters);
// Sizes the stream to 0x8000 bytes and fills it with the cartridge's flattened image;
// the image writer's result.
int32_t save_cart_to_file_as_32k_flattened_block(qubi6_cart* cart, tbuffer* stream);
// Shows the console page in the window and handles pending events, so that progress lines
// appear while a long job runs; nothing in headless runs.
void show_qubi6_screen();

// ---- names that stay inside the output folder ----

// 1 when a name given by a cartridge or the command line is relative and has no ".."
// part, so that a path built from it stays below the folder it is taken in.
int32_t is_contained_name(const char* name);
// One file name a person and every platform can use: letters, digits, ".", "-", "_" and
// blanks kept, anything else "_", no leading dot; at most size - 1 bytes.
void make_safe_file_name(const char* name, char* out, size_t size);

// ---- icons ----

constexpr int32_t EXPORT_ICON_SIZE = 128;
constexpr int32_t ICNS_FILE_SIZE = 65948;
// Fills a 128x128 32-bit icon from sprite -i (-s sprites square, colour -c transparent)
// or else from the cartridge's label, through the RGB palette; alpha 0 is transparent.
void make_export_icon(tbitmap* icon, qubi6_cart* cart, const param_list* parameters, const tpalette* palette);
// Gives the icon's transparent pixels a soft shadow of its opaque ones, down and right.
void generate_shadow(tbitmap* icon);
// The macOS icon file: 0 written, 1 when the file cannot be created.
int32_t save_icns(tbitmap* icon, const char* path);
// Writes the icon over the placeholder icon inside a Windows program image: 0, or 1 when
// the image holds no placeholder (it is then left as it was).
int32_t inject_windows_icon(tbitmap* icon, tbuffer* program);

// ---- package files ----

// Writes the stream's bytes, or the five bytes "empty" for no stream: 0, or 1 after
// printing "could not write <name>".
int32_t save_binary_file(const char* path, tbuffer* stream);
// Copies the named file (below the console's current folder) into the folder.
void save_extras(const char* folder, const char* name);
// Writes the files of the SDL2 framework pod into the framework folder (ending in '/'),
// once at the top and once in each of Versions/A and Versions/Current.
void save_osx_framework(const char* folder, tbuffer* stream);
// The application bundle's property list for a program name.
std::string plist_text(const char* name);
// 0 written, 1 when the file cannot be created.
int32_t create_plist_file(const char* path, const char* name);

// ---- zip archives ----

// The central directory's "version made by": Unix, zip 3.0.
constexpr uint32_t ZIP_VERSION_MADE_BY = 0x031E;
// Unix modes in the high half of the external attributes: files 0100644, programs
// 0100775, folders 0775 beside their DOS folder bit.
constexpr uint32_t ZIP_ATTRIBUTES_FILE = 0x81A40000;
constexpr uint32_t ZIP_ATTRIBUTES_PROGRAM = 0x81FD0000;
constexpr uint32_t ZIP_ATTRIBUTES_FOLDER = 0x01FD0000;
constexpr uint32_t ZIP_DOS_FOLDER = 0x10;
constexpr int32_t ZIP_MAX_DEPTH = 32;

// One-shot flags of the next add: the entry is a program; the archive is started anew,
// replacing any file of that name, instead of being appended to.
void mz_set_executable_bit_on_next_file();
void mz_set_force_create_new_file();
// Adds one entry (a name ending in '/' is a folder) to the archive at path, creating it
// when missing. 0, or 1 when the archive cannot be opened or written.
int32_t zip_add_mem_to_archive_file_in_place(const char* path, const char* name, const void* data,
                                             size_t size, int32_t level);
// Adds a folder tree under the entry prefix: names starting with '.' are left out; files
// without a '.' or with ".exe" are programs. 1 beyond depth 32 or when anything could not
// be read or written, else 0.
int32_t add_to_zip_file(const char* path, const char* folder, const char* prefix, int32_t depth);
// A new archive of the folder tree, built under a temporary name and renamed over path
// only when complete. 0, or 1 with path left as it was.
int32_t generate_zip_file(const char* path, const char* folder, const char* prefix);

// The entries the shell calls are declared in shell.h: trovia_enter, trovia_update,
// trovia_draw, is_favourite, trovia_toggle_favourite_ingame, save_trovia_favourites,
// reload_favourites, install_demo_carts, install_preloaded_bbs_carts,
// sanitise_title_string, get_output_file_name_base and get_platform_char.

// ---- help pages ----

// One line of a help page: a text in a console colour, or (drawing not 0) a picture
// drawn between the lines.
struct help_line {
    const char* text;
    int32_t colour;
    int32_t drawing;
};
enum help_drawing : int32_t {
    HELP_DRAW_NONE = 0,
    HELP_DRAW_CIRCLE = 1, // angles of cos and sin
    HELP_DRAW_ATAN2 = 2,
    HELP_DRAW_PALETTE = 3,
    HELP_DRAW_FILLP = 4,
    HELP_DRAW_GLYPHS = 5,
};
// A page and the topic words that reach it (exact, case-sensitive).
struct help_page {
    const char* const* words;
    int32_t word_count;
    const help_line* lines;
    int32_t line_count;
};
// The pages in table order, generated at build time from assets/help/.
extern const help_page help_pages[];
extern const int32_t help_page_count;

// Prints every page of the word below the console text; null takes the word under the
// cursor of the current code tab and clears the page before each page printed.
void print_help_topic(const char* word);
// With a non-zero flag: the print cursor to 0, 0 and the console page cleared. Returns 1.
int32_t do_cls(int32_t flag);
void draw_help_tip();
// Draws a page's picture into console lines reserved below the cursor.
void draw_help_picture(int32_t drawing);

// Points the console's help command at the pages.
void install_tool_hooks();

// ---- the editors' copy, paste, backup and restore ----
// Nothing in the player calls these; they fix the editors' rules for sound and bitmaps.
// The ones that change sound effects or patterns take no lock: while sounds may play the
// caller holds the audio lock.

// Corners of a rectangle, inclusive.
struct selection_rect {
    int32_t x0, y0, x1, y1;
};

// The bitmap into the set's backup and the top-left 128 x 128 of its selection into
// selection_copy (as far as the sizes overlap); for the sprite set also the working
// cartridge's sprite flags.
void backup_bmp(tbitmap* bitmap, dbmp* set);
// Swaps the bitmap with the backup (undo and redo alternate), the sprite flags for the
// sprite set, and clears the selection.
void restore_bmp(tbitmap* bitmap, dbmp* set);
// The sound effects, patterns and pattern flags of a cartridge into store, a plain record
// that owns nothing and is zeroed first; restore swaps them between the two.
void backup_audio(qubi6_cart* cart, qubi6_cart* store);
void restore_audio(qubi6_cart* cart, qubi6_cart* store);
void backup_sfx();
// Notes from the set's backup rows (octave, semitone, waveform, volume, effect, custom
// flag), then the backup cleared.
void restore_sfx(sfx_record* sfx, dbmp* set);
// The selected fields of the selected notes into the note clipboard (qstate.note_clip_bmp).
void do_copy_sfx(const sfx_record* sfx, tbitmap* selection);
// The clipboard's fields onto the notes from first_note on, never past note 31.
void do_paste_sfx(sfx_record* sfx, int32_t first_note, int32_t unused);
// A clip is a plain cartridge record (owning nothing) holding sound data only; sprite
// flag 0 counts its effects and flag 1 its patterns.
// Effects first..last into the clip and as "[sfx]" text onto the clipboard; with move they
// are marked to be moved by the next paste.
void do_copy_sfxes(qubi6_cart* cart, qubi6_cart* clip, int32_t first, int32_t last, int32_t move);
// The clip's effects to at, at + 1 ...; a marked move clears the sources and renumbers
// the patterns and custom instruments that played them.
void do_paste_sfxes(qubi6_cart* clip, qubi6_cart* cart, int32_t at);
// Patterns first..last with all 64 effects into the clip; with cut the sources are emptied.
void do_copy_patterns(qubi6_cart* cart, qubi6_cart* clip, int32_t first, int32_t last, int32_t cut);
// The clip's patterns to at, at + 1 ..., each channel's effect found or added in the
// cartridge (128, silent, when there is no room).
void do_paste_patterns(qubi6_cart* clip, qubi6_cart* cart, int32_t at);
// 1 with the bounding box of the set's selection; 0 with the part the editor shows.
int32_t get_selected_area(dbmp* set, selection_rect* area);
// 1 when any pixel is non-zero.
int32_t selection_active(tbitmap* bitmap);

// ---- the cartridge browser: entries ----

// Kinds of browser entries.
enum : int32_t {
    TROVIA_CART = 1,
    TROVIA_FOLDER = 2,
    TROVIA_UPDATE = 3,
    TROVIA_LOAD_MORE = 5,
    TROVIA_SEARCH = 6,
};

// Sprite numbers of the entries' and lists' icons.
enum : int32_t {
    ICON_BBS_CART = 176,
    ICON_LOCAL_CART = 177,
    ICON_ACTION = 178, // "[update]", "[search]" and "[load more]"
    ICON_PNG_CART = 180,
    ICON_FOLDER = 181,
    ICON_PARENT = 185,
    ICON_FIRST_LIST = 187, // list n shows 187 + n
};

constexpr int32_t TROVIA_TEXT = 128;
constexpr int32_t TROVIA_LABEL = 128;
constexpr int32_t AUTHOR_MAX = 16;

// One browser entry. The label (128 x 128, colours 0-15 and 128-143) belongs to the entry.
// label_palette: bytes 0-15 the colour shown in display slot 0-15, bytes 16-31 the slot
// each extra colour 128 + i was given; all 0 until extracted.
struct trovia_item {
    int32_t icon;
    char title[TROVIA_TEXT];
    char author[TROVIA_TEXT];
    char file[TROVIA_TEXT]; // relative to the root folder (local entries)
    char lid[TROVIA_TEXT];  // bulletin-board id, perhaps with a "-version" suffix
    char mid[TROVIA_TEXT];
    int32_t catsub;
    tbitmap* label;
    uint8_t label_palette[32];
    int32_t kind;
    int32_t favourite;
};

// The entry of the cartridge that runs, and the zeroed entry an index out of range gives.
extern trovia_item running_item;
extern trovia_item dummy_trovia_item;

// ---- the cartridge browser: lists ----

// One list: its entries back to back in a memory stream (items is the stream's data,
// refreshed whenever it grows), what it is called and fetched with, what is selected and
// shown, and the search text being entered.
struct trovia_list_record {
    tbuffer* items_buffer;
    trovia_item* items;
    const char* name; // names its cached page files
    char query[1024];
    int32_t icon;
    char title[32];
    int32_t count;
    int32_t selection;
    int32_t has_header; // entry 0 is "[update]" or "[search]"
    int32_t extra_rows;
    int64_t scroll_y;   // 16.16 pixels
    int32_t text_entry; // 0 off, 1 armed, 2 typing, 3 letter wheel
    char search_text[64];
    int32_t search_cursor;
};

constexpr int32_t TROVIA_LISTS_MAX = 16;
extern trovia_list_record trovia_list[TROVIA_LISTS_MAX];
enum : int32_t {
    LIST_LOCAL = 0,
    LIST_FAVOURITES = 1,
    LIST_NEW = 2,
    LIST_FEATURED = 3,
    LIST_WIP = 4,
    LIST_JAM = 5,
    LIST_LUCKY = 6,
    LIST_SEARCH = 7,
    TROVIA_LISTS = 8,
};

// Lists in use: 0 until trovia_init (so always in the player), then 8.
extern int32_t trovia_lists;
// The list on display.
extern int32_t list_index;
// When the selection last changed, and when the browser's download animation began
// (tesk_get_time).
extern int32_t selected_t;
extern int32_t anim_t;

// Creates the eight lists once: the favourites from "favourites.txt", the bulletin-board
// lists from their cached first pages.
void trovia_init();
trovia_list_record* current_trovia_list();
// Grows the list by one zeroed entry, at the end or, with before_carts, in place of the
// first cartridge; null when the list was never created or cannot grow.
trovia_item* add_trovia_item(trovia_list_record* list, int32_t before_carts);
// Entry i, or dummy_trovia_item zeroed.
trovia_item* get_trovia_item(trovia_list_record* list, int32_t i);
// Destroys every label; the stream is kept.
void clear_trovia_list(trovia_list_record* list);
// Removes entry i with its label.
void remove_trovia_item(trovia_list_record* list, int32_t i);
// The first entry with this lid; or, without a lid (or as a second try when a file is
// given), the first one with no lid and mid and this file. -1 when none.
int32_t find_item_index(trovia_list_record* list, const char* lid, const char* file);
int32_t get_icon_for_item(const trovia_item* item);
// Every entry's favourite flag from the favourites list (not for that list itself).
void update_list_favourites(trovia_list_record* list);
// Holds the selection of the list on display within 0..count - 1.
void validate_current_list();

// ---- the cartridge browser: folders, favourites and list pages ----

// Lists root + folder: ".." first below the root, folders, and files holding ".q6"; then
// sorted with folders first and by title.
void populate_trovia_list_from_directory(trovia_list_record* list, const char* folder);
// Folders first, then titles in byte order; on equal titles the later entry first.
int32_t compare_alphabetical(const trovia_item* a, int32_t a_index, const trovia_item* b, int32_t b_index);
// Favourites rows: "|lid |mid |catsub |author |file |title". The file one is logged when
// it does not open; rows with missing or over-long fields are skipped.
void populate_trovia_list_from_text_file(trovia_list_record* list, const char* path);
void read_trovia_list_rows(trovia_list_record* list, tbuffer* stream);
// Writes the rows of the list's cartridges, replacing the file whole: 0, or 1 when it
// could not be written (the old file then stays).
int32_t save_trovia_list_to_file(trovia_list_record* list, const char* path);
// Adds the cartridge to the favourites (returned) or removes it (null).
trovia_item* trovia_toggle_favourite_0(const char* lid, const char* file);
// The selected entry of the list on display, then "favourites.txt" written.
void trovia_toggle_favourite();

// A list page: 1024 x 544 pixels, 4 rows of 8 cells of 128 x 136; per cell a label and
// five rows of text in green bytes. 0 decoded, 1 no image, 2 the wrong size.
constexpr int32_t PAGE_W = 1024, PAGE_H = 544, PAGE_CELL_W = 128, PAGE_CELL_H = 136, PAGE_CELLS = 32;
int32_t populate_trovia_list_from_png_file(trovia_list_record* list, const char* path, int32_t append);
// The same for a decoded image (null: no image), which stays the caller's.
int32_t populate_trovia_list_from_page(trovia_list_record* list, tbitmap* image, int32_t append);

// ---- the cartridge browser: text and labels ----

// Authors: only 0-9, a-z and '_', at most 16 characters.
void sanitise_author_string(char* text);
void sanitise_trovia_item(trovia_item* item);
void clean_qubi6_string(char* text);
void trim_trailing_space(char* text);
// The id cut at its first '-', in a shared buffer.
const char* strip_lid_version(const char* lid);
// A cartridge's title from its file name: game.q6 and game.q6.png are both "game".
void title_from_filename(const char* path, char* out, size_t size);
void get_title_from_filename(trovia_item* item, const char* path);
// The first byte of each of 128 pixels, as text in a shared buffer.
char* get_string_from_rgb(const uint32_t* pixels);
tbitmap* create_label_from_cart_lid(const char* lid);
void save_bbs_cart_label(trovia_item* item);
// Gives the extra colours 128-143 a display slot each (once per label).
void extract_label_palette(trovia_item* item);

// ---- the bulletin-board client ----

// The version text sent with queries.
constexpr char BBS_VERSION_TEXT[] = "000205g";

// 1 when the id (or list name) is made only of A-Z, a-z, 0-9, '_' and '-': only such
// names are ever put into a path or a URL.
int32_t is_bbs_id(const char* id);
// The cache path of an id below the data folder: bbs/<n / 10000>/<n>.q6.png or
// bbs/<n / 10000>/temp-<n>.nfo for an all-digit id n, else bbs/carts/<id>.q6.png or
// bbs/carts/temp-<id>.nfo. 0, or 1 (out empty) for an id that is refused or too long.
int32_t bbs_cart_path(const char* id, int32_t info, char* out, size_t size);
// The last local cache path and cartridge URL made.
extern char bbl_filename[1024];
extern char bbr_filename[1024];
// The full cache path of an id's cartridge (info 0) or information reply (info 1) in
// bbl_filename, its folders made; empty for an empty or refused id.
const char* get_bbs_cart_filename_ex(const char* id, int32_t info);
const char* get_bbs_cart_filename(const char* id);
const char* get_bbs_cart_filename_nfo(const char* id);
const char* get_bbs_cart_filename_legacy(int32_t n, int32_t info);
// The cartridge query in bbr_filename; empty for an id of fewer than two characters.
const char* get_bbs_cart_url(const char* server, const char* id);

// What the worker is given: its own copy of the request.
struct download_request {
    uint32_t number;
    char url[1024];
    char local_file[1024];
};

// Starts a download when none runs (a request made while one runs is dropped); kind 1 is
// the background update check (state -1). Without a server address, or with a request
// that does not fit, the download fails at once (state 3).
void download_file(const char* url, const char* local_file, int32_t kind);
// A page of a list: the first page (start 0) is copied to the list's cached page once it
// decoded.
void download_list(const char* name, const char* query, int32_t start);
// A cartridge; an id of fewer than two characters (or refused) cancels with
// "download failed" instead.
void download_bbs_cart(const char* id);
// The information reply of an id (its version suffix left out of the query), into the id's
// ".nfo" path; kind 1 for the update check. 1 when the id is refused.
int32_t download_bbs_cart_nfo(const char* id, int32_t kind);
// Stops the current download, showing the message for 1500 ms when one is given.
void cancel_download(const char* message);
// The worker thread's body (data: a download_request from tesk_malloc, freed here). The
// file is fetched under a temporary name and renamed only when complete and still wanted.
// 1 when the download was cancelled or replaced meanwhile (nothing written), else 0.
int download_worker(void* data);
// The worker's result rules for the callback download.
void dl_on_load(const char* file);
void dl_on_error(const char* file);
// 1 when the file exists and, for a ".png" name, decodes as an image.
int32_t check_bbs_file_ok(const char* path);
// Reads an information reply and raises app.cart_update_available when it names a newer
// version of the running cartridge; 1 when it did.
int32_t check_cart_update_nfo(const char* path);
void set_item_from_nfo(trovia_item* entry, const tdict* table);
void set_running_item_from_nfo(const tdict* table);
// Refills entry from the information reply at path when the reply names a cartridge (an id
// the board serves); 0 when it did, else 1 with the entry left as it was.
int32_t read_cart_nfo(const char* path, trovia_item* entry);
// The browser's handling of a finished download, once a frame while it is open.
void update_trovia_download();
// Refills the selected entry of the list on display from the information reply just
// fetched (app.download.local_file), stops the program and opens the entry again, which
// fetches the newer version. Nothing happens without a selected entry or a reply that
// names a cartridge.
void trovia_update_cartridge_to_newer_version();
// Copies a file through a temporary name, renamed over the destination only when whole:
// tesk_copy_file's codes.
int32_t copy_file_replacing(const char* source, const char* destination);
// The text of a PNG cartridge reader's error code, or null.
const char* cart_read_error_text(int32_t code);

// The main loop's reaction to a download, once a console frame while the state is above 0.
void update_load_download();
// Points the shell at the download reaction.
void install_bbs_hooks();

// ---- the cartridge menu ----

enum : int32_t { CART_MENU_NONE = 0, CART_MENU_CART = 1, CART_MENU_OPTIONS = 4, CART_MENU_SYSTEM = 5 };
constexpr int32_t CART_MENU_ENTRIES = 8;
struct cart_menu_entry {
    int32_t action;
    char label[64];
};
extern int32_t cart_menu;
extern cart_menu_entry cart_menu_item[CART_MENU_ENTRIES];
extern int32_t cart_menu_items, cart_menu_index;
extern int32_t cart_menu_tt, cart_menu_y0, cart_menu_y1;

// Fills and opens menu 1, 4 or 5 (any other is empty); returns its number of entries.
int32_t generate_cart_menu(int32_t menu);
// One step back: menu 1 closes, menus 4 and 5 return to menu 1.
void cart_menu_pop();
void process_cart_menu_action(int32_t action);
// The menu's buttons for one frame.
void cart_menu_controls();
void draw_cart_menu();

// ---- the browser's input ----

// The 37 characters of the letter wheel, the blank first.
extern const char letter_wheel[38];
constexpr int32_t SEARCH_TEXT_MAX = 22;
extern int32_t trovia_exit_menu, trovia_exit_menu_item;

// A typed key (-1: none, read the key states).
void trovia_keypress(int32_t code);
int32_t trovia_entering_text();
void trovia_cancel_text_entry();
// Player 0's buttons for one frame.
void trovia_controls();
int32_t move_search_cursor(int32_t step);
void spin_letter_wheel(int32_t step);
void initiate_search();
// Searches the bulletin board for the text in the search list, which goes on display.
void search_trovia_list(trovia_list_record* list, const char* text);
void action_current_trovia_item();
void update_list_y(trovia_list_record* list);
int32_t reset_trovia_animation();
void print_trovia_exit_message();

// ---- demo and game installation ----

// The demo cartridges' file names, ended by null; then the preloaded cartridges: ids,
// file names and titles, entry 0 unused, the ids ended by null.
extern const char* const demo_fn[13];
extern const char* const bbsc_lid[9];
extern const char* const game_fn[8];
extern const char* const game_name[8];
