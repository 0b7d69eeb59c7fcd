// The shell's half of the console's system bindings: save, cd, ls, mkdir, folder, info
// and backup on the working cartridge and the console's folders (never leaving the root
// folder), leaving the machine, extcmd's captures and pause menu, and the links that
// give stat and config the shell's records.
#include "host.h"
#include "shell.h"

#include <cstdio>
#include <cstring>
#include <vector>

// Calls into work that lives elsewhere in the shell.
void build_paused_menu();
int32_t qubi6_list_files(const char* path);

namespace {

// Colour numbers handed to qubi_print_col and qubi_print_2_col. Other spots pass 6 and 10
// directly.
constexpr int32_t ERROR_COLOUR = 7;
constexpr int32_t PATH_COLOUR = 12;
constexpr int32_t HEADING = 14;
constexpr int32_t WARNING = 9;

// "saved name.q6", "backed up name.q6": the verb and the file's name without its folder.
void print_file_line(const char* verb, const char* path) {
    // The file name is split into folder, base and extension. Only base and extension are printed,
    // so "backed up" with "untitled.q6" prints "backed up untitled.q6". The 2200-byte line fits a
    // verb plus two 1024-byte parts.
    char folder[1024], base[1024], extension[1024];
    tesk_split_filename(path, folder, base, extension);
    char line[2200];
    snprintf(line, sizeof line, "%s %s%s", verb, base, extension);
    qubi_print(line);
}

// ---- save ----

bool is_clip_name(const char* name) {
    // Exact, case-sensitive matches only: "@CLIP" or "@clip.txt" is not a clipboard name.
    for (const char* clip : {"@clip", "@clip.q6", "@clip.png", "@clip.q6.png"})
        if (!strcmp(name, clip)) return true;
    return false;
}

bool is_save_name(const char* name) {
    // A leading '-' is refused. Every other character must be a letter, a digit, a space or one of
    // - . / @ _, and the whole name must still pass tesk_is_legal_filename. For example
    // "games/pong.q6" passes the character check, while "a:b" fails on ':'.
    if (name[0] == '-') return false;
    for (const char* p = name; *p; p++) {
        char c = *p;
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  strchr(" -./@_", c) != nullptr;
        if (!ok) return false;
    }
    return tesk_is_legal_filename(name) != 0;
}

void save_to_clipboard() {
    qubi6_cart* cart = qitem.cart;
    // A blank label only draws a warning; the save still goes ahead.
    if (cart && !cart->label) {
        qubi_print_col("warning: label is blank", WARNING);
        qubi_print_col("run cart and ctrl-7 to capture", 10);
    }
    char png[1024], hex[1024];
    tesk_prefix_with_appdata_path("_clip.q6.png", png);
    tesk_prefix_with_appdata_path("_clip.q6.png.hex", hex);
    // Short-circuit chain: the PNG is written into appdata, that file is turned into a hex text
    // file, and the clipboard is loaded from it. A missing cart or any failing step skips the rest
    // and prints the failure line.
    bool saved = cart && save_qubi6_cart_png(cart, png) == 0 && convert_binary_file_to_hex(png, hex) == 0 &&
                 tesk_load_clipboard_from_file(hex) == 0;
    qubi_print(saved ? "saved to clipboard" : "failed to save to clipboard");
}

void console_save(const char* name) {
    // With no name, the save is a quick save.
    if (!name) {
        do_quick_save(1);
        return;
    }
    // The reserved names "@url" and the clip names are tested before is_save_name. They would
    // otherwise pass its character check and be saved as ordinary files.
    if (!strcmp(name, "@url")) {
        merge_code_from_tabs();
        save_cart_to_url(qitem.cart);
        return;
    }
    if (is_clip_name(name)) {
        merge_code_from_tabs();
        save_to_clipboard();
        return;
    }
    if (!is_save_name(name)) {
        qubi_print_col("* save failed *", WARNING);
        qubi_print_col("illegal filename:", HEADING);
        return;
    }
    char path[1024];
    // The name is resolved to a host path and gets a .q6 extension before the existence check.
    inject_q6_extention(resolve_to_host_filename(name), path);
    // The overwrite takes two calls. The first save onto an existing file only sets
    // overwrite_pending and asks. A later save finds the flag set and writes, and the flag is
    // cleared on every call that reaches the write.
    if (tesk_file_exists(path) && !qstore.overwrite_pending) {
        qubi_print("file already exists");
        qubi_print_col("overwrite? [y/n]", HEADING);
        qstore.overwrite_pending = 1;
        return;
    }
    qstore.overwrite_pending = 0;
    if (save_working_cart(path) != 0) {
        qubi_print("could not save");
        return;
    }
    // The message reports qstore.file_name, not the local path.
    print_file_line("saved", qstore.file_name);
    update_window_title();
}

// ---- folders ----

// The console's root as an absolute host path ending with "/".
void resolved_root(char* out) {
    // A trailing '/' is appended when missing, and an empty result becomes "/". For example
    // "/home/u/q6" becomes "/home/u/q6/". Joining root with a relative folder then needs no
    // separator, and folder_below_root's prefix test compares whole folder names.
    tesk_resolve_filename(qstore.root_path, out);
    size_t n = strlen(out);
    if (n == 0 || out[n - 1] != '/') tesk_strlcpy(out + n, "/", 1024 - n);
}

void change_folder(const char* name) {
    char line[1200];
    // With no argument, the current folder is shown. current_folder is stored relative to the root
    // without a leading "/", so one is added for display.
    if (!name) {
        snprintf(line, sizeof line, "directory: /%s", qstore.current_folder);
        qubi_print_col(line, PATH_COLOUR);
        return;
    }
    char folder[1024];
    // Nonzero means the name resolves outside the root; the current folder stays unchanged.
    if (folder_below_root(name, folder)) {
        qubi_print_col("cd: failed", ERROR_COLOUR);
        return;
    }
    char root[1024], host[2048];
    resolved_root(root);
    snprintf(host, sizeof host, "%s%s", root, folder);
    tfind find;
    // A folder counts as existing only when a find for "*" inside it succeeds. The find handle is
    // closed either way.
    bool listed = tesk_find_first(host, "*", &find, -1) == 0;
    tesk_find_close(&find);
    if (!listed) {
        qubi_print_col("directory not found", ERROR_COLOUR);
        return;
    }
    // Only a folder that is confirmed inside the root and listable becomes current.
    tesk_strlcpy(qstore.current_folder, folder, sizeof qstore.current_folder);
    snprintf(line, sizeof line, "/%s", qstore.current_folder);
    qubi_print_col(line, PATH_COLOUR);
}

void list_files(const char* path) {
    char current[1100];
    // With no path, the current folder is listed, written root-relative with a leading "/".
    snprintf(current, sizeof current, "/%s", qstore.current_folder);
    qubi6_list_files(path ? path : current);
}

void make_folder(const char* name) {
    // The name is only checked for legality before being resolved through
    // resolve_to_host_filename.
    if (!tesk_is_legal_filename(name)) {
        qubi_print("mkdir failed: illegal path name");
        return;
    }
    tesk_mkdir(resolve_to_host_filename(name));
}

void strip_final_slash(char* path) {
    size_t n = strlen(path);
    // A path that is just "/" keeps its slash, because only paths longer than one character are
    // trimmed.
    if (n > 1 && path[n - 1] == '/') path[n - 1] = 0;
}

void open_folder(const char* location) {
    char path[2100];
    if (!location) {
        // With no location, the current console folder under the root is opened. "backups",
        // "config" and "bbs" map to appdata folders, and any other word opens the desktop. The
        // final slash is trimmed only for named locations.
        snprintf(path, sizeof path, "%s%s", qstore.root_path, qstore.current_folder);
    } else if (!strcmp(location, "backups")) {
        tesk_prefix_with_appdata_path("backup", path);
    } else if (!strcmp(location, "config")) {
        tesk_prefix_with_appdata_path("", path);
    } else if (!strcmp(location, "bbs")) {
        tesk_prefix_with_appdata_path("bbs", path);
    } else {
        tesk_prefix_with_desktop_path("", path);
    }
    if (location) strip_final_slash(path);
    tesk_launch_html(path);
}

// ---- info, backup, leaving ----

void print_info() {
    if (qstore.file_name[0]) {
        char folder[1024], base[1024], extension[1024], line[2200];
        tesk_split_filename(qstore.file_name, folder, base, extension);
        // ".q6" is shown when the stored name has no extension.
        snprintf(line, sizeof line, "file: %s%s", base, extension[0] ? extension : ".q6");
        qubi_print_col(line, HEADING);
    }
    merge_code_from_tabs();
    qubi6_cart* cart = qitem.cart;
    // The code is flattened with its includes into a CART_FLAT_CODE_SIZE buffer. A nonzero return
    // skips all three figures.
    std::vector<char> flat(CART_FLAT_CODE_SIZE);
    if (cart && cart->code && qubi6_flatten_includes(cart->code, flat.data()) == 0) {
        auto length = int32_t(strlen(flat.data()));
        std::vector<uint8_t> packed(size_t(length) + 1);
        int32_t compressed = compress_mini(flat.data(), packed.data(), length);
        int32_t tokens = count_tokens(flat.data());
        // Each figure is checked against its own rule. Tokens may equal TOKEN_LIMIT, chars must
        // stay under 65536, and the compressed size may equal CART_CODE_AREA. Colour 6 is used
        // within the limit, WARNING beyond it.
        qubi_print_2_col("tokens:     %5d /  %d", tokens, TOKEN_LIMIT, tokens <= TOKEN_LIMIT ? 6 : WARNING);
        qubi_print_2_col("chars:      %5d / %d", length, 65535, length < 65536 ? 6 : WARNING);
        qubi_print_2_col("compressed: %5d / %d", compressed, CART_CODE_AREA,
                         compressed <= CART_CODE_AREA ? 6 : WARNING);
    }
    if (detect_unsaved_changes()) qubi_print("unsaved changes");
    if (detect_external_changes()) qubi_print("external changes");
}

void backup() {
    // With no file name, "untitled.q6" is used only for the message.
    save_backup(qstore.file_name, 0);
    print_file_line("backed up", qstore.file_name[0] ? qstore.file_name : "untitled.q6");
}

void install_games() {
    save_trovia_favourites();
    install_preloaded_bbs_carts();
    reload_favourites();
}

int32_t prepare_to_leave(int32_t rebooting) {
    // Returns 1 to stop leaving when the confirmation asks for it. Otherwise unsaved work is
    // backed up first, and kiosk mode is cleared only on a reboot.
    if (unsaved_changes_confirmation()) return 1;
    if (detect_unsaved_changes()) save_backup(qstore.file_name, 0);
    if (rebooting) app.kiosk = 0;
    return 0;
}

// ---- extcmd ----

int32_t paused_menu_entries() {
    // The menu is rebuilt before its count is read, so the count matches the current state.
    build_paused_menu();
    return app.paused_menu_count;
}

void open_pause_menu(int32_t controls, int32_t keep_cursor) {
    // A nonzero controls argument opens the controls page instead of the menu. The cursor returns
    // to the top unless keep_cursor is set.
    app.pause_state = controls ? PAUSE_CONTROLS : PAUSE_MENU;
    build_paused_menu();
    if (!keep_cursor) app.menu_cursor = 0;
}

void capture_command(const char* command, int32_t a, int32_t b) {
    // Each capture first copies the back page to the screen, so the saved image matches what is
    // shown. For "screen", a goes to save_png_screenshot and a nonzero b selects the "saved image"
    // message over the desktop one.
    if (!strcmp(command, "label")) {
        blit_qubi6_back_page_to_qubi6_screen(0);
        set_cart_label(nullptr);
        show_message("saved label", 1500);
    } else if (!strcmp(command, "screen")) {
        blit_qubi6_back_page_to_qubi6_screen(0);
        if (save_png_screenshot(qstate.display_bitmap, a, b != 0) != 0)
            show_message("** could not save screenshot", 1500);
        else
            show_message(b != 0 ? "saved image" : "saved screenshot to desktop", 1500);
    } else if (!strcmp(command, "rec")) {
        reset_video();
    } else if (!strcmp(command, "rec_frames")) {
        reset_video();
        app.rec_frames = 1;
    } else if (!strcmp(command, "video")) {
        // Frame recording is switched off before the gif is written.
        app.rec_frames = 0;
        blit_qubi6_back_page_to_qubi6_screen(0);
        int32_t result = save_gif(a, b != 0);
        // save_gif results are read three ways: 9 means no frames, zero or below means saved, and
        // anything else is a failure.
        if (result == 9) {
            show_message("no video recorded (0 frames)", 1500);
        } else if (result <= 0) {
            char text[64];
            snprintf(text, sizeof text, b != 0 ? "saved %d second gif" : "saved %d second gif to desktop",
                     get_current_gif_len());
            show_message(text, 1500);
        } else {
            show_message("** could not save gif", 1500);
        }
    } else if (!strcmp(command, "audio_end")) {
        save_stream_wav(a);
    }
}

void open_output_folder() {
    char path[1024];
    tesk_launch_html(prefix_with_file_output_path("", path));
}

const char* running_hash() {
    return qstore.running_hash;
}

int32_t serial_sound_waiting() {
    // The position is read with an atomic load.
    return serial_sound_buffer_pos.load();
}

// image chooses between the serial image file and the plain serial file.
int32_t serial_file_remaining(int32_t image) {
    return image ? get_serial_image_file_remaining() : get_serial_file_remaining();
}

} // namespace

// Returns 0 with out set to the folder relative to the root, or 1 when the folder lies outside it.
// A name starting with "/" is taken from the root, and any other name from the current folder. For
// example "/games" under root "/home/u/q6/" is tried as "/home/u/q6/games/".
int32_t folder_below_root(const char* name, char* out) {
    out[0] = 0;
    char root[1024];
    resolved_root(root);
    char wanted[3000];
    if (name[0] == '/')
        snprintf(wanted, sizeof wanted, "%s%s/", root, name + 1);
    else
        snprintf(wanted, sizeof wanted, "%s%s%s/", root, qstore.current_folder, name);
    // Whole path prefixes only: "/carts2" does not lie inside "/carts"; a path too long
    // to resolve whole is outside as well.
    char result[1024];
    tesk_resolve_filename(wanted, result);
    size_t r = strlen(root);
    if (strlen(wanted) >= sizeof result || strncmp(result, root, r) != 0) return 1;
    tesk_strlcpy(out, result + r, 1024);
    // The root itself is stored as an empty folder, not "/".
    if (!strcmp(out, "/")) out[0] = 0;
    return 0;
}

void install_system_hooks() {
    // Each binding points at the shell function that serves it.
    system_link.save = console_save;
    system_link.change_folder = change_folder;
    system_link.list_files = list_files;
    system_link.make_folder = make_folder;
    system_link.open_folder = open_folder;
    system_link.print_info = print_info;
    // print_help_topic is the tools' to install (install_tool_hooks).
    system_link.backup = backup;
    system_link.install_demos = install_demo_carts;
    system_link.install_games = install_games;
    system_link.keyconfig_init = keyconfig_init;
    system_link.prepare_to_leave = prepare_to_leave;
    system_link.load_cdata = load_cdata;
    system_link.build_paused_menu = paused_menu_entries;
    system_link.open_pause_menu = open_pause_menu;
    system_link.capture_command = capture_command;
    system_link.open_output_folder = open_output_folder;
    system_link.running_hash = running_hash;
    system_link.serial_sound_waiting = serial_sound_waiting;
    system_link.serial_file_remaining = serial_file_remaining;
    system_link.audio_moment_cache = audio_moment_cache;
    // A pointer is stored, so readers always see app.download_result as it stands.
    system_link.bbs_load_status = &app.download_result;

    // These are pointers into app fields, so changing a setting writes straight into app. They are
    // listed in console_settings' member order.
    console_settings = {&app.gui_theme,        &app.draw_tabs,      &app.trovia_filter, &app.volume,
                        &app.gif_len,          &app.gif_reset_mode, &app.sfx_filters,   &app.gif_scale,
                        &app.screenshot_scale, &app.tab_width,      &app.enable_gpio,   reset_video};
}
