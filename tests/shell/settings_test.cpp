// The console's settings and command line: options into the application record, the
// parse ending at shell-like tails, config.txt lines read by prefix and written so that
// they read back, and the untitled file name.
#include "shell.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

void reset_settings() {
    set_default_app_config();
    memset((void*)&qstate, 0, sizeof qstate);
    memset((void*)&qstore, 0, sizeof qstore);
    tesk_config_default();
}

void parse(std::vector<const char*> args) {
    args.insert(args.begin(), "qubi6");
    process_arguments((int)args.size(), const_cast<char**>(args.data()));
}

struct Settings : ::testing::Test {
    void SetUp() override { reset_settings(); }
    void TearDown() override { reset_settings(); }
};

TEST_F(Settings, CommandLineOptions) {
    struct option_case {
        std::vector<const char*> args;
        const char* cart;
        int32_t exec, headless, volume, gif_len;
        const char* param;
        const char* export_target;
    };
    const option_case cases[] = {
        // The framework's switch takes its value: the next word is not the cartridge.
        {{"-width", "640", "game.q6"}, "game.q6", 0, 0, 0, 16, "", ""},
        {{"-bogus", "skipped", "cart.q6", "more.q6"}, "cart.q6", 0, 0, 0, 16, "", ""},
        {{"-x", "game.q6", "-p", "word"}, "game.q6", 1, 1, 0, 16, "word", ""},
        {{"game.q6", "-exec"}, "game.q6", 1, 1, 0, 16, "", ""},
        {{"-volume", "300"}, "", 0, 0, 256, 16, "", ""},
        {{"-volume", "-5"}, "", 0, 0, 0, 16, "", ""},
        {{"-volume", "77", "-gif_len", "9"}, "", 0, 0, 77, 9, "", ""},
        {{"-gif_len", "abc"}, "", 0, 0, 0, 0, "", ""},
        // A value that looks like an option is one, except for export's.
        {{"-gif_len", "-x", "c.q6"}, "c.q6", 1, 1, 0, 16, "", ""},
        {{"-export", "-out.png", "c.q6"}, "c.q6", 0, 1, 0, 16, "", "-out.png"},
        // A shell-like tail ends the parse.
        {{"a.q6", ">", "-x", "b.q6"}, "a.q6", 0, 0, 0, 16, "", ""},
        {{"a.q6", "&", "-x"}, "a.q6", 0, 0, 0, 16, "", ""},
        {{"|grep", "-x", "b.q6"}, "", 0, 0, 0, 16, "", ""},
        {{"-gif_len", "5", "&&", "-gif_len", "7"}, "", 0, 0, 0, 5, "", ""},
    };
    for (const option_case& c : cases) {
        reset_settings();
        tconfig.sound_volume = 0;
        parse(c.args);
        std::string where = c.args[0];
        EXPECT_STREQ(app.cart_file_name, c.cart) << where;
        EXPECT_EQ(qstate.exec_mode, c.exec) << where;
        EXPECT_EQ(tconfig.headless, c.headless) << where;
        EXPECT_EQ(app.volume, c.volume) << where;
        EXPECT_EQ(app.gif_len, c.gif_len) << where;
        EXPECT_STREQ(qstate.pending_run_param, c.param) << where;
        EXPECT_STREQ(app.export_target, c.export_target) << where;
    }
}

TEST_F(Settings, OptionValuesReachTheirFields) {
    temp_dir dir;
    write_file(dir / "in.bin", "abc");
    std::string in = dir / "in.bin", out = dir / "out.bin";
    std::string long_cid(400, 'c');
    tconfig.sound_volume = 200;
    parse({"-joystick", "3",           "-root_path",  "/a//b",     "-cdata_path",  "/c",
           "-tv_frame", "1",           "-displays_x", "2",         "-glitch_test", "1",
           "-i",        in.c_str(),    "-o",          out.c_str(), "-cid",         long_cid.c_str(),
           "-kiosk",    "-global_api", "-run",        "-volume",   "100"});
    EXPECT_EQ(app.joystick_index, 3);
    EXPECT_STREQ(qstore.root_path, "/a/b/");
    EXPECT_STREQ(qstore.cdata_path, "/c/");
    EXPECT_EQ(app.tv_frame, 1);
    EXPECT_EQ(app.displays_x, 2);
    EXPECT_EQ(app.glitch_test, 1);
    EXPECT_EQ(strlen(app.cid), sizeof app.cid - 1);
    EXPECT_EQ(app.kiosk + app.kiosk_browser, 2);
    EXPECT_EQ(qstate.global_api, 1);
    EXPECT_EQ(app.run_flag, 1);
    EXPECT_EQ(qstate.exec_mode, 0);
    // A non-zero framework volume follows the console's.
    EXPECT_EQ(tconfig.sound_volume, 100);
    ASSERT_NE(app.serial_in, nullptr);
    ASSERT_NE(app.serial_out, nullptr);
    EXPECT_EQ(fgetc(app.serial_in), 'a');
    tesk_main_exit();
    EXPECT_EQ(app.serial_in, nullptr);
    EXPECT_EQ(app.serial_out, nullptr);

    // A file that does not open leaves the stream unset.
    reset_settings();
    std::string nowhere = dir / "no/such/file";
    parse({"-i", nowhere.c_str()});
    EXPECT_EQ(app.serial_in, nullptr);
}

// The lines of a written config, fed back one at a time as the framework does.
void read_back(const std::string& text) {
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        qubi6_load_config(text.substr(at, end - at).c_str());
        at = end + 1;
    }
}

std::string written_config() {
    tbuffer* f = tesk_create_buffer(64);
    qubi6_save_config(f);
    std::string text((const char*)f->data, (size_t)f->length);
    tesk_destroy_buffer(f);
    return text;
}

// The server address has no default; a value too long for it is dropped, not cut.
TEST_F(Settings, BbsServerAddress) {
    EXPECT_STREQ(app.bbs_server, "");
    struct row {
        std::string line;
        std::string server;
    } rows[] = {
        {"bbs_server   http://a.example:80/x \r", "http://a.example:80/x"},
        {"bbs_server", ""},
        {"bbs_server http://" + std::string(300, 'a'), ""},
    };
    for (const row& r : rows) {
        tesk_strlcpy(app.bbs_server, "before", sizeof app.bbs_server);
        qubi6_load_config(r.line.c_str());
        EXPECT_EQ(std::string(app.bbs_server), r.server) << r.line;
    }
}

TEST_F(Settings, WrittenConfigReadsBackTheSameSettings) {
    int32_t* fields[] = {&app.volume,
                         &app.joystick_index,
                         &app.live_notes,
                         &app.cursor_snap,
                         &app.gui_theme,
                         &app.screenshot_scale,
                         &app.gif_scale,
                         &app.gif_len,
                         &app.gif_reset_mode,
                         &app.host_framerate_control,
                         &app.trovia_filter,
                         &app.tab_width,
                         &app.draw_tabs,
                         &app.record_activity_log,
                         &app.allow_function_keys,
                         &app.check_for_cart_updates,
                         &app.enable_gpio,
                         &app.flip_ampersand,
                         &app.auto_hide_mouse_cursor,
                         &app.aggressive_backups,
                         &app.periodic_backups,
                         &app.transform_screen,
                         &app.gfx_grid_lines};
    int32_t v = 40;
    for (int32_t* field : fields)
        *field = v++;
    // As the frame's copy leaves them while the sound is on.
    tconfig.sound_volume = app.volume;
    app.flip_ampersand = 1;
    for (int32_t i = 0; i < 13; i++)
        app.button_keys[i] = 100 + i;
    tesk_strlcpy(app.bbs_server, "http://bbs.example:8080", sizeof app.bbs_server);
    tesk_strlcpy(qstore.root_path, "/home/someone/my carts/", sizeof qstore.root_path);
    tesk_strlcpy(qstore.cdata_path, "/var/data/", sizeof qstore.cdata_path);
    app_record saved;
    memcpy((void*)&saved, (const void*)&app, sizeof saved);
    cart_storage_record saved_paths;
    memcpy(saved_paths.root_path, qstore.root_path, sizeof saved_paths.root_path);
    memcpy(saved_paths.cdata_path, qstore.cdata_path, sizeof saved_paths.cdata_path);
    std::string text = written_config();

    reset_settings();
    read_back(text);
    EXPECT_EQ(0, memcmp(&app, &saved, sizeof app)) << text;
    EXPECT_STREQ(qstore.root_path, saved_paths.root_path);
    EXPECT_STREQ(qstore.cdata_path, saved_paths.cdata_path);

    // The file a person reads: version first, the comment above its key, one empty line
    // after each key line but screenshot_scale, the blank after each scancode.
    EXPECT_EQ(text.rfind("version 0.2.5g\n\n// audio volume: 0..256 \nvolume 40\n\n\n// Location of qubi-6's "
                         "root folder\nroot_path /home/someone/my carts/\n\n",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("\nbutton_keys 100 101 102 103 104 105 106 107 108 109 110 111 112 \n\n"),
              std::string::npos);
    EXPECT_NE(text.find("// 2 means 256x256\nscreenshot_scale 45\ngif_scale 46\n\n"), std::string::npos);
    EXPECT_NE(text.find("\n\nflip_ampersand 1\n\n// hide mouse"), std::string::npos);
    EXPECT_EQ(text.find("shift_glyphs"), std::string::npos);

    app.flip_ampersand = 0;
    EXPECT_EQ(written_config().find("flip_ampersand"), std::string::npos);
}

// config.txt through the framework, as start-up reads it and exit writes it.
struct config_file {
    temp_dir dir;
    std::string path() const { return dir / "config.txt"; }
    void read(const std::string& text) {
        write_file(path(), text);
        reset_settings();
        tesk_strlcpy(tconfig.home_path, dir.path.c_str(), sizeof tconfig.home_path);
        tesk_set_load_config_func(qubi6_load_config);
        tesk_config_loaded = 0;
        tesk_config_load();
        tconfig0 = tconfig;
    }
    std::string save() {
        tesk_set_save_config_func(qubi6_save_config);
        tesk_config_save();
        return read_file(path());
    }
    ~config_file() {
        tesk_set_load_config_func(nullptr);
        tesk_set_save_config_func(nullptr);
    }
};

// A text setting saved at exit reads back as it was at the next start, whatever blanks,
// tabs and control characters its line had; one too long for a line is not taken from
// config.txt, and saved as unset when it came from elsewhere.
TEST_F(Settings, TextSettingsReadBackAsSaved) {
    struct text_case {
        std::string line;
        std::string value; // as read, and as read back
        std::string (*field)();
    };
    auto url = [] { return std::string(app.web_player_url); };
    auto root = [] { return std::string(qstore.root_path); };
    auto cdata = [] { return std::string(qstore.cdata_path); };
    auto server = [] { return std::string(app.bbs_server); };
    // The longest values a line of the reader holds.
    std::string long_url = "http://" + std::string(232, 'u');
    std::string long_root = "/" + std::string(243, 'r');
    const text_case cases[] = {
        {"web_player_url\t" + long_url, long_url, url},
        {"web_player_url \t http://w.example/ ", "http://w.example/ ", url},
        {"root_path \x01  /x/", "/x/", root},
        {"root_path " + long_root, long_root + "/", root},
        {"cdata_path\t\x02 /c d/ ", "/c d/", cdata},
        {"bbs_server \thttp://b.example ", "http://b.example", server},
        // Without a blank after the key a line holds one character more than is written
        // back: such a value is not taken.
        {"web_player_url=" + long_url, "https://qubi6.example/play/", url},
        {"bbs_server=" + std::string(243, 'b'), "", server},
    };
    for (const text_case& c : cases) {
        config_file file;
        file.read(c.line + "\n");
        EXPECT_EQ(c.field(), c.value) << c.line;
        file.read(file.save());
        EXPECT_EQ(c.field(), c.value) << c.line;
    }

    // A folder from the command line may be longer than any line.
    config_file file;
    file.read("");
    std::string root_option = "/" + std::string(300, 'o');
    parse({"-root_path", root_option.c_str()});
    EXPECT_EQ(root(), root_option + "/");
    std::string text = file.save();
    EXPECT_NE(text.find("\nroot_path \n"), std::string::npos);
    file.read(text);
    EXPECT_EQ(root(), "");
}

std::string numbers(std::initializer_list<int32_t> values) {
    std::string text;
    for (int32_t v : values)
        text += (text.empty() ? "" : " ") + std::to_string(v);
    return text;
}

// Every key the player writes to config.txt, framework's and console's alike, set to a
// value other than its default, is written and read back with that value: a key that the
// reader stopped taking would come back as its default.
TEST_F(Settings, EveryWrittenKeyReadsBackItsValue) {
    struct key_case {
        const char* key;
        void (*set)();
        std::string (*get)();
        std::string value;
    };
    // clang-format off
    const key_case cases[] = {
        {"window_size", [] { tconfig.window_width = 640; tconfig.window_height = 480; },
         [] { return numbers({tconfig.window_width, tconfig.window_height}); }, "640 480"},
        {"screen_size", [] { tconfig.screen_width = 256; tconfig.screen_height = 192; },
         [] { return numbers({tconfig.screen_width, tconfig.screen_height}); }, "256 192"},
        {"show_fps", [] { tconfig.show_fps = 1; }, [] { return numbers({tconfig.show_fps}); }, "1"},
        {"windowed", [] { tesk_screen_mode = 0; }, [] { return numbers({tconfig.windowed}); }, "1"},
        {"window_position", [] { tconfig.window_x = 10; tconfig.window_y = 20; },
         [] { return numbers({tconfig.window_x, tconfig.window_y}); }, "10 20"},
        {"frameless", [] { tconfig.frameless = 1; }, [] { return numbers({tconfig.frameless}); }, "1"},
        {"fullscreen_method", [] { tconfig.fullscreen_method = 2; },
         [] { return numbers({tconfig.fullscreen_method}); }, "2"},
        {"blit_method", [] { tconfig.blit_method = 2; }, [] { return numbers({tconfig.blit_method}); }, "2"},
        {"foreground_sleep_ms", [] { tconfig.foreground_sleep_ms = 7; },
         [] { return numbers({tconfig.foreground_sleep_ms}); }, "7"},
        {"background_sleep_ms", [] { tconfig.background_sleep_ms = 30; },
         [] { return numbers({tconfig.background_sleep_ms}); }, "30"},
        {"sessions", [] { tconfig.sessions = 5; }, [] { return numbers({tconfig.sessions}); }, "5"},
        {"rmb_key", [] { tconfig.rmb_key = 226; }, [] { return numbers({tconfig.rmb_key}); }, "226"},
        {"desktop_path", [] { tesk_strlcpy(tconfig.desktop_path, "/shots/", sizeof tconfig.desktop_path); },
         [] { return std::string(tconfig.desktop_path); }, "/shots/"},
        {"read_controllers_in_background", [] { tconfig.read_controllers_in_background = 1; },
         [] { return numbers({tconfig.read_controllers_in_background}); }, "1"},
        {"sound_volume", [] { tconfig.sound_volume = 100; }, [] { return numbers({tconfig.sound_volume}); },
         "100"},
        {"music_volume", [] { tconfig.music_volume = 90; }, [] { return numbers({tconfig.music_volume}); },
         "90"},
        {"mix_buffer_size", [] { tconfig.mix_buffer_size = 2048; },
         [] { return numbers({tconfig.mix_buffer_size}); }, "2048"},
        {"map_scancodes", [] { tconfig.map_scancodes[42] = 41; tconfig.map_scancodes[229] = 79; },
         [] { return numbers({tconfig.map_scancodes[42], tconfig.map_scancodes[229],
                              tconfig.unmap_scancodes[41], tconfig.unmap_scancodes[79]}); }, "41 79 42 229"},
        // The level the sound plays at is saved, so the framework's goes with it.
        {"volume", [] { app.volume = 100; }, [] { return numbers({app.volume}); }, "100"},
        {"root_path", [] { tesk_strlcpy(qstore.root_path, "/my carts/", sizeof qstore.root_path); },
         [] { return std::string(qstore.root_path); }, "/my carts/"},
        {"cdata_path", [] { tesk_strlcpy(qstore.cdata_path, "/saves/", sizeof qstore.cdata_path); },
         [] { return std::string(qstore.cdata_path); }, "/saves/"},
        {"joystick_index", [] { app.joystick_index = 2; }, [] { return numbers({app.joystick_index}); }, "2"},
        {"button_keys", [] { for (int32_t i = 0; i < 13; i++) app.button_keys[i] = 100 + i; },
         [] { std::string t; for (int32_t k : app.button_keys) t += std::to_string(k) + " "; return t; },
         "100 101 102 103 104 105 106 107 108 109 110 111 112 "},
        {"live_notes", [] { app.live_notes = 1; }, [] { return numbers({app.live_notes}); }, "1"},
        {"cursor_snap", [] { app.cursor_snap = 1; }, [] { return numbers({app.cursor_snap}); }, "1"},
        {"gui_theme", [] { app.gui_theme = 2; }, [] { return numbers({app.gui_theme}); }, "2"},
        {"screenshot_scale", [] { app.screenshot_scale = 5; }, [] { return numbers({app.screenshot_scale}); },
         "5"},
        {"gif_scale", [] { app.gif_scale = 6; }, [] { return numbers({app.gif_scale}); }, "6"},
        {"gif_len", [] { app.gif_len = 9; }, [] { return numbers({app.gif_len}); }, "9"},
        {"gif_reset_mode", [] { app.gif_reset_mode = 1; }, [] { return numbers({app.gif_reset_mode}); }, "1"},
        {"host_framerate_control", [] { app.host_framerate_control = 2; },
         [] { return numbers({app.host_framerate_control}); }, "2"},
        {"trovia_filter", [] { app.trovia_filter = 1; }, [] { return numbers({app.trovia_filter}); }, "1"},
        {"tab_width", [] { app.tab_width = 3; }, [] { return numbers({app.tab_width}); }, "3"},
        {"draw_tabs", [] { app.draw_tabs = 1; }, [] { return numbers({app.draw_tabs}); }, "1"},
        {"record_activity_log", [] { app.record_activity_log = 0; },
         [] { return numbers({app.record_activity_log}); }, "0"},
        {"allow_function_keys", [] { app.allow_function_keys = 0; },
         [] { return numbers({app.allow_function_keys}); }, "0"},
        {"check_for_cart_updates", [] { app.check_for_cart_updates = 0; },
         [] { return numbers({app.check_for_cart_updates}); }, "0"},
        {"bbs_server", [] { tesk_strlcpy(app.bbs_server, "http://bbs.example", sizeof app.bbs_server); },
         [] { return std::string(app.bbs_server); }, "http://bbs.example"},
        {"enable_gpio", [] { app.enable_gpio = 0; }, [] { return numbers({app.enable_gpio}); }, "0"},
        {"flip_ampersand", [] { app.flip_ampersand = 1; }, [] { return numbers({app.flip_ampersand}); }, "1"},
        {"auto_hide_mouse_cursor", [] { app.auto_hide_mouse_cursor = 8; },
         [] { return numbers({app.auto_hide_mouse_cursor}); }, "8"},
        {"aggressive_backups", [] { app.aggressive_backups = 1; },
         [] { return numbers({app.aggressive_backups}); }, "1"},
        {"periodic_backups", [] { app.periodic_backups = 45; }, [] { return numbers({app.periodic_backups}); },
         "45"},
        {"transform_screen", [] { app.transform_screen = 130; }, [] { return numbers({app.transform_screen}); },
         "130"},
        {"gfx_grid_lines", [] { app.gfx_grid_lines = 16; }, [] { return numbers({app.gfx_grid_lines}); },
         "16"},
        {"web_player_url",
         [] { tesk_strlcpy(app.web_player_url, "http://play.example/", sizeof app.web_player_url); },
         [] { return std::string(app.web_player_url); }, "http://play.example/"},
    };
    // clang-format on
    const int32_t screen_mode = tesk_screen_mode;
    tesk_screen_mode = 1;
    config_file file;
    file.read("");
    for (const key_case& c : cases) {
        ASSERT_NE(c.get(), c.value) << c.key << " is set to its default";
        c.set();
    }
    tconfig0 = tconfig; // as a run's settings, none of them from the command line only
    std::string text = file.save();
    tesk_screen_mode = 1;
    file.read(text);
    tesk_screen_mode = screen_mode;
    for (const key_case& c : cases)
        EXPECT_EQ(c.get(), c.value) << c.key;

    // The table has a row for every key in the file.
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line.rfind("//", 0) == 0) continue;
        std::string key = line.substr(0, line.find(' '));
        bool listed = key == "version";
        for (const key_case& c : cases)
            listed = listed || key == c.key;
        EXPECT_TRUE(listed) << key;
    }
}

TEST_F(Settings, ConfigLinesMatchTheirKeyAsAPrefix) {
    struct line_case {
        const char* line;
        int32_t gif_len, trovia_filter, volume;
    };
    const line_case cases[] = {
        {"gif_len 30", 30, 0, 0},           {"gif_len30", 30, 0, 0},
        {"gif_lenx 30", 16, 0, 0},          {"gif_len", 16, 0, 0},
        {"content_filter 2", 16, 1, 0},     {"content_filter 1", 16, 0, 0},
        {"volume  99 and more", 16, 0, 99}, {"volume 99999999999", 16, 0, INT32_MAX},
        {"// volume 5", 16, 0, 0},          {"unknown_key 5", 16, 0, 0},
    };
    for (const line_case& c : cases) {
        reset_settings();
        qubi6_load_config(c.line);
        EXPECT_EQ(app.gif_len, c.gif_len) << c.line;
        EXPECT_EQ(app.trovia_filter, c.trovia_filter) << c.line;
        EXPECT_EQ(app.volume, c.volume) << c.line;
    }
    // Thirteen scancodes; a short list sets only those it has.
    qubi6_load_config("button_keys 4 5 6");
    EXPECT_EQ(app.button_keys[2], 6);
    EXPECT_EQ(app.button_keys[3], 0);
    qubi6_load_config("root_path  /x\\y//z");
    EXPECT_STREQ(qstore.root_path, "/x/y/z/");
}

// The volume key read from config.txt is the level the player uses: it replaces the
// framework's sound volume as read (0 mutes; the framework holds it within 0..256 after
// the last line), unless the sound is muted or the key holds no level.
TEST_F(Settings, ConfigVolumeSetsTheSoundVolume) {
    struct volume_case {
        int32_t sound_volume;
        const char* line;
        int32_t volume, sound_volume_after;
    };
    const volume_case cases[] = {
        {256, "volume 128", 128, 128},
        {200, "volume 0", 0, 0},
        {0, "volume 128", 128, 0},
        {200, "volume -5", -5, -5},
        {256, "volume none", 0, 256},
        {200, "volume 1000", 1000, 1000},
        // The framework holds its level in range only after the last line: -5 is not
        // muted yet.
        {-5, "volume 100", 100, 100},
    };
    for (const volume_case& c : cases) {
        reset_settings();
        tconfig.sound_volume = c.sound_volume;
        qubi6_load_config(c.line);
        EXPECT_EQ(app.volume, c.volume) << c.line;
        EXPECT_EQ(tconfig.sound_volume, c.sound_volume_after) << c.line;
    }
}

// The saved volume is the level the next start plays at: the sound volume while the sound
// is on (a run may end before its first frame copies it over), else the kept volume, both
// within 0..256.
TEST_F(Settings, TheSavedVolumeIsALevelWithinRange) {
    struct volume_case {
        int32_t volume, sound_volume;
        const char* line;
    } cases[] = {
        {1000, 0, "\nvolume 256\n"}, {-5, 0, "\nvolume 0\n"},      {96, 0, "\nvolume 96\n"},
        {0, 200, "\nvolume 200\n"},  {128, 128, "\nvolume 128\n"},
    };
    for (const volume_case& c : cases) {
        app.volume = c.volume;
        tconfig.sound_volume = c.sound_volume;
        EXPECT_NE(written_config().find(c.line), std::string::npos) << c.volume << " " << c.sound_volume;
    }
}

TEST_F(Settings, UntitledNameSkipsFilesThatExist) {
    temp_dir dir;
    tesk_strlcpy(qstore.root_path, (dir.path + "/").c_str(), sizeof qstore.root_path);
    set_untitled_filename();
    EXPECT_EQ(std::string(qstore.file_name), dir / "untitled.q6");
    write_file(dir / "untitled.q6", "x");
    for (int i = 1; i <= 9; i++)
        write_file(dir / ("untitled_" + std::to_string(i) + ".q6"), "x");
    set_untitled_filename();
    EXPECT_EQ(std::string(qstore.file_name), dir / "untitled_10.q6");
}

} // namespace
