// Cartridge code run through the real runner for a few frames, with the whole programming
// interface: preprocessed, compiled and resumed slice by slice under the console's CPU
// budget and memory limit, drawn through the frame update and screen composition. Every
// folder the interface can write to is a temporary one.
#include "host.h"
#include "lua.h"
#include "shell.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

int32_t fake_now = 0;
std::string work_folder;

void remove_work_folder() {
    std::error_code ignored;
    std::filesystem::remove_all(work_folder, ignored);
}

// Once per process: a temporary home for every file the interface writes (data folder,
// desktop, cartridge root, cart data), a clock that moves only between frames, the data
// file for the fonts, and what the player keeps for its whole run: the code tabs and the
// screen's bitmaps, the video capture's among them.
struct kept_bitmaps {
    tbitmap* pages[sizeof qstate.screen_page / sizeof qstate.screen_page[0]];
    tbitmap* display;
    tbitmap* capture;
} kept;

// Each input finds the home as the first one did: empty but for the desktop folder, which
// the player expects to exist. So screenshots and GIFs do not pile up between inputs.
void empty_work_folder() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(work_folder, ignored))
        std::filesystem::remove_all(entry.path(), ignored);
    std::filesystem::create_directory(work_folder + "/desktop", ignored);
}

void prepare_process() {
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

void clear(tbitmap* b) {
    tesk_clear_bitmap(b);
    tesk_reset_clip(b);
    b->flags = 0;
}

// Everything else starts afresh for each input, so that an input does the same each time.
void start_machine() {
    host.ticks = [] { return fake_now; };
    host.delay = [](uint32_t) {};
    empty_work_folder();
    tesk_config_default();
    std::string desktop = work_folder + "/desktop";
    tesk_strlcpy(tconfig.home_path, work_folder.c_str(), sizeof tconfig.home_path);
    tesk_strlcpy(tconfig.desktop_path, desktop.c_str(), sizeof tconfig.desktop_path);
    set_default_app_config();
    memset((void*)&qstate, 0, sizeof qstate);
    memset((void*)&qstore, 0, sizeof qstore);
    std::string root = work_folder + "/";
    tesk_strlcpy(qstore.root_path, root.c_str(), sizeof qstore.root_path);
    tesk_strlcpy(qstore.cdata_path, root.c_str(), sizeof qstore.cdata_path);
    install_console_shell_hooks();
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

void stop_machine() {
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool prepared = (prepare_process(), true);
    (void)prepared;
    if (size >= (size_t)CART_CODE_SIZE) return 0;
    start_machine();
    memcpy(qitem.cart->code, data, size);
    qitem.cart->code[size] = 0;
    split_code_to_tabs();
    qstate.machine_mode = MACHINE_MODE_CONSOLE;
    qstate.pending_command = MACHINE_CMD_RUN_CART;
    fake_now = 100000;
    // Eight host frames at 30 frames a second: the start, then seven console frames.
    for (int frame = 0; frame < 8 && !tesk_quit; frame++) {
        fake_now += 34;
        skip_frame = 0;
        tesk_main_update();
        if (!skip_frame) tesk_main_draw();
    }
    stop_machine();
    return 0;
}
