// The rows of "favourites.txt": bar-separated fields of each favourite cartridge, read
// into a list (first row of a cartridge wins) and written back whole.
#include "tools.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int32_t MAX_ROWS = 2048;
constexpr int32_t LINE_SIZE = 512;
constexpr int32_t FIELDS = 6;

// The fields of a row that starts with '|', each without its trailing blanks; false when
// one is missing or does not fit its field of the entry.
bool read_row(const char* line, trovia_item* item) {
    char* texts[FIELDS] = {item->lid, item->mid, nullptr, item->author, item->file, item->title};
    const char* p = line + 1;
    for (int32_t f = 0; f < FIELDS; f++) {
        const char* bar = strchr(p, '|');
        // The title runs to the end when no bar follows it.
        if (!bar && f < FIELDS - 1) return false;
        const char* end = bar ? bar : p + strlen(p);
        if (texts[f]) {
            const char* last = end;
            while (last > p && last[-1] == ' ')
                last--;
            if (last - p >= TROVIA_TEXT) return false;
            memcpy(texts[f], p, size_t(last - p));
            texts[f][last - p] = 0;
        } else {
            scan_ints(p, &item->catsub, 1);
        }
        if (!bar) break;
        p = bar + 1;
    }
    return true;
}

void write_rows(FILE* out, trovia_list_record* list) {
    for (int32_t i = 0; i < list->count; i++) {
        const trovia_item& e = list->items[i];
        if (e.kind != TROVIA_CART) continue;
        fprintf(out, "|%-20s |%-20s |%-6d |%-16s |%-20s |%s\n", e.lid, e.mid, e.catsub, e.author, e.file,
                e.title);
    }
}

} // namespace

void read_trovia_list_rows(trovia_list_record* list, tbuffer* stream) {
    char line[LINE_SIZE];
    for (int32_t rows = 0; rows < MAX_ROWS && tesk_fgets_sensitive(line, sizeof line, stream); rows++) {
        if (line[0] != '|') continue;
        trovia_item row{};
        if (!read_row(line, &row)) continue;
        trovia_item* item = add_trovia_item(list, 0);
        if (!item) return;
        *item = row;
        item->kind = TROVIA_CART;
        sanitise_trovia_item(item);
        int32_t index = int32_t(item - list->items);
        int32_t first = find_item_index(list, item->lid, item->file);
        if (first >= 0 && first < index)
            remove_trovia_item(list, index);
        else
            item->icon = get_icon_for_item(item);
    }
}

void populate_trovia_list_from_text_file(trovia_list_record* list, const char* path) {
    tbuffer* stream = tesk_fopen(path, "rb");
    if (!stream) {
        tesk_debugf("could not load favourites file: %s\n", path);
        return;
    }
    read_trovia_list_rows(list, stream);
    tesk_fclose(stream);
}

int32_t save_trovia_list_to_file(trovia_list_record* list, const char* path) {
    char temporary[1100];
    int n = snprintf(temporary, sizeof temporary, "%s.part", path);
    if (n < 0 || n >= (int)sizeof temporary) return 1;
    FILE* out = fopen(temporary, "w");
    if (!out) return 1;
    write_rows(out, list);
    bool written = !ferror(out);
    written = fclose(out) == 0 && written;
    // The old file stays whole until the new one is complete.
    if (written && rename(temporary, path) == 0) return 0;
    remove(temporary);
    return 1;
}
