// The browser's local list: the cartridges and folders of a folder below the root folder,
// sorted with folders first and then by title.
#include "tools.h"
#include "host.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Lowercases a copy of the name held in a 256-byte buffer, then looks for ".q6" anywhere in it,
// not only at the end, so "demo.q6.bak" is accepted too.
bool holds_cart_extension(const char* name) {
    char lower[256];
    tesk_strlcpy(lower, name, sizeof lower);
    tesk_lowercase(lower);
    return strstr(lower, ".q6") != nullptr;
}

// Sorts an array of positions rather than the entries themselves, so the comparator can break ties
// by each entry's original index. The sorted copies are then written back over list->items in one
// block.
void sort_entries(trovia_list_record* list) {
    std::vector<int32_t> order((size_t)list->count);
    for (int32_t i = 0; i < list->count; i++)
        order[(size_t)i] = i;
    const trovia_item* items = list->items;
    std::sort(order.begin(), order.end(),
              [items](int32_t a, int32_t b) { return compare_alphabetical(&items[a], a, &items[b], b) < 0; });
    std::vector<trovia_item> sorted((size_t)list->count);
    for (size_t i = 0; i < sorted.size(); i++)
        sorted[i] = items[order[i]];
    if (!sorted.empty()) memcpy((void*)list->items, sorted.data(), sorted.size() * sizeof(trovia_item));
}

} // namespace

// Folders come before cartridges, then titles in byte order. Equal titles put the higher index
// first: entries 3 and 5 both titled "pong" compare as 1, so entry 5 sorts ahead. The result is 0
// only when both indices are the same.
int32_t compare_alphabetical(const trovia_item* a, int32_t a_index, const trovia_item* b, int32_t b_index) {
    bool a_folder = a->kind == TROVIA_FOLDER, b_folder = b->kind == TROVIA_FOLDER;
    if (a_folder != b_folder) return a_folder ? -1 : 1;
    // strcmp compares as unsigned bytes.
    int order = strcmp(a->title, b->title);
    if (order) return order < 0 ? -1 : 1;
    if (a_index == b_index) return 0;
    return a_index < b_index ? 1 : -1;
}

void populate_trovia_list_from_directory(trovia_list_record* list, const char* folder) {
    // A directory listing never has a header row, whatever the list held before.
    list->has_header = 0;
    folder = folder ? folder : "";
    // Only a subfolder gets the ".." entry. It is a folder, so the sort keeps it among the folders
    // at the front.
    if (folder[0]) {
        trovia_item* up = add_trovia_item(list, 0);
        if (up) {
            up->kind = TROVIA_FOLDER;
            up->icon = ICON_PARENT;
            tesk_strlcpy(up->title, "..", sizeof up->title);
        }
    }
    char path[2048];
    // The folder is relative to the root folder, and the search runs on root_path followed by
    // folder.
    snprintf(path, sizeof path, "%s%s", qstore.root_path, folder);
    tfind find;
    for (int found = tesk_find_first(path, "*", &find, -1); found == 0; found = tesk_find_next(&find)) {
        const char* name = find.name;
        bool is_folder = (find.mode & TFIND_FOLDER) != 0;
        // Any name starting with '.' is skipped, including the "." and ".." the search may return.
        // Plain files must pass the extension test.
        if (name[0] == '.' || (!is_folder && !holds_cart_extension(name))) continue;
        char file[TROVIA_TEXT];
        // A relative path cut short would name another file.
        int written = snprintf(file, sizeof file, "%s%s", folder, name);
        if (written < 0 || written >= (int)sizeof file) continue;
        trovia_item* item = add_trovia_item(list, 0);
        if (!item) break;
        memcpy(item->file, file, sizeof file);
        // Every entry starts as a cartridge, and the folder branch below replaces the kind.
        item->kind = TROVIA_CART;
        if (is_folder) {
            item->icon = ICON_FOLDER;
            item->kind = TROVIA_FOLDER;
            tesk_strlcpy(item->title, name, sizeof item->title);
        } else {
            title_from_filename(item->file, item->title, sizeof item->title);
            item->icon = get_icon_for_item(item);
        }
    }
    tesk_find_close(&find);
    // The favourite flags are set after sorting, because update_list_favourites walks the entries
    // in their final order.
    sort_entries(list);
    update_list_favourites(list);
}
