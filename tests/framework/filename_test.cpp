// File names: the split, the reserved names, the resolver and the folder helpers.
#include "tesk.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

TEST(FileName, Split) {
    // flag 1 cuts the extension at the name's first dot, 0 at its last. Dots in the folder never
    // count, and a name that starts with a dot is all extension.
    struct Case {
        const char* path;
        int flag;
        const char *folder, *name, *extension;
    } cases[] = {
        {"carts/game.q6.png", 1, "carts/", "game", ".q6.png"},
        {"carts/game.q6.png", 0, "carts/", "game.q6", ".png"},
        {"game", 1, "", "game", ""},
        {"dir/", 0, "dir/", "", ""},
        {".hidden", 0, "", "", ".hidden"},
        {"a/b.c/d", 1, "a/b.c/", "d", ""},
        {"dir.x/name.png", 1, "dir.x/", "name", ".png"},
        {"/abs/a.b.c", 1, "/abs/", "a", ".b.c"},
    };
    for (const Case& c : cases) {
        char folder[1024], name[1024], extension[1024];
        tesk_split_filename_ex(c.path, folder, name, extension, c.flag);
        EXPECT_STREQ(folder, c.folder) << c.path;
        EXPECT_STREQ(name, c.name) << c.path;
        EXPECT_STREQ(extension, c.extension) << c.path;
    }
    // Outputs may be left out.
    char name[1024];
    // Null outputs are skipped; only the name is written.
    tesk_split_filename("x/y.txt", nullptr, name, nullptr);
    EXPECT_STREQ(name, "y");
}

TEST(FileName, OverlongPathIsLoggedAndGivesNothing) {
    FILE* log = tmpfile();
    // The error message goes to tesk_state.log_file. It is detached before fclose so nothing later
    // writes to a closed file.
    tesk_state.log_file = log;
    char folder[1024] = "x", name[1024] = "x", extension[1024] = "x";
    std::string path(1024, 'a');
    // A 1024-character path is refused, and all three outputs come back empty rather than keeping
    // their old "x".
    tesk_split_filename_ex(path.c_str(), folder, name, extension, 1);
    tesk_state.log_file = nullptr;
    EXPECT_STREQ(folder, "");
    EXPECT_STREQ(name, "");
    EXPECT_STREQ(extension, "");
    rewind(log);
    char line[256] = "";
    fgets(line, sizeof line, log);
    fclose(log);
    EXPECT_NE(std::string(line).find("tesk_split_filename_ex: file_name too long"), std::string::npos);
    // One character less still splits.
    tesk_split_filename_ex(path.c_str() + 1, folder, name, extension, 1);
    EXPECT_EQ(std::string(name).size(), 1023u);
}

// A device name is reserved whatever its case and whatever follows its first dot, but only as the
// last path part. Longer or shorter names, such as "console", "com10" and "lpt", are allowed.
TEST(FileName, ReservedNames) {
    struct Case {
        const char* path;
        int legal;
    } cases[] = {{"LPT9.txt", 0}, {"con", 0},   {"Aux.q6.png", 0}, {"some/folder/nul.x", 0},
                 {"console", 1},  {"com10", 1}, {"lpt", 1},        {"con/game.q6", 1}};
    for (const Case& c : cases)
        EXPECT_EQ(tesk_is_legal_filename(c.path), c.legal) << c.path;
}

TEST(FileName, Resolve) {
    const char* old_home = getenv("HOME");
    std::string saved = old_home ? old_home : "";
    // HOME is pinned so "~" has a known expansion; it is restored at the end.
    setenv("HOME", "/home/u", 1);
    char cwd[1024];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    std::string here = std::string(cwd) == "/" ? "/" : std::string(cwd) + "/";
    struct Case {
        const char* path;
        std::string resolved;
    } cases[] = {
        {"/a/./b/../x", "/a/x"}, {"/a/b/", "/a/b/"},
        {"/a//b", "/a/b"},       {"/..", "/"},
        {"\\a\\b", "/a/b"},      {"~/carts/x", "/home/u/carts/x"},
        {"/x/~/y", "/home/u/y"}, {"rel/y", here + "rel/y"},
    };
    for (const Case& c : cases) {
        char out[1024];
        tesk_resolve_filename(c.path, out);
        EXPECT_EQ(out, c.resolved) << c.path;
    }
    char out[1024];
    // Returns 4 for this four-character input while the output gains a trailing "/".
    EXPECT_EQ(tesk_unroll_filename("/a/b", out), 4);
    EXPECT_STREQ(out, "/a/b/");
    if (old_home)
        setenv("HOME", saved.c_str(), 1);
    else
        unsetenv("HOME");
}

TEST(FileName, FolderHelpers) {
    EXPECT_STREQ(tesk_get_path_without_filename("a/b/name.txt"), "a/b/");
    // A trailing "/" counts as the name's end, so the last folder goes: "a/b/" gives "a/". With no
    // separator, "x" comes back unchanged.
    EXPECT_STREQ(tesk_get_path_without_filename("a/b/"), "a/");
    EXPECT_STREQ(tesk_get_path_without_filename("c:x"), "c:");
    EXPECT_STREQ(tesk_get_path_without_filename("x"), "x");
    const char* empty = "";
    // The empty input comes back as the very same pointer.
    EXPECT_EQ(tesk_get_filename_without_path(empty), empty);
    EXPECT_STREQ(tesk_get_filename_without_path("a\\b/c.txt"), "c.txt");
    char extension[1024];
    tesk_get_filename_extension("x/y.tar.gz", extension);
    // Unlike the split, this takes only the part after the last dot, without the dot.
    EXPECT_STREQ(extension, "gz");
    char text[] = "a\\b\\c";
    tesk_fix_backslashes(text);
    EXPECT_STREQ(text, "a/b/c");
}

TEST(FileName, FixPathString) {
    struct Case {
        const char* text;
        const char* fixed;
    } cases[] = {
        {"  C:\\dir\\\\sub  ", "C:/dir/sub/"},
        {"", ""},
        {"   ", ""},
        {"a//b/", "a/b/"},
        {"x\ty", "xy/"},
        {"/", "/"},
        // Blanks after a dropped control character still lead: they go too.
        {"\x01  /x/", "/x/"},
        {" \t a b \x02 ", "a b/"},
    };
    for (const Case& c : cases) {
        char out[1024];
        EXPECT_STREQ(tesk_fix_path_string(c.text, out), c.fixed) << c.text;
    }
    // With no output buffer the result still comes back, from storage of the function's own.
    EXPECT_STREQ(tesk_fix_path_string("shared", nullptr), "shared/");
}

} // namespace
