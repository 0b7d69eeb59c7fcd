// The console's config command: reads or changes one of the console's settings and
// prints the result on the console page. Only the command path of the runner reaches it.
#include "api_system.h"
#include "console.h"
#include "sound.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

console_settings_view console_settings;

namespace {

constexpr int32_t HEADING = 14, EXPLANATION = 12, VALUE = 6;

int32_t get(const int32_t* p) {
    return p ? *p : 0;
}

void put(int32_t* p, int32_t v) {
    if (p) *p = v;
}

void say(const char* text, int32_t colour) {
    qubi_print_col(text, colour);
}

// The setting word at the start of the text, followed by a blank or the end; value is
// what follows the blank.
bool setting(const char* text, const char* name, const char** value) {
    size_t n = strlen(name);
    if (strncmp(text, name, n) != 0 || (text[n] && text[n] != ' ')) return false;
    *value = text[n] ? text + n + 1 : "";
    return true;
}

// A whole number at the start of the value; one too large for 32 bits counts as the
// nearest that fits (every setting clamps it further).
bool read_number(const char* value, int32_t* n) {
    char* end = nullptr;
    long long v = strtoll(value, &end, 10);
    if (end == value) return false;
    *n = int32_t(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
    return true;
}

// on/1 gives 1, off/0 gives 0, anything else -1.
int32_t on_off(const char* value) {
    if (!strcmp(value, "on") || !strcmp(value, "1")) return 1;
    if (!strcmp(value, "off") || !strcmp(value, "0")) return 0;
    return -1;
}

// A numeric setting: set with a value (clamped), or its usage with the current value.
struct number_setting {
    const char* name;
    int32_t* console_settings_view::*field;
    int32_t low, high;
    const char* usage;       // null: no usage of its own (the general one is printed)
    const char* explanation; // printed before the current value, or null
};

const number_setting number_settings[] = {
    {"volume", &console_settings_view::volume, 8, 256, "config volume [val]", "val: 8 quiet .. 256 loud"},
    {"gif_len", &console_settings_view::gif_len, 1, 120, "config gif_len [seconds]", nullptr},
    {"gif_reset_mode", &console_settings_view::gif_reset_mode, 0, 1, "config gif_reset_mode [mode]",
     " 0: don't reset after recording\n 1: reset after each recording\n"},
    {"sfx_filters", &console_settings_view::sfx_filters, 0, 1, nullptr, nullptr},
    {"gif_scale", &console_settings_view::gif_scale, 1, 8, "config gif_scale [size]", nullptr},
    {"screenshot_scale", &console_settings_view::screenshot_scale, 1, 8, "config screenshot_scale [size]",
     nullptr},
    {"tab_width", &console_settings_view::tab_width, 1, 8, "config tab_width [width]", nullptr},
    {"enable_gpio", &console_settings_view::enable_gpio, 0, 1, "config enable_gpio [0|1]", nullptr},
};

void print_explanation(const char* text) {
    // Lines separated by "\n"; a trailing "\n" leaves an empty line.
    while (text && *text) {
        const char* end = strchr(text, '\n');
        size_t n = end ? size_t(end - text) : strlen(text);
        char line[128];
        snprintf(line, sizeof line, "%.*s", int(n), text);
        say(line, EXPLANATION);
        text = end ? end + 1 : text + n;
        if (end && !*text) say("", VALUE);
    }
}

void apply_number(const number_setting& s, int32_t n) {
    int32_t v = std::clamp(n, s.low, s.high);
    put(console_settings.*s.field, v);
    char message[64];
    snprintf(message, sizeof message, "set %s: %d", s.name, v);
    say(message, HEADING);
    if (s.field == &console_settings_view::volume && sound_load(tconfig.sound_volume) != 0)
        sound_store(tconfig.sound_volume, v);
    if (s.field == &console_settings_view::gif_len && console_settings.reset_video)
        console_settings.reset_video();
    if (s.field == &console_settings_view::tab_width)
        for (ttext* tab : code_tab)
            if (tab) tab->tab_w = 4 * std::min(v, 4);
}

void print_general_usage() {
    say("config [setting]", HEADING);
    say("", VALUE);
    say("available settings:", EXPLANATION);
    for (const char* name : {"volume", "theme", "gif_len", "gif_reset_mode", "gif_scale", "screenshot_scale",
                             "trovia_filter", "tab_width", "draw_tabs", "enable_gpio"})
        say(name, VALUE);
    say("", VALUE);
}

void config_theme(const char* value) {
    struct theme {
        const char* name;
        int32_t value;
    };
    for (const theme t : {theme{"blue", 1}, theme{"auto", 0}, theme{"classic", 3}})
        if (!strcmp(value, t.name)) {
            put(console_settings.theme, t.value);
            char message[64];
            snprintf(message, sizeof message, "set theme to %s", t.name);
            say(message, HEADING);
            return;
        }
    say("config theme [value]", HEADING);
    say("", VALUE);
    say("available themes:", EXPLANATION);
    for (const char* name : {"auto", "blue", "classic"})
        say(name, VALUE);
    say("", VALUE);
}

// An on/off setting: its messages, usage, two lines of explanation and the current state.
struct switch_setting {
    int32_t* console_settings_view::*field;
    const char* set_on;
    const char* set_off;
    const char* usage;
    const char* explanation[2];
    const char* current_on;
    const char* current_off;
};

const switch_setting draw_tabs_setting = {&console_settings_view::draw_tabs,
                                          "tab characters on",
                                          "tab characters off",
                                          "config draw_tabs [on | off]",
                                          {"when on, tab characters are ", "drawn in the code editor."},
                                          "current setting: on",
                                          "current setting: off"};
const switch_setting filter_setting = {&console_settings_view::trovia_filter,
                                       "filter on",
                                       "filter off",
                                       "config filter [on | off]",
                                       {"when on, cartridges tagged as", "mature will not be downloaded."},
                                       "filter is currently: on",
                                       "filter is currently: off"};

void config_switch(const switch_setting& s, const char* value) {
    int32_t v = on_off(value);
    if (v >= 0) {
        put(console_settings.*s.field, v);
        say(v ? s.set_on : s.set_off, HEADING);
        return;
    }
    say(s.usage, HEADING);
    say("", VALUE);
    say(s.explanation[0], EXPLANATION);
    say(s.explanation[1], EXPLANATION);
    say("", VALUE);
    say(get(console_settings.*s.field) ? s.current_on : s.current_off, EXPLANATION);
    say("", VALUE);
}

} // namespace

void run_config(const char* text) {
    qstate.draw_state[DS_PEN] = 6;
    if (!text) text = "";
    const char* value = "";
    if (setting(text, "theme", &value)) return config_theme(value);
    if (setting(text, "draw_tabs", &value) || setting(text, "show_tabs", &value))
        return config_switch(draw_tabs_setting, value);
    if (setting(text, "trovia_filter", &value)) return config_switch(filter_setting, value);
    for (const number_setting& s : number_settings) {
        if (!setting(text, s.name, &value)) continue;
        int32_t n = 0;
        if (read_number(value, &n)) return apply_number(s, n);
        if (!s.usage) break;
        say(s.usage, HEADING);
        print_explanation(s.explanation);
        // The volume as the sound plays it: the kept value may be any number config.txt held.
        int32_t value = get(console_settings.*s.field);
        if (s.field == &console_settings_view::volume) value = std::clamp(value, 0, 256);
        char current[64];
        snprintf(current, sizeof current, "current %s: %d", s.name, value);
        say(current, VALUE);
        return;
    }
    print_general_usage();
}
