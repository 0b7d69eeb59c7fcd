// The browser's behaviour: typed keys and player 0's buttons moving through the lists,
// the search text typed or spun on the letter wheel, opening an entry (a folder, a
// cartridge, a fetch), the kiosk exit menu and the easing of the list view.
#include "tools.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// 37 characters and a terminator. Index 0 is the space, and spinning wraps between the space and
// '9'.
const char letter_wheel[38] = " abcdefghijklmnopqrstuvwxyz0123456789";
// trovia_exit_menu says whether the kiosk exit menu is open. trovia_exit_menu_item is its
// highlighted line, 0 to 2.
int32_t trovia_exit_menu = 0, trovia_exit_menu_item = 0;

namespace {

// Scancodes read when a key carried no character.
enum : int32_t {
    KEY_F = 9,
    KEY_HOME = 74,
    KEY_PAGE_UP = 75,
    KEY_DELETE = 76,
    KEY_END = 77,
    KEY_PAGE_DOWN = 78,
    KEY_RIGHT = 79,
    KEY_LEFT = 80,
    KEY_DOWN = 81,
    KEY_UP = 82,
};

enum : int32_t {
    BUTTON_LEFT = 0,
    BUTTON_RIGHT = 1,
    BUTTON_UP = 2,
    BUTTON_DOWN = 3,
    BUTTON_O = 4,
    BUTTON_X = 5,
    BUTTON_PAUSE = 6,
};

// The number of characters in letter_wheel, not counting its terminator. The wrap in
// spin_letter_wheel depends on it.
constexpr int32_t WHEEL_LETTERS = 37;
constexpr int32_t PAGE_STEP = 6;
constexpr int32_t EXIT_MENU_LINES = 3;

bool key_pressed(int32_t scancode) {
    return tesk_get_key_state(scancode) == 3;
}

// Character codes 16 to 255 except 27 (escape). Backspace (8) and enter (13) fall below 16, so
// they are handled on their own paths.
bool typeable(int32_t code) {
    return code > 15 && code != 27 && code < 256;
}

// Discards queued keys, so characters pressed before a screen change are not read by what comes
// next.
void drop_typed_keys() {
    while (tesk_keypressed())
        tesk_readkey();
}

bool download_running() {
    return get_download_state() >= 1;
}

void leave_browser() {
    qstate.overlay_mode = 0;
    update_window_title();
    reset_runtime_state();
}

void end_text_entry(trovia_list_record* list) {
    list->text_entry = 0;
    show_message("cancelled", 1000);
}

// Clamps to the list's rows. An empty list gives selection 0.
void select(trovia_list_record* list, int32_t selection) {
    list->selection = std::clamp(selection, 0, std::max(list->count - 1, 0));
}

// text_entry is 1 when search has just been chosen. Up or down arrow then switches it to 3 (letter
// wheel), and a typeable key or enter switches it to 2 (typing). The key that decides is then
// handled in that new state straight away.
void text_entry_keypress(trovia_list_record* list, int32_t code) {
    if (list->text_entry == 1) {
        if (code == -1 && (key_pressed(KEY_UP) || key_pressed(KEY_DOWN)))
            list->text_entry = 3;
        else if (typeable(code) || code == 13)
            list->text_entry = 2;
    }
    if (code == -1) {
        if (key_pressed(KEY_LEFT)) move_search_cursor(-1);
        if (key_pressed(KEY_RIGHT)) move_search_cursor(1);
    }
    // Escape leaves text entry silently and keeps the search text.
    if (code == 27) {
        list->text_entry = 0;
        return;
    }
    char* text = list->search_text;
    int32_t length = int32_t(strlen(text));
    int32_t& cursor = list->search_cursor;
    if (list->text_entry == 2) {
        if (typeable(code) && length < SEARCH_TEXT_MAX) {
            // The move includes the terminator. With "ab" and the cursor at 1, typing 'x' gives
            // "axb" and the cursor moves to 2.
            memmove(text + cursor + 1, text + cursor, size_t(length - cursor + 1));
            text[cursor++] = char(code);
        } else if (cursor > 0 && (code == 8 || code == 127)) {
            // Backspace removes the character before the cursor. The terminator is moved with the
            // rest.
            memmove(text + cursor - 1, text + cursor, size_t(length - cursor + 1));
            cursor--;
        } else if (cursor > 0 && code == -1 && key_pressed(KEY_DELETE)) {
            if (cursor < length) memmove(text + cursor, text + cursor + 1, size_t(length - cursor));
        } else if (code == 13) {
            initiate_search();
        }
    } else if (list->text_entry == 3) {
        // Up passes -1, which moves forward on the wheel: 'a' becomes 'b'.
        if (player_key(BUTTON_UP, 0)) spin_letter_wheel(-1);
        if (player_key(BUTTON_DOWN, 0)) spin_letter_wheel(1);
        if (player_key(BUTTON_O, 0) || player_key(BUTTON_X, 0)) {
            initiate_search();
        } else if (player_key(BUTTON_PAUSE, 0)) {
            // The pause button stays released until it is let go.
            qstate.button_state.blocked[0][BUTTON_PAUSE] = 1;
            qstate.button_state.down[0][BUTTON_PAUSE] = 0;
            end_text_entry(list);
        }
    }
}

// The entry's title, ".." included, is handed to folder_below_root. A nonzero result leaves the
// folder and the list unchanged.
void enter_folder(trovia_list_record* list, const char* name) {
    char folder[1024];
    if (folder_below_root(name, folder)) return;
    tesk_strlcpy(qstore.current_folder, folder, sizeof qstore.current_folder);
    clear_trovia_list(list);
    populate_trovia_list_from_directory(list, qstore.current_folder);
    // populate_trovia_list_from_directory has just set has_header to 0, so the selection lands on
    // row 0.
    list->selection = std::min(list->has_header, list->count);
    list->scroll_y = 0;
}

// The cartridge's information, fetched in the background to learn of a newer version.
void check_for_update(const char* lid) {
    if (!download_running()) download_bbs_cart_nfo(lid, 1);
}

// The running entry gets no label pointer, so it never shares the list's bitmap. A local cartridge
// (no lid) is loaded from the root folder. A board cartridge is downloaded when it has no cached
// file or the cached file fails to load. Otherwise its newer version is only checked for when the
// app asks for it.
void open_cart(const trovia_item& item) {
    running_item = item;
    running_item.label = nullptr;
    if (!item.lid[0]) {
        char path[2048];
        snprintf(path, sizeof path, "%s%s", qstore.root_path, item.file);
        if (load_working_cart(path) != 0) show_message("could not load", 1500);
        return;
    }
    const char* cached = get_bbs_cart_filename(item.lid);
    if (!cached[0] || load_working_cart(cached) != 0)
        download_bbs_cart(item.lid);
    else if (app.check_for_cart_updates)
        check_for_update(item.lid);
}

} // namespace

int32_t trovia_entering_text() {
    return current_trovia_list()->text_entry;
}

// Unlike end_text_entry, this also empties the search text.
void trovia_cancel_text_entry() {
    trovia_list_record* list = current_trovia_list();
    list->text_entry = 0;
    list->search_text[0] = 0;
}

// Stepping right from the end of the text first appends a space, if there is room, so the wheel
// has a character to spin. "ab" with the cursor at 2 becomes "ab " with the cursor at 3.
int32_t move_search_cursor(int32_t step) {
    trovia_list_record* list = current_trovia_list();
    char* text = list->search_text;
    int32_t length = int32_t(strlen(text));
    if (list->search_cursor == length && length <= SEARCH_TEXT_MAX - 2 && step == 1) {
        text[length++] = ' ';
        text[length] = 0;
    }
    list->search_cursor = std::clamp(list->search_cursor + step, 0, length);
    return list->search_cursor;
}

void spin_letter_wheel(int32_t step) {
    trovia_list_record* list = current_trovia_list();
    char* text = list->search_text;
    // The cursor is clamped to the text, so a stale cursor past the end acts as the end.
    int32_t cursor = std::clamp(list->search_cursor, 0, int32_t(strlen(text)));
    if (!text[cursor]) {
        // A new letter only while the text has room for it.
        if (cursor >= SEARCH_TEXT_MAX) return;
        // A new letter starts at 'a' when spinning forward and at '9' when spinning back.
        text[cursor] = step < 1 ? 'a' : '9';
        text[cursor + 1] = 0;
        return;
    }
    const char* at = strchr(letter_wheel, text[cursor]);
    int32_t index = at ? int32_t(at - letter_wheel) : -1;
    // The wheel index moves by -step and wraps modulo 37. A space spun with step 1 gives (0-1)
    // wrapped to 36, which is '9'. A character not on the wheel counts as index -1, so it becomes
    // the space (step -1) or '8' (step 1).
    int32_t turned = ((index - step) % WHEEL_LETTERS + WHEEL_LETTERS) % WHEEL_LETTERS;
    text[cursor] = letter_wheel[turned];
}

void search_trovia_list(trovia_list_record* list, const char* text) {
    // The search text goes into the query as typed.
    snprintf(list->query, sizeof list->query, "cat=7&search=%s&max=32", text);
    download_list(list->name, list->query, 0);
    tesk_strlcpy(list->title, text, sizeof list->title);
    list->text_entry = 0;
    block_buttons();
}

void initiate_search() {
    trovia_list_record* list = current_trovia_list();
    char text[sizeof list->search_text];
    tesk_strlcpy(text, list->search_text, sizeof text);
    search_trovia_list(list, text);
}

// Code -1 means a key that carried no character, so its scancode is read instead. Escape tries
// each of these in order: cancel a running download, toggle the kiosk exit menu, close the cart
// menu, leave the browser.
void trovia_keypress(int32_t code) {
    trovia_list_record* list = current_trovia_list();
    if (list->text_entry) {
        text_entry_keypress(list, code);
        return;
    }
    if (code == 27) {
        if (download_running()) {
            cancel_download("download cancelled");
        } else if (app.kiosk) {
            trovia_exit_menu = !trovia_exit_menu;
            trovia_exit_menu_item = 0;
        } else if (cart_menu) {
            cart_menu_pop();
        } else {
            leave_browser();
        }
        return;
    }
    // While the exit menu is open, every key except escape is ignored.
    if (trovia_exit_menu) return;
    // 'f' adds or removes the selected entry as a favourite, unless F is bound to something else.
    // In the favourites list, backspace or delete removes the entry.
    if (code == 'f' && list_index != LIST_FAVOURITES && !is_key_bound(KEY_F)) trovia_toggle_favourite();
    if (list_index == LIST_FAVOURITES &&
        (code == 8 || code == 127 || (code == -1 && key_pressed(KEY_DELETE) && !is_key_bound(KEY_DELETE))))
        trovia_toggle_favourite();
    if (code != -1) return;
    auto key = [](int32_t scancode) { return key_pressed(scancode) && !is_key_bound(scancode); };
    // Page and home/end keys only act when not bound. They move by 6 rows and are clamped.
    if (key(KEY_PAGE_UP)) select(list, list->selection - PAGE_STEP);
    if (key(KEY_PAGE_DOWN)) select(list, list->selection + PAGE_STEP);
    if (key(KEY_HOME)) select(list, 0);
    if (key(KEY_END)) select(list, list->count - 1);
}

void trovia_controls() {
    if (trovia_exit_menu) {
        if (button_pressed(BUTTON_UP, 0))
            trovia_exit_menu_item = (trovia_exit_menu_item + 2) % EXIT_MENU_LINES;
        if (button_pressed(BUTTON_DOWN, 0))
            trovia_exit_menu_item = (trovia_exit_menu_item + 1) % EXIT_MENU_LINES;
        if (button_pressed(BUTTON_O, 0) || button_pressed(BUTTON_X, 0) || button_pressed(BUTTON_PAUSE, 0)) {
            if (trovia_exit_menu_item == 0) {
                tesk_quit = 1;
            } else if (trovia_exit_menu_item == 1) {
                print_trovia_exit_message();
                leave_browser();
                drop_typed_keys();
            } else {
                trovia_exit_menu = 0;
            }
        }
        return;
    }
    // While a download runs, the pause button, which cancels it, is the only button that works.
    if (download_running()) {
        if (button_pressed(BUTTON_PAUSE, 0)) cancel_download("download cancelled");
        return;
    }
    trovia_list_record* list = current_trovia_list();
    if (list->text_entry) {
        // The keyboard is typing: only the controller's buttons count.
        auto pressed = [](int32_t button) { return button_pressed_nok(button, 0) != 0; };
        if (pressed(BUTTON_PAUSE)) {
            end_text_entry(list);
            return;
        }
        if (pressed(BUTTON_O) || pressed(BUTTON_X)) {
            initiate_search();
            return;
        }
        if (pressed(BUTTON_UP)) spin_letter_wheel(-1);
        if (pressed(BUTTON_DOWN)) spin_letter_wheel(1);
        if (pressed(BUTTON_LEFT)) move_search_cursor(-1);
        if (pressed(BUTTON_RIGHT)) move_search_cursor(1);
        return;
    }
    if (cart_menu) {
        cart_menu_controls();
        return;
    }
    // The list and selection are remembered so that a change restarts the selection animation.
    int32_t shown = list_index, selection = list->selection;
    if (app.kiosk) {
        list_index = LIST_FAVOURITES;
    } else if (trovia_lists > 0) {
        // Left from list 0 wraps to the last list, and right from the last wraps to 0.
        if (button_pressed(BUTTON_LEFT, 0)) list_index = (list_index + trovia_lists - 1) % trovia_lists;
        if (button_pressed(BUTTON_RIGHT, 0)) list_index = (list_index + 1) % trovia_lists;
    }
    list = current_trovia_list();
    if (list_index != shown) update_list_favourites(list);
    // The selection may step to -1 or to count here. validate_current_list then clamps it, so it
    // does not wrap.
    if (button_pressed(BUTTON_UP, 0)) list->selection--;
    if (button_pressed(BUTTON_DOWN, 0)) list->selection++;
    validate_current_list();
    if (list_index != shown || list->selection != selection) reset_trovia_animation();
    bool pause = button_pressed(BUTTON_PAUSE, 0) != 0;
    // get_trovia_item gives a zeroed entry for an empty list, so the kind test still works. Pause
    // on a cartridge opens its menu, except in kiosk mode, where pause acts like O or X.
    if (pause && !app.kiosk && get_trovia_item(list, list->selection)->kind == TROVIA_CART) {
        generate_cart_menu(CART_MENU_CART);
        return;
    }
    if (pause || button_pressed(BUTTON_O, 0) || button_pressed(BUTTON_X, 0)) action_current_trovia_item();
}

void action_current_trovia_item() {
    trovia_list_record* list = current_trovia_list();
    if (list->selection < 0 || list->selection >= list->count) return;
    // A copy: opening the entry may rebuild the list it lies in.
    trovia_item item = list->items[list->selection];
    switch (item.kind) {
    case TROVIA_FOLDER: enter_folder(list, item.title); break;
    case TROVIA_CART: open_cart(item); break;
    case TROVIA_UPDATE: download_list(list->name, list->query, 0); break;
    case TROVIA_LOAD_MORE: download_list(list->name, list->query, list->count - 2); break;
    case TROVIA_SEARCH:
        list->search_text[0] = 0;
        list->text_entry = 1;
        list->search_cursor = 0;
        // Keys already queued are dropped so they are not typed into the new search.
        drop_typed_keys();
        break;
    default: break;
    }
}

// The top row keeps the selection two rows below it. It never goes above the header while the
// header is selected, and never further down than six rows before the end. Selection 10 in 30 rows
// with no header gives top 8.
void update_list_y(trovia_list_record* list) {
    int64_t top = std::max<int64_t>(
        std::min(list->has_header, list->selection),
        std::min<int64_t>(int64_t(list->count) + list->extra_rows - 6, list->selection - 2));
    // Seven units per row, scaled by 0x10000, with half a unit added. Top 8 gives 8*7*65536+32768
    // = 3702784.
    int64_t target = top * 7 * 0x10000 + 0x8000;
    // Moves one eighth of the way toward the target. From 0 that is 462848.
    int64_t y = (target + 7 * list->scroll_y) / 8;
    constexpr int64_t least_step = 4096;
    // Each step moves at least 4096 and never passes the target, so the easing always ends on it.
    if (y < target)
        y = std::min(std::max(y, list->scroll_y + least_step), target);
    else if (y > target)
        y = std::max(std::min(y, list->scroll_y - least_step), target);
    list->scroll_y = y;
}

int32_t reset_trovia_animation() {
    // The time the selection last changed. It is stored in selected_t and also returned.
    selected_t = tesk_get_time();
    return selected_t;
}

void print_trovia_exit_message() {
    // Camera, clip rectangle, cursor and pen are reset in the cartridge's RAM before the screen is
    // cleared and the text printed.
    for (int32_t i = 0; i < 4; i++)
        qubi6_poke(&qstate, qstate.ram_cart, ADDR_CAMERA + i, 0);
    const int32_t clip[4] = {0, 0, 128, 128};
    for (int32_t i = 0; i < 4; i++)
        qubi6_poke(&qstate, qstate.ram_cart, ADDR_CLIP + i, clip[i]);
    qubi6_poke(&qstate, qstate.ram_cart, ADDR_CURSOR, 0);
    qubi6_poke(&qstate, qstate.ram_cart, ADDR_CURSOR + 1, 0);
    qubi6_poke(&qstate, qstate.ram_cart, ADDR_PEN, 7);
    update_gfx_clipping();
    if (qstate.screen_page[0]) tesk_clear_bitmap(qstate.screen_page[0]);
    qubi_print_col("::::::  qubi-6 console  ::::::", 7);
    qubi_print_col("", 7);
    qubi_print_col("type trovia to return to trovia", 13);
    qubi_print_col("type help for help", 13);
    qubi_print_col("", 13);
}

void trovia_update() {}

void trovia_draw(tbitmap* target) {}
