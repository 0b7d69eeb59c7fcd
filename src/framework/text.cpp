// Text drawing with font pods: the built-in fonts, glyph lookup by character and depth,
// measuring, aligned, clipped and wrapped drawing, outlines, and the modal text entry.
#include "tesk.h"

#include <algorithm>
#include <cstring>

tpod* tesk_font1 = nullptr;
tpod* tesk_font2 = nullptr;
int32_t tesk_font_spacing = 1;

// ---- the built-in fonts ----

// 512 glyphs: an 8-bit set of 256 and a 32-bit set of 256, the table's glyphs at codes
// 32-127 of each. Bold doubles every ink pixel into the column to its right.
static tpod* make_builtin_font(int32_t w, bool bold, uint32_t ink32) {
    tpod* font = tesk_create_pod(512);
    if (!font) return nullptr;
    for (int32_t item = 0; item < 512; item++) {
        int32_t bpp = item < 256 ? 8 : 32;
        tbitmap* glyph = tesk_create_bitmap(w, 5, bpp);
        if (!glyph) break;
        int32_t code = item & 255;
        if (code >= 32 && code < 128) {
            for (int32_t r = 0; r < 5; r++) {
                uint8_t bits = tesk_font1_dat[(size_t)(code - 32) * 5 + (size_t)r];
                for (int32_t c = 0; c < 5; c++) {
                    if (!(bits & (0x10 >> c))) continue;
                    for (int32_t x = c; x <= (bold ? c + 1 : c); x++) {
                        if (bpp == 8)
                            glyph->rows[r][x] = 255;
                        else
                            reinterpret_cast<uint32_t*>(glyph->rows[r])[x] = ink32;
                    }
                }
            }
        }
        tpod_add_item(font, TPOD_BITMAP, glyph);
    }
    return font;
}

int tesk_text_init() {
    tesk_text_exit();
    tesk_font1 = make_builtin_font(5, false, 0xFFC0C0C0u);
    tesk_font2 = make_builtin_font(6, true, 0xFFFFFFFFu);
    return 0;
}

int tesk_text_exit() {
    tesk_destroy_pod(tesk_font1);
    tesk_destroy_pod(tesk_font2);
    tesk_font1 = tesk_font2 = nullptr;
    return 0;
}

// ---- glyph lookup ----

namespace {

// How a font maps characters: 256-glyph sets hold every code, 96-glyph sets codes 32-127.
struct font_map {
    int32_t offset;
    int32_t last;
    int32_t step;
};

font_map map_of(const tpod* font) {
    if (font->count % 256 == 0) return {0, 255, 256};
    return {32, 127, 96};
}

// Far-off pen positions only need to stay far off.
int32_t narrow(int64_t v) {
    return (int32_t)std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2);
}

tbitmap* glyph_of(tpod* font, const font_map& m, int32_t set, uint8_t c) {
    if (c < m.offset || c > m.last) return nullptr;
    return static_cast<tbitmap*>(tpod_get_item(font, set + c - m.offset, TPOD_BITMAP));
}

} // namespace

int32_t tesk_get_text_width(const char* text, tpod* font) {
    if (!text || !font) return 0;
    font_map m = map_of(font);
    int32_t width = 0;
    for (const char* p = text; *p; p++)
        if (tbitmap* g = glyph_of(font, m, 0, (uint8_t)*p)) width += g->w + tesk_font_spacing;
    return width - tesk_font_spacing;
}

int32_t tesk_set_text_spacing(int32_t n) {
    tesk_font_spacing = std::max(n, 0);
    return tesk_font_spacing;
}

int32_t tesk_get_text_spacing() {
    return tesk_font_spacing;
}

// ---- drawing ----

int32_t tesk_draw_text_ex(tbitmap* target, const char* text, tpod* font, int32_t x, int32_t y, int32_t flags,
                          uint32_t colour) {
    if (!text || !font || !target) return y;
    font_map m = map_of(font);
    // Positions are kept wide so that no start position can overflow.
    int64_t left = x;
    bool marker = false;
    if (flags & (TEXT_CENTRE | TEXT_RIGHT | TEXT_CLIP_DOTS)) {
        int32_t width = tesk_get_text_width(text, font);
        if ((flags & TEXT_CLIP_DOTS) && width > (int64_t)target->x1 - x) {
            left = target->x1 - width;
            // The start of the text hides behind the ".." drawn at the left edge.
            target->x0 += 15;
            marker = true;
        }
        if (flags & TEXT_CENTRE) left -= width / 2;
        if (flags & TEXT_RIGHT) left -= width;
    }

    // The first set of the target's depth draws with its own pixels; a font without one
    // draws its last set in one colour.
    int32_t set = 0;
    bool one_colour = flags & TEXT_ONE_COLOUR;
    if (!one_colour) {
        for (;;) {
            auto* first = static_cast<tbitmap*>(tpod_get_item(font, set, TPOD_BITMAP));
            if (first && first->bpp == target->bpp) break;
            if (set + m.step >= font->count) {
                one_colour = true;
                break;
            }
            set += m.step;
        }
    }

    int64_t px = left, py = y;
    int32_t lh = 0;
    for (const char* p = text; *p; p++) {
        uint8_t c = (uint8_t)*p;
        int32_t advance = 0;
        if (tbitmap* g = glyph_of(font, m, set, c)) {
            int32_t gx = narrow(px), gy = narrow(py);
            if (one_colour)
                tesk_draw_sprite_col(g, target, 0, 0, gx, gy, g->w, g->h, colour, 0);
            else
                tesk_draw_sprite(g, target, 0, 0, gx, gy, g->w, g->h);
            lh = std::max(lh, g->h);
            advance = g->w + tesk_font_spacing;
            px += advance;
        }
        if (c == 10 || ((flags & TEXT_WRAP) && px > (int64_t)target->x1 - advance)) {
            px = left;
            py += lh + tesk_font_spacing;
            lh = 0;
        }
    }

    if (marker) {
        target->x0 -= 15;
        tesk_draw_text_ex(target, "..", tesk_font1, target->x0, narrow(py), 0, 0);
    }
    return narrow(py);
}

int32_t tesk_draw_text(tbitmap* target, const char* text, tpod* font, int32_t x, int32_t y) {
    return tesk_draw_text_ex(target, text, font, x, y, 0, 0);
}

int32_t tesk_draw_text_c(tbitmap* target, const char* text, tpod* font, int32_t x, int32_t y) {
    return tesk_draw_text_ex(target, text, font, x, y, TEXT_CENTRE, 0);
}

int32_t tesk_draw_text_phat(tbitmap* target, const char* text, tpod* font, int32_t x, int32_t y,
                            int32_t flags, uint32_t outline, uint32_t colour) {
    flags |= TEXT_ONE_COLOUR;
    for (int32_t dy = -1; dy <= 1; dy++)
        for (int32_t dx = -1; dx <= 1; dx++)
            tesk_draw_text_ex(target, text, font, x + dx, y + dy, flags, outline);
    return tesk_draw_text_ex(target, text, font, x, y, flags, colour);
}

// ---- text entry ----

static int32_t item_size(tpod* font, int32_t item, bool height) {
    auto* g = static_cast<tbitmap*>(tpod_get_item(font, item, TPOD_BITMAP));
    return g ? (height ? g->h : g->w) : 0;
}

int32_t tesk_get_keyboard_string_ex(char* buffer, int32_t x, int32_t y, tpod* font, int32_t max,
                                    int32_t width) {
    if (!buffer || max <= 0) return 0;
    buffer[0] = 0;
    if (!font || !tesk_screen) return 0;
    tbitmap* work = tesk_create_bitmap(width, item_size(font, 45, true) + 2, tesk_screen->bpp);
    if (!work) return 0;
    // The text with the cursor glyph (127) after it.
    char* shown = static_cast<char*>(tesk_malloc((uint32_t)max + 1));
    if (!shown) {
        tesk_destroy_bitmap(work);
        return 0;
    }
    int32_t len = 0, limit = width - item_size(font, 95, false), result = 0;
    // A quit request ends the wait: tesk_readkey then answers 0 for ever.
    while (!tesk_quit) {
        if (tesk_back_page)
            tesk_blit(tesk_back_page, work, x, y, 0, 0, work->w, work->h);
        else
            tesk_clear_bitmap(work);
        memcpy(shown, buffer, (size_t)len);
        shown[len] = 127;
        shown[len + 1] = 0;
        tesk_draw_text(work, shown, font, 0, 0);
        tesk_blit(work, tesk_screen, 0, 0, x, y, work->w, work->h);
        tesk_blit_back_page();
        tesk_handle_system_messages();
        int32_t key = tesk_readkey();
        // Keys that type nothing arrive as -1; they, like 0, only give another pass.
        if (key <= 0 || key > 255) continue;
        if (key == 8) {
            if (len > 0) buffer[--len] = 0;
            continue;
        }
        if (key == 13) {
            result = 1;
            break;
        }
        if (max < 2) continue; // no room beside the terminator
        if (len < max - 1) len++;
        buffer[len - 1] = (char)key;
        buffer[len] = 0;
        if (tesk_get_text_width(buffer, font) >= limit) buffer[--len] = 0;
    }
    tesk_free(shown);
    tesk_destroy_bitmap(work);
    return result;
}

int32_t tesk_get_keyboard_string(char* buffer, int32_t x, int32_t y, tpod* font, int32_t max) {
    if (!tesk_screen) return 0;
    return tesk_get_keyboard_string_ex(buffer, x, y, font, max, tesk_screen->w);
}
