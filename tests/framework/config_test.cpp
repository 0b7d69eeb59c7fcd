// "config.txt": the defaults the program writes, reading by key with its clamps, the
// application's lines, and the guard that keeps a file edited during the run.
#include "tesk.h"
#include "temp_dir.h"
#include "test_app.h"

#include <gtest/gtest.h>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> hook_lines;
int remember_line(const char* line) {
    hook_lines.push_back(line);
    return 0;
}
int append_volume(tbuffer* stream) {
    const char text[] = "volume 5\n";
    tesk_fwrite(text, 1, sizeof text - 1, stream);
    return 0;
}

class Config : public testing::Test {
  protected:
    temp_dir dir;
    void SetUp() override {
        tesk_set_application_title("qubi-6");
        tesk_config_default();
        tesk_strlcpy(tconfig.home_path, dir.path.c_str(), sizeof tconfig.home_path);
        tesk_config_loaded = 0;
        tesk_set_load_config_func(nullptr);
        tesk_set_save_config_func(nullptr);
        hook_lines.clear();
    }
    void TearDown() override {
        tesk_set_load_config_func(nullptr);
        tesk_set_save_config_func(nullptr);
    }
    std::string path() const { return dir / "config.txt"; }
    // A fresh start that reads the given file.
    void load(const std::string& text) {
        write_file(path(), text);
        tesk_config_default();
        tesk_strlcpy(tconfig.home_path, dir.path.c_str(), sizeof tconfig.home_path);
        tesk_config_loaded = 0;
        tesk_config_load();
        tconfig0 = tconfig;
    }
    void run_program() {
        std::vector<std::string> args = {"qubi6", "-headless", "-home", dir.path};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        test_app_quit_after = 1;
        tesk_config_loaded = 0;
        tesk_main((int)argv.size(), argv.data());
    }
};

TEST_F(Config, ProgramWritesTheDefaultFile) {
    run_program();
    std::string golden =
        read_file(std::string(QUBI6_SOURCE_DIR) + "/tests/framework/fixtures/default_config.txt");
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(read_file(path()), golden);

    // The next run reads it back and counts itself.
    run_program();
    EXPECT_NE(read_file(path()).find("\nsessions 2 //"), std::string::npos);

    // A hand-edited count at the top of its range stays there.
    write_file(path(), "sessions 2147483647\n");
    run_program();
    EXPECT_NE(read_file(path()).find("\nsessions 2147483647 //"), std::string::npos);
}

TEST_F(Config, ReadsKeysWithClamps) {
    tconfig.software_blit = 1; // as if the command line had asked for it
    tesk_set_load_config_func(remember_line);
    load("// comment\n"
         "\n"
         "window_size 640 480\r\n"
         "video_mode 320 200\n"
         "screen_size 1 2 3\n"
         "volume 5\n"
         "sound_volume 300\n"
         "music_volume -4\n"
         "background_sleep_ms 999\n"
         "mix_buffer_size 100\n"
         "window_position 10 20\n"
         "sessions 7\n"
         "rmb_key 226\n"
         "desktop_path  C:\\shots\\\\here \n"
         "blit_method 2\n"
         "map_scancodes 42=41,229=79,600=5,5=0,\n"
         "windowed x\n");
    EXPECT_EQ(tconfig.file_read, 1);
    EXPECT_EQ(tconfig.window_width, 320);
    EXPECT_EQ(tconfig.window_height, 200);
    EXPECT_EQ(tconfig.screen_width, 1);
    EXPECT_EQ(tconfig.screen_height, 2);
    EXPECT_EQ(tconfig.sound_volume, 256);
    EXPECT_EQ(tconfig.music_volume, 0);
    EXPECT_EQ(tconfig.background_sleep_ms, 200);
    EXPECT_EQ(tconfig.mix_buffer_size, 1024);
    EXPECT_EQ(tconfig.window_x, 10);
    EXPECT_EQ(tconfig.window_y, 20);
    EXPECT_EQ(tconfig.sessions, 7);
    EXPECT_EQ(tconfig.rmb_key, 226);
    EXPECT_STREQ(tconfig.desktop_path, "C:/shots/here/");
    EXPECT_EQ(tconfig.blit_method, 2);
    EXPECT_EQ(tconfig.software_blit, 0);
    EXPECT_EQ(tconfig.windowed, 0); // a value that does not parse leaves the field
    EXPECT_EQ(tconfig.map_scancodes[42], 41);
    EXPECT_EQ(tconfig.map_scancodes[229], 79);
    EXPECT_EQ(tconfig.unmap_scancodes[41], 42);
    EXPECT_EQ(tconfig.unmap_scancodes[79], 229);
    EXPECT_EQ(tconfig.map_scancodes[5], 0);
    EXPECT_STREQ(tconfig.config_path, path().c_str());
    EXPECT_EQ(strlen(tconfig.config_sha1), 40u);
    EXPECT_EQ(hook_lines, (std::vector<std::string>{"// comment", "", "volume 5"}));

    // A second read in the same run does nothing.
    write_file(path(), "sessions 99\n");
    tesk_config_load();
    EXPECT_EQ(tconfig.sessions, 7);
}

// Of a line longer than the reader takes, the first 254 characters are read and the rest
// is dropped: a key in its tail sets nothing, and the next line is read as it stands.
TEST_F(Config, TheRestOfALongLineIsDropped) {
    tesk_set_load_config_func(remember_line);
    std::string comment = "// " + std::string(251, 'c');
    std::string sound = "sound_volume 100" + std::string(238, ' ');
    ASSERT_EQ(comment.size(), size_t(TESK_CONFIG_LINE_MAX));
    ASSERT_EQ(sound.size(), size_t(TESK_CONFIG_LINE_MAX));
    load(comment + "sessions 9\n" + comment + "\n" + "rmb_key 7\n" + sound + "music_volume 3\r\n" +
         "windowed 1\n");
    EXPECT_EQ(tconfig.sessions, 0);
    EXPECT_EQ(tconfig.rmb_key, 7);
    EXPECT_EQ(tconfig.sound_volume, 100);
    EXPECT_EQ(tconfig.music_volume, 256);
    EXPECT_EQ(tconfig.windowed, 1);
    EXPECT_EQ(hook_lines, (std::vector<std::string>{comment, comment}));
}

TEST_F(Config, BufferSizesWithinRangeStay) {
    for (int size : {512, 8192}) {
        load("mix_buffer_size " + std::to_string(size) + "\n");
        EXPECT_EQ(tconfig.mix_buffer_size, size);
    }
    load("mix_buffer_size 8193\n");
    EXPECT_EQ(tconfig.mix_buffer_size, 1024);
}

TEST_F(Config, SavesFromTheSnapshotWhereItShould) {
    load("window_size 320 200\nmap_scancodes 42=41\n");
    tconfig.window_width = 640; // one run's command line: not saved
    tconfig.music_volume = 100; // changed in the program: saved
    tesk_set_save_config_func(append_volume);
    tesk_config_save();
    std::string saved = read_file(path());
    EXPECT_NE(saved.find("window_size 320 200 //"), std::string::npos);
    EXPECT_NE(saved.find("music_volume 100 //"), std::string::npos);
    EXPECT_NE(saved.find("\nmap_scancodes 42=41,\n"), std::string::npos);
    EXPECT_EQ(saved.substr(saved.size() - 9), "volume 5\n");

    // What was saved reads back the same.
    load(saved);
    EXPECT_EQ(tconfig.music_volume, 100);
    EXPECT_EQ(tconfig.map_scancodes[42], 41);
    EXPECT_EQ(tconfig.unmap_scancodes[41], 42);
}

// Every line the writer puts out is one the reader takes whole: scancode pairs beyond one
// line go on more lines of the key, and a desktop folder too long for its line is saved as
// unset rather than cut (its final "/" may be left for the reader to put back).
TEST_F(Config, LongSettingsAreWrittenSoThatTheyReadBack) {
    struct tcase {
        size_t desktop_length; // a folder of this many characters, "/" included
        const char* desktop_after;
    } cases[] = {{241, nullptr}, {242, nullptr}, {243, ""}, {600, ""}};
    for (const tcase& c : cases) {
        load("");
        for (int32_t a = 0; a < 300; a++)
            tconfig.map_scancodes[a] = a % 511 + 1;
        std::string desktop = "/" + std::string(c.desktop_length - 2, 'd') + "/";
        tesk_strlcpy(tconfig0.desktop_path, desktop.c_str(), sizeof tconfig0.desktop_path);
        tconfig_record saved = tconfig;
        tesk_config_save();
        std::string text = read_file(path());
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);)
            EXPECT_LE(line.size(), size_t(TESK_CONFIG_LINE_MAX)) << line.substr(0, 40);
        load(text);
        EXPECT_EQ(0, memcmp(tconfig.map_scancodes, saved.map_scancodes, sizeof saved.map_scancodes));
        EXPECT_EQ(std::string(tconfig.desktop_path), c.desktop_after ? c.desktop_after : desktop)
            << c.desktop_length;
    }
}

TEST_F(Config, FileEditedDuringTheRunIsKept) {
    load("sound_volume 100\n");
    write_file(path(), "sound_volume 7 // edited by hand\n");
    tesk_config_save();
    EXPECT_EQ(read_file(path()), "sound_volume 7 // edited by hand\n");

    // Unchanged on disk: written back.
    load("sound_volume 100\n");
    tesk_config_save();
    EXPECT_NE(read_file(path()).find("sound_volume 100 //"), std::string::npos);
}

TEST_F(Config, CabinetMarkerChangesTheDefaults) {
    std::string saved = tesk_picade_marker_path;
    write_file(dir / "marker", "");
    tesk_strlcpy(tesk_picade_marker_path, (dir / "marker").c_str(), sizeof tesk_picade_marker_path);
    tesk_config_default();
    EXPECT_EQ(tconfig.picade, 1);
    EXPECT_EQ(tconfig.sound_volume, 64);
    EXPECT_EQ(tconfig.foreground_sleep_ms, 5);
    tesk_strlcpy(tesk_picade_marker_path, (dir / "absent").c_str(), sizeof tesk_picade_marker_path);
    tesk_config_default();
    EXPECT_EQ(tconfig.picade, 0);
    EXPECT_EQ(tconfig.sound_volume, 256);
    tesk_strlcpy(tesk_picade_marker_path, saved.c_str(), sizeof tesk_picade_marker_path);
}

} // namespace
