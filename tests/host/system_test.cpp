// Host start-up in headless mode, the clocks, the fatal-error exit and the clipboard
// without video.
#include "host.h"
#include "temp_dir.h"
#include "test_app.h"

#include <gtest/gtest.h>
#include <cmath>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The log lines between two markers, stamps removed.
std::vector<std::string> log_lines_between(const std::string& log, const std::string& from,
                                           const std::string& to) {
    std::vector<std::string> lines;
    // Drops each "[dddddd] " stamp before the lines are split, so lines compare as plain text.
    std::istringstream in(std::regex_replace(log, std::regex(R"(\[\d{6}\] )"), ""));
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        // The end marker is checked before pushing and the start marker after, so neither marker
        // line is kept; if to never appears, every line after from is returned.
        if (line.find(to) != std::string::npos && inside) break;
        if (inside) lines.push_back(line);
        if (line.find(from) != std::string::npos) inside = true;
    }
    return lines;
}

TEST(Startup, HeadlessLogsTheModeAndTheVersionsOnly) {
    temp_dir dir;
    std::vector<std::string> args = {"qubi6", "-headless", "-home", dir.path};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    test_app_quit_after = 1;
    tesk_main((int)argv.size(), argv.data());

    SDL_version linked;
    SDL_GetVersion(&linked);
    // 64 bytes hold the fixed label plus three version numbers.
    char compiled[64], linked_line[64];
    snprintf(compiled, sizeof compiled, "  Compiled against SDL version: %d.%d.%d", SDL_MAJOR_VERSION,
             SDL_MINOR_VERSION, SDL_PATCHLEVEL);
    snprintf(linked_line, sizeof linked_line, "  Linked against SDL version:   %d.%d.%d", linked.major,
             linked.minor, linked.patch);
    std::vector<std::string> expected = {"   running in headless mode", compiled, linked_line};
    EXPECT_EQ(log_lines_between(read_file(dir / "log.txt"), "tesk_system_init", "tesk_reset_timer"),
              expected);
}

// Which SDL parts start for each mode, and what the start logs after the version lines.
TEST(Startup, SubsystemsByMode) {
    struct Case {
        int headless, framebuffer;
        bool video, timer;
        const char* logged;
    } cases[] = {
        {0, 0, true, true, "Current video driver: dummy\n"},
        {0, 1, false, true, " running in framebuffer mode\n"},
        {1, 1, false, false, " running in headless mode\n"},
    };
    for (const Case& c : cases) {
        tesk_config_default();
        tconfig.headless = c.headless;
        tconfig.framebuffer = c.framebuffer;
        // An anonymous temporary file takes the start-up log; the pointer is cleared at 621 before
        // the file is closed at 628, so nothing can write to a closed stream.
        FILE* log = tmpfile();
        tesk_state.log_file = log;
        EXPECT_EQ(tesk_system_init(), 0);
        tesk_state.log_file = nullptr;
        EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO) != 0, c.video) << c.logged;
        EXPECT_EQ(SDL_WasInit(SDL_INIT_TIMER) != 0, c.timer) << c.logged;
        std::string text;
        // Writing left the position at the end; reading starts from the beginning.
        rewind(log);
        for (int ch; (ch = fgetc(log)) != EOF;)
            text += (char)ch;
        fclose(log);
        EXPECT_NE(text.find(c.logged), std::string::npos) << text;
        if (c.video) {
            // With video the clipboard is SDL's.
            EXPECT_EQ(tesk_set_clipboard_text("through SDL"), 0);
            char* clip = tesk_get_clipboard_text();
            EXPECT_STREQ(clip, "through SDL");
            tesk_free(clip);
        }
        // Exiting the host and quitting SDL leaves no subsystem running, so SDL_WasInit in the
        // next case sees only what that case started.
        tesk_system_exit();
        SDL_Quit();
    }
}

TEST(Startup, FatalErrorEndsWithFailure) {
    temp_dir dir;
    // The statement runs in a child process; only its exit code, 1, is checked, and the test
    // binary keeps running.
    EXPECT_EXIT(
        {
            tesk_config_default();
            tesk_strlcpy(tconfig.home_path, dir.path.c_str(), sizeof tconfig.home_path);
            tesk_fatal_error("boom");
        },
        testing::ExitedWithCode(1), "");
}

TEST(Time, DateAndTime) {
    for (int local : {0, 1}) {
        tdatetime now;
        // A preset reserved field shows the call leaves it untouched, in both the local and the
        // non-local mode.
        now.reserved = 1234;
        EXPECT_EQ(tesk_get_datetime(&now, local), 6);
        EXPECT_EQ(now.reserved, 1234);
        EXPECT_GE(now.year, 2024);
        EXPECT_TRUE(now.month >= 1 && now.month <= 12);
        EXPECT_TRUE(now.day >= 1 && now.day <= 31);
        EXPECT_TRUE(now.hour >= 0 && now.hour <= 23);
    }
    int32_t year = 0, month = 0, day = 0;
    int32_t date = tesk_get_date(&year, &month, &day);
    // The returned date packs the three parts in decimal, year then two digits of month then two
    // of day.
    EXPECT_EQ(date, year * 10000 + month * 100 + day);
    char text[32];
    tesk_print_date(0, text);
    EXPECT_EQ(strlen(text), 19u);
}

TEST(Time, ClocksAndStopwatch) {
    int32_t t0 = tesk_get_time();
    tesk_delay(2);
    EXPECT_GE(tesk_get_time(), t0);

    tesk_timer_start();
    // volatile keeps the loop from being removed, so the stopwatch sees CPU time pass.
    volatile uint64_t spin = 0;
    for (int i = 0; i < 1000000; i++)
        spin = spin + (uint64_t)i;
    EXPECT_GT(tesk_timer_end(), 0);
    // Three seconds of CPU time do not fit 32 bits of nanoseconds: the count wraps.
    tesk_timer_t0.tv_sec -= 3;
    // 3e9 ns is above the int32 limit of 2147483647, so the 32-bit result comes out negative while
    // the 64-bit count stays above 3e9.
    EXPECT_LT(tesk_timer_end(), 0);
    EXPECT_GT(tesk_timer_elapsed_ns(), 3000000000LL);
}

TEST(Startup, InFrontAndExportedMaths) {
    tesk_config_default();
    // In framebuffer mode the host counts as active even with tesk_system_active at 0.
    tesk_system_active = 0;
    tconfig.framebuffer = 1;
    EXPECT_EQ(tesk_is_app_active(), 1);
    tconfig.framebuffer = 0;
    EXPECT_EQ(tesk_is_app_active(), 0);
    tesk_system_active = 1;
    EXPECT_EQ(tesk_is_app_active(), 1);
    // Exact results for inputs whose answers are representable: log of 1 and 2 to the 10th.
    EXPECT_EQ(logf(1.0f), 0.0f);
    EXPECT_FLOAT_EQ(logf(std::exp(2.0f)), 2.0f);
    EXPECT_EQ(powf(2.0f, 10.0f), 1024.0f);
}

TEST(Clipboard, WithoutVideo) {
    temp_dir dir;
    // The path without video is taken only while the video subsystem is down; SubsystemsByMode
    // ends each case with SDL_Quit.
    ASSERT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    tesk_set_clipboard_text("");
    EXPECT_EQ(tesk_has_clipboard_text(), 0);
    char* text = tesk_get_clipboard_text();
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
    tesk_free(text);
    // Saving an empty clipboard returns 1, the same result as the unwritable path at 720.
    EXPECT_EQ(tesk_save_clipboard_to_file((dir / "clip.txt").c_str()), 1);

    EXPECT_EQ(tesk_set_clipboard_text("hello"), 0);
    EXPECT_EQ(tesk_has_clipboard_text(), 1);
    text = tesk_get_clipboard_text();
    EXPECT_STREQ(text, "hello");
    tesk_free(text);
    EXPECT_EQ(tesk_save_clipboard_to_file((dir / "clip.txt").c_str()), 0);
    EXPECT_EQ(read_file(dir / "clip.txt"), "hello");
    EXPECT_EQ(tesk_save_clipboard_to_file((dir / "no/folder/clip.txt").c_str()), 1);

    // Only the first MiB of a file reaches the clipboard.
    write_file(dir / "big.txt", std::string(2 * 1048576, 'z'));
    EXPECT_EQ(tesk_load_clipboard_from_file((dir / "big.txt").c_str()), 0);
    text = tesk_get_clipboard_text();
    EXPECT_EQ(strlen(text), 1048576u);
    tesk_free(text);
    // A missing file returns 1.
    EXPECT_EQ(tesk_load_clipboard_from_file((dir / "missing.txt").c_str()), 1);
    EXPECT_EQ(tesk_set_clipboard_text_preemptive("x"), 0);
}

} // namespace
