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
// Points what the console's buttons and flip read at the application record.
void bind_shell_input();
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

// Reads up to n integers as " %d" would, without its undefined behaviour on numbers out
// of range (they saturate). Returns how many were read; fields after a failure keep their
// values.
int32_t scan_ints(const char* text, int32_t* fields, int32_t n);
int qubi6_load_config(const char* line);
int qubi6_save_config(tbuffer* stream);
// A volume held within 0..256. config.txt's volume is kept as its line says, so the master
// volume goes through here wherever it is used.
int32_t volume_in_range(int32_t volume);
int32_t master_volume();
// The level that switching the sound back on restores: the master volume, full when it is 0.
int32_t unmuted_volume();
void process_arguments(int argc, char** argv);
// The current file name a new cartridge would be saved under.
void set_untitled_filename();
// When the path is empty or lists nothing, the data folder plus the default folder.
void init_path(char* path, const char* default_folder);

// ---- editor hooks: empty in the player ----

// Clears the editors' view words and any pending move of sound effects, then calls the
// two invalidation hooks.
void init_editor_state();
void invalidate_capacity_cache(int32_t what);
void invalidate_ttext_colors(int32_t what);
void calculate_dormant_tokens(int32_t what);
void set_view(int32_t view);
// A code tab number, or -1 for none.
void set_code_tab(int32_t tab);
void move_keyboard_cursor();
void draw_code_tab_preview(int32_t flag);
void update_window_title();
