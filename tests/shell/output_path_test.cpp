// The folders of files that a running cartridge writes, as printh reaches them through
// the shell: log names land in the output folder or on the desktop, and nowhere else.
#include "shell.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// Home points at the temporary folder and the desktop at its "desk" subfolder. qstore is cleared,
// so no root path or folder carries over. TearDown nulls the three hooks that install_printh_hooks
// set.
struct OutputPath : ::testing::Test {
    temp_dir dir;
    void SetUp() override {
        tesk_config_default();
        tesk_strlcpy(tconfig.home_path, dir.path.c_str(), sizeof tconfig.home_path);
        tesk_strlcpy(tconfig.desktop_path, (dir / "desk").c_str(), sizeof tconfig.desktop_path);
        memset(&qstore, 0, sizeof qstore);
        install_printh_hooks();
    }
    void TearDown() override {
        output_file_path_hook = nullptr;
        console_path_length_hook = nullptr;
        show_message_hook = nullptr;
    }
    // The expected folder is home, then "/appdata/", then the embedded cartridge's title, then a
    // slash.
    std::string output_folder() const { return dir.path + "/appdata/" + get_embedded_cart_title() + "/"; }
};

TEST_F(OutputPath, LogNamesLandInsideTheOutputFolder) {
    char out[1024];
    // Prefixing a name also creates the output folder, as the next check shows.
    EXPECT_STREQ(prefix_with_file_output_path("x.png", out), (output_folder() + "x.png").c_str());
    EXPECT_TRUE(std::filesystem::is_directory(output_folder()));

    struct tcase {
        const char* name;
        const char* file; // below the output folder
    };
    const tcase cases[] = {
        {"log", "log.q6l"},   {"log.txt", "log.txt"}, {"a/b.csv", "a/b.csv"},
        {"/top", "/top.q6l"}, {"x.lua", "x.lua.q6l"}, {"my log_1", "my log_1.q6l"},
    };
    char path[1023];
    // A name without an extension gets ".q6l", and so does ".lua". Names ending in ".txt" or
    // ".csv" keep their extension, subfolders and spaces pass, and a leading slash still lands
    // inside the folder.
    for (const tcase& c : cases) {
        ASSERT_EQ(get_q6l_log_file_name(c.name, path, sizeof path, 0), 0) << c.name;
        EXPECT_EQ(std::string(path), output_folder() + c.file) << c.name;
    }
    // A last argument of 1 sends the log to the desktop instead.
    ASSERT_EQ(get_q6l_log_file_name("d", path, sizeof path, 1), 0);
    EXPECT_EQ(std::string(path), dir / "desk/d.q6l");
    // Each of these returns 1: parent-folder steps, a bare "..", a capital letter, a backslash or
    // a colon.
    for (const char* name : {"../x", "a/../../x", "..", "A", "a\\b", "a:b"})
        EXPECT_EQ(get_q6l_log_file_name(name, path, sizeof path, 0), 1) << name;
}

// With a 100-character name, a 900-character root and an 18-character folder are still accepted,
// but one more folder character is refused.
TEST_F(OutputPath, TheConsolePathsCountAgainstTheNameLength) {
    char path[1023];
    std::string name(100, 'a');
    ASSERT_EQ(get_q6l_log_file_name(name.c_str(), path, sizeof path, 0), 0);
    memset(qstore.root_path, 'r', 900);
    memset(qstore.current_folder, 'f', 18);
    EXPECT_EQ(get_q6l_log_file_name(name.c_str(), path, sizeof path, 0), 0);
    qstore.current_folder[18] = 'f';
    EXPECT_EQ(get_q6l_log_file_name(name.c_str(), path, sizeof path, 0), 1);
    // A path that would be cut short is refused, never shortened.
    memset(&qstore, 0, sizeof qstore);
    std::string folder = dir.path + "/" + std::string(900, 'd');
    tesk_strlcpy(tconfig.desktop_path, folder.c_str(), sizeof tconfig.desktop_path);
    // After qstore is cleared, a 900-character desktop folder plus the name no longer fits the
    // 1023-byte buffer, so the call returns 1.
    EXPECT_EQ(get_q6l_log_file_name(name.c_str(), path, sizeof path, 1), 1);
}

} // namespace
