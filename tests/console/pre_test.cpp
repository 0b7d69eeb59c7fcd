// The source preprocessor: print shorthand, comment removal with the comment's line breaks
// moved to the end of its line, a blank after each number, and bounded output.
#include "pre.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::string preprocess(const std::string& source, int* result = nullptr) {
    std::vector<char> out(PREPROCESS_OUT_SIZE);
    int r = qubi6_preprocess(source.c_str(), out.data());
    if (result) *result = r;
    return out.data();
}

TEST(Preprocessor, RewritesLines) {
    struct tcase {
        const char* source;
        const char* expected;
    };
    const tcase cases[] = {
        {"", ""},
        {"?\"hi\"", " print(\"hi\")"},
        {"?x,1\ny", " print(x,1 )\ny"},
        {"  ?x", " print(x)"},
        {"??x", " print( print(x)"},
        {"a=1 -- c\nb", "a=1 \nb"},
        {"a=1 // c\nb", "a=1 \nb"},
        {"?x --[[\n]] y", " print(x y)\n"},
        {"s='--no' t=\"//no\"", "s='--no' t=\"//no\""},
        {"x=0x10+1.5", "x=0x10 +1.5 "},
        {"a-=-2 b!=c x<<>=1", "a-=-2  b!=c x<<>=1 "},
        {"?[[a\nb]]", " print([[a\nb]])"},
        {"a\n\n\nb  \n", "a\n\n\nb\n"},
    };
    for (const tcase& c : cases)
        EXPECT_EQ(preprocess(c.source), c.expected) << c.source;
}

TEST(Preprocessor, KeepsLineNumbers) {
    const std::string source = "?x -- one\n--[==[\ntwo\n]==] y=2\n// three\nz=3\n";
    std::string out = preprocess(source);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), std::count(source.begin(), source.end(), '\n'));
    EXPECT_EQ(out, " print(x)\n y=2 \n\n\n\nz=3 \n");
    // Code after a block comment joins the line the comment started on; its breaks follow.
    EXPECT_EQ(preprocess("--[[a\nb\nc]]x"), "x\n\n");
    EXPECT_EQ(preprocess("if(x==1)--[[then\n]]printh(\"body\")\ny"), "if(x==1 )printh(\"body\")\n\ny");
}

TEST(Preprocessor, SplitsVeryLongLines) {
    // A line of more tokens than one pass reads continues as a further line.
    std::string source(0x4000 + 3, '?');
    std::string out = preprocess(source);
    EXPECT_EQ(std::count(out.begin(), out.end(), ')'), 2);
    EXPECT_EQ(out.size(), source.size() * 7 + 2);
}

TEST(Preprocessor, RefusesOutputThatDoesNotFit) {
    std::string source;
    for (int i = 0; i < 40000; i++)
        source += "?\n";
    int result = 0;
    std::string out = preprocess(source, &result);
    EXPECT_EQ(result, 1);
    EXPECT_LT(out.size(), PREPROCESS_OUT_SIZE);

    char small[4];
    EXPECT_EQ(qubi6_preprocess("abcd", small, sizeof small), 1);
    EXPECT_EQ(qubi6_preprocess_none("abcd", small, sizeof small), 1);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(qubi6_preprocess_none("abc", small, sizeof small), 0);
    EXPECT_STREQ(small, "abc");
}

} // namespace
