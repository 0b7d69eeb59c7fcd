// The framework core: the frame loop's order of calls and the command-line switches.
#include "tesk.h"
#include "test_app.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Every test in this process gets the same folder, since the name holds only the process id. A
// config written by one run of tesk_main is therefore read by the next, and parallel test
// processes stay apart. create_directories does nothing when the folder already exists.
std::string temp_home() {
    auto dir = std::filesystem::temp_directory_path() / ("qubi6_core_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    return dir.string();
}

// Runs tesk_process_arguments over a fresh default tconfig.
void process(std::vector<std::string> args) {
    // Each call starts from defaults, so a switch left over from an earlier call can't reach the
    // next check. The "qubi6" put in front fills the program-name slot, ahead of the real
    // switches.
    tesk_config_default();
    args.insert(args.begin(), "qubi6");
    // The pointers point into the strings in args, which must stay alive until
    // tesk_process_arguments returns.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    tesk_process_arguments((int)argv.size(), argv.data());
}

TEST(FrameLoop, CallsInitUpdateDrawExitInOrder) {
    std::string home = temp_home();
    std::vector<std::string> args = {"qubi6", "-headless", "-home", home};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    test_app_calls.clear();
    // Two frames before quitting give exactly two update/draw pairs between init and exit.
    test_app_quit_after = 2;
    test_app_skip_frames = false;
    tesk_main((int)argv.size(), argv.data());
    EXPECT_EQ(test_app_calls, "init update draw update draw exit ");
    EXPECT_EQ(tesk_inited, 0);
}

TEST(FrameLoop, SkippedFrameIsNotDrawn) {
    std::string home = temp_home();
    std::vector<std::string> args = {"qubi6", "-headless", "-home", home};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    test_app_calls.clear();
    test_app_quit_after = 2;
    test_app_skip_frames = true;
    tesk_main((int)argv.size(), argv.data());
    // Reset at once so later tests that run tesk_main get drawn frames again.
    test_app_skip_frames = false;
    EXPECT_EQ(test_app_calls, "init update update exit ");
}

TEST(FrameLoop, ExitTwiceOrBeforeInitDoesNothing) {
    // Forces the not-initialised state, so both exits below must return 0 without reaching any
    // application hook.
    tesk_inited = 0;
    test_app_calls.clear();
    EXPECT_EQ(tesk_exit(), 0);
    EXPECT_EQ(tesk_exit(), 0);
    EXPECT_EQ(test_app_calls, "");
}

TEST(PerfReport, FormatAndCadence) {
    for (int i = 0; i < 4; i++)
        stage_samples[i] = 0, stage_ms[i] = 0, stage_max_ms[i] = 0;
    // The average is stage_ms over samples, divided by 1000: 2000 / 4 = 500, printed 0.500. The
    // maximum is divided by 1000000: 1500000 gives 1.500. Stage 1 gives 3000 / 2 = 1500, printed
    // 1.500, and 2.000.
    stage_samples[0] = 4, stage_ms[0] = 2000, stage_max_ms[0] = 1500000;
    stage_samples[1] = 2, stage_ms[1] = 3000, stage_max_ms[1] = 2000000;
    char line[256];
    tesk_format_perf_report(line, sizeof line);
    EXPECT_STREQ(line, "[tesk]  0.500[ 1.500]  1.500[ 2.000]  0.000[ 0.000]  0.000[ 0.000]   2/4\n");

    // One report every N frames, skipped frames included.
    std::string home = temp_home();
    std::vector<std::string> args = {"qubi6", "-headless", "-home", home, "-perf_timing", "2"};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    // Five frames at a cadence of 2 hold two whole periods, hence the two reports expected.
    test_app_quit_after = 5;
    testing::internal::CaptureStdout();
    tesk_main((int)argv.size(), argv.data());
    std::string out = testing::internal::GetCapturedStdout();
    // Restores the single-frame run that the other tests assume.
    test_app_quit_after = 1;
    size_t reports = 0;
    // Moving past each hit counts every "[tesk]" once.
    for (size_t at = 0; (at = out.find("[tesk]", at)) != std::string::npos; at++)
        reports++;
    EXPECT_EQ(reports, 2u);
}

TEST(Switches, EdgeCases) {
    // The unknown "-foo" between -width and its value does not drop the pending -width.
    process({"-width", "-foo", "300"});
    EXPECT_EQ(tconfig.window_width, 300);

    // Out-of-range values are clamped, not rejected: timeout 0 gives 1, 999 gives 240, and
    // preblit_scale 20 gives 8.
    process({"-timeout", "0"});
    EXPECT_EQ(tconfig.timeout, 1);
    process({"-timeout", "999"});
    EXPECT_EQ(tconfig.timeout, 240);
    process({"-preblit_scale", "20"});
    EXPECT_EQ(tconfig.preblit_scale, 8);

    process({"-x", "cart"});
    EXPECT_EQ(tconfig.headless, 1);

    // Nothing after ">" is applied, so the later -height 50 leaves the height at its default of 0.
    process({"-width", "100", ">", "-height", "50"});
    EXPECT_EQ(tconfig.window_width, 100);
    EXPECT_EQ(tconfig.window_height, 0);

    // A switch is recognised with extra characters after it ("-widthxyz") and when shortened
    // ("-music" for the music volume).
    process({"-widthxyz", "64", "-sound_volume", "12", "-music", "7"});
    EXPECT_EQ(tconfig.window_width, 64);
    EXPECT_EQ(tconfig.sound_volume, 12);
    EXPECT_EQ(tconfig.music_volume, 7);

    // Only the given corner is set; the other two entries keep 4096.
    process({"-draw_rect", "5,6"});
    EXPECT_EQ(tconfig.draw_rect[0], 5);
    EXPECT_EQ(tconfig.draw_rect[1], 6);
    EXPECT_EQ(tconfig.draw_rect[2], 4096);
    EXPECT_EQ(tconfig.draw_rect[3], 4096);

    process({"-home", "/some/where", "-software_blitter", "1", "stray"});
    EXPECT_STREQ(tconfig.home_path, "/some/where");
    EXPECT_EQ(tconfig.software_blit, 1);

    // A value with no switch pending is ignored; a headless switch leaves nothing pending.
    process({"300", "-headless", "400"});
    // The leading 300 finds no switch waiting, so the width stays at its default of 0.
    EXPECT_EQ(tconfig.window_width, 0);
    EXPECT_EQ(tconfig.headless, 1);
}

} // namespace
