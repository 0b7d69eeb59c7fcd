// Framework core: the state record, the frame loop, the log, the tracked allocator and
// the small string helpers.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

// ---- framework state ----

struct tbitmap;
// Optional hook that takes over presentation: the arguments of tesk_blit_to_video_plat.
typedef int (*tesk_present_func)(tbitmap* bitmap, tbitmap* destination, int32_t sx, int32_t sy, int32_t dx,
                                 int32_t dy, int32_t w, int32_t h, int32_t flag);
// Optional hook: milliseconds until the application next has work (its next frame is due).
// The frame loop sleeps until then rather than waking at every sleep interval.
typedef int32_t (*tesk_due_func)();

struct tesk_state_record {
    char title[256];
    char window_title[256];
    char* window_title_ptr;
    FILE* log_file;
    FILE* log_file2;
    int32_t wheel_x, wheel_y;
    int32_t rel_pending_x, rel_pending_y;
    int32_t rel_x, rel_y;
    int32_t mouse_up_button;
    int32_t mouse_up_time;
    uint32_t mouse_locked;
    int32_t paused;
    uint32_t audio_hold;
    int32_t mouse_key_left, mouse_key_right;
    uint32_t window_size_set;
    int32_t recording;
    int32_t mix_count;
    uint32_t mix_stat;
    tesk_present_func present_callback;
    tesk_due_func frame_due_callback;
    int32_t audio_freq, audio_channels;
    uint32_t audio_freq_got, audio_channels_got;
    int32_t controller_added;
    int32_t controller_removed;
    char dropped_file[1024];
    int32_t scancode_viewer;
    // The song's current pattern and the count of pattern advances, kept by the mixer.
    int32_t song_pattern;
    int32_t song_pattern_count;
};

extern tesk_state_record tesk_state;

extern char app_title_pending[256];
extern char tesk_argv0[512];
extern int tesk_argc;
extern char** tesk_argv;
extern int32_t tesk_quit;
extern int32_t tesk_inited;
extern int32_t tesk_console;
extern int32_t tesk_processing_gui;
extern int32_t tesk_last_mouse_x, tesk_last_mouse_y;
extern uint8_t skip_frame;
extern int32_t tesk_start_time;
// Shared with worker and audio threads, so atomic.
extern std::atomic<int32_t> tesk_items_created;

// Performance statistics of the four stages of a frame: message pass, update, draw,
// presentation.
extern int32_t stage_samples[4];
extern int64_t stage_ms[4];
extern int64_t stage_max_ms[4];
extern int32_t perf_timing_frame;

int tesk_main(int argc, char** argv);
int tesk_init();
void tesk_process_arguments(int argc, char** argv);
int tesk_exit();
int tesk_handle_messages();
void tesk_skip_frame();
int tesk_restart();
int tesk_console_program();
void tesk_set_application_title(const char* text);
void tesk_set_window_title(const char* text);
void tesk_set_argv0(const char* text);
int32_t tesk_reset_timer();
int32_t tesk_get_elapsed_time();
void tesk_set_paused(int32_t flag);
[[noreturn]] void do_scancode_tester();
// One picture of the key-code viewer: the title and the grid of key states on `page`.
void draw_scancode_viewer(tbitmap* page);

// One frame of the loop; tesk_main repeats it until tesk_quit is set.
void tesk_run_frame();
// The performance report line for the current stage counters.
void tesk_format_perf_report(char* out, size_t size);

// The application's four callbacks, linked by name: the shell provides them, and test
// programs bring their own.
int tesk_main_init(int argc, char** argv);
int tesk_main_update();
int tesk_main_draw();
int tesk_main_exit();

// ---- log ----

extern char tesk_debug_string[4096];
extern int32_t tesk_debug_indentation;
extern int32_t print_debug_timestamp;

void tesk_debug(const char* text);
// Formats into tesk_debug_string (bounded) and logs it.
void tesk_debugf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---- tracked allocator ----

struct tmem_header {
    uint32_t marker;
    uint32_t size;
};

constexpr uint32_t TMEM_MARKER = 0x7E5CB10C;
constexpr uint32_t TMEM_FREED_MARKER = 0x00ABBA00;
constexpr uint32_t TMEM_FREED_SIZE = 0x00CDDC00;
constexpr uint32_t TMEM_LIMIT = 0x40000000;

extern std::atomic<int32_t> tesk_total_mallocs;
extern std::atomic<int32_t> tesk_total_deallocs;
extern std::atomic<int32_t> tesk_total_malloced;

void* tesk_malloc(uint32_t length);
void* tesk_calloc(uint32_t length);
void* tesk_malloc_(uint32_t length);
void* tesk_realloc(void* block, int32_t length);
void tesk_free(void* block);
void tesk_memset(void* block, int fill, uint32_t length);

// ---- string helpers ----

char* tesk_strcpy(char* destination, const char* source);
void tesk_lowercase(char* text);
char* tesk_strcasestr(char* haystack, const char* needle);
char* tesk_trim(const char* text);
char tesk_int6_to_ascii(int value);
int tesk_ascii_to_int6(int character);
// Copies at most size - 1 bytes and always terminates; every fixed buffer is filled
// through it.
void tesk_strlcpy(char* destination, const char* source, size_t size);

// ---- subsystem start and stop, called by tesk_init and tesk_exit ----

int tesk_gui_init();
int tesk_gui_exit();
// Runs the GUI elements once per frame; guarded by tesk_processing_gui.
int tesk_process_gui();
int tesk_keys_init();
int tesk_keys_exit();
int tesk_mouse_init();
int tesk_text_init();
int tesk_text_exit();
