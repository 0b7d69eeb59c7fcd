// The visible face of a PNG cartridge: the template picture with the label and the
// code's comment lines, and the label taken back out of a cartridge file.
#include "shell.h"

#include <cstring>

namespace {

// The GUI pod item whose bitmap is the card under the label and text; if it is missing or the
// wrong shape, make_cart_picture falls back to a dark fill.
constexpr int32_t TEMPLATE_ITEM = 145;
// The label's square inside the picture. make_cart_picture draws the label here and
// create_label_from_file reads it back from here, so changing these values changes both.
constexpr int32_t LABEL_X = 16, LABEL_Y = 24, LABEL_SIZE = 128;
constexpr uint32_t COMMENT_COLOUR = 0xfffff8f0u;
constexpr uint32_t CAPTION_COLOUR = 0xffa0a0a0u;
// Longer comment lines are cut at this many characters, not wrapped; draw_cart_comment's line
// buffer holds this many plus a terminator.
constexpr int32_t COMMENT_MAX = 31;

tbitmap* template_picture() {
    auto* t = static_cast<tbitmap*>(qubi6_gui_pod ? tpod_get_item(qubi6_gui_pod, TEMPLATE_ITEM, TPOD_BITMAP)
                                                  : nullptr);
    // The template is accepted only when it is 32-bit and exactly the picture's size, so the
    // full-size blit in make_cart_picture never reads past its edges.
    if (t && t->bpp == 32 && t->w == CART_PNG_W && t->h == CART_PNG_H) return t;
    return nullptr;
}

} // namespace

void draw_cart_comment(tbitmap* bitmap, const char* text, int32_t x, int32_t y) {
    // Only a line that opens with "--" is drawn: "-- my game" draws "my game", while "x=1" draws
    // nothing.
    if (!text || strncmp(text, "--", 2) != 0) return;
    const char* p = text + 2;
    if (*p == ' ') p++;
    char line[COMMENT_MAX + 1];
    int32_t n = 0;
    // Copying stops at whichever comes first: the 31st character, the line feed or the end of the
    // text.
    while (n < COMMENT_MAX && p[n] && p[n] != '\n')
        line[n] = p[n], n++;
    line[n] = 0;
    tesk_draw_text_ex(bitmap, line, qubi6_font_pod, x, y, TEXT_ONE_COLOUR, COMMENT_COLOUR);
}

tbitmap* make_cart_picture(qubi6_cart* cart) {
    tbitmap* picture = tesk_create_bitmap(CART_PNG_W, CART_PNG_H, 32);
    if (!picture) return nullptr;
    if (tbitmap* t = template_picture())
        tesk_blit(t, picture, 0, 0, 0, 0, CART_PNG_W, CART_PNG_H);
    else
        tesk_rectfill(picture, 0, 0, CART_PNG_W - 1, CART_PNG_H - 1, 0xff202020u);
    // An 8-bit label is first turned into a 32-bit copy through tesk_palette, then blitted into
    // the 32-bit picture; a label of any other depth is not drawn.
    if (cart->label && cart->label->bpp == 8) {
        tbitmap* label = tesk_create_bitmap(cart->label->w, cart->label->h, 32);
        if (label) {
            tesk_convert_bitmap(cart->label, label, tesk_palette);
            tesk_blit(label, picture, 0, 0, LABEL_X, LABEL_Y, LABEL_SIZE, LABEL_SIZE);
            tesk_destroy_bitmap(label);
        }
    }
    // A cartridge without code is treated as empty text, so neither comment line draws anything.
    const char* code = cart->code ? cart->code : "";
    draw_cart_comment(picture, code, 18, 167);
    // The second comment line starts after the first line feed; one-line code gets only one
    // comment.
    const char* second = strchr(code, '\n');
    if (second) draw_cart_comment(picture, second + 1, 18, 175);
    tesk_draw_text_ex(picture, "qubi-6 cartridge", qubi6_font_pod, 18, 187, TEXT_ONE_COLOUR, CAPTION_COLOUR);
    return picture;
}

tbitmap* create_label_from_file(const char* path) {
    if (!path || !path[0]) return nullptr;
    char lower[1024];
    tesk_strlcpy(lower, path, sizeof lower);
    tesk_lowercase(lower);
    // The check uses a lowercased copy, so ".PNG" also matches, and ".png" anywhere in the path
    // counts. Every other path is loaded as a cartridge.
    if (strstr(lower, ".png")) {
        tbitmap* picture = tesk_load_png(path);
        tbitmap* label = nullptr;
        tbitmap* window = nullptr;
        // Only a 32-bit picture of exactly cartridge size yields a label; any other picture leaves
        // label null, so the function returns null.
        if (picture && picture->bpp == 32 && picture->w == CART_PNG_W && picture->h == CART_PNG_H) {
            label = tesk_create_bitmap(LABEL_SIZE, LABEL_SIZE, 8);
            window = tesk_create_bitmap(LABEL_SIZE, LABEL_SIZE, 32);
        }
        // The nearest of the screen colours 0-15 and the second palette's 128-143.
        if (label && window) {
            // The 128 x 128 window at the label's place is cut out at full colour, then mapped to
            // 8-bit palette indexes.
            tesk_blit(picture, window, LABEL_X, LABEL_Y, 0, 0, LABEL_SIZE, LABEL_SIZE);
            qubi6_convert_bitmap(window, label, tesk_palette);
        }
        tesk_destroy_bitmap(window);
        tesk_destroy_bitmap(picture);
        return label;
    }
    qubi6_cart* cart = tesk_load_qubi6_cart(path);
    tbitmap* label = nullptr;
    if (cart && cart->label) {
        label = tesk_create_bitmap(LABEL_SIZE, LABEL_SIZE, 8);
        // The label is copied into a new bitmap because the cartridge, label included, is
        // destroyed below.
        if (label) tesk_blit(cart->label, label, 0, 0, 0, 0, LABEL_SIZE, LABEL_SIZE);
    }
    tesk_destroy_qubi6_cart(cart);
    return label;
}
