// The text buffer ttext: one NUL-terminated text of fixed capacity with a cursor,
// selection, scroll position, display metrics and an undo history (the code tabs), and
// the editable text-field element that shows one.
#pragma once

#include <cstdint>

struct tbuffer;
struct tbitmap;
struct tpod;
struct tguie;
struct undo_stack;

struct ttext {
    char* text;          // the caller's block, or the data of owned
    tbuffer* owned;      // the stream holding the text when the record made its own block
    int32_t capacity;    // most bytes of text, the NUL aside
    int32_t search_mode; // 0 find text, 1 go to a line number
    char search_text[256];
    int32_t search_found; // 1 after a search, 0 after a click
    int32_t search_cursor;
    int32_t searching; // 1 while the search entry takes the keys
    tguie* element;    // the text-field element showing the text, or null
    tpod* font;        // null: tesk_font2
    int32_t char_w;    // characters 128..255 are twice as wide
    int32_t line_h;
    int32_t tab_w; // below 4 counts as 4
    int32_t scroll_x, scroll_y;
    int32_t cursor_colour;
    int32_t keep_capitals; // given to the character-set conversion on copy and paste
    int32_t cursor;
    int32_t sel_start, sel_end; // empty when equal; either may be the larger
    int32_t target_x;           // the pixel column that moves up and down aim for
    int32_t backup_lines;       // the cursor's line at the last view-keeping snapshot
    undo_stack* undo;
    // The view size used when there is no element.
    int32_t view_w, view_h;
};

// ---- the record and its snapshots ----

// With a null block the record makes its own of capacity + 1 bytes; a caller's block
// must hold capacity + 1 bytes.
ttext* tesk_create_ttext(char* block, int32_t capacity);
void tesk_destroy_ttext(ttext* t);
// Push a snapshot: the first compares the text only, the second the view as well; the
// third pushes a view-keeping one when the cursor has changed line.
void tesk_backup_ttext(ttext* t);
void tesk_backup_ttext_allow_view(ttext* t);
void tesk_backup_ttext_if_editing_newline(ttext* t);
// Loads a snapshot (the text, its NUL, then six int32) back, cut to the capacity.
void restore_undo_ttext_state(tbuffer* snapshot, ttext* t);

// ---- lines, positions and pixels ----

int32_t ttext_get_line_number_for_pos(const char* text, int32_t position);
int32_t ttext_get_pos_for_line_number(const char* text, int32_t line);
int32_t ttext_bound_scrolling_to_cursor(ttext* t, int32_t margin);
void tesk_get_ttextfield_cursor_pos(const ttext* t, int32_t* x, int32_t* y);
int32_t tesk_get_ttextfield_pos_for_cursor(const ttext* t, int32_t x, int32_t y);
int32_t line_x_to_cpos(const ttext* t, int32_t line_start, int32_t x);
int32_t get_line_cpos(const ttext* t);
int32_t get_line_x(const ttext* t);
int32_t get_char_width(const ttext* t, int32_t character, int32_t x);

// ---- editing ----

// Refuses (changes nothing) when the position is outside the text or the result would
// pass the capacity; carriage returns are dropped.
void ttext_insert_text_ex(ttext* t, const char* s, int32_t position, int32_t move);
void ttext_insert_text(ttext* t, const char* s, int32_t position);
// A typed character; a word typed in a row is one undo step.
void ttext_insert_character(ttext* t, int32_t character);
// Removes count bytes at first; returns the new length.
int32_t ttext_remove_text(ttext* t, int32_t first, int32_t count);
void ttextfield_delete_selected(ttext* t);
void ttext_duplicate_line(ttext* t);
// direction -1 up, 1 down
void ttext_move_line(ttext* t, int32_t direction);
void toggle_block_comment(ttext* t);
void ttext_search_for_string(ttext* t, int32_t direction);
void ttext_search_for_line(ttext* t);
void ttext_search_for_bookmark(ttext* t, int32_t direction);
void ttext_select_from_double_click(ttext* t, int32_t position);
void ttext_select_from_triple_click(ttext* t, int32_t position);
// The cursor's move for one step left (-1) or right (1): a word with control held.
int32_t calculate_skip_steps(const ttext* t, int32_t step);

// ---- the text-field element ----

// 0, 1 after a double click, 2 after a triple click.
extern int32_t double_clicked;
extern int32_t last_ttext_drag_scroll_t;

// Adds an element of kind 4 showing the record and gives it the keyboard focus; the slot,
// or -1 when the pool is full.
int32_t tesk_gui_add_ttext_field(tbitmap* target, int32_t x, int32_t y, int32_t w, int32_t h, ttext* t);
void vhand_ttextfield(tguie* element, int32_t x, int32_t y, int32_t buttons, int32_t message);
void draw_ttext(tbitmap* target, int32_t x, int32_t y, int32_t w, int32_t h, ttext* t);
// flag 1: through the preemptive clipboard call.
void ttextfield_copy(ttext* t, int32_t flag);
void ttextfield_paste(ttext* t);
// 1 when the cursor ends a line that opens a block closed by "end", 2 by "until", else 0.
int32_t start_of_block(const ttext* t);
