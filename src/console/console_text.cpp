// The console's own messages: lines of 32 characters at the print cursor of the console
// page, scrolling at the bottom, or standard output when a cartridge runs headless.
#include "console.h"

#include <cstdio>
#include <cstring>

// Shows console messages at the print cursor, one 6-pixel text line per 32 characters, or puts
// them to standard output while exec mode is set and no cartridge is running. qubi_print_col moves
// the cursor through cursor_cr, clears the rows the message will cover and hands the drawing to
// draw_console_text_hook. The error variant also marks the run failed and appends each message and
// a newline to error_text_buffer.
tbuffer* error_text_buffer = nullptr;
void (*cursor_cr_hook)() = nullptr;
void (*draw_console_text_hook)(const char* text, int32_t x, int32_t y, int32_t colour) = nullptr;

namespace {

// A set hook takes over the whole carriage return; otherwise x returns to 0 and y drops one
// 6-pixel line.
void cursor_cr() {
    if (cursor_cr_hook) {
        cursor_cr_hook();
        return;
    }
    qstate.draw_state[DS_CURSOR_X] = 0;
    qstate.draw_state[DS_CURSOR_Y] += 6;
}

void clear_rows(int32_t y0, int32_t y1) {
    tbitmap* target = qstate.draw_target;
    if (!target || !target->rows || target->bpp != 8) return;
    if (y0 < 0) y0 = 0;
    if (y1 >= target->h) y1 = target->h - 1;
    int32_t w = target->w < 128 ? target->w : 128;
    for (int32_t y = y0; y <= y1; y++)
        memset(target->rows[y], 0, size_t(w));
}

} // namespace

int32_t console_text_to_stdout() {
    return qstate.exec_mode && !qstate.running;
}

void qubi_print_col(const char* text, int32_t colour) {
    if (!text) text = "";
    if (console_text_to_stdout()) {
        puts(text);
        return;
    }
    auto n = int32_t(strlen(text));
    // Pixels for the lines after the first: 70 characters give (38 + 31) / 32 = 2 extra lines, so
    // 12. The cursor advances by them, is pulled back to the message's first line for drawing, and
    // is then restored.
    int32_t extra = n > 32 ? 6 * ((n - 32 + 31) / 32) : 0;
    for (int32_t i = 0; i < extra / 6; i++)
        cursor_cr();
    qstate.draw_state[DS_CURSOR_Y] -= extra;
    int32_t y = qstate.draw_state[DS_CURSOR_Y];
    clear_rows(y, y + 6 * ((n > 0 ? n - 1 : 0) / 32) + 5);
    if (draw_console_text_hook) draw_console_text_hook(text, qstate.draw_state[DS_CURSOR_X], y, colour);
    qstate.draw_state[DS_CURSOR_Y] += extra;
    cursor_cr();
}

void qubi_print(const char* text) {
    qubi_print_col(text, 6);
}

void qubi_print_2_col(const char* format, int32_t a, int32_t b, int32_t colour) {
    static char text[4096];
    snprintf(text, sizeof text, format, a, b);
    qubi_print_col(text, colour);
}

void qubi_print_2(const char* format, int32_t a, int32_t b) {
    qubi_print_2_col(format, a, b, 6);
}

void error_qubi_print_col(const char* text, int32_t colour) {
    qstate.exec_failed = 1;
    qubi_print_col(text, colour);
    if (!error_text_buffer) error_text_buffer = tesk_create_buffer(16);
    if (!error_text_buffer) return;
    if (text) tbuffer_add_data(error_text_buffer, text, int32_t(strlen(text)));
    tbuffer_add_data(error_text_buffer, "\n", 1);
}
