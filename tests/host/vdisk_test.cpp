// The virtual disk: files keyed by name and extension, owned by the disk, and its limits.
#include "host.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>

namespace {

std::string contents(tbuffer* f) {
    return std::string((const char*)f->data, (size_t)f->length);
}

void write_text(tbuffer* f, const char* text) {
    tesk_fwrite(text, 1, strlen(text), f);
}

TEST(VirtualDisk, FilesByNameAndExtension) {
    tbuffer* w = tesk_fopen_vdisk("carts/game.q6", "w");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->vdisk, 1);
    EXPECT_STREQ(w->name, "game.q6");
    write_text(w, "hello");
    tesk_fclose(w); // the disk keeps it

    // Any folder names the same file; reading starts at the beginning.
    tbuffer* r = tesk_fopen("/any/folder/game.q6", "r");
    ASSERT_EQ(r, w);
    EXPECT_EQ(r->position, 0);
    char text[8] = {};
    EXPECT_EQ(tesk_fread(text, 1, 5, r), 5u);
    EXPECT_STREQ(text, "hello");
    EXPECT_EQ(tesk_fopen_vdisk("game.q6", "rb"), w);
    EXPECT_EQ(w->position, 0);

    EXPECT_EQ(tesk_fopen_vdisk("Game.q6", "r"), nullptr);
    EXPECT_EQ(tesk_fopen("Game.q6", "r"), nullptr);
    int32_t count = vdisk_files;
    EXPECT_EQ(tesk_fopen_vdisk("game.q6", "a"), nullptr);
    EXPECT_EQ(tesk_fopen_vdisk("other.q6", "a"), nullptr);
    EXPECT_EQ(vdisk_files, count);
    // Writing never falls back to the disk.
    EXPECT_EQ(tesk_fopen("/no/such/folder/game.q6", "w"), nullptr);

    // Opening for writing empties the file.
    EXPECT_EQ(tesk_fopen_vdisk("game.q6", "w"), w);
    EXPECT_EQ(w->length, 0);
    write_text(w, "new");
    EXPECT_EQ(contents(tesk_fopen_vdisk("x/game.q6", "r")), "new");
    EXPECT_EQ(vdisk_file_owned(w), 1);
    EXPECT_EQ(vdisk_files, count);
}

TEST(VirtualDisk, KeysThatDoNotFitAreRefused) {
    std::string longest(63 - 3, 'k');
    EXPECT_NE(tesk_fopen_vdisk((longest + ".q6").c_str(), "w"), nullptr);
    int32_t count = vdisk_files;
    EXPECT_EQ(tesk_fopen_vdisk((longest + "k.q6").c_str(), "w"), nullptr);
    EXPECT_EQ(tesk_fopen_vdisk((longest + "k.q6").c_str(), "r"), nullptr);
    EXPECT_EQ(tesk_fopen_vdisk("folder/", "w"), nullptr);
    EXPECT_EQ(vdisk_files, count);
}

// Runs last: it fills the table.
TEST(VirtualDisk, TheTableHoldsFiveHundredTwelve) {
    for (int i = 0; vdisk_files < VDISK_MAX_FILES; i++)
        ASSERT_NE(tesk_fopen_vdisk(("fill" + std::to_string(i) + ".q6").c_str(), "w"), nullptr);
    EXPECT_EQ(tesk_fopen_vdisk("one_more.q6", "w"), nullptr);
    EXPECT_EQ(vdisk_files, VDISK_MAX_FILES);
    // Existing files still open.
    EXPECT_NE(tesk_fopen_vdisk("fill0.q6", "w"), nullptr);
}

} // namespace
