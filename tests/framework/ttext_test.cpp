// The text buffer: its snapshots, line helpers and scrolling to the cursor.
#include "tesk.h"

#include <gtest/gtest.h>
#include <cstring>

namespace {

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
    EXPECT_GT(t->undo->undo->length, 0);
    int32_t recorded = t->undo->undo->length;
    t->cursor = 1;
    tesk_backup_ttext(t);
    EXPECT_EQ(t->undo->undo->length, recorded);
    tesk_backup_ttext_allow_view(t);
    EXPECT_GT(t->undo->undo->length, recorded);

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

} // namespace
