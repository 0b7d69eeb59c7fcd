// Framework settings: the tconfig record filled from defaults, the command line and
// "config.txt".
#pragma once

#include <cstdint>

struct tbuffer;

struct tconfig_record {
    int32_t file_read;
    int32_t screen_width, screen_height;
    int32_t window_width, window_height;
    int32_t windowed;
    int32_t sound_volume;
    int32_t music_volume;
    int32_t foreground_sleep_ms;
    int32_t background_sleep_ms;
    int32_t emulate_textinput;
    int32_t read_controllers_in_background;
    int32_t frameless;
    int32_t window_x, window_y;
    int32_t display;
    int32_t desktop_width, desktop_height;
    int32_t mix_buffer_size;
    int32_t windib;
    int32_t opengl_blit;
    int32_t show_fps;
    int32_t compress_pods;
    int32_t large_window;
    int32_t console_mode;
    int32_t rmb_key;
    int32_t fullscreen_method;
    int32_t blit_method;
    int32_t software_blit;
    int32_t preblit_scale;
    int32_t gl_window;
    int32_t pixel_perfect;
    int32_t keep_aspect;
    int32_t draw_rect[4];
    int32_t sessions;
    int32_t timeout;
    int32_t headless;
    int32_t framebuffer;
    int32_t perf_timing;
    char home_path[1024];
    char desktop_path[1024];
    int32_t deferred_dealloc;
    int32_t ext_display;
    int32_t picade;
    int32_t log_system_info;
    int32_t accept_future;
    char config_path[1024];
    char config_sha1[41];
    // 1 = the console's channel layout (only channels 0..7 heard). The mixer reads it on the
    // audio thread, so it is stored under the audio lock.
    int32_t console_channels;
    int32_t map_scancodes[512];
    int32_t unmap_scancodes[512];
};

extern tconfig_record tconfig;
extern tconfig_record tconfig0;

typedef int (*tesk_load_config_hook)(const char* line);
typedef int (*tesk_save_config_hook)(tbuffer* stream);

extern tesk_load_config_hook tesk_load_config_func;
extern tesk_save_config_hook tesk_save_config_func;

// The arcade-cabinet marker: when this file exists the defaults suit the cabinet.
extern char tesk_picade_marker_path[1024];
// Set by the first tesk_config_load of the run; later calls do nothing.
extern int32_t tesk_config_loaded;

// The longest line tesk_config_load reads; the rest of a longer one is dropped.
constexpr int32_t TESK_CONFIG_LINE_MAX = 254;
// How much of a text setting a writer puts after "key ": all of it when that line fits; a
// folder path without its final "/" when only that would not (the path reader puts it
// back); otherwise nothing, so that a value too long for the file is saved as unset rather
// than cut.
int tesk_config_text_length(const char* key, const char* value, bool folder);

void tesk_config_default();
void tesk_config_load();
void tesk_config_save();
void tesk_set_load_config_func(tesk_load_config_hook hook);
void tesk_set_save_config_func(tesk_save_config_hook hook);
// Normalises a folder path: "/" separators, no doubled "/", ends with "/". With a null
// output the result goes to a shared buffer valid until the next call.
char* tesk_fix_path_string(const char* text, char* output);
