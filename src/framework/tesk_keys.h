// Key and mouse state: the key tables the host's event pump fills, the typed-key queue and
// the software mouse cursor.
#pragma once

#include <cstdint>

struct tbitmap;

constexpr int32_t TESKKEY_SHIFT = -6;
constexpr int32_t TESKKEY_CTRL = -5;
constexpr int32_t TESKKEY_ALT = -4;
constexpr int32_t TESKKEY_GUI = -3;
constexpr int32_t TESKKEY_EXTRA = -2;

// By scancode: 0 up, 1 held, 3 pressed or repeated this frame.
extern uint8_t teskkey[512];
extern uint8_t last_teskkey[512];
extern uint8_t block_teskkey[512];
extern int32_t teskkey_buffer[32];
extern int32_t teskkey_buffer_pos;

extern tbitmap* tesk_mouse_bmp;
extern tbitmap* tesk_current_mouse_bmp;
extern int32_t tesk_mouse_focus_x, tesk_mouse_focus_y;
extern int32_t mouse_visible;

int32_t tesk_get_key_state(int32_t key);
int32_t tesk_get_any_key_down();
int32_t tesk_keypressed();
int32_t tesk_readkey();
void tesk_create_mouse_bmp();
void tesk_set_mouse_bmp(tbitmap* bitmap);
void tesk_set_mouse_focus(int32_t x, int32_t y);
void tesk_draw_mouse_cursor(tbitmap* target);
void tesk_hide_mouse();
void tesk_show_mouse();
