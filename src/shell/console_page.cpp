// The console page as a text terminal: the line advance that scrolls the page at the
// bottom, scrolling by rows, and drawing a line of console text in the font pod.
#include "shell.h"

#include <cstring>

namespace {

// Scrolling leaves a cartridge's own screen alone when it asked for that (bit 6 of 0x5f36).
bool scrolling_held() {
    return qstate.running_cart && qstate.machine_mode == MACHINE_MODE_RUNNING &&
           (qstate.memory[ADDR_MISC_FLAGS] & 0x40);
}

void move_rows_up(tbitmap* page, int32_t rows) {
    if (!page || page->bpp != 8) return;
    int32_t h = page->h;
    if (rows > h) rows = h;
    for (int32_t y = 0; y + rows < h; y++)
        memcpy(page->rows[y], page->rows[y + rows], (size_t)page->w);
    for (int32_t y = h - rows; y < h; y++)
        memset(page->rows[y], 0, (size_t)page->w);
}

} // namespace

void scroll_immediate_mode_screen(int32_t rows) {
    if (scrolling_held() || rows <= 0) return;
    qstate.draw_state[DS_CURSOR_Y] -= rows;
    move_rows_up(qstate.screen_page[0], rows);
    spend_cpu(0x10000);
}

void console_cursor_cr() {
    int32_t advance = qstate.draw_state[DS_LINE_HEIGHT] ? qstate.draw_state[DS_LINE_HEIGHT] : 6;
    int32_t& y = qstate.draw_state[DS_CURSOR_Y];
    y += advance;
    if (scrolling_held()) return;
    if (y - qstate.draw_state[DS_CAMERA_Y] > 122) {
        y -= 6;
        move_rows_up(qstate.screen_page[0], 6);
        spend_cpu(0x10000);
    }
}

void draw_console_text(const char* text, int32_t x, int32_t y, int32_t colour) {
    tbitmap* target = qstate.draw_target;
    if (!target || !qubi6_font_pod) return;
    tesk_draw_text_ex(target, text, qubi6_font_pod, x, y, TEXT_ONE_COLOUR | TEXT_WRAP, (uint32_t)colour);
}
