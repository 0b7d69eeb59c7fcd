// Editing a text buffer: inserting and removing with the capacity rule, typed characters
// grouped into undo steps, whole-line moves and block comments, search, bookmarks, word
// and line selection, and the cursor's word steps.
#include "tesk.h"
#include "ttext_lines.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The class of the last typed character: a word typed in a row is one undo step.
int32_t last_typed_class = 0;

// Empties the selection at pos by putting the cursor and both selection ends there, then
// recomputes target_x with get_line_x once all three are in place.
void collapse_at(ttext* t, int32_t pos) {
    t->cursor = t->sel_start = t->sel_end = pos;
    t->target_x = get_line_x(t);
}

// Replaces the whole text with s (never longer than the capacity).
void set_text(ttext* t, const std::string& s) {
    // The buffer must hold capacity + 1 bytes, because at full length the terminator goes to
    // text[capacity]. A longer s is cut silently, and a negative capacity counts as zero, so only
    // the terminator is written.
    size_t n = std::min(s.size(), (size_t)std::max(t->capacity, 0));
    memcpy(t->text, s.data(), n);
    t->text[n] = 0;
}

// Gives the earlier of the two spellings, so "function" followed by either a space or a tab counts
// as a bookmark. Null comes back only when neither occurs after from.
const char* find_bookmark(const char* from) {
    const char* a = strstr(from, "function ");
    const char* b = strstr(from, "function\t");
    if (!a) return b;
    if (!b) return a;
    return std::min(a, b);
}

} // namespace

void ttext_insert_text_ex(ttext* t, const char* s, int32_t position, int32_t move) {
    if (!t || !s) return;
    int32_t length = ttext_length(t);
    // The capacity test counts every byte of s, including the '\r' bytes that are dropped later. A
    // string that would fit once stripped is still refused.
    if (position < 0 || position > length || (int64_t)length + (int64_t)strlen(s) > t->capacity) return;
    std::string joined(t->text, (size_t)position);
    int32_t inserted = 0;
    for (const char* p = s; *p; p++)
        if (*p != '\r') joined += *p, inserted++;
    joined.append(t->text + position);
    // This strips '\r' from the whole text, not only from s, so text that was already in the
    // buffer can get shorter here. For example, "ab" with "x\r\ny" inserted at 1 becomes "ax\nyb"
    // with inserted = 3.
    joined.erase(std::remove(joined.begin(), joined.end(), '\r'), joined.end());
    set_text(t, joined);
    if (move) {
        // The cursor advances by the kept bytes of s whatever position was, and it is capped at
        // capacity.
        t->cursor = std::min(t->capacity, t->cursor + inserted);
        t->sel_start = t->sel_end = t->cursor;
        t->target_x = get_line_x(t);
    }
}

void ttext_insert_text(ttext* t, const char* s, int32_t position) {
    ttext_insert_text_ex(t, s, position, 1);
}

void ttext_insert_character(ttext* t, int32_t ch) {
    if (!t) return;
    int32_t length = ttext_length(t);
    if (length >= t->capacity) return;
    int32_t cls = get_char_cat(ch);
    // Characters of class 1 typed in a row after another class-1 character only take the
    // newline-dependent backup, so the run becomes one undo step. The check t->cursor != 0 makes
    // typing at the very start always take a full backup.
    if (cls == 1 && last_typed_class == 1 && t->cursor != 0)
        tesk_backup_ttext_if_editing_newline(t);
    else
        tesk_backup_ttext(t);
    last_typed_class = cls;
    int32_t at = std::clamp(t->cursor, 0, length);
    // Moves the tail together with its terminator up one byte. For "ab" with the cursor at 1, the
    // bytes "b\0" move to index 2 and the result is "axb" with the cursor at 2. There is room
    // because length < capacity.
    memmove(t->text + at + 1, t->text + at, (size_t)(length - at + 1));
    t->text[at] = (char)ch;
    collapse_at(t, at + 1);
}

// Cuts any range down to the text, makes no undo backup and moves no cursor, so callers handle
// both. For a text of length 5 with first 3 and count 10, count becomes 2 and the call returns 3.
int32_t ttext_remove_text(ttext* t, int32_t first, int32_t count) {
    int32_t length = ttext_length(t);
    first = std::clamp(first, 0, length);
    count = std::clamp(count, 0, length - first);
    memmove(t->text + first, t->text + first + count, (size_t)(length - first - count + 1));
    return length - count;
}

void ttextfield_delete_selected(ttext* t) {
    // This runs even when the selection is empty. The full backup below is taken only when there
    // is something to delete.
    tesk_backup_ttext_if_editing_newline(t);
    if (t->sel_start == t->sel_end) return;
    tesk_backup_ttext(t);
    // The selection can run either way, so its ends are ordered before the cut.
    int32_t a = std::min(t->sel_start, t->sel_end), b = std::max(t->sel_start, t->sel_end);
    ttext_remove_text(t, a, b - a);
    collapse_at(t, std::clamp(a, 0, ttext_length(t)));
}

void ttext_duplicate_line(ttext* t) {
    tesk_backup_ttext_if_editing_newline(t);
    int32_t start = ttext_line_start(t->text, t->cursor);
    int32_t end = ttext_line_end(t->text, start);
    // An empty line is not duplicated, but the newline-dependent backup above has already run.
    if (end == start) return;
    tesk_backup_ttext(t);
    std::string copy(t->text + start, (size_t)(end - start));
    copy += '\n';
    int32_t before = ttext_length(t);
    // The copy goes in above the line with move = 0. For "ab\ncd" with the cursor at 4, the text
    // becomes "ab\ncd\ncd" and the cursor goes to 7, the same column in the lower line. The cursor
    // is left alone when the insert was refused for capacity.
    ttext_insert_text_ex(t, copy.c_str(), start, 0);
    if (ttext_length(t) != before) collapse_at(t, t->cursor + (int32_t)copy.size());
}

void ttext_move_line(ttext* t, int32_t d) {
    tesk_backup_ttext_allow_view(t);
    // Lines without their "\n"; a text that ends with one has an empty remainder after it,
    // which is not a line that moves.
    std::vector<std::string> lines;
    const char* p = t->text;
    for (;;) {
        const char* nl = strchr(p, '\n');
        lines.emplace_back(p, nl ? (size_t)(nl - p) : strlen(p));
        if (!nl) break;
        p = nl + 1;
    }
    auto movable = (int32_t)lines.size() - (lines.back().empty() ? 1 : 0);
    int32_t line = ttext_get_line_number_for_pos(t->text, t->cursor);
    // A d of 0 counts as moving down.
    int32_t other = line + (d < 0 ? -1 : 1);
    // When line is the trailing remainder or the neighbour falls outside the movable lines,
    // nothing changes, although the backup has already been taken.
    if (line >= movable || other < 0 || other >= movable) return;
    int32_t column = t->cursor - ttext_line_start(t->text, t->cursor);
    std::swap(lines[(size_t)line], lines[(size_t)other]);
    std::string joined;
    for (size_t i = 0; i < lines.size(); i++)
        joined += (i ? "\n" : "") + lines[i];
    set_text(t, joined);
    // The column travels with the line's own content. For "a\nbc\n" with the cursor at 3 and d <
    // 0, the result is "bc\na\n" with the cursor at 1.
    collapse_at(t, ttext_get_pos_for_line_number(t->text, other) + column);
}

void toggle_block_comment(ttext* t) {
    tesk_backup_ttext_if_editing_newline(t);
    tesk_backup_ttext(t);
    int32_t a = std::min(t->sel_start, t->sel_end), b = std::max(t->sel_start, t->sel_end);
    if (a == b) a = b = t->cursor;
    std::vector<int32_t> starts;
    // A line is collected when its start is at or before b. A selection that ends at the first
    // byte of a line therefore includes that line: for "x\ny" with a selection of 0..2, the starts
    // are 0 and 2.
    for (int32_t s = ttext_line_start(t->text, a);; s = ttext_line_end(t->text, s) + 1) {
        starts.push_back(s);
        int32_t e = ttext_line_end(t->text, s);
        if (e >= b || !t->text[e]) break;
    }
    bool add = false;
    for (int32_t s : starts)
        if (strncmp(t->text + s, "--", 2) != 0) add = true;
    if (add && (int64_t)ttext_length(t) + 2 * (int64_t)starts.size() > t->capacity) return;

    // From the last line up, so that the earlier starts stay where they are.
    int32_t* marks[3] = {&t->cursor, &t->sel_start, &t->sel_end};
    for (size_t i = starts.size(); i-- > 0;) {
        int32_t s = starts[i];
        if (add) {
            ttext_insert_text_ex(t, "--", s, 0);
            for (int32_t* m : marks)
                if (*m > s) *m += 2;
        } else {
            ttext_remove_text(t, s, 2);
            for (int32_t* m : marks)
                if (*m > s) *m = std::max(s, *m - 2);
        }
    }
}

void ttext_search_for_string(ttext* t, int32_t direction) {
    // An empty search text changes nothing, search_found included. Otherwise search_found is set
    // even when nothing is found.
    if (!t->search_text[0]) return;
    t->search_found = 1;
    int32_t length = ttext_length(t);
    auto n = (int32_t)strlen(t->search_text);
    // After a match, the cursor sits at its start with the match selected, so cursor + n resumes
    // past it. Without a selection the search starts one byte further on.
    int32_t from = t->sel_start == t->sel_end ? t->cursor + 1 : t->cursor + n;
    from = std::clamp(from, 0, length);
    const char* found = strstr(t->text + from, t->search_text);
    // When nothing follows, the search wraps around to the start of the text.
    if (!found) found = strstr(t->text, t->search_text);
    if (!found) return;
    auto at = (int32_t)(found - t->text);
    t->cursor = t->sel_start = at;
    t->sel_end = at + n;
    t->target_x = get_line_x(t);
    ttext_bound_scrolling_to_cursor(t, 52);
}

void ttext_search_for_line(ttext* t) {
    int32_t line = atoi(t->search_text);
    // search_text is read as a 1-based line number. So "12" goes to line index 11, while 0,
    // negative numbers and non-numbers go to the first line.
    collapse_at(t, ttext_get_pos_for_line_number(t->text, std::max(line - 1, 0)));
    ttext_bound_scrolling_to_cursor(t, 52);
}

void ttext_search_for_bookmark(ttext* t, int32_t d) {
    int32_t length = ttext_length(t);
    int32_t to = -1;
    if (d > 0) {
        // Starting at cursor + 3 skips matches that begin at the cursor or in the two bytes after
        // it. With the cursor at 10, the forward search begins at 13.
        int32_t from = t->cursor + 3;
        if (from <= length)
            if (const char* f = find_bookmark(t->text + from)) to = (int32_t)(f - t->text);
    } else {
        // Keeps the last match that starts at or before cursor - 2, which is 8 for a cursor at 10.
        // A d of 0 searches backward, and when no match is found the cursor stays.
        for (const char* f = find_bookmark(t->text); f && f - t->text <= t->cursor - 2;
             f = find_bookmark(f + 1))
            to = (int32_t)(f - t->text);
    }
    if (to >= 0) collapse_at(t, to);
}

void ttext_select_from_double_click(ttext* t, int32_t pos) {
    t->search_text[0] = 0;
    t->search_found = 0;
    int32_t length = ttext_length(t);
    if (length == 0) return;
    // A click past the end selects the run that holds the last byte.
    pos = std::clamp(pos, 0, length - 1);
    int32_t cls = get_char_cat((uint8_t)t->text[pos]);
    int32_t a = pos, b = pos + 1;
    // Grows the selection both ways over neighbours of the clicked byte's class. For example, in
    // "ab cd" a click at 4 selects 3..5, provided the letters share a class and the space differs.
    while (a > 0 && get_char_cat((uint8_t)t->text[a - 1]) == cls)
        a--;
    while (b < length && get_char_cat((uint8_t)t->text[b]) == cls)
        b++;
    t->sel_start = a;
    t->cursor = t->sel_end = b;
    t->target_x = get_line_x(t);
}

void ttext_select_from_triple_click(ttext* t, int32_t pos) {
    t->search_text[0] = 0;
    t->search_found = 0;
    pos = std::clamp(pos, 0, ttext_length(t));
    int32_t a = ttext_line_start(t->text, pos);
    int32_t b = ttext_line_end(t->text, pos);
    // The line's '\n' is selected too, so the cursor ends up at the start of the next line.
    if (t->text[b] == '\n') b++;
    t->sel_start = a;
    t->cursor = t->sel_end = b;
    t->target_x = get_line_x(t);
}

int32_t calculate_skip_steps(const ttext* t, int32_t d) {
    int32_t length = ttext_length(t);
    int32_t p = std::clamp(t->cursor, 0, length);
    // Ctrl is read at call time. Without it the step is one byte, or 0 at the edge of the text.
    if (!tesk_get_key_state(TESKKEY_CTRL)) {
        if (d < 0) return p > 0 ? -1 : 0;
        return p < length ? 1 : 0;
    }
    // Over blanks first, then over the run of the first non-blank character's class.
    d = d < 0 ? -1 : 1;
    int32_t run = 0;
    for (int32_t q = p;; q += d) {
        // Stepping back, the byte tested is the one before q. q - p is the signed count returned:
        // two same-class bytes before the cursor at 6, followed by a byte of another class, give
        // -2.
        int32_t at = d < 0 ? q - 1 : q;
        if (at < 0 || at >= length) return q - p;
        int32_t cls = get_char_cat((uint8_t)t->text[at]);
        if (run && cls != run) return q - p;
        // A class of 0 leaves run unset, so such bytes are passed over until a nonzero class
        // starts the run.
        if (!run) run = cls;
    }
}
