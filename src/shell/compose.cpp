// Screen composition: the screen page mapped through the palettes and screen modes into
// the display bitmap, the back page with its overlays (status line, glitch, TV frame,
// further displays), and the scrolling of the console page.
#include "shell.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// Calls into work that lives elsewhere in the shell.
void keyconfig_draw(tbitmap* b);
void draw_paused_menu(tbitmap* b);
extern int32_t perf_graph_on;

// Counts calls to tesk_main_draw; the call that finds it at 5 (the sixth) stores its start time in
// tesk_main_draw_t0.
int32_t tesk_main_draws = 0;
int32_t tesk_main_draw_t0 = 0;

namespace {

// Created by draw_tv_frame on its first use and kept afterwards; it holds the page's top-left
// 128x128 square while the page is cleared and that square is redrawn centred.
tbitmap* tv_scratch = nullptr;

// Falls back to tesk_font1 while qubi6_font_pod is not loaded.
tpod* text_font() {
    return qubi6_font_pod ? qubi6_font_pod : tesk_font1;
}

// Null while the gui pod is not loaded; callers draw nothing for a null result.
tbitmap* gui_bitmap(int32_t item) {
    return qubi6_gui_pod ? static_cast<tbitmap*>(tpod_get_item(qubi6_gui_pod, item, TPOD_BITMAP)) : nullptr;
}

void draw_gui_sprite(tbitmap* target, int32_t item, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (tbitmap* b = gui_bitmap(item)) tesk_draw_sprite(b, target, 0, 0, x, y, w, h);
}

bool running_a_cart() {
    return qstate.machine_mode == MACHINE_MODE_RUNNING && qstate.running_cart;
}

bool download_running() {
    return get_download_state() > 0 || downloading_bbs_cart;
}

int32_t peek_reg(int32_t address) {
    return qubi6_peek(&qstate, nullptr, address);
}

// Always copies the 128x128 square at the source's origin to (dx, dy) in the target.
void copy_128(tbitmap* from, tbitmap* to, int32_t dx, int32_t dy) {
    tesk_blit(from, to, 0, 0, dx, dy, 128, 128);
}

// Whether the display's copy into the back page overwrites every pixel of it (a
// 128x128 page of the display's depth, unclipped), so that clearing it first is wasted.
bool display_covers(const tbitmap* page) {
    const tbitmap* d = qstate.display_bitmap;
    // For example, a 256x128 back page fails the width test, so tesk_main_draw clears it before
    // drawing.
    return page->w == 128 && page->h == 128 && page->bpp == d->bpp && d->pixels && d->w >= 128 &&
           d->h >= 128 && page->x0 <= 0 && page->y0 <= 0 && page->x1 >= 128 && page->y1 >= 128;
}

void draw_status_line(tbitmap* page, int32_t now) {
    // The offset pushes the line down during its first and last 200 time units, so it slides in
    // and out. With message_end 5000 and now 4900 it is (4900 - 5000 + 200) / 20 = 5. At
    // message_start it is 10, which puts the bar at rows 131..137, below the page.
    int32_t offset = 0;
    if (app.message_start != 0) {
        if (now > app.message_end - 200)
            offset = (now - app.message_end + 200) / 20;
        else if (now < app.message_start + 200)
            offset = (app.message_start - now + 200) / 20;
    }
    const char* text = app.message;
    // Two fixed messages get a framed bar with a gui sprite. Index 7 falls just after "devkit ",
    // so it is 'm' for the mouse message and 'k' for the keyboard one.
    if (!strcmp(text, "devkit mouse enabled") || !strcmp(text, "devkit keyboard enabled")) {
        bool mouse = text[7] == 'm';
        tesk_rect(page, 0, 119 + offset, 101, 127 + offset, 0);
        tesk_rectfill(page, 1, 120 + offset, mouse ? 100 : 127, 126 + offset, 6);
        tesk_draw_text_ex(page, text, text_font(), 16, 121 + offset, TEXT_ONE_COLOUR, 1);
        // The sprite's y moves by twice the offset, so it leaves the page faster than the bar
        // does.
        if (mouse)
            draw_gui_sprite(page, 226, 2, 112 + 2 * offset, 15, 15);
        else
            draw_gui_sprite(page, 227, 109, 112 + 2 * offset, 17, 15);
        return;
    }
    // Any other message gets a full-width bar, with its text in app.message_colour.
    tesk_rectfill(page, 0, 121 + offset, 128, 127 + offset, 8);
    tesk_draw_text_ex(page, text, text_font(), 1, 122 + offset, TEXT_ONE_COLOUR,
                      uint32_t(app.message_colour));
}

void draw_loading_spinner(tbitmap* page) {
    // The spinner shows only while a cart runs and either load_wait is positive or
    // reload_countdown is above 140.
    if (!(qstate.load_wait > 0 || qstate.reload_countdown > 140) || !running_a_cart()) return;
    bool downloading =
        download_running() || (tesk_get_time() < app.message_end && !strcmp(app.message, "download failed"));
    // Halving spinner_frames holds each image for two frames. Downloads cycle through items
    // 229..244 and loading through 212..223.
    int32_t frame = qstate.spinner_frames / 2;
    int32_t item = downloading ? 229 + frame % 16 : 212 + frame % 12;
    draw_gui_sprite(page, item, 3, 3, 12, 12);
}

void draw_further_displays(tbitmap* page) {
    // With no TV frame, a running cart with an empty running_cart_id and bit 0 of ADDR_MISC_FLAGS
    // set, displays 1..3 are rendered in turn into the display bitmap and tiled onto the page. The
    // display bitmap keeps the last display's pixels afterwards.
    if (!app.tv_frame && qstate.running_cart && !qstate.running_cart_id[0] &&
        (peek_reg(ADDR_MISC_FLAGS) & 1)) {
        // A 256x256 page gives across = 2 and down = 2, so displays 1, 2 and 3 land at (128,0),
        // (0,128) and (128,128). A 128x128 page gives a product of 1, so the loop does not run.
        int32_t across = page->w / 128, down = page->h / 128;
        for (int32_t d = 1; d < 4 && d < across * down; d++) {
            blit_qubi6_back_page_to_qubi6_screen(d);
            copy_128(qstate.display_bitmap, page, (d % across) * 128, (d / across) * 128);
        }
        return;
    }
    // Otherwise drawing returns to display 0 and screen pages 1..3 are cleared, up to the number
    // of displays.
    set_draw_display(0);
    for (int32_t d = 1; d < get_number_of_displays() && d < 4; d++)
        tesk_clear_bitmap(qstate.screen_page[d]);
}

// The extended-palette modes read the secondary palette once per page into a table.
struct page_palettes {
    // Screen palette entries with only the low nibble and bit 7 kept.
    uint8_t screen[16];
    uint8_t second[16];
    // 16 bytes give one bit for each of the 128 screen rows.
    uint8_t row_mask[16];
};

// Read where the registers are kept rather than through the general peek: both palettes
// live in the draw state, the row marks in plain memory.
page_palettes read_palettes() {
    page_palettes p;
    for (int32_t i = 0; i < 16; i++) {
        p.screen[i] = uint8_t(qstate.draw_state[DS_SCREEN_PAL + i] & 0x8f);
        p.second[i] = uint8_t(qstate.draw_state[DS_PAL2 + i] & 0x8f);
        p.row_mask[i] = qstate.memory[ADDR_PAL2_LINES + i];
    }
    return p;
}

// Row y uses byte y / 8 and bit y & 7; for row 13 that is byte 1, bit 5.
bool row_bit(const page_palettes& p, int32_t y) {
    return (p.row_mask[y / 8] >> (y & 7)) & 1;
}

// One 128-pixel row through a 16-colour table indexed by each pixel's low four bits. The
// whole screen goes through here every frame: sixteen pixels at a time where the processor
// has a byte shuffle, one at a time elsewhere.
void map_row_plain(const uint8_t* s, uint8_t* o, const uint8_t* pal) {
    for (int32_t x = 0; x < 128; x++)
        o[x] = pal[s[x] & 15];
}

#if defined(__x86_64__)
// The table has sixteen entries and masking leaves each index at 0..15, so the high bit that makes
// the shuffle write zero is never set.
__attribute__((target("ssse3"))) void map_row_shuffle(const uint8_t* s, uint8_t* o, const uint8_t* pal) {
    const __m128i table = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pal));
    const __m128i low = _mm_set1_epi8(15);
    for (int32_t x = 0; x < 128; x += 16) {
        __m128i v = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x)), low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + x), _mm_shuffle_epi8(table, v));
    }
}

void map_row(const uint8_t* s, uint8_t* o, const uint8_t* pal) {
    // Being static, the processor check runs only on the first call.
    static const bool shuffle = __builtin_cpu_supports("ssse3");
    if (shuffle)
        map_row_shuffle(s, o, pal);
    else
        map_row_plain(s, o, pal);
}
#else
void map_row(const uint8_t* s, uint8_t* o, const uint8_t* pal) {
    map_row_plain(s, o, pal);
}
#endif

void swap_pixels(uint8_t& a, uint8_t& b) {
    uint8_t t = a;
    a = b;
    b = t;
}

} // namespace

void blit_qubi6_back_page_to_qubi6_screen(int32_t d) {
    tbitmap* out = qstate.display_bitmap;
    // Display numbers outside 0..3, or a missing display bitmap, leave the display untouched.
    if (!out || d < 0 || d > 3) return;
    // Pages other than 0 are used only while a cart runs; otherwise the console page is shown.
    tbitmap* src = qstate.screen_page[running_a_cart() ? d : 0];
    // A cartridge drawing into its sprite sheet shows the sheet.
    if (running_a_cart() && peek_reg(ADDR_DRAW_TARGET) == 0 && qstate.ram_cart) src = qstate.ram_cart->gfx;
    if (!src || src->w < 128 || src->h < 128) return;
    page_palettes p = read_palettes();
    // The mode register picks one of four paths: 16 chooses the palette row by row, 32 (only in
    // screen mode 1 while running) the half-width mode, 0x30..0x3f the gradient colour, and any
    // other value the plain screen palette. Each of the three extended paths starts the glitch
    // timer.
    int32_t m = peek_reg(ADDR_PAL2_MODE);
    if (m == 16) {
        for (int32_t y = 0; y < 128; y++)
            map_row(src->rows[y], out->rows[y], row_bit(p, y) ? p.second : p.screen);
        activate_extpal_glitch();
    } else if (m == 32 && qstate.draw_state[DS_SCREEN_MODE] == 1 &&
               qstate.machine_mode == MACHINE_MODE_RUNNING) {
        // The right half selects the palette of the left half; the right half of the
        // display keeps what it showed.
        for (int32_t y = 0; y < 128; y++) {
            const uint8_t* s = src->rows[y];
            uint8_t* o = out->rows[y];
            for (int32_t x = 0; x < 64; x++)
                o[x] = (s[x + 64] ? p.second : p.screen)[s[x] & 15];
        }
        activate_extpal_glitch();
    } else if (m >= 0x30 && m <= 0x3f) {
        // Pixels of colour k show a vertical gradient of the secondary palette in 8-row bands.
        int32_t k = m - 0x30;
        for (int32_t y = 0; y < 128; y++) {
            // The band is usually entry y / 8. A row whose bit is set takes the next entry,
            // wrapping from 15 to 0: row 20 takes entry 2, or entry 3 with its bit set, and row
            // 120 with its bit set takes entry 0.
            uint8_t band = p.second[row_bit(p, y) ? (y / 8 + 1) & 15 : y / 8];
            const uint8_t* s = src->rows[y];
            uint8_t* o = out->rows[y];
            for (int32_t x = 0; x < 128; x++)
                o[x] = s[x] == k ? band : p.screen[s[x] & 15];
        }
        activate_extpal_glitch();
    } else {
        for (int32_t y = 0; y < 128; y++)
            map_row(src->rows[y], out->rows[y], p.screen);
    }
    // The screen mode is applied to cart output only, never to the console.
    if (running_a_cart()) apply_draw_mode(out, qstate.draw_state[DS_SCREEN_MODE]);
}

void apply_draw_mode(tbitmap* b, int32_t mode) {
    if (!b || b->bpp != 8 || b->w < 128 || b->h < 128) return;
    // Bit 0x40 is ignored, so mode 0x41 acts like mode 1.
    mode &= ~0x40;
    uint8_t** row = b->rows;
    // The stretch runs right to left and reads column x / 2, which is at or left of x and not yet
    // overwritten; the left 64 columns end up doubled. The vertical stretch below works bottom-up
    // for the same reason.
    if (mode == 1 || mode == 3)
        for (int32_t y = 0; y < 128; y++)
            for (int32_t x = 127; x >= 0; x--)
                row[y][x] = row[y][x / 2];
    if (mode == 2 || mode == 3)
        for (int32_t y = 127; y >= 0; y--)
            memcpy(row[y], row[y / 2], 128);
    // Modes 5, 6 and 7 mirror the left half onto the right, the top half onto the bottom, or both.
    if (mode == 5 || mode == 7)
        for (int32_t y = 0; y < 128; y++)
            for (int32_t x = 0; x < 64; x++)
                row[y][127 - x] = row[y][x];
    if (mode == 6 || mode == 7)
        for (int32_t y = 0; y < 64; y++)
            memcpy(row[127 - y], row[y], 128);
    // Modes 130, 129 and 131/134 flip vertically, horizontally, or both, swapping pairs so the
    // image needs no copy.
    if (mode == 130 || mode == 131 || mode == 134)
        for (int32_t y = 0; y < 64; y++)
            for (int32_t x = 0; x < 128; x++)
                swap_pixels(row[y][x], row[127 - y][x]);
    if (mode == 129 || mode == 131 || mode == 134)
        for (int32_t y = 0; y < 128; y++)
            for (int32_t x = 0; x < 64; x++)
                swap_pixels(row[y][x], row[y][127 - x]);
    // Each output pixel of a rotation reads from elsewhere in the square, so the whole square is
    // copied first. Mode 133 sends old (r, c) to (c, 127 - r), a clockwise turn; mode 135 turns
    // the other way.
    if (mode == 133 || mode == 135) {
        static uint8_t old[128][128];
        for (int32_t y = 0; y < 128; y++)
            memcpy(old[y], row[y], 128);
        for (int32_t y = 0; y < 128; y++)
            for (int32_t x = 0; x < 128; x++)
                row[y][x] = mode == 133 ? old[127 - x][y] : old[x][127 - y];
    }
}

void draw_extpal_glitch(tbitmap* b) {
    if (!b || b->bpp != 8 || b->w < 128 || b->h < 128) return;
    // 32-bit products that wrap, as the effect was tuned with.
    uint32_t k = uint32_t(tesk_get_time() / 4000) * 101u + 10201u;
    // Every even row is rotated left by one pixel. Rows 0, 4, 8 and so on also alter columns whose
    // x % 8 is 0 or 1.
    for (int32_t y = 0; y < 128; y += 2) {
        uint8_t* r = b->rows[y];
        uint8_t first = r[0];
        memmove(r, r + 1, 127);
        r[127] = first;
        if (y & 2) continue;
        for (int32_t x = 0; x < 128; x++) {
            if (x & 6) continue;
            auto product = int32_t(k * uint32_t(y + 1001) * uint32_t(x + 1103));
            // Points whose product is divisible by 19 are skipped. The test still works when the
            // conversion makes the product negative, since the remainder is then 0 or negative.
            if (product % 19 == 0) continue;
            // A pixel with a nonzero low nibble gets bit 7 toggled; a zero low nibble becomes 1.
            r[x] = (r[x] & 15) ? uint8_t(r[x] ^ 0x80) : 1;
        }
    }
}

void activate_extpal_glitch() {
    // An end time already set is left alone, so calls made every frame do not push it later.
    // tesk_main_draw shows the glitch during the last 149 units before this end.
    if (app.extpal_glitch_end == 0) app.extpal_glitch_end = tesk_get_time() + 150;
}

void draw_tv_frame(tbitmap* page) {
    if (!page || page->bpp != 8 || page->w < 128 || page->h < 128) return;
    if (!tv_scratch) tv_scratch = tesk_create_bitmap(128, 128, 8);
    tpalette* palette =
        qubi6_gui_pod ? static_cast<tpalette*>(tpod_get_item(qubi6_gui_pod, 1, TPOD_PALETTE)) : nullptr;
    if (!tv_scratch || !palette) return;
    const int32_t w = page->w, h = page->h;
    copy_128(page, tv_scratch, 0, 0);
    tesk_clear_bitmap(page);
    // A 256x192 page puts the square at (64, 32).
    copy_128(tv_scratch, page, (w - 128) / 2, (h - 128) / 2);

    // This writes into the palette held by the gui pod: entry 255 gets the fixed corner colour,
    // 16..79 the left edge and 144..207 the right edge, one entry per pair of rows.
    uint8_t* rgb = palette->rgb;
    rgb[255 * 3 + 0] = 73, rgb[255 * 3 + 1] = 51, rgb[255 * 3 + 2] = 59;
    // Edge colours: the mean of each half of a pair of rows, weighted towards bright pixels
    // near the outer edge.
    for (int32_t i = 0; i < 64; i++)
        for (int32_t side = 0; side < 2; side++) {
            int64_t sum[3] = {0, 0, 0}, weights = 0;
            for (int32_t y = 2 * i; y < 2 * i + 2; y++)
                for (int32_t n = 0; n < 64; n++) {
                    int32_t x = side ? 127 - n : n;
                    const uint8_t* c = rgb + 3 * tv_scratch->rows[y][x];
                    // Weight is brightness plus 80 minus the distance from the edge; n stays at
                    // most 63, so weights are at least 17 and the division below never divides by
                    // zero.
                    int64_t weight = c[0] + c[1] + c[2] + 80 - n;
                    for (int32_t k = 0; k < 3; k++)
                        sum[k] += weight * c[k];
                    weights += weight;
                }
            uint8_t* out = rgb + 3 * ((side ? 144 : 16) + i);
            for (int32_t k = 0; k < 3; k++)
                out[k] = uint8_t(sum[k] / weights);
        }
    // 256 passes of 1-6-1 smoothing (sum 8, hence the shift), alternating between the two edges so
    // each gets 128. The work is in place, so prev is already this pass's value.
    for (int32_t pass = 0; pass < 256; pass++) {
        uint8_t* set = rgb + 3 * (pass & 1 ? 144 : 16);
        for (int32_t j = 0; j < 64; j++)
            for (int32_t k = 0; k < 3; k++) {
                int32_t prev = set[3 * (j > 0 ? j - 1 : j) + k], next = set[3 * (j < 63 ? j + 1 : j) + k];
                set[3 * j + k] = uint8_t((prev + 6 * set[3 * j + k] + next) >> 3);
            }
    }
    tbitmap* light = gui_bitmap(249);
    if (light && light->bpp == 32)
        for (int32_t side = 0; side < 2; side++)
            for (int32_t j = 0; j < 64; j++) {
                // The light bitmap's pixel at column 1 or w - 2, row j * h / 64, supplies red from
                // bits 16..23, green from 8..15 and blue from 0..7. A fifth of the smoothed colour
                // is added to it.
                uint32_t c = tesk_getpixel(light, side ? w - 2 : 1, j * h / 64);
                uint8_t* out = rgb + 3 * ((side ? 144 : 16) + j);
                for (int32_t k = 0; k < 3; k++)
                    out[k] = uint8_t(((c >> (16 - 8 * k)) & 0xff) + out[k] / 5);
            }
    tesk_set_palette(palette);
    for (int32_t y = 0; y < h; y++) {
        // Three-pixel strips on each side take entry 16 or 144 plus y * 64 / h; with h = 128, row
        // 50 uses 41 on the left.
        tesk_line(page, 0, y, 2, y, uint32_t(16 + y * 64 / h));
        tesk_line(page, w - 3, y, w - 1, y, uint32_t(144 + y * 64 / h));
    }
    tesk_putpixel(page, 0, 0, 255);
    tesk_putpixel(page, w - 1, 0, 255);
    tesk_putpixel(page, 0, h - 1, 255);
    tesk_putpixel(page, w - 1, h - 1, 255);
}

int32_t show_message(const char* text, int32_t milliseconds) {
    // A null text shows as empty; 400 is added to the requested duration.
    set_status_message(text ? text : "", milliseconds + 400);
    return app.message_end;
}

int32_t show_message_ex(const char* text, int32_t milliseconds) {
    return show_message(text, milliseconds);
}

int32_t show_message_2(const char* pattern, int32_t milliseconds, int32_t a, int32_t b) {
    char text[256];
    // Output is cut at 255 characters.
    snprintf(text, sizeof text, pattern ? pattern : "", a, b);
    return show_message(text, milliseconds);
}

int32_t show_message_2_ex(const char* pattern, int32_t milliseconds, int32_t a, int32_t b) {
    return show_message_2(pattern, milliseconds, a, b);
}

void show_message_hover(const char* pattern, int32_t a, int32_t b) {
    // The hover text is written only once the current message has at most 10 units left.
    if (app.message_end - tesk_get_time() > 10) return;
    snprintf(app.hover_text, sizeof app.hover_text, pattern ? pattern : "", a, b);
}

// The console page's line advance for callers that want the cursor on the next line.
int32_t cursor_cr() {
    console_cursor_cr();
    return 0;
}

void draw_command_string() {}
void draw_splash_screen() {}

// get_embedded_cart_title is with the data file, in boot.cpp.

int32_t visual_strlen(const char* text) {
    int32_t n = 0;
    // Bytes of 0x80 and above count as two columns, so "a\x81" measures 3; a null pointer gives 0.
    for (const auto* p = reinterpret_cast<const uint8_t*>(text); p && *p; p++)
        n += *p >= 0x80 ? 2 : 1;
    return n;
}

void install_frame_hooks() {
    activate_extpal_glitch_hook = activate_extpal_glitch;
    // Frame pacing writes its overrun, due-frame and draw-time figures straight into these app
    // fields.
    frame_pacing.frame_overrun = &app.frame_overrun;
    frame_pacing.due_frames = &app.due_frames;
    frame_pacing.draw_ms = &app.draw_duration_ms;
}

int tesk_main_draw() {
    int32_t start = tesk_get_time();
    // Each step below draws over the previous ones: console overlays, screen mapping, the copy to
    // the back page, menus, spinner, capture, status line, then the glitch, TV frame, further
    // displays, graph, CPU spinner and whole-screen transform.
    if (tesk_main_draws++ == 5) tesk_main_draw_t0 = start;
    // Hover text lasts one draw only; only calls made between here and the status-line step below
    // get shown.
    app.hover_text[0] = 0;
    // A pending command skips the whole frame, back page included.
    if (qstate.pending_command) return 0;
    tbitmap* page = tesk_back_page;
    tbitmap* console_page = qstate.screen_page[0];
    if (!page || !qstate.display_bitmap || !console_page) return 0;
    if (!display_covers(page)) tesk_clear_bitmap(page);

    if (qstate.overlay_mode && qstate.machine_mode == MACHINE_MODE_CONSOLE) {
        if (qstate.overlay_mode == 1) keyconfig_draw(console_page);
        if (qstate.overlay_mode == 2) trovia_draw(console_page);
    } else if (qstate.view == 0 && qstate.machine_mode == MACHINE_MODE_CONSOLE) {
        tesk_rectfill(console_page, 0, 121, 127, 127, 6);
        tesk_line(console_page, 0, 120, 127, 120, 0);
        tesk_draw_text_ex(console_page, " stopped. press button to exit", text_font(), 1, 122,
                          TEXT_ONE_COLOUR, 1);
    }

    // During a download with no cart loaded, the console page is copied raw, with no palette
    // mapping.
    if (download_running() && !qstate.running_cart && qstate.machine_mode == MACHINE_MODE_RUNNING)
        copy_128(console_page, qstate.display_bitmap, 0, 0);
    else if (!app.menuitem_pending && !qstate.load_wait && !qstate.hold_frame)
        blit_qubi6_back_page_to_qubi6_screen(0);
    copy_128(qstate.display_bitmap, page, 0, 0);

    if (app.menuitem_pending || app.pause_state != PAUSE_NONE) draw_paused_menu(page);
    draw_loading_spinner(page);
    // The capture takes the menu and spinner but not the status line, and note_capture_changed
    // runs only when its pixels differ.
    if (app.capture_bitmap && !tesk_same_pixels(page, app.capture_bitmap, 128, 128)) {
        copy_128(page, app.capture_bitmap, 0, 0);
        note_capture_changed();
    }

    int32_t now = tesk_get_time();
    if (now < app.message_end)
        draw_status_line(page, now);
    else if (app.hover_text[0]) {
        tesk_rectfill(page, 0, 121, 128, 127, 8);
        tesk_draw_text_ex(page, app.hover_text, text_font(), 1, 122, TEXT_ONE_COLOUR, 2);
    }
    // The measured time stops here, so the glitch, TV frame and later overlays are not counted.
    app.draw_duration_ms = tesk_get_time() - start;

    if (now < app.extpal_glitch_end && now >= app.extpal_glitch_end - 149) draw_extpal_glitch(page);
    if (app.tv_frame) draw_tv_frame(page);
    draw_further_displays(page);
    if (perf_graph_on) draw_resource_data(page);
    if (app.pause_state == PAUSE_NONE) draw_cpu_spinner(page);
    // Values of 128 and above pick the flip and rotate modes of apply_draw_mode, applied to the
    // back page's top-left square.
    if (app.transform_screen >= 128) apply_draw_mode(page, app.transform_screen);
    return 0;
}
