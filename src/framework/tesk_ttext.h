// The text buffer ttext: one NUL-terminated text of fixed capacity with a cursor,
// selection, scroll position, display metrics and an undo history (the code tabs).
#pragma once

#include <cstdint>

struct tbuffer;
struct undo_stack;

struct ttext {
    char* text;       // the caller's block, or the data of owned
    tbuffer* owned;   // the stream holding the text when the record made its own block
    int32_t capacity; // most bytes of text, the NUL aside
    int32_t search_mode;
    char search_text[256];
    int32_t search_found;
    int32_t search_cursor;
    int32_t searching;
    void* element;  // the text-field element showing the text, or null
    void* font;     // null: the framework's small font
    int32_t char_w; // characters 128..255 are twice as wide
    int32_t line_h;
    int32_t tab_w; // below 4 counts as 4
    int32_t scroll_x, scroll_y;
    int32_t cursor_colour;
    int32_t keep_capitals;
    int32_t cursor;
    int32_t sel_start, sel_end;
    int32_t target_x;
    int32_t backup_lines;
    undo_stack* undo;
    // The view size used when there is no element.
    int32_t view_w, view_h;
};

// With a null block the record makes its own of capacity + 1 bytes.
ttext* tesk_create_ttext(char* block, int32_t capacity);
void tesk_destroy_ttext(ttext* t);
// Push a snapshot: the first compares the text only, the second the view as well.
void tesk_backup_ttext(ttext* t);
void tesk_backup_ttext_allow_view(ttext* t);
int32_t ttext_get_line_number_for_pos(const char* text, int32_t position);
int32_t ttext_get_pos_for_line_number(const char* text, int32_t line);
void tesk_get_ttextfield_cursor_pos(const ttext* t, int32_t* x, int32_t* y);
int32_t ttext_bound_scrolling_to_cursor(ttext* t, int32_t margin);
