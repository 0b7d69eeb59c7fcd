// The application around the console: start-up and exit, the machine modes and pending
// commands, the reboot and reset glitch, the console's settings and command line.
#pragma once

// Runs and clears qstate.pending_command.
void process_command();
// Back to the boot animation with fresh cartridge objects; returns 0.
int32_t reboot_machine();
// One console frame of the reset glitch.
void update_reset_glitch();
// The message of MACHINE_CMD_RUNTIME_ERROR.
extern char qubi6_error_string[1024];
// The clear record with the console defaults (step one of start-up).
void set_default_app_config();
// The console page: the line advance (scrolling at the bottom), scrolling n rows, and a
// line of console text in the font pod.
void console_cursor_cr();
void scroll_immediate_mode_screen(int32_t rows);
void draw_console_text(const char* text, int32_t x, int32_t y, int32_t colour);
// Copies app.puny_font into every code tab.
void update_punycode_encoding();

// Placeholders with no caller: a post-mix hook that reports and thins its buffer, and a
// print of the case-ignoring search.
void blah(int16_t* buffer, int count);
void test_strstr(const char* text, const char* word);
void open_filesystem();
void do_file_test();

// ---- settings and options ----

int qubi6_load_config(const char* line);
int qubi6_save_config(tbuffer* stream);
void process_arguments(int argc, char** argv);
// The current file name a new cartridge would be saved under.
void set_untitled_filename();
// When the path is empty or lists nothing, the data folder plus the default folder.
void init_path(char* path, const char* default_folder);

// ---- editor hooks: empty in the player ----

void init_editor_state();
void invalidate_capacity_cache();
void invalidate_ttext_colors();
void calculate_dormant_tokens();
void set_view(int32_t view);
void set_code_tab(int32_t tab);
void update_window_title();

// ---- services of work still to come (stand-ins until it lands) ----

// 0: no splash image.
int32_t load_splash_bmp();
// Audio export, the web-player address.
// 0 when exported.
int32_t do_export(const char* target);
void load_data_from_url(const char* code, const char* gfx);
void flush_activity_log_buffer();
// The editor bitmap sets: n bitmaps of w x h.
void create_dbmp(int32_t n, int32_t w, int32_t h);
// The help pages, demo and game installation and the browser's favourites.
void print_help_topic(const char* word);
void install_demo_carts();
void install_preloaded_bbs_carts();
void save_trovia_favourites();
void reload_favourites();
// Captures and exchange: the label from the display bitmap, the recorded sound as a WAV
// file, the web-player address on the clipboard, and a file as "[cart]" hexadecimal text
// (0 written).
int32_t set_cart_label(tbitmap* ignored);
void save_stream_wav(int32_t flag);
void save_cart_to_url(qubi6_cart* cart);
int32_t convert_binary_file_to_hex(const char* input, const char* output);
