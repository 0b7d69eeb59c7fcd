// The console character set and UTF-8: the glyph tables both ways and the character
// classes.
#include "tesk.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>

namespace {

TEST(CharacterSet, ConsoleTextAndUtf8) {
    struct {
        const char* console;
        const char* utf8;
    } cases[] = {
        {"abc XYZ 123", "abc XYZ 123"},
        {"\x7f", "\xe2\x97\x8b"},
        {"\x80", "\xe2\x96\x88"},
        {"\x83", "\xe2\xac\x87\xef\xb8\x8f"},
        {"\x9a", "\xe3\x81\x82"},
        {"\xcc", "\xe3\x82\xa2"},
        {"\xfd", "\xe3\x83\xa7"},
        {"\xfe\xff", "\xe2\x97\x9c\xe2\x97\x9d"},
        {"\x10", "\xe2\x96\xae"},
        {"\x01\x04", "\xc2\xb9\xe2\x81\xb4"},
        {"\t\n", "\t\n"},
    };
    char out[64];
    for (auto c : cases) {
        EXPECT_STREQ(convert_glyphs_to_escaped(c.console, out), c.utf8) << c.console;
        EXPECT_STREQ(convert_escaped_to_glyphs(c.utf8, out), c.console) << c.utf8;
    }
    // Every console byte comes back; 7 bytes a character at most.
    std::string all;
    for (int b = 1; b < 256; b++)
        if (b != 13) all += (char)b;
    char* wide = convert_glyphs_to_escaped_ex(all.c_str(), nullptr, 0);
    EXPECT_LE(strlen(wide), all.size() * 7);
    char* back = convert_escaped_to_glyphs_ex(wide, nullptr, 0);
    EXPECT_EQ(std::string(back), all);
    tesk_free(wide);
    tesk_free(back);
    // Capitals as glyphs, and a selector that is missing.
    EXPECT_STREQ(convert_glyphs_to_escaped_ex("A", out, 0), "\xf0\x9d\x98\xa2");
    EXPECT_STREQ(convert_escaped_to_glyphs_ex("Q\r", out, 0), "q");
    EXPECT_STREQ(convert_escaped_to_glyphs("\xe2\xac\x87", out), "\xe2\xac\x87");
    EXPECT_EQ(get_char_cat(0), 1);
    EXPECT_EQ(get_char_cat('?'), 4);
    EXPECT_EQ(get_char_cat(' '), 0);
}

} // namespace
