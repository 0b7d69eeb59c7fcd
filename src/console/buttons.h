// The console's buttons (eight for each of eight players, sampled from keys, controllers
// and the devkit mouse, with the btnp delay and repeat) and the bindings that end and pace
// frames, read buttons, tell the time and yield coroutines.
#pragma once

#include <cstdint>

struct lua_State;

// ---- what the buttons read of the shell ----

// Views of the application record's fields, bound by the shell at start; a null view
// reads as 0 (pause menu closed, default keys, controller slot 0 for player 0).
struct shell_input_view {
    const int32_t* pause_state;      // not 0 while the pause menu (or a screen of it) is open
    const int32_t* menuitem_pending; // a cartridge menu item was chosen
    const int32_t* rec_frames;       // flip captures a video frame
    const int32_t* button_keys;      // 13 configured scancodes, 0 = the defaults
    const int32_t* joystick_index;   // controller slot = player - joystick_index
    const int32_t* glitch_test;      // random presses of buttons 0..5
};
extern shell_input_view shell_input;

// Upward hooks of flip into the shell, each null until the shell installs it: the pause
// menu's reaction to the pause button, the end of a serial frame, and presenting and
// capturing the screen for video recording.
extern void (*update_paused_menu_hook)();
extern void (*serial_end_frame_hook)();
extern void (*record_flip_video_frame_hook)();

// ---- buttons ----

constexpr int32_t BUTTON_KEYS = 13;

// Non-zero when the keyboard (or devkit mouse) holds the button.
int32_t player_key(int32_t button, int32_t player);
// The controller value 0..255 of one button (0 for a player above 7).
int32_t player_button(int32_t button, int32_t player);
// The value 0..255 of a button from one controller's stick and button mask.
int32_t controller_button_value(int32_t button, int32_t x, int32_t y, int32_t mask);
void read_buttons();
void update_buttons();
void block_buttons();
// Menu-style press with the repeat; the _nok form counts only controller presses.
int32_t button_pressed(int32_t button, int32_t player);
int32_t button_pressed_nok(int32_t button, int32_t player);
int32_t is_key_bound(int32_t scancode);
int32_t get_repeat_delay();
int32_t get_repeat_delay_2();
int32_t get_btnp_update_fps();

// ---- frame, input and coroutine bindings ----

// The work that ends a frame: flip, and print when its text must wait for frames.
void qubi6_flip();

int q6_flip(lua_State* L);
int q6___superyield(lua_State* L);
int q6_holdframe(lua_State* L);
int q6_update_buttons(lua_State* L);
int q6_update_frame_rate(lua_State* L);
int q6_set_mainloop_exists(lua_State* L);
int q6_set_fps(lua_State* L);
int q6_mark_cpu(lua_State* L);
int q6_get_menu_item_selected(lua_State* L);
int q6_menuitem(lua_State* L);
int q6_refund_cpu(lua_State* L);
int q6_btn_0(lua_State* L, int32_t pressed);
int q6_btn(lua_State* L);
int q6_btnp(lua_State* L);
int q6_time(lua_State* L);
int q6_yield(lua_State* L);
int q6_coresume(lua_State* L);
int q6__yielded_to_escape_slice(lua_State* L);
