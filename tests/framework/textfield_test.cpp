// The text-field element: typed keys and commands routed through the GUI, the block
// opener behind shift-return, the search entry, undo, and drawing.
#include "tesk.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>

namespace {

constexpr int32_t LEFT_CTRL = 224, LEFT_SHIFT = 225;

struct TextField : testing::Test {
    // The text under test; TearDown destroys it after the GUI has exited.
    ttext* t = nullptr;
    int32_t slot = -1;
    // The pixel sizes set here fix the cursor columns and the drawn glyph area that the tests
    // below check.
    void SetUp() override {
        tesk_keys_init();
        tesk_gui_init();
        tesk_gui_clear();
        t = tesk_create_ttext(nullptr, 1000);
        t->char_w = 4;
        t->line_h = 6;
        t->tab_w = 16;
        // The 128 by 60 field at the origin is the one element added after the clear, and it takes
        // keyboard focus.
        slot = tesk_gui_add_ttext_field(nullptr, 0, 0, 128, 60, t);
    }
    void TearDown() override {
        tesk_gui_exit();
        tesk_destroy_ttext(t);
        // Clearing the key table again keeps a held modifier from leaking into the next test.
        tesk_keys_init();
    }
    void type(const std::string& keys) {
        for (char c : keys)
            tesk_gui_key_event((uint8_t)c);
    }
    void command(char key, bool shift = false) {
        // Control is held only for this one event, so text typed afterwards is inserted rather
        // than run as a command.
        teskkey[LEFT_CTRL] = 1;
        teskkey[LEFT_SHIFT] = shift;
        tesk_gui_key_event(key);
        teskkey[LEFT_CTRL] = teskkey[LEFT_SHIFT] = 0;
    }
    // A key that types nothing, pressed this frame.
    void press(int32_t scancode, bool shift = false) {
        teskkey[scancode] = 3;
        teskkey[LEFT_SHIFT] = shift;
        // -1 carries no character, so only the pressed scancode in the key table drives the move.
        tesk_gui_key_event(-1);
        teskkey[scancode] = teskkey[LEFT_SHIFT] = 0;
    }
};

TEST_F(TextField, TypingReturnAndUndo) {
    ASSERT_GE(slot, 0);
    EXPECT_EQ(t->element, tesk_get_gui_element(slot));
    EXPECT_EQ(tesk_gui_get_keyboard_focus(), t->element);
    type("  if x then");
    // Shift-return opens a block: an indented empty line and an "end" matching the first line's
    // two blanks. The cursor lands at 15: twelve bytes for the first line and its newline, then
    // three for the blanks and tab.
    teskkey[LEFT_SHIFT] = 1;
    type("\r");
    teskkey[LEFT_SHIFT] = 0;
    EXPECT_STREQ(t->text, "  if x then\n  \t\n  end");
    EXPECT_EQ(t->cursor, 15);
    type("y");
    // A plain return repeats the current line's indentation.
    type("\r");
    EXPECT_STREQ(t->text, "  if x then\n  \ty\n  \t\n  end");

    // The new line was its own undo step, so one undo removes just that line.
    command('z');
    EXPECT_STREQ(t->text, "  if x then\n  \ty\n  end");
    command('z', true); // redo
    EXPECT_STREQ(t->text, "  if x then\n  \ty\n  \t\n  end");

    // Backspace joins the lines again; home and end go to the line's ends.
    type("\b");
    EXPECT_STREQ(t->text, "  if x then\n  \ty\n  \n  end");
    // The backspace left the cursor at 19, after the line's two blanks. The line starts at 17,
    // because "  \ty\n" adds five bytes to 12.
    press(74);
    EXPECT_EQ(t->cursor, 17);
    press(77, true);
    EXPECT_EQ(t->sel_start, 17);
    EXPECT_EQ(t->sel_end, 19);
    type("z"); // replaces the selection
    EXPECT_STREQ(t->text, "  if x then\n  \ty\nz\n  end");
    press(82); // up: to the line above, as near the column as it goes
    // The cursor sat at column 1 after "z", and the line above starts at 12, so it moves to 13.
    EXPECT_EQ(t->cursor, 13);
}

TEST_F(TextField, CommandsAndSearch) {
    type("local a\nlocal b");
    command('a');
    EXPECT_EQ(t->sel_start, 0);
    // "local a\nlocal b" is 15 bytes.
    EXPECT_EQ(t->sel_end, 15);
    command('b');
    // Each line gains "--", adding 4 bytes, so the selection grows to 19.
    EXPECT_STREQ(t->text, "--local a\n--local b");
    EXPECT_EQ(t->sel_end, 19);
    command('c');
    command('v'); // pastes over the selection: the same text
    EXPECT_STREQ(t->text, "--local a\n--local b");

    t->cursor = t->sel_start = t->sel_end = 0;
    command('f');
    EXPECT_EQ(t->searching, 1);
    type("b\r");
    EXPECT_EQ(t->searching, 0);
    // The only "b" is at 18: the second line starts at 10, and "--local " is 8 bytes long.
    EXPECT_EQ(t->sel_start, 18);
    command('l');
    type("1\r");
    EXPECT_EQ(t->cursor, 0);
    command('d');
    EXPECT_STREQ(t->text, "--local a\n--local a\n--local b");
}

TEST(StartOfBlock, Answers) {
    struct {
        const char* text;
        int32_t cursor; // -1: the end
        int32_t answer;
    } cases[] = {
        {"for i = 1, 3 do", -1, 1},
        {"if a then  ", -1, 1},
        {"else", -1, 1},
        {"repeat", -1, 2},
        {"  local function f()", -1, 1},
        {"function f() x()\nend", 16, 1},
        {"x = 1", -1, 0},
        {"undo", -1, 0},
        {"function f()", 4, 0},
    };
    for (auto c : cases) {
        ttext* t = tesk_create_ttext(nullptr, 100);
        strcpy(t->text, c.text);
        // A case cursor of 4 falls inside "function", which gives 0.
        t->cursor = c.cursor < 0 ? (int32_t)strlen(c.text) : c.cursor;
        EXPECT_EQ(start_of_block(t), c.answer) << c.text;
        tesk_destroy_ttext(t);
    }
}

TEST_F(TextField, Draws) {
    tesk_text_init();
    tbitmap* page = tesk_create_bitmap(128, 128, 8);
    tesk_get_gui_element(slot)->target = page;
    type("ab");
    tesk_gui_message(slot, GUI_DRAW);
    // Row 59 is the field's last row, and row 60 lies just outside it.
    EXPECT_EQ(page->rows[59][127], 0x40); // the field's background
    EXPECT_EQ(page->rows[60][0], 0);      // clipped to the element
    int32_t ink = 0;
    // Two glyphs of width 4 and height 6 cover the top-left 8 by 6 pixels.
    for (int y = 0; y < 6; y++)
        for (int x = 0; x < 8; x++)
            ink += page->rows[y][x] != 0x40;
    EXPECT_GT(ink, 0);
    tesk_destroy_bitmap(page);
    tesk_text_exit();
}

} // namespace
