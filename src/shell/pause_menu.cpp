// The pause menu: its main and options lists, opening it on the pause button (unless the
// cartridge swallows the request), the buttons that move through it and choose, the
// cartridge's own menu items, and drawing it over the picture.
#include "shell.h"

#include <cmath>
#include <cstdio>
#include <cstring>

pause_menu_entry paused_menu_item[PAUSE_MENU_ENTRIES];

namespace {

constexpr int32_t KEY_ESCAPE = 41;
constexpr int32_t BUTTON_LEFT = 0, BUTTON_RIGHT = 1, BUTTON_UP = 2, BUTTON_DOWN = 3;
constexpr int32_t BUTTON_O = 4, BUTTON_X = 5, BUTTON_PAUSE = 6;
constexpr int32_t VOLUME_STEP = 32;
// A cartridge menu item chosen with O, X or pause.
constexpr int32_t REQUEST_PRESS = 0x70;

// The typed keys are cleared only when an open menu closes, so keys typed while paused never reach
// the cartridge's typed-key buffer.
void set_pause_state(int32_t state) {
    if (state == PAUSE_NONE && app.pause_state != PAUSE_NONE) clear_typed_keys();
    app.pause_state = state;
}

// A press the menu used: gone from this frame and held back until the button is let go.
void consume(int32_t button) {
    // Only player 0's button is touched.
    button_state_record& s = qstate.button_state;
    s.pressed[0][button] = 0;
    s.down[0][button] = 0;
    s.blocked[0][button] = 1;
}

// The volume bar: a cell per 32 steps, hollow while the sound is off.
void volume_cells(char* out, bool sound_on) {
    // Cell i is filled once the volume reaches 32 * (i + 1); at volume 100, cells 0 to 2 are
    // filled (32, 64, 96) and the other five show '-'; the filled glyph differs while the sound is
    // off.
    for (int32_t i = 0; i < 8; i++)
        out[i] = master_volume() < VOLUME_STEP * i + VOLUME_STEP ? '-' : char(sound_on ? 16 : 18);
    out[8] = 0;
}

void choose_cart_item(int32_t action, int32_t request) {
    // Actions 257..261 give slots 1..5, which set menu_item_selected[0..4] to the request: 1 for
    // left, 2 for right, REQUEST_PRESS for a press. The menu closes in every case.
    int32_t slot = action - MENU_CART_ITEM;
    slot = slot < 0 ? 0 : slot > 5 ? 5 : slot;
    // Slot 0 has no menu item of its own.
    if (slot > 0) qstate.menu_item_selected[slot - 1] = request;
    app.menuitem_pending = 1;
    set_pause_state(PAUSE_NONE);
}

void change_volume(int32_t delta) {
    int32_t volume = master_volume() + delta;
    // The bar never goes below 8, so stepping left from 8 keeps 8; the list is rebuilt so the
    // bar's text follows the new volume.
    volume = volume < 8 ? 8 : volume > 256 ? 256 : volume;
    app.volume = volume;
    sound_store(tconfig.sound_volume, volume);
    build_paused_menu();
}

void choose(int32_t action) {
    switch (action) {
    case MENU_CONTINUE: set_pause_state(PAUSE_NONE); break;
    case MENU_RESET_CART:
        set_pause_state(PAUSE_NONE);
        qstate.reset_glitch = 1;
        break;
    case MENU_FAVOURITE: toggle_running_cart_favourite(); break;
    case MENU_SUSPEND:
        qstate.pending_command = MACHINE_CMD_SUSPEND;
        set_pause_state(PAUSE_NONE);
        break;
    case MENU_TO_CONSOLE:
        set_pause_state(PAUSE_NONE);
        suspend_program();
        qstate.overlay_mode = 0;
        update_window_title();
        // Pen colour 6 is written through the cartridge's memory, and view 0 is switched to view
        // 1.
        qstate.machine_mode = MACHINE_MODE_CONSOLE;
        if (qstate.view == 0) set_view(1);
        qubi6_poke(&qstate, nullptr, ADDR_PEN, 6);
        break;
    case MENU_BREADCRUMB: follow_current_breadcrumb(); break;
    case MENU_QUIT: tesk_quit = 1; break;
    case MENU_OPTIONS:
        app.pause_state = PAUSE_OPTIONS;
        build_paused_menu();
        // The cursor goes back to the top because the new list has another length.
        app.menu_cursor = 0;
        break;
    case MENU_SOUND: {
        // Sound goes off when the stored volume is nonzero, otherwise back to unmuted_volume().
        bool on = sound_load(tconfig.sound_volume) != 0;
        sound_store(tconfig.sound_volume, on ? 0 : unmuted_volume());
        build_paused_menu();
        break;
    }
    case MENU_FULLSCREEN:
        tesk_toggle_fullscreen();
        build_paused_menu();
        break;
    case MENU_BACK:
        app.pause_state = PAUSE_MENU;
        build_paused_menu();
        app.menu_cursor = 0;
        break;
    case MENU_KEYCONFIG:
        // The current keys are backed up before the screen opens, and block_buttons holds back the
        // press that chose the entry.
        keyconfig_init();
        app.pause_state = PAUSE_KEYCONFIG;
        block_buttons();
        break;
    case MENU_CONTROLS: app.pause_state = PAUSE_CONTROLS; break;
    default: break; // the update-cart entry and the volume bar do nothing here
    }
}

void draw_update_cart_box(tbitmap* page) {
    draw_tinted_rect_adaptive(page, 10, 25, 118, 55, 1);
    tesk_rect(page, 11, 26, 117, 54, 7);
    tesk_draw_text_ex(page, "a new version of this", overlay_font(), 22, 34, TEXT_ONE_COLOUR, 7);
    tesk_draw_text_ex(page, "cartridge is available", overlay_font(), 20, 42, TEXT_ONE_COLOUR, 7);
    int32_t now = tesk_get_time();
    // The arrows swing up to 3 pixels each way, and the picture steps through items 212..221 once
    // every 100 ms; at 1250 ms it shows item 214.
    auto swing = int32_t(std::lround(std::cos(now / 300.0) * 3));
    int32_t frame = 212 + (now / 100) % 10;
    if (tbitmap* b = get_gui_bitmap(frame)) {
        tesk_draw_sprite(b, page, 0, 0, 12 + swing, 14, 10, 10);
        tesk_draw_sprite(b, page, 0, 0, 106 - swing, 14, 10, 10);
    }
}

} // namespace

tpod* overlay_font() {
    // The console's font when loaded, else the host's first font.
    return qubi6_font_pod ? qubi6_font_pod : tesk_font1;
}

void draw_gui_item(tbitmap* target, int32_t item, int32_t x, int32_t y) {
    if (tbitmap* b = get_gui_bitmap(item)) tesk_draw_sprite(b, target, 0, 0, x, y, b->w, b->h);
}

void clear_typed_keys() {
    qstate.typed_key_count = 0;
}

void add_paused_menu_item(const char* label, int32_t action) {
    // Entries past the sixteenth are ignored, as is a negative count.
    if (app.paused_menu_count < 0 || app.paused_menu_count >= PAUSE_MENU_ENTRIES) return;
    pause_menu_entry& e = paused_menu_item[app.paused_menu_count++];
    memset(e.label, 0, sizeof e.label);
    // The label is cut to 16 characters; the memset leaves the rest of the array zeroed.
    tesk_strlcpy(e.label, label ? label : "", 17);
    e.action = action;
}

void build_paused_menu() {
    app.paused_menu_count = 0;
    // The main list is built for a closed menu as well, so it is ready when the pause button opens
    // it.
    if (app.pause_state == PAUSE_NONE || app.pause_state == PAUSE_MENU) {
        add_paused_menu_item("continue", MENU_CONTINUE);
        // Only the cartridge items with a label get an entry, as actions 257..261.
        for (int32_t i = 0; i < 5; i++)
            if (qstate.menu_item_label[i][0])
                add_paused_menu_item(qstate.menu_item_label[i], MENU_CART_ITEM + 1 + i);
        add_paused_menu_item("options", MENU_OPTIONS);
        add_paused_menu_item("reset cart", MENU_RESET_CART);
        if (const char* label = get_run_chain_label()) add_paused_menu_item(label, MENU_BREADCRUMB);
        add_paused_menu_item("quit", MENU_QUIT);
        // A second entry with the same quit action.
        if (app.run_flag) add_paused_menu_item("shutdown", MENU_QUIT);
    } else if (app.pause_state == PAUSE_OPTIONS) {
        bool sound_on = sound_load(tconfig.sound_volume) != 0;
        add_paused_menu_item(sound_on ? "sound:on" : "sound:off", MENU_SOUND);
        char volume[32] = "volume: ";
        volume_cells(volume + strlen(volume), sound_on);
        add_paused_menu_item(volume, MENU_VOLUME);
        add_paused_menu_item(tesk_get_windowed() ? "fullscreen:off" : "fullscreen:on", MENU_FULLSCREEN);
        add_paused_menu_item("controls", MENU_CONTROLS);
        add_paused_menu_item("back", MENU_BACK);
    }
}

void update_paused_menu() {
    // A cartridge update replaces the list with its own two entries and opens the menu. The pause
    // check below then returns early, since the menu is no longer closed.
    if (app.cart_update_available) {
        app.cart_update_available = 0;
        app.pause_state = PAUSE_MENU;
        app.paused_menu_count = 0;
        add_paused_menu_item("update cart", MENU_UPDATE_CART);
        add_paused_menu_item("skip", MENU_CONTINUE);
        app.menu_cursor = 0;
        block_teskkey[KEY_ESCAPE] = 1;
        block_buttons();
    }
    // Only player 0's pause press opens the menu, and only while a cartridge runs and no menu is
    // open.
    if (!qstate.button_state.pressed[0][BUTTON_PAUSE] || !qstate.running_cart ||
        app.pause_state != PAUSE_NONE)
        return;
    // The cartridge may take one pause request for itself.
    if (qstate.memory[ADDR_PAUSE_SUPPRESS] == 1) {
        // Clearing the flag means only one request is swallowed. Escape and the buttons are
        // blocked either way, so the press does nothing more this frame.
        qstate.memory[ADDR_PAUSE_SUPPRESS] = 0;
    } else {
        app.pause_state = PAUSE_MENU;
        build_paused_menu();
        app.menu_cursor = 0;
    }
    block_teskkey[KEY_ESCAPE] = 1;
    block_buttons();
}

void process_paused_keypresses() {
    int32_t count = app.paused_menu_count;
    if (count <= 0) return;
    int32_t cursor = app.menu_cursor;
    if (button_pressed(BUTTON_UP, 0)) cursor--;
    if (button_pressed(BUTTON_DOWN, 0)) cursor++;
    // The cursor wraps both ways. With 5 entries, up from 0 gives -1, then -1 % 5 = -1, plus 5 =
    // 4. A list that shrank also pulls the cursor back into range.
    cursor %= count;
    if (cursor < 0) cursor += count;
    app.menu_cursor = cursor;
    int32_t action = paused_menu_item[cursor].action;

    bool left = button_pressed(BUTTON_LEFT, 0), right = button_pressed(BUTTON_RIGHT, 0);
    // Left wins when both are down. Left and right only act on a cartridge item or the volume bar.
    if ((left || right) && action >= MENU_CART_ITEM) {
        choose_cart_item(action, left ? 1 : 2);
        consume(BUTTON_LEFT);
        consume(BUTTON_RIGHT);
    } else if ((left || right) && action == MENU_VOLUME) {
        change_volume(left ? -VOLUME_STEP : VOLUME_STEP);
        consume(BUTTON_LEFT);
        consume(BUTTON_RIGHT);
    }

    if (button_pressed(BUTTON_O, 0) || button_pressed(BUTTON_X, 0) || button_pressed(BUTTON_PAUSE, 0)) {
        // All three are consumed together, so none of them reaches the cartridge or chooses again
        // next frame.
        consume(BUTTON_O);
        consume(BUTTON_X);
        consume(BUTTON_PAUSE);
        if (action >= MENU_CART_ITEM)
            choose_cart_item(action, REQUEST_PRESS);
        else
            choose(action);
    }
    // The press that closed the menu must not reach the cartridge.
    if (app.pause_state == PAUSE_NONE && !tesk_state.paused) block_buttons();
}

void toggle_mute() {
    bool was_on = sound_load(tconfig.sound_volume) != 0;
    sound_store(tconfig.sound_volume, was_on ? 0 : unmuted_volume());
    set_status_message(was_on ? "sound off (ctrl-m)" : "sound on (ctrl-m)", 1400);
    // Music volume is put back to the full 256 on every toggle. The list is rebuilt so the options
    // show the new sound state.
    sound_store(tconfig.music_volume, 256);
    build_paused_menu();
}

void draw_paused_menu(tbitmap* page) {
    // These two screens are drawn instead of the list.
    if (app.pause_state == PAUSE_CONTROLS) {
        draw_paused_controls_menu(page);
        return;
    }
    if (app.pause_state == PAUSE_KEYCONFIG) {
        keyconfig_draw(page);
        return;
    }
    int32_t n = app.paused_menu_count;
    if (n <= 0) return;
    // With the update list the box moves 22 pixels down to leave room for the notice. h is half
    // the box height, 4 per entry plus 4. For 6 entries h is 28, so the box spans y 35..92 and the
    // first entry sits at y 41.
    int32_t u = paused_menu_item[0].action == MENU_UPDATE_CART ? 22 : 0;
    int32_t h = 4 * n + 4;
    draw_tinted_rect_adaptive(page, 23, u - h + 63, 104, u + h + 64, 1);
    tesk_rect(page, 24, u - h + 64, 103, u + h + 63, 7);
    if (u) draw_update_cart_box(page);
    int32_t y = u - h + 69;
    for (int32_t i = 0; i < n; i++, y += 8) {
        const pause_menu_entry& e = paused_menu_item[i];
        bool selected = i == app.menu_cursor;
        // The selected label moves one pixel right, and GUI item 245 is drawn at its left as the
        // marker.
        tesk_draw_text_ex(page, e.label, overlay_font(), selected ? 35 : 34, y + 1, TEXT_ONE_COLOUR, 7);
        if (selected) draw_gui_item(page, 245, 25, y);
        if (e.action == MENU_FAVOURITE) {
            tbitmap* heart = get_gui_bitmap(188);
            // The heart is drawn as it stands for a favourite, else recoloured with colour 13.
            if (heart && running_cart_is_favourite())
                tesk_draw_sprite(heart, page, 0, 0, 74, y, 7, 7);
            else if (heart)
                tesk_draw_sprite_col(heart, page, 0, 0, 74, y, 7, 7, 13, 0);
        }
    }
}

void install_pause_hooks() {
    // This lets flip open the menu through the same path as the console frame.
    update_paused_menu_hook = update_paused_menu;
}
