// Bulletin-board list pages from any bytes: decoded as a PNG file, and taken as the text
// rows of a full-size page. The decoder reads only inside the image, keeps every text
// inside its field and gives labels only console colours.
#include "tools.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t TEXT_ROWS = 5;

void check(const trovia_list_record& list) {
    if (list.count > 1 + 2 * (PAGE_CELLS + 1)) abort();
    for (int32_t i = 0; i < list.count; i++) {
        const trovia_item& e = list.items[i];
        for (const char* text : {e.title, e.author, e.file, e.lid, e.mid})
            if (strnlen(text, TROVIA_TEXT) >= size_t(TROVIA_TEXT)) abort();
        if (strlen(e.author) > size_t(AUTHOR_MAX)) abort();
        if (e.kind == TROVIA_CART && !e.lid[0]) abort();
        if (!e.label) continue;
        if (e.label->w != TROVIA_LABEL || e.label->h != TROVIA_LABEL || e.label->bpp != 8) abort();
        for (int32_t y = 0; y < TROVIA_LABEL; y++)
            for (int32_t x = 0; x < TROVIA_LABEL; x++) {
                uint8_t c = e.label->rows[y][x];
                if (c >= 16 && (c < 128 || c >= 144)) abort();
            }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    static tpalette* palette = [] {
        tpalette* p = tesk_create_palette();
        for (int32_t i = 0; i < 768; i++)
            p->rgb[i] = uint8_t(i * 37);
        return p;
    }();
    tesk_palette = palette;
    std::vector<uint8_t> bytes(data, data + size);
    trovia_list_record list{};
    list.name = "new";
    list.items_buffer = tesk_create_buffer(sizeof(trovia_item));
    list.items = reinterpret_cast<trovia_item*>(list.items_buffer->data);

    tbuffer* stream = tesk_fopen_memory(bytes.data(), (int32_t)bytes.size());
    tbitmap* image = tesk_load_png_from_file(stream);
    tesk_fclose(stream);
    populate_trovia_list_from_page(&list, image, 0);
    tesk_destroy_bitmap(image);
    check(list);

    // The bytes as the green bytes of the text rows, band after band of cells; the labels
    // take the colour of the same bytes.
    tbitmap* page = tesk_create_bitmap(PAGE_W, PAGE_H, 32);
    int32_t rows = PAGE_H / PAGE_CELL_H * TEXT_ROWS;
    for (size_t k = 0; k < bytes.size() && k < size_t(rows * PAGE_W); k++) {
        int32_t row = int32_t(k) / PAGE_W, x = int32_t(k) % PAGE_W;
        int32_t y = row / TEXT_ROWS * PAGE_CELL_H + 128 + row % TEXT_ROWS;
        tesk_putpixel(page, x, y, 0xff000000u | uint32_t(bytes[k]) << 8);
        tesk_putpixel(page, x, y - 128 + row % TEXT_ROWS, uint32_t(bytes[k]) * 0x010307u);
    }
    clear_trovia_list(&list);
    populate_trovia_list_from_page(&list, page, 0);
    check(list);
    populate_trovia_list_from_page(&list, page, 1);
    check(list);
    tesk_destroy_bitmap(page);

    clear_trovia_list(&list);
    tesk_destroy_buffer(list.items_buffer);
    return 0;
}
