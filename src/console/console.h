// The console runtime: the virtual console that runs a cartridge: its arithmetic, the
// console record qstate with its 64 KiB memory map and register table, the cartridge
// object whose tables memory views, and the peek and poke that keep bytes and views in
// step. Other folders include this header only.
#pragma once

#include "tesk.h"
#include "sound_records.h"
// The arithmetic, peek, CPU-charge and error-position helpers the engine calls; the
// console defines them.
#include "lua_console_hooks.h"

#include <cstdint>
#include <type_traits>

// ---- fixed-point arithmetic (16.16 raw words in, raw words out) ----

int32_t q6_fsqrt(int32_t a);
int32_t fatan2(int32_t dx, int32_t dy);

// Variants that nothing in the player calls.
int32_t q6_fdiv_0_1_12(int32_t a, int32_t b);
int32_t q6_fdiv_experimental(int32_t a, int32_t b);
int32_t q6_fpow_0110(int32_t a, int32_t b);
int32_t fsqrt_Bakhsali(int32_t a);
extern int32_t q6_fdiv_whole_count, q6_fdiv_other_count;

// ---- the console random generator (registers 0x5f44-0x5f4b) ----

extern uint32_t q6_m_high, q6_m_low;

uint32_t qubi6_rand();
uint32_t qubi6_random(uint32_t n);
void qubi6_srand(uint32_t seed);
uint32_t get_rand_seed(int32_t word);
void set_rand_seed(int32_t word, uint32_t value);

// ---- memory map ----

constexpr int32_t ADDR_GFX = 0x0000;
constexpr int32_t ADDR_GFX_SHARED = 0x1000;
constexpr int32_t ADDR_MAP = 0x2000;
constexpr int32_t ADDR_GFX_FLAGS = 0x3000;
constexpr int32_t ADDR_MUSIC = 0x3100;
constexpr int32_t ADDR_SFX = 0x3200;
constexpr int32_t ADDR_USER_DATA = 0x4300;
constexpr int32_t ADDR_CUSTOM_FONT = 0x5600;
constexpr int32_t ADDR_CART_DATA = 0x5e00;
constexpr int32_t ADDR_REGISTERS = 0x5f00;
constexpr int32_t ADDR_GPIO = 0x5f80;
constexpr int32_t ADDR_SCREEN = 0x6000;
constexpr int32_t ADDR_UPPER = 0x8000;
constexpr int32_t CART_ROM_SIZE = 0x4300;
constexpr int32_t SFX_BYTES = 68;

// Registers 0x5f00-0x5f7f.
constexpr int32_t ADDR_DRAW_PAL = 0x5f00;
constexpr int32_t ADDR_SCREEN_PAL = 0x5f10;
constexpr int32_t ADDR_CLIP = 0x5f20;
constexpr int32_t ADDR_PRINT_HOME_X = 0x5f24;
constexpr int32_t ADDR_PEN = 0x5f25;
constexpr int32_t ADDR_CURSOR = 0x5f26;
constexpr int32_t ADDR_CAMERA = 0x5f28;
constexpr int32_t ADDR_SCREEN_MODE = 0x5f2c;
constexpr int32_t ADDR_DEVKIT = 0x5f2d;
constexpr int32_t ADDR_KEEP_ON_STOP = 0x5f2e;
constexpr int32_t ADDR_AUDIO_PAUSE = 0x5f2f;
constexpr int32_t ADDR_PAUSE_SUPPRESS = 0x5f30;
constexpr int32_t ADDR_FILL_PATTERN = 0x5f31;
constexpr int32_t ADDR_COLOR_FILL_MODE = 0x5f34;
constexpr int32_t ADDR_LINE_VALID = 0x5f35;
constexpr int32_t ADDR_MISC_FLAGS = 0x5f36;
constexpr int32_t ADDR_TLINE = 0x5f38;
constexpr int32_t ADDR_LINE_END = 0x5f3c;
constexpr int32_t ADDR_AUDIO_FX = 0x5f40;
constexpr int32_t ADDR_RAND_STATE = 0x5f44;
constexpr int32_t ADDR_BUTTONS = 0x5f4c;
constexpr int32_t ADDR_GFX_SOURCE = 0x5f54;
constexpr int32_t ADDR_DRAW_TARGET = 0x5f55;
constexpr int32_t ADDR_MAP_PAGE = 0x5f56;
constexpr int32_t ADDR_MAP_WIDTH = 0x5f57;
constexpr int32_t ADDR_PRINT_ATTRS = 0x5f58;
constexpr int32_t ADDR_BTNP_DELAY = 0x5f5c;
constexpr int32_t ADDR_BTNP_REPEAT = 0x5f5d;
constexpr int32_t ADDR_BITPLANE_MASKS = 0x5f5e;
constexpr int32_t ADDR_PAL2_MODE = 0x5f5f;
constexpr int32_t ADDR_PAL2 = 0x5f60;
constexpr int32_t ADDR_PAL2_LINES = 0x5f70;

// Indices into draw_state.
enum {
    DS_SCREEN_PAL = 0,
    DS_PAL2 = 16,
    DS_CLIP = 32,
    DS_PEN = 36,
    DS_CURSOR_X = 37,
    DS_CURSOR_Y = 38,
    DS_PRINT_HOME_X = 39,
    DS_LINE_HEIGHT = 43,
    DS_CAMERA_X = 44,
    DS_CAMERA_Y = 45,
    DS_SCREEN_MODE = 47,
    DS_BITPLANE = 48,
    DS_WRITE_MASK = 49,
    DS_READ_MASK = 50,
    DS_FILL_PATTERN = 52,
    DS_LINE_END_X = 53,
    DS_LINE_END_Y = 54,
    DS_LINE_VALID = 55,
    DS_MOUSE_CHANGES = 56,
    DS_COLOR_FILL_MODE = 57,
    DS_TLINE_PRECISION = 58,
    DS_LUA_MEMORY = 59,
    DRAW_STATE_SIZE = 60
};

// ---- the cartridge object ----

constexpr int32_t CART_VERSION = 41;
constexpr int32_t CART_CODE_SIZE = 65538;
constexpr int32_t CHANGE_MASK_SIZE = 2144;

struct qubi6_cart {
    char* code;
    tbitmap* gfx;
    tbitmap* gfx_view; // not owned: gfx, or a screen page in the ram cart
    tbitmap* map;
    sfx_record sfx[64];
    pattern_record patterns[64];
    int32_t pattern_flags[64];
    int32_t gfx_flags[256];
    tbitmap* label;
    int32_t cart_version;
    int32_t legacy_fixed;
    undo_stack* undo[4];
    uint8_t change_mask[CHANGE_MASK_SIZE];
    int32_t num_meta;
    tbuffer** meta;
};

// ---- the console record ----

// An editor bitmap set (its fields are the shell's).
struct dbmp;

struct button_state_record {
    int32_t down[8][8];
    int32_t previous[8][8];
    int32_t blocked[8][8];
    int32_t pressed[8][8];
    int32_t countdown[8][8];
};

struct console_state {
    uint8_t memory[0x10000];
    qubi6_cart* ram_cart;
    tbitmap* screen_page[4];
    tbitmap* display_bitmap;
    tbitmap* draw_target;
    int32_t draw_display;
    int32_t draw_palette[16];
    int32_t draw_state[DRAW_STATE_SIZE];
    button_state_record button_state;
    int32_t cart_data[64];
    int32_t cart_data_dirty;
    // Read by the synthesiser on the audio thread: stored with sound_store (the record
    // stays plain so that it can be cleared as a whole).
    int32_t audio_fx[4];
    int32_t reset_glitch;
    int32_t music_channel_mask;
    // Error code of the last text-cartridge read: 0 read or bad header, 1 version too
    // new, 2 code too long.
    int32_t cart_load_error;
    // Lua memory accounting (draw_state 59 holds the counted bytes): the bytes that stand
    // in for the compiled cartridge (12 per token, 0 for a command), set while the runner
    // compiles, set when the soft limit was passed in this slice section, and set when an
    // allocation was refused at the hard limit.
    int32_t lua_overhead;
    int32_t lua_compiling;
    int32_t lua_soft_limit_hit;
    int32_t lua_alloc_refused;
    // Frames in which a freshly loaded cartridge neither runs nor refreshes the display,
    // the countdown of the loading indicator after a reload (0..150), and the name of the
    // last cartridge file read or written by reload or cstore with a file name.
    int32_t load_wait;
    int32_t reload_countdown;
    char last_store_file_name[1024];
    // The runner: 1 while the program thread is to be resumed, 1 when it is a cartridge
    // (0 a command), a frame held until flip, cycles charged since the last flip and in
    // skipped frames, whether __refund_cpu__ may refund, the frame rate in force and the
    // one asked for, frames that hit the memory limit, slice sections of this run, the
    // 1/60 s tick counter, option x (end with the cartridge, text to standard output)
    // and the time of the last cart-data save.
    int32_t running;
    int32_t running_cart;
    int32_t hold_frame;
    int32_t api_cycles_since_flip;
    int32_t skipped_frame_cycles;
    int32_t refund_allowed;
    int32_t fps;
    int32_t base_fps;
    int32_t gc_strikes;
    int32_t slice_sections;
    int32_t tick_count;
    int32_t exec_mode;
    // Set by every report of a program that could not start or failed, so that a headless
    // run (option x) ends with a failing status.
    int32_t exec_failed;
    int32_t last_cdata_save_ms;
    char assert_message[256];
    // Runner flags the shell reads: the stopped cartridge may be resumed, one frame at a
    // time ("."), the code has a _draw, and stopped since the last run.
    int32_t resumable;
    int32_t single_step;
    int32_t has_draw;
    int32_t stopped_since_run;
    // The running cartridge's id (bulletin-board cartridges) and file name, and the run
    // parameter (stat(6)) with the one pending for the next run.
    char running_cart_id[256];
    char running_file_name[1024];
    char run_param[1024];
    char pending_run_param[1024];
    // Frame and input bindings: 0 no main loop, 1 the cartridge's own _mainloop, 2 the
    // generated one; the frame's three CPU marks (cycles and milliseconds); the mouse
    // movements of the last frame (wheel x, y, relative x, y); and the cartridge's five
    // pause-menu items: label and the selection byte the pause menu fills.
    int32_t mainloop_exists;
    int32_t cpu_mark_cycles[3];
    int32_t cpu_mark_time[3];
    int32_t mouse_wheel_x, mouse_wheel_y, mouse_rel_x, mouse_rel_y;
    char menu_item_label[5][64];
    int32_t menu_item_selected[5];
    // The machine around the cartridge, driven by the shell: the machine mode and the
    // command pending for the next update (values below), the console frame counter of
    // the boot, the loading spinner's frame counter, the overlay (0 none, 1 key
    // configuration, 2 cartridge browser), the view (0 console page) with its pending
    // change, option global_api for the runner, and two scratch bitmaps (1x1 and 8x8).
    int32_t machine_mode;
    int32_t pending_command;
    int32_t boot_counter;
    int32_t spinner_frames;
    int32_t overlay_mode;
    int32_t view;
    int32_t view_change_pending;
    int32_t global_api;
    tbitmap* scratch_1;
    tbitmap* scratch_8;
    // printh: the bytes written to log files and the "|path" list of the log files
    // written since the last once-a-minute reset, and the text it last put on the
    // clipboard (tesk_malloc'd, or null), which stat(4) reads.
    int32_t printh_bytes;
    char printh_files[0x10000];
    char* printh_clipboard_text;
    // Frame-rate control (the CPU marks are above): the host frame rates of the last 30
    // frames, oldest first; the loads (16.16 budgets) of the last frame and of the one
    // before; drops from 60 to 30 in quick succession (0..5) and the time of the last;
    // the time of the last rate-limit reset.
    int32_t host_fps_history[30];
    int32_t load_previous;
    int32_t load_before;
    int32_t fps_drop_strikes;
    int32_t last_fps_drop_ms;
    int32_t last_rate_limit_reset_t;
    // The boot: the frames its sound-off icon has been shown.
    int32_t mute_icon_counter;
    // The editors' state. The player has no editors: only the undo snapshots of sound
    // effects and bitmaps keep these words. The sound editor: its effect, seven words,
    // the music editor's word and pattern, the editor last shown (5 music), two more.
    int32_t current_sfx;
    int32_t sfx_editor[7];
    int32_t music_editor;
    int32_t current_pattern;
    int32_t editor_view;
    int32_t editor_extra[2];
    // Two words the sprite and map editors share; the sprite editor's sprite, view,
    // selection size in sprites, zoom, one more word and mode; the map editor's view,
    // zoom and one more word.
    int32_t shared_editor[2];
    int32_t current_sprite;
    int32_t gfx_view_x, gfx_view_y;
    int32_t gfx_sel_w, gfx_sel_h;
    int32_t gfx_zoom;
    int32_t gfx_editor_word;
    int32_t gfx_mode;
    int32_t map_view_x, map_view_y;
    int32_t map_zoom;
    int32_t map_editor_word;
    // The editor bitmap sets of the sprite and map editors (null until made).
    dbmp* gfx_dbmp;
    dbmp* map_dbmp;
    // The sound editor's sets, one per effect (column c of row n: note n's field c), the
    // note clipboard (6 x 32, 255 = not copied), what was copied last (1 notes, 2 whole
    // effects, 3 patterns), and effects marked to be moved with their range (-1 none).
    dbmp* sfx_dbmp[64];
    tbitmap* note_clip_bmp;
    int32_t clip_kind;
    int32_t move_pending;
    int32_t move_first, move_last;
    // System bindings: the cart-data id (empty: no store), the base name of output files
    // set by extcmd "set_filename", the typed-key queue the devkit keyboard reads, the
    // folder listing of ls (lines before "--more--", wildcard), the time of the last
    // accepted extcmd reset (0: none yet) and the folder openings this minute, and the
    // shown-once flags of the devkit message and of the online stubs.
    char cart_data_id[65];
    char output_file_name[64];
    uint8_t typed_keys[256];
    int32_t typed_key_count;
    int32_t listing_lines_left;
    int32_t listing_wildcard;
    int32_t last_reset_request_ms;
    int32_t reset_request_accepted;
    int32_t folder_opens;
    int32_t devkit_message_shown;
    int32_t bbsreq_shown;
    int32_t scoresub_shown;
};
static_assert(std::is_trivially_copyable_v<console_state>);

enum machine_mode_value : int32_t {
    MACHINE_MODE_CONSOLE = 0, // no cartridge runs
    MACHINE_MODE_RUNNING = 1,
    MACHINE_MODE_BOOT = 2,
    MACHINE_MODE_SPLASH = 3,
};

// Set by any code that wants the machine to change state; the shell runs it at the start
// of the next update.
enum machine_command_value : int32_t {
    MACHINE_CMD_NONE = 0,
    MACHINE_CMD_RUN_CART = 1,
    MACHINE_CMD_SUSPEND = 2,
    MACHINE_CMD_REBOOT = 3,
    MACHINE_CMD_RUNTIME_ERROR = 4,
    MACHINE_CMD_REBOOT_2 = 5,
    MACHINE_CMD_RESET_LUA = 6,
};

extern console_state qstate;

// ---- peek and poke ----

// state is &qstate or null (then only the cartridge object is read or written).
void qubi6_poke(console_state* state, qubi6_cart* cart, int32_t address, int32_t value);
int32_t qubi6_peek(console_state* state, qubi6_cart* cart, int32_t address);

void sync_shared_gfx_to_map(qubi6_cart* cart);
void sync_shared_map_to_gfx(qubi6_cart* cart);

// The register values that reset() writes through qubi6_poke, for 0x5f00-0x5f7f.
extern const uint8_t initial_state[128];
// Writes initial_state through qubi6_poke.
void write_initial_state(console_state* state);
// Puts the register mirrors into their reset values (cursor y kept).
void reset_register_mirrors(console_state* state);

// ---- map mapping ----

extern int32_t map_w, map_h, map_addr;
void update_map_mapping();
int32_t map_getpixel(int32_t x, int32_t y);
void map_putpixel(int32_t x, int32_t y, int32_t value);

// ---- draw target and clipping ----

void update_gfx_clipping();
void set_draw_display(int32_t n);

// ---- GPIO bytes ----

void gpio_write(int32_t n, int32_t value);
int32_t gpio_read(int32_t n);

// Gives the sound engine its readers of the audio registers and of a cartridge's sound
// tables; called once at start.
void install_console_sound_hooks();

// Upward hook: the screen composition's extended-palette effect, started by a screen
// palette write with bit 7 set. Null until the shell installs it.
extern void (*activate_extpal_glitch_hook)();

// ---- font and print engine ----

// 256 glyphs of 8 row bytes (bit c = column c); glyph 0's slot holds the header: widths
// for codes below and from 128, height, x and y offset, flags, tab width.
extern uint8_t bitwise_font_dat[2048];
extern int32_t bitwise_font_inited;
// The console font pod (item 2 of the data file) the built-in table is made from; set by
// the shell at start.
extern tpod* qubi6_font_pod;

struct print_context_record {
    uint8_t* text; // len + 4 bytes; null when no print is in progress
    int32_t cur;   // index of the next code
    int32_t end;   // index just past the given text (the appended line break lies there)
    const uint8_t* font;
    int32_t console_mode;
    int32_t wrap;
    int32_t right_margin;
    int32_t home_x, home_y;
    int32_t pen;
    int32_t bg;
    tbitmap* target;
    int32_t line_height;
    int32_t frames_to_wait;
    int32_t wide, tall, stripes, dots, pad, solid_bg, invert;
    int32_t char_w, char_w_hi, char_h;
    int32_t stash_x, stash_y;
    int32_t last_w;
    int32_t tab_w;
    int32_t decorate;
    int32_t repeat;
    int32_t x_off, y_off;
    int32_t char_delay;
};

extern print_context_record print_context;
// The largest cursor x and y reached; the print binding sets them before printing.
extern int32_t print_max_x, print_max_y;

void init_bitwise_font();
// mode: 0x10 wrap, 0x20 console mode; colours: low nibble pen, high nibble background.
// Returns 1 while the print waits for frames, 0 when it is done.
int32_t qubi6_print_text(tbitmap* target, const char* text, int32_t len, int32_t mode, int32_t colours);
int32_t continue_print_text();
int32_t qubi6_print_char(print_context_record* c);
// flags: 1 a normal character (padded), 8 one pixel higher. 1 when a character delay starts.
int32_t draw_character(print_context_record* c, const uint8_t* rows, int32_t w, int32_t h, int32_t flags);
void reset_print_context();
void init_print_context();
void destroy_print_buffer();
int32_t get_active_print_tab_w(print_context_record* c);

// Upward hook: the shell's scrolling of the console page (the line advance is
// cursor_cr_hook, below). Without it nothing scrolls.
extern void (*scroll_immediate_mode_screen_hook)(int32_t rows);

// ---- console text output ----

// Lines of 32 characters at the print cursor on the console page, scrolling at the
// bottom; with option x and no program running, to standard output instead.
void qubi_print_col(const char* text, int32_t colour);
void qubi_print(const char* text);
// Formats the two integers with the format and prints the result.
void qubi_print_2(const char* format, int32_t a, int32_t b);
void qubi_print_2_col(const char* format, int32_t a, int32_t b, int32_t colour);
// qubi_print_col, and the line kept in the error text (error_text_buffer).
void error_qubi_print_col(const char* text, int32_t colour);
// 1 while console text goes to standard output rather than the page (option x with no
// program running).
int32_t console_text_to_stdout();
// The lines of the last error report; null until something is reported, destroyed at
// the start of every run.
extern tbuffer* error_text_buffer;
// Upward hooks of the screen composition: the cursor to the next line (scrolling the
// page at the bottom) and drawing a line of text at the cursor. While null, the cursor
// moves down and nothing is drawn.
extern void (*cursor_cr_hook)();
extern void (*draw_console_text_hook)(const char* text, int32_t x, int32_t y, int32_t colour);

// ---- the cartridge runner ----

struct lua_State;
// The cartridge's Lua state, its thread for commands, and the one that runs now.
extern lua_State* L0_cart;
extern lua_State* L0_command;
extern lua_State* L0;

void run_cart();
// The runner's steps on state the shell keeps: the running cartridge's hash when a
// cartridge starts, the pause-menu item waiting at the start of a slice, and the
// download state when a program starts or stops. While null they are skipped.
extern void (*cart_started_hook)();
extern void (*slice_started_hook)();
extern void (*clear_download_hook)();
void reset_lua_machine();
void run_program(const char* text, int32_t is_command);
void run_slice();
void run_slice_section();
void suspend_program();
void continue_program();
void reset_runtime_state();
void spend_cpu_8MHz(int32_t n);
int32_t get_cpu_cycles_since_flip(int32_t flag);
void qubi6_register_cycles_spent_in_skipped_frames(int32_t n);
// The error a binding raises on the thread L that called it, which may be a coroutine (it
// does not return); while the reset glitch runs it raises nothing and returns 0.
int32_t qubi6_runtime_error(lua_State* L, const char* message);
lua_State* set_lua_thread(int32_t which);
lua_State* get_current_L0();
// Upward hook: expands the #include lines of a text into out (capacity bytes); 0 when
// done. While null the text is copied unchanged.
extern int32_t (*flatten_includes_hook)(const char* text, char* out, int32_t capacity);
// Upward hook: the shell writes the cart data (at a stop, and while it changes at most
// once a second). While null nothing is written.
extern void (*save_cdata_hook)();
// The console's config command, given the text after "config ".
void run_config(const char* text);

// ---- code tabs and error reports ----

constexpr int32_t CODE_TABS = 16;
constexpr int32_t CODE_TAB_CAPACITY = 65538;
extern ttext* code_tab[CODE_TABS];
extern ttext* current_code_tab;
// Goes up whenever a code tab is made, so that what was copied into the tabs is known stale.
extern uint32_t code_tabs_made;
// Makes the 16 tabs when they do not exist yet.
void init_code_tabs();
void merge_code_from_tabs();
void split_code_to_tabs();
void navigate_to_error_line(int32_t line, int32_t tab);
// The code tabs in use: 1 + the highest tab that holds text or is the current one.
int32_t count_visible_tabs();
// What glyph 0x80 + i (i < 26) stands for in cartridge code, as program text: a button
// number, or a fill pattern with the transparency bit (0.5).
const char* glyph_value_text(int32_t i);
// The map editor's selection hook: the player has no map editor, so it does nothing.
void map_deselect(dbmp* selection);
const char* get_nth_line_ex(const char* text, int32_t n, int32_t expand);
const char* get_nth_line(const char* text, int32_t n);
const char* get_nth_line_raw(const char* text, int32_t n);
const char* extract_syntax_error(const char* message, int32_t with_position);
void extract_runtime_error(const char* message);
void print_traceback(lua_State* L);
const char* get_lid_from_filename(const char* name);
int32_t is_sandboxed_cart_file();
const char* dealias(const char* word);

// ---- memory operations, the Lua allocator, the tokenizer and the preprocessor ----

#include "mem.h"
#include "token.h"
#include "pre.h"
#include "frame_rate.h"
#include "buttons.h"
#include "api_text.h"
#include "api_system.h"
// The memory, sound and serial bindings and their hooks into the shell.
#include "api_mem.h"

// ---- drawing (coordinates are target pixels: the camera is already subtracted) ----

// Fill-pattern flags above the 4x4 pattern bits.
constexpr uint32_t FILL_TRANSPARENT = 0x10000;
constexpr uint32_t FILL_SPRITES = 0x20000;
constexpr uint32_t FILL_PAL2 = 0x40000;

// k is a colour byte: low nibble where the pattern bit is 0, high nibble where it is 1.
void putpixel(tbitmap* target, int32_t x, int32_t y, int32_t k, uint32_t pattern);
void putpixel_noclip(tbitmap* target, int32_t x, int32_t y, int32_t k, uint32_t pattern);
// Spans return the number of pixels they covered after clipping.
int32_t draw_hline(tbitmap* target, int32_t x_a, int32_t x_b, int32_t y, int32_t k);
int32_t draw_vline(tbitmap* target, int32_t x, int32_t y_a, int32_t y_b, int32_t k);
void qubi6_blit(tbitmap* source, tbitmap* dest, int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w,
                int32_t h, int32_t flip_x, int32_t flip_y, const int32_t* lookup);
void qubi6_draw_sprite(tbitmap* source, tbitmap* target, int32_t sx, int32_t sy, int32_t dx, int32_t dy,
                       int32_t w, int32_t h);
void qubi6_stretch_blit(tbitmap* source, tbitmap* target, int32_t dx, int32_t dy, int32_t dw, int32_t dh);
void qubi6_draw_sprite_pal(tbitmap* sheet, tbitmap* target, int32_t sx, int32_t sy, int32_t dx, int32_t dy,
                           int32_t w, int32_t h, const int32_t* lookup);

// Shapes. Box corners come in any order and are inclusive; results are cost counts.
int32_t draw_rectfill(tbitmap* target, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t k);
int32_t draw_line(tbitmap* target, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t k);
int32_t draw_oval(tbitmap* target, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t k);
int32_t draw_filloval(tbitmap* target, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t k);
int32_t draw_ellipse_1(tbitmap* target, int32_t cx, int32_t cy, int32_t rx, int32_t ry, int32_t ex,
                       int32_t ey, int32_t k);
int32_t fill_ellipse_1(tbitmap* target, int32_t cx, int32_t cy, int32_t rx, int32_t ry, int32_t ex,
                       int32_t ey, int32_t k);
int32_t fill_ellipse_1_32bit(tbitmap* target, int32_t cx, int32_t cy, int32_t rx, int32_t ry, int32_t ex,
                             int32_t ey, int32_t k);
void draw_circle(tbitmap* target, int32_t cx, int32_t cy, int32_t r, int32_t k);
void draw_circle_even(tbitmap* target, int32_t cx, int32_t cy, int32_t r, int32_t k);
int32_t draw_fillcircle(tbitmap* target, int32_t cx, int32_t cy, int32_t r, int32_t k);
int32_t draw_fillcircle_even(tbitmap* target, int32_t cx, int32_t cy, int32_t r, int32_t k);

// One-colour editor variants: plain framework pixels, no pattern or masks. Nothing in the
// player calls them.
int32_t draw_ellipse_1_editor(tbitmap* target, int32_t cx, int32_t cy, int32_t rx, int32_t ry, int32_t ex,
                              int32_t ey, int32_t colour);
int32_t draw_oval_editor(tbitmap* target, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t colour);
int32_t fill_ellipse_1_editor(tbitmap* target, int32_t cx, int32_t cy, int32_t rx, int32_t ry, int32_t ex,
                              int32_t ey, int32_t colour);
int32_t draw_filloval_editor(tbitmap* target, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t colour);
int32_t draw_line_editor(tbitmap* target, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t colour);
void draw_circle_editor(tbitmap* target, int32_t cx, int32_t cy, int32_t r, int32_t colour);
void draw_fillcircle_editor(tbitmap* target, int32_t cx, int32_t cy, int32_t r, int32_t colour);

// A line sampled from the map. Ends are 16.16 target pixels; precision < 0 means 13.
int32_t draw_tline(tbitmap* target, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t mx, int32_t my,
                   int32_t mdx, int32_t mdy, int32_t layers, int32_t precision);

// ---- displays and bitmap conversion ----

// The shell's tv_frame option, copied here at start: a framed screen shows one display.
extern int32_t console_tv_frame;
int32_t get_number_of_displays();
void qubi6_convert_bitmap_to_screen_pal(tbitmap* source, tbitmap* dest, const tpalette* table);
void qubi6_convert_bitmap(tbitmap* source, tbitmap* dest, const tpalette* table);
void draw_tinted_rect_adaptive(tbitmap* b, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t mode);
