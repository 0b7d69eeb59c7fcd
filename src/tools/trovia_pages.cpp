// Bulletin-board list pages decoded into browser entries, and the entries' labels: kept
// and read back by id, and the display slots of their extra colours.
#include "tools.h"

#include <cstdio>
#include <cstring>

namespace {

// Cells sit in rows of eight, left to right: cell i is at column i % 8 and row i / 8, so cell 10
// starts at x0 = 2 * PAGE_CELL_W and y0 = PAGE_CELL_H.
constexpr int32_t PAGE_COLUMNS = 8;
constexpr int32_t TEXT_ROW = 128; // the numbers; title, author, lid and mid follow
// Written into a slot's count to mark it used, so the least-used search in extract_label_palette
// passes it over for any slot with a smaller count.
constexpr int32_t SLOT_TAKEN = 16384;

// A row of the cell read as text, one character per pixel in the green byte, up to the
// first 0 and never past the cell's 128 pixels.
void read_cell_text(tbitmap* image, int32_t x0, int32_t y, char* out) {
    int32_t n = 0;
    for (; n < PAGE_CELL_W; n++) {
        // The character is the pixel's second-lowest byte: shifted right by 8, then masked to one
        // byte.
        auto c = char((tesk_getpixel(image, x0 + n, y) >> 8) & 0xff);
        if (!c) break;
        out[n] = c;
    }
    // The terminator can land at index PAGE_CELL_W, so out must hold PAGE_CELL_W + 1 bytes.
    out[n] = 0;
}

void copy_cut(char* out, const char* text) {
    // The destination must hold TROVIA_TEXT bytes; longer text is cut to fit.
    tesk_strlcpy(out, text, TROVIA_TEXT);
}

// The cell's picture in the nearest console colours.
tbitmap* cell_label(tbitmap* image, int32_t x0, int32_t y0) {
    tbitmap* picture = tesk_create_bitmap(TROVIA_LABEL, TROVIA_LABEL, 32);
    tbitmap* label = tesk_create_bitmap(TROVIA_LABEL, TROVIA_LABEL, 8);
    // When either bitmap could not be made, the label is returned without the cell's picture.
    if (picture && label) {
        // Only the top-left TROVIA_LABEL square of the cell is copied, then mapped to 8-bit
        // palette indices.
        tesk_blit(image, picture, x0, y0, 0, 0, TROVIA_LABEL, TROVIA_LABEL);
        qubi6_convert_bitmap(picture, label, tesk_palette);
    }
    tesk_destroy_bitmap(picture);
    return label;
}

void add_cell_entry(trovia_list_record* list, tbitmap* image, int32_t x0, int32_t y0,
                    const int32_t* numbers) {
    // The four rows below the numbers row, in the order title, author, lid and mid.
    char text[4][PAGE_CELL_W + 1];
    for (int32_t r = 0; r < 4; r++)
        read_cell_text(image, x0, y0 + TEXT_ROW + 1 + r, text[r]);
    trovia_item* item = add_trovia_item(list, 0);
    // When no item can be added, the cell is skipped and the page decodes on.
    if (!item) return;
    item->kind = TROVIA_CART;
    item->catsub = numbers[2];
    copy_cut(item->title, text[0]);
    copy_cut(item->author, text[1]);
    copy_cut(item->lid, text[2]);
    copy_cut(item->mid, text[3]);
    // An empty lid row falls back to the first number: with numbers {1234, 5678, 3}, lid becomes
    // "1234" and mid "5678".
    if (!item->lid[0]) snprintf(item->lid, sizeof item->lid, "%d", numbers[0]);
    if (!item->mid[0]) snprintf(item->mid, sizeof item->mid, "%d", numbers[1]);
    sanitise_title_string(item->title);
    sanitise_author_string(item->author);
    // Set only after the text fields are filled and sanitised.
    item->icon = get_icon_for_item(item);
    item->label = cell_label(image, x0, y0);
    extract_label_palette(item);
}

void add_action_entry(trovia_list_record* list, const char* title, int32_t kind) {
    trovia_item* item = add_trovia_item(list, 0);
    if (!item) return;
    tesk_strlcpy(item->title, title, sizeof item->title);
    item->kind = kind;
    item->icon = ICON_ACTION;
    // Of the action entries, only load-more gets a label, and it is blank.
    if (kind == TROVIA_LOAD_MORE) item->label = tesk_create_bitmap(TROVIA_LABEL, TROVIA_LABEL, 8);
}

char* label_path(const char* lid, char* out) {
    char name[TROVIA_TEXT + 32];
    snprintf(name, sizeof name, "bbs/labels/%s.png", lid);
    return tesk_prefix_with_appdata_path(name, out);
}

} // namespace

// Returns 0 when a page was decoded, 1 when there was no image to decode, and 2 when the image is
// not a PAGE_W by PAGE_H 32-bit page.
int32_t populate_trovia_list_from_page(trovia_list_record* list, tbitmap* image, int32_t append) {
    list->has_header = 0;
    const char* name = list->name ? list->name : "";
    if (append) {
        if (!image) return 1;
        // A trailing load-more entry is removed, so the new cells follow the earlier ones and a
        // fresh load-more can close the list.
        if (list->count > 0 && list->items[list->count - 1].kind == TROVIA_LOAD_MORE)
            remove_trovia_item(list, list->count - 1);
    } else if (!strcmp(name, "fav")) {
        if (!image) return 1;
    } else {
        // Without an image, a list that already has entries is kept as it is; an empty one still
        // gets its header below.
        if (!image && list->count > 0) return 1;
        clear_trovia_list(list);
        bool search = !strcmp(name, "search");
        add_action_entry(list, search ? "[search]" : "[update]", search ? TROVIA_SEARCH : TROVIA_UPDATE);
        list->has_header = 1;
        if (!image) return 1;
    }
    // The check comes after the header is added, so a bad image leaves a freshly cleared list
    // holding only its header.
    if (image->w != PAGE_W || image->h != PAGE_H || image->bpp != 32) return 2;

    bool full = true;
    for (int32_t i = 0; i < PAGE_CELLS; i++) {
        int32_t x0 = (i % PAGE_COLUMNS) * PAGE_CELL_W, y0 = (i / PAGE_COLUMNS) * PAGE_CELL_H;
        char numbers_text[PAGE_CELL_W + 1];
        read_cell_text(image, x0, y0 + TEXT_ROW, numbers_text);
        int32_t numbers[3] = {0, 0, 0};
        scan_ints(numbers_text, numbers, 3);
        // A first number of 0 marks an empty cell, and any empty cell means the page was not full.
        if (numbers[0] == 0) {
            full = false;
            continue;
        }
        add_cell_entry(list, image, x0, y0, numbers);
    }
    // Load-more is offered only when every cell held an entry and the list has more than one item.
    if (full && list->count > 1) add_action_entry(list, "[load more]", TROVIA_LOAD_MORE);
    list->extra_rows = 0;
    update_list_favourites(list);
    return 0;
}

int32_t populate_trovia_list_from_png_file(trovia_list_record* list, const char* path, int32_t append) {
    tbitmap* image = tesk_load_png(path);
    int32_t result = populate_trovia_list_from_page(list, image, append);
    tesk_destroy_bitmap(image);
    return result;
}

// ---- labels ----

tbitmap* create_label_from_cart_lid(const char* lid) {
    if (!is_bbs_id(lid)) return nullptr;
    if (tbitmap* label = create_label_from_file(get_bbs_cart_filename(lid))) return label;
    char path[1024];
    tbitmap* image = tesk_load_png(label_path(lid, path));
    if (!image) return nullptr;
    tbitmap* label = tesk_create_bitmap(TROVIA_LABEL, TROVIA_LABEL, 8);
    if (label && image->w == TROVIA_LABEL && image->h == TROVIA_LABEL)
        qubi6_convert_bitmap(image, label, tesk_palette);
    tesk_destroy_bitmap(image);
    return label;
}

void save_bbs_cart_label(trovia_item* item) {
    // An id from outside names a file only when it cannot leave the labels folder.
    if (!item->label || !is_bbs_id(item->lid)) return;
    char path[1024];
    label_path(item->lid, path);
    if (!tesk_file_exists(path)) tesk_save_png(path, item->label);
}

void extract_label_palette(trovia_item* item) {
    uint8_t* slots = item->label_palette;
    if (!item->label || slots[0] || slots[1]) return;
    int32_t count[256] = {};
    for (int32_t y = 0; y < item->label->h; y++)
        for (int32_t x = 0; x < item->label->w; x++)
            count[item->label->rows[y][x]]++;
    for (int32_t i = 0; i < 16; i++)
        slots[i] = uint8_t(i);
    for (int32_t reserved : {0, 1, 6, 7})
        count[reserved] = SLOT_TAKEN;
    for (int32_t i = 0; i < 16; i++) {
        if (!count[128 + i]) continue;
        int32_t slot = i;
        if (count[i]) {
            slot = 0;
            for (int32_t k = 1; k < 15; k++)
                if (count[k] < count[slot]) slot = k;
            if (count[15] < count[slot]) slot = 15;
        }
        slots[16 + i] = uint8_t(slot);
        count[slot] = SLOT_TAKEN;
        slots[slot] = uint8_t(128 + i);
    }
}
