// The framework's command-line switches: matched by prefix, in priority tiers.
#include "tesk.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// INT_VALUE, TEXT_VALUE and DRAW_RECT take the next bare argument as their value; SET_AT_ONCE and
// X_HEADLESS set their field to 1 as soon as they are seen.
enum switch_kind { INT_VALUE, TEXT_VALUE, DRAW_RECT, SET_AT_ONCE, X_HEADLESS };

struct switch_entry {
    const char* name;
    switch_kind kind;
    int32_t* field; // for INT_VALUE and SET_AT_ONCE
    char* text;     // for TEXT_VALUE
    int32_t lo, hi; // clamp of INT_VALUE when lo < hi
};

// Highest priority first; the first entry an argument begins with wins. The "x" entry
// stands for any switch whose first letter is x.
const switch_entry* switch_table(size_t* count) {
    // Built once, and its entries point at tconfig fields, so applying a switch writes the
    // configuration directly; because matching is by prefix, "-soundfx 5" sets sound_volume.
    static const switch_entry table[] = {
        {"log_system_info", INT_VALUE, &tconfig.log_system_info, nullptr, 0, 0},
        {"display", INT_VALUE, &tconfig.display, nullptr, 0, 0},
        {"preblit_scale", INT_VALUE, &tconfig.preblit_scale, nullptr, 0, 8},
        {"ext_display", INT_VALUE, &tconfig.ext_display, nullptr, 0, 0},
        {"deferred_dealloc", INT_VALUE, &tconfig.deferred_dealloc, nullptr, 0, 0},
        {"emulate_textinput", INT_VALUE, &tconfig.emulate_textinput, nullptr, 0, 0},
        {"background_sleep_ms", INT_VALUE, &tconfig.background_sleep_ms, nullptr, 0, 0},
        {"x", X_HEADLESS, &tconfig.headless, nullptr, 0, 0},
        {"framebuffer", SET_AT_ONCE, &tconfig.framebuffer, nullptr, 0, 0},
        {"perf_timing", INT_VALUE, &tconfig.perf_timing, nullptr, 0, 0},
        {"headless", SET_AT_ONCE, &tconfig.headless, nullptr, 0, 0},
        {"timeout", INT_VALUE, &tconfig.timeout, nullptr, 1, 240},
        {"draw_rect", DRAW_RECT, nullptr, nullptr, 0, 0},
        {"pixel_perfect", INT_VALUE, &tconfig.pixel_perfect, nullptr, 0, 0},
        {"desktop", TEXT_VALUE, nullptr, tconfig.desktop_path, 0, 0},
        {"home", TEXT_VALUE, nullptr, tconfig.home_path, 0, 0},
        {"fullscreen_method", INT_VALUE, &tconfig.fullscreen_method, nullptr, 0, 0},
        {"software_blit", INT_VALUE, &tconfig.software_blit, nullptr, 0, 0},
        {"mix_buffer_size", INT_VALUE, &tconfig.mix_buffer_size, nullptr, 0, 0},
        {"music", INT_VALUE, &tconfig.music_volume, nullptr, 0, 0},
        {"sound", INT_VALUE, &tconfig.sound_volume, nullptr, 0, 0},
        {"foreground_sleep_ms", INT_VALUE, &tconfig.foreground_sleep_ms, nullptr, 0, 0},
        {"frameless", INT_VALUE, &tconfig.frameless, nullptr, 0, 0},
        {"window_y", INT_VALUE, &tconfig.window_y, nullptr, 0, 0},
        {"window_x", INT_VALUE, &tconfig.window_x, nullptr, 0, 0},
        {"windowed", INT_VALUE, &tconfig.windowed, nullptr, 0, 0},
        {"show_fps", INT_VALUE, &tconfig.show_fps, nullptr, 0, 0},
        {"height", INT_VALUE, &tconfig.window_height, nullptr, 0, 0},
        {"width", INT_VALUE, &tconfig.window_width, nullptr, 0, 0},
    };
    *count = sizeof table / sizeof table[0];
    return table;
}

const switch_entry* match_switch(const char* text) {
    size_t count;
    const switch_entry* table = switch_table(&count);
    for (size_t i = 0; i < count; i++) {
        const switch_entry& e = table[i];
        // A name matches only when the argument starts with the whole name: "-timeout30" matches
        // timeout, but "-time" matches nothing.
        if (e.kind == X_HEADLESS ? text[0] == 'x' : strncmp(text, e.name, strlen(e.name)) == 0) return &e;
    }
    return nullptr;
}

void apply_value(const switch_entry& e, const char* value) {
    switch (e.kind) {
    case INT_VALUE: {
        // strtol reads leading digits only, so a non-number stores 0; with lo 1 and hi 240,
        // "-timeout 500" stores 240 and "-timeout 0" stores 1.
        int32_t v = (int32_t)strtol(value, nullptr, 10);
        if (e.lo < e.hi) v = v < e.lo ? e.lo : v > e.hi ? e.hi : v;
        *e.field = v;
        break;
    }
    // At most 1023 bytes and a terminator are copied, so the target path buffer must hold 1024
    // bytes.
    case TEXT_VALUE: tesk_strlcpy(e.text, value, 1024); break;
    case DRAW_RECT: {
        int32_t* r = tconfig.draw_rect;
        // The defaults are set first because sscanf fills only the fields it parses: "10,20" gives
        // 10, 20, 4096, 4096.
        r[0] = 0, r[1] = 0, r[2] = 4096, r[3] = 4096;
        sscanf(value, "%d,%d,%d,%d", &r[0], &r[1], &r[2], &r[3]);
        break;
    }
    default: break;
    }
}

} // namespace

void tesk_process_arguments(int argc, char** argv) {
    if (argc < 2) return;
    const switch_entry* pending = nullptr;
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        if (!arg) continue;
        // A shell operator ends the scan, so it and every argument after it are ignored.
        if (arg[0] == '&' || arg[0] == '|' || arg[0] == '>') return;
        if (arg[0] == '-') {
            const switch_entry* e = match_switch(arg + 1);
            if (!e) continue; // an unknown switch keeps the pending one
            // Setting the field at once also drops any pending switch, so "-width -headless 640"
            // leaves width unchanged.
            if (e->kind == SET_AT_ONCE || e->kind == X_HEADLESS) {
                *e->field = 1;
                pending = nullptr;
            } else {
                pending = e;
            }
        } else if (pending) {
            // Each value is used once; a further bare argument, or a switch left without a value
            // at the end, changes nothing.
            apply_value(*pending, arg);
            pending = nullptr;
        }
    }
}
