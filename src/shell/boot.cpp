// The boot sequence: reading "data.pod", the animation that move_boot plays on the
// console page one console frame at a time, and the installing of the head cartridge
// and the packaged cartridges at its end.
#include "shell.h"
#include "host.h"

#include <cstdio>
#include <cstring>
#include <ctime>

// Set by read_data_file and cleared by free_data_file; the lookups below read through these
// pointers.
tpod* data_pod = nullptr;
qubi6_cart* boot_cart = nullptr;
tpod* qubi6_gui_pod = nullptr;

// ---- the data file ----

static tpod* read_pod_item(int32_t n) {
    tbuffer* item = get_data_file_item(n);
    return item ? tesk_load_pod_file(item) : nullptr;
}

// Pointers are nulled after destroying, so a later free or reload does not see stale objects.
void free_data_file() {
    tesk_destroy_qubi6_cart(boot_cart);
    tesk_destroy_pod(qubi6_gui_pod);
    tesk_destroy_pod(qubi6_font_pod);
    tesk_destroy_pod(data_pod);
    boot_cart = nullptr;
    qubi6_gui_pod = qubi6_font_pod = data_pod = nullptr;
}

// Returns 1 only when the pod itself fails to load. A missing boot cart, GUI pod or font pod
// leaves that pointer null and still returns 0.
int32_t read_data_file(const char* path) {
    free_data_file();
    data_pod = tesk_load_pod(path);
    if (!data_pod) return 1;
    if (tbuffer* item = get_data_file_item(DATA_BOOT_CART))
        boot_cart = tesk_load_qubi6_cart_from_file(item, 0);
    qubi6_gui_pod = read_pod_item(DATA_GUI_POD);
    qubi6_font_pod = read_pod_item(DATA_FONT_POD);
    return 0;
}

tbuffer* get_data_file_item(int32_t n) {
    auto* item = static_cast<tbuffer*>(tpod_get_item(data_pod, n, TPOD_FILE));
    // Rewinds the item, so each reader starts at byte 0 even if an earlier reader moved it.
    if (item) item->position = 0;
    return item;
}

tbitmap* get_gui_bitmap(int32_t n) {
    return static_cast<tbitmap*>(tpod_get_item(qubi6_gui_pod, n, TPOD_BITMAP));
}

// Copies the title item into one static buffer, at most 255 bytes plus the terminator. Returns ""
// when the item is missing.
const char* get_embedded_cart_title() {
    static char title[256];
    title[0] = 0;
    auto* item = static_cast<tbuffer*>(tpod_get_item(qubi6_gui_pod, GUI_TITLE, TPOD_FILE));
    if (!item || !item->data) return title;
    int32_t n = item->length < (int32_t)sizeof title - 1 ? item->length : (int32_t)sizeof title - 1;
    if (n < 0) n = 0;
    memcpy(title, item->data, (size_t)n);
    title[n] = 0;
    // The title names a folder of output files: it stays one folder name.
    for (char* p = title; *p; p++)
        if (*p == '/' || *p == '\\' || (uint8_t)*p < 32) *p = '_';
    // "." and ".." would name the current or parent folder, so they give an empty title.
    if (!strcmp(title, ".") || !strcmp(title, "..")) title[0] = 0;
    return title;
}

// ---- drawing on the console page ----

static tbitmap* console_page() {
    // Only an 8-bit page with rows counts; otherwise null, and the drawing helpers do nothing.
    tbitmap* page = qstate.screen_page[0];
    return page && page->rows && page->bpp == 8 ? page : nullptr;
}

static void page_pixel(tbitmap* page, int32_t x, int32_t y, int32_t colour) {
    // Writes outside the page are dropped, and page_get reads 0 there, so the boot patterns can
    // overrun the edges.
    if (x >= 0 && y >= 0 && x < page->w && y < page->h) page->rows[y][x] = (uint8_t)colour;
}

static int32_t page_get(tbitmap* page, int32_t x, int32_t y) {
    return x >= 0 && y >= 0 && x < page->w && y < page->h ? page->rows[y][x] : 0;
}

static void clear_row(tbitmap* page, int32_t y) {
    if (y >= 0 && y < page->h) memset(page->rows[y], 0, (size_t)page->w);
}

static void draw_gui_bitmap(int32_t n, int32_t x, int32_t y, int32_t w, int32_t h) {
    tbitmap* b = get_gui_bitmap(n);
    tbitmap* page = console_page();
    if (b && page) tesk_draw_sprite(b, page, 0, 0, x, y, w, h);
}

static void draw_logo() {
    draw_gui_bitmap(GUI_LOGO, 1, 1, 40, 10);
}

// The print colour of the console page is the pen of the draw state.
static void set_print_colour(int32_t colour) {
    // The pen is written both to machine memory and to draw_state, so both agree.
    qubi6_poke(&qstate, qstate.ram_cart, ADDR_PEN, colour);
    qstate.draw_state[DS_PEN] = colour;
}

static void boot_print(const char* text) {
    // Only the low 4 bits of the pen are used, giving colours 0..15.
    qubi_print_col(text, qstate.draw_state[DS_PEN] & 15);
}

// ---- boot_init ----

void boot_init() {
    app.url_applied = 0;
    // The counter starts at -15, twelve steps before move_boot's first case at -3.
    qstate.boot_counter = -15;
    qstate.mute_icon_counter = 0;
    qstate.machine_mode = MACHINE_MODE_BOOT;

    reset_lua_machine();
    reset_runtime_state();

    qubi_print("");
    set_print_colour(7);

    if (tbitmap* page = console_page()) tesk_clear_bitmap(page);
    if (qstate.display_bitmap) tesk_clear_bitmap(qstate.display_bitmap);

    // Marks the cartridge's sprite sheet with an X from (2,2) to (5,5) in colour 7.
    if (qitem.cart && qitem.cart->gfx) {
        tesk_line(qitem.cart->gfx, 2, 2, 5, 5, 7);
        tesk_line(qitem.cart->gfx, 5, 2, 2, 5, 7);
    }

    // Seeds from wall-clock time plus host time.
    qubi6_srand((uint32_t)time(nullptr) + (uint32_t)tesk_get_time());

    tesk_stop_all_sounds();
    tmusic_stop(nullptr, 0);

    app.extpal_glitch_end = 0;
    sound_store(tesk_state.audio_hold, 0u);

    // Drains queued keys, so presses made before the boot don't reach the console.
    while (tesk_keypressed())
        tesk_readkey();
}

// ---- move_boot ----

static int32_t boot_random(int32_t n) {
    return (int32_t)tesk_random((uint32_t)n);
}

// Step 33 with sound off: the icon hops right along the line for 20 frames, holding the
// boot at this step, then the cursor moves below it and the boot goes on.
static void sound_off_icon() {
    // Each frame draws the icon at one spot: k 0..3 at x 2, k 4..7 at x 10 two rows lower, k 8..11
    // at x 18, k 12..19 at x 26 two rows higher.
    int32_t k = qstate.mute_icon_counter;
    if (k >= 20) {
        // The cursor drops 8 rows once, at k 20; the counter then stays at 21, so later frames do
        // nothing.
        if (k == 20) qstate.draw_state[DS_CURSOR_Y] += 8;
        qstate.mute_icon_counter = 21;
        return;
    }
    if (k == 0) qubi_print("");
    int32_t y = qstate.draw_state[DS_CURSOR_Y];
    int32_t x = 2;
    if (k >= 12)
        x = 26, y -= 2;
    else if (k >= 8)
        x = 18;
    else if (k >= 4)
        x = 10, y += 2;
    draw_gui_bitmap(GUI_SOUND_OFF_ICON, x, y, 7, 5);
    qstate.mute_icon_counter = k + 1;
    qstate.boot_counter--;
}

// The cartridge named on the command line: a path as given when it is absolute,
// otherwise below the current folder of the host.
static void load_command_line_cart() {
    const char* name = app.cart_file_name;
    char path[1024], resolved[1024];
    // Absolute means a leading '/' or '\', or a drive prefix such as "C:".
    if (name[0] == '/' || name[0] == '\\' || (name[0] && name[1] == ':'))
        tesk_strlcpy(path, name, sizeof path);
    else
        tesk_prefix_with_current_path(name, path);
    tesk_resolve_filename(path, resolved);
    tesk_debugf("loading %s\n", resolved);

    size_t root_length = strlen(qstore.root_path);
    // If the resolved path contains the store's root, the part after the root sets the current
    // folder shown by update_bios_program.
    if (root_length > 0) {
        if (const char* inside = strstr(resolved, qstore.root_path)) {
            char folder[1024] = "";
            tesk_split_filename(inside + root_length, folder, nullptr, nullptr);
            tesk_strlcpy(qstore.current_folder, folder, sizeof qstore.current_folder);
            tesk_debugf("set current path: %s\n", qstore.current_folder);
        }
    }
    if (load_working_cart(resolved) == 0) {
        app.cart_loaded = 1;
    } else {
        char text[1100];
        snprintf(text, sizeof text, "could not load %s", name);
        boot_print(text);
        // Clearing run_flag after a failed load keeps step 86 from running the cartridge.
        app.run_flag = 0;
    }
}

static void boot_step_36() {
    qubi_print("");
#ifndef __APPLE__
    // Apple builds skip the speed warning; below 28 frames per second it is shown.
    if (get_boot_fps() < 28) {
        qubi_print_col("warning: running below 30fps", 14);
        qubi_print("");
    }
#endif
    set_print_colour(6);
    boot_print("booting cartridge..");

    if (app.cart_file_name[0]) {
        load_command_line_cart();
    } else {
        if (app.run_flag == 1) boot_print("no boot cartridge specified");
        app.run_flag = 0;
    }

    char carts[1024];
    // The carts folder in app data is created here; if it still doesn't exist afterwards, storage
    // is reported missing.
    tesk_prefix_with_appdata_path("carts/", carts);
    tesk_mkdir(carts);
    if (!tesk_directory_exists(carts)) {
        qubi_print_col("** warning: no permanent storage", 8);
        qubi_print("");
    }

    // Kiosk mode prints its own line and skips the cartridge lines below.
    if (app.kiosk) {
        boot_print("booting trovia..");
        return;
    }
    if (app.cart_loaded) {
        if (app.run_flag) {
            boot_print("booting cartridge..");
        } else {
            char text[1100];
            snprintf(text, sizeof text, "loading %s", app.cart_file_name);
            boot_print(text);
        }
        qubi_print("");
    }
}

void move_boot() {
    tbitmap* page = console_page();
    if (!page) return;
    // Only the listed counter values act, so each step's picture stays until the next listed step
    // draws over it.
    switch (qstate.boot_counter) {
    case -3:
        for (int32_t y = 0; y < page->h; y++)
            for (int32_t x = 2; x <= 122; x += 8)
                page_pixel(page, x, y, y / 32 + boot_random(4));
        break;
    case 0:
        for (int32_t y = 0; y < page->h; y += 2)
            for (int32_t x = 0; x <= 124; x += 4)
                page_pixel(page, x, y, (((x + y) / 8) & 7) + 6);
        break;
    case 3:
        for (int32_t y = 0; y <= 126; y += 3)
            for (int32_t x = 2; x <= 126; x += 4)
                page_pixel(page, x, y, boot_random(4) + 10);
        break;
    case 5:
        for (int32_t y = 0; y < page->h; y++)
            for (int32_t x = 1; x <= 125; x += 2)
                page_pixel(page, x, y, page_get(page, x + 1, y));
        break;
    case 8:
        for (int32_t y = 0; y < page->h; y++)
            if (y & 3) clear_row(page, y);
        break;
    case 11: tesk_clear_bitmap(page); break;
    case 26:
        tesk_clear_bitmap(page);
        if (boot_cart) tesk_play_sfx(&boot_cart->sfx[0], boot_cart);
        qubi_print("");
        qubi_print("");
        draw_logo();
        set_print_colour(6);
        break;
    case 31:
        boot_print("qubi-6 0.2.5g");
        draw_logo();
        break;
    case 32: boot_print("handmade games, tiny machine"); break;
    case 33:
        if (tconfig.sound_volume == 0) sound_off_icon();
        break;
    case 36: boot_step_36(); break;
    case 56:
        // A cartridge loaded without the run flag stops the boot in the console, in view 1.
        if (app.cart_loaded && !app.run_flag) {
            qstate.machine_mode = MACHINE_MODE_CONSOLE;
            set_view(1);
        }
        break;
    case 66:
        if (app.kiosk) {
            qstate.machine_mode = MACHINE_MODE_CONSOLE;
            set_view(0);
            set_print_colour(6);
            trovia_enter();
            qstate.overlay_mode = 2;
        }
        break;
    case 76:
        // Step 76 installs the packaged cartridges.
        if (app.url_applied) qstate.pending_command = MACHINE_CMD_RUN_CART;
        boot_embedded_cart();
        break;
    case 86:
        // Step 86 runs the command-line cartridge when it loaded and the run flag is set.
        if (app.cart_loaded && app.run_flag) qstate.pending_command = MACHINE_CMD_RUN_CART;
        break;
    default: break;
    }
}

// ---- the packaged cartridges ----

// A cartridge object filled from a 32 KiB image item; a short item reads as if padded
// with zeros, so a damaged data file cannot make the reader run past its end.
static qubi6_cart* cart_from_image_item(tbuffer* item) {
    qubi6_cart* cart = tesk_create_qubi6_cart();
    if (!cart) return nullptr;
    // A single image buffer serves every call and is zeroed each time, so no bytes are left over
    // from the previous item.
    static uint8_t image[CART_IMAGE_SIZE];
    memset(image, 0, sizeof image);
    int32_t length = item->length < CART_IMAGE_SIZE ? item->length : CART_IMAGE_SIZE;
    if (length > 0) memcpy(image, item->data, (size_t)length);
    load_qubi6_cart_32k(cart, image);
    // Every packaged image is stamped with the current CART_VERSION.
    cart->cart_version = CART_VERSION;
    return cart;
}

void boot_embedded_cart() {
    // Clears earlier mounts first. Without a head item it prints and returns, leaving the machine
    // mode and pending command unchanged.
    clear_embedded_carts();
    tbuffer* head = get_data_file_item(DATA_HEAD_CART);
    if (!head) {
        qubi_print("head cart not found\n");
        return;
    }
    if (qubi6_cart* cart = cart_from_image_item(head)) prepare_loaded_cart(cart, head->name);

    int32_t count = data_pod ? data_pod->count : 0;
    // The loop starts at DATA_HEAD_CART, so the head is also mounted. Each temporary object is
    // destroyed right after mounting.
    for (int32_t i = DATA_HEAD_CART; i < count; i++) {
        tbuffer* item = get_data_file_item(i);
        if (!item) continue;
        qubi6_cart* cart = cart_from_image_item(item);
        mount_embedded_cart(cart, item->name);
        tesk_destroy_qubi6_cart(cart);
    }
    qstate.machine_mode = MACHINE_MODE_CONSOLE;
    qstate.pending_command = MACHINE_CMD_RUN_CART;
}

// ---- small helpers ----

int32_t get_boot_fps() {
    // Needs at least six draws and leaves out the first five. For example, 105 draws over 3300 ms
    // give 3300/100 = 33 ms, which is 30 fps.
    if (tesk_main_draws < 6) return 0;
    int32_t per_draw = (tesk_get_time() - tesk_main_draw_t0) / (tesk_main_draws - 5);
    // A mean interval below a millisecond counts as fast enough.
    return per_draw > 0 ? 1000 / per_draw : 1000;
}

void move_splash() {
    bool button = false;
    // Any of the first seven buttons of player 0, or any key, starts the boot.
    for (int32_t b = 0; b < 7; b++)
        button |= qstate.button_state.down[0][b] != 0;
    if (tesk_get_any_key_down() || button) boot_init();
}

// Lowercase hex only: 'b' gives 11, while 'B' or any other character gives 0.
int32_t boot_read_hex(int32_t ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    return 0;
}

// The typed program is empty in the player: the first call ends it.
static const char bios_program[] = "";
static int32_t bios_position = 0;
// Holds a digit character, not a number: "D3" stores '3', and the next three calls return at once
// until it counts down to '0'.
static char bios_wait = 0;

void update_bios_program() {
    tbitmap* page = console_page();
    const char* p = bios_program + bios_position;
    if (bios_wait > '0') {
        bios_wait--;
        return;
    }
    // Codes: 'C' or 'D' followed by a digit sets the colour or the wait. A newline moves down 6
    // rows. Characters 32..153, except uppercase letters, are drawn; anything else is skipped.
    if (*p) {
        int32_t ch = (uint8_t)*p;
        int32_t& x = qstate.draw_state[DS_CURSOR_X];
        int32_t& y = qstate.draw_state[DS_CURSOR_Y];
        bios_position++;
        char digit = bios_program[bios_position];
        if ((ch == 'C' || ch == 'D') && digit >= '0' && digit <= '9') {
            if (ch == 'C')
                set_print_colour(digit - '0');
            else
                bios_wait = digit;
            bios_position++;
        } else if (ch == '\n') {
            x = 0;
            y += 6;
        } else if (ch >= 32 && ch <= 153 && !(ch >= 'A' && ch <= 'Z')) {
            char glyph[2] = {(char)ch, 0};
            if (page && qubi6_font_pod)
                tesk_draw_text_ex(page, glyph, qubi6_font_pod, x, y, TEXT_ONE_COLOUR,
                                  (uint32_t)(qstate.draw_state[DS_PEN] & 15));
            // Glyphs from 128 up are 8 pixels wide; the rest are 4.
            x += ch >= 128 ? 8 : 4;
        }
        return;
    }
    // When the program ends: console mode, view 0, a line down, then the current folder if one is
    // set.
    qstate.machine_mode = MACHINE_MODE_CONSOLE;
    set_view(0);
    qstate.draw_state[DS_CURSOR_Y] += 6;
    if (qstore.current_folder[0]) {
        char text[1100];
        snprintf(text, sizeof text, "directory: /%s", qstore.current_folder);
        qubi_print_col(text, 12);
    }
}
