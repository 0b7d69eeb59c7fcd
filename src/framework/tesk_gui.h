// GUI elements: rectangles in one fixed pool of 1024, each with a target bitmap and a
// message handler that the frame's mouse pass, broadcasts and key events call.
#pragma once

#include <cstdint>

struct tbitmap;
struct tpod;
struct tguie;

// handler (element, x, y, buttons, message)
typedef void (*tguie_handler)(tguie* element, int32_t x, int32_t y, int32_t buttons, int32_t message);

constexpr int32_t GUI_POOL_SIZE = 1024;

// Element flags.
constexpr uint32_t GUIE_HOVERED = 1;
constexpr uint32_t GUIE_PRESSED = 2;
constexpr uint32_t GUIE_FOCUS = 0x10;
constexpr uint32_t GUIE_ON_TOP = 0x20;

// Element kinds with a meaning for key routing.
constexpr int32_t GUIE_TEXT_FIELD = 4;
constexpr int32_t GUIE_ALL_KEYS = 7;

// Messages.
enum tguie_message : int32_t {
    GUI_ENTER = 1,
    GUI_LEAVE = 2,
    GUI_HOVER = 3,
    GUI_PRESS = 4,
    GUI_DRAG = 5,
    GUI_RELEASE = 6,
    GUI_DRAW = 7,
    GUI_KEY = 9,
    GUI_DOUBLE_CLICK = 11,
    GUI_CLICK = 12,
    GUI_SECOND_RELEASE = 15,
    GUI_WHEEL = 16,
    GUI_DROP = 17,
    GUI_TRIPLE_CLICK = 18,
};

struct tguie {
    int32_t id;         // kind chosen by the creator
    int32_t x, y, w, h; // in back-page pixels
    uint32_t flags;
    tbitmap* target; // its width also scales the double-click distance
    tguie_handler handler;
    void* data; // the owner's (the text field keeps its text record here)
    int32_t spare[8];
};

// The pool: a pea pod whose order array is the element order, first added first.
extern tpod* tesk_gui;

// The slot of the new element, or -1 when the pool is full or missing (slot 0 is an
// element like any other).
int32_t tesk_add_guie(tbitmap* target, int32_t x, int32_t y, int32_t w, int32_t h, int32_t id,
                      tguie_handler handler);
void tesk_delete_guie(int32_t slot);
// Removes every element; a button already held must be released before it presses.
void tesk_gui_clear();
tguie* tesk_get_gui_element(int32_t slot);
int32_t tesk_gui_num_elements();
// The highest slot holding a hovered element, or -1.
int32_t tesk_gui_cursor_element();
void tesk_gui_elevate_element(tguie* element);
void tesk_gui_set_keyboard_focus(tguie* element);
tguie* tesk_gui_get_keyboard_focus();
void tesk_gui_key_event(int32_t key);
// id 0 sends to every element, another id only to elements of that kind.
void tesk_gui_broadcast(int32_t message, int32_t id);
void tesk_gui_message(int32_t slot, int32_t message);
void tesk_gui_message_ex(int32_t slot, int32_t message, int32_t x, int32_t y, int32_t buttons);
