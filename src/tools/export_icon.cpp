// The packaged program's icon: made from a sprite area or the label, given a drop shadow,
// and written as a macOS icon file or into the placeholder of the Windows program.
#include "tools.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The top byte, which the code here treats as alpha; ORing a pixel with it makes the pixel fully
// opaque.
constexpr uint32_t OPAQUE = 0xff000000u;

// memcpy reads the 32-bit pixel without needing aligned rows. There are no bounds checks, so
// callers must keep x and y within the bitmap.
uint32_t get32(const tbitmap* b, int32_t x, int32_t y) {
    uint32_t v;
    memcpy(&v, b->rows[y] + 4 * x, 4);
    return v;
}

void put32(tbitmap* b, int32_t x, int32_t y, uint32_t v) {
    memcpy(b->rows[y] + 4 * x, &v, 4);
}

bool is_icon(const tbitmap* b) {
    return b && b->pixels && b->w == EXPORT_ICON_SIZE && b->h == EXPORT_ICON_SIZE && b->bpp == 32;
}

// The square of `side` pixels of the sheet at (x, y); pixels beyond the sheet read 0.
tbitmap* sheet_area(const tbitmap* sheet, int32_t x, int32_t y, int32_t side) {
    tbitmap* area = tesk_create_bitmap(side, side, 8);
    if (!area) return nullptr;
    for (int32_t j = 0; j < side; j++)
        for (int32_t i = 0; i < side; i++) {
            int32_t sx = x + i, sy = y + j;
            // Only the upper bounds are tested, because make_export_icon passes a sprite number of
            // 0 or above, which keeps x and y non-negative. A null sheet gives an area of all
            // zeros.
            bool inside = sheet && sheet->rows && sx < sheet->w && sy < sheet->h;
            area->rows[j][i] = inside ? sheet->rows[sy][sx] : 0;
        }
    return area;
}

// Copies s×s sprites of 8 pixels each, starting at the sprite's cell in a sheet 16 cells wide.
// They are stretched to fill the icon inside the margin. For example, sprite 17 with s=2 reads
// 16×16 pixels from (8,8) and stretches them to 112×112 at a margin of 8 on a 128-pixel icon.
void sprite_icon(tbitmap* icon, qubi6_cart* cart, int32_t sprite, int32_t s, int32_t transparent,
                 const tpalette* palette) {
    // A size beyond the sheet's 16 sprites would only add blank pixels.
    int32_t sprites = s == -1 ? 1 : s > 16 ? 16 : s;
    int32_t side = sprites * 8;
    // s values of 3 and 5 get a margin of 4, s of 4 fills the icon edge to edge, and every other
    // value gets 8.
    int32_t margin = s == 3 || s == 5 ? 4 : s == 4 ? 0 : 8;
    int32_t size = EXPORT_ICON_SIZE - 2 * margin;

    tbitmap* area = sheet_area(cart ? cart->gfx : nullptr, (sprite % 16) * 8, (sprite / 16) * 8, side);
    tbitmap* mask = tesk_create_bitmap(side, side, 8);
    tbitmap* colours = tesk_create_bitmap(EXPORT_ICON_SIZE, EXPORT_ICON_SIZE, 8);
    tbitmap* stretched_mask = tesk_create_bitmap(EXPORT_ICON_SIZE, EXPORT_ICON_SIZE, 8);
    if (area && mask && colours && stretched_mask) {
        for (int32_t j = 0; j < side; j++)
            for (int32_t i = 0; i < side; i++)
                mask->rows[j][i] = area->rows[j][i] != transparent;
        tesk_stretch_blit(area, colours, margin, margin, size, size, 0);
        tesk_stretch_blit(mask, stretched_mask, margin, margin, size, size, 0);
        qubi6_convert_bitmap(colours, icon, palette);
        // Covered pixels get full alpha and the rest become 0, so generate_shadow treats the
        // uncovered pixels as empty.
        for (int32_t y = 0; y < EXPORT_ICON_SIZE; y++)
            for (int32_t x = 0; x < EXPORT_ICON_SIZE; x++)
                put32(icon, x, y, stretched_mask->rows[y][x] ? get32(icon, x, y) | OPAQUE : 0);
    }
    for (tbitmap* b : {area, mask, colours, stretched_mask})
        tesk_destroy_bitmap(b);
}

void label_icon(tbitmap* icon, const tbitmap* label, int32_t transparent, const tpalette* palette) {
    // Only an 8-bit label of the icon's size is used; for anything else the icon stays as
    // make_export_icon cleared it.
    if (!label->rows || label->w != EXPORT_ICON_SIZE || label->h != EXPORT_ICON_SIZE || label->bpp != 8)
        return;
    qubi6_convert_bitmap(const_cast<tbitmap*>(label), icon, palette);
    for (int32_t y = 0; y < EXPORT_ICON_SIZE; y++)
        for (int32_t x = 0; x < EXPORT_ICON_SIZE; x++)
            put32(icon, x, y, label->rows[y][x] == transparent ? 0 : get32(icon, x, y) | OPAQUE);
}

// Writes the most significant byte first, the byte order of the icns length fields.
void write_be32(uint8_t* at, uint32_t v) {
    at[0] = (uint8_t)(v >> 24);
    at[1] = (uint8_t)(v >> 16);
    at[2] = (uint8_t)(v >> 8);
    at[3] = (uint8_t)v;
}

} // namespace

void make_export_icon(tbitmap* icon, qubi6_cart* cart, const param_list* parameters,
                      const tpalette* palette) {
    if (!is_icon(icon) || !parameters) return;
    tesk_clear_bitmap(icon);
    int32_t sprite = parameters->values['i'], s = parameters->values['s'], c = parameters->values['c'];
    // The sprite path is taken when -i chose a sprite and -s is absent or positive; otherwise the
    // label is used if there is one. For sprites, c defaults to colour 0 as the transparent one.
    if (sprite >= 0 && (s == -1 || s > 0))
        sprite_icon(icon, cart, sprite, s, c == -1 ? 0 : c, palette);
    else if (cart && cart->label)
        label_icon(icon, cart->label, c, palette);
}

void generate_shadow(tbitmap* icon) {
    if (!is_icon(icon)) return;
    constexpr int32_t N = EXPORT_ICON_SIZE;
    // Opacity is recorded before any pixel is changed, so the shadow alphas written below do not
    // feed into later sums.
    std::vector<uint8_t> opaque(N * N);
    for (int32_t y = 0; y < N; y++)
        for (int32_t x = 0; x < N; x++)
            opaque[y * N + x] = (get32(icon, x, y) >> 24) != 0;
    int32_t weight[11][11];
    int32_t total = 0;
    for (int32_t dy = -5; dy <= 5; dy++)
        for (int32_t dx = -5; dx <= 5; dx++) {
            int32_t d = dx * dx + dy * dy;
            // Each weight is 2048 divided by the squared distance, giving 2048 for the centre and
            // its four neighbours and 40 at the corners, where d = 50.
            weight[dy + 5][dx + 5] = 2048 / (d > 1 ? d : 1);
            total += weight[dy + 5][dx + 5];
        }
    for (int32_t y = 0; y < N; y++)
        for (int32_t x = 0; x < N; x++) {
            if (opaque[y * N + x]) continue;
            int32_t sum = 0;
            for (int32_t dy = -5; dy <= 5; dy++)
                for (int32_t dx = -5; dx <= 5; dx++) {
                    // The window is centred two pixels up and to the left of the pixel, so the
                    // shadow falls down and to the right of the shape.
                    int32_t sx = x + dx - 2, sy = y + dy - 2;
                    if (sx >= 0 && sy >= 0 && sx < N && sy < N && opaque[sy * N + sx])
                        sum += weight[dy + 5][dx + 5];
                }
            // The alpha runs from 0 to 80, reaching 80 only when the whole window is opaque.
            // sum*80 stays far within int32, since total is below 121×2048.
            uint32_t alpha = (uint32_t)(sum * 80 / total);
            put32(icon, x, y, alpha << 24 | (get32(icon, x, y) & 0x100820u));
        }
}

int32_t save_icns(tbitmap* icon, const char* path) {
    if (!is_icon(icon)) return 1;
    constexpr int32_t N = EXPORT_ICON_SIZE;
    // An 8-byte header and 4 zero bytes, then for each channel N rows of one count byte plus N
    // values. For N=128 this is 8+4+3·128·129 = 49548.
    constexpr int32_t IT32_SIZE = 8 + 4 + 3 * N * (N + 1);
    constexpr int32_t MASK_SIZE = 8 + N * N;
    static_assert(8 + IT32_SIZE + MASK_SIZE == ICNS_FILE_SIZE);
    std::vector<uint8_t> file(ICNS_FILE_SIZE, 0);
    uint8_t* p = file.data();
    memcpy(p, "icns", 4);
    write_be32(p + 4, ICNS_FILE_SIZE);
    memcpy(p + 8, "it32", 4);
    write_be32(p + 12, IT32_SIZE);
    // Four zero bytes, then each channel as rows of one literal run of 128 values.
    uint8_t* at = p + 20;
    // The channels are taken from the pixel's bits 16, 8 and 0, in that order.
    for (int32_t shift : {16, 8, 0})
        for (int32_t y = 0; y < N; y++) {
            *at++ = 127;
            for (int32_t x = 0; x < N; x++)
                *at++ = (uint8_t)(get32(icon, x, y) >> shift);
        }
    memcpy(at, "t8mk", 4);
    write_be32(at + 4, MASK_SIZE);
    at += 8;
    // The mask is all or nothing: any non-zero alpha, the faint shadow included, becomes 255.
    for (int32_t y = 0; y < N; y++)
        for (int32_t x = 0; x < N; x++)
            *at++ = (get32(icon, x, y) >> 24) ? 255 : 0;

    FILE* f = fopen(path, "wb");
    if (!f) return 1;
    bool ok = fwrite(file.data(), 1, file.size(), f) == file.size();
    ok = fclose(f) == 0 && ok;
    return ok ? 0 : 1;
}

// Looks for the 16-byte marker in the program and overwrites the pixel block lying MARKER_OFFSET
// bytes before it. Returns 0 after the first usable match; with no match it writes a debug note
// and returns 1.
int32_t inject_windows_icon(tbitmap* icon, tbuffer* program) {
    static const uint8_t marker[16] = {0xE8, 0xF1, 0xFF, 0xFF, 0xE8, 0xF1, 0xFF, 0xFF,
                                       0x9C, 0x76, 0x83, 0xFF, 0x9C, 0x76, 0x83, 0xFF};
    constexpr int64_t MARKER_OFFSET = 14632;
    // For a 128-pixel icon this is 128·128·4 = 65536 bytes.
    constexpr int64_t BLOCK_SIZE = EXPORT_ICON_SIZE * EXPORT_ICON_SIZE * 4;
    if (!is_icon(icon) || !program || !program->data) return 1;
    int64_t length = program->length;
    for (int64_t p = 0; p + 16 <= length; p++) {
        if (memcmp(program->data + p, marker, 16) != 0) continue;
        int64_t block = p - MARKER_OFFSET;
        // A match whose block would start before the data or run past its end is skipped, and the
        // search goes on.
        if (block < 0 || block + BLOCK_SIZE > length) continue;
        // Rows bottom first, each pixel blue, green, red, alpha.
        uint8_t* out = program->data + block;
        for (int32_t row = EXPORT_ICON_SIZE - 1; row >= 0; row--)
            for (int32_t x = 0; x < EXPORT_ICON_SIZE; x++) {
                uint32_t v = get32(icon, x, row);
                *out++ = (uint8_t)v;
                *out++ = (uint8_t)(v >> 8);
                *out++ = (uint8_t)(v >> 16);
                *out++ = (uint8_t)(v >> 24);
            }
        return 0;
    }
    tesk_debug("export: couldn't find icon in exe\n");
    return 1;
}
