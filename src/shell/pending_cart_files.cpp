// Stand-ins for the application record and cartridge labels, until the work that owns
// them lands.
#include "shell.h"

#include <cstring>

app_record app;

char get_platform_char() {
#ifdef __APPLE__
    return 'm';
#else
    return 'r';
#endif
}

tbitmap* create_label_from_file(const char* path) {
    if (!path || !path[0]) return nullptr;
    char lower[1024];
    tesk_strlcpy(lower, path, sizeof lower);
    tesk_lowercase(lower);
    if (strstr(lower, ".png")) {
        tbitmap* picture = tesk_load_png(path);
        tbitmap* label = nullptr;
        if (picture && picture->w == CART_PNG_W && picture->h == CART_PNG_H)
            label = tesk_create_bitmap(128, 128, 8);
        if (label)
            for (int32_t y = 0; y < 128; y++)
                for (int32_t x = 0; x < 128; x++) {
                    uint32_t c = tesk_getpixel(picture, 16 + x, 24 + y);
                    int32_t i = tesk_find_colour((c >> 16) & 0xff, (c >> 8) & 0xff, c & 0xff, tesk_palette);
                    label->rows[y][x] = (uint8_t)(i < 32 ? i : 0);
                }
        tesk_destroy_bitmap(picture);
        return label;
    }
    qubi6_cart* cart = tesk_load_qubi6_cart(path);
    tbitmap* label = nullptr;
    if (cart && cart->label) {
        label = tesk_create_bitmap(128, 128, 8);
        if (label) tesk_blit(cart->label, label, 0, 0, 0, 0, 128, 128);
    }
    tesk_destroy_qubi6_cart(cart);
    return label;
}
