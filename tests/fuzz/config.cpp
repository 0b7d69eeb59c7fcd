// config.txt read as start-up reads it (the framework's keys, the console's through its
// hook), written as exit writes it and read back: every saved setting must come back the
// same and the second file must equal the first; the file must also read as it does with
// every line cut where the reader stops. Then a cartridge runs a few frames on the
// settings as first read, with the sound muted and unmuted by each way the player offers,
// and the level the mixer gets must stay within 0..256 throughout.
#include "machine.h"
#include "tools.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>

using namespace fuzz_machine;

namespace {

// Reads every button of every player, plays and draws: what the settings reach in a frame.
constexpr char CART_CODE[] = "n=0\n"
                             "function _update()\n"
                             " for p=0,7 do for b=0,7 do\n"
                             "  if (btn(b,p)) n+=1\n"
                             "  if (btnp(b,p)) n+=1\n"
                             " end end\n"
                             " if (n%3==0) sfx(0)\n"
                             "end\n"
                             "function _draw() cls(n%16) print(n,1,1,7) end\n";

// What one reading of config.txt leaves: the records that hold the saved settings.
struct settings {
    app_record console;
    tconfig_record config, snapshot;
    char root_path[1024], cdata_path[1024];
};

void check(bool ok, const char* what) {
    if (ok) return;
    fprintf(stderr, "config: %s\n", what);
    abort();
}

std::string config_path() {
    return work_folder + "/config.txt";
}

std::string read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The defaults, then the file: the start of tesk_main_init and tesk_init.
settings read_config() {
    set_default_app_config();
    memset((void*)&qstore, 0, sizeof qstore);
    tesk_config_default();
    tesk_strlcpy(tconfig.home_path, work_folder.c_str(), sizeof tconfig.home_path);
    tesk_set_load_config_func(qubi6_load_config);
    tesk_set_save_config_func(qubi6_save_config);
    tesk_config_loaded = 0;
    tesk_config_load();
    tconfig0 = tconfig;
    settings s;
    memcpy((void*)&s.console, (const void*)&app, sizeof app);
    s.config = tconfig;
    s.snapshot = tconfig0;
    memcpy(s.root_path, qstore.root_path, sizeof s.root_path);
    memcpy(s.cdata_path, qstore.cdata_path, sizeof s.cdata_path);
    return s;
}

std::string save_config() {
    tesk_config_save();
    return read_whole(config_path());
}

bool in_range(int32_t volume) {
    return volume >= 0 && volume <= 256;
}

// What the file kept (before) against what reading it back gave (after).
void check_read_back(const settings& before, const settings& after) {
    const app_record& a = before.console;
    const app_record& b = after.console;
    int32_t fields[][2] = {
        {a.joystick_index, b.joystick_index},
        {a.live_notes, b.live_notes},
        {a.cursor_snap, b.cursor_snap},
        {a.gif_len, b.gif_len},
        {a.gui_theme, b.gui_theme},
        {a.screenshot_scale, b.screenshot_scale},
        {a.gif_scale, b.gif_scale},
        {a.gif_reset_mode, b.gif_reset_mode},
        {a.host_framerate_control, b.host_framerate_control},
        {a.trovia_filter, b.trovia_filter},
        {a.tab_width, b.tab_width},
        {a.draw_tabs, b.draw_tabs},
        {a.record_activity_log, b.record_activity_log},
        {a.allow_function_keys, b.allow_function_keys},
        {a.check_for_cart_updates, b.check_for_cart_updates},
        {a.enable_gpio, b.enable_gpio},
        // Written as "flip_ampersand 1" when set at all.
        {a.flip_ampersand != 0, b.flip_ampersand},
        {a.auto_hide_mouse_cursor, b.auto_hide_mouse_cursor},
        {a.aggressive_backups, b.aggressive_backups},
        {a.periodic_backups, b.periodic_backups},
        {a.transform_screen, b.transform_screen},
        {a.gfx_grid_lines, b.gfx_grid_lines},
    };
    for (const auto& f : fields)
        check(f[0] == f[1], "a console setting reads back otherwise");
    check(!memcmp(a.button_keys, b.button_keys, sizeof a.button_keys), "button_keys read back otherwise");
    check(!strcmp(a.bbs_server, b.bbs_server), "bbs_server reads back otherwise");
    check(!strcmp(a.web_player_url, b.web_player_url), "web_player_url reads back otherwise");
    check(!strcmp(before.root_path, after.root_path), "root_path reads back otherwise");
    check(!strcmp(before.cdata_path, after.cdata_path), "cdata_path reads back otherwise");
    // The volume is saved as the level the sound plays at, within range.
    int32_t level = before.config.sound_volume;
    check(b.volume == (level > 0 ? level : volume_in_range(a.volume)), "volume reads back otherwise");

    const tconfig_record& c = before.config;
    const tconfig_record& c0 = before.snapshot;
    const tconfig_record& d = after.config;
    int32_t config_fields[][2] = {
        {c0.window_width, d.window_width},
        {c0.window_height, d.window_height},
        {c0.screen_width, d.screen_width},
        {c0.screen_height, d.screen_height},
        {c0.show_fps, d.show_fps},
        {c.windowed, d.windowed},
        {c.window_x, d.window_x},
        {c.window_y, d.window_y},
        {c0.frameless, d.frameless},
        {c.fullscreen_method, d.fullscreen_method},
        {c0.blit_method, d.blit_method},
        {c0.foreground_sleep_ms, d.foreground_sleep_ms},
        {c0.background_sleep_ms, d.background_sleep_ms},
        {c.sessions, d.sessions},
        {c0.rmb_key, d.rmb_key},
        {c.read_controllers_in_background, d.read_controllers_in_background},
        {c.sound_volume, d.sound_volume},
        {c.music_volume, d.music_volume},
        {c.mix_buffer_size, d.mix_buffer_size},
    };
    for (const auto& f : config_fields)
        check(f[0] == f[1], "a framework setting reads back otherwise");
    check(!strcmp(c0.desktop_path, d.desktop_path), "desktop_path reads back otherwise");
    check(!memcmp(c.map_scancodes, d.map_scancodes, sizeof c.map_scancodes),
          "map_scancodes read back otherwise");
    for (int32_t v : {d.sound_volume, d.music_volume, b.volume})
        check(in_range(v), "a volume read back out of range");
}

// The file with each line cut where the reader stops taking it.
std::string cut_lines(const uint8_t* data, size_t size) {
    std::string out;
    size_t n = 0;
    for (size_t i = 0; i < size; i++) {
        if (data[i] == '\n') {
            out += '\n';
            n = 0;
        } else if (n++ < size_t(TESK_CONFIG_LINE_MAX)) {
            out += char(data[i]);
        }
    }
    return out;
}

void write_config(const std::string& text) {
    std::ofstream out(config_path(), std::ios::binary);
    out.write(text.data(), std::streamsize(text.size()));
}

// The rest of a long line sets nothing: the file reads as it does with its lines cut.
void check_same_settings(settings a, settings b) {
    memset(a.config.config_sha1, 0, sizeof a.config.config_sha1);
    memset(b.config.config_sha1, 0, sizeof b.config.config_sha1);
    check(!memcmp((const void*)&a.console, (const void*)&b.console, sizeof a.console) &&
              !memcmp(&a.config, &b.config, sizeof a.config) && !strcmp(a.root_path, b.root_path) &&
              !strcmp(a.cdata_path, b.cdata_path),
          "the tail of a long line changes a setting");
}

void check_sound_level(const char* when) {
    check(in_range(sound_load(tconfig.sound_volume)), when);
}

// The level a save would write now.
void check_saved_volume() {
    tbuffer* f = tesk_create_buffer(64);
    qubi6_save_config(f);
    std::string text((const char*)f->data, (size_t)f->length);
    tesk_destroy_buffer(f);
    size_t at = text.find("\nvolume ");
    check(at != std::string::npos, "no volume line");
    check(in_range(atoi(text.c_str() + at + 8)), "the saved volume is out of range");
}

// ctrl and a key pressed in this host frame only.
void ctrl_key_frame(int32_t scancode) {
    teskkey[224] = 1;
    teskkey[scancode] = 3;
    host_frame();
    teskkey[224] = teskkey[scancode] = 0;
    check_sound_level("after a ctrl key");
}

// An entry of the options list chosen with O, or changed with left.
void options_entry(int32_t cursor, int32_t button) {
    app.pause_state = PAUSE_OPTIONS;
    build_paused_menu();
    app.menu_cursor = cursor;
    memset(&qstate.button_state, 0, sizeof qstate.button_state);
    qstate.button_state.down[0][button] = 1;
    process_paused_keypresses();
    app.pause_state = PAUSE_NONE;
    check_sound_level("after the options list");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool prepared = (prepare_process(), true);
    (void)prepared;
    // A config.txt is a page or two of text.
    if (size > 0x10000) return 0;
    empty_work_folder();
    write_config(cut_lines(data, size));
    settings cut = read_config();
    write_config(std::string(reinterpret_cast<const char*>(data), size));
    settings first = read_config();
    check_same_settings(cut, first);
    check_sound_level("after reading");
    std::string saved = save_config();
    // The host decides the window mode as the file is written.
    first.config.windowed = tconfig.windowed;
    settings second = read_config();
    check_read_back(first, second);
    check(save_config() == saved, "the file read back is written otherwise");

    // The player runs on what it read first.
    memcpy((void*)&app, (const void*)&first.console, sizeof app);
    tconfig = first.config;
    tconfig0 = first.snapshot;
    start_console();
    run_code(CART_CODE, sizeof CART_CODE - 1);
    for (int frame = 0; frame < 4 && !tesk_quit; frame++) {
        host_frame();
        check_sound_level("after a frame");
    }
    toggle_mute();
    check_sound_level("after toggle_mute");
    for (int32_t scancode : {16, 16, 45, 16, 46, 16})
        ctrl_key_frame(scancode);
    constexpr int32_t SOUND_ENTRY = 0, VOLUME_ENTRY = 1, BUTTON_LEFT = 0, BUTTON_O = 4;
    options_entry(SOUND_ENTRY, BUTTON_O);
    options_entry(VOLUME_ENTRY, BUTTON_LEFT);
    options_entry(SOUND_ENTRY, BUTTON_O);
    options_entry(SOUND_ENTRY, BUTTON_O);
    process_cart_menu_action(32);
    check_sound_level("after the cartridge menu's sound entry");
    host_frame();
    check_sound_level("after the last frame");
    check_saved_volume();
    stop_machine();
    tesk_set_load_config_func(nullptr);
    tesk_set_save_config_func(nullptr);
    return 0;
}
