// The per-host-frame update: pending machine commands, the count of due console frames,
// idle host frames that are skipped, the paused and running console frames, the volume,
// capture and pause keys, and the audio pause that follows the pause menu.
#include "host.h"
#include "shell.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Calls into work that lives elsewhere in the shell.
void handle_dropped_file();
void process_running_keypresses();
void process_paused_keypresses();
void process_immediate_mode_keypresses();
int32_t console_listing_in_progress();
int32_t qubi6_list_files(const char* path);
void update_paused_menu();
void build_paused_menu();
void keyconfig_update();
void keyconfig_close();
void toggle_mute();
void clear_typed_keys();

// Filled by update_audio_moment_cache under the audio lock; a slot 0..3 whose console channel has
// no sfx takes channel 4..7's snapshot instead.
mixer_state_record audio_moment_cache[5];

namespace {

// Scancodes the update reads.
constexpr int32_t KEY_M = 16, KEY_0 = 39, KEY_6 = 35, KEY_ESCAPE = 41, KEY_MINUS = 45, KEY_EQUALS = 46;
constexpr int32_t KEY_F1 = 58, KEY_F6 = 63, KEY_LCTRL = 224, KEY_LSHIFT = 225, KEY_LALT = 226;
constexpr int32_t KEY_RCTRL = 228, KEY_RALT = 230;
// Due frames are counted in 16.16 fixed point: 0x10000 is one console frame, 0x8000 half of one.
constexpr int32_t ONE_FRAME = 0x10000;
// Added to the clock so that the first update (last_t 0) owes the most time.
constexpr int64_t CLOCK_OFFSET = 72000000;

// Host time plus CLOCK_OFFSET at the last account_frames; 0 means no update yet, which
// ms_until_frame_due treats as due at once.
int64_t last_t = 0;
int32_t moved_mouse_mx = 0, moved_mouse_my = 0;
int32_t frames_skipped_in_sequence = 0;
// Flips between 0 and 1 each console frame; at 60 fps only frames with 0 are captured.
int32_t frame_flipper = 0;
// The time the pause button was last seen up, and the updates it has been held since.
int32_t pause_button_state_t = 0;
int32_t pause_button_held_frames = 0;
// The mouse at the previous console frame; dklmx -1 means none yet, so the first frame reports no
// change.
int32_t dklmx = -1, dklmy = 0, dklmb = 0;

// A key blocked until release (escape after the menu opened) reads as up.
bool pressed(int32_t scancode) {
    return tesk_get_key_state(scancode) == 3;
}
bool ctrl_down() {
    return teskkey[KEY_LCTRL] || teskkey[KEY_RCTRL];
}
bool alt_down() {
    return teskkey[KEY_LALT] || teskkey[KEY_RALT];
}
// Either pause sends the update down the paused path and the pacing to 30 frames per second.
bool paused() {
    return app.pause_state != PAUSE_NONE || tesk_state.paused;
}
bool running_a_cart() {
    return qstate.machine_mode == MACHINE_MODE_RUNNING && qstate.running_cart;
}
bool download_running() {
    return get_download_state() > 0 || downloading_bbs_cart;
}

void close_pause_menu() {
    app.pause_state = PAUSE_NONE;
    clear_typed_keys();
}

// The volume bar: shown from a second back so that it does not slide in.
void show_volume_bar() {
    // Eight segments, each filled once master_volume reaches 32 * (i + 1): at 100, three are
    // filled and five are '-'.
    char text[64] = " volume:   ";
    size_t n = strlen(text);
    for (int32_t i = 0; i < 8; i++)
        text[n++] = master_volume() < 32 * i + 32 ? '-' : char(16);
    snprintf(text + n, sizeof text - n, "   (ctrl-/+)");
    int32_t now = tesk_get_time();
    tesk_strlcpy(app.message, text, sizeof app.message);
    app.message_start = now - 1000;
    app.message_end = now + 1900;
    app.message_colour = 15;
    build_paused_menu();
}

void volume_keys() {
    if (!ctrl_down()) return;
    if (pressed(KEY_M)) toggle_mute();
    int32_t volume = app.volume;
    bool changed = false;
    // Both steps land within 0..256 from any level, a config.txt one included.
    if (pressed(KEY_MINUS)) {
        // 300 steps down to min(300, 288) - 32 = 256 and 10 to 0; below, -50 steps up to 0 and 250
        // to 224 + 32 = 256.
        volume = volume < 32 ? 0 : std::min(volume, 288) - 32;
        changed = true;
    }
    if (pressed(KEY_EQUALS)) {
        volume = volume < -32 ? 0 : std::min(volume, 224) + 32;
        changed = true;
    }
    if (!changed) return;
    app.volume = volume;
    sound_store(tconfig.sound_volume, volume);
    show_volume_bar();
    // The queue is emptied so the keys of the volume step are not read afterwards by the keypress
    // handlers.
    while (tesk_keypressed())
        tesk_readkey();
}

void glitch_test_step() {
    if (!app.glitch_test || qstate.machine_mode != MACHINE_MODE_RUNNING) return;
    // The counter climbs each update while running; at 12 the reset glitch is raised, each pending
    // cartridge start takes a screenshot and sets the counter back, and the 48th shot ends the
    // program.
    if (++app.glitch_test == 12) qstate.reset_glitch = 1;
    if (qstate.pending_command == MACHINE_CMD_RUN_CART) {
        save_png_screenshot(qstate.display_bitmap, 0, 0);
        app.glitch_test = 1;
        if (++app.glitch_test_shots >= 48) exit(0);
    }
}

// What account_frames adds to the due count for a time at a frame rate.
int64_t due_for(int64_t elapsed_ms, int64_t rate) {
    // Elapsed time is capped at 32000 ms. At 30 fps, 33 ms gives (2162688 / 1000) * 30 = 64860,
    // short of a frame; 34 ms gives 66840, just over 0x10000.
    return ((std::min<int64_t>(elapsed_ms, 32000) << 16) / 1000) * rate;
}

// Adds the host time since the last update to the count of due console frames, capped
// so that a slow or stalled host never runs a burst of catch-up frames.
void account_frames() {
    int64_t t = int64_t(tesk_get_time()) + CLOCK_OFFSET;
    int64_t elapsed = t - last_t;
    last_t = t;
    int64_t rate = paused() ? 30 : qstate.fps;
    int64_t due = int64_t(app.due_frames) + due_for(elapsed, rate);
    // A clock that goes back gives a negative elapsed time, which must not leave the count
    // negative.
    if (due < 0) due = 0;
    if (app.glitch_test) due = ONE_FRAME;
    // At 60 fps up to two frames are owed (0x20000 runs console_frame twice); otherwise 0x1FFFF
    // runs it once and keeps 0xFFFF.
    int64_t cap = qstate.fps == 60 ? 0x20000 : 0x1FFFF;
    app.due_frames = int32_t(std::min(due, cap));
}

void paused_host_frame() {
    // Only one console frame is taken off per host frame, however many are owed.
    if (app.due_frames < ONE_FRAME) return;
    update_buttons();
    update_audio_moment_cache();
    if (app.pause_state == PAUSE_CONTROLS) {
        if (button_pressed(6, 0)) {
            close_pause_menu();
            block_buttons();
        }
    } else if (app.pause_state == PAUSE_KEYCONFIG) {
        keyconfig_update();
    } else {
        process_running_keypresses();
        process_paused_keypresses();
    }
    app.due_frames -= ONE_FRAME;
    if (!app.rec_frames) record_video_frame(app.capture_bitmap);
}

void devkit_mouse_changes() {
    int32_t x = 0, y = 0, b = 0;
    tesk_get_mouse(&x, &y, &b);
    int32_t flags = 0;
    // Bit 1 for x, 2 for y, 4 for the buttons.
    if (dklmx != -1) flags = (x != dklmx ? 1 : 0) | (y != dklmy ? 2 : 0) | (b != dklmb ? 4 : 0);
    qstate.draw_state[DS_MOUSE_CHANGES] = flags;
    dklmx = x, dklmy = y, dklmb = b;
}

void running_console_frame() {
    // While a download runs only the buttons and the load hook are served; load_wait counts down
    // no lower than 10.
    if (download_running()) {
        update_buttons();
        if (get_download_state() > 0 && update_load_download_hook) update_load_download_hook();
        if (qstate.load_wait > 10) qstate.load_wait--;
        return;
    }
    // Any remaining load wait skips the whole frame, the cartridge's slice included.
    if (qstate.load_wait > 0) {
        qstate.load_wait--;
        return;
    }
    update_audio_moment_cache();
    // 200 is cut to 150, 5 becomes 4 and 0 stays 0.
    qstate.reload_countdown = qstate.reload_countdown > 150 ? 150 : std::max(qstate.reload_countdown - 1, 0);
    process_running_keypresses();
    devkit_mouse_changes();
    if (!qstate.running_cart || qstate.mainloop_exists <= 1) {
        update_buttons();
        // Two ticks at 30 fps and one at 60 both add 60 per second.
        if (qstate.running_cart) qstate.tick_count += qstate.fps == 30 ? 2 : 1;
        update_paused_menu();
        record_resource_data();
    }
    if (qstate.reset_glitch > 2) return;
    run_slice();
    // When the slice stopped before the frame was done, the overrun is noted.
    if (!qstate.hold_frame) return;
    app.frame_overrun = 1;
    // The pause button is still served while a cartridge overruns its frames.
    if (qstate.running_cart && qstate.mainloop_exists == 2 && get_cpu_cycles_since_flip(0) > 0x200000) {
        read_buttons();
        update_paused_menu();
        record_resource_data();
    }
}

void console_frame() {
    if (qstate.machine_mode != MACHINE_MODE_RUNNING) {
        update_buttons();
        if (qstate.overlay_mode == 1) keyconfig_update();
        if (qstate.overlay_mode == 2) trovia_update();
        qstate.load_wait = 0;
    } else {
        running_console_frame();
    }
    if (qstate.machine_mode == MACHINE_MODE_BOOT) move_boot();
    if (qstate.machine_mode == MACHINE_MODE_SPLASH) {
        bool button = false;
        // Buttons 0..6 of player 0, or any key, leave the splash for the boot.
        for (int32_t b = 0; b < 7; b++)
            button = button || qstate.button_state.down[0][b];
        if (tesk_get_any_key_down() || button) boot_init();
    }
    update_reset_glitch();
    app.due_frames -= ONE_FRAME;
    qstate.boot_counter++;
    qstate.spinner_frames++;
    frame_flipper = 1 - frame_flipper;
    // The capture runs at 30 frames per second of console time whatever the frame rate.
    if (app.rec_frames) return;
    // At 30 fps each frame is captured, at 60 every second one, at 15 each one twice: 30 captures
    // per second of console time.
    if (paused() || qstate.fps == 30) {
        record_video_frame(app.capture_bitmap);
    } else if (qstate.fps == 60) {
        if (frame_flipper == 0) record_video_frame(app.capture_bitmap);
    } else if (qstate.fps == 15) {
        record_video_frame(app.capture_bitmap);
        record_video_frame(app.capture_bitmap);
    } else {
        record_video_frame(app.capture_bitmap);
    }
}

void running_host_frame() {
    int32_t mx = 0, my = 0, mb = 0;
    tesk_get_mouse(&mx, &my, &mb);
    bool moved = mx != moved_mouse_mx || my != moved_mouse_my;
    moved_mouse_mx = mx, moved_mouse_my = my;
    bool shift = teskkey[KEY_LSHIFT] != 0;
    bool idle =
        app.due_frames < ONE_FRAME && !(moved && !shift && qstate.machine_mode != MACHINE_MODE_RUNNING);
    if (qstate.machine_mode != MACHINE_MODE_RUNNING && app.due_frames < 0x8000) idle = true;
    if (idle) {
        note_skipped_host_frame();
        int32_t sleep = tesk_is_app_active() ? tconfig.foreground_sleep_ms : tconfig.background_sleep_ms;
        // Skipping stops after idle_skip_limit idle frames in a row, so one host frame is still
        // drawn then.
        if (frames_skipped_in_sequence < idle_skip_limit(sleep)) tesk_skip_frame();
        frames_skipped_in_sequence++;
    } else {
        frames_skipped_in_sequence = 0;
    }
    while (app.due_frames >= ONE_FRAME)
        console_frame();
}

void capture_keys() {
    int32_t action = 0;
    if (app.allow_function_keys)
        for (int32_t i = 0; i < 5; i++)
            if (pressed(KEY_F6 + i) || pressed(KEY_F1 + i)) action = i + 1;
    if (ctrl_down()) {
        for (int32_t i = 0; i < 4; i++)
            if (pressed(KEY_6 + i)) action = i + 1;
        if (pressed(KEY_0)) action = 5;
    }
    if (!action || alt_down()) return;
    if (action == 1) {
        if (save_png_screenshot(qstate.display_bitmap, 0, 0) == 0)
            set_status_message("saved screenshot to desktop", 1400);
        else
            set_status_message("** failed to save screenshot", 1900);
    } else if (action == 3) {
        reset_video();
        set_status_message("set video starting point", 1400);
    } else if (action == 4) {
        int32_t result = save_gif(0, 0);
        if (app.gif_reset_mode == 1) reset_video();
        // 9 means nothing was recorded, another positive result a failure, and any other value a
        // saved gif.
        if (result == 9) {
            set_status_message("no video recorded (rec: ctrl-8)", 1900);
        } else if (result > 0) {
            set_status_message("** failed to save video", 1900);
        } else {
            char text[256];
            snprintf(text, sizeof text, "saved %d second gif to desktop", get_current_gif_len());
            set_status_message(text, 1900);
        }
    }
}

void joystick_notes() {
    // Connection notes are not shown during boot or splash, but the flags are cleared either way.
    bool silent = qstate.machine_mode == MACHINE_MODE_BOOT || qstate.machine_mode == MACHINE_MODE_SPLASH;
    char text[64];
    if (tesk_state.controller_added) {
        snprintf(text, sizeof text, "joystick %d connected", tesk_state.controller_added & 0xff);
        if (!silent) set_status_message(text, 1400);
        tesk_state.controller_added = 0;
    }
    if (tesk_state.controller_removed) {
        snprintf(text, sizeof text, "joystick %d disconnected", tesk_state.controller_removed & 0xff);
        if (!silent) set_status_message(text, 1400);
        tesk_state.controller_removed = 0;
    }
}

} // namespace

void reset_frame_update_state() {
    last_t = 0;
    moved_mouse_mx = moved_mouse_my = 0;
    frames_skipped_in_sequence = 0;
    frame_flipper = 0;
    pause_button_state_t = 0;
    pause_button_held_frames = 0;
    dklmx = -1, dklmy = 0, dklmb = 0;
}

int32_t ms_until_frame_due() {
    int64_t rate = paused() ? 30 : qstate.fps;
    // Until the first update sets last_t, a frame is due at once.
    if (rate <= 0 || last_t == 0) return 0;
    // Outside a running cartridge a mouse move is drawn from half a frame on.
    int64_t target =
        qstate.machine_mode != MACHINE_MODE_RUNNING && app.due_frames < 0x8000 ? 0x8000 : ONE_FRAME;
    int64_t need = target - app.due_frames;
    if (need <= 0) return 0;
    // At 30 fps with nothing owed: need 65536, 65536000 / 1966080 = 33 ms; due_for(33) = 64860 is
    // short, so ms becomes 34. The time already spent since last_t is then taken off, and the
    // result is clamped to 0..1000.
    int64_t ms = need * 1000 / (rate << 16);
    while (due_for(ms, rate) < need && ms < 32000)
        ms++;
    ms -= int64_t(tesk_get_time()) + CLOCK_OFFSET - last_t;
    return int32_t(std::clamp<int64_t>(ms, 0, 1000));
}

int32_t idle_skip_limit(int32_t sleep_ms) {
    // A sleep of 0 allows 10000 skips; 10 ms gives 10, and anything from 50 ms up gives 2.
    if (sleep_ms <= 0) return 10000;
    return 100 / std::min(sleep_ms, 50);
}

void set_status_message(const char* text, int32_t milliseconds) {
    int32_t now = tesk_get_time();
    tesk_strlcpy(app.message, text, sizeof app.message);
    app.message_start = now;
    app.message_end = now + milliseconds;
    app.message_colour = 15;
}

void display_system_volume() {
    show_volume_bar();
}

void update_emergency_paused_menu() {
    int32_t now = tesk_get_time();
    if (player_key(6, 0) || player_button(6, 0) > 128) {
        int32_t before = pause_button_held_frames++;
        // The sixth held update onward opens the menu, and only once 500 ms passed since the
        // button was last up; escape is blocked so the same press does not close it again.
        if (before >= 5 && now > pause_button_state_t + 500) {
            app.pause_state = PAUSE_MENU;
            app.menu_cursor = 0;
            build_paused_menu();
            block_buttons();
            block_teskkey[KEY_ESCAPE] = 1;
        }
    } else {
        pause_button_state_t = now;
        pause_button_held_frames = 0;
    }
}

void determine_audio_pause_state() {
    if (!running_a_cart()) return;
    int32_t r = qstate.memory[ADDR_AUDIO_PAUSE];
    // 1 in the audio pause byte always holds the sound, 2 never does; otherwise the pause menu or
    // a pending menu item holds it.
    bool hold = r == 1 || (r != 2 && (app.pause_state != PAUSE_NONE || app.menuitem_pending));
    // The sound stays silent for a few console frames after the menu closes.
    uint32_t counter = sound_load(tesk_state.audio_hold);
    if (hold)
        counter = 1;
    else
        counter = counter >= 1 && counter <= 4 ? counter + 1 : 0;
    sound_store(tesk_state.audio_hold, counter);
}

void update_audio_moment_cache() {
    int32_t now = tesk_get_time();
    // One hold of the audio lock for all nine reads (the reads nest inside it).
    tesk_lock_audio();
    // Four console channels, up to four fallback reads, and the song channel make the nine reads.
    for (int32_t i = 0; i < 4; i++) {
        audio_moment_cache[i] = *tesk_get_qubi6_mixer_state(i, now);
        if (!audio_moment_cache[i].sfx) audio_moment_cache[i] = *tesk_get_qubi6_mixer_state(i + 4, now);
    }
    audio_moment_cache[4] = *tesk_get_qubi6_mixer_state(-1, now);
    tesk_unlock_audio();
}

int tesk_main_update() {
    reset_rate_limits();
    if (app.pause_state == PAUSE_NONE && running_a_cart())
        update_emergency_paused_menu();
    else
        pause_button_state_t = tesk_get_time();
    handle_dropped_file();
    update_punycode_encoding();
    // The mixer reads both volumes on the audio thread. The framework's command-line switch
    // leaves its level unheld, and the mixer would wrap above 256.
    if (int32_t level = sound_load(tconfig.sound_volume); level != 0) {
        app.volume = volume_in_range(level);
        if (app.volume != level) sound_store(tconfig.sound_volume, app.volume);
    }
    sound_store(tconfig.music_volume, 256);
    bool lock = app.pause_state == PAUSE_NONE && qstate.machine_mode == MACHINE_MODE_RUNNING &&
                (qstate.memory[ADDR_DEVKIT] & 5) == 5;
    tesk_lock_mouse_cursor(lock ? 1 : 0);
    glitch_test_step();
    volume_keys();

    // Read before process_command, which acts on the pending command.
    bool starting_cart = qstate.pending_command == MACHINE_CMD_RUN_CART;
    process_command();
    if (qstate.machine_mode != MACHINE_MODE_RUNNING) {
        tesk_set_paused(0);
        if (app.pause_state != PAUSE_NONE) close_pause_menu();
        qstate.fps = 30;
    }

    account_frames();
    if (paused())
        paused_host_frame();
    else
        running_host_frame();
    // A headless run (option x) ends once its cartridge stopped or failed to start.
    if (qstate.exec_mode && !qstate.running && !qstate.pending_command) tesk_quit = 1;

    if (qstate.machine_mode == MACHINE_MODE_CONSOLE && qstate.view == 0) {
        process_immediate_mode_keypresses();
        // At most two listing steps run per update, and none once the page waits at "--more--".
        for (int32_t i = 0; i < 2 && console_listing_in_progress(); i++)
            qubi6_list_files(nullptr);
    }
    if (qstate.machine_mode == MACHINE_MODE_RUNNING && qstate.view == 0) {
        // Escape closes the key configuration and then the menu, and stays blocked until released
        // so it is not read again.
        if (pressed(KEY_ESCAPE) && app.pause_state == PAUSE_KEYCONFIG) keyconfig_close();
        if (pressed(KEY_ESCAPE) && app.pause_state != PAUSE_NONE) {
            close_pause_menu();
            block_teskkey[KEY_ESCAPE] = 1;
        }
    }
    if (qstate.view_change_pending) {
        set_view(qstate.view);
        qstate.view_change_pending = 0;
    }
    capture_keys();
    // The spinner count goes back to 0 once no download, load wait or reload countdown is left.
    if (!download_running() && qstate.load_wait == 0 && qstate.reload_countdown == 0)
        qstate.spinner_frames = 0;
    determine_audio_pause_state();
    joystick_notes();
    if (app.serial_out) fflush(app.serial_out);
    fflush(stdout);
    // Starting a cartridge (loading, compiling, its first slice, the sound starting) tells
    // nothing of the frames the host keeps up with: the frame-rate meter's frame starts
    // after it.
    if (starting_cart) tesk_register_frame_start_for_fps();
    return 0;
}
