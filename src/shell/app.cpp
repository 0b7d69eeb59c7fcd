// The application record and the callbacks around the console: start-up in its order,
// exit, the machine's pending commands, the reboot and the reset glitch.
#include "host.h"
#include "shell.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

app_record app;
char qubi6_error_string[1024];

namespace {

void create_code_tabs() {
    int32_t tab_w = app.tab_width < 1 ? 1 : app.tab_width > 4 ? 4 : app.tab_width;
    for (ttext*& tab : code_tab) {
        tab = tesk_create_ttext(nullptr, CODE_TAB_CAPACITY);
        if (!tab) tesk_fatal_error("out of memory for the code tabs");
        code_tabs_made++;
        tab->char_w = 4;
        tab->line_h = 6;
        tab->tab_w = 4 * tab_w;
    }
    current_code_tab = code_tab[0];
}

void destroy_code_tabs() {
    for (ttext*& tab : code_tab) {
        tesk_destroy_ttext(tab);
        tab = nullptr;
    }
    current_code_tab = nullptr;
}

// Item n of a pod of files, read from its start; null when it is not there.
tbuffer* pod_file(tpod* pod, int32_t n) {
    auto* f = static_cast<tbuffer*>(pod ? tpod_get_item(pod, n, TPOD_FILE) : nullptr);
    if (f) f->position = 0;
    return f;
}

// The font pod's "&" drawn the other way round.
void flip_ampersand_glyph(tpod* font) {
    auto* g = static_cast<tbitmap*>(font ? tpod_get_item(font, 38, TPOD_BITMAP) : nullptr);
    if (!g || g->bpp != 8 || g->w < 3) return;
    for (int32_t y = 0; y < 5 && y < g->h; y++)
        std::swap(g->rows[y][0], g->rows[y][2]);
}

void set_title_from_gui_pod() {
    tbuffer* title = pod_file(qubi6_gui_pod, 4);
    if (!title) return;
    char text[256];
    int32_t n = title->length < (int32_t)sizeof text - 1 ? title->length : (int32_t)sizeof text - 1;
    memcpy(text, title->data, (size_t)n);
    text[n] = 0;
    tesk_set_window_title(text);
}

void set_screen_size() {
    int32_t w = 128, h = 128;
    if (app.tv_frame) {
        w = 144, h = 136;
    } else if (app.displays_x > 1 || app.displays_y > 1) {
        auto clamp = [](int32_t n) { return n < 1 ? 1 : n > 8 ? 8 : n; };
        w = 128 * clamp(app.displays_x);
        h = 128 * clamp(app.displays_y);
    }
    tesk_set_screen(w, h, 8, 256);
}

tbitmap* must_create_bitmap(int32_t w, int32_t h) {
    tbitmap* b = tesk_create_bitmap(w, h, 8);
    if (!b) tesk_fatal_error("out of memory for a bitmap");
    return b;
}

void load_data_file() {
    char path[1024];
    tesk_prefix_with_program_path("data.pod", path);
    if (qstate.exec_mode) printf("RUNNING: %s\n", app.cart_file_name);
    if (read_data_file(path) != 0) {
        printf("couldn't load %s\n", path);
        // A player without its data cannot do anything: that is a failure, not a clean end.
        fflush(stdout);
        exit(1);
    }
}

// Option x or export: the named cartridge is loaded at once and the boot is skipped.
void load_command_line_cart() {
    char path[1024];
    tesk_resolve_filename(app.cart_file_name, path);
    app.cart_loaded = load_working_cart(path) == 0;
    if (!app.cart_loaded) {
        // Say why when the reader knows, as the load call does.
        const char* why = qstate.cart_load_error == 1   ? ": future version"
                          : qstate.cart_load_error == 2 ? ": code size > 64k"
                                                        : "";
        printf("could not load %s%s\n", app.cart_file_name, why);
        fflush(stdout);
        exit(1);
    }
    if (app.export_target[0]) {
        qstate.exec_mode = 1;
        char root[1024];
        tesk_strlcpy(root, qstore.root_path, sizeof root);
        tesk_strlcpy(qstore.root_path, "./", sizeof qstore.root_path);
        qstore.current_folder[0] = 0;
        int32_t failed = do_export(app.export_target);
        tesk_strlcpy(qstore.root_path, root, sizeof qstore.root_path);
        fflush(stdout);
        // An export that did not happen must not end like one that did.
        exit(failed ? 1 : 0);
    }
    qstate.machine_mode = MACHINE_MODE_CONSOLE;
    set_view(0);
    qstate.pending_command = MACHINE_CMD_RUN_CART;
}

void make_data_folders() {
    static const char* const folders[] = {"carts/",  "backup/", "cdata/",     "cstore/",
                                          "plates/", "bbs/",    "bbs/carts/", "bbs/labels/"};
    char path[1024];
    for (const char* folder : folders)
        tesk_mkdir(tesk_prefix_with_appdata_path(folder, path));
}

} // namespace

void bind_shell_input() {
    shell_input.pause_state = &app.pause_state;
    shell_input.menuitem_pending = &app.menuitem_pending;
    shell_input.rec_frames = &app.rec_frames;
    shell_input.button_keys = app.button_keys;
    shell_input.joystick_index = &app.joystick_index;
    shell_input.glitch_test = &app.glitch_test;
}

void set_default_app_config() {
    memset((void*)&app, 0, sizeof app);
    app.show_backup_messages = 1;
    app.host_framerate_control = 1;
    app.shift_glyphs = 1;
    app.tab_width = 1;
    app.record_activity_log = 1;
    app.check_for_cart_updates = 1;
    app.allow_function_keys = 1;
    app.enable_gpio = 1;
    app.gpio_base = -1;
    app.auto_hide_mouse_cursor = 5;
    app.periodic_backups = 20;
    app.screenshot_scale = 3;
    app.gif_scale = 3;
    app.gif_len = 16;
    app.keyboard_cursor = 0;
    app.trovia_filter = 0;
    tesk_strlcpy(app.web_player_url, "https://qubi6.example/play/", sizeof app.web_player_url);
}

void init_path(char* path, const char* default_folder) {
    bool usable = path[0] != 0;
    if (usable) {
        tfind find;
        usable = tesk_find_first(path, "*", &find, -1) == 0;
        tesk_find_close(&find);
    }
    if (!usable) tesk_prefix_with_appdata_path(default_folder, path);
}

int tesk_main_init(int argc, char** argv) {
    set_default_app_config();
    init_print_context();

    tesk_set_application_title("qubi-6");
    tesk_set_load_config_func(qubi6_load_config);
    tesk_set_save_config_func(qubi6_save_config);

    memset((void*)&qstate, 0, sizeof qstate);
    tesk_init();
    tesk_state.frame_due_callback = ms_until_frame_due;
    process_arguments(argc, argv);
    tconfig.console_mode = 1;

    install_console_sound_hooks();
    install_console_shell_hooks();
    cursor_cr_hook = console_cursor_cr;
    scroll_immediate_mode_screen_hook = scroll_immediate_mode_screen;
    draw_console_text_hook = draw_console_text;
    reset_cstore_rate_limit();
    console_tv_frame = app.tv_frame;
    bind_shell_input();

    tesk_set_post_mix_func(mix_serial_sound_buffer);
    make_data_folders();

    if (tconfig.window_width < 32 || tconfig.window_height < 32) {
        tconfig.window_width = 580;
        tconfig.window_height = 540;
    }
    tesk_set_window_size(tconfig.window_width, tconfig.window_height);

    init_path(qstore.root_path, "carts/");
    init_path(qstore.cdata_path, "cdata/");
    init_editor_state();
    qstate.ram_cart = tesk_create_qubi6_cart();

    load_data_file();
    if (app.flip_ampersand) flip_ampersand_glyph(qubi6_font_pod);
    set_title_from_gui_pod();
    set_screen_size();
    tbitmap* icon =
        static_cast<tbitmap*>(qubi6_gui_pod ? tpod_get_item(qubi6_gui_pod, 6, TPOD_BITMAP) : nullptr);
    if (icon) tesk_set_window_icon(icon);
    auto* palette =
        static_cast<tpalette*>(qubi6_gui_pod ? tpod_get_item(qubi6_gui_pod, 1, TPOD_PALETTE) : nullptr);
    if (palette) tesk_set_palette(palette);

    for (tbitmap*& page : qstate.screen_page)
        page = must_create_bitmap(128, 128);
    qstate.draw_target = qstate.screen_page[0];
    qstate.display_bitmap = must_create_bitmap(128, 128);
    app.capture_bitmap = must_create_bitmap(128, 128);
    note_capture_changed();
    qstate.scratch_1 = must_create_bitmap(1, 1);
    qstate.scratch_8 = must_create_bitmap(8, 8);

    qitems = 1;
    memset((void*)&qitem, 0, sizeof qitem);
    qitem.cart = tesk_create_qubi6_cart();

    if (load_splash_bmp())
        qstate.machine_mode = MACHINE_MODE_SPLASH;
    else
        boot_init();

    create_code_tabs();
    set_untitled_filename();
    // The command line's cartridge takes the empty one's place and is hashed as it loads
    // (or the run ends): the empty one is hashed only when it stays.
    bool cart_from_command_line = qstate.exec_mode || app.export_target[0];
    if (!cart_from_command_line) hash_cart(qitem.cart, qstore.saved_hash);

    // Before the command line's cartridge, so that a run or an export hears the console's
    // four channels and not the framework's sixteen.
    tesk_sound_init_console();

    // Before the command line's cartridge is read, so that the option applies to it too.
    tconfig.accept_future = app.accept_future;
    if (cart_from_command_line) load_command_line_cart();

    app.download_source = 2;

    if (app.url_code[0] || app.url_gfx[0]) {
        load_data_from_url(app.url_code, app.url_gfx);
        app.url_applied = 1;
    }
    return 0;
}

int tesk_main_exit() {
    save_cdata();
    flush_activity_log_buffer();
    gpio_close();
    for (FILE** f : {&app.serial_in, &app.serial_out}) {
        if (*f) fclose(*f);
        *f = nullptr;
    }
    return 0;
}

// ---- machine commands ----

void process_command() {
    // Only a command that runs ends the reset glitch: cleared on every update, the glitch
    // would never reach its end, and the reset would never run the cartridge again.
    if (qstate.pending_command) qstate.reset_glitch = 0;
    if (qstate.pending_command == MACHINE_CMD_RUN_CART) {
        qstate.pending_command = MACHINE_CMD_NONE;
        run_cart();
        if (qstate.machine_mode == MACHINE_MODE_BOOT) qstate.machine_mode = MACHINE_MODE_CONSOLE;
    }
    if (qstate.pending_command == MACHINE_CMD_SUSPEND) {
        qstate.pending_command = MACHINE_CMD_NONE;
        suspend_program();
    }
    if (qstate.pending_command == MACHINE_CMD_REBOOT) {
        qstate.pending_command = MACHINE_CMD_NONE;
        reboot_machine();
    }
    if (qstate.pending_command == MACHINE_CMD_RUNTIME_ERROR) {
        qstate.pending_command = MACHINE_CMD_NONE;
        suspend_program();
        reset_lua_machine();
        qstate.exec_failed = 1;
        qubi_print("");
        qubi_print(qubi6_error_string);
    }
    if (qstate.pending_command == MACHINE_CMD_REBOOT_2) {
        qstate.pending_command = MACHINE_CMD_NONE;
        reboot_machine();
    }
    if (qstate.pending_command == MACHINE_CMD_RESET_LUA) {
        qstate.pending_command = MACHINE_CMD_NONE;
        reset_lua_machine();
    }
    qstate.pending_command = MACHINE_CMD_NONE;
}

int32_t reboot_machine() {
    tesk_destroy_qubi6_cart(qstate.ram_cart);
    qstate.ram_cart = nullptr;
    tesk_destroy_qubi6_cart(qitem.cart);
    qitem.cart = nullptr;
    destroy_code_tabs();
    // The per-cartridge part of the storage record; the folders before it survive.
    qstore.file_name[0] = 0;
    qstore.saved_hash[0] = 0;
    qstore.loaded_hash[0] = 0;
    init_editor_state();
    qstore.current_folder[0] = 0;
    qstate.ram_cart = tesk_create_qubi6_cart();
    // The draw target and sprite source may have been the old object's sheet.
    set_draw_display(0);
    qitem.cart = tesk_create_qubi6_cart();
    create_code_tabs();
    boot_init();
    calculate_dormant_tokens(0);
    app.draw_duration_ms = 0;
    set_untitled_filename();
    hash_cart(qitem.cart, qstore.saved_hash);
    update_window_title();
    return 0;
}

// ---- the reset glitch ----

namespace {

int32_t R(int32_t n) {
    return (int32_t)tesk_random((uint32_t)n);
}

void glitch_poke(int32_t address, int32_t value) {
    qubi6_poke(&qstate, qstate.ram_cart, address, value);
}

// The console's memory shaken once, as a machine does when its reset is pressed.
void disturb_memory() {
    int32_t keep = qstate.memory[ADDR_KEEP_ON_STOP];
    if (R(8) == 0) qstate.draw_state[DS_SCREEN_MODE] = R(4);
    for (int32_t i = 0; i < 4; i++)
        glitch_poke(ADDR_AUDIO_FX, R(256));
    if (R(4) == 0) glitch_poke(ADDR_BITPLANE_MASKS, R(16) | 0xf0);
    int32_t n = app.glitch_test ? 2 * app.glitch_test_shots : 4;
    for (int32_t i = 0; i < 10 * n; i++) {
        int32_t address = R(0x3000);
        glitch_poke(address, R(256));
    }
    for (int32_t i = 0; i < 2; i++) {
        int32_t address = ADDR_REGISTERS + R(32);
        glitch_poke(address, R(140));
    }
    if (R(4) == 0)
        for (int32_t a = ADDR_FILL_PATTERN; a <= ADDR_FILL_PATTERN + 2; a++)
            glitch_poke(a, R(256));
    if (R(4) == 0)
        for (int32_t a = ADDR_PRINT_ATTRS; a <= ADDR_PRINT_ATTRS + 3; a++)
            glitch_poke(a, R(256));
    for (int32_t i = 0; i < n / 2; i++) {
        // One draw per statement: the order of the draws is part of the effect.
        int32_t d = 1024 + R(10240);
        int32_t up = R(2048);
        int32_t down = R(2048);
        int32_t length = R(1024);
        qubi6_memcpy(&qstate, qstate.ram_cart, d, d + up - down, length);
        int32_t d2 = R(0x2c00);
        int32_t s2 = R(0x2c00);
        length = R(1024);
        qubi6_memcpy(&qstate, qstate.ram_cart, d2, s2, length);
    }
    for (int32_t i = 0; i < n / 2; i++) {
        int32_t address = R(0x2e00);
        int32_t value = R(256);
        int32_t length = R(512);
        qubi6_memset(&qstate, qstate.ram_cart, address, value, length);
    }
    glitch_poke(ADDR_KEEP_ON_STOP, keep);
}

} // namespace

void update_reset_glitch() {
    if (qstate.reset_glitch == 0) return;
    int32_t limit = qstate.fps == 60 ? 12 : 6;
    qstate.reset_glitch++;
    if (qstate.reset_glitch > limit) qstate.reset_glitch = 0;
    if (qstate.reset_glitch == 2) disturb_memory();
    if (qstate.reset_glitch == 0) {
        qstate.pending_command = MACHINE_CMD_RUN_CART;
        if (!qstate.pending_run_param[0])
            tesk_strlcpy(qstate.pending_run_param, qstate.run_param, sizeof qstate.pending_run_param);
    }
}

// ---- code tabs ----

void update_punycode_encoding() {
    // Every tab lies on a page of its own, and nothing else writes the flag: the tabs are
    // only visited when the setting changed or a tab was made since the last copy.
    static int32_t copied_font = 0;
    static uint32_t copied_made = 0;
    static bool copied = false;
    if (copied && copied_font == app.puny_font && copied_made == code_tabs_made) return;
    for (ttext* tab : code_tab)
        if (tab) tab->keep_capitals = app.puny_font;
    copied = true;
    copied_font = app.puny_font;
    copied_made = code_tabs_made;
}

// ---- test and placeholder functions (nothing calls them) ----

// A post-mix function for trying the hook out: it reports each buffer and silences
// every second sample.
void blah(int16_t* buffer, int count) {
    printf("post mix len: %d samples\n", count);
    for (int i = 1; i < count; i += 2)
        buffer[i] = 0;
}

void test_strstr(const char* text, const char* word) {
    char copy[1024];
    tesk_strlcpy(copy, text ? text : "", sizeof copy);
    const char* found = tesk_strcasestr(copy, word);
    printf("%s %s -> %s\n", copy, word, found ? found : "NULL");
}

void open_filesystem() {}
void do_file_test() {}
