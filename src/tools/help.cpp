// The help topics: finding the pages of a word (or of the word under the code editor's
// cursor) and printing them as console text below what the console page already shows.
#include "tools.h"

#include <cstring>

namespace {

constexpr int32_t WORD_MAX = 255;

bool page_has_word(const help_page& page, const char* word) {
    for (int32_t i = 0; i < page.word_count; i++)
        if (!strcmp(page.words[i], word)) return true;
    return false;
}

bool is_topic_word(const char* word) {
    for (int32_t i = 0; i < help_page_count; i++)
        if (page_has_word(help_pages[i], word)) return true;
    return false;
}

// The glyph page also answers for any one of the glyph characters 0x80..0x99.
bool is_glyph_word(const char* word) {
    auto c = (uint8_t)word[0];
    return c >= 0x80 && c <= 0x99 && word[1] == 0;
}

void print_page(const help_page& page) {
    for (int32_t i = 0; i < page.line_count; i++) {
        const help_line& line = page.lines[i];
        if (line.drawing)
            draw_help_picture(line.drawing);
        else
            qubi_print_col(line.text, line.colour);
    }
}

// The run of characters of one class around the code editor's cursor: backward from the
// cursor and forward from the character after it. Empty when there is no code tab.
void word_under_cursor(char* out) {
    out[0] = 0;
    const ttext* tab = current_code_tab;
    if (!tab || !tab->text) return;
    const char* text = tab->text;
    auto length = (int32_t)strlen(text);
    int32_t at = tab->cursor < 0 ? 0 : tab->cursor > length ? length : tab->cursor;
    int32_t kind = get_char_cat((uint8_t)text[at]);
    int32_t start = at;
    while (start > 0 && get_char_cat((uint8_t)text[start - 1]) == kind)
        start--;
    int32_t end = at < length ? at + 1 : at;
    while (end < length && get_char_cat((uint8_t)text[end]) == kind)
        end++;
    int32_t n = end - start < WORD_MAX ? end - start : WORD_MAX;
    memcpy(out, text + start, (size_t)n);
    out[n] = 0;
}

} // namespace

void print_help_topic(const char* word) {
    char under_cursor[WORD_MAX + 1];
    bool clear_each_page = false;
    if (word) {
        cursor_cr();
    } else {
        word_under_cursor(under_cursor);
        if (!under_cursor[0] || under_cursor[0] == '\n') {
            show_message("no help topic under cursor", 1500);
            return;
        }
        word = under_cursor;
        set_view(0);
        cursor_cr();
        clear_each_page = true;
    }

    // Operators such as <<> are topics themselves; only other words in angle brackets get
    // the hint.
    size_t length = strlen(word);
    if (length >= 2 && word[0] == '<' && word[length - 1] == '>' && !is_topic_word(word)) {
        qubi_print_col("type the topic without <>. e.g.:", 13);
        qubi_print_col("help gfx", 6);
        return;
    }

    int32_t printed = 0;
    for (int32_t i = 0; i < help_page_count; i++) {
        const help_page& page = help_pages[i];
        if (!page_has_word(page, word) && !(is_glyph_word(word) && page_has_word(page, "glyphs"))) continue;
        if (clear_each_page) do_cls(1);
        print_page(page);
        printed++;
    }
    if (!printed) {
        qubi_print_col("topic not found:", 13);
        qubi_print_col(word, 6);
        return;
    }
    qubi_print("");
}

int32_t do_cls(int32_t flag) {
    if (flag) {
        qstate.draw_state[DS_CURSOR_X] = 0;
        qstate.draw_state[DS_CURSOR_Y] = 0;
        tesk_clear_bitmap(qstate.screen_page[0]);
    }
    return 1;
}

void draw_help_tip() {}

void install_tool_hooks() {
    system_link.print_help_topic = print_help_topic;
}
