// Framework core: entry, start-up, the frame loop that calls the application's four
// callbacks, and shutdown.
#include "tesk.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

tesk_state_record tesk_state;

// Kept outside tesk_state so that it survives the memset in tesk_init, which copies it into both
// titles; a title set before start-up therefore still takes effect.
char app_title_pending[256] = "tesk";
char tesk_argv0[512];
int tesk_argc = 0;
char** tesk_argv = nullptr;
int32_t tesk_quit = 0;
int32_t tesk_inited = 0;
int32_t tesk_console = 0;
int32_t tesk_processing_gui = 0;
int32_t tesk_last_mouse_x = 0, tesk_last_mouse_y = 0;
// Cleared before every update; when tesk_skip_frame sets it during the update, that frame's draw,
// presentation and FPS end mark are left out.
uint8_t skip_frame = 0;
int32_t tesk_start_time = 0;
std::atomic<int32_t> tesk_items_created{0};

int32_t stage_samples[4];
int64_t stage_ms[4];
int64_t stage_max_ms[4];
int32_t perf_timing_frame = 0;

int tesk_main(int argc, char** argv) {
    // An empty argv0 when there are no arguments or argv is null.
    tesk_strlcpy(tesk_argv0, argc > 0 && argv && argv[0] ? argv[0] : "", sizeof tesk_argv0);
    tesk_argc = argc;
    tesk_argv = argv;
    // The tester never returns, so it runs before any framework start-up.
    if (argc >= 2 && strcmp(argv[1], "-scancodes") == 0) do_scancode_tester();
    tesk_main_init(argc, argv);
    // Cleared after the application's init, so a quit requested during init is discarded and at
    // least one frame runs.
    tesk_quit = 0;
    do {
        tesk_run_frame();
    } while (!tesk_quit);
    tesk_exit();
    return 0;
}

// Call after tesk_timer_start. stage_ms accumulates microseconds (ns / 1000), while stage_max_ms
// keeps the largest raw nanosecond reading.
static void stage_done(int stage) {
    int64_t ns = tesk_timer_elapsed_ns();
    stage_samples[stage]++;
    stage_ms[stage] += ns / 1000;
    if (ns > stage_max_ms[stage]) stage_max_ms[stage] = ns;
}

void tesk_format_perf_report(char* out, size_t size) {
    double mean[4], max[4];
    for (int i = 0; i < 4; i++) {
        // Microsecond sum over samples × 1000 gives milliseconds: 3 samples totalling 4500 gives
        // 4500 / 3000 = 1.5. With no samples the divisor stays 1000, so there is no division by
        // zero and the sum is 0 anyway.
        double divisor = stage_samples[i] ? stage_samples[i] * 1000.0 : 1000.0;
        mean[i] = (double)stage_ms[i] / divisor;
        max[i] = (double)stage_max_ms[i] / 1000000.0;
    }
    // The last pair is update samples over message-pass samples, which is drawn frames over all
    // frames, since stage 1 is recorded only when the frame is not skipped.
    snprintf(out, size, "[tesk] %6.3f[%6.3f] %6.3f[%6.3f] %6.3f[%6.3f] %6.3f[%6.3f]   %d/%d\n", mean[0],
             max[0], mean[1], max[1], mean[2], max[2], mean[3], max[3], stage_samples[1], stage_samples[0]);
}

// With perf_timing n, this prints and zeroes the counters on every n-th frame. For n = 60 that is
// frames 60, 120 and so on. A value of 0 does nothing.
static void count_perf_frame() {
    int32_t n = tconfig.perf_timing;
    if (!n) return;
    perf_timing_frame++;
    if (perf_timing_frame % n != 0) return;
    char line[256];
    tesk_format_perf_report(line, sizeof line);
    fputs(line, stdout);
    fflush(stdout);
    for (int i = 0; i < 4; i++)
        stage_samples[i] = 0, stage_ms[i] = 0, stage_max_ms[i] = 0;
}

void tesk_run_frame() {
    bool timing = tconfig.perf_timing != 0;
    tesk_register_frame_start_for_fps();
    // Without a hook the due time is 0.
    int32_t due_ms = tesk_state.frame_due_callback ? tesk_state.frame_due_callback() : 0;
    if (timing) tesk_timer_start();
    tesk_handle_frame_messages(due_ms);
    // The flag stops a nested message pass from running the GUI elements again while a pass is
    // already under way.
    if (!tesk_processing_gui) {
        tesk_processing_gui = 1;
        tesk_process_gui();
        tesk_processing_gui = 0;
    }
    tesk_get_mouse(&tesk_last_mouse_x, &tesk_last_mouse_y, nullptr);
    tesk_update_music_fading();
    if (timing) stage_done(0);
    skip_frame = 0;
    if (timing) tesk_timer_start();
    tesk_main_update();
    if (!skip_frame) {
        if (timing) stage_done(1), tesk_timer_start();
        tesk_main_draw();
        if (timing) stage_done(2), tesk_timer_start();
        // Headless runs still time stage 3, which then measures nothing.
        if (!tconfig.headless) tesk_blit_back_page();
        if (timing) stage_done(3);
        tesk_register_frame_end_for_fps();
    }
    count_perf_frame();
}

// The same GUI, mouse and music pass as a frame, but without waiting for the due time. It returns
// the system message result.
int tesk_handle_messages() {
    int result = tesk_handle_system_messages();
    if (!tesk_processing_gui) {
        tesk_processing_gui = 1;
        tesk_process_gui();
        tesk_processing_gui = 0;
    }
    tesk_get_mouse(&tesk_last_mouse_x, &tesk_last_mouse_y, nullptr);
    tesk_update_music_fading();
    return result;
}

int tesk_init() {
    // A repeated call returns 0 and leaves everything as it is.
    if (tesk_inited) return 0;
    tesk_items_created = 0;
    memset(&tesk_state, 0, sizeof tesk_state);
    tesk_strlcpy(tesk_state.title, app_title_pending, sizeof tesk_state.title);
    tesk_strlcpy(tesk_state.window_title, app_title_pending, sizeof tesk_state.window_title);
    tesk_state.window_title_ptr = tesk_state.window_title;
    update_sdl_window_title();

    tesk_config_default();
    // Arguments are applied twice. This first time comes before the log and the config file are
    // opened. The second time comes after tesk_config_load, so command-line values win over the
    // file's.
    if (tesk_argc > 0 && tesk_argv) tesk_process_arguments(tesk_argc, tesk_argv);

    char path[1024];
    tesk_state.log_file = fopen(tesk_prefix_with_appdata_path("log.txt", path), "w");
    tesk_debug(">tesk_init\n");
    tesk_debug("platform: Linux\n");

    tesk_config_load();
    // tconfig0 is the loaded file's settings, taken before the second argument pass.
    tconfig0 = tconfig;
    if (tesk_argc > 0 && tesk_argv) tesk_process_arguments(tesk_argc, tesk_argv);

    if (tconfig.pixel_perfect == 0) {
        tesk_debug("forcing driver to rpi for pixel_perfect:0\n");
        // The last argument 0 keeps any SDL_VIDEODRIVER already set.
        setenv("SDL_VIDEODRIVER", "rpi", 0);
    }

    // Console programs skip these subsystems, and tesk_start_time stays 0.
    if (!tesk_console) {
        tesk_debug("tesk_system_init\n");
        tesk_system_init();
        tesk_debug("tesk_reset_timer\n");
        tesk_start_time = tesk_get_time();
        tesk_debug("tesk_gui_init\n");
        tesk_gui_init();
        tesk_debug("tesk_keys_init\n");
        tesk_keys_init();
        tesk_debug("tesk_text_init\n");
        tesk_text_init();
        tesk_debug("tesk_video_init\n");
        tesk_video_init();
        tesk_debug("tesk_mouse_init\n");
        tesk_mouse_init();
        tesk_debug("tesk_joystick_init\n");
        tesk_joystick_init();
    }
    tesk_srand(0);
    // A hand-edited count at the top stays there rather than turning negative.
    if (tconfig.sessions < INT32_MAX) tconfig.sessions++;
    tesk_debug("<ok\n");
    tesk_inited = 1;
    return 0;
}

int tesk_exit() {
    // tesk_inited is cleared first, so a call made during shutdown returns at once.
    if (!tesk_inited || tesk_state.scancode_viewer) return 0;
    tesk_inited = 0;
    tesk_debug(">tesk_exit\n");
    tesk_debug("tmusic_stop\n");
    tmusic_stop(nullptr, 0);
    tesk_debug("tesk_main_exit\n");
    tesk_main_exit();
    tesk_debug("tesk_config_save\n");
    tesk_config_save();
    tesk_debug("tesk_sound_exit\n");
    tesk_sound_exit();
    tesk_debug("tesk_video_exit\n");
    tesk_video_exit();
    tesk_debug("tesk_joystick_exit\n");
    tesk_joystick_exit();
    tesk_debug("tesk_system_exit\n");
    // In console mode only these four are skipped; sound, video and joystick exits above still
    // run.
    if (!tesk_console) {
        tesk_text_exit();
        tesk_keys_exit();
        tesk_gui_exit();
        tesk_system_exit();
    }
    tesk_debugf("tesk_items_created: %d\n", tesk_items_created.load());
    tesk_debug("<ok\n");
    // The logs close last so that the lines above still reach them. The pointers are nulled so
    // that a later init reopens cleanly.
    for (FILE** f : {&tesk_state.log_file, &tesk_state.log_file2}) {
        if (*f) fclose(*f);
        *f = nullptr;
    }
    return 0;
}

void tesk_skip_frame() {
    skip_frame = 1;
}

int tesk_restart() {
    tesk_exit();
    tesk_main_init(tesk_argc, tesk_argv);
    return 0;
}

int tesk_console_program() {
    tesk_console = 1;
    return 0;
}

void tesk_set_application_title(const char* text) {
    // The pending copy is also set, so the title outlasts a later tesk_init. The window title is
    // not touched.
    tesk_strlcpy(app_title_pending, text, sizeof app_title_pending);
    tesk_strlcpy(tesk_state.title, text, sizeof tesk_state.title);
}

void tesk_set_window_title(const char* text) {
    // A null text only clears the pointer; the window's title is not updated.
    if (!text) {
        tesk_state.window_title_ptr = nullptr;
        return;
    }
    tesk_strlcpy(tesk_state.window_title, text, sizeof tesk_state.window_title);
    tesk_state.window_title_ptr = tesk_state.window_title;
    update_sdl_window_title();
}

void tesk_set_argv0(const char* text) {
    tesk_strlcpy(tesk_argv0, text, sizeof tesk_argv0);
}

int32_t tesk_reset_timer() {
    tesk_start_time = tesk_get_time();
    return tesk_start_time;
}

int32_t tesk_get_elapsed_time() {
    // Unsigned subtraction survives the clock wrapping: a start of 0xFFFFFFF0 and a now of 0x10
    // give 0x20 = 32. A gap over INT32_MAX shows as negative, which resets the timer and returns
    // 0.
    int32_t elapsed = (int32_t)((uint32_t)tesk_get_time() - (uint32_t)tesk_start_time);
    if (elapsed < 0) {
        tesk_reset_timer();
        return 0;
    }
    return elapsed;
}

// The mixer reads the flag on the audio thread.
void tesk_set_paused(int32_t flag) {
    // Relaxed is enough because only the flag's own value is read, and no other data is published
    // with it.
    std::atomic_ref<int32_t>(tesk_state.paused).store(flag, std::memory_order_relaxed);
}
