// The console's settings: its keys of "config.txt" (read by prefix, written with their
// comments in a fixed order), its command-line options, and the untitled file name.
#include "shell.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Reads up to n base-10 integers from text into fields and returns how many it read. It stops at
// the first place where strtol finds no number, and fields after that keep their old values. For
// example, "3 x 5" with n = 3 stores 3 and returns 1. strtol skips leading blanks, so the numbers
// may be separated by spaces.
int32_t scan_ints(const char* text, int32_t* fields, int32_t n) {
    int32_t read = 0;
    for (; read < n; read++) {
        char* end;
        long v = strtol(text, &end, 10);
        if (end == text) break;
        // long can be wider than int32_t, so each value is clamped before it is stored:
        // "9999999999" becomes INT32_MAX and "-9999999999" becomes INT32_MIN, never a wrapped
        // value.
        fields[read] = v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : (int32_t)v;
        text = end;
    }
    return read;
}

namespace {

// The saver writes this on the first line of the file. The loader has no branch for a "version"
// line, so that line is ignored when the file is read back.
constexpr char VERSION_TEXT[] = "0.2.5g";

// A command-line number: 0 when it is not one.
int32_t option_number(const char* text) {
    // The 0 start is what makes a non-number come back as 0: scan_ints writes nothing when it
    // reads no number.
    int32_t v = 0;
    scan_ints(text, &v, 1);
    return v;
}

// A null field marks a key that the load loop handles by name (button_keys and content_filter)
// instead of storing one number.
struct int_key {
    const char* name;
    int32_t* field;
};

// The keys that hold one number, after the two paths and button_keys, in the order
// they are tested.
const int_key* int_keys(size_t* count) {
    // A line is matched by prefix, and the first entry whose name begins the line wins. A key
    // whose name starts with an earlier key's full name would therefore have to be listed before
    // that key, or it would never be reached.
    static const int_key keys[] = {
        {"joystick_index", &app.joystick_index},
        {"button_keys", nullptr},
        {"live_notes", &app.live_notes},
        {"cursor_snap", &app.cursor_snap},
        {"gif_len", &app.gif_len},
        {"volume", &app.volume},
        {"gui_theme", &app.gui_theme},
        {"screenshot_scale", &app.screenshot_scale},
        {"gif_scale", &app.gif_scale},
        {"shift_glyphs", &app.shift_glyphs},
        {"show_backup_messages", &app.show_backup_messages},
        {"host_framerate_control", &app.host_framerate_control},
        {"content_filter", nullptr},
        {"trovia_filter", &app.trovia_filter},
        {"tab_width", &app.tab_width},
        {"draw_tabs", &app.draw_tabs},
        {"record_activity_log", &app.record_activity_log},
        {"allow_function_keys", &app.allow_function_keys},
        {"check_for_cart_updates", &app.check_for_cart_updates},
        {"enable_gpio", &app.enable_gpio},
        {"flip_ampersand", &app.flip_ampersand},
        {"auto_hide_mouse_cursor", &app.auto_hide_mouse_cursor},
        {"aggressive_backups", &app.aggressive_backups},
        {"periodic_backups", &app.periodic_backups},
        {"transform_screen", &app.transform_screen},
        {"gfx_grid_lines", &app.gfx_grid_lines},
        // Written with the rest, so read back too: otherwise the setting would be lost at
        // every restart.
        {"gif_reset_mode", &app.gif_reset_mode},
    };
    *count = sizeof keys / sizeof keys[0];
    return keys;
}

// Only the key's characters are compared, so "volumex 5" also matches "volume". Its value then
// starts at "x", scan_ints reads nothing, and the field is left unchanged.
bool starts_with(const char* line, const char* key) {
    return strncmp(line, key, strlen(key)) == 0;
}

void read_path(const char* line, const char* key, char* path) {
    // Exactly one separator character after the key is skipped, not a run of blanks. In "root_path
    // /a" the path handed on is " /a". A bare "root_path" hands on an empty string.
    const char* value = line + strlen(key);
    if (*value) value++;
    tesk_fix_path_string(value, path);
}

// Whether a text value of the key can be written back whole: one that could not (a line
// without a blank after the key holds one character more) is not taken.
bool fits_its_line(const char* key, const char* value) {
    // The saver passes tesk_config_text_length(key, value, false) as the "%.*s" width for these
    // text keys. A value is accepted only when that width equals its whole length, so whatever is
    // read is written back unchanged.
    return size_t(tesk_config_text_length(key, value, false)) == strlen(value);
}

// The text after the key and its blanks, without trailing blanks and line ends; a value
// too long for the field or its line leaves it empty rather than cut.
void read_text(const char* line, const char* key, char* out, size_t size) {
    const char* value = line + strlen(key);
    while (*value == ' ' || *value == '\t')
        value++;
    size_t n = strlen(value);
    while (n > 0 && strchr(" \t\r\n", value[n - 1]))
        n--;
    // Clearing first means that each early return below leaves an empty string, never the field's
    // previous text.
    out[0] = 0;
    // n must leave room for the NUL. With a 256-byte field, 255 characters are kept, but 256 give
    // an empty value.
    if (n >= size) return;
    memcpy(out, value, n);
    out[n] = 0;
    // This check runs on the trimmed copy, because that copy is exactly what the saver will later
    // write.
    if (!fits_its_line(key, out)) out[0] = 0;
}

// A comment line, the key line and the empty line that follows it.
void put_key(tbuffer* f, const char* comment, const char* key, int32_t value) {
    // With a null comment only the key line and its empty line are written; gif_scale uses this.
    if (comment) tesk_fprintf(f, "%s\n", comment);
    tesk_fprintf(f, "%s %d\n\n", key, value);
}

} // namespace

int32_t volume_in_range(int32_t volume) {
    // -5 becomes 0, 300 becomes 256, and values in between pass through unchanged.
    return volume < 0 ? 0 : volume > 256 ? 256 : volume;
}

int32_t master_volume() {
    return volume_in_range(app.volume);
}

int32_t unmuted_volume() {
    int32_t volume = master_volume();
    // A muted level of 0 is replaced by the full level 256. Any other level, for example 100, is
    // returned as it is.
    return volume ? volume : 256;
}

// Called with one line of the file at a time, and it returns 0 in every case. The two paths and
// the two text keys are tested before the number table. A line that matches no key changes
// nothing.
int qubi6_load_config(const char* line) {
    if (!line) return 0;
    if (starts_with(line, "root_path")) {
        read_path(line, "root_path", qstore.root_path);
        return 0;
    }
    if (starts_with(line, "cdata_path")) {
        read_path(line, "cdata_path", qstore.cdata_path);
        return 0;
    }
    if (starts_with(line, "bbs_server")) {
        read_text(line, "bbs_server", app.bbs_server, sizeof app.bbs_server);
        return 0;
    }
    if (starts_with(line, "web_player_url")) {
        const char* value = line + strlen("web_player_url");
        // The blanks and tabs before the address, as for the other keys: one kept would
        // come back with the blank the writer puts before it.
        while (*value == ' ' || *value == '\t')
            value++;
        // An empty address keeps the one already held. This differs from bbs_server, where an
        // empty value clears the field.
        if (*value && fits_its_line("web_player_url", value))
            tesk_strlcpy(app.web_player_url, value, sizeof app.web_player_url);
        return 0;
    }
    size_t count;
    const int_key* keys = int_keys(&count);
    // Each line is handled by the first table entry that matches, and the function returns
    // immediately after it.
    for (size_t i = 0; i < count; i++) {
        const int_key& k = keys[i];
        if (!starts_with(line, k.name)) continue;
        const char* value = line + strlen(k.name);
        if (!strcmp(k.name, "button_keys")) {
            // Up to 13 numbers are read. If the line holds fewer, the later buttons keep their
            // current scancodes.
            scan_ints(value, app.button_keys, 13);
        } else if (!strcmp(k.name, "content_filter")) {
            int32_t v;
            // content_filter is never written. When it is read, a value of 2 turns trovia_filter
            // on and any other number turns it off. A line with no number leaves trovia_filter as
            // it was.
            if (scan_ints(value, &v, 1)) app.trovia_filter = v == 2 ? 1 : 0;
        } else if (scan_ints(value, k.field, 1) && k.field == &app.volume) {
            // The key is the level the sound plays at, so it replaces the framework's unless
            // the sound is muted (0 there); 0 here mutes. It is copied as read: the framework
            // holds the level within 0..256 after the last line, so a -5 followed by a later
            // volume line is not muted yet.
            if (sound_load(tconfig.sound_volume) != 0) sound_store(tconfig.sound_volume, app.volume);
        }
        return 0;
    }
    return 0;
}

// Writes every key in one fixed order, each with its comment and followed by an empty line. A null
// buffer writes nothing, and the result is always 0.
int qubi6_save_config(tbuffer* f) {
    if (!f) return 0;
    tesk_fprintf(f, "version %s\n\n", VERSION_TEXT);
    // While the sound is on its level is the volume (a run that ends before its first frame
    // has not copied it over yet): a 0 saved beside it would mute the next start.
    int32_t level = sound_load(tconfig.sound_volume);
    // If the framework's level is above 0, that level is saved, clamped to 0..256. Otherwise the
    // app's volume is saved. Example: the framework is at 0 (muted) and app.volume is 180, so
    // "volume 180" is written.
    put_key(f, "// audio volume: 0..256 ", "volume", level > 0 ? volume_in_range(level) : master_volume());
    // The "%.*s" width, taken from tesk_config_text_length with true, bounds how much of the path
    // is written on its line.
    tesk_fprintf(f, "\n// Location of qubi-6's root folder\nroot_path %.*s\n\n",
                 tesk_config_text_length("root_path", qstore.root_path, true), qstore.root_path);
    tesk_fprintf(f, "\n// Location of cartridge save data\ncdata_path %.*s\n\n",
                 tesk_config_text_length("cdata_path", qstore.cdata_path, true), qstore.cdata_path);
    tesk_fprintf(f, "\n");
    put_key(f, "// Specify which player index joystick control begins at (0..7)", "joystick_index",
            app.joystick_index);
    tesk_fprintf(f, "\n// Custom keyboard scancodes for buttons. player0 0..6, player1 0..5\nbutton_keys ");
    // All 13 entries are always written, each followed by a blank. This matches the 13 that the
    // loader scans.
    for (int32_t key : app.button_keys)
        tesk_fprintf(f, "%d ", key);
    tesk_fprintf(f, "\n\n");
    put_key(f, "// Play notes as they are plotted in frequency mode", "live_notes", app.live_notes);
    put_key(f, "// iff 1: when using keyboard cursor, snap to closest pixel / map cel", "cursor_snap",
            app.cursor_snap);
    put_key(f,
            "// 0 default  1 dark blue background in code editor  2 black background in code editor   3 gray "
            "background in code editor   ",
            "gui_theme", app.gui_theme);
    // screenshot_scale has no empty line after it, and gif_scale is written without a comment, so
    // the two keys share the one comment above them.
    tesk_fprintf(f, "// scale of screenshots and gifs // 2 means 256x256\nscreenshot_scale %d\n",
                 app.screenshot_scale);
    put_key(f, nullptr, "gif_scale", app.gif_scale);
    put_key(f, "// maximum gif length in seconds (0..120; 0 means no gif recording)", "gif_len", app.gif_len);
    put_key(f,
            "// when 1, reset the recording when pressing ctrl-9 (useful for creating a non-overlapping "
            "sequence)",
            "gif_reset_mode", app.gif_reset_mode);
    put_key(f,
            "// 0 for off. 1 for auto. 2 to allow control of a cart's framerate due to host machine's cpu "
            "capacity",
            "host_framerate_control", app.host_framerate_control);
    put_key(f,
            "// filter trovia cartridges\n// 0 off   1 on (exclude cartridge tagged as 'mature' by "
            "community)",
            "trovia_filter", app.trovia_filter);
    put_key(f, "// tab display width (1 ~ 4 spaces)", "tab_width", app.tab_width);
    put_key(f, "// 0 off 1 on: draw tab characters as small vertical lines", "draw_tabs", app.draw_tabs);
    put_key(f,
            "// 0 off 1 on: record the current cartridge and editor view every 3 seconds (see "
            "[appdata]/activity.log.txt)",
            "record_activity_log", app.record_activity_log);
    put_key(f, "// 0 off 1 on: allow F6..F9 (alternative: ctrl 6..9)", "allow_function_keys",
            app.allow_function_keys);
    put_key(f, "// 0 off 1 on: automatically check for a newer version of a BBS cart each time it is run.",
            "check_for_cart_updates", app.check_for_cart_updates);
    tesk_fprintf(f,
                 "// address of the bulletin-board server, for example http://example.com (empty: "
                 "nothing is fetched)\nbbs_server %.*s\n\n",
                 tesk_config_text_length("bbs_server", app.bbs_server, false), app.bbs_server);
#ifndef __APPLE__
    // On Apple builds this key is not written. A file that already holds it is still read, because
    // the key stays in the number table.
    put_key(f, "// 0 off 1 on: allow access to hardware GPIO at 0x5f80..0x5fff (might need to sudo qubi6)",
            "enable_gpio", app.enable_gpio);
#endif
    // The key is written only when it is non-zero. After a save with 0 there is no line for it, so
    // loading leaves the field at whatever it already held.
    if (app.flip_ampersand) tesk_fprintf(f, "flip_ampersand 1\n\n");
    put_key(f, "// hide mouse cursor for n seconds when typing.", "auto_hide_mouse_cursor",
            app.auto_hide_mouse_cursor);
    put_key(
        f,
        "// 0 off 1 on: backup with a new timestamped filename on every run\n// normally not needed -- was "
        "used for debugging crash-on-run",
        "aggressive_backups", app.aggressive_backups);
    put_key(f, "// back up cartridge in editor every n minutes when not idle (0 for no periodic backups)",
            "periodic_backups", app.periodic_backups);
    put_key(f,
            "// global screen transformations:\n//  129 flip horizontally\n//  130 flip vertically\n//  133 "
            "rotate CW 90 degrees\n//  134 rotate CW 180 degrees\n//  135 rotate CW 270 degrees",
            "transform_screen", app.transform_screen);
    put_key(f,
            "// 0 off  > 1: colour to draw pixel grid in the gfx editor at zoom:8 and zoom:4 (16 for black)",
            "gfx_grid_lines", app.gfx_grid_lines);
    tesk_fprintf(
        f, "// address of the web player that links made with \"save @url\" open\nweb_player_url %.*s\n\n",
        tesk_config_text_length("web_player_url", app.web_player_url, false), app.web_player_url);
    return 0;
}

// ---- the command line ----

namespace {

// A FLAG takes no value. Every other kind takes the argument that follows its option.
enum option_kind { FLAG, NUMBER, TEXT, PATH, FILE_IN, FILE_OUT };

struct option_entry {
    const char* name;
    option_kind kind;
    // number is used by NUMBER entries, and text with size by TEXT and PATH entries. FILE_IN and
    // FILE_OUT use neither.
    int32_t* number;
    char* text;
    size_t size;
};

// Looks the name up by exact match (without the leading dash) and returns null when it is not in
// the table. "p" and "param" write the same field.
const option_entry* find_option(const char* name) {
    static const option_entry options[] = {
        {"run", FLAG, nullptr, nullptr, 0},
        {"x", FLAG, nullptr, nullptr, 0},
        {"exec", FLAG, nullptr, nullptr, 0},
        {"export", TEXT, nullptr, app.export_target, sizeof app.export_target},
        {"p", TEXT, nullptr, qstate.pending_run_param, sizeof qstate.pending_run_param},
        {"param", TEXT, nullptr, qstate.pending_run_param, sizeof qstate.pending_run_param},
        {"joystick", NUMBER, &app.joystick_index, nullptr, 0},
        {"gif_len", NUMBER, &app.gif_len, nullptr, 0},
        {"gui_theme", NUMBER, &app.gui_theme, nullptr, 0},
        {"screenshot_scale", NUMBER, &app.screenshot_scale, nullptr, 0},
        {"gif_scale", NUMBER, &app.gif_scale, nullptr, 0},
        {"gpio_base", NUMBER, &app.gpio_base, nullptr, 0},
        {"glitch_test", NUMBER, &app.glitch_test, nullptr, 0},
        {"trovia_filter", NUMBER, &app.trovia_filter, nullptr, 0},
        {"root_path", PATH, nullptr, qstore.root_path, sizeof qstore.root_path},
        {"cdata_path", PATH, nullptr, qstore.cdata_path, sizeof qstore.cdata_path},
        {"accept_future", NUMBER, &app.accept_future, nullptr, 0},
        {"volume", NUMBER, &app.volume, nullptr, 0},
        {"tv_frame", NUMBER, &app.tv_frame, nullptr, 0},
        {"displays_x", NUMBER, &app.displays_x, nullptr, 0},
        {"displays_y", NUMBER, &app.displays_y, nullptr, 0},
        {"gif_reset_mode", NUMBER, &app.gif_reset_mode, nullptr, 0},
        {"i", FILE_IN, nullptr, nullptr, 0},
        {"o", FILE_OUT, nullptr, nullptr, 0},
        {"url_code", TEXT, nullptr, app.url_code, sizeof app.url_code},
        {"url_gfx", TEXT, nullptr, app.url_gfx, sizeof app.url_gfx},
        {"cid", TEXT, nullptr, app.cid, sizeof app.cid},
        {"global_api", FLAG, nullptr, nullptr, 0},
        {"kiosk", FLAG, nullptr, nullptr, 0},
    };
    for (const option_entry& o : options)
        if (!strcmp(o.name, name)) return &o;
    return nullptr;
}

void apply_flag(const char* name) {
    if (!strcmp(name, "run")) {
        app.run_flag = 1;
    } else if (!strcmp(name, "x") || !strcmp(name, "exec")) {
        qstate.exec_mode = 1;
        app.run_flag = 1;
        tconfig.headless = 1;
    } else if (!strcmp(name, "global_api")) {
        qstate.global_api = 1;
    } else if (!strcmp(name, "kiosk")) {
        app.kiosk = 1;
        app.kiosk_browser = 1;
    }
}

void apply_value(const option_entry& o, const char* value) {
    switch (o.kind) {
    case NUMBER:
        *o.number = option_number(value);
        // Unlike a config line, a volume given on the command line is clamped to 0..256 at once.
        // It then replaces the framework's level unless that level is 0.
        if (o.number == &app.volume) {
            app.volume = master_volume();
            if (sound_load(tconfig.sound_volume)) sound_store(tconfig.sound_volume, app.volume);
        }
        break;
    case TEXT:
        tesk_strlcpy(o.text, value, o.size);
        // Asking for an export makes the run headless as well.
        if (o.text == app.export_target) tconfig.headless = 1;
        break;
    case PATH: tesk_fix_path_string(value, o.text); break;
    case FILE_IN:
        // Only the first file that opens is kept. A failed fopen leaves null, so a later -i may
        // still try another file.
        if (!app.serial_in) app.serial_in = fopen(value, "rb");
        break;
    case FILE_OUT:
        if (!app.serial_out) app.serial_out = fopen(value, "wb");
        break;
    case FLAG: break;
    }
}

} // namespace

void process_arguments(int argc, char** argv) {
    // A command line with no arguments after the program name changes nothing.
    if (argc < 2 || !argv) return;
    const option_entry* pending = nullptr;
    // An option we do not know may be the framework's, with a value of its own.
    bool skip_value = false;
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        if (!arg) continue;
        // An argument that starts with '&', '>' or '|' ends processing, and everything after it is
        // ignored.
        if (arg[0] == '&' || arg[0] == '>' || arg[0] == '|') return;
        bool export_value = pending && !strcmp(pending->name, "export");
        // A waiting option takes the next argument unless that argument starts with '-'. -export
        // takes it regardless, so "-export -x" stores "-x" as the export target.
        if (pending && (arg[0] != '-' || export_value)) {
            apply_value(*pending, arg);
            pending = nullptr;
            continue;
        }
        if (arg[0] == '-') {
            // A new option drops a waiting one that never got its value, along with any pending
            // skip.
            pending = nullptr;
            skip_value = false;
            const option_entry* o = find_option(arg + 1);
            if (!o)
                skip_value = true;
            else if (o->kind == FLAG)
                apply_flag(o->name);
            else
                pending = o;
            continue;
        }
        if (skip_value) {
            skip_value = false;
            continue;
        }
        // The first plain argument becomes the cartridge file, and any later ones are ignored.
        if (!app.cart_file_name[0]) tesk_strlcpy(app.cart_file_name, arg, sizeof app.cart_file_name);
    }
}

void set_untitled_filename() {
    tesk_strlcpy(qstore.file_name, resolve_to_host_filename("/untitled.q6"), sizeof qstore.file_name);
    // Tries "/untitled.q6" first, then "/untitled_1.q6" up to "/untitled_1000.q6", and stops at
    // the first name with no file. If all of them exist, the name is left at "/untitled_1000.q6".
    for (int32_t i = 1; i <= 1000 && tesk_file_exists(qstore.file_name); i++) {
        char name[64];
        snprintf(name, sizeof name, "/untitled_%d.q6", i);
        tesk_strlcpy(qstore.file_name, resolve_to_host_filename(name), sizeof qstore.file_name);
    }
}
