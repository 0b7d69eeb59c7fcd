// The key configuration, which asks for a key for each of the 13 keyboard buttons in turn,
// and the controls screen, which shows the keys of players 0 and 1 and lights each button
// while it is held.
#include "host.h"
#include "shell.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int32_t KEYS = BUTTON_KEYS;
constexpr int32_t KEY_BACKSPACE = 42, KEY_DELETE = 76;
constexpr int32_t KEY_ESCAPE_CODE = 27;

struct keyconfig_record {
    int32_t key_index; // the button being asked for; KEYS once all are given
    int32_t ready;     // 1 once every key was up, so the next key down is the answer
    int32_t backup[KEYS];
};
keyconfig_record keyconfig;

// Labels are 11 characters, blank-padded; 0x8e and 0x97 are the O and X glyphs.
constexpr const char* key_labels[KEYS] = {
    "p1 left    ",     "p1 right   ",     "p1 up      ", "p1 down    ", "p1 \x8e        ",
    "p1 \x97        ", "p2 left    ",     "p2 right   ", "p2 up      ", "p2 down    ",
    "p2 \x8e        ", "p2 \x97        ", "pause      ",
};
constexpr const char* default_key_names[KEYS] = {
    "left", "right", "up", "down", "z / c / n", "x / v / m", "s", "f", "e", "d", "tab", "q", "p / enter",
};

bool finished() {
    return keyconfig.key_index >= KEYS;
}

void restore_backup() {
    memcpy(app.button_keys, keyconfig.backup, sizeof keyconfig.backup);
}

bool any_key_down() {
    for (int32_t s = 0; s < 512; s++)
        if (tesk_get_key_state(s)) return true;
    return false;
}

void lower_case(char* text) {
    for (char* p = text; *p; p++)
        if (*p >= 'A' && *p <= 'Z') *p = char(*p - 'A' + 'a');
}

void draw_text(tbitmap* b, const char* text, int32_t x, int32_t y, int32_t colour) {
    tesk_draw_text_ex(b, text, overlay_font(), x, y, TEXT_ONE_COLOUR, uint32_t(colour));
}

// The controls screen's hint for a group of keys: the default text until the keys are set,
// then the one-character names of the set keys at every other position.
struct hint_group {
    int32_t first, count;
    const char* fallback;
    int32_t y;
};
constexpr hint_group hint_groups[4] = {
    {0, 4, "cursors", 34},
    {4, 2, "z x/c v", 44},
    {6, 4, "s f e d", 61},
    {10, 2, "tab q w", 72},
};

void build_hint(const hint_group& g, char* out) {
    const int32_t* keys = app.button_keys + g.first;
    bool replaced = false;
    if (g.first == 0) {
        // The arrow keys themselves still read as "cursors".
        static constexpr int32_t arrows[4] = {80, 79, 82, 81};
        bool all_set = true, arrows_only = true;
        for (int32_t k = 0; k < 4; k++) {
            all_set = all_set && keys[k] != 0;
            arrows_only = arrows_only && keys[k] == arrows[k];
        }
        replaced = all_set && !arrows_only;
    } else {
        for (int32_t k = 0; k < g.count; k++)
            replaced = replaced || keys[k] != 0;
    }
    if (!replaced) {
        tesk_strlcpy(out, g.fallback, 8);
        return;
    }
    memcpy(out, "       ", 8);
    for (int32_t k = 0; k < g.count; k++) {
        if (!keys[k]) continue;
        const char* name = tesk_get_key_name(keys[k]);
        char c = char(16);
        if (strlen(name) == 1) {
            c = name[0];
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        }
        out[2 * k] = c;
    }
}

} // namespace

void keyconfig_init() {
    keyconfig.key_index = 0;
    keyconfig.ready = 0;
    memcpy(keyconfig.backup, app.button_keys, sizeof keyconfig.backup);
}

void keyconfig_update() {
    if (!keyconfig.ready) {
        // A key still held from the menu must not answer the first question.
        if (!finished() && !any_key_down()) keyconfig.ready = 1;
        return;
    }
    for (int32_t s = 0; s < 512 && !finished(); s++) {
        if (!tesk_get_key_state(s)) continue;
        app.button_keys[keyconfig.key_index++] = s == KEY_BACKSPACE || s == KEY_DELETE ? 0 : s;
        keyconfig.ready = 0;
        if (finished())
            while (tesk_keypressed())
                tesk_readkey();
    }
}

void keyconfig_close() {
    if (!finished()) restore_backup();
}

void keyconfig_keypress(int32_t key) {
    if (key == KEY_ESCAPE_CODE && !finished()) restore_backup();
    if (key != KEY_ESCAPE_CODE && !finished()) return;
    if (finished()) qstate.draw_state[DS_CURSOR_Y] = 120;
    qstate.overlay_mode = 0;
}

void keyconfig_draw(tbitmap* b) {
    tesk_rectfill(b, 0, 0, 127, 127, 1);
    tesk_rectfill(b, 4, 41, 123, 124, 6);
    tesk_rectfill(b, 0, 0, 127, 6, 7);
    draw_text(b, "player key config", 6, 1, 12);
    int32_t index = keyconfig.key_index;
    draw_gui_item(b, finished() ? 168 : index == KEYS - 1 ? 175 : 169 + index % 6, 6, 8);
    if (finished()) {
        draw_text(b, "saved config.", 60, 12, 11);
        draw_text(b, "press escape", 60, 22, 12);
        draw_text(b, "to continue", 60, 29, 12);
    } else {
        draw_text(b, "press key for:", 60, 12, 6);
        draw_text(b, key_labels[index], 60, 19, 7);
        draw_text(b, "del for default", 60, 26, 13);
        draw_text(b, "esc to cancel", 60, 33, 13);
    }
    for (int32_t i = 0; i < KEYS; i++) {
        int32_t y = 44 + 6 * i;
        int32_t key = app.button_keys[i];
        const char* name = key ? tesk_get_key_name(key < 0     ? 0
                                                   : key > 255 ? 255
                                                               : key)
                               : default_key_names[i];
        char line[300];
        snprintf(line, sizeof line, "%s : %s", key_labels[i], name);
        lower_case(line);
        bool current = i == index;
        if (current) tesk_rectfill(b, 7, y - 1, 120, y + 5, 14);
        draw_text(b, line, 10, y, current ? 1 : 5);
    }
}

void draw_controls_button(tbitmap* b, int32_t button, int32_t player, int32_t x, int32_t y) {
    // The glyphs of "l", "r", "u", "d", "o", "x" and "p".
    static constexpr char letters[7] = {'l', 'r', 'u', 'd', 'o', 'x', 'p'};
    if (button < 0 || button > 6) return;
    int32_t held = player_key(button, player) != 0 || player_button(button, player) > 128 ? 1 : 0;
    draw_gui_item(b, held ? 248 : 247, x, y);
    const char glyph[2] = {char(letters[button] + 31), 0};
    draw_text(b, glyph, x, y + 1 + held, 7);
}

void draw_paused_controls_menu(tbitmap* page) {
    tbitmap* picture = get_gui_bitmap(246);
    int32_t w = picture ? picture->w : 100, h = picture ? picture->h : 88;
    draw_tinted_rect_adaptive(page, 63 - w / 2, 63 - h / 2, 64 + w / 2, 64 + h / 2, 1);
    tesk_rect(page, 64 - w / 2, 64 - h / 2, 63 + w / 2, 63 + h / 2, 7);
    draw_gui_item(page, 246, 64 - w / 2, 64 - h / 2);
    for (const hint_group& g : hint_groups) {
        char hint[8];
        build_hint(g, hint);
        draw_text(page, hint, 90 - 2 * int32_t(strlen(hint)), g.y, 13);
    }
    for (int32_t player = 0; player < 2; player++) {
        int32_t dy = player == 0 ? 0 : 27;
        for (int32_t j = 0; j < 4; j++)
            draw_controls_button(page, j, player, 82 - w / 2 + 8 * j, 78 - h / 2 + dy);
        draw_controls_button(page, 4, player, 82 - w / 2, 89 - h / 2 + dy);
        draw_controls_button(page, 5, player, 90 - w / 2, 89 - h / 2 + dy);
    }
    char count[48];
    snprintf(count, sizeof count, "%d joysticks detected", tesk_count_joysticks());
    draw_text(page, count, 69 - w / 2, 144 - h / 2, 13);
    int32_t mx = 0, my = 0;
    tesk_get_mouse(&mx, &my, nullptr);
    if (tbitmap* pointer = get_gui_bitmap(89))
        draw_gui_item(page, 89, mx - pointer->w / 2, my - pointer->h / 2);
}
