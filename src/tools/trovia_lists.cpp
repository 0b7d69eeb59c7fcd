// The browser's lists: the eight lists and their entries in memory streams, creating and
// opening them, finding a cartridge, and the favourites list with its toggles.
#include "tools.h"

#include <cstdio>
#include <cstring>

trovia_list_record trovia_list[TROVIA_LISTS_MAX];
int32_t trovia_lists = 0;
int32_t list_index = 0;
int32_t selected_t = 0;
int32_t anim_t = 0;
trovia_item running_item;
// Zeroed and returned by get_trovia_item for any position outside a list.
trovia_item dummy_trovia_item;

namespace {

struct list_row {
    const char* title;
    const char* name;
    const char* query;
};

// Row i gives trovia_list[i] its title and name in trovia_init. The name also forms the file name
// of the list's cache in the bbs folder.
const list_row list_table[TROVIA_LISTS] = {
    {"local", "local", ""},
    {"favourites", "fav", ""},
    {"new", "new", "cat=7&sub=2"},
    {"featured", "top", "cat=7&sub=2&orderby=rating"},
    {"work in progress", "wip", "cat=7&sub=3"},
    {"jam", "jam", "cat=7&sub=8"},
    {"lucky draw", "lucky", "cat=7&orderby=lucky"},
    {"search", "search", "cat=7&search=blah"},
};

const char* const favourites_query = "cat=7&orderby=favourites&uid=1";

trovia_list_record* favourites() {
    return &trovia_list[LIST_FAVOURITES];
}

char* favourites_path(char* out) {
    return tesk_prefix_with_appdata_path("favourites.txt", out);
}

} // namespace

// ---- entries ----

trovia_list_record* current_trovia_list() {
    // A list_index out of range falls back to list 0.
    int32_t i = list_index >= 0 && list_index < TROVIA_LISTS_MAX ? list_index : 0;
    return &trovia_list[i];
}

// The buffer grows to count+1 entries and items is pointed at its data again. Entry pointers taken
// before a call can be stale after it. With before_carts, the new zeroed entry goes ahead of the
// first cartridge: kinds [search, cart, cart] put it at position 1. Otherwise it goes at the end.
trovia_item* add_trovia_item(trovia_list_record* list, int32_t before_carts) {
    if (!list->items_buffer) return nullptr;
    int64_t needed = int64_t(list->count + 1) * int64_t(sizeof(trovia_item));
    if (needed > INT32_MAX || tesk_allocate_buffer_size(list->items_buffer, int32_t(needed))) return nullptr;
    list->items_buffer->length = int32_t(needed);
    list->items = reinterpret_cast<trovia_item*>(list->items_buffer->data);
    int32_t at = list->count;
    if (before_carts)
        for (int32_t i = 0; i < list->count; i++)
            if (list->items[i].kind == TROVIA_CART) {
                at = i;
                break;
            }
    memmove(&list->items[at + 1], &list->items[at], size_t(list->count - at) * sizeof(trovia_item));
    list->count++;
    memset((void*)&list->items[at], 0, sizeof(trovia_item));
    return &list->items[at];
}

trovia_item* get_trovia_item(trovia_list_record* list, int32_t i) {
    // Checked against the list itself: entries past its count may be stale.
    if (list && list->items && i >= 0 && i < list->count) return &list->items[i];
    memset((void*)&dummy_trovia_item, 0, sizeof dummy_trovia_item);
    return &dummy_trovia_item;
}

// Frees every label bitmap but keeps the buffer for reuse.
void clear_trovia_list(trovia_list_record* list) {
    for (int32_t i = 0; i < list->count; i++) {
        tesk_destroy_bitmap(list->items[i].label);
        list->items[i].label = nullptr;
    }
    list->count = 0;
}

// The freed last slot is zeroed, so nothing past count keeps a label pointer.
void remove_trovia_item(trovia_list_record* list, int32_t i) {
    if (i < 0 || i >= list->count) return;
    tesk_destroy_bitmap(list->items[i].label);
    memmove(&list->items[i], &list->items[i + 1], size_t(list->count - i - 1) * sizeof(trovia_item));
    list->count--;
    memset((void*)&list->items[list->count], 0, sizeof(trovia_item));
}

// A non-empty lid matches entries with that lid. A file matches only entries with neither lid nor
// mid, so a local file never matches a board cartridge.
int32_t find_item_index(trovia_list_record* list, const char* lid, const char* file) {
    lid = lid ? lid : "";
    file = file ? file : "";
    for (int32_t i = 0; i < list->count; i++) {
        const trovia_item& e = list->items[i];
        if (lid[0] && !strcmp(e.lid, lid)) return i;
        if (file[0] && !e.lid[0] && !e.mid[0] && !strcmp(e.file, file)) return i;
    }
    return -1;
}

int32_t get_icon_for_item(const trovia_item* item) {
    // Any id makes it a board cartridge. Otherwise ".png" anywhere in the lowercased file name
    // picks the png icon.
    if (item->lid[0] || item->mid[0]) return ICON_BBS_CART;
    char lower[TROVIA_TEXT];
    tesk_strlcpy(lower, item->file, sizeof lower);
    tesk_lowercase(lower);
    return strstr(lower, ".png") ? ICON_PNG_CART : ICON_LOCAL_CART;
}

void update_list_favourites(trovia_list_record* list) {
    // The favourites list is skipped. For every other list, each entry is looked up in the
    // favourites with a linear search.
    if (list == favourites()) return;
    for (int32_t i = 0; i < list->count; i++)
        list->items[i].favourite = is_favourite(list->items[i].lid, list->items[i].file);
}

void validate_current_list() {
    trovia_list_record* list = current_trovia_list();
    // An empty list sets the selection to -1 and then to 0.
    if (list->selection >= list->count) list->selection = list->count - 1;
    if (list->selection < 0) list->selection = 0;
}

// ---- the lists ----

void trovia_init() {
    // The running entry is cleared on every call, but the lists are only built on the first, since
    // trovia_lists is nonzero after that.
    memset((void*)&running_item, 0, sizeof running_item);
    if (trovia_lists) return;
    tesk_debug("trovia_init\n");
    trovia_lists = TROVIA_LISTS;
    memset((void*)trovia_list, 0, sizeof trovia_list);
    for (int32_t i = 0; i < TROVIA_LISTS; i++) {
        trovia_list_record* list = &trovia_list[i];
        list->items_buffer = tesk_create_buffer(sizeof(trovia_item));
        if (list->items_buffer) {
            memset(list->items_buffer->data, 0, size_t(list->items_buffer->capacity));
            list->items = reinterpret_cast<trovia_item*>(list->items_buffer->data);
        }
        tesk_strlcpy(list->title, list_table[i].title, sizeof list->title);
        list->name = list_table[i].name;
        // In kiosk mode every list shares the action icon.
        list->icon = app.kiosk ? ICON_ACTION : ICON_FIRST_LIST + i;
        // The local list is left empty here and filled by trovia_enter. Favourites come from the
        // text file. The others come from their cached file in the bbs folder, and the search list
        // starts with an empty query.
        if (i == LIST_LOCAL) continue;
        if (i == LIST_FAVOURITES) {
            char path[1024];
            populate_trovia_list_from_text_file(list, favourites_path(path));
            tesk_strlcpy(list->query, favourites_query, sizeof list->query);
            continue;
        }
        char name[64], path[1024];
        snprintf(name, sizeof name, "bbs/%s.pip.png", list->name);
        populate_trovia_list_from_png_file(list, tesk_prefix_with_appdata_path(name, path), 0);
        tesk_strlcpy(list->query, i == LIST_SEARCH ? "" : list_table[i].query, sizeof list->query);
    }
}

void trovia_enter() {
    app.suspend_marker = 0;
    trovia_list_record* local = &trovia_list[LIST_LOCAL];
    clear_trovia_list(local);
    // The local folder is read again on every entry into the browser.
    populate_trovia_list_from_directory(local, qstore.current_folder);
    validate_current_list();
    update_list_favourites(current_trovia_list());
    trovia_exit_menu = 0;
    reset_trovia_animation();
}

// ---- favourites ----

int32_t is_favourite(const char* lid, const char* file) {
    return find_item_index(favourites(), lid, file) >= 0;
}

void save_trovia_favourites() {
    if (!trovia_lists) return;
    char path[1024];
    save_trovia_list_to_file(favourites(), favourites_path(path));
}

void reload_favourites() {
    char path[1024];
    favourites_path(path);
    // Without a file to read the list stays as it was.
    if (tesk_file_exists(path)) clear_trovia_list(favourites());
    populate_trovia_list_from_text_file(favourites(), path);
}

// Removes a matching entry and returns null. Otherwise inserts one before the cartridges, with
// only lid, file and a title from the file name. The pointer stays valid until the list grows
// again.
trovia_item* trovia_toggle_favourite_0(const char* lid, const char* file) {
    trovia_list_record* list = favourites();
    int32_t found = find_item_index(list, lid, file);
    if (found >= 0) {
        remove_trovia_item(list, found);
        return nullptr;
    }
    trovia_item* item = add_trovia_item(list, 1);
    if (!item) return nullptr;
    item->kind = TROVIA_CART;
    tesk_strlcpy(item->lid, lid ? lid : "", sizeof item->lid);
    tesk_strlcpy(item->file, file ? file : "", sizeof item->file);
    if (item->file[0] && !item->title[0]) title_from_filename(item->file, item->title, sizeof item->title);
    return item;
}

void trovia_toggle_favourite() {
    trovia_list_record* list = current_trovia_list();
    // A copy: adding to the favourites may move the entries of the list on display.
    trovia_item selected = *get_trovia_item(list, list->selection);
    if (selected.kind != TROVIA_CART) return;
    trovia_item* added = trovia_toggle_favourite_0(selected.lid, selected.file);
    if (added) {
        *added = selected;
        added->label = tesk_create_bitmap(TROVIA_LABEL, TROVIA_LABEL, 8);
        if (added->label && selected.label)
            tesk_blit(selected.label, added->label, 0, 0, 0, 0, TROVIA_LABEL, TROVIA_LABEL);
        if (added->lid[0]) save_bbs_cart_label(added);
        extract_label_palette(added);
    }
    validate_current_list();
    update_list_favourites(current_trovia_list());
    save_trovia_favourites();
}

// For a board cartridge the added entry becomes the whole running entry, without a label. A local
// one keeps the fields set by trovia_toggle_favourite_0. Either way the favourites file is
// written.
trovia_item* trovia_toggle_favourite_ingame(const char* lid, const char* file) {
    trovia_item* added = trovia_toggle_favourite_0(lid, file);
    if (added && lid && lid[0]) {
        *added = running_item;
        added->label = nullptr;
    }
    save_trovia_favourites();
    return added;
}

int32_t running_cart_is_favourite() {
    return is_favourite(running_item.lid, running_item.file);
}

void toggle_running_cart_favourite() {
    trovia_toggle_favourite_ingame(running_item.lid, running_item.file);
}
