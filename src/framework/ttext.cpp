// The text buffer: making and freeing it, its undo snapshots, line and position
// helpers, and keeping the cursor in view.
#include "tesk.h"

#include <algorithm>
#include <cstring>

ttext* tesk_create_ttext(char* block, int32_t capacity) {
    if (capacity < 0) capacity = 0;
    auto* t = static_cast<ttext*>(tesk_calloc(sizeof(ttext)));
    if (!t) return nullptr;
    if (block) {
        t->text = block;
    } else {
        t->owned = tesk_create_buffer((uint32_t)capacity + 1u);
        t->text = reinterpret_cast<char*>(t->owned->data);
    }
    t->capacity = capacity;
    t->undo = tesk_create_undo_stack();
    t->undo->tail = 24;
    tesk_backup_ttext(t);
    return t;
}

void tesk_destroy_ttext(ttext* t) {
    if (!t) return;
    tesk_destroy_buffer(t->owned);
    tesk_destroy_undo_stack(t->undo);
    tesk_free(t);
}

// The text with its NUL, then cursor, selection, scroll and target column.
static tbuffer* snapshot(const ttext* t) {
    auto n = (int32_t)strlen(t->text) + 1;
    tbuffer* s = tesk_create_buffer((uint32_t)n + 24u);
    tesk_fwrite(t->text, 1, n, s);
    const int32_t tail[6] = {t->cursor, t->sel_start, t->sel_end, t->scroll_x, t->scroll_y, t->target_x};
    tesk_fwrite(tail, 4, 6, s);
    return s;
}

void tesk_backup_ttext(ttext* t) {
    if (!t) return;
    tesk_push_undo_state(snapshot(t), t->undo, (int32_t)strlen(t->text) + 1);
}

void tesk_backup_ttext_allow_view(ttext* t) {
    if (!t) return;
    tesk_push_undo_state(snapshot(t), t->undo, 0);
}

int32_t ttext_get_line_number_for_pos(const char* text, int32_t position) {
    int32_t line = 0;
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

void tesk_get_ttextfield_cursor_pos(const ttext* t, int32_t* x, int32_t* y) {
    int32_t cx = 0, cy = 0;
    int32_t tab = std::max(t->tab_w, 4);
    for (int32_t i = 0; i < t->cursor; i++) {
        auto c = (uint8_t)t->text[i];
        if (!c) {
            cx = cy = 0;
            break;
        }
        if (c == '\t')
            cx = (cx / tab + 1) * tab;
        else if (c == '\n')
            cx = 0, cy += t->line_h;
        else
            cx += c >= 128 ? 2 * t->char_w : t->char_w;
    }
    *x = cx;
    *y = cy;
}

int32_t ttext_bound_scrolling_to_cursor(ttext* t, int32_t margin) {
    int32_t w = t->view_w, h = t->view_h;
    int32_t cx, cy;
    tesk_get_ttextfield_cursor_pos(t, &cx, &cy);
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
