// The console's buttons: keys, controllers and the devkit mouse sampled into the held
// state of eight buttons for each of eight players once a frame, and the presses that
// btnp and the console's menus see, with the delay and auto-repeat scaled to the frame
// rate.
#include "console.h"

#include <cstdint>
#include <cstring>

shell_input_view shell_input;

namespace {

constexpr int32_t PLAYERS = 8;
constexpr int32_t BUTTONS = 8;

int32_t view(const int32_t* field) {
    return field ? *field : 0;
}

bool pause_menu_open() {
    return view(shell_input.pause_state) != 0;
}

// The frame rate the delays are counted in: menus always tick at 30.
int32_t button_rate() {
    if (pause_menu_open() || tesk_state.paused) return 30;
    return qstate.base_fps > 0 ? qstate.base_fps : 30;
}

int32_t btnp_delay() {
    if (pause_menu_open()) return 15;
    int32_t d = qstate.memory[ADDR_BTNP_DELAY];
    return d ? d : 15;
}

int32_t btnp_repeat() {
    if (pause_menu_open()) return 4;
    int32_t r = qstate.memory[ADDR_BTNP_REPEAT];
    return r ? r : 4;
}

int32_t first_countdown() {
    return btnp_delay() * button_rate() / 30 + 1;
}

// Default keys by player (0, 1) and button (0..6), ended by 0.
constexpr int32_t SC_M = 16;
constexpr int32_t SC_ESCAPE = 41;
constexpr uint8_t default_keys[2][7][6] = {
    {{80, 92},
     {79, 94},
     {82, 96},
     {81, 93},
     {29, 6, 17, 89, 73},
     {27, 25, SC_M, 90, 76},
     {19, 40, SC_ESCAPE}},
    {{22}, {9}, {8}, {7}, {225, 43, 26}, {4, 20}, {}},
};

// The slot of the key configuration for a button, or -1 when it has none.
int32_t config_slot(int32_t button, int32_t player) {
    if (player == 0 && button < 6) return button;
    if (player == 1 && button < 6) return 6 + button;
    if (player == 0 && button == 6) return 12;
    return -1;
}

bool default_key_held(int32_t button, int32_t player) {
    for (uint8_t key : default_keys[player][button]) {
        if (!key) break;
        if (key == SC_M && tesk_get_key_state(TESKKEY_CTRL)) continue;
        if (key == SC_ESCAPE && !(qstate.running && qstate.running_cart && !pause_menu_open())) continue;
        if (tesk_get_key_state(key)) return true;
    }
    return false;
}

// Whether any entry of the key table is set.
bool any_key_state() {
    uint64_t any = 0;
    for (int32_t k = 0; k < 512; k += 8) {
        uint64_t word;
        memcpy(&word, teskkey + k, sizeof word);
        any |= word;
    }
    return any != 0;
}

// A player's controller: the host's slot is the player less the configured start, worked
// out in 64 bits since the start comes from config.txt as written. A slot out of the int
// range is no controller, as is one the host does not hold.
void read_controller(int32_t player, int32_t* x, int32_t* y, int32_t* mask) {
    *x = *y = *mask = 0;
    int64_t slot = int64_t(player) - view(shell_input.joystick_index);
    if (slot >= 0 && slot <= INT32_MAX) tesk_get_joystick(int32_t(slot), x, y, mask);
}

} // namespace

int32_t player_key(int32_t button, int32_t player) {
    if (player < 0 || player > 1 || button < 0 || button > 6) return 0;
    int32_t slot = config_slot(button, player);
    int32_t configured = slot >= 0 && shell_input.button_keys ? shell_input.button_keys[slot] : 0;
    bool held = configured ? tesk_get_key_state(configured) != 0 : default_key_held(button, player);
    if (!held && player == 0 && button >= 4 && (qstate.memory[ADDR_DEVKIT] & 3) == 3) {
        int32_t mouse = 0;
        tesk_get_mouse(nullptr, nullptr, &mouse);
        // O is the right button, X the left, pause the middle.
        static constexpr int32_t mouse_bit[3] = {2, 1, 4};
        held = (mouse & mouse_bit[button - 4]) != 0;
    }
    return held ? 1 : 0;
}

int32_t controller_button_value(int32_t button, int32_t x, int32_t y, int32_t mask) {
    auto bit = [mask](int32_t b) { return (mask >> b) & 1; };
    switch (button) {
    case 4: return bit(0) || bit(3) ? 255 : 0;
    case 5: return bit(1) || bit(2) ? 255 : 0;
    case 6: return bit(6) ? 255 : 0;
    case 0:
    case 1:
    case 2:
    case 3: break;
    default: return 0;
    }
    int64_t distance = int64_t(x) * (x / 2) + int64_t(y) * (y / 2);
    if (distance < 0x8000001) {
        static constexpr int32_t dpad_bit[4] = {13, 14, 11, 12};
        return bit(dpad_bit[button]) ? 255 : 0;
    }
    // Outside the dead zone the stick alone decides, as a value 0..255.
    int32_t axis = button < 2 ? x : y;
    if (button == 0 || button == 2) {
        int32_t v = -axis / 128;
        return v < 0 ? 0 : (v > 255 ? 255 : v);
    }
    if (axis < -127) return 0;
    if (axis >= 32640) return 255;
    return axis / 128;
}

int32_t player_button(int32_t button, int32_t player) {
    if (player < 0 || player > 7) return 0;
    int32_t x, y, mask;
    read_controller(player, &x, &y, &mask);
    return controller_button_value(button, x, y, mask);
}

void read_buttons() {
    button_state_record& s = qstate.button_state;
    for (auto& row : s.down)
        for (int32_t& d : row)
            d = 0;
    if (view(shell_input.glitch_test)) {
        for (auto& row : s.down)
            for (int32_t b = 0; b < 6; b++)
                row[b] = int32_t(tesk_random(2));
        return;
    }
    int32_t countdown = first_countdown();
    // Every key reads from the key table: with all of it up and the devkit mouse off, a
    // player without a controller holds nothing.
    bool keys = any_key_state() || (qstate.memory[ADDR_DEVKIT] & 3) == 3;
    for (int32_t p = 0; p < PLAYERS; p++) {
        int32_t x, y, mask;
        read_controller(p, &x, &y, &mask);
        // A centred stick with no button down holds nothing (most players have no controller).
        bool controller = x != 0 || y != 0 || mask != 0;
        if (!controller && (!keys || p > 1)) {
            for (int32_t& blocked : s.blocked[p])
                blocked = 0;
            continue;
        }
        for (int32_t b = 0; b < BUTTONS; b++) {
            bool held = player_key(b, p) || (controller && controller_button_value(b, x, y, mask) > 128);
            if (!held) {
                s.blocked[p][b] = 0;
            } else if (!s.blocked[p][b]) {
                s.down[p][b] = 1;
                if (!s.previous[p][b]) s.countdown[p][b] = countdown;
            }
        }
    }
    qstate.mouse_wheel_x = tesk_state.wheel_x;
    qstate.mouse_wheel_y = tesk_state.wheel_y;
    qstate.mouse_rel_x = tesk_state.rel_x;
    qstate.mouse_rel_y = tesk_state.rel_y;
    tesk_state.wheel_x = tesk_state.wheel_y = 0;
    tesk_state.rel_x = tesk_state.rel_y = 0;
}

void update_buttons() {
    button_state_record& s = qstate.button_state;
    // A running cartridge sees this frame's sample; elsewhere the presses come from the
    // sample taken at the end of the last update.
    bool read_first = qstate.running == 1 && qstate.running_cart && !pause_menu_open();
    if (read_first) read_buttons();
    for (int32_t p = 0; p < PLAYERS; p++)
        for (int32_t b = 0; b < BUTTONS; b++) {
            s.pressed[p][b] =
                s.down[p][b] && !s.blocked[p][b] && (!s.previous[p][b] || s.countdown[p][b] == 1) ? 1 : 0;
            s.previous[p][b] = s.down[p][b];
        }
    // A delay of 255 turns repeating off: the countdown never comes due again.
    if (qstate.memory[ADDR_BTNP_DELAY] != 255) {
        int32_t reload = btnp_repeat() * button_rate() / 30;
        for (auto& row : s.countdown)
            for (int32_t& c : row)
                if (c > 0 && --c == 0) c = reload;
    }
    if (!read_first) read_buttons();
}

void block_buttons() {
    button_state_record& s = qstate.button_state;
    // While a menu item's callback is due, left and right stay usable for it.
    int32_t first = view(shell_input.menuitem_pending) ? 2 : 0;
    int32_t countdown = first_countdown();
    for (int32_t p = 0; p < PLAYERS; p++)
        for (int32_t b = first; b < BUTTONS; b++) {
            s.blocked[p][b] = 1;
            s.down[p][b] = 0;
            s.countdown[p][b] = countdown;
        }
}

int32_t button_pressed(int32_t button, int32_t player) {
    if (button < 0 || button > 7 || player < 0 || player > 7) return 0;
    const button_state_record& s = qstate.button_state;
    if (s.previous[player][button]) return s.countdown[player][button] == 1 ? s.down[player][button] : 0;
    return s.down[player][button];
}

int32_t button_pressed_nok(int32_t button, int32_t player) {
    if (player_button(button, player) == 0) return 0;
    return button_pressed(button, player);
}

int32_t is_key_bound(int32_t scancode) {
    if (!scancode || !shell_input.button_keys) return 0;
    for (int32_t i = 0; i < 6; i++)
        if (shell_input.button_keys[i] == scancode) return 1;
    return 0;
}

int32_t get_repeat_delay() {
    return btnp_delay();
}

int32_t get_repeat_delay_2() {
    return btnp_repeat();
}

int32_t get_btnp_update_fps() {
    return button_rate();
}
