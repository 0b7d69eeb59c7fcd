// String tables: the key and value lines of information files, the quoted block form,
// lookups of missing keys and indices, and freeing.
#include "tesk.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Copies the text into a byte vector and opens a memory stream over it; `blocks` picks the
// quoted-block loader instead of the key-and-value loader, and the stream is closed before the
// table is returned.
tdict* from_text(const std::string& text, bool blocks = false) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    tbuffer* s = tesk_fopen_memory(bytes.data(), (int32_t)bytes.size());
    tdict* t = blocks ? tesk_load_stable_from_file(s) : tesk_load_stable_config_from_file(s);
    tesk_fclose(s);
    return t;
}

// Collects every string of a key in index order, asking `tdict_entries` for the count on each
// pass, so a missing key gives an empty list.
std::vector<std::string> strings_of(const tdict* t, const char* key) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < tdict_entries(t, key); i++)
        out.push_back(tesk_sts(t, key, i));
    return out;
}

using list = std::vector<std::string>;

TEST(StringTable, KeyAndValueLines) {
    tdict* t = from_text("title: my game  \n"
                         "tags:: x  y z\n"
                         "tags:: w\n"
                         "// a comment: no key\n"
                         "/title: skipped\n"
                         "\n"
                         "  lid:1234\r\n"
                         "author\n"
                         "empty::\n"
                         "title: second entry\n"
                         "  -- title: indented after punctuation\n");
    ASSERT_NE(t, nullptr);
    // Only the space after the colon goes: the two trailing spaces of "my game  " stay in the
    // value.
    EXPECT_EQ(strings_of(t, "title"), list{"my game  "});
    // A double colon splits the rest of the line into words at whitespace, and the next `tags::`
    // line adds its words to the same entry.
    EXPECT_EQ(strings_of(t, "tags"), (list{"x", "y", "z", "w"})); // consecutive lines join
    EXPECT_EQ(strings_of(t, "lid"), list{"1234"});
    // A key with no colon, or a double colon with nothing after it, still becomes a key but holds
    // no strings.
    EXPECT_EQ(tdict_entries(t, "author"), 0);
    EXPECT_EQ(tdict_entries(t, "empty"), 0);
    // The key again after others is a second entry that lookups never reach.
    EXPECT_EQ(t->num_keys, 6);
    // The six keys are title, tags, lid, author, empty and title again. The punctuated line is
    // read as key "title" and, coming right after "title: second entry", joins that entry as its
    // second string.
    EXPECT_STREQ(t->keys[5], "title");
    EXPECT_STREQ(t->strings[t->first[5] + 1], "indented after punctuation");

    // Missing keys, indices past the end and negative ones give one blank.
    EXPECT_STREQ(tesk_sts(t, "title", 1), " ");
    EXPECT_STREQ(tesk_sts(t, "tags", -1), " ");
    EXPECT_STREQ(tesk_sts(t, "missing", 0), " ");
    EXPECT_STREQ(tesk_sts(t, "author", 0), " ");
    EXPECT_EQ(tdict_entries(t, "missing"), 0);
    // A null table gives the same blank as a missing key.
    EXPECT_STREQ(tesk_sts(nullptr, "title", 0), " ");
    tesk_destroy_stable(t);
}

TEST(StringTable, QuotedBlocks) {
    tdict* t = from_text("names {\n"
                         "  \"one\" \"two\"\n"
                         "// comment inside\n"
                         "\n"
                         "  \"three\n"
                         "}\n"
                         "words\n"
                         "  \"a}b\" \"never\"\n"
                         "other\n"
                         "  \"x\"/\"skipped\"\n"
                         "  \"y\" \"z}\"\n",
                         true);
    ASSERT_NE(t, nullptr);
    // Comment and blank lines inside the braces add nothing, and a quote left open at the line end
    // still yields "three".
    EXPECT_EQ(strings_of(t, "names"), (list{"one", "two", "three"}));
    // "}" ends the block even inside quotes; the next line is outside it.
    EXPECT_EQ(tdict_entries(t, "words"), 0);
    // Without braces, a key takes the quoted strings of the next line only, and a "/" between
    // strings ends that line, so "skipped" is lost.
    EXPECT_EQ(strings_of(t, "other"), list{"x"});
    // The keys are names, words and other; the last quoted line adds no key of its own.
    EXPECT_EQ(t->num_keys, 3);
    tesk_destroy_stable(t);
}

TEST(StringTable, FilesAndItemCount) {
    temp_dir dir;
    write_file(dir / "cart.nfo", "lid: abc\ntitle: moth\n");
    write_file(dir / "table.txt", "k {\n\"v\"\n}\n");
    // `tesk_items_created` counts live items: each loaded table adds one, and destroying it takes
    // that one back.
    int32_t before = tesk_items_created;
    tdict* info = tesk_load_stable_config((dir / "cart.nfo").c_str());
    tdict* blocks = tesk_load_stable((dir / "table.txt").c_str());
    ASSERT_NE(info, nullptr);
    ASSERT_NE(blocks, nullptr);
    EXPECT_EQ(tesk_items_created, before + 2);
    EXPECT_STREQ(tesk_sts(info, "title", 0), "moth");
    EXPECT_STREQ(tesk_sts(blocks, "k", 0), "v");
    tesk_destroy_stable(info);
    tesk_destroy_stable(blocks);
    // Destroying a null table is allowed and leaves the count unchanged.
    tesk_destroy_stable(nullptr);
    EXPECT_EQ(tesk_items_created, before);
    EXPECT_EQ(tesk_load_stable_config((dir / "missing.nfo").c_str()), nullptr);
    EXPECT_EQ(tesk_load_stable((dir / "missing.txt").c_str()), nullptr);
    // These checks make letters, digits and underscore key characters; '-', ':' and a byte with
    // the high bit set are not.
    EXPECT_TRUE(is_key_char('_') && is_key_char('Z') && is_key_char('0'));
    EXPECT_FALSE(is_key_char('-') || is_key_char(':') || is_key_char(0x80));
}

} // namespace
