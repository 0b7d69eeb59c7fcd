// The packager's zip writer, read back with minizip's reader: Unix attributes, the version
// made by, the one-shot flags, folder trees, depth and replacing an archive.
#include "tools.h"
#include "temp_dir.h"
#include "zip_reader.h"

#include <gtest/gtest.h>
#include <filesystem>
#include <string>

namespace {

// Builds a fixed tree: a shell script, a 5000-byte text file, an .exe in a subfolder, an empty
// file two folders down, and a dot-named file and dot-named folder that the archive is expected to
// leave out.
struct ZipWriter : ::testing::Test {
    temp_dir dir;
    std::string tree = dir / "tree";
    void SetUp() override {
        std::filesystem::create_directories(tree + "/sub/deeper");
        std::filesystem::create_directories(tree + "/.git");
        write_file(tree + "/run", "#!/bin/sh\necho hello\n");
        write_file(tree + "/run.txt", std::string(5000, 'r'));
        write_file(tree + "/sub/game.exe", "MZ");
        write_file(tree + "/sub/deeper/empty.dat", "");
        write_file(tree + "/.hidden", "secret");
        write_file(tree + "/.git/config", "x");
    }
};

TEST_F(ZipWriter, UnixAttributesAndVersionMadeBy) {
    std::string zip = dir / "out.zip";
    // The "pkg/" prefix goes before every entry name, folders included, and folder names end in a
    // slash.
    ASSERT_EQ(generate_zip_file(zip.c_str(), tree.c_str(), "pkg/"), 0);
    bool ok = false;
    std::vector<zip_entry> entries = read_zip(zip, &ok);
    ASSERT_TRUE(ok);

    struct expected_entry {
        const char* name;
        uint32_t attributes;
        std::string data;
    };
    // The high 16 bits hold the Unix mode: 0x81FD is a regular file with 0775, 0x81A4 a regular
    // file with 0644, and 0x01FD carries only the 0775 permission bits for a folder, whose low
    // byte 0x10 is the DOS directory attribute.
    const expected_entry expected[] = {
        {"pkg/run", 0x81FD0000, "#!/bin/sh\necho hello\n"},
        {"pkg/run.txt", 0x81A40000, std::string(5000, 'r')},
        {"pkg/sub/", 0x01FD0010, ""},
        {"pkg/sub/game.exe", 0x81FD0000, "MZ"},
        {"pkg/sub/deeper/", 0x01FD0010, ""},
        {"pkg/sub/deeper/empty.dat", 0x81A40000, ""},
    };
    // Six entries, not nine, so .hidden, .git and .git/config were skipped.
    ASSERT_EQ(entries.size(), std::size(expected));
    for (const expected_entry& x : expected) {
        SCOPED_TRACE(x.name);
        const zip_entry* e = find_entry(entries, x.name);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->attributes, x.attributes);
        // 0x031E puts Unix (3) in the high byte and zip spec 3.0 (0x1E = 30) in the low byte.
        EXPECT_EQ(e->made_by, 0x031Eu);
        EXPECT_EQ(e->data, x.data);
    }
    // No temporary file is left beside the archive.
    EXPECT_FALSE(std::filesystem::exists(zip + ".part"));
}

TEST_F(ZipWriter, ExecutableFlagLastsOneEntry) {
    std::string zip = dir / "flags.zip";
    // Both flags are set once, before the first add; only that add may see them.
    mz_set_force_create_new_file();
    mz_set_executable_bit_on_next_file();
    ASSERT_EQ(zip_add_mem_to_archive_file_in_place(zip.c_str(), "a.txt", "a", 1, 9), 0);
    ASSERT_EQ(zip_add_mem_to_archive_file_in_place(zip.c_str(), "b", "b", 1, 9), 0);
    std::vector<zip_entry> entries = read_zip(zip);
    ASSERT_EQ(entries.size(), 2u);
    // The first entry took the executable mode 0775, the second fell back to 0644, so the flag
    // cleared itself after one entry.
    EXPECT_EQ(entries[0].attributes, 0x81FD0000u);
    EXPECT_EQ(entries[1].attributes, 0x81A40000u);
}

TEST_F(ZipWriter, ForceNewReplacesInsteadOfAppending) {
    std::string zip = dir / "again.zip";
    // Without the force flag each add appends to the existing archive.
    ASSERT_EQ(zip_add_mem_to_archive_file_in_place(zip.c_str(), "one", "1", 1, 9), 0);
    ASSERT_EQ(zip_add_mem_to_archive_file_in_place(zip.c_str(), "two", "2", 1, 9), 0);
    EXPECT_EQ(read_zip(zip).size(), 2u);
    mz_set_force_create_new_file();
    // The forced add starts a fresh archive holding only "three"; the next add, with the flag
    // spent, appends "four".
    ASSERT_EQ(zip_add_mem_to_archive_file_in_place(zip.c_str(), "three", "3", 1, 9), 0);
    ASSERT_EQ(zip_add_mem_to_archive_file_in_place(zip.c_str(), "four", "4", 1, 9), 0);
    std::vector<zip_entry> entries = read_zip(zip);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "three");
    EXPECT_EQ(entries[1].name, "four");
}

TEST_F(ZipWriter, ArchivingTwiceReplacesTheArchive) {
    std::string zip = dir / "twice.zip";
    ASSERT_EQ(generate_zip_file(zip.c_str(), tree.c_str(), ""), 0);
    size_t first = read_zip(zip).size();
    ASSERT_EQ(generate_zip_file(zip.c_str(), tree.c_str(), ""), 0);
    // Equal counts show the second run rewrote the archive rather than appending a second copy of
    // every entry.
    EXPECT_EQ(read_zip(zip).size(), first);
}

TEST_F(ZipWriter, EmptyFolderMakesAnEmptyArchive) {
    std::string empty = dir / "nothing";
    std::filesystem::create_directory(empty);
    std::string zip = dir / "empty.zip";
    ASSERT_EQ(generate_zip_file(zip.c_str(), empty.c_str(), ""), 0);
    bool ok = false;
    EXPECT_TRUE(read_zip(zip, &ok).empty());
    // The archive file exists even with no entries to write.
    EXPECT_TRUE(std::filesystem::exists(zip));
    // The force-new flag did not linger: the next add appends.
    ASSERT_EQ(zip_add_mem_to_archive_file_in_place(zip.c_str(), "a", "a", 1, 9), 0);
    ASSERT_EQ(zip_add_mem_to_archive_file_in_place(zip.c_str(), "b", "b", 1, 9), 0);
    EXPECT_EQ(read_zip(zip).size(), 2u);
}

TEST_F(ZipWriter, TooDeepLeavesTheOldArchive) {
    std::string deep = tree;
    // Thirty-four nested "d" folders take the tree deeper than the writer accepts.
    for (int32_t i = 0; i < 34; i++)
        deep += "/d";
    std::filesystem::create_directories(deep);
    std::string zip = dir / "deep.zip";
    write_file(zip, "old");
    // Starting one level past ZIP_MAX_DEPTH fails at once with 1.
    EXPECT_EQ(add_to_zip_file((dir / "x.zip").c_str(), tree.c_str(), "", ZIP_MAX_DEPTH + 1), 1);
    EXPECT_EQ(generate_zip_file(zip.c_str(), tree.c_str(), ""), 1);
    // A failed run must leave the earlier file untouched.
    EXPECT_EQ(read_file(zip), "old");
    EXPECT_FALSE(std::filesystem::exists(zip + ".part"));
}

TEST_F(ZipWriter, ArchiveThatCannotBeWritten) {
    // The parent folder "missing" does not exist, so neither writer can create its file and both
    // return 1.
    EXPECT_EQ(generate_zip_file((dir / "missing/out.zip").c_str(), tree.c_str(), ""), 1);
    EXPECT_EQ(zip_add_mem_to_archive_file_in_place((dir / "missing/a.zip").c_str(), "a", "a", 1, 9), 1);
}

} // namespace
