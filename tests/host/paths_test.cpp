// Per-user paths, folder listing and the existence tests.
#include "host.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Points HOME somewhere for one test and puts it back after.
struct home_as {
    // The HOME value seen at construction; it is read back only when had is true.
    std::string saved;
    bool had;
    // A null value unsets HOME rather than setting it, and had records whether HOME existed at
    // all, so the destructor can bring back absence as well as a value.
    explicit home_as(const char* value) {
        const char* old = getenv("HOME");
        had = old != nullptr;
        if (had) saved = old;
        if (value)
            setenv("HOME", value, 1);
        else
            unsetenv("HOME");
    }
    // Runs at scope end, also when an ASSERT returns early, so no test leaves HOME changed for the
    // next.
    ~home_as() {
        if (had)
            setenv("HOME", saved.c_str(), 1);
        else
            unsetenv("HOME");
    }
};

class Paths : public testing::Test {
  protected:
    temp_dir dir;
    void SetUp() override {
        tesk_config_default();
        // The title becomes the last folder of the data path, as the expected
        // "/.hollowmere/qubi-6/" shows.
        tesk_set_application_title("qubi-6");
        // A fixed mask makes the 0755 check below independent of the mask inherited from the
        // shell.
        umask(022);
    }
    // The returned pointer may point into out, so it is copied into the string before out leaves
    // scope.
    std::string appdata(const char* name) {
        char out[1024];
        return tesk_prefix_with_appdata_path(name, out);
    }
};

TEST_F(Paths, DataFolderUnderHome) {
    home_as home(dir.path.c_str());
    EXPECT_EQ(appdata("config.txt"), dir.path + "/.hollowmere/qubi-6/config.txt");
    struct stat info;
    ASSERT_EQ(stat((dir / ".hollowmere").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    EXPECT_TRUE(fs::is_directory(dir / ".hollowmere/qubi-6"));

    // A setting that begins with a blank counts as unset.
    tesk_strlcpy(tconfig.home_path, " x", sizeof tconfig.home_path);
    // " x" falls back to the folder under HOME, exactly as an empty setting would.
    EXPECT_EQ(appdata("a"), dir.path + "/.hollowmere/qubi-6/a");

    tesk_strlcpy(tconfig.home_path, (dir / "own").c_str(), sizeof tconfig.home_path);
    EXPECT_EQ(appdata("a"), dir.path + "/own/a");
    EXPECT_TRUE(fs::is_directory(dir / "own"));
    // A trailing slash on the setting gives "own/a", not "own//a".
    tesk_strlcpy(tconfig.home_path, (dir / "own/").c_str(), sizeof tconfig.home_path);
    EXPECT_EQ(appdata("a"), dir.path + "/own/a");
}

TEST_F(Paths, WithoutHomeTheBareName) {
    home_as home(nullptr);
    char out[1024];
    EXPECT_EQ(appdata("config.txt"), "config.txt");
    EXPECT_STREQ(tesk_prefix_with_desktop_path("shot.png", out), "shot.png");
    // A second guard nests over the first; destructors run in reverse, so HOME goes back unset,
    // then to its starting value. An empty HOME counts like no HOME.
    home_as empty("");
    EXPECT_EQ(appdata("config.txt"), "config.txt");
}

TEST_F(Paths, DesktopProgramAndCurrentFolder) {
    home_as home(dir.path.c_str());
    char out[1024];
    EXPECT_EQ(std::string(tesk_prefix_with_desktop_path("shot.png", out)), dir.path + "/Desktop/shot.png");
    // The default desktop folder is only named, never made, while the configured one at 492 is
    // created.
    EXPECT_FALSE(fs::exists(dir / "Desktop"));
    tesk_strlcpy(tconfig.desktop_path, (dir / "shots").c_str(), sizeof tconfig.desktop_path);
    EXPECT_EQ(std::string(tesk_prefix_with_desktop_path("shot.png", out)), dir.path + "/shots/shot.png");
    EXPECT_TRUE(fs::is_directory(dir / "shots"));

    // The program path is the folder of the running test binary, read from the Linux /proc link.
    std::string program = fs::read_symlink("/proc/self/exe").parent_path().string();
    EXPECT_EQ(std::string(tesk_prefix_with_program_path("data.pod", out)), program + "/data.pod");
    EXPECT_EQ(std::string(tesk_prefix_with_current_path("x", out)), fs::current_path().string() + "/x");
}

// Stops at the first nonzero result; for a missing folder the first call fails, nothing is listed,
// and close is still called. Sorting removes the directory's own order.
std::vector<std::string> listed(const std::string& folder, const char* pattern, int32_t mask) {
    std::vector<std::string> names;
    tfind find;
    for (int r = tesk_find_first(folder.c_str(), pattern, &find, mask); r == 0; r = tesk_find_next(&find))
        names.push_back(find.name);
    tesk_find_close(&find);
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(Paths, Listing) {
    for (const char* name : {"a.png", "b.PNG", "png", "c.txt"})
        write_file(dir / name, "12345");
    fs::create_directory(dir / "sub");
    struct Case {
        const char* pattern;
        int32_t mask;
        std::vector<std::string> names;
    } cases[] = {
        {"*.PNG", -1, {"a.png", "b.PNG"}},
        {"*", TFIND_FOLDER, {".", "..", "sub"}},
        {"*", -16385, {"a.png", "b.PNG", "c.txt", "png"}},
        {"*", -1, {".", "..", "a.png", "b.PNG", "c.txt", "png", "sub"}},
        {"anything", TFIND_FILE, {"a.png", "b.PNG", "c.txt", "png"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(listed(dir.path, c.pattern, c.mask), c.names) << c.pattern << " " << c.mask;
    EXPECT_TRUE(listed(dir / "missing", "*", -1).empty());

    tfind find;
    ASSERT_EQ(tesk_find_first(dir.path.c_str(), "*.txt", &find, -1), 0);
    EXPECT_STREQ(find.name, "c.txt");
    // Five bytes, from the "12345" written above.
    EXPECT_EQ(find.size, 5);
    EXPECT_EQ(find.mode & S_IFMT, S_IFREG);
    EXPECT_GT(find.mtime, 0);
    // Only c.txt matches, so the next call reports the end with 1.
    EXPECT_EQ(tesk_find_next(&find), 1);
    tesk_find_close(&find);
}

TEST_F(Paths, ExistenceTests) {
    write_file(dir / "file", "x");
    EXPECT_EQ(tesk_file_exists((dir / "file").c_str()), 1);
    EXPECT_EQ(tesk_file_exists((dir / "none").c_str()), 0);
    EXPECT_EQ(tesk_directory_exists(dir.path.c_str()), 1);
    EXPECT_EQ(tesk_directory_exists((dir / "none").c_str()), 0);
    EXPECT_EQ(tesk_directory_exists((dir / "file").c_str()), 0);
    EXPECT_EQ(tesk_mkdir((dir / "made").c_str()), 0);
    // The folder exists now, so a second mkdir fails.
    EXPECT_NE(tesk_mkdir((dir / "made").c_str()), 0);
    EXPECT_EQ(tesk_remove((dir / "file").c_str()), 0);
    EXPECT_EQ(tesk_file_exists((dir / "file").c_str()), 0);
}

} // namespace
