// The application shell: the application callbacks, the console's settings and
// options, the boot sequence, machine modes and cartridge storage.
#pragma once

#include "tesk.h"

// The program's entry: hands the command line to the framework's main loop.
int qubi6_main(int argc, char** argv);

#include "console.h"
#include "sound.h"
#include "boot.h"
// Serial channels and GPIO.
#include "serial.h"

// ---- the cartridge object ----

// The working-cartridge item: the cartridge that is loaded, saved and run.
struct qubi6_item {
    char name[256];
    qubi6_cart* cart;
};
extern qubi6_item qitem;
extern int32_t qitems;

qubi6_cart* tesk_create_qubi6_cart();
// Stops the object's sound, then frees it with everything it owns; null is ignored.
void tesk_destroy_qubi6_cart(qubi6_cart* cart);
// The cartridge identity: 40 lower-case hexadecimal digits and a NUL into out.
void hash_cart(qubi6_cart* cart, char* out);
int32_t hexchar2int(int32_t ch);
int32_t int2base32char(int32_t v);
int32_t base32char2int(int32_t ch);
int32_t tesk_determine_cart_version(const qubi6_cart* cart);

// ---- the 32 KiB cartridge image ----

constexpr int32_t CART_IMAGE_SIZE = 0x8000;
constexpr int32_t CART_CODE_AREA = 0x3d00;
extern int32_t last_save_qubi6_cart_32k_ex_comp_len;
// The scratch text that #include flattening copies the code into.
constexpr int32_t CART_FLAT_CODE_SIZE = 0x40000;
// Fills a 32 KiB image: 0 done, 1 when the compressed code exceeds 0x3d00 bytes, 2 when
// flattening refused an #include line.
int32_t save_qubi6_cart_32k_ex(qubi6_cart* cart, uint8_t* image, int32_t flatten);
int32_t save_qubi6_cart_32k(qubi6_cart* cart, uint8_t* image);
int32_t save_qubi6_cart_32k_flattened(qubi6_cart* cart, uint8_t* image);
// The caller sets cart_version.
void load_qubi6_cart_32k(qubi6_cart* cart, const uint8_t* image);

// ---- binary cartridge files ----

// The PNG cartridge: 160 x 205 pixels carrying the image and a 32-byte footer.
constexpr int32_t CART_PNG_W = 160;
constexpr int32_t CART_PNG_H = 205;
constexpr int32_t CART_PNG_DATA_SIZE = CART_IMAGE_SIZE + 32;

// Codes of the PNG reader, left in app.png_error.
enum cart_png_error : int32_t {
    CART_PNG_READ = 0,
    CART_PNG_NOT_PNG = 1,
    CART_PNG_NO_FILE = 2,
    CART_PNG_FUTURE = 3,
    CART_PNG_CORRUPTED = 4,
    CART_PNG_WRONG_SIZE = 5,
};

// 0, or 1 when the image fails to build or the file does not open. A path holding
// "@clip" puts the compressed code on the clipboard as hexadecimal lines.
int32_t save_qubi6_cart_rom_ex(qubi6_cart* cart, const char* path, int32_t code_only);
int32_t save_qubi6_cart_rom(qubi6_cart* cart, const char* path);
qubi6_cart* load_qubi6_cart_rom(const char* path);
// 0, or 2 when the image fails to build.
int32_t save_qubi6_cart_png_ex(qubi6_cart* cart, const char* path, int32_t flatten);
int32_t save_qubi6_cart_png(qubi6_cart* cart, const char* path);
int32_t save_qubi6_cart_png_flattened(qubi6_cart* cart, const char* path);
qubi6_cart* load_qubi6_cart_png_from_file(tbuffer* stream);
qubi6_cart* load_qubi6_cart_png(const char* path);
qubi6_cart* load_qubi6_cart_hex(const char* path);
qubi6_cart* load_qubi6_cart_lua(const char* path);
qubi6_cart* load_qubi6_cart_js(const char* path);
qubi6_cart* load_qubi6_cart_any_format(const char* path);
// out holds 1024 bytes.
void inject_q6_extention(const char* name, char* out);

// ---- services the cartridge files lean on (stand-ins until their own work lands) ----

// A download in progress (nothing in the player starts one). state: 0 idle, 1 running,
// 2 done, 3 failed, -1 a background information check; the worker writes 2 and 3. kind: 0
// to open a cartridge, 1 information for the update check.
struct download_state_record {
    tthread* worker_thread;
    // Shared with the worker thread: the state in the low 32 bits and the number of the
    // download it belongs to in the high 32 bits, read and written only through the
    // download state functions below.
    alignas(8) uint64_t state;
    int32_t start_ms;
    int32_t kind;
    char url[1024];
    char local_file[1024];
    char copy_to[1024];
};

// The application record: one for the whole run, cleared at start.
struct app_record {
    int32_t png_error; // the PNG reader's code

    // The command line.
    char cart_file_name[1024];
    int32_t cart_loaded;
    int32_t run_flag;
    char cid[256];
    int32_t kiosk, kiosk_browser;
    int32_t accept_future;
    char export_target[1024];
    char url_code[2048];
    char url_gfx[2048];
    int32_t url_applied;
    FILE* serial_in;  // option i
    FILE* serial_out; // option o

    // Console settings of "config.txt".
    int32_t joystick_index;
    int32_t button_keys[13];
    int32_t live_notes;
    int32_t cursor_snap;
    int32_t gif_len;
    int32_t volume;
    int32_t gui_theme;
    int32_t gpio_base;
    int32_t screenshot_scale;
    int32_t gif_scale;
    int32_t shift_glyphs;
    int32_t show_backup_messages;
    int32_t host_framerate_control;
    int32_t trovia_filter;
    int32_t tab_width;
    int32_t draw_tabs;
    int32_t record_activity_log;
    int32_t allow_function_keys;
    int32_t check_for_cart_updates;
    // The bulletin board's address ("http://host:port"); empty: nothing is ever fetched.
    char bbs_server[256];
    int32_t enable_gpio;
    int32_t flip_ampersand;
    int32_t auto_hide_mouse_cursor;
    int32_t aggressive_backups;
    int32_t periodic_backups;
    int32_t transform_screen;
    int32_t gfx_grid_lines;
    int32_t gif_reset_mode;
    // Set by the config command only.
    int32_t sfx_filters;
    // From the command line only.
    int32_t tv_frame;
    int32_t displays_x, displays_y;
    int32_t keyboard_cursor;
    // Copied into every code tab each frame.
    int32_t puny_font;

    // Pause and menus: the state, its number of menu entries, the cursor.
    int32_t pause_state;
    int32_t paused_menu_count;
    int32_t menu_cursor;
    int32_t menuitem_pending;

    // The status line (milliseconds of tesk_get_time).
    char message[256];
    int32_t message_start, message_end;
    int32_t message_colour;

    // Frame accounting: console frames due (16.16), the overrun flag, the glitch test.
    int32_t due_frames;
    int32_t frame_overrun;
    int32_t glitch_test;
    int32_t glitch_test_shots;

    // Capture.
    int32_t rec_frames;
    tbitmap* capture_bitmap;

    // Downloads.
    download_state_record download;
    int32_t download_result;
    int32_t download_read_error;
    int32_t download_source;
    int32_t cart_update_available;
    // Marks a program suspended to fetch a newer version; opening the browser clears it.
    int32_t suspend_marker;

    int32_t extpal_glitch_end;
    int32_t draw_duration_ms;

    // The status line's hover text, cleared at the start of every draw.
    char hover_text[256];

    // The base64 alphabet: 0 standard, 1 URL (only while the web-player link is made or
    // read), and the web player's address that links begin with (config.txt).
    int32_t base64_mode;
    char web_player_url[256];
};
extern app_record app;

// ---- the download state, shared with the download worker ----

// The state of the current download.
int32_t get_download_state();
// Main thread: the state of the current download; 0 ends or cancels it, and a worker still
// running for it can then no longer store its result.
void set_download_state(int32_t state);
// Main thread: a new download in the state given (1 or -1); returns its number.
uint32_t begin_download_state(int32_t state);
// Worker: stores the result (2 or 3) with one compare-and-exchange that succeeds only while
// download number is still the current one and running (1 or -1). 1 when stored.
int32_t finish_download_state(uint32_t number, int32_t result);
// The number of the current download.
uint32_t get_download_number();
// 1 while download number is the current one and running.
int32_t download_is_current(uint32_t number);
// Main thread: lets the worker run on alone (detached) and sets the state to 0.
void forget_download();
// Set while a bulletin-board cartridge is fetched for a running cartridge: the loading
// indicator shows the download frames.
extern int32_t downloading_bbs_cart;
// The main loop's reaction to a download (the development tools install it), called once
// a console frame while the state is above 0.
extern void (*update_load_download_hook)();

// Pause states of app.pause_state.
enum { PAUSE_NONE = 0, PAUSE_MENU = 1, PAUSE_KEYCONFIG = 2, PAUSE_CONTROLS = 3, PAUSE_OPTIONS = 4 };

// Copies the code into out (0x40000 bytes): 0, or 1 when an #include line was met.
int32_t qubi6_flatten_includes(const char* code, char* out);
// The 8-bit 128 x 128 label of a PNG cartridge or text cartridge file, or null.
tbitmap* create_label_from_file(const char* path);

// ---- the development tools the shell calls (the tools library defines them) ----

struct trovia_item;
// The cartridge browser: opened by the boot in kiosk mode; its per-frame hooks, empty in
// the player.
void trovia_enter();
void trovia_update();
void trovia_draw(tbitmap* target);
// The favourites, for the running cartridge in the pause menu: the toggle returns the new
// favourite, or null when it was removed.
int32_t is_favourite(const char* lid, const char* file);
trovia_item* trovia_toggle_favourite_ingame(const char* lid, const char* file);
// The same for the cartridge that runs, by the id and file the browser opened it with.
int32_t running_cart_is_favourite();
void toggle_running_cart_favourite();
// install_demos and install_games: the demo and preloaded cartridges of the console's data
// file (the player's has none), and "favourites.txt" in the data folder.
void install_demo_carts();
void install_preloaded_bbs_carts();
void save_trovia_favourites();
void reload_favourites();
// A title cleaned in place: trailing blanks off, lower case, control codes to blanks, '|'
// to '_'.
void sanitise_title_string(char* text);
// The packaged cartridge's title for output files: "QUBI-6" without one, anything but
// letters, digits, '-', '_' and blanks made blanks. In a shared buffer.
char* get_output_file_name_base();
// "r" on Linux, "m" on macOS.
char get_platform_char();

// ---- compressed code ----

// Compresses length bytes of text (no NUL) into out, which must hold length bytes;
// returns the bytes written: a "zqa" stream, or the plain text when that is not longer,
// or 0 for an empty text.
int32_t compress_mini(const char* text, uint8_t* out, int32_t length);
// Decodes in_size bytes of a "zqa" or ":c:" stream, or plain text, into out (capacity
// bytes, never written beyond). Returns 0 for "zqa" and plain text, the decoded length
// for ":c:" (1 when its text would not fit), and -1 for a damaged or truncated stream,
// whose output is the text decoded up to the damage.
int32_t decompress_mini(const uint8_t* in, int32_t in_size, char* out, int32_t capacity);
// 1 for ":c:" and a NUL, 2 for a NUL and "zqa", else 0.
int32_t is_compressed_format_header(const uint8_t* in, int32_t in_size);
int32_t zqa_compress(const uint8_t* text, uint8_t* out, int32_t length);
// Returns the decoded length, or -1 for a damaged stream.
int32_t zqa_decompress(const uint8_t* in, int32_t in_size, char* out, int32_t capacity);
void zqa_build_hash_lookup(const uint8_t* text, int32_t length);
int32_t zqa_find_repeatable_block(const uint8_t* text, int32_t p, int32_t end, int32_t* distance,
                                  int32_t* score);
// The module's single-bit writer: putbit_target aims it at size bytes (from bit 0 of byte
// 0), putbit writes one bit there (bits past the end are dropped), and putbit_length is
// the number of bytes begun.
void putbit_target(uint8_t* buffer, int32_t size);
void putbit(int32_t value);
int32_t putbit_length();
// The ":c:" format's match search at p (text ending at end): the longest earlier copy of
// 3 to 17 bytes within 3120 bytes back that does not reach p, the earliest on ties, looked
// for only up to the last noted position of p's 3-byte hash. Returns its length, 0 for none
// (distance then p + 100000). A coder clears the noted positions before each text and notes
// each position it passes.
int32_t find_repeatable_block(const uint8_t* text, int32_t p, int32_t end, int32_t* distance);
void clear_found_positions();
void note_found_position(const uint8_t* text, int32_t p, int32_t end);

// ---- undo snapshots of sound effects and bitmaps ----

// An editor bitmap set: the selection mask (non-zero = selected), the map editor's extra
// bitmap with two values, and the copies the editors back up into.
struct dbmp {
    tbitmap* selection;
    tbitmap* extra; // none at creation
    int32_t extra_x, extra_y;
    tbitmap* scratch;
    tbitmap* backup;
    tbitmap* selection_copy;
    int32_t flag_backup[256];
};
// A set of zeroed w x h bitmaps (extra none); null when they cannot be made.
dbmp* create_dbmp(int32_t w, int32_t h);
// Frees the set with its bitmaps; null is ignored.
void destroy_dbmp(dbmp* set);
// Makes the editors' sets of the console record unless they are made: map and sprites
// 128 x 128, one 8 x 32 per sound effect; the pending move starts empty. Start-up leaves
// them to the first editor step: a run that edits nothing never pays for them.
void create_editor_bitmaps();
// The undo step before the working cartridge's sprite sheet is replaced: a snapshot on
// its first undo stack (dropped when nothing changed), and the sheet into the sprite
// set's backup.
void backup_gfx();

// All sound effects and patterns of the object with the sound editors' words.
tbuffer* create_undo_sfx64_state(qubi6_cart* cart);
// 0 for a null snapshot, else 1 after reading it back (the view goes to set_view).
int32_t restore_undo_sfx64_state(tbuffer* snapshot, qubi6_cart* cart);
// The working cartridge's sprite sheet (kind 0) or map (kind 1) with its editor's
// selection and words, and the caller's value last.
tbuffer* create_undo_bmp_state(tbitmap* bitmap, int32_t value);
// After the stack applied a patch to its current snapshot: copies into the bitmap only
// the pixels that patch changed, then the rest; returns the caller's value (0 for null).
int32_t restore_undo_bmp_state(tbuffer* snapshot, tbitmap* bitmap, undo_stack* stack);
// Width, height and the 8-bit pixels; a null bitmap is a width of 0.
void write_bitmap(tbitmap* bitmap, tbuffer* stream);
// Null for a width of 0, and for a record that does not fit the bytes left.
tbitmap* read_bitmap(tbuffer* stream);

// ---- the text cartridge format ----

// The address written after the header words of a text cartridge.
extern char cart_text_address[256];
int32_t tesk_save_qubi6_cart_to_file(qubi6_cart* cart, tbuffer* stream, int32_t no_header);
int32_t tesk_save_qubi6_cart(qubi6_cart* cart, const char* path);
// A new object or null; sets qstate.cart_load_error.
qubi6_cart* tesk_load_qubi6_cart_from_file(tbuffer* stream, int32_t headerless);
qubi6_cart* tesk_load_qubi6_cart(const char* path);

// ---- working cartridge and storage ----

// Where the working cartridge lives: the file it was read from or saved to, the host
// folder that is the console's "/" (ends with "/") and the current folder below it (empty
// at the root, else ending with "/"), the identity at the last save and load, and the
// "|name" list of store files written this minute.
struct cart_storage_record {
    char file_name[1024];
    char root_path[1024];
    char current_folder[1024];
    char saved_hash[41];
    char loaded_hash[41];
    // The identity of the cartridge that runs, set when it starts.
    char running_hash[41];
    char cstore_list[0x10000];
    // The folder of cart data files (ends with "/"); survives a reboot like the root.
    char cdata_path[1024];
    // save asked "overwrite? [y/n]": the next save goes ahead.
    int32_t overwrite_pending;
};
extern cart_storage_record qstore;

int32_t load_working_cart(const char* path);
int32_t save_working_cart(const char* path);
void prepare_loaded_cart(qubi6_cart* cart, const char* name);
void sync_shared_data_on_load(qubi6_cart* cart);
void apply_legacy_changes(qubi6_cart* cart);
int32_t save_backup_ex(const char* path, int32_t copy_file, int32_t dated);
int32_t save_backup(const char* path, int32_t copy_file);
int32_t save_backup_on_run();
// The backup file name of a cartridge path into out (1024 bytes).
void backup_filename(const char* path, int32_t dated, char* out);
void do_quick_save(int32_t to_console);
void do_quick_load();
int32_t detect_external_changes();
int32_t detect_unsaved_changes();
int32_t unsaved_changes_confirmation();
// Runs the writer on a temporary file beside the path and renames it over the path only
// when the writer succeeded, so that a failed or cut-short save leaves the old file whole.
// Returns the writer's result (1 when the rename fails).
typedef int32_t (*cart_writer)(qubi6_cart* cart, const char* path);
int32_t write_cart_replacing(qubi6_cart* cart, const char* path, cart_writer writer);
// The writer that a file name asks for: ".png", ".rom" (whole image) or the text format.
cart_writer cart_writer_for_name(const char* path);
// Installs the working-cartridge hooks of reload and cstore.
void install_working_cart_hooks();
// Installs every hook through which the console reaches the shell.
void install_console_shell_hooks();
// The shell's half of the cartridge's load call (see load_named_cart_hook).
int32_t load_named_cart(const char* name, char* previous, int32_t previous_size, int32_t* changed);
// Points the console's frame-rate control, run chain and cart-data saves at the shell.
void install_frame_rate_hooks();

// The GIF library's allocations: all freed at once after a capture.
constexpr int32_t GIF_FREEABLE_MAX = 16384;
extern void* freeable[GIF_FREEABLE_MAX];
extern size_t freeable_size[GIF_FREEABLE_MAX];
extern int32_t freeables;
extern int64_t mem_total;
void* gif_malloc(size_t size);
void gif_free_all();

// ---- include handling ----

struct include_info_row {
    char name[256];
    int32_t first_line, last_line, reserved;
};
extern include_info_row include_info[257];
extern int32_t num_includes;
int32_t last_included_files();
int32_t included_start(int32_t n);
int32_t included_end(int32_t n);
const char* included_name(int32_t n);
// path and name hold 1024 and 256 bytes; any may be null.
void get_include_filename(const char* text, char* path, int32_t* tab, char* name);
const char* find_tab_content(const char* text, int32_t n, int32_t* length);
tbuffer* load_included_text(const char* path, int32_t tab);

// ---- cartridge store, embedded cartridges and console paths ----

extern char gscf_buffer[1024];
extern char rthf_buffer[1024];
const char* get_sandboxed_cstore_filename(const char* hash);
// out (1024 bytes) = data folder + "cstore/" + prefix + name; null when the name would
// leave the store folder.
char* qubi6_prefix_with_cstore_path(const char* name, const char* prefix, char* out);
// base: the cartridge whose bytes stand where the file's change mask marks none stored
// (a packaged cartridge under its store file); null reads the file alone.
int32_t reload_cart_partial(const char* path, int32_t dest, int32_t src, int32_t count,
                            const char* base = nullptr);
int32_t cstore_cart_partial(const char* path, int32_t dest, int32_t src, int32_t count, int32_t also_working,
                            int32_t sandboxed);
// Clears the list of store files written (every 60 seconds).
void reset_cstore_rate_limit();
// Installs the hooks through which reload and cstore of a running cartridge reach files.
void install_store_file_hooks();

struct embedded_cart_entry {
    char hash[41];
    char name[256];
};
constexpr int32_t EMBEDDED_CART_MAX = 64;
extern embedded_cart_entry hash_to_filename[EMBEDDED_CART_MAX];
extern int32_t embedded_carts;
void clear_embedded_carts();
void mount_embedded_cart(qubi6_cart* cart, const char* name);
const char* get_embedded_cart_filename_for_hash(const char* hash);
const embedded_cart_entry* get_embedded_cart_hash_for_filename(const char* name, int32_t loose);

// The console folder that a name leads to from the current folder (from the root when it
// starts with "/"), into out (1024 bytes): ending with "/", empty at the root. 0, or 1 when
// it would leave the root folder.
int32_t folder_below_root(const char* name, char* out);
// dst holds 1024 bytes.
void normalise_qubi6_path(const char* src, char* dst);
const char* resolve_to_host_filename(const char* path);

// ---- the packager's parameter text ----

constexpr int32_t PARAM_WORDS = 32;
// Plain words (at most 31 kept, each cut to 1023 characters), the value of each option
// letter by character code (-1 when not given; flags f, j, l, t and w are 1 when given),
// and the words that followed -p and -e.
struct param_list {
    int32_t count;
    char words[PARAM_WORDS][1024];
    int32_t values[256];
    char p_text[128];
    char e_text[128];
};
extern param_list param_list0;
// Parses a text of words split at blanks and commas into param_list0; null after printing
// "bad argument" for a dash that is not followed by a lower-case letter.
param_list* extract_parameters(const char* text);
// ---- cart data ----

// The cart-data file: 8 lines of 8 "%08x" words, value k in line k / 8.
constexpr int32_t CDATA_FILE_SIZE = 520;
// Only the first this many bytes of a file are read.
constexpr int32_t CDATA_READ_SIZE = 1024;
// out holds CDATA_FILE_SIZE + 1 bytes.
void format_cdata(const int32_t* values, char* out);
// The 64 values of file bytes: hexadecimal digits in order (anything else skipped), eight
// a value; digits that are missing leave the rest of the values 0.
void parse_cdata(const uint8_t* bytes, int32_t length, int32_t* values);
int32_t is_legal_cdata_cart_label_char(int32_t c);
// Opens the running cartridge's cart data; an id error is raised on L. 0 loaded, 1 no
// cartridge runs or no file yet (the values are 0), 2 an error was raised, 3 no id.
int32_t load_cdata(lua_State* L, const char* id);
// Writes changed cart data, replacing the file whole: 0 written or nothing to do, 1 the
// file could not be written (the data stays marked as changed).
int32_t save_cdata();
// The cart-data file of an id into out (1024 bytes); 1 when it would not fit.
int32_t cdata_file_name(const char* id, char* out);

// Points the console's system bindings and config command at the shell.
void install_system_hooks();

// ---- application callbacks, machine modes, settings and the command line ----

#include "app.h"

// ---- files the running cartridge writes, and the PNG cartridge's picture ----

#include "output_path.h"
#include "cart_picture.h"

// ---- captures and exchange ----

#include "capture.h"

// ---- frame update and pacing, screen composition ----

#include "frame.h"

// ---- pause menu, console keys, key configuration ----

#include "pause.h"
