// The development tools the player carries, switched off: the stand-alone packager with
// its data-file builder, icons, application bundle and zip writer.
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

// ---- the cartridge browser's entries and lists ----

// One browser entry.
struct trovia_item {
    int32_t icon;
    char title[128];
    char author[128];
    char file[128]; // relative to the browser's root folder (local entries)
    char lid[128];  // bulletin-board id, may end in a version suffix after '-'
    char mid[128];
    int32_t catsub;
    tbitmap* label; // 128x128 8-bit, owned by the entry, or null
    uint8_t label_palette[32];
    int32_t kind; // 1 cartridge, 2 folder, 3 "[update]", 5 "[load more]", 6 "[search]"
    int32_t favourite;
};

// One list of entries, held back to back in a memory stream.
struct trovia_list_record {
    tbuffer* items_buffer;
    trovia_item* items;
    const char* name; // names its cached page files
    char query[1024];
    int32_t icon;
    char title[32];
    int32_t count;
    int32_t selection;
    int32_t has_header;
    int32_t extra_rows;
    int64_t scroll_y;
    int32_t text_entry;
    char search_text[64];
    int32_t search_cursor;
};

constexpr int32_t TROVIA_LISTS_MAX = 16;
extern trovia_list_record trovia_list[TROVIA_LISTS_MAX];
// Lists in use: 0 until the browser is set up (never in the player).
extern int32_t trovia_lists;
// The list on display.
extern int32_t list_index;
// The entry of the cartridge that runs.
extern trovia_item running_item;
// When the selection last changed, and when the browser's download animation began
// (tesk_get_time).
extern int32_t selected_t;
extern int32_t anim_t;

// Trailing blanks off, lower case, untypeable characters (0-15, 27) to blanks, '|' to '_'.
void sanitise_title_string(char* text);
// Trailing blanks off, lower case, anything but 0-9 and a-z to '_', at most 16 characters.
void sanitise_author_string(char* text);
// Cleans every text of the entry; an id of exactly "0" becomes empty.
void sanitise_trovia_item(trovia_item* entry);
// The id without its version suffix (cut at the first '-'), in a buffer shared by calls.
const char* strip_lid_version(const char* lid);
// Decodes a list page image into the list (appending for a later page): 0 decoded, 1 no
// image, 2 an image of the wrong size.
int32_t populate_trovia_list_from_png_file(trovia_list_record* list, const char* path, int32_t append);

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
// The browser's handling of a finished download, once a frame while it is open.
void update_trovia_download();
// Copies a file through a temporary name, renamed over the destination only when whole:
// tesk_copy_file's codes.
int32_t copy_file_replacing(const char* source, const char* destination);
// The text of a PNG cartridge reader's error code, or null.
const char* cart_read_error_text(int32_t code);

// The main loop's reaction to a download, once a console frame while the state is above 0.
void update_load_download();
// Points the shell at the download reaction.
void install_bbs_hooks();
