// The framework settings record: its defaults, reading "config.txt" at start and writing
// it back at exit unless it changed on disk in between.
#include "tesk.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

// tconfig holds the live settings. The writer takes several keys from tconfig0 instead, so
// tesk_config_save does not store changes made to those keys in tconfig.
tconfig_record tconfig;
tconfig_record tconfig0;
// The load hook receives each line the framework does not recognise. The save hook gets the open
// file after the framework's keys have been written.
tesk_load_config_hook tesk_load_config_func = nullptr;
tesk_save_config_hook tesk_save_config_func = nullptr;
// If the file at this path exists, the defaults below switch to the marker's values.
char tesk_picade_marker_path[1024] = "/boot/config.txt.picade-preinstall";
// Set only once a config file has been opened, which makes a later tesk_config_load do nothing.
int32_t tesk_config_loaded = 0;

// Must run before tesk_config_load, which overrides only the keys found in the file.
void tesk_config_default() {
    // The marker test runs before the log is open, so its line is lost.
    bool picade = tesk_file_exists(tesk_picade_marker_path);
    if (picade) tesk_debug("detected picade\n");
    // Everything not set below starts as zero, including paths and both scancode maps.
    memset(&tconfig, 0, sizeof tconfig);
    tconfig.sound_volume = 256;
    tconfig.music_volume = 256;
    tconfig.foreground_sleep_ms = 1;
    tconfig.background_sleep_ms = 10;
    // The saved file describes -1, -1 as letting the window manager place the window.
    tconfig.window_x = -1;
    tconfig.window_y = -1;
    tconfig.display = -1;
    tconfig.mix_buffer_size = 1024;
    tconfig.windib = -1;
    tconfig.fullscreen_method = 1;
    tconfig.pixel_perfect = -1;
    tconfig.keep_aspect = 1;
    tconfig.timeout = 30;
    if (picade) {
        tconfig.picade = 1;
        tconfig.sound_volume = 64;
        tconfig.foreground_sleep_ms = 5;
    }
}

void tesk_set_load_config_func(tesk_load_config_hook hook) {
    tesk_load_config_func = hook;
}
void tesk_set_save_config_func(tesk_save_config_hook hook) {
    tesk_save_config_func = hook;
}

// ---- reading ----

// Reads one or two integers as sscanf(" %d %d") would, without its undefined
// behaviour on out-of-range numbers (they saturate). Fields after the first failure keep
// their values.
static int scan_ints(const char* text, int32_t* a, int32_t* b = nullptr) {
    int32_t* fields[2] = {a, b};
    int read = 0;
    // A null b stops the loop after one field.
    for (int32_t* field : fields) {
        if (!field) break;
        char* end;
        // strtol skips leading blanks, so " 640 480" reads 640 and then 480. A value past the
        // int32 range is stored as the nearest limit.
        long v = strtol(text, &end, 10);
        // When there are no digits the scan stops and leaves this field and the next one
        // untouched.
        if (end == text) break;
        *field = v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : (int32_t)v;
        read++;
        text = end;
    }
    return read;
}

// The text after `key` when the line begins with it, else null.
static const char* after(const char* line, const char* key) {
    size_t n = strlen(key);
    // This is only a prefix match, so a longer key that begins with a known one is applied as that
    // known key.
    return strncmp(line, key, n) == 0 ? line + n : nullptr;
}

// The writer puts one blank after these keys; the reader passes one character over.
static const char* skip_one(const char* value) {
    // For example "sessions 12" leaves " 12", which this turns into "12". An empty value stays
    // empty.
    return *value ? value + 1 : value;
}

static void read_scancodes(const char* p) {
    while (*p == ' ' || *p == '\t')
        p++;
    // The expected format is "44=47,80=89," and parsing stops at the first entry that does not
    // start with a digit.
    while (isdigit((unsigned char)*p)) {
        char* end;
        long a = strtol(p, &end, 10);
        // A pair is applied only if a is in 0..511 and b in 1..511. An entry without '=' is
        // skipped up to the next comma.
        if (*end == '=') {
            char* end_b;
            long b = strtol(end + 1, &end_b, 10);
            if (end_b != end + 1 && a >= 0 && a <= 511 && b >= 1 && b <= 511)
                tconfig.map_scancodes[a] = (int32_t)b;
        }
        p = strchr(p, ',');
        if (!p) break;
        p++;
    }
    // The reverse map is rebuilt from the whole forward table, so entries from earlier lines of
    // the key count too. When two scancodes map to the same b, the higher a wins.
    for (int a = 0; a < 512; a++) {
        int32_t b = tconfig.map_scancodes[a];
        if (b > 0 && b < 512) tconfig.unmap_scancodes[b] = a;
    }
}

// Applies a line when it begins with one of the framework's keys; the first key that
// matches decides.
static bool read_known_key(const char* line) {
    tconfig_record& c = tconfig;
    const char* v;
    if ((v = after(line, "video_mode"))) {
        // video_mode sets the window and screen sizes together. The other two size keys set one
        // each.
        scan_ints(v, &c.window_width, &c.window_height);
        c.screen_width = c.window_width;
        c.screen_height = c.window_height;
    } else if ((v = after(line, "window_size"))) {
        scan_ints(v, &c.window_width, &c.window_height);
    } else if ((v = after(line, "screen_size"))) {
        scan_ints(v, &c.screen_width, &c.screen_height);
    } else if ((v = after(line, "windowed"))) {
        scan_ints(v, &c.windowed);
    } else if ((v = after(line, "foreground_sleep_ms"))) {
        scan_ints(v, &c.foreground_sleep_ms);
    } else if ((v = after(line, "background_sleep_ms"))) {
        scan_ints(v, &c.background_sleep_ms);
    } else if ((v = after(line, "sound_volume"))) {
        scan_ints(v, &c.sound_volume);
    } else if ((v = after(line, "music_volume"))) {
        scan_ints(v, &c.music_volume);
    } else if ((v = after(line, "mix_buffer_size"))) {
        scan_ints(v, &c.mix_buffer_size);
    } else if ((v = after(line, "windib"))) {
        scan_ints(v, &c.windib);
    } else if ((v = after(line, "opengl_blit"))) {
        scan_ints(v, &c.opengl_blit);
    } else if ((v = after(line, "show_fps"))) {
        scan_ints(v, &c.show_fps);
    } else if ((v = after(line, "large_window"))) {
        scan_ints(v, &c.large_window);
    } else if ((v = after(line, "frameless"))) {
        scan_ints(v, &c.frameless);
    } else if ((v = after(line, "window_position"))) {
        scan_ints(v, &c.window_x, &c.window_y);
        tesk_debugf("new window position: %d, %d\n", c.window_x, c.window_y);
    } else if ((v = after(line, "sessions"))) {
        scan_ints(skip_one(v), &c.sessions);
    } else if ((v = after(line, "rmb_key"))) {
        scan_ints(skip_one(v), &c.rmb_key);
    } else if ((v = after(line, "desktop_path"))) {
        tesk_fix_path_string(skip_one(v), c.desktop_path);
    } else if ((v = after(line, "fullscreen_method"))) {
        scan_ints(v, &c.fullscreen_method);
    } else if ((v = after(line, "blit_method"))) {
        scan_ints(v, &c.blit_method);
        // A blit_method of 0 leaves software_blit as it already was.
        if (c.blit_method == 1) c.software_blit = 1;
        if (c.blit_method == 2) c.software_blit = 0;
    } else if ((v = after(line, "read_controllers_in_background"))) {
        scan_ints(v, &c.read_controllers_in_background);
    } else if ((v = after(line, "map_scancodes"))) {
        read_scancodes(v);
    } else {
        return false;
    }
    return true;
}

static int32_t clamp(int32_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

void tesk_config_load() {
    // If no file was found the flag stays 0, so a later call looks again.
    if (tesk_config_loaded) return;
    tconfig.config_path[0] = 0;
    tconfig.config_sha1[0] = 0;

    char path[1024];
    tbuffer* f = tesk_fopen(tesk_prefix_with_appdata_path("config.txt", path), "r");
    // path ends up holding the last path tried, which is the file actually opened.
    if (!f) f = tesk_fopen(tesk_prefix_with_program_path("config.txt", path), "r");
    if (!f) return;
    tesk_config_loaded = 1;
    tesk_strlcpy(tconfig.config_path, path, sizeof tconfig.config_path);
    tesk_debug("Found config.txt\n");
    tesk_debug(">\n");

    char line[TESK_CONFIG_LINE_MAX + 2];
    int32_t shown = 0;
    // The rest of a longer line is dropped, so that its tail can never set anything.
    while (tesk_fgets_cut(line, TESK_CONFIG_LINE_MAX + 1, f)) {
        size_t n = strlen(line);
        // Trailing CR and LF are stripped, so values and hook lines never carry them.
        while (n > 0 && (line[n - 1] == '\r' || line[n - 1] == '\n'))
            line[--n] = 0;
        if (line[0] && line[0] != '/') tesk_debugf("%02d %s\n", ++shown, line);
        // The hook also sees blank lines and comments, since the framework takes none of them.
        if (!read_known_key(line) && tesk_load_config_func) tesk_load_config_func(line);
    }

    tesk_debug("<\n");
    // Clamping happens after all lines are read, so the last value for a key is the one that gets
    // bounded.
    tconfig.sound_volume = clamp(tconfig.sound_volume, 0, 256);
    tconfig.music_volume = clamp(tconfig.music_volume, 0, 256);
    tconfig.foreground_sleep_ms = clamp(tconfig.foreground_sleep_ms, 0, 200);
    tconfig.background_sleep_ms = clamp(tconfig.background_sleep_ms, 0, 200);
    // An out-of-range buffer size is replaced by the default rather than clamped.
    if (tconfig.mix_buffer_size < 512 || tconfig.mix_buffer_size > 8192) tconfig.mix_buffer_size = 1024;
    tesk_fclose(f);
    tconfig.file_read = 1;

    // The digest of the file as read lets the writer notice a change made meanwhile.
    tbuffer* whole = tesk_load_file(tconfig.config_path);
    if (whole) {
        tesk_sha1(whole->data, whole->length, tconfig.config_sha1);
        tesk_fclose(whole);
    }
}

// ---- writing ----

int tesk_config_text_length(const char* key, const char* value, bool folder) {
    // room is the line limit minus the key and its blank. With a limit of 100 and "desktop_path"
    // (12 characters), room is 87.
    size_t room = size_t(TESK_CONFIG_LINE_MAX) - strlen(key) - 1;
    size_t n = strlen(value);
    // A folder path exactly one character over may lose its trailing '/', because reading it back
    // adds the slash again through tesk_fix_path_string.
    if (folder && n == room + 1 && value[n - 1] == '/') n--;
    // 0 writes an empty value rather than a cut-off path.
    return n <= room ? int(n) : 0;
}

void tesk_config_save() {
    char path[1024];
    tesk_prefix_with_appdata_path("config.txt", path);
    tbuffer* on_disk = tesk_load_file(path);
    if (on_disk) {
        sha1_hex now;
        tesk_sha1(on_disk->data, on_disk->length, now);
        tesk_fclose(on_disk);
        // Someone changed the file while we ran: theirs wins.
        if (tconfig.config_sha1[0] && strcmp(now, tconfig.config_sha1) != 0) return;
    }
    // The file is opened for writing only after the check, so a skipped save leaves it untouched.
    tbuffer* f = tesk_fopen(path, "w");
    if (!f) return;
    // The current window mode is read back so that this is what gets saved.
    tconfig.windowed = tesk_get_windowed();

    const tconfig_record& c = tconfig;
    const tconfig_record& c0 = tconfig0;
    const char* dashes = "// - - - - - - - - - - - - - - - - - - - - - - - - - - - -\n";
    tesk_fprintf(f, "%s", dashes);
    tesk_fprintf(f, "// Configuration for %s\n// \n", tesk_state.title);
    tesk_fprintf(f, "// config.txt is read on startup and saved on exit.\n");
    tesk_fprintf(f, "// To generate the default config.txt, delete this file.\n// \n");
    tesk_fprintf(f, "%s", dashes);
    tesk_fprintf(f, "\n\n// :: Video Settings\n\n");
    tesk_fprintf(f, "window_size %d %d // window width, height\n", c0.window_width, c0.window_height);
    tesk_fprintf(f, "screen_size %d %d // screen width, height (stretched to window) \n", c0.screen_width,
                 c0.screen_height);
    tesk_fprintf(f, "show_fps %d // Draw frames per second in the corner\n", c0.show_fps);
    tesk_fprintf(f, "\n\n// :: Window Settings\n\n");
    tesk_fprintf(f, "windowed %d // 1 to start up in windowed mode\n", c.windowed);
    tesk_fprintf(
        f, "window_position %d %d // x and y position of window (-1, -1 to let the window manager decide)\n",
        c.window_x, c.window_y);
    tesk_fprintf(f, "frameless %d // 1 to use a window with no frame\n", c0.frameless);
    tesk_fprintf(
        f,
        "fullscreen_method %d // 0 maximized window (linux)  1 borderless desktop-sized window  2 hardware "
        "fullscreen (warning: erratic behaviour under some drivers)\n",
        c.fullscreen_method);
    tesk_fprintf(
        f,
        "blit_method %d  // 0 auto  1 software (slower but sometimes more reliable)  2 hardware (can do "
        "filtered "
        "scaling) \n\n",
        c0.blit_method);
    tesk_fprintf(f, "\n\n// :: System Settings\n\n");
    tesk_fprintf(
        f,
        "foreground_sleep_ms %d // number of milliseconds to sleep each frame. Try 10 to conserve battery "
        "power\n\n",
        c0.foreground_sleep_ms);
    tesk_fprintf(f,
                 "background_sleep_ms %d // number of milliseconds to sleep each frame when running in the "
                 "background\n\n",
                 c0.background_sleep_ms);
    tesk_fprintf(f, "sessions %d // number of times program has been run\n\n", c.sessions);
    tesk_fprintf(f, "// (scancode) hold this key down and left-click to simulate right-click\n");
    tesk_fprintf(f, "rmb_key %d // 0 for none  226 for LALT\n\n", c0.rmb_key);
    tesk_fprintf(f, "// Desktop for saving screenshots etc. Defaults to $HOME/Desktop\n");
    tesk_fprintf(f, "desktop_path %.*s\n\n", tesk_config_text_length("desktop_path", c0.desktop_path, true),
                 c0.desktop_path);
    tesk_fprintf(f, "// 1 to allow controller input even when application is in background\n");
    tesk_fprintf(f, "read_controllers_in_background %d\n\n", c.read_controllers_in_background);
    tesk_fprintf(f, "\n\n// :: Audio Settings (use \"volume\" for QUBI-6)\n\n");
    tesk_fprintf(f, "sound_volume %d // 0..256\n", c.sound_volume);
    tesk_fprintf(f, "music_volume %d // 0..256\n", c.music_volume);
    tesk_fprintf(f, "\n\n// :: usually 1024. Try 2048 if you get choppy sound\n\n");
    tesk_fprintf(f, "mix_buffer_size %d\n", c.mix_buffer_size);
    tesk_fprintf(f,
                 "\n\n// :: map scancodes. Format: 44=47,80=89,..  (scancode a, scancode b -- when press a, "
                 "generates b)\n");
    tesk_fprintf(f, "// run the program with -scancodes to determine which scancodes to use\n");
    // Pairs that would pass the end of a line the reader takes whole go on another line of
    // the key: the lines' entries add up.
    const char* key = "map_scancodes ";
    tesk_fprintf(f, "%s", key);
    size_t used = strlen(key);
    // Only pairs with b in 1..511 are written, which matches what the reader accepts.
    for (int a = 0; a < 512; a++) {
        int32_t b = c.map_scancodes[a];
        if (b < 1 || b > 511) continue;
        char pair[16];
        size_t n = (size_t)snprintf(pair, sizeof pair, "%d=%d,", a, b);
        // For example, with 90 characters already used, the 8-byte pair "300=301," on a limit of
        // 96 starts a new map_scancodes line.
        if (used + n > size_t(TESK_CONFIG_LINE_MAX)) {
            tesk_fprintf(f, "\n%s", key);
            used = strlen(key);
        }
        tesk_fprintf(f, "%s", pair);
        used += n;
    }
    tesk_fprintf(f, "\n");
    tesk_fprintf(f, "\n\n// :: %s \n\n", tesk_state.title);
    // The application's own keys are written after the framework's keys.
    if (tesk_save_config_func) tesk_save_config_func(f);
    tesk_fclose(f);
}

// ---- folder paths from settings ----

char* tesk_fix_path_string(const char* text, char* output) {
    // With a null output the result goes to one static buffer shared by every such call, so the
    // next call overwrites it.
    static char shared[1024];
    if (!output) output = shared;
    output[0] = 0;
    if (!text) return output;
    size_t n = 0;
    // Stopping at 1022 characters keeps room for an appended '/' and the NUL in a 1024-byte
    // output.
    for (; *text && n < sizeof shared - 2; text++) {
        char ch = *text;
        // Tabs are control characters too. Leading blanks go even after one, since they
        // would not survive being written and read back.
        if ((unsigned char)ch < 32 || (ch == ' ' && n == 0)) continue;
        if (ch == '\\') ch = '/';
        // Backslashes become slashes and runs of slashes collapse, so "a\\\\b" becomes "a/b".
        if (ch == '/' && n > 0 && output[n - 1] == '/') continue;
        output[n++] = ch;
    }
    while (n > 0 && output[n - 1] == ' ')
        n--;
    // A non-empty result always ends in '/': "  C:\\data " becomes "C:/data/". Empty input stays
    // empty.
    if (n > 0 && output[n - 1] != '/') output[n++] = '/';
    output[n] = 0;
    return output;
}
