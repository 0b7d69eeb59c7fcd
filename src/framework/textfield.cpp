// The editable text field: a GUI element that shows and edits a text buffer, with its
// mouse and key handling, drawing, clipboard copy and paste, and the block-opening test
// behind shift-return.
#include "tesk.h"
#include "ttext_lines.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

// Runs a text field as a GUI element: the handler takes mouse and wheel messages and passes keys
// on to key_event, which routes them to search, command, indent, line-break, typing or movement
// code. Each edit works on the ttext record shared with ttext.cpp, whose cursor, selection ends
// and target_x move together through move_cursor. Undo snapshots are pushed before edits and
// before mouse changes, so each undo step returns to a state seen before an action. The two
// globals keep multi-click and drag state between messages: double_clicked is 1 after a double
// click and 2 after a triple click.
int32_t double_clicked = 0;
// Time of the last drag that moved the cursor; drags closer than 50 of the clock's units to it are
// ignored.
int32_t last_ttext_drag_scroll_t = 0;

namespace {

// Scancodes of the keys that type nothing.
constexpr int32_t KEY_HOME = 74, KEY_PAGE_UP = 75, KEY_DELETE = 76, KEY_END = 77, KEY_PAGE_DOWN = 78;
constexpr int32_t KEY_RIGHT = 79, KEY_LEFT = 80, KEY_DOWN = 81, KEY_UP = 82;

// How long after a double or triple click its selection is kept against a following press, drag or
// click.
constexpr int32_t CLICK_MS = 400;
int32_t double_click_t = 0;

bool held(int32_t key) {
    return tesk_get_key_state(key) != 0;
}

// held accepts any non-zero key state, while pressed needs exactly state 3.
bool pressed(int32_t scancode) {
    return tesk_get_key_state(scancode) == 3;
}

// Floored at 4 so the page size in movement_keys never divides by zero and wheel steps never
// vanish.
int32_t line_height(const ttext* t) {
    return std::max(t->line_h, 4);
}

// A double or triple click still holds its selection.
bool in_multi_click() {
    // The subtraction is done in 64 bits so it cannot overflow when the clock wraps.
    return double_clicked && (int64_t)tesk_get_time() - double_click_t < CLICK_MS;
}

// Turns element coordinates into text coordinates by removing the element's origin and adding the
// scroll.
int32_t position_at_mouse(const tguie* e, const ttext* t, int32_t x, int32_t y) {
    return tesk_get_ttextfield_pos_for_cursor(t, x - e->x + t->scroll_x, y - e->y + t->scroll_y);
}

// Moves the cursor; with shift the selection follows it, otherwise it collapses there.
void move_cursor(ttext* t, int32_t to, bool extend, bool keep_column) {
    to = std::clamp(to, 0, ttext_length(t));
    if (extend) {
        // With no selection yet, the old cursor becomes the anchor: cursor 5 with shift-right
        // gives sel_start 5, sel_end and cursor 6.
        if (t->sel_start == t->sel_end) t->sel_start = t->cursor;
        t->cursor = t->sel_end = to;
    } else {
        t->cursor = t->sel_start = t->sel_end = to;
    }
    // Vertical moves pass keep_column so that, crossing a short line, the cursor returns to its
    // first column on longer ones.
    if (!keep_column) t->target_x = get_line_x(t);
}

// The position on the line `lines` away from the cursor's that is nearest target_x.
int32_t vertical_target(const ttext* t, int32_t lines) {
    int32_t line = ttext_get_line_number_for_pos(t->text, t->cursor) + lines;
    int32_t last = ttext_get_line_number_for_pos(t->text, ttext_length(t));
    // Moves past the first or last line land on the start or the end of the text.
    if (line < 0) return 0;
    if (line > last) return ttext_length(t);
    int32_t start = ttext_get_pos_for_line_number(t->text, line);
    if (t->target_x < 0 && lines > 0) return start;
    return line_x_to_cpos(t, start, t->target_x);
}

// A move to another line first records a view snapshot, and a removal that spans a line break
// records a full one; the loop stops at the NUL, so a count reaching past the end is harmless.
void remove_at_cursor(ttext* t, int32_t first, int32_t count) {
    tesk_backup_ttext_if_editing_newline(t);
    bool line_break = false;
    for (int32_t i = first; i < first + count && t->text[i]; i++)
        line_break |= t->text[i] == '\n';
    if (line_break) tesk_backup_ttext(t);
    ttext_remove_text(t, first, count);
    move_cursor(t, first, false, false);
}

// Tab or shift-tab over the selected lines.
void indent_selection(ttext* t, bool outdent) {
    // Rebuilds the whole text: everything before the first selected line, each selected line with
    // a tab added or one leading space or tab removed, then the rest; both selection ends shift
    // with each change.
    tesk_backup_ttext(t);
    int32_t a = std::min(t->sel_start, t->sel_end), b = std::max(t->sel_start, t->sel_end);
    std::string out(t->text, (size_t)ttext_line_start(t->text, a));
    int32_t s = ttext_line_start(t->text, a);
    int32_t new_a = a, new_b = b;
    for (;;) {
        int32_t e = ttext_line_end(t->text, s);
        std::string line(t->text + s, (size_t)(e - s));
        if (outdent && !line.empty() && (line[0] == ' ' || line[0] == '\t')) {
            line.erase(0, 1);
            // The start shifts only if it lies past the line start, so a selection starting at
            // column 0 takes in the new tab.
            if (a > s) new_a--;
            new_b--;
        } else if (!outdent) {
            line.insert(0, 1, '\t');
            if (a > s) new_a++;
            new_b++;
        }
        out += line;
        // Stops at the text's end or once the next line would start at or after the selection end,
        // so a selection ending at column 0 leaves that line alone: "ab\ncd\n" with b at 6 stops
        // after "cd", as 5 + 1 >= 6.
        if (!t->text[e] || e + 1 >= b) {
            out.append(t->text + e);
            break;
        }
        out += '\n';
        s = e + 1;
    }
    // A result longer than the capacity leaves the text unchanged, though the backup above is
    // already pushed.
    if ((int64_t)out.size() > t->capacity) return;
    memcpy(t->text, out.c_str(), out.size() + 1);
    t->sel_start = std::clamp(new_a, 0, (int32_t)out.size());
    t->cursor = t->sel_end = std::clamp(new_b, 0, (int32_t)out.size());
}

// Return: a line break and the indent of the line it splits; with shift on a line that
// opens a block, an indented inner line and the block's end below it.
void insert_line_break(ttext* t) {
    int32_t start = ttext_line_start(t->text, t->cursor);
    int32_t end = start;
    while (t->text[end] == ' ' || t->text[end] == '\t')
        end++;
    // Copies the leading whitespace of the cursor's line, but no further than the cursor.
    std::string indent(t->text + start, (size_t)(std::min(end, t->cursor) - start));
    // Tested before the selection is deleted, so the word before the cursor decides the block.
    int32_t block = held(TESKKEY_SHIFT) ? start_of_block(t) : 0;
    if (t->sel_start != t->sel_end) ttextfield_delete_selected(t);
    tesk_backup_ttext(t);
    ttext_insert_text_ex(t, ("\n" + indent).c_str(), t->cursor, 1);
    if (!block) return;
    ttext_insert_text_ex(t, "\t", t->cursor, 1);
    // Example: shift-return after "\tif x then" yields "\n\t", then "\t" for the inner line, then
    // "\n\tend" below it.
    std::string closing = "\n" + indent + (block == 1 ? "end" : "until ");
    ttext_insert_text_ex(t, closing.c_str(), t->cursor, 0);
}

void search_key(ttext* t, int32_t key) {
    auto n = (int32_t)strlen(t->search_text);
    // The search cursor is clamped because it may have been left past the end of text that
    // changed.
    t->search_cursor = std::clamp(t->search_cursor, 0, n);
    char* s = t->search_text;
    bool control = held(TESKKEY_CTRL);
    if (control && (key == 'v' || key == 'V')) {
        char* clip = tesk_get_clipboard_text();
        if (clip) {
            char* glyphs = convert_escaped_to_glyphs_ex(clip, nullptr, t->keep_capitals);
            if (glyphs) {
                std::string joined =
                    std::string(s, (size_t)t->search_cursor) + glyphs + (s + t->search_cursor);
                // The joined text is cut to 255 bytes, and the cursor is kept within what remains.
                tesk_strlcpy(s, joined.c_str(), 255);
                t->search_cursor = std::min(t->search_cursor + (int32_t)strlen(glyphs), (int32_t)strlen(s));
                tesk_free(glyphs);
            }
            tesk_free(clip);
        }
    } else if (key == 13) {
        t->searching = 0;
        if (t->search_mode == 0)
            ttext_search_for_string(t, 1);
        else
            ttext_search_for_line(t);
    } else if (key == 27) {
        t->searching = 0;
    } else if (key == 8) {
        if (t->search_cursor > 0) {
            // Moves the tail including its NUL back one byte over the deleted character.
            memmove(s + t->search_cursor - 1, s + t->search_cursor, (size_t)(n - t->search_cursor + 1));
            t->search_cursor--;
        }
    } else if (key >= 16 && key <= 255 && !control) {
        // Typing stops at 253 characters, well inside the buffer.
        if (n < 253) {
            memmove(s + t->search_cursor + 1, s + t->search_cursor, (size_t)(n - t->search_cursor + 1));
            s[t->search_cursor++] = (char)key;
        }
    } else if (key < 0) {
        if (pressed(KEY_DELETE) && t->search_cursor < n)
            memmove(s + t->search_cursor, s + t->search_cursor + 1, (size_t)(n - t->search_cursor));
        if (pressed(KEY_LEFT) && t->search_cursor > 0) t->search_cursor--;
        if (pressed(KEY_RIGHT) && t->search_cursor < n) t->search_cursor++;
    }
}

void open_search(ttext* t, int32_t mode) {
    // The same shortcut again closes the search; line search (mode 1) starts empty, while string
    // search keeps its last text with the cursor at its end.
    if (t->searching && t->search_mode == mode) {
        t->searching = 0;
        return;
    }
    t->searching = 1;
    t->search_mode = mode;
    if (mode == 1) t->search_text[0] = 0;
    t->search_cursor = (int32_t)strlen(t->search_text);
}

void undo_step(ttext* t, bool redo) {
    // Undo first records the present state so edits since the last snapshot are kept;
    // restore_undo_ttext_state does nothing when there is no step and the stack returns null.
    if (!redo) tesk_backup_ttext(t);
    restore_undo_ttext_state(redo ? tesk_redo(t->undo) : tesk_undo(t->undo), t);
}

// Keys with control (or the command key) held.
void command_key(ttext* t, int32_t key) {
    // Lowercased so shifted letters give the same command; shift only matters to 'z', where it
    // selects redo.
    switch (tolower(key)) {
    case '1': ttext_move_line(t, -1); break;
    case '2': ttext_move_line(t, 1); break;
    case 'a':
        t->sel_start = 0;
        t->cursor = t->sel_end = ttext_length(t);
        break;
    case 'b': toggle_block_comment(t); break;
    case 'c': ttextfield_copy(t, 0); break;
    case 'x':
        ttextfield_copy(t, 0);
        ttextfield_delete_selected(t);
        break;
    case 'f': open_search(t, 0); break;
    case 'i':
    case 'l': open_search(t, 1); break;
    case 'g': ttext_search_for_string(t, 1); break;
    case 'd': ttext_duplicate_line(t); break;
    case 'e': move_cursor(t, ttext_line_end(t->text, t->cursor), false, false); break;
    case 'w': move_cursor(t, ttext_line_start(t->text, t->cursor), false, false); break;
    case 'v':
        if (t->sel_start != t->sel_end) ttextfield_delete_selected(t);
        ttextfield_paste(t);
        break;
    case 'z': undo_step(t, held(TESKKEY_SHIFT)); break;
    case 'y': undo_step(t, true); break;
    default: break;
    }
}

// Keys that type nothing: deletion and cursor movement.
void movement_keys(ttext* t, const tguie* e) {
    // Each key's state is tested on its own, so several movement keys pressed in the same frame
    // all act, in this order.
    bool shift = held(TESKKEY_SHIFT), control = held(TESKKEY_CTRL), alt = held(TESKKEY_ALT);
    int32_t length = ttext_length(t);
    if (pressed(KEY_DELETE)) {
        if (t->sel_start != t->sel_end)
            ttextfield_delete_selected(t);
        else if (t->cursor < length)
            remove_at_cursor(t, t->cursor, 1);
    }
    if (pressed(KEY_LEFT)) move_cursor(t, t->cursor + calculate_skip_steps(t, -1), shift, false);
    if (pressed(KEY_RIGHT)) move_cursor(t, t->cursor + calculate_skip_steps(t, 1), shift, false);
    for (int32_t d : {-1, 1}) {
        if (!pressed(d < 0 ? KEY_UP : KEY_DOWN)) continue;
        // Control jumps to the start or end of the text, alt looks for a bookmark, and otherwise
        // the cursor moves one line and keeps its column.
        if (control)
            move_cursor(t, d < 0 ? 0 : length, shift, false);
        else if (alt)
            ttext_search_for_bookmark(t, d);
        else
            move_cursor(t, vertical_target(t, d), shift, true);
    }
    // A page is the view height in lines, at least one: height 200 with line height 12 gives 16
    // lines.
    int32_t page = std::max((e ? e->h : t->view_h) / line_height(t), 1);
    if (pressed(KEY_PAGE_UP)) move_cursor(t, vertical_target(t, -page), shift, true);
    if (pressed(KEY_PAGE_DOWN)) move_cursor(t, vertical_target(t, page), shift, true);
    if (pressed(KEY_HOME)) move_cursor(t, control ? 0 : ttext_line_start(t->text, t->cursor), shift, false);
    if (pressed(KEY_END)) move_cursor(t, control ? length : ttext_line_end(t->text, t->cursor), shift, false);
}

void key_event(ttext* t, const tguie* e, int32_t key) {
    // While searching, every key goes to the search text.
    if (t->searching) {
        search_key(t, key);
        return;
    }
    if (key > 0 && (held(TESKKEY_CTRL) || held(TESKKEY_GUI))) {
        command_key(t, key);
    } else if (key == 8) {
        if (t->sel_start != t->sel_end)
            ttextfield_delete_selected(t);
        else if (t->cursor > 0)
            remove_at_cursor(t, t->cursor - 1, 1);
    } else if (key == 9 && t->sel_start != t->sel_end) {
        indent_selection(t, held(TESKKEY_SHIFT));
    } else if (key == 13 || key == 10) {
        insert_line_break(t);
    } else if (key == 9 || (key >= 16 && key <= 255 && key != 27 && key != 127)) {
        if (t->sel_start != t->sel_end) ttextfield_delete_selected(t);
        ttext_insert_character(t, key);
    } else if (key < 0) {
        movement_keys(t, e);
    }
    // Every key, even one that changed nothing, scrolls the view just enough to show the cursor.
    ttext_bound_scrolling_to_cursor(t, 0);
}

} // namespace

// Links the element and the record both ways, gives the new field keyboard focus, and returns -1
// if no element could be added.
int32_t tesk_gui_add_ttext_field(tbitmap* target, int32_t x, int32_t y, int32_t w, int32_t h, ttext* t) {
    int32_t slot = tesk_add_guie(target, x, y, w, h, GUIE_TEXT_FIELD, vhand_ttextfield);
    tguie* e = tesk_get_gui_element(slot);
    if (!e) return -1;
    e->data = t;
    if (t) t->element = e;
    tesk_gui_set_keyboard_focus(e);
    return slot;
}

void vhand_ttextfield(tguie* e, int32_t x, int32_t y, int32_t buttons, int32_t message) {
    auto* t = static_cast<ttext*>(e ? e->data : nullptr);
    if (!t) return;
    // tesk_backup_ttext compares only the text, so these backups are recorded only when the text
    // has changed since the last snapshot.
    if (message == GUI_PRESS || message == GUI_RELEASE || message == GUI_CLICK || message == GUI_WHEEL)
        tesk_backup_ttext(t);
    int32_t now = tesk_get_time();
    switch (message) {
    case GUI_PRESS:
        tesk_gui_set_keyboard_focus(e);
        // A press soon after a double or triple click keeps that selection instead of collapsing
        // it; shift-press extends the selection.
        if (!in_multi_click()) {
            double_clicked = 0;
            move_cursor(t, position_at_mouse(e, t, x, y), held(TESKKEY_SHIFT), false);
            t->search_found = 0;
        }
        break;
    case GUI_DRAG:
        if (in_multi_click() || (int64_t)now - last_ttext_drag_scroll_t < 50) break;
        last_ttext_drag_scroll_t = now;
        // A drag moves only the cursor and selection end, so the anchor set by the press stays
        // put.
        t->cursor = t->sel_end = std::clamp(position_at_mouse(e, t, x, y), 0, ttext_length(t));
        t->target_x = get_line_x(t);
        break;
    case GUI_DOUBLE_CLICK:
        // A double click arriving just after a triple click is ignored, so the selected line is
        // not cut back to a word.
        if (double_clicked == 2 && in_multi_click()) break;
        ttext_select_from_double_click(t, position_at_mouse(e, t, x, y));
        double_clicked = 1;
        double_click_t = now;
        break;
    case GUI_TRIPLE_CLICK:
        ttext_select_from_triple_click(t, position_at_mouse(e, t, x, y));
        double_clicked = 2;
        double_click_t = now;
        break;
    case GUI_CLICK:
        if (!in_multi_click()) move_cursor(t, position_at_mouse(e, t, x, y), false, false);
        break;
    case GUI_WHEEL: {
        // Two lines per wheel step: y of 1 with line height 12 scrolls 24 pixels; control scrolls
        // sideways, and neither scroll goes below 0.
        int32_t step = y * 2 * line_height(t);
        if (held(TESKKEY_CTRL))
            t->scroll_x = std::max(t->scroll_x - step, 0);
        else
            t->scroll_y = std::max(t->scroll_y - step, 0);
        break;
    }
    // For key messages x carries the key code.
    case GUI_KEY: key_event(t, e, x); break;
    case GUI_DRAW:
        if (e->target) {
            tesk_save_clip(e->target);
            // Clipped to the element so scrolled text cannot draw outside it.
            tesk_set_clip(e->target, e->x, e->y, e->x + e->w, e->y + e->h);
            draw_ttext(e->target, e->x, e->y, e->w, e->h, t);
            tesk_restore_clip(e->target);
        }
        break;
    default: break;
    }
}

// Glyphs advance by the same widths as the position helpers use (tabs to their stops,
// bytes 128..255 twice as wide), so that the cursor block sits on its character.
void draw_ttext(tbitmap* target, int32_t x, int32_t y, int32_t w, int32_t h, ttext* t) {
    if (!target || !t) return;
    // Clears the field's area before drawing.
    tesk_rectfill(target, x, y, x + w - 1, y + h - 1, 0x404040);
    // Falls back to the bold built-in font.
    tpod* font = t->font ? t->font : tesk_font2;
    int32_t px = 0, py = 0;
    char glyph[2] = {0, 0};
    for (const char* p = t->text; *p; p++) {
        auto c = (uint8_t)*p;
        if (c == '\n') {
            px = 0;
            py += line_height(t);
            continue;
        }
        glyph[0] = (char)c;
        // Tabs only advance the pen; every other byte is drawn alone at the position
        // get_char_width gives.
        if (c != '\t')
            tesk_draw_text_ex(target, glyph, font, x - t->scroll_x + px, y - t->scroll_y + py, 0, 0xFFFFFFFF);
        px += get_char_width(t, c, px);
    }
    bool focused = t->element && (t->element->flags & GUIE_FOCUS);
    // The cursor blinks, shown while bit 8 of the clock is clear, and only when the field has
    // focus.
    if (focused && ((tesk_get_time() >> 8) & 1) == 0) {
        int32_t cx, cy;
        tesk_get_ttextfield_cursor_pos(t, &cx, &cy);
        cx += x - t->scroll_x;
        cy += y - t->scroll_y;
        // The cursor block is one character wide and one pixel shorter than a line.
        tesk_rectfill(target, cx, cy, cx + t->char_w - 1, cy + t->line_h - 2, (uint32_t)t->cursor_colour);
    }
}

void ttextfield_copy(ttext* t, int32_t flag) {
    // The ends are sorted and clamped, so a backwards or stale selection still copies the right
    // bytes; an empty one copies nothing.
    int32_t a = std::min(t->sel_start, t->sel_end), b = std::max(t->sel_start, t->sel_end);
    a = std::clamp(a, 0, ttext_length(t));
    b = std::clamp(b, 0, ttext_length(t));
    if (a == b) return;
    std::string selected(t->text + a, (size_t)(b - a));
    char* utf8 = convert_glyphs_to_escaped_ex(selected.c_str(), nullptr, t->keep_capitals);
    if (!utf8) return;
    // Flag 1 uses the preemptive clipboard setter, any other value the plain one.
    if (flag == 1)
        tesk_set_clipboard_text_preemptive(utf8);
    else
        tesk_set_clipboard_text(utf8);
    tesk_free(utf8);
}

void ttextfield_paste(ttext* t) {
    char* clip = tesk_get_clipboard_text();
    if (!clip) return;
    // An empty clipboard inserts nothing and records no snapshot.
    if (clip[0]) {
        tesk_backup_ttext_allow_view(t);
        char* glyphs = convert_escaped_to_glyphs_ex(clip, nullptr, t->keep_capitals);
        if (glyphs) ttext_insert_text_ex(t, glyphs, t->cursor, 1);
        tesk_free(glyphs);
    }
    tesk_free(clip);
}

int32_t start_of_block(const ttext* t) {
    int32_t length = ttext_length(t);
    int32_t cursor = std::clamp(t->cursor, 0, length);
    int32_t end = cursor;
    // Skips spaces and tabs before the cursor, then takes the run of lowercase letters before them
    // as the word.
    while (end > 0 && (t->text[end - 1] == ' ' || t->text[end - 1] == '\t'))
        end--;
    int32_t begin = end;
    while (begin > 0 && t->text[begin - 1] >= 'a' && t->text[begin - 1] <= 'z')
        begin--;
    std::string word(t->text + begin, (size_t)(end - begin));
    // 1 asks for an "end" below the new line, 2 for "until ".
    if (word == "do" || word == "then" || word == "else") return 1;
    if (word == "repeat") return 2;
    // The "function" test only applies at the end of a line.
    if (cursor < length && t->text[cursor] != '\n') return 0;
    const char* p = t->text + ttext_line_start(t->text, cursor);
    while (*p == ' ' || *p == '\t')
        p++;
    // Example: "  local function f()" with the cursor at the line end gives 1.
    if (strncmp(p, "local ", 6) == 0) p += 6;
    return strncmp(p, "function", 8) == 0 ? 1 : 0;
}
