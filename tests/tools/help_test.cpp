// The help topics: the generated page table keeps its shape and 32-column lines, each
// lookup prints the right pages (shared words, glyph words, operators, wrong case, words
// in angle brackets), below the console text or page by page from the code editor, and
// the pictures are drawn into lines of their own.
#include "shell_fixture.h"
#include "tools.h"

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct printed_line {
    std::string text;
    int32_t colour;
    bool operator==(const printed_line&) const = default;
};
void PrintTo(const printed_line& l, std::ostream* os) {
    *os << l.colour << ":\"" << l.text << "\"";
}
std::vector<printed_line> printed;

void record(const char* text, int32_t, int32_t, int32_t colour) {
    printed.push_back({text, colour});
}

// The page whose first topic word this is.
const help_page* page_of(const char* first_word) {
    for (int32_t i = 0; i < help_page_count; i++)
        if (!strcmp(help_pages[i].words[0], first_word)) return &help_pages[i];
    return nullptr;
}

// The lines a page prints (its pictures take none in these lookups).
std::vector<printed_line> lines_of(const help_page* page) {
    std::vector<printed_line> out;
    for (int32_t i = 0; page && i < page->line_count; i++)
        if (!page->lines[i].drawing) out.push_back({page->lines[i].text, page->lines[i].colour});
    return out;
}

int32_t columns(const char* text) {
    int32_t n = 0;
    for (const auto* p = reinterpret_cast<const uint8_t*>(text); *p; p++)
        n += *p >= 0x80 ? 2 : 1;
    return n;
}

struct Help : ShellMachine {
    void SetUp() override {
        ShellMachine::SetUp();
        printed.clear();
        draw_console_text_hook = record;
    }
    void TearDown() override {
        draw_console_text_hook = nullptr;
        ShellMachine::TearDown();
    }
    // The pages of these first words, in order, then the closing empty line.
    static std::vector<printed_line> pages(std::initializer_list<const char*> first_words) {
        std::vector<printed_line> out;
        for (const char* w : first_words) {
            std::vector<printed_line> lines = lines_of(page_of(w));
            out.insert(out.end(), lines.begin(), lines.end());
        }
        out.push_back({"", 6});
        return out;
    }
};

TEST_F(Help, TableHasItsPagesInOrderAndFitsTheConsole) {
    ASSERT_EQ(help_page_count, 129);
    struct {
        int32_t index;
        const char* first_word;
    } order[] = {{0, "about"},  {1, "audio"},    {17, "<"},     {20, "sfx"},    {23, "glyphs"},
                 {25, "help"},  {39, "bxor"},    {51, "\\"},    {57, "system"}, {81, "pget"},
                 {82, "print"}, {127, "trovia"}, {128, "login"}};
    for (auto o : order)
        EXPECT_STREQ(help_pages[o.index].words[0], o.first_word) << o.index;

    int32_t pictures = 0;
    for (int32_t i = 0; i < help_page_count; i++) {
        const help_page& page = help_pages[i];
        ASSERT_GT(page.line_count, 0) << page.words[0];
        for (int32_t l = 0; l < page.line_count; l++) {
            const help_line& line = page.lines[l];
            pictures += line.drawing != 0;
            if (line.drawing) continue;
            EXPECT_LE(columns(line.text), 32) << line.text;
            EXPECT_TRUE(line.colour == 6 || line.colour == 7 || line.colour == 12 || line.colour == 13 ||
                        line.colour == 14)
                << line.text;
            // Headings and sub-headings carry the glyph 0x80, further heading lines blanks.
            if (line.colour == 14) {
                EXPECT_TRUE(!strncmp(line.text, "\x80 ", 2) || !strncmp(line.text, "   ", 3)) << line.text;
            }
        }
    }
    EXPECT_EQ(pictures, 5);
    for (const char* w : {"cos", "atan2", "pal", "fillp", "glyphs"}) {
        const help_page* page = page_of(w);
        bool drawn = false;
        for (int32_t l = 0; page && l < page->line_count; l++)
            drawn |= page->lines[l].drawing != 0;
        EXPECT_TRUE(drawn) << w;
    }
}

TEST_F(Help, CreditsNameTheLibrariesUsed) {
    std::string text;
    for (const printed_line& l : lines_of(page_of("about")))
        text += l.text + "\n";
    EXPECT_EQ(text.rfind("\x80 qubi-6 0.2.5g\n", 0), 0u) << text;
    for (const char* library : {"sdl2", "libpng", "zlib", "giflib", "lz4", "minizip"})
        EXPECT_NE(text.find(library), std::string::npos) << library;
}

TEST_F(Help, WordsPrintTheirPages) {
    struct {
        const char* word;
        std::initializer_list<const char*> pages;
    } cases[] = {
        {"sfx", {"audio", "sfx"}}, // the audio list, then the sfx page
        {"~=", {"<", "bxor"}},     // logic, then bxor
        {"glyphs", {"glyphs"}},    {"\x8b", {"glyphs"}}, {"\x80", {"glyphs"}}, {"\x99", {"glyphs"}},
        {"qubi-6", {"about"}},     {"<<>", {"rotl"}},    {"\\", {"\\"}},       {"#", {"#"}},
        {"t", {"time"}},           {"s", {"trovia"}},
    };
    for (const auto& c : cases) {
        printed.clear();
        print_help_topic(c.word);
        // The empty lines a picture takes are printed in colour 0.
        std::erase_if(printed, [](const printed_line& l) { return l.colour == 0; });
        EXPECT_EQ(printed, pages(c.pages)) << c.word;
    }
}

TEST_F(Help, UnknownWordsAndBracketedWords) {
    struct {
        const char* word;
        std::vector<printed_line> lines;
    } cases[] = {
        {"Sfx", {{"topic not found:", 13}, {"Sfx", 6}}},
        {"", {{"topic not found:", 13}, {"", 6}}},
        {"\x9a", {{"topic not found:", 13}, {"\x9a", 6}}},
        {"<gfx>", {{"type the topic without <>. e.g.:", 13}, {"help gfx", 6}}},
        {"<nothing>", {{"type the topic without <>. e.g.:", 13}, {"help gfx", 6}}},
    };
    for (const auto& c : cases) {
        printed.clear();
        print_help_topic(c.word);
        EXPECT_EQ(printed, c.lines) << c.word;
    }
}

// A lookup by word starts on the line after the console's text and keeps it; a lookup
// from the code editor clears the page before each page it prints.
TEST_F(Help, ByWordKeepsTheConsoleTextFromTheEditorClears) {
    tbitmap* page = tesk_create_bitmap(128, 128, 8);
    tesk_clear_bitmap(page);
    qstate.screen_page[0] = qstate.draw_target = page;
    page->rows[0][0] = 7; // earlier console text
    qstate.draw_state[DS_CURSOR_Y] = 6;

    print_help_topic("sqrt");
    EXPECT_EQ(page->rows[0][0], 7);
    // One line skipped, the page's lines and the closing empty line.
    EXPECT_EQ(qstate.draw_state[DS_CURSOR_Y], 6 + 6 * int32_t(1 + printed.size()));

    strcpy(current_code_tab->text, "x=sfx(1)");
    current_code_tab->cursor = 3;
    printed.clear();
    print_help_topic(nullptr);
    EXPECT_EQ(page->rows[0][0], 0);
    EXPECT_EQ(printed, pages({"audio", "sfx"}));
    // The last page was printed from the top after the clear.
    EXPECT_EQ(qstate.draw_state[DS_CURSOR_Y], 6 * int32_t(lines_of(page_of("sfx")).size() + 1));
    qstate.screen_page[0] = qstate.draw_target = nullptr;
    tesk_destroy_bitmap(page);
}

TEST_F(Help, WordUnderTheCursor) {
    struct {
        const char* text;
        int32_t cursor;
        const char* heading; // first line printed, or null for nothing
        const char* message;
    } cases[] = {
        {"x=abs(y)", 2, "\x80 abs(x)", ""}, // on the first letter
        {"x=abs(y)", 4, "\x80 abs(x)", ""}, // on the last letter
        {"abs", 3, "\x80 abs(x)", ""},      // just after the word, at the end
        {"a<<>b", 1, "\x80 rotl(x,n) x<<>n", ""},
        {"x(", 1, "topic not found:", ""}, // a bracket alone is no topic
        {"a\nb", 1, nullptr, "no help topic under cursor"},
        {"", 0, nullptr, "no help topic under cursor"},
    };
    for (const auto& c : cases) {
        printed.clear();
        app.message[0] = 0;
        strcpy(current_code_tab->text, c.text);
        current_code_tab->cursor = c.cursor;
        print_help_topic(nullptr);
        if (c.heading) {
            ASSERT_FALSE(printed.empty()) << c.text;
            EXPECT_EQ(printed[0].text, c.heading) << c.text;
        } else {
            EXPECT_TRUE(printed.empty()) << c.text;
        }
        EXPECT_STREQ(app.message, c.message) << c.text;
    }
}

// Headless, with no program running, the pages go to standard output without the
// empty lines a picture takes on the page.
TEST_F(Help, HeadlessTextLeavesOutThePictures) {
    qstate.exec_mode = 1;
    testing::internal::CaptureStdout();
    print_help_topic("atan2");
    std::string out = testing::internal::GetCapturedStdout();
    qstate.exec_mode = 0;
    std::string expected;
    for (const printed_line& l : pages({"atan2"}))
        expected += l.text + "\n";
    EXPECT_EQ(out, expected);
    EXPECT_TRUE(printed.empty());
}

TEST_F(Help, PicturesDrawIntoTheirOwnLines) {
    tbitmap* page = tesk_create_bitmap(128, 128, 8);
    qstate.screen_page[0] = qstate.draw_target = page;
    write_initial_state(&qstate); // the bitplane masks let pixels through
    for (const char* word : {"cos", "atan2", "pal", "fillp", "glyphs"}) {
        tesk_clear_bitmap(page);
        qstate.draw_state[DS_CURSOR_Y] = 0;
        qstate.draw_state[DS_FILL_PATTERN] = 0x1234;
        printed.clear();
        print_help_topic(word);
        EXPECT_EQ(qstate.draw_state[DS_FILL_PATTERN], 0x1234) << word;
        // Find the picture's rows: the empty records it printed to make room.
        const help_page* p = page_of(word);
        int32_t line = 1, top = -1, height = 0; // line 0 is the one skipped first
        for (int32_t l = 0; l < p->line_count; l++) {
            if (p->lines[l].drawing) {
                top = 6 * line;
                for (const printed_line& r : printed)
                    height += r.colour == 0;
                break;
            }
            line++;
        }
        ASSERT_GE(top, 0) << word;
        ASSERT_GT(height, 0) << word;
        int32_t ink = 0;
        for (int32_t y = top; y < top + 6 * height && y < 128; y++)
            for (int32_t x = 0; x < 128; x++)
                ink += page->rows[y][x] != 0;
        EXPECT_GT(ink, 20) << word;
    }
    qstate.screen_page[0] = qstate.draw_target = nullptr;
    tesk_destroy_bitmap(page);
}

TEST_F(Help, ClearAndTheHelpCommandHook) {
    tbitmap* page = tesk_create_bitmap(128, 128, 8);
    qstate.screen_page[0] = page;
    page->rows[5][5] = 3;
    qstate.draw_state[DS_CURSOR_X] = 8;
    qstate.draw_state[DS_CURSOR_Y] = 30;
    EXPECT_EQ(do_cls(0), 1);
    EXPECT_EQ(page->rows[5][5], 3);
    EXPECT_EQ(do_cls(1), 1);
    EXPECT_EQ(page->rows[5][5], 0);
    EXPECT_EQ(qstate.draw_state[DS_CURSOR_X], 0);
    EXPECT_EQ(qstate.draw_state[DS_CURSOR_Y], 0);
    qstate.screen_page[0] = nullptr;
    tesk_destroy_bitmap(page);

    install_tool_hooks();
    EXPECT_EQ(system_link.print_help_topic, print_help_topic);
}

} // namespace
