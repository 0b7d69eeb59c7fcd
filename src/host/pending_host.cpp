// Placeholders until the host layer's start-up, time, window, events and paths arrive.
#include "host.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

static int64_t now_ns(clockid_t clock) {
    timespec t;
    clock_gettime(clock, &t);
    return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

static const int64_t process_start_ns = now_ns(CLOCK_MONOTONIC);
static int64_t stopwatch_ns = 0;

int tesk_system_init() {
    return 0;
}
int tesk_system_exit() {
    return 0;
}
int32_t tesk_get_time() {
    return (int32_t)((now_ns(CLOCK_MONOTONIC) - process_start_ns) / 1000000);
}
void tesk_timer_start() {
    stopwatch_ns = now_ns(CLOCK_PROCESS_CPUTIME_ID);
}
int64_t tesk_timer_elapsed_ns() {
    return now_ns(CLOCK_PROCESS_CPUTIME_ID) - stopwatch_ns;
}

void tesk_fatal_error(const char* message) {
    printf("\n\n** FATAL ERROR: %s\n\n", message);
    tesk_debugf("\n\n** FATAL ERROR: %s\n\n", message);
    tesk_exit();
    exit(1);
}

int tesk_video_init() {
    return 0;
}
int tesk_video_exit() {
    return 0;
}
void update_sdl_window_title() {}
int tesk_get_windowed() {
    return tconfig.windowed;
}
void tesk_blit_back_page() {}
void tesk_register_frame_start_for_fps() {}
void tesk_register_frame_end_for_fps() {}
int tesk_joystick_init() {
    return 0;
}
int tesk_joystick_exit() {
    return 0;
}

static char* prefix_path(const char* folder, const char* name, char* out) {
    if (folder[0])
        snprintf(out, 1024, "%s/%s", folder, name);
    else
        snprintf(out, 1024, "%s", name);
    return out;
}

char* tesk_prefix_with_appdata_path(const char* name, char* out) {
    return prefix_path(tconfig.home_path, name, out);
}
char* tesk_prefix_with_program_path(const char* name, char* out) {
    return prefix_path("", name, out);
}

int32_t tesk_system_active = 1;
