// The browser's cartridge menu: the menu of a selected cartridge, its options and system
// sub-menus, their actions (run, favourite, searches, sound, full screen) and drawing.
#include "tools.h"

#include <cstdio>
#include <cstring>
#include <string>

// The open menu, or CART_MENU_NONE when closed; cart_menu_controls does nothing more once a pop
// leaves it at CART_MENU_NONE.
int32_t cart_menu = CART_MENU_NONE;
cart_menu_entry cart_menu_item[CART_MENU_ENTRIES];
// Number of filled entries in cart_menu_item and the selected one; generate_cart_menu resets both,
// and cart_menu_controls keeps the index within 0..cart_menu_items-1.
int32_t cart_menu_items = 0, cart_menu_index = 0;
// draw_cart_menu draws nothing while cart_menu_tt or cart_menu_y1 is zero, and clips its rows
// between cart_menu_y0 + 1 and cart_menu_y1.
int32_t cart_menu_tt = 0, cart_menu_y0 = 0, cart_menu_y1 = 0;

namespace {

enum : int32_t {
    ACTION_RUN = 1,
    ACTION_FAVOURITE = 3,
    ACTION_OPTIONS_MENU = 4,
    ACTION_SYSTEM_MENU = 5,
    ACTION_BACK = 6,
    ACTION_EDIT = 16,
    ACTION_REDOWNLOAD = 17,
    ACTION_OPEN_THREAD = 18,
    ACTION_BY_AUTHOR = 19,
    ACTION_SIMILAR = 20,
    ACTION_THREAD = 21,
    ACTION_SOUND = 32,
    ACTION_FULLSCREEN = 33,
    ACTION_SHUTDOWN = 34,
};

constexpr int32_t MARKER_SPRITE = 245;

// Entries past CART_MENU_ENTRIES are dropped without notice, and labels are cut to the size of the
// entry's label field.
void add_entry(const char* label, int32_t action) {
    if (cart_menu_items >= CART_MENU_ENTRIES) return;
    cart_menu_entry& e = cart_menu_item[cart_menu_items++];
    e.action = action;
    tesk_strlcpy(e.label, label, sizeof e.label);
}

// The entry under the current list's selection; every action reads it through here, so it follows
// whichever list list_index names.
trovia_item* selected_item() {
    trovia_list_record* list = current_trovia_list();
    return get_trovia_item(list, list->selection);
}

// The thread page of the entry's id in the desktop's web browser.
void open_thread(const trovia_item* item) {
    // Nothing opens without a configured server or when the entry's id fails is_bbs_id; otherwise
    // the URL is the server followed by "/bbs/?pid=" and the id.
    if (!app.bbs_server[0] || !is_bbs_id(item->lid)) return;
    char url[1024];
    snprintf(url, sizeof url, "%s/bbs/?pid=%s", app.bbs_server, item->lid);
    tesk_launch_html(url);
}

// The query is "by:" with the author, or "similar:" or "thread:" with the id after
// strip_lid_version; the search list is made current and searched, then the menu is popped, which
// closes it because these actions come only from the cart menu.
void search_for(const trovia_item* item, int32_t action) {
    // Cut to the search text's field.
    char text[64];
    std::string words = action == ACTION_BY_AUTHOR ? std::string("by:") + item->author
                        : action == ACTION_SIMILAR ? std::string("similar:") + strip_lid_version(item->lid)
                                                   : std::string("thread:") + strip_lid_version(item->lid);
    tesk_strlcpy(text, words.c_str(), sizeof text);
    list_index = LIST_SEARCH;
    trovia_list_record* list = &trovia_list[LIST_SEARCH];
    tesk_strlcpy(list->search_text, text, sizeof list->search_text);
    update_list_favourites(list);
    validate_current_list();
    reset_trovia_animation();
    search_trovia_list(list, text);
    cart_menu_pop();
}

} // namespace

// Clears every entry before building, so an unknown menu id leaves an open menu with zero entries;
// the cart menu holds four entries, or eight for a cart with a non-empty id.
int32_t generate_cart_menu(int32_t menu) {
    cart_menu = menu;
    cart_menu_items = 0;
    cart_menu_index = 0;
    memset(cart_menu_item, 0, sizeof cart_menu_item);
    if (menu == CART_MENU_CART) {
        add_entry("run cart", ACTION_RUN);
        add_entry("options", ACTION_SYSTEM_MENU);
        // Both labels lead to the same toggle; only the wording depends on the current list.
        add_entry(list_index == LIST_FAVOURITES ? "remove from favourites" : "favourite", ACTION_FAVOURITE);
        const trovia_item* item = selected_item();
        if (item->kind == TROVIA_CART && item->lid[0]) {
            add_entry((std::string("carts by @") + item->author).c_str(), ACTION_BY_AUTHOR);
            add_entry("similar carts", ACTION_SIMILAR);
            add_entry("search bbs thread", ACTION_THREAD);
            add_entry("open thread in browser", ACTION_OPEN_THREAD);
        }
        add_entry("[back]", ACTION_BACK);
    } else if (menu == CART_MENU_OPTIONS) {
        add_entry("edit cart", ACTION_EDIT);
        add_entry("re-download", ACTION_REDOWNLOAD);
        add_entry("open in browser", ACTION_OPEN_THREAD);
        add_entry("back", ACTION_BACK);
    } else if (menu == CART_MENU_SYSTEM) {
        add_entry("volume", ACTION_SOUND);
        add_entry("fullscreen", ACTION_FULLSCREEN);
        add_entry("shutdown qubi-6", ACTION_SHUTDOWN);
        add_entry("back", ACTION_BACK);
    }
    return cart_menu_items;
}

// Leaving the cart menu closes it; leaving either sub-menu rebuilds the cart menu, which puts the
// selection back on its first entry.
void cart_menu_pop() {
    if (cart_menu == CART_MENU_NONE) return;
    if (cart_menu == CART_MENU_CART)
        cart_menu = CART_MENU_NONE;
    else if (cart_menu == CART_MENU_OPTIONS || cart_menu == CART_MENU_SYSTEM)
        generate_cart_menu(CART_MENU_CART);
    else
        generate_cart_menu(cart_menu);
}

void process_cart_menu_action(int32_t action) {
    trovia_item* item = selected_item();
    switch (action) {
    case ACTION_RUN: action_current_trovia_item(); break;
    case ACTION_FAVOURITE:
        trovia_toggle_favourite();
        // On the favourites list the toggle removes the entry, so the menu is closed rather than
        // left on the changed list.
        if (list_index == LIST_FAVOURITES) cart_menu = CART_MENU_NONE;
        break;
    case ACTION_OPTIONS_MENU: generate_cart_menu(CART_MENU_OPTIONS); break;
    case ACTION_SYSTEM_MENU: generate_cart_menu(CART_MENU_SYSTEM); break;
    case ACTION_BACK: cart_menu_pop(); break;
    case ACTION_EDIT:
        qstate.overlay_mode = 0;
        update_window_title();
        reset_runtime_state();
        set_view(1);
        cart_menu = CART_MENU_NONE;
        // Zeroing cart_menu_tt also stops draw_cart_menu from drawing.
        cart_menu_tt = 0;
        break;
    case ACTION_OPEN_THREAD:
        open_thread(item);
        cart_menu = CART_MENU_NONE;
        break;
    case ACTION_BY_AUTHOR:
    case ACTION_SIMILAR:
    case ACTION_THREAD: {
        // The entry moves while the search list fills: search with a copy.
        trovia_item copy = *item;
        search_for(&copy, action);
        break;
    }
    case ACTION_SOUND:
        // Mutes when sound_load reports a non-zero level, otherwise stores unmuted_volume().
        sound_store(tconfig.sound_volume, sound_load(tconfig.sound_volume) ? 0 : unmuted_volume());
        break;
    case ACTION_FULLSCREEN: tesk_toggle_fullscreen(); break;
    case ACTION_SHUTDOWN: tesk_quit = 1; break;
    default: break; // 17 ("re-download") and unknown actions do nothing
    }
}

// Stepping past either end, or button 0 or 1, pops the menu; buttons 4, 5 and 6 run the selected
// entry.
void cart_menu_controls() {
    if (button_pressed(2, 0)) cart_menu_index--;
    if (button_pressed(3, 0)) cart_menu_index++;
    if (cart_menu_index < 0 || cart_menu_index >= cart_menu_items || button_pressed(0, 0) ||
        button_pressed(1, 0))
        cart_menu_pop();
    if (cart_menu == CART_MENU_NONE || cart_menu_items <= 0) return;
    // Wraps the index into range, e.g. -1 with 4 entries gives ((-1 % 4) + 4) % 4 = 3.
    cart_menu_index = ((cart_menu_index % cart_menu_items) + cart_menu_items) % cart_menu_items;
    if (button_pressed(4, 0) || button_pressed(5, 0) || button_pressed(6, 0))
        process_cart_menu_action(cart_menu_item[cart_menu_index].action);
}

void draw_cart_menu() {
    tbitmap* page = qstate.screen_page[0];
    if (!cart_menu_tt || !cart_menu_y1 || !page) return;
    tesk_set_clip(page, 0, cart_menu_y0 + 1, page->w, cart_menu_y1);
    // Rows are 8 pixels apart and scroll so the selection never sits below the third row: index 5
    // starts at y0 + 4 - 24, placing entry 5 at y0 + 20, where entry 2 would be.
    int32_t y = cart_menu_y0 + 4 - 8 * (cart_menu_index > 2 ? cart_menu_index - 2 : 0);
    for (int32_t i = 0; i < cart_menu_items; i++, y += 8) {
        const cart_menu_entry& e = cart_menu_item[i];
        const char* label = e.label;
        // Sound and fullscreen labels come from the live state each frame, not from the stored
        // label.
        if (e.action == ACTION_SOUND) label = sound_load(tconfig.sound_volume) ? "sound:on" : "sound:off";
        if (e.action == ACTION_FULLSCREEN) label = tesk_get_windowed() ? "fullscreen:off" : "fullscreen:on";
        bool selected = i == cart_menu_index;
        // The selected label is drawn one pixel further right, with the 7x7 marker sprite at x 14
        // one pixel above it.
        tesk_draw_text_ex(page, label, qubi6_font_pod, selected ? 25 : 24, y, TEXT_ONE_COLOUR, 7);
        tbitmap* marker = get_gui_bitmap(MARKER_SPRITE);
        if (selected && marker) tesk_blit(marker, page, 0, 0, 14, y - 1, 7, 7);
    }
    tesk_reset_clip(page);
}
