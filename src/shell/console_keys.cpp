// The keys the console reads from the typed-key queue: the performance graph, the quick
// reset, paste and the typed-key buffer of a running cartridge, the quit-on-button rule of
// the stopped console, and the console page's folder listing.
#include "host.h"
#include "shell.h"

#include <climits>
#include <cstdio>
#include <cstring>

int32_t perf_graph_on = 0;

namespace {

constexpr int32_t QUICK_RESET_MS = 500;
constexpr int32_t TYPED_KEYS_MAX = 256;
constexpr int32_t LISTING_LINES = 17;
constexpr int32_t KEY_ESCAPE_CODE = 27;

// Never yet: the first quick reset is always taken.
int64_t last_quick_reset_ms = INT64_MIN / 2;

// The folder listing's steps: idle, folders, switching to files, files.
enum { LIST_IDLE = 0, LIST_FOLDERS = 1, LIST_TO_FILES = 2, LIST_FILES = 3 };
struct listing_record {
    int32_t state;
    char path[1024]; // the host folder being listed
    tfind find;
};
listing_record listing;

void store_typed_key(int32_t code) {
    if (qstate.typed_key_count >= TYPED_KEYS_MAX) return;
    qstate.typed_keys[qstate.typed_key_count++] = uint8_t(code);
}

void empty_key_queue() {
    while (tesk_keypressed())
        tesk_readkey();
}

void quick_reset() {
    int64_t now = tesk_get_time();
    if (qstate.reset_glitch != 0 || now - last_quick_reset_ms <= QUICK_RESET_MS) return;
    do_quick_load();
    qstate.reset_glitch = 1;
    if (app.pause_state != PAUSE_NONE) clear_typed_keys();
    app.pause_state = PAUSE_NONE;
    last_quick_reset_ms = now;
    empty_key_queue();
    block_buttons();
}

// The clipboard's text becomes what stat 4 reads; stat 4 converts it to the console's
// characters when it is read, so the text is kept as it came.
void paste() {
    char* text = tesk_get_clipboard_text();
    if (text && text[0]) {
        auto size = uint32_t(strlen(text) + 1);
        if (auto* copy = static_cast<char*>(tesk_malloc(size))) {
            memcpy(copy, text, size);
            tesk_free(qstate.printh_clipboard_text);
            qstate.printh_clipboard_text = copy;
        }
    }
    tesk_free(text);
    block_buttons();
}

void control_key(int32_t key) {
    if (key == 'o' || key == 'p') {
        perf_graph_on = !perf_graph_on;
        block_buttons();
    } else if (key == 'r') {
        quick_reset();
    } else if (key == 'v') {
        paste();
    }
    if (key >= 'a' && key <= 'z') store_typed_key(key + 95);
}

void plain_key(int32_t key) {
    if (app.pause_state != PAUSE_NONE) return;
    if (key >= 'A' && key <= 'Z')
        store_typed_key(key + 63);
    else if (key == 127)
        store_typed_key(8);
    else if (key > 0 && key <= 153)
        store_typed_key(key);
}

// Between the folders and the files no find record is open.
void end_listing() {
    if (listing.state == LIST_FOLDERS || listing.state == LIST_FILES) tesk_find_close(&listing.find);
    listing.state = LIST_IDLE;
}

// The line above the print cursor is cleared, and the listing goes on from there.
void clear_more_line() {
    int32_t y = qstate.draw_state[DS_CURSOR_Y] - 6;
    if (y < 0) return;
    tesk_rectfill(qstate.screen_page[0], 0, y, 127, y + 5, 0);
    qstate.draw_state[DS_CURSOR_Y] = y;
}

void list_line(const char* text, int32_t colour) {
    qubi_print_col(text, colour);
    qstate.listing_lines_left--;
}

// Prints the entry the find record holds, when it is one the listing shows.
void list_entry(bool folder) {
    const char* name = listing.find.name;
    if (folder) {
        if (strcmp(name, ".") != 0 && strcmp(name, "..") != 0) list_line(name, 14);
    } else if (strstr(name, ".q6")) {
        list_line(name, 6);
    } else if (qstate.listing_wildcard) {
        list_line(name, 5);
    }
}

// Opens the search for folders or files; the listing goes to `found` with the first entry
// printed, or to `none` when there is no entry.
void first_entry(bool folders, int32_t found, int32_t none) {
    if (tesk_find_first(listing.path, "*", &listing.find, folders ? TFIND_FOLDER : ~TFIND_FOLDER) == 0) {
        listing.state = found;
        list_entry(folders);
    } else {
        tesk_find_close(&listing.find);
        listing.state = none;
    }
}

void next_entry(bool folders, int32_t done) {
    if (tesk_find_next(&listing.find) == 0) {
        list_entry(folders);
    } else {
        tesk_find_close(&listing.find);
        listing.state = done;
    }
}

void start_listing(const char* path) {
    char console_path[1024];
    normalise_qubi6_path(path, console_path);
    char line[1100];
    snprintf(line, sizeof line, "directory: %s", console_path[0] ? console_path : "/");
    qubi_print_col(line, 12);
    if (!tesk_directory_exists(listing.path)) {
        qubi_print("not found");
        return;
    }
    first_entry(true, LIST_FOLDERS, LIST_TO_FILES);
}

void next_listing_step() {
    switch (listing.state) {
    case LIST_FOLDERS: next_entry(true, LIST_TO_FILES); break;
    case LIST_TO_FILES: first_entry(false, LIST_FILES, LIST_IDLE); break;
    case LIST_FILES: next_entry(false, LIST_IDLE); break;
    default: break;
    }
}

} // namespace

void process_running_keypresses() {
    while (tesk_keypressed()) {
        int32_t key = tesk_readkey();
        if (tesk_get_key_state(TESKKEY_CTRL))
            control_key(key);
        else
            plain_key(key);
    }
}

void process_immediate_mode_keypresses() {
    if (qstate.machine_mode != MACHINE_MODE_CONSOLE) return;
    if (qstate.view == 0) {
        for (int32_t b = 0; b <= 5; b++)
            if (qstate.button_state.pressed[0][b]) tesk_quit = 1;
        return;
    }
    // The editor views (never shown by the player) hand typed keys to the overlay, or go
    // on with a listing that waits at "--more--".
    while (tesk_keypressed()) {
        int32_t key = tesk_readkey();
        if (qstate.overlay_mode == 1) {
            keyconfig_keypress(key);
        } else if (listing.state != LIST_IDLE && qstate.listing_lines_left <= 0) {
            if (key == KEY_ESCAPE_CODE) {
                end_listing();
            } else {
                clear_more_line();
                qstate.listing_lines_left = LISTING_LINES;
            }
        }
    }
}

int32_t is_input_char(int32_t key) {
    return key > 15 && key != KEY_ESCAPE_CODE ? 1 : 0;
}

int32_t qubi6_list_files(const char* path) {
    if (qstate.listing_lines_left <= 0) return 0;
    if (path) {
        end_listing();
        tesk_strlcpy(listing.path, resolve_to_host_filename(path), sizeof listing.path);
        size_t n = strlen(listing.path);
        if (n > 0 && listing.path[n - 1] == '*') listing.path[n - 1] = 0;
        start_listing(path);
    } else {
        next_listing_step();
    }
    if (qstate.listing_lines_left <= 0 && listing.state != LIST_IDLE) qubi_print_col("--more--", 12);
    return 0;
}

int32_t console_listing_in_progress() {
    return listing.state != LIST_IDLE && qstate.listing_lines_left > 0 ? 1 : 0;
}
