// The player's machine for the fuzz targets that run frames: a temporary home for every file
// the console writes (data folder, desktop, cartridge root, cart data), a clock that moves
// only between frames, the data file for the fonts, and what the player keeps for its whole
// run (the code tabs and the screen's bitmaps, the video capture's among them).
#pragma once

#include "host.h"
#include "lua.h"
#include "shell.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace fuzz_machine {

inline int32_t fake_now = 0;
inline std::string work_folder;

struct kept_bitmaps {
    tbitmap* pages[sizeof qstate.screen_page / sizeof qstate.screen_page[0]];
    tbitmap* display;
    tbitmap* capture;
};
inline kept_bitmaps kept;

inline void remove_work_folder() {
    std::error_code ignored;
    std::filesystem::remove_all(work_folder, ignored);
}

// Once per process.
inline void prepare_process() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qubi6_fuzz_XXXXXX").string();
    if (!mkdtemp(pattern.data())) abort();
    work_folder = pattern;
    atexit(remove_work_folder);
    setenv("HOME", work_folder.c_str(), 1);
    if (read_data_file(QUBI6_DATA_POD) != 0) abort();
    init_code_tabs();
    for (tbitmap*& page : kept.pages)
        page = tesk_create_bitmap(128, 128, 8);
    kept.display = tesk_create_bitmap(128, 128, 8);
    tesk_back_page = tesk_create_bitmap(128, 128, 8);
    kept.capture = tesk_create_bitmap(128, 128, 8);
}

// Each input finds the home as the first one did: empty but for the desktop folder, which
// the player expects to exist. So screenshots and GIFs do not pile up between inputs.
inline void empty_work_folder() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(work_folder, ignored))
        std::filesystem::remove_all(entry.path(), ignored);
    std::filesystem::create_directory(work_folder + "/desktop", ignored);
}

// Every folder the console may write to is in the work folder.
inline void use_work_folders() {
    std::string desktop = work_folder + "/desktop";
    tesk_strlcpy(tconfig.home_path, work_folder.c_str(), sizeof tconfig.home_path);
    tesk_strlcpy(tconfig.desktop_path, desktop.c_str(), sizeof tconfig.desktop_path);
    std::string root = work_folder + "/";
    tesk_strlcpy(qstore.root_path, root.c_str(), sizeof qstore.root_path);
    tesk_strlcpy(qstore.cdata_path, root.c_str(), sizeof qstore.cdata_path);
}

inline void clear(tbitmap* b) {
    tesk_clear_bitmap(b);
    tesk_reset_clip(b);
    b->flags = 0;
}

// The console afresh on the settings in place, so that an input does the same each time.
inline void start_console() {
    host.ticks = [] { return fake_now; };
    host.delay = [](uint32_t) {};
    memset((void*)&qstate, 0, sizeof qstate);
    use_work_folders();
    install_console_shell_hooks();
    bind_shell_input();
    for (size_t i = 0; i < sizeof kept.pages / sizeof kept.pages[0]; i++) {
        qstate.screen_page[i] = kept.pages[i];
        clear(kept.pages[i]);
    }
    qstate.display_bitmap = kept.display;
    clear(kept.display);
    clear(tesk_back_page);
    app.capture_bitmap = kept.capture;
    clear(kept.capture);
    note_capture_changed();
    reset_video();
    qstate.ram_cart = tesk_create_qubi6_cart();
    qitem.cart = tesk_create_qubi6_cart();
    current_code_tab = code_tab[0];
    reset_run_chain();
    reset_frame_update_state();
}

// The defaults of the framework and the console, then the console afresh.
inline void start_machine() {
    empty_work_folder();
    tesk_config_default();
    set_default_app_config();
    memset((void*)&qstore, 0, sizeof qstore);
    start_console();
}

// Asks for a run of the code in the working cartridge.
inline void run_code(const char* code, size_t size) {
    memcpy(qitem.cart->code, code, size);
    qitem.cart->code[size] = 0;
    split_code_to_tabs();
    qstate.machine_mode = MACHINE_MODE_CONSOLE;
    qstate.pending_command = MACHINE_CMD_RUN_CART;
    fake_now = 100000;
}

// One host frame 34 ms after the last, as the framework's loop runs it.
inline void host_frame() {
    fake_now += 34;
    skip_frame = 0;
    tesk_main_update();
    if (!skip_frame) tesk_main_draw();
}

inline void stop_machine() {
    reset_run_chain();
    if (L0_cart) lua_close(L0_cart);
    L0_cart = L0 = L0_command = nullptr;
    tesk_destroy_qubi6_cart(qitem.cart);
    tesk_destroy_qubi6_cart(qstate.ram_cart);
    qitem.cart = qstate.ram_cart = nullptr;
    // The record is cleared whole below; what it owns goes first.
    tesk_free(qstate.printh_clipboard_text);
    memset((void*)&qstate, 0, sizeof qstate);
    tesk_quit = 0;
}

} // namespace fuzz_machine
