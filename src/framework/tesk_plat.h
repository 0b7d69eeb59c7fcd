// What the framework asks of the host layer: the _plat functions and the few plain host
// functions it calls. The host library implements them.
#pragma once

#include <cstdint>

struct tbuffer;

int tesk_system_init();
int tesk_system_exit();
int32_t tesk_get_time();

struct tdatetime {
    int32_t reserved; // left untouched by tesk_get_datetime
    int32_t year, month, day;
    int32_t hour, minute, second;
};
// Flag non-zero: local time, 0: UTC. Returns the number of fields read (6).
int tesk_get_datetime(tdatetime* out, int local);
void tesk_timer_start();
int64_t tesk_timer_elapsed_ns();
// Process CPU nanoseconds since tesk_timer_start in 32-bit arithmetic: wraps past about
// 2.1 seconds.
int32_t tesk_timer_end();
int tesk_is_app_active();
[[noreturn]] void tesk_fatal_error(const char* message);

// ---- window, display and presentation ----

struct tbitmap;
struct tpalette;

// The record that stands for the window: no pixels, its size and clip describe the window,
// and a blit onto it is presented.
extern tbitmap* tesk_screen;
// The bitmap the application draws each frame; remade by tesk_set_screen.
extern tbitmap* tesk_back_page;
// 8-bit pixels become 32-bit colours through this palette; a grey ramp at start.
extern tpalette* tesk_palette;
extern tpalette* tesk_black_palette;
// 0 windowed, 1 fullscreen.
extern int32_t tesk_screen_mode;

int tesk_video_init();
int tesk_video_exit();
// Screen flags: 4 windowed, 8 fullscreen, 0x100 mode from the windowed setting.
int tesk_set_screen(int32_t width, int32_t height, int32_t bpp, int32_t flags);
void tesk_set_window_size(int32_t width, int32_t height);
void tesk_toggle_fullscreen();
void tesk_set_windowed(int32_t windowed);
int tesk_get_windowed();
void tesk_set_palette(const tpalette* palette);
int tesk_blit_back_page();
// Presents a whole bitmap; offsets other than 0 show nothing.
int tesk_blit_to_video_plat(tbitmap* bitmap, tbitmap* destination, int32_t sx, int32_t sy, int32_t dx,
                            int32_t dy, int32_t w, int32_t h, int32_t flag);
int tesk_get_pixel_perfect_plat();
void tesk_set_window_icon(tbitmap* bitmap);
void update_sdl_window_title();
void tesk_flip_screen();
void tesk_flip_screen_plat();
int32_t tesk_get_desktop_width();
int32_t tesk_get_desktop_height();
int32_t tesk_get_window_width();
int32_t tesk_get_window_height();
int32_t tesk_num_video_displays();
int32_t tesk_choose_display(const char* pattern, int32_t width, int32_t height);
int tesk_open_display(int32_t index, int32_t width, int32_t height);
void tesk_register_frame_start_for_fps();
// Returns the 16.16 rate of the frame just ended.
int32_t tesk_register_frame_end_for_fps();
int32_t tesk_get_fps();

int tesk_handle_system_messages();
// The frame loop's pass: as above, but sleeps until `due_ms` have passed (at least the
// sleep setting), waking earlier when a held key is due to repeat.
int tesk_handle_frame_messages(int32_t due_ms);
// The platform's name of a scancode, upper-cased; "?" when it has none.
const char* tesk_get_key_name(int32_t scancode);
int tesk_get_mouse(int32_t* x, int32_t* y, int32_t* buttons);
int tesk_joystick_init();
int tesk_joystick_exit();
// Controller slot index: the first stick's x and y (-32768..32767) and the buttons in
// standard game-controller numbering (0 A, 1 B, 2 X, 3 Y, 6 start, 11-14 d-pad up, down,
// left, right); any output may be null.
int tesk_get_joystick(int32_t index, int32_t* x, int32_t* y, int32_t* buttons);
int tesk_count_joysticks();

// Path builders write into a caller's buffer of at least 1024 bytes and never fail.
char* tesk_prefix_with_appdata_path(const char* name, char* out);
char* tesk_prefix_with_program_path(const char* name, char* out);
char* tesk_prefix_with_current_path(const char* name, char* out);
// 1 when the path opens for reading as a framework stream (virtual-disk files count).
int tesk_file_exists(const char* path);
// Opens a web address or a folder with the desktop's opener, in the background; the
// target reaches the opener as one plain argument.
void tesk_launch_html(const char* target);

// The virtual disk: in-memory files keyed by name and extension, the folder dropped.
// Its streams belong to it: closing one leaves it intact.
tbuffer* tesk_fopen_vdisk(const char* path, const char* mode);
int vdisk_file_owned(const tbuffer* stream);

// The clipboard. The text returned by tesk_get_clipboard_text is freed with tesk_free.
int tesk_set_clipboard_text(const char* text);
int tesk_set_clipboard_text_preemptive(const char* text);
char* tesk_get_clipboard_text();
int tesk_has_clipboard_text();

// Audio device (opened by the sound engine) and its nested lock.
int tesk_sound_init_plat(int32_t rate, int32_t channels);
void tesk_lock_audio_plat();
void tesk_unlock_audio_plat();

// ---- worker threads and downloads ----

// A worker thread: detached when destroyed, never joined.
struct tthread;
// Starts the function on a new thread named "tesk_thread", handing it data; null when no
// thread could be started.
tthread* tesk_create_thread(int (*function)(void* data), void* data = nullptr);
// Lets the thread run on to its end on its own and frees the handle; null is ignored.
void tesk_destroy_thread(tthread* thread);
// Fetches the URL into the file with wget and waits for it: 1 when the URL is refused
// (longer than 256 characters, or beginning with "-"), else 0 whatever wget did: callers
// judge the file. http(s) addresses are lower-cased and %-escaped first. post_file, when
// given, is sent as the request's body.
int32_t tesk_wget(const char* url, const char* local_file);
int32_t tesk_wget_ex(const char* url, const char* local_file, const char* post_file);
// One download at a time on a worker thread, reporting the local file to on_load (fetched)
// or on_error (refused), both called on the worker: 0 started, 1 when one already runs or
// no thread could be started.
int32_t tesk_wget_with_callbacks(const char* url, const char* local_file, void (*on_load)(const char* file),
                                 void (*on_error)(const char* file));
// The opener's command for a web address into out (size bytes, at most 1024 used): the
// opener's name, a blank and the escaped address. 0, or 1 (out empty) when it would pass
// 1020 bytes.
int32_t tesk_create_osx_launch_html_string(const char* url, char* out, int32_t size);
