// The text buffer: its snapshots and their restore, line helpers, pixel positions with
// tabs and double-width bytes, scrolling to the cursor, and the editing operations.
#include "tesk.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>

namespace {

// Undo records on a patch stream (each patch followed by its length).
int32_t records(const tbuffer* stream) {
    int32_t n = 0;
    for (int32_t end = stream->length; end >= 4; n++) {
        int32_t len;
        memcpy(&len, stream->data + end - 4, 4);
        end -= 4 + len;
    }
    return n;
}

ttext* with_text(const char* s, int32_t capacity = 200) {
    ttext* t = tesk_create_ttext(nullptr, capacity);
    strcpy(t->text, s);
    t->char_w = 4;
    t->line_h = 6;
    t->tab_w = 16;
    return t;
}

void select(ttext* t, int32_t a, int32_t b) {
    t->sel_start = a;
    t->cursor = t->sel_end = b;
}

TEST(TextBuffer, LinesAndPositions) {
    const char* text = "one\ntwo\n\nfour";
    struct {
        int32_t pos, line;
    } lines[] = {{0, 0}, {3, 0}, {4, 1}, {8, 2}, {9, 3}, {100, 3}};
    for (auto c : lines)
        EXPECT_EQ(ttext_get_line_number_for_pos(text, c.pos), c.line) << c.pos;
    struct {
        int32_t line, pos;
    } starts[] = {{0, 0}, {1, 4}, {2, 8}, {3, 9}, {4, 13}, {9, 13}};
    for (auto c : starts)
        EXPECT_EQ(ttext_get_pos_for_line_number(text, c.line), c.pos) << c.line;
}

TEST(TextBuffer, PixelsAndPositions) {
    // Tabs stop every 16 pixels, bytes 128..255 are 8 wide, others 4.
    ttext* t = with_text("a\tb\xe0z\nxy");
    struct {
        int32_t x, y, pos;
    } at[] = {
        {0, 0, 0},   // the top row gives the start, as does any y at or above 0
        {50, -3, 0}, //
        {0, 6, 6},   // second line
        {3, 7, 6},   // not yet past x
        {4, 7, 7},   //
        {100, 7, 8}, // the end of the line
        {100, 60, 8} // past the last line: the end of the text
    };
    for (auto c : at)
        EXPECT_EQ(tesk_get_ttextfield_pos_for_cursor(t, c.x, c.y), c.pos) << c.x << "," << c.y;
    // Along the first line: a 4, tab to 16, b to 20, the double byte to 28, z to 32.
    struct {
        int32_t x, pos;
    } along[] = {{3, 0}, {4, 1}, {15, 1}, {16, 2}, {19, 2}, {20, 3}, {27, 3}, {28, 4}, {99, 5}};
    for (auto c : along)
        EXPECT_EQ(line_x_to_cpos(t, 0, c.x), c.pos) << c.x;
    EXPECT_EQ(get_char_width(t, '\t', 5), 11);
    EXPECT_EQ(get_char_width(t, 0xe0, 0), 8);
    t->tab_w = 2; // counts as 4
    EXPECT_EQ(get_char_width(t, '\t', 5), 3);
    t->tab_w = 16;

    t->cursor = 4;
    int32_t x, y;
    tesk_get_ttextfield_cursor_pos(t, &x, &y);
    EXPECT_EQ(x, 28);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(get_line_x(t), 28);
    t->cursor = 7;
    tesk_get_ttextfield_cursor_pos(t, &x, &y);
    EXPECT_EQ(x, 4);
    EXPECT_EQ(y, 6);
    EXPECT_EQ(get_line_cpos(t), 1);
    t->cursor = 50; // past the end of the text
    tesk_get_ttextfield_cursor_pos(t, &x, &y);
    EXPECT_EQ(x + y, 0);
    tesk_destroy_ttext(t);
}

TEST(TextBuffer, SnapshotsAndScrolling) {
    ttext* t = tesk_create_ttext(nullptr, 100);
    ASSERT_NE(t->text, nullptr);
    EXPECT_EQ(t->capacity, 100);
    EXPECT_EQ(t->undo->tail, 24);
    strcpy(t->text, "a\n\tb\xe0");
    t->cursor = 5;
    t->char_w = 4;
    t->line_h = 6;
    t->tab_w = 16;
    int32_t x, y;
    tesk_get_ttextfield_cursor_pos(t, &x, &y);
    EXPECT_EQ(x, 16 + 4 + 8);
    EXPECT_EQ(y, 6);

    // A move of the cursor alone records nothing, unless the view counts.
    tesk_backup_ttext(t);
    EXPECT_EQ(records(t->undo->undo), 1);
    t->cursor = 1;
    tesk_backup_ttext(t);
    EXPECT_EQ(records(t->undo->undo), 1);
    tesk_backup_ttext_allow_view(t);
    EXPECT_EQ(records(t->undo->undo), 2);
    // A view-keeping snapshot when the cursor changes line, once.
    t->cursor = 3;
    tesk_backup_ttext_if_editing_newline(t);
    tesk_backup_ttext_if_editing_newline(t);
    EXPECT_EQ(records(t->undo->undo), 3);
    EXPECT_EQ(t->backup_lines, 1);

    t->view_w = 20;
    t->view_h = 6;
    t->cursor = 5;
    ttext_bound_scrolling_to_cursor(t, 0);
    EXPECT_EQ(t->scroll_y, 6);
    EXPECT_EQ(t->scroll_x, 28 + 4 - 20);
    t->cursor = 0;
    ttext_bound_scrolling_to_cursor(t, 0);
    EXPECT_EQ(t->scroll_x, 0);
    EXPECT_EQ(t->scroll_y, 0);
    tesk_destroy_ttext(t);
    tesk_destroy_ttext(nullptr);
}

TEST(TextBuffer, TypingGroupsWordsIntoUndoSteps) {
    ttext* t = with_text("");
    for (const char* p = "hello world"; *p; p++)
        ttext_insert_character(t, *p);
    EXPECT_STREQ(t->text, "hello world");
    EXPECT_EQ(t->cursor, 11);
    // The blank and the word after it each start a step.
    EXPECT_EQ(records(t->undo->undo), 2);
    const char* expected[] = {"hello ", "hello", ""};
    for (const char* e : expected) {
        tesk_backup_ttext(t);
        restore_undo_ttext_state(tesk_undo(t->undo), t);
        EXPECT_STREQ(t->text, e);
    }
    restore_undo_ttext_state(tesk_redo(t->undo), t);
    EXPECT_STREQ(t->text, "hello");
    EXPECT_EQ(t->cursor, 5); // the tail came back with the text
    // A new line is a step of its own.
    t->cursor = 5;
    ttext_insert_character(t, '\n');
    ttext_insert_character(t, 'x');
    EXPECT_STREQ(t->text, "hello\nx");
    tesk_destroy_ttext(t);

    // A full buffer drops the typed character.
    t = with_text("abc", 3);
    t->cursor = 3;
    ttext_insert_character(t, 'd');
    EXPECT_STREQ(t->text, "abc");
    tesk_destroy_ttext(t);
}

TEST(TextBuffer, InsertAndRemove) {
    ttext* t = with_text("0123456789", 12);
    struct {
        const char* s;
        int32_t at;
        const char* result;
        int32_t cursor;
    } cases[] = {
        {"ab", 10, "0123456789ab", 2}, // fills the capacity exactly (cursor was 0)
        {"c", 0, "0123456789ab", 2},   // one byte over: nothing changes
        {"x", -1, "0123456789ab", 2},
        {"x", 13, "0123456789ab", 2},
    };
    for (auto c : cases) {
        ttext_insert_text(t, c.s, c.at);
        EXPECT_STREQ(t->text, c.result) << c.s;
        EXPECT_EQ(t->cursor, c.cursor) << c.s;
    }
    EXPECT_EQ(ttext_remove_text(t, 2, 3), 9);
    EXPECT_STREQ(t->text, "0156789ab");
    EXPECT_EQ(ttext_remove_text(t, 7, 50), 7);
    EXPECT_STREQ(t->text, "0156789");
    tesk_destroy_ttext(t);

    // Pasting text with CRLF line ends stores LF only; the cursor ends after it.
    t = with_text("[]");
    t->cursor = 1;
    tesk_set_clipboard_text("one\r\ntwo\r\n");
    ttextfield_paste(t);
    EXPECT_STREQ(t->text, "[one\ntwo\n]");
    EXPECT_EQ(t->cursor, 9);
    EXPECT_EQ(t->sel_start, 9);
    // Copy goes out as UTF-8.
    strcpy(t->text, "a\x9a");
    select(t, 0, 2);
    ttextfield_copy(t, 0);
    char* clip = tesk_get_clipboard_text();
    EXPECT_STREQ(clip, "a\xe3\x81\x82");
    tesk_free(clip);
    ttextfield_delete_selected(t);
    EXPECT_STREQ(t->text, "");
    tesk_destroy_ttext(t);
}

TEST(TextBuffer, LinesCommentsAndSelection) {
    ttext* t = with_text("a\n--b\nc");
    select(t, 0, 7);
    toggle_block_comment(t);
    EXPECT_STREQ(t->text, "--a\n----b\n--c");
    EXPECT_EQ(t->sel_start, 0);
    EXPECT_EQ(t->sel_end, 13);
    toggle_block_comment(t);
    EXPECT_STREQ(t->text, "a\n--b\nc");
    EXPECT_EQ(t->sel_end, 7);
    // Without a selection: the cursor's line.
    select(t, 3, 3);
    toggle_block_comment(t);
    EXPECT_STREQ(t->text, "a\nb\nc");
    EXPECT_EQ(t->cursor, 2);

    select(t, 3, 3);
    ttext_duplicate_line(t);
    EXPECT_STREQ(t->text, "a\nb\nb\nc");
    EXPECT_EQ(t->cursor, 5);
    ttext_move_line(t, -1);
    EXPECT_STREQ(t->text, "a\nb\nb\nc"); // the same line above
    EXPECT_EQ(t->cursor, 3);
    ttext_move_line(t, 1);
    EXPECT_EQ(t->cursor, 5);
    ttext_move_line(t, 1);
    EXPECT_STREQ(t->text, "a\nb\nc\nb");
    EXPECT_EQ(t->cursor, 7);
    ttext_move_line(t, 1); // already the last line
    EXPECT_STREQ(t->text, "a\nb\nc\nb");
    select(t, 0, 0);
    ttext_move_line(t, -1);
    EXPECT_STREQ(t->text, "a\nb\nc\nb");

    strcpy(t->text, "x = foo_bar(12)\nnext");
    ttext_select_from_double_click(t, 6);
    EXPECT_EQ(t->sel_start, 4);
    EXPECT_EQ(t->sel_end, 11);
    ttext_select_from_double_click(t, 11);
    EXPECT_EQ(t->sel_start, 11);
    EXPECT_EQ(t->sel_end, 12);
    ttext_select_from_triple_click(t, 3);
    EXPECT_EQ(t->sel_start, 0);
    EXPECT_EQ(t->sel_end, 16);

    // Word steps with control: blanks, then a run of one class.
    t->cursor = 0;
    EXPECT_EQ(calculate_skip_steps(t, -1), 0);
    EXPECT_EQ(calculate_skip_steps(t, 1), 1);
    teskkey[224] = 1;
    EXPECT_EQ(calculate_skip_steps(t, 1), 1);
    t->cursor = 1;
    EXPECT_EQ(calculate_skip_steps(t, 1), 2);
    t->cursor = 11;
    EXPECT_EQ(calculate_skip_steps(t, -1), -7);
    teskkey[224] = 0;
    tesk_destroy_ttext(t);
}

TEST(TextBuffer, SearchAndBookmarks) {
    ttext* t = with_text("foo bar foo\nfunction f()\nfunction\tg()");
    strcpy(t->search_text, "foo");
    ttext_search_for_string(t, 1);
    EXPECT_EQ(t->cursor, 8);
    EXPECT_EQ(t->sel_end, 11);
    EXPECT_EQ(t->search_found, 1);
    ttext_search_for_string(t, 1); // past the last one: wraps to the first
    EXPECT_EQ(t->cursor, 0);
    EXPECT_EQ(t->sel_end, 3);
    strcpy(t->search_text, "nowhere");
    ttext_search_for_string(t, 1);
    EXPECT_EQ(t->cursor, 0);

    strcpy(t->search_text, "3");
    ttext_search_for_line(t);
    EXPECT_EQ(t->cursor, 25);

    t->cursor = 0;
    ttext_search_for_bookmark(t, 1);
    EXPECT_EQ(t->cursor, 12);
    ttext_search_for_bookmark(t, 1);
    EXPECT_EQ(t->cursor, 25);
    ttext_search_for_bookmark(t, 1);
    EXPECT_EQ(t->cursor, 25);
    ttext_search_for_bookmark(t, -1);
    EXPECT_EQ(t->cursor, 12);
    tesk_destroy_ttext(t);
}

TEST(TextBuffer, RestoreIsBoundedByTheCapacity) {
    // A caller's block of capacity 8 (+1) and a snapshot holding more text.
    char block[9 + 4];
    memset(block, 'z', sizeof block);
    block[0] = 0;
    ttext* t = tesk_create_ttext(block, 8);
    std::string text = "0123456789abcdef";
    tbuffer* s = tesk_create_buffer(64);
    tesk_fwrite(text.c_str(), 1, text.size() + 1, s);
    const int32_t tail[6] = {16, 3, 40, 7, 9, -5};
    tesk_fwrite_int32s(s, tail, 6);
    restore_undo_ttext_state(s, t);
    EXPECT_STREQ(t->text, "01234567");
    EXPECT_EQ(block[9], 'z');
    EXPECT_EQ(t->cursor, 8);
    EXPECT_EQ(t->sel_start, 3);
    EXPECT_EQ(t->sel_end, 8);
    EXPECT_EQ(t->scroll_x, 7);
    EXPECT_EQ(t->target_x, -5);
    // A snapshot without a NUL or a tail: the bytes it has, the rest as zeros.
    s->length = 5;
    restore_undo_ttext_state(s, t);
    EXPECT_STREQ(t->text, "01234");
    EXPECT_EQ(t->cursor, 0);
    restore_undo_ttext_state(nullptr, t);
    EXPECT_STREQ(t->text, "01234");
    tesk_destroy_buffer(s);
    tesk_destroy_ttext(t);
}

} // namespace
