// The text buffer: making and freeing it, its undo snapshots, line and position helpers,
// the pixel metrics (tabs and double-width bytes) and keeping the cursor in view.
#include "tesk.h"
#include "ttext_lines.h"

#include <algorithm>
#include <cstring>

// Keeps a text buffer in a caller's block or one it owns, and records undo snapshots of the text
// plus six int32 view fields on the undo stack. The line, position and pixel helpers share one
// width rule, tabs to stops and bytes of 128 and up twice as wide, so cursor positions, clicks and
// scrolling agree with each other. Restoring a snapshot rewrites the text within its capacity and
// clamps the positions to it.
ttext* tesk_create_ttext(char* block, int32_t capacity) {
    // A negative capacity is treated as 0.
    if (capacity < 0) capacity = 0;
    auto* t = static_cast<ttext*>(tesk_calloc(sizeof(ttext)));
    if (!t) return nullptr;
    if (block) {
        t->text = block;
    } else {
        // One byte beyond the capacity for the NUL.
        t->owned = tesk_create_buffer((uint32_t)capacity + 1u);
        if (!t->owned) {
            tesk_free(t);
            return nullptr;
        }
        t->text = reinterpret_cast<char*>(t->owned->data);
        t->text[0] = 0;
    }
    t->capacity = capacity;
    t->undo = tesk_create_undo_stack();
    // 24 is the six int32 view fields after each snapshot's text.
    if (t->undo) t->undo->tail = 24;
    // The first snapshot gives undo a base to return to.
    tesk_backup_ttext(t);
    return t;
}

void tesk_destroy_ttext(ttext* t) {
    if (!t) return;
    tesk_destroy_buffer(t->owned);
    tesk_destroy_undo_stack(t->undo);
    tesk_free(t);
}

// ---- snapshots ----

// The text with its NUL, then cursor, selection, scroll and target column.
static tbuffer* snapshot(const ttext* t) {
    // The length counts the NUL, so the text part of the snapshot ends with it.
    auto n = (int32_t)strlen(t->text) + 1;
    tbuffer* s = tesk_create_buffer((uint32_t)n + 24u);
    if (!s) return nullptr;
    tesk_fwrite(t->text, 1, (size_t)n, s);
    const int32_t tail[6] = {t->cursor, t->sel_start, t->sel_end, t->scroll_x, t->scroll_y, t->target_x};
    tesk_fwrite_int32s(s, tail, 6);
    return s;
}

void tesk_backup_ttext(ttext* t) {
    if (!t) return;
    // Compares only the text and its NUL, so a snapshot that differs only in cursor, selection or
    // scroll is dropped.
    tesk_push_undo_state(snapshot(t), t->undo, (int32_t)strlen(t->text) + 1);
}

void tesk_backup_ttext_allow_view(ttext* t) {
    if (!t) return;
    // Passes 0 rather than the text length as the compare length.
    tesk_push_undo_state(snapshot(t), t->undo, 0);
}

void tesk_backup_ttext_if_editing_newline(ttext* t) {
    if (!t) return;
    int32_t line = ttext_get_line_number_for_pos(t->text, t->cursor);
    // Records a snapshot only when the cursor is on a different line from the last one recorded
    // here, so edits on one line share a step.
    if (line == t->backup_lines) return;
    tesk_backup_ttext_allow_view(t);
    t->backup_lines = line;
}

void restore_undo_ttext_state(tbuffer* s, ttext* t) {
    if (!s || !t || s->type != TBUFFER_MEMORY) return;
    // The text runs to its NUL, or to the end of a snapshot that has none; it never
    // passes the record's capacity, whoever owns the block.
    const uint8_t* data = s->data;
    int32_t available = data ? std::max(s->length, 0) : 0;
    const void* nul = available ? memchr(data, 0, (size_t)available) : nullptr;
    int32_t n = nul ? (int32_t)(static_cast<const uint8_t*>(nul) - data) : available;
    // The text is capped at the record's capacity whichever block holds it.
    int32_t kept = std::min(n, t->capacity);
    if (t->owned) {
        t->owned->position = 0;
        if (kept) tesk_fwrite(data, 1, (size_t)kept, t->owned);
        tesk_fwrite_uint8(t->owned, 0);
        t->text = reinterpret_cast<char*>(t->owned->data);
    } else {
        if (kept) memmove(t->text, data, (size_t)kept);
        t->text[kept] = 0;
    }
    // The view fields are read from just past the NUL, or from the end when the snapshot has none.
    s->position = std::min(n + 1, available);
    t->cursor = tesk_fread_int32(s);
    t->sel_start = tesk_fread_int32(s);
    t->sel_end = tesk_fread_int32(s);
    t->scroll_x = tesk_fread_int32(s);
    t->scroll_y = tesk_fread_int32(s);
    t->target_x = tesk_fread_int32(s);
    // Positions must lie in the text that came back.
    t->cursor = std::clamp(t->cursor, 0, kept);
    t->sel_start = std::clamp(t->sel_start, 0, kept);
    t->sel_end = std::clamp(t->sel_end, 0, kept);
}

// ---- lines and positions ----

int32_t ttext_get_line_number_for_pos(const char* text, int32_t position) {
    int32_t line = 0;
    // Counts newlines before the position, stopping early at the NUL.
    for (int32_t i = 0; i < position && text[i]; i++)
        if (text[i] == '\n') line++;
    return line;
}

int32_t ttext_get_pos_for_line_number(const char* text, int32_t line) {
    int32_t i = 0;
    for (int32_t n = 0; n < line; i++) {
        if (!text[i]) return i;
        if (text[i] == '\n') n++;
    }
    return i;
}

int32_t get_char_width(const ttext* t, int32_t c, int32_t x) {
    c &= 0xff;
    if (c == '\t') {
        int32_t tab = std::max(t->tab_w, 4);
        // The double modulo keeps negative x right; with a tab of 16 and x of 20 the width is 16 -
        // 4 = 12.
        return tab - ((x % tab) + tab) % tab;
    }
    return c >= 128 ? 2 * t->char_w : t->char_w;
}

void tesk_get_ttextfield_cursor_pos(const ttext* t, int32_t* x, int32_t* y) {
    int32_t cx = 0, cy = 0;
    for (int32_t i = 0; i < t->cursor; i++) {
        auto c = (uint8_t)t->text[i];
        // A cursor past the NUL puts the position back at 0,0.
        if (!c) {
            cx = cy = 0;
            break;
        }
        if (c == '\n')
            cx = 0, cy += t->line_h;
        else
            cx += get_char_width(t, c, cx);
    }
    *x = cx;
    *y = cy;
}

int32_t line_x_to_cpos(const ttext* t, int32_t start, int32_t x) {
    auto length = (int32_t)strlen(t->text);
    int32_t pos = std::clamp(start, 0, length);
    int32_t cx = 0;
    while (t->text[pos] && t->text[pos] != '\n') {
        int32_t w = get_char_width(t, (uint8_t)t->text[pos], cx);
        // Steps only over characters that fit wholly in the remaining x: with width 8 and x of 20,
        // two characters fit and the third does not.
        if (x - w < 0) break;
        x -= w;
        cx += w;
        pos++;
    }
    return pos;
}

int32_t tesk_get_ttextfield_pos_for_cursor(const ttext* t, int32_t x, int32_t y) {
    // Clicks above the first line, or with no line height, go to position 0.
    if (y <= 0 || t->line_h <= 0) return 0;
    return line_x_to_cpos(t, ttext_get_pos_for_line_number(t->text, y / t->line_h), x);
}

int32_t get_line_cpos(const ttext* t) {
    return t->cursor - ttext_line_start(t->text, t->cursor);
}

int32_t get_line_x(const ttext* t) {
    int32_t x = 0;
    for (int32_t i = ttext_line_start(t->text, t->cursor); i < t->cursor && t->text[i]; i++)
        x += get_char_width(t, (uint8_t)t->text[i], x);
    return x;
}

// ---- the view ----

int32_t ttext_bound_scrolling_to_cursor(ttext* t, int32_t margin) {
    if (t->element) {
        t->view_w = t->element->w;
        t->view_h = t->element->h;
    }
    int32_t w = t->view_w, h = t->view_h;
    int32_t cx, cy;
    tesk_get_ttextfield_cursor_pos(t, &cx, &cy);
    // A non-zero margin becomes a third of the view on views taller than 128 and puts the cursor
    // that far below the top; otherwise the view scrolls only as much as it must. For example,
    // height 100, line height 10 and cy 150 give scroll_y 60.
    if (margin && h > 128) margin = h / 3;
    if (margin) {
        t->scroll_y = cy - margin;
    } else {
        t->scroll_y = std::min(t->scroll_y, cy);
        if (cy + t->line_h - h > t->scroll_y) t->scroll_y = cy + t->line_h - h;
    }
    t->scroll_x = std::min(t->scroll_x, cx);
    if (cx + t->char_w - w > t->scroll_x) t->scroll_x = cx + t->char_w - w;
    t->scroll_x = std::max(t->scroll_x, 0);
    t->scroll_y = std::max(t->scroll_y, 0);
    return 0;
}
