// The event pump: the frame's sleep, keyboard sampling with remapping and auto-repeat,
// typed keys, mouse, window and drop events, and the program's hot keys.
#include "host.h"
#include "host_window.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

// Tick at which the held keys next repeat: set to 500 ms after a fresh press and 80 ms after each
// repeat, so a key pressed at 1000 repeats at 1500, 1580, 1660 and so on.
static int32_t next_press_t = 0;
// Whether any key was down at the last sampling: its repeat may fall due between frames.
static bool key_held = false;
// Tick of the last time the window was shown or gained focus; a Tab within 40 ms of it is not
// typed.
static int32_t last_inactive_time = 0;
// Tick of the last typed key that was not 0; a Ctrl-only typed key within 40 ms of it is dropped.
static int32_t last_ctrl_keypress_t = 0;
// The pointer position kept while the mouse is locked, which moves by the offsets while the real
// pointer is held at the window centre.
static int32_t virtual_mx = 0, virtual_my = 0;
// Set by tesk_set_mouse: tesk_get_mouse reports the warped position while either real coordinate
// still equals the one at the time of the call.
static int32_t warped_mx = 0, warped_my = 0, pre_warp_mx = 0, pre_warp_my = 0, use_warped_mxy = 0;
// tesk_get_key_name returns this buffer, so each call overwrites the name the previous one
// returned.
static char key_name_buffer[256];

namespace {

// What one pass of the pump gathers besides the key tables.
struct pump_pass {
    // Characters from the text-input emulation, held until the pump loop ends so they land after
    // anything typed by other events; past 64 they are dropped.
    int32_t emulated[64];
    int emulated_count = 0;
    bool typed = false;
    // A button release is recorded only when a press was seen earlier in the same pass.
    bool button_went_down = false;
};

bool held(int32_t query) {
    return tesk_get_key_state(query) != 0;
}

// Whether any of the eight bytes at p is set.
bool any_byte(const uint8_t* p) {
    uint64_t word;
    // Copying into a word avoids unaligned reads; the caller must have eight readable bytes at p.
    memcpy(&word, p, sizeof word);
    return word != 0;
}

// Sleeps the sleep setting, or longer when the application has nothing due sooner: until
// `due_ms` have passed, or until a held key is due to repeat.
void sleep_for_frame(int32_t due_ms) {
    SDL_Window* window = host_main_window();
    // The foreground setting applies when a framebuffer is configured, when the program counts as
    // active, or when the main window has keyboard focus.
    bool in_front = tconfig.framebuffer || tesk_system_active || (window && SDL_GetKeyboardFocus() == window);
    int32_t ms = in_front ? tconfig.foreground_sleep_ms : tconfig.background_sleep_ms;
    // Clamping to 0..200 also keeps ms at or below the upper bound of the clamp below, which that
    // clamp requires.
    ms = ms < 0 ? 0 : ms > 200 ? 200 : ms;
    if (key_held) {
        // The unsigned subtraction keeps the difference right across a tick counter wrap; a repeat
        // already overdue gives 0.
        int32_t repeat_ms = (int32_t)((uint32_t)next_press_t - (uint32_t)host.ticks());
        due_ms = std::min(due_ms, std::max(repeat_ms, 0));
    }
    int32_t before = host.ticks();
    // The delay is at least the sleep setting and at most 200 ms: with ms 10, due_ms 0 sleeps 10,
    // due_ms 50 sleeps 50, and due_ms 500 sleeps 200.
    host.delay((uint32_t)std::clamp(due_ms, ms, 200));
    // Past the sleep setting, the pump slept to the application's pace (or the system
    // woke it late): neither is time the host needed for the frame.
    int32_t slept = (int32_t)((uint32_t)host.ticks() - (uint32_t)before);
    // For example, a setting of 10 ms and 48 ms actually slept count 38 ms.
    host_count_paced_sleep(std::max(slept - ms, 0));
}

void sample_keyboard(int32_t now) {
    uint8_t fresh[512] = {};
    int count = 0;
    const uint8_t* state = host.keyboard_state(&count);
    // A null keyboard state reads as all keys up.
    if (!state) count = 0;
    if (count > 512) count = 512;
    // Almost every key is up: eight that are all up are passed over at once.
    for (int k0 = 0; k0 < count; k0 += 8) {
        int end = std::min(k0 + 8, count);
        if (end - k0 == 8 && !any_byte(state + k0)) continue;
        for (int k = k0; k < end; k++) {
            if (!state[k]) continue;
            // A nonzero map_scancodes entry reports physical key k under another index; results
            // outside 0 to 511 are dropped.
            int32_t m = tconfig.map_scancodes[k] ? tconfig.map_scancodes[k] : k;
            if (m >= 0 && m < 512) fresh[m] = 1;
        }
    }
    // The loops below run over every key on every pass: they are kept free of branches.
    uint8_t went_down = 0, any_down = 0;
    for (int k = 0; k < 512; k++) {
        // Operands are 0 or 1, so the bitwise and/or act as logical ones without branches.
        went_down |= fresh[k] & (last_teskkey[k] == 0);
        any_down |= fresh[k];
        last_teskkey[k] = teskkey[k];
        teskkey[k] = fresh[k];
    }
    // Any fresh press restarts the repeat wait at 500 ms, also for keys already held.
    if (went_down) next_press_t = now + 500;
    // key_held is taken from the sampled keys only, before the modifier entries below are set.
    key_held = any_down != 0;
    uint32_t mods = host.mod_state();
    // Modifier state is written after the copy into last_teskkey, so these entries turn up there
    // only at the next sampling.
    if (mods & KMOD_LCTRL) teskkey[224] = 1;
    if (mods & KMOD_RCTRL) teskkey[228] = 1;
    if (mods & KMOD_LALT) teskkey[226] = 1;
    if (mods & KMOD_RALT) teskkey[230] = 1;
    if (mods & KMOD_LGUI) teskkey[500] = 1;
    if (mods & KMOD_RGUI) teskkey[501] = 1;

    // The signed difference stays right across a tick counter wrap.
    const uint8_t repeat = now - next_press_t >= 0;
    uint8_t repeated = 0;
    for (int k = 0; k < 512; k++) {
        uint8_t t = teskkey[k];
        // Only keys reading exactly 1 repeat, and not while blocked.
        uint8_t fire = repeat & (t == 1) & (block_teskkey[k] == 0);
        // A key that is up is no longer blocked; a repeat turns 1 into 3.
        block_teskkey[k] = uint8_t(block_teskkey[k] & -uint8_t(t != 0));
        // For example, an unblocked key held at 1 when a repeat falls due becomes 3; a key at 0
        // stays 0.
        teskkey[k] = uint8_t(t | fire << 1);
        repeated |= fire;
    }
    if (repeated) next_press_t = now + 80;
}

// Whether a key that is down reads as just pressed (or repeated) this pass.
bool any_key_reads_pressed() {
    for (int k0 = 0; k0 < 512; k0 += 8) {
        if (!any_byte(teskkey + k0)) continue;
        // Groups of eight keys that are all up are passed over, as in sample_keyboard.
        for (int k = k0; k < k0 + 8; k++)
            if (teskkey[k] && tesk_get_key_state(k) == 3) return true;
    }
    return false;
}

// The character a key types under the text-input emulation, or 0.
int32_t emulated_char(int32_t k, bool shift) {
    if (k == ' ' || (k >= 'a' && k <= 'z')) return k;
    static const char plain[] = "',-./;=[\\]`1234567890";
    static const char shifted[] = "\"<_>?:+{|}~!@#$%^&*()";
    // k must lie in 1..127 because strchr would also match the terminator for 0.
    const char* p = k > 0 && k < 128 ? strchr(plain, (int)k) : nullptr;
    if (!p) return 0;
    // Each plain character pairs with the shifted one at the same index: '1', at index 11, gives
    // '!'.
    return shift ? shifted[p - plain] : k;
}

[[noreturn]] void quit_now() {
    tesk_exit();
    // Never returns, which lets the SDL_QUIT case in the pump go without a break.
    exit(0);
}

// Steps T1 to T7 for a typed key.
void handle_typed(int32_t t, int32_t now, pump_pass& pass) {
    bool ctrl_only = held(TESKKEY_CTRL) && !held(TESKKEY_ALT) && !held(TESKKEY_SHIFT);
    // This check comes before the check for 0, so the debounce applies even to keys that type
    // nothing.
    if (ctrl_only && now - last_ctrl_keypress_t < 40) return;
    if (t == 0) return;
    last_ctrl_keypress_t = now;
    // Key 68 held toggles fullscreen instead of typing, and blocking it stops its auto-repeat from
    // firing until it is released.
    if (tesk_get_key_state(68)) {
        tesk_toggle_fullscreen();
        block_teskkey[68] = 1;
        return;
    }
    // Blocking scancode 40 makes Alt with Return toggle once per hold.
    if (t == 13 && held(TESKKEY_ALT) && block_teskkey[40] == 0) {
        tesk_toggle_fullscreen();
        block_teskkey[40] = 1;
        return;
    }
    if ((tesk_get_key_state(61) && held(TESKKEY_ALT)) || (t == 'q' && held(TESKKEY_CTRL))) quit_now();
    // The buffer holds 32 entries; keys typed when it is full are lost.
    if (teskkey_buffer_pos < 32) {
        teskkey_buffer[teskkey_buffer_pos++] = t;
        pass.typed = true;
    }
}

void handle_key_down(int32_t s, int32_t now, pump_pass& pass) {
    // A remapped scancode is used from here on in place of the event's own.
    if (s >= 0 && s < 512 && tconfig.map_scancodes[s]) {
        s = tconfig.map_scancodes[s];
    } else if (s >= 0 && s < 512 && tconfig.unmap_scancodes[s] == 0 && teskkey[s] == 0) {
        // Only unmapped keys not listed in unmap_scancodes are marked this way.
        teskkey[s] = 1; // pressed and released between passes: still one frame down
    }
    int32_t k = host.key_from_scancode(s);
    // Only keys 8, 9, 13 and 27 are typed from key events; other characters come from text input
    // or the emulation.
    int32_t t = (k == 8 || k == 9 || k == 13 || k == 27) ? k : 0;
    // Tab is not typed while Alt is held or within 40 ms of the window gaining focus.
    if (k == 9 && (held(TESKKEY_ALT) || now - last_inactive_time < 40)) t = 0;

    static const struct {
        int32_t key, scancode;
    } arrows[] = {{SDLK_RIGHT, 79}, {SDLK_LEFT, 80}, {SDLK_DOWN, 81}, {SDLK_UP, 82}};
    for (const auto& a : arrows)
        if (k == a.key && teskkey[a.scancode] == 0) teskkey[a.scancode] = 1;
    if (k == SDLK_KP_ENTER) t = 13;

    if (held(TESKKEY_CTRL) && !held(TESKKEY_ALT) && !held(TESKKEY_SHIFT)) {
        if (k >= 'a' && k <= 'z') {
            t = k;
            // Ctrl-only letters and digits are typed here and also marked down: Ctrl+C types 'c'
            // and sets entry 6; digit '1' maps to 30, '9' to 38 and '0' to 39.
            teskkey[4 + (k - 'a')] = 1;
        } else if (k >= '0' && k <= '9') {
            t = k;
            teskkey[k == '0' ? 39 : 30 + (k - '1')] = 1;
        }
    }
    // While key 230 reads down, entries 224 and 228 are cleared.
    if (tesk_get_key_state(230)) teskkey[224] = teskkey[228] = 0;

    // With the emulation on, keys that type nothing here go only to the emulation and return
    // before handle_typed, so its hot keys are not checked for them.
    if (t == 0 && tconfig.emulate_textinput) {
        int32_t c = emulated_char(k, held(TESKKEY_SHIFT));
        if (c) {
            if (pass.emulated_count < 64) pass.emulated[pass.emulated_count++] = c;
            pass.typed = true;
        }
        return;
    }
    handle_typed(t, now, pass);
}

void handle_window_event(const SDL_WindowEvent& e, int32_t now) {
    SDL_Window* main_window = host_main_window();
    // Only the main window's loss of focus clears tesk_system_active; a gain on any window sets
    // it.
    bool is_main = main_window && e.windowID == SDL_GetWindowID(main_window);
    // Shown, exposed, resized: the window's picture may have to be drawn again.
    host_want_present();
    switch (e.event) {
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        tesk_system_active = 1;
        last_inactive_time = now;
        // Focus on another window of the program raises the main window instead.
        if (main_window && !is_main) SDL_RaiseWindow(main_window);
        break;
    case SDL_WINDOWEVENT_HIDDEN:
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_FOCUS_LOST:
        if (is_main) tesk_system_active = 0;
        break;
    case SDL_WINDOWEVENT_CLOSE:
        tesk_quit = 1;
        tesk_debugf("window closed (%d)\n", (int)e.event);
        break;
    default: break;
    }
}

void handle_mouse_motion(const SDL_MouseMotionEvent& e) {
    SDL_Window* window = host_main_window();
    int w = 0, h = 0;
    if (window) SDL_GetWindowSize(window, &w, &h);
    // While locked, each event's offset from the window centre becomes relative motion and moves
    // the virtual pointer, kept inside the window; the warp back to centre leaves the next offset
    // measured from there.
    if (tesk_state.mouse_locked && w > 1 && h > 1) {
        int32_t dx = e.x - w / 2, dy = e.y - h / 2;
        tesk_state.rel_pending_x += dx;
        tesk_state.rel_pending_y += dy;
        virtual_mx = SDL_clamp(virtual_mx + dx, 0, w - 1);
        virtual_my = SDL_clamp(virtual_my + dy, 0, h - 1);
        SDL_WarpMouseInWindow(window, w / 2, h / 2);
    }
    // Pending motion is folded into the totals on any motion event, not only while locked.
    if (tesk_state.rel_pending_x || tesk_state.rel_pending_y) {
        tesk_state.rel_x += tesk_state.rel_pending_x;
        tesk_state.rel_y += tesk_state.rel_pending_y;
        tesk_state.rel_pending_x = tesk_state.rel_pending_y = 0;
    }
}

void handle_drop(char* file) {
    if (!file) return;
    size_t n = strlen(file);
    if (n < sizeof tesk_state.dropped_file) {
        // The path is copied with its terminator only when it fits entirely.
        memcpy(tesk_state.dropped_file, file, n + 1);
        if (SDL_Window* w = host_main_window()) SDL_RaiseWindow(w);
    } else {
        // A truncated path would name another file.
        tesk_debugf("dropped path too long (%d bytes): ignored\n", (int)n);
    }
    // SDL's string is freed in both cases.
    SDL_free(file);
}

} // namespace

int tesk_handle_system_messages() {
    return tesk_handle_frame_messages(0);
}

int tesk_handle_frame_messages(int32_t due_ms) {
    sleep_for_frame(due_ms);
    if (!tconfig.headless) SDL_ShowCursor(0);
    // One tick reading, taken after the sleep, serves every event handled in this pass.
    int32_t now = host.ticks();
    sample_keyboard(now);

    pump_pass pass;
    SDL_Event e;
    while (host.poll_event(&e)) {
        switch (e.type) {
        case SDL_QUIT: quit_now();
        case SDL_WINDOWEVENT: handle_window_event(e.window, now); break;
        case SDL_KEYDOWN: handle_key_down((int32_t)e.key.keysym.scancode, now, pass); break;
        case SDL_TEXTINPUT:
            // Only one-byte text is typed; longer text is ignored, and all of it is under the
            // emulation, which types those keys itself.
            if (!tconfig.emulate_textinput && e.text.text[0] && !e.text.text[1])
                handle_typed((uint8_t)e.text.text[0], now, pass);
            break;
        case SDL_MOUSEMOTION: handle_mouse_motion(e.motion); break;
        case SDL_MOUSEBUTTONDOWN: pass.button_went_down = true; break;
        case SDL_MOUSEBUTTONUP:
            if (pass.button_went_down) {
                tesk_state.mouse_up_button = e.button.button;
                tesk_state.mouse_up_time = now;
            }
            break;
        case SDL_MOUSEWHEEL:
            tesk_state.wheel_x += e.wheel.x;
            tesk_state.wheel_y += e.wheel.y;
            break;
        case SDL_JOYDEVICEADDED: tesk_joystick_added(e.jdevice.which); break;
        case SDL_JOYDEVICEREMOVED: tesk_joystick_removed(e.jdevice.which); break;
        case SDL_DROPFILE: handle_drop(e.drop.file); break;
        default: break;
        }
    }

    // When no event typed anything but a key reads as pressed or repeated, -1 is queued so the
    // application still sees a key press.
    if (!pass.typed && teskkey_buffer_pos < 32 && any_key_reads_pressed())
        teskkey_buffer[teskkey_buffer_pos++] = -1;
    if (tconfig.emulate_textinput)
        for (int i = 0; i < pass.emulated_count && teskkey_buffer_pos < 32; i++)
            teskkey_buffer[teskkey_buffer_pos++] = pass.emulated[i];
    return 0;
}

int tesk_get_mouse(int32_t* x, int32_t* y, int32_t* buttons) {
    tbitmap* page = tesk_back_page;
    if (!page) {
        if (x) *x = 0;
        if (y) *y = 0;
        if (buttons) *buttons = 0;
        return 0;
    }
    int mx = 0, my = 0;
    uint32_t mask = host.mouse_state(&mx, &my);
    // While locked, the real pointer sits at the window centre, so the virtual position stands in
    // for it.
    if (tesk_state.mouse_locked) mx = virtual_mx, my = virtual_my;
    if (use_warped_mxy) {
        if (mx == pre_warp_mx || my == pre_warp_my) {
            if (x) *x = warped_mx;
            if (y) *y = warped_my;
            return 0;
        }
        use_warped_mxy = 0;
    }
    int w = 0, h = 0;
    if (SDL_Window* window = host_main_window()) SDL_GetWindowSize(window, &w, &h);
    // A window of zero size returns without setting x, y or buttons.
    if (w == 0 || h == 0) return 0;
    if (buttons) {
        int32_t b = 0;
        // Left button reads as right while the configured rmb_key is held.
        if (mask & SDL_BUTTON_LMASK) b |= (tconfig.rmb_key && tesk_get_key_state(tconfig.rmb_key)) ? 2 : 1;
        if (mask & SDL_BUTTON_MMASK) b |= 4;
        if (mask & SDL_BUTTON_RMASK) b |= 2;
        if (tesk_state.mouse_key_left && tesk_get_key_state(tesk_state.mouse_key_left)) b |= 1;
        if (tesk_state.mouse_key_right && tesk_get_key_state(tesk_state.mouse_key_right)) b |= 2;
        *buttons = b;
    }
    SDL_Rect r;
    get_dest_rect(&r);
    if (r.w > 0 && r.h > 0) {
        // Window coordinates are scaled into the back page through the destination rectangle: page
        // width 320, rectangle x 80 and width 640, pointer at 400 gives 320 * 320 / 640 = 160. The
        // 64-bit product keeps large sizes from overflowing.
        if (x) *x = (int32_t)((int64_t)page->w * (mx - r.x) / r.w);
        if (y) *y = (int32_t)((int64_t)page->h * (my - r.y) / r.h);
    }
    return 0;
}

int tesk_get_mouse_deltas(int32_t* dx, int32_t* dy) {
    int32_t x = 0, y = 0;
    tesk_get_mouse(&x, &y, nullptr);
    // Deltas are measured against tesk_last_mouse_x and tesk_last_mouse_y, which this file never
    // updates.
    if (dx) *dx = x - tesk_last_mouse_x;
    if (dy) *dy = y - tesk_last_mouse_y;
    return 0;
}

int tesk_lock_mouse_cursor(int32_t on) {
    SDL_Window* window = host_main_window();
    int w = 0, h = 0;
    if (window) SDL_GetWindowSize(window, &w, &h);
    // Locking remembers the current pointer position and moves the pointer to the centre;
    // unlocking puts it back at the virtual position. Calls that do not change the state only set
    // the flag.
    if (on && !tesk_state.mouse_locked) {
        int mx = 0, my = 0;
        host.mouse_state(&mx, &my);
        virtual_mx = mx, virtual_my = my;
        if (window && w > 1 && h > 1) SDL_WarpMouseInWindow(window, w / 2, h / 2);
    } else if (!on && tesk_state.mouse_locked && window) {
        SDL_WarpMouseInWindow(window, virtual_mx, virtual_my);
    }
    tesk_state.mouse_locked = on ? 1 : 0;
    return 0;
}

int tesk_set_mouse(int32_t x, int32_t y) {
    int mx = 0, my = 0;
    // The real pointer is not moved; its current position is recorded so tesk_get_mouse can tell
    // when it has moved on.
    host.mouse_state(&mx, &my);
    warped_mx = x, warped_my = y;
    pre_warp_mx = mx, pre_warp_my = my;
    use_warped_mxy = 1;
    return 0;
}

const char* tesk_get_key_name(int32_t scancode) {
    const char* name = SDL_GetScancodeName((SDL_Scancode)scancode);
    // A scancode SDL has no name for reads as "?".
    if (!name || !name[0]) {
        tesk_strlcpy(key_name_buffer, "?", sizeof key_name_buffer);
        return key_name_buffer;
    }
    tesk_strlcpy(key_name_buffer, name, sizeof key_name_buffer);
    for (char* p = key_name_buffer; *p; p++)
        if (*p >= 'a' && *p <= 'z') *p = (char)(*p - 'a' + 'A');
    return key_name_buffer;
}
