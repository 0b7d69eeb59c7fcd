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

TEST(CharacterSet, CapitalsSelectorsAndBounds) {
    char out[64];
    // With the standard option capitals stay themselves both ways; with keep_capitals 0
    // the console's capitals are the mathematical sans-serif italics U+1D622.. and come
    // back as capitals, while ASCII capitals coming in become lower case.
    EXPECT_STREQ(convert_glyphs_to_escaped("AZ", out), "AZ");
    EXPECT_STREQ(convert_escaped_to_glyphs("AZ", out), "AZ");
    EXPECT_STREQ(convert_glyphs_to_escaped_ex("AZ", out, 0), "\xf0\x9d\x98\xa2\xf0\x9d\x98\xbb");
    EXPECT_STREQ(convert_escaped_to_glyphs_ex("\xf0\x9d\x98\xa2\xf0\x9d\x98\xbb"
                                              "AZ",
                                              out, 0),
                 "AZaz");
    // A glyph whose sequence carries U+FE0F is not recognised without it: its bytes pass
    // through one by one, and what follows converts as usual.
    EXPECT_STREQ(convert_escaped_to_glyphs("\xe2\xac\x87\xef\xb8\x8f", out), "\x83");
    EXPECT_STREQ(convert_escaped_to_glyphs("\xe2\xac\x87\xe2\x97\x8b", out), "\xe2\xac\x87\x7f");
    // Superscript zero is not converted back; the others are.
    EXPECT_STREQ(convert_escaped_to_glyphs("\xe2\x81\xb0\xe1\xb6\xa0", out), "\xe2\x81\xb0\x0f");
    // The longest sequence: 7 bytes for one console byte, so 7n + 1 bytes always suffice.
    std::string worst(40, '\x8e');
    char* wide = convert_glyphs_to_escaped_ex(worst.c_str(), nullptr, 0);
    EXPECT_EQ(strlen(wide), worst.size() * 7);
    EXPECT_EQ(std::string(wide, 7), "\xf0\x9f\x85\xbe\xef\xb8\x8f");
    tesk_free(wide);
    // The generated tables against the conversions they were derived from.
    EXPECT_EQ(unicode_hiragana[0], 0x8182u);
    EXPECT_EQ(unicode_katakana[0], 0x82A2u);
    EXPECT_EQ(unicode_superscript[1], 0xC2B9u);
    EXPECT_EQ(unicode_superscript[0], 0xE281B0u);
}

} // namespace
