// The cartridge object: creation with its defaults, destruction after its sound is
// stopped, the identity hash, the digit rules of the text format and the version test.
#include "shell.h"

#include <cstring>

qubi6_item qitem;
int32_t qitems = 0;

// A new object's sound effects are silent with speed 1 (effect 0) or 16, and its
// patterns name no effect.
static void reset_sound_tables(qubi6_cart* c) {
    for (int32_t i = 0; i < 64; i++) {
        c->sfx[i] = {};
        c->sfx[i].speed = i == 0 ? 1 : 16;
        for (int32_t ch = 0; ch < 4; ch++)
            c->patterns[i].sfx[ch] = 65 + ch;
        c->pattern_flags[i] = 0;
    }
}

qubi6_cart* tesk_create_qubi6_cart() {
    auto* c = static_cast<qubi6_cart*>(tesk_malloc(sizeof(qubi6_cart)));
    if (!c) tesk_fatal_error("out of memory for a cartridge");
    memset((void*)c, 0, sizeof(qubi6_cart));
    c->code = static_cast<char*>(tesk_calloc(CART_CODE_SIZE));
    c->gfx = tesk_create_bitmap(128, 128, 8);
    c->gfx_view = c->gfx;
    c->map = tesk_create_bitmap(128, 64, 8);
    if (!c->code || !c->gfx || !c->map) tesk_fatal_error("out of memory for a cartridge");
    reset_sound_tables(c);
    for (undo_stack*& u : c->undo)
        u = tesk_create_undo_stack();
    memset(c->change_mask, 0xff, sizeof c->change_mask);
    return c;
}

void tesk_destroy_qubi6_cart(qubi6_cart* c) {
    if (!c) return;
    // No mixer channel may refer to the record once it is freed.
    tesk_stop_qubi6_song(c);
    for (sfx_record& s : c->sfx)
        tesk_stop_sfx(&s);
    tesk_destroy_bitmap(c->gfx);
    tesk_destroy_bitmap(c->map);
    tesk_destroy_bitmap(c->label);
    tesk_free(c->code);
    for (int32_t i = 0; i < c->num_meta; i++)
        tesk_destroy_buffer(c->meta[i]);
    tesk_free(c->meta);
    for (undo_stack* u : c->undo)
        tesk_destroy_undo_stack(u);
    if (qstate.ram_cart == c) qstate.ram_cart = nullptr;
    memset((void*)c, 0, sizeof(qubi6_cart));
    tesk_free(c);
}

void hash_cart(qubi6_cart* c, char* out) {
    memset(out, '0', 40);
    out[40] = 0;
    if (!c) return;
    char h[41];
    tesk_sha1(c->code, c->code ? (uint32_t)strlen(c->code) : 0u, h);
    // The image of the cartridge with the code's own hash standing in for the code.
    char* code = c->code;
    c->code = h;
    static uint8_t image[CART_IMAGE_SIZE];
    int32_t failed = save_qubi6_cart_32k_ex(c, image, 0);
    c->code = code;
    if (failed)
        memcpy(out, h, 41);
    else
        tesk_sha1(image, CART_IMAGE_SIZE, out);
}

int32_t hexchar2int(int32_t ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    return 0;
}

int32_t int2base32char(int32_t v) {
    int32_t b = (v & 0xf) + (v >= 128 ? 16 : 0);
    return b < 10 ? '0' + b : 'a' + b - 10;
}

int32_t base32char2int(int32_t ch) {
    int32_t r = 0;
    if (ch >= '0' && ch <= '9')
        r = ch - '0';
    else if (ch >= 'a' && ch <= 'v')
        r = ch - 'a' + 10;
    else if (ch >= 'A' && ch <= 'V')
        r = ch - 'A' + 10;
    return r >= 16 ? r - 16 + 128 : r;
}

int32_t tesk_determine_cart_version(const qubi6_cart* c) {
    if (!c || !c->code || !c->code[0]) return 8;
    const char* code = c->code;
    for (const char* p = strstr(code, "[["); p; p = strstr(p + 1, "[["))
        if (p == code || p[-1] != '-') return 9;
    for (const char* p = strstr(code, "printh"); p; p = strstr(p + 1, "printh")) {
        const char* q = p + 6;
        while (*q == ' ' || *q == '\n')
            q++;
        if (!*q) continue;
        if (*q != '(') return 10;
        int32_t depth = 1;
        for (q++; *q && depth > 0; q++) {
            if (*q == '(')
                depth++;
            else if (*q == ')')
                depth--;
            else if (*q == ',' && depth == 1)
                return 10;
        }
    }
    return 8;
}
