// The console tokenizer: token codes, the number-sign rule, the keyword table and the
// token count a cartridge is limited by.
#include "token.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds the keyword table with a few interface names registered, as after a Lua machine
// got its globals.
void build_table() {
    // Registers five names as interface functions, then clears keyword_hash_table_built, so
    // init_keyword_hash_table builds the table again instead of keeping one from an earlier test.
    init_api_function_names();
    for (const char* name : {"peek", "btn", "next", "print", "memcpy"})
        add_api_function_name(name);
    keyword_hash_table_built = false;
    init_keyword_hash_table(1661);
}

struct read_token_result {
    int32_t code;
    std::string text;
};

std::vector<read_token_result> tokens_of(const char* text) {
    std::vector<read_token_result> out;
    // get_first_token reads the first token and returns the position after it; each pass records
    // the current token before moving on, and empty text gives an empty list.
    const char* p = get_first_token(text);
    while (get_token() != TOK_END) {
        out.push_back({get_token(), get_token_ident()});
        p = get_next_token(p);
    }
    return out;
}

std::vector<int32_t> codes_of(const char* text) {
    std::vector<int32_t> out;
    for (const read_token_result& t : tokens_of(text))
        out.push_back(t.code);
    return out;
}

class Tokenizer : public ::testing::Test {
  protected:
    void SetUp() override { build_table(); }
};

// A minus, and a '~' directly before a digit, joins the number when it follows an operator, '(',
// ',', 'return' or '=', but not after a name or at the start of the text. Keywords after '.' or
// ':' read as names. A long comment ends only at a bracket of its own level, an unclosed comment
// or string runs to the end of the text, and #include counts only at the start of a line after
// whitespace.
TEST_F(Tokenizer, CodesOfTexts) {
    struct tcase {
        const char* text;
        std::vector<int32_t> codes;
    };
    const tcase cases[] = {
        {"a = b - 1", {TOK_IDENT, '=', TOK_IDENT, '-', TOK_NUMBER}},
        {"a = -1", {TOK_IDENT, '=', TOK_NUMBER}},
        {"return -1", {TOK_RETURN, TOK_NUMBER}},
        {"f(-.5,~1)", {TOK_IDENT, '(', TOK_NUMBER, ',', TOK_NUMBER, ')'}},
        {"x~1", {TOK_IDENT, '~', TOK_NUMBER}},
        {"-1", {'-', TOK_NUMBER}},
        {"x.end y:end", {TOK_IDENT, '.', TOK_IDENT, TOK_IDENT, ':', TOK_IDENT}},
        {"?x", {'?', TOK_IDENT}},
        {"a >>>= 2", {TOK_IDENT, TOK_ASSIGN_OP, TOK_NUMBER}},
        {"a!=b~=c==d<=e>=f",
         {TOK_IDENT, TOK_NE, TOK_IDENT, TOK_NE, TOK_IDENT, TOK_EQ, TOK_IDENT, TOK_LE, TOK_IDENT, TOK_GE,
          TOK_IDENT}},
        {"<< >> >>> <<> >>< ^^ .. ... ::",
         {TOK_SHL, TOK_SHR, TOK_LSHR, TOK_ROTL, TOK_ROTR, TOK_XOR, TOK_CONCAT, TOK_DOTS, TOK_LABEL}},
        {"+= -= *= /= %= ^= &= ..= ^^= <<= >>= <<>= >><= |= \\=", std::vector<int32_t>(15, TOK_ASSIGN_OP)},
        {"< > ^ ~ ! # @ $", {'<', '>', '^', '~', '!', '#', '@', '$'}},
        {"function end for if then else elseif while do in local return repeat until goto break",
         {TOK_FUNCTION, TOK_KW_END, TOK_FOR, TOK_IF, TOK_THEN, TOK_ELSE, TOK_ELSEIF, TOK_WHILE, TOK_DO,
          TOK_IN, TOK_LOCAL, TOK_RETURN, TOK_REPEAT, TOK_UNTIL, TOK_GOTO, TOK_BREAK}},
        {"not and or true false nil", {TOK_NOT, TOK_AND, TOK_OR, TOK_CONSTANT, TOK_CONSTANT, TOK_CONSTANT}},
        {"peek btn next pairs all", std::vector<int32_t>(5, TOK_BUILTIN)},
        {"folder dir help _update_buttons a.peek",
         {TOK_IDENT, TOK_IDENT, TOK_IDENT, TOK_IDENT, TOK_IDENT, '.', TOK_IDENT}},
        {"\x80x \x1e_9", {TOK_IDENT, TOK_IDENT}},
        {"a -- note\nb", {TOK_IDENT, TOK_COMMENT, TOK_NEWLINE, TOK_IDENT}},
        {"a // note\nb", {TOK_IDENT, TOK_COMMENT, TOK_NEWLINE, TOK_IDENT}},
        {"--[==[ a\n]]\nb ]==]c", {TOK_COMMENT, TOK_IDENT}},
        {"--[[ never closed\nx", {TOK_COMMENT}},
        {"--[x\ny", {TOK_COMMENT, TOK_NEWLINE, TOK_IDENT}},
        {"'a\\'b' \"c\"", {TOK_STRING, TOK_STRING}},
        {"\"open\nx", {TOK_STRING, TOK_NEWLINE, TOK_IDENT}},
        {"[[a\nb]]x [=[c]]d]=]", {TOK_STRING, TOK_IDENT, TOK_STRING}},
        {"[[never closed", {TOK_STRING}},
        {"t[1]", {TOK_IDENT, '[', TOK_NUMBER, ']'}},
        {"#include a.lua\nx", {TOK_INCLUDE, TOK_NEWLINE, TOK_IDENT}},
        {"x\n \t#include a.lua", {TOK_IDENT, TOK_NEWLINE, TOK_INCLUDE}},
        {"#includes", {'#', TOK_IDENT}},
        {"x #include a", {TOK_IDENT, '#', TOK_IDENT, TOK_IDENT}},
        {"a\r\n\tb", {TOK_IDENT, TOK_NEWLINE, TOK_IDENT}},
    };
    for (const tcase& c : cases)
        EXPECT_EQ(codes_of(c.text), c.codes) << c.text;
}

TEST_F(Tokenizer, NumberTexts) {
    // Binary digits stop at the first non-binary digit, so "0b12" gives "0b1" then "2", and "12ab"
    // gives "12" then a name; the sign joins "-0x10" after '='.
    auto t = tokens_of("0x1F.8 0B101 1.5 .5 12ab 0b12 x=-0x10");
    std::vector<std::string> numbers;
    for (const read_token_result& r : t)
        if (r.code == TOK_NUMBER) numbers.push_back(r.text);
    EXPECT_EQ(numbers, (std::vector<std::string>{"0x1F.8", "0B101", "1.5", ".5", "12", "0b1", "2", "-0x10"}));
}

TEST_F(Tokenizer, LineBreaksAndLastToken) {
    const char* p = get_first_token("a\n--[[\n\n]]\n'x\ny");
    int32_t breaks = 0;
    // Three of the five line breaks become newline tokens: the two inside the long comment do not,
    // while the unclosed string ends at its break. line_num also ends at 3.
    line_num = 0;
    while (get_token() != TOK_END) {
        breaks += get_token() == TOK_NEWLINE;
        p = get_next_token(p);
    }
    EXPECT_EQ(breaks, 3);
    EXPECT_EQ(line_num, 3);

    // The comment and line break between "=" and "-1" do not hide the "=".
    p = get_first_token("a =\n-- c\n-1");
    while (get_token() != TOK_NUMBER && get_token() != TOK_END)
        p = get_next_token(p);
    EXPECT_STREQ(get_token_ident(), "-1");
    // The last token skips the comment and the line break, so it is still '=', which is why "-1"
    // joins as one number.
    EXPECT_EQ(get_last_token(), '=');
}

TEST_F(Tokenizer, CountsOnlyCountedTokens) {
    struct tcase {
        const char* text;
        int32_t count;
    };
    // "a = -1" counts 3 because the signed number is a single token. "local function f() end"
    // reads six tokens but counts 3, and comments and line breaks count nothing.
    const tcase cases[] = {
        {"a = b - 1", 5},
        {"a = -1", 3},
        {"local function f() end", 3},
        {"", 0},
        {"-- only a comment\n\n", 0},
        {"t={1,2,}; x.y:z() ::top:: goto top", 12},
        {"#include x.lua\nprint(\"hi\")", 3},
    };
    for (const tcase& c : cases)
        EXPECT_EQ(count_tokens(c.text), c.count) << c.text;
}

TEST_F(Tokenizer, EveryScanEnds) {
    // Bytes that are no token of their own still move the scan on.
    std::string text = "a\x01\x02\x7f\xff[=";
    // Control bytes, 0x7f, 0xff and a bracket that is not a long bracket still move the scan
    // forward, so counting ends, here at 6. Null text counts 0.
    EXPECT_EQ(count_tokens(text.c_str()), 6);
    EXPECT_EQ(count_tokens(nullptr), 0);
}

TEST_F(Tokenizer, LongNamesAreBoundedAndPlain) {
    std::string name(70000, 'q');
    const char* p = get_first_token(name.c_str());
    EXPECT_EQ(get_token(), TOK_IDENT);
    // The scan moves past all 70000 bytes, but the stored name is cut to IDENT_SIZE - 1
    // characters.
    EXPECT_EQ(p, name.c_str() + name.size());
    EXPECT_EQ(strlen(get_token_ident()), (size_t)IDENT_SIZE - 1);
}

TEST_F(Tokenizer, KeywordTableKeepsFirstNameOnCollision) {
    // "in" is registered twice by design; a second name in a taken slot is skipped
    // without ending the program.
    int32_t target = keyword_hash("print");
    std::string other;
    // Tries at most 26 cubed three-letter names for one with the same hash as "print"; the ASSERT
    // stops the test if there is none.
    for (char a = 'a'; a <= 'z' && other.empty(); a++)
        for (char b = 'a'; b <= 'z' && other.empty(); b++)
            for (char c = 'a'; c <= 'z' && other.empty(); c++) {
                char name[4] = {a, b, c, 0};
                if (keyword_hash(name) == target) other = name;
            }
    ASSERT_FALSE(other.empty());
    add_to_keyword_hash_table(other.c_str(), TOK_BUILTIN);
    // Adding "in" a second time keeps TOK_IN, and "print" keeps its slot, so the colliding name
    // still reads as a plain name.
    add_to_keyword_hash_table("in", TOK_IN);
    EXPECT_EQ(codes_of(("print " + other + " in").c_str()),
              (std::vector<int32_t>{TOK_BUILTIN, TOK_IDENT, TOK_IN}));
}

TEST_F(Tokenizer, EditorColours) {
    struct tcase {
        const char* text;
        int32_t colour;
    };
    const tcase cases[] = {
        {"#include x", 9}, {"peek", 11}, {"'s'", 12}, {"-- c", 13}, {"while", 14},
        {"or", 14},        {"12", 12},   {"nil", 12}, {"name", 6},  {"+", 7},
    };
    for (const tcase& c : cases) {
        // Only the first token of each text is read, and get_token_color reports its colour.
        get_first_token(c.text);
        EXPECT_EQ(get_token_color(), c.colour) << c.text;
    }
}

TEST_F(Tokenizer, LongBracketEnds) {
    const char* text = "[==[ a ]] b ]==] c";
    // text + 16 is the first byte after the closing "]==]"; the "]]" before it is of the wrong
    // level. An unclosed bracket and "[= x", which is not a long bracket at all, give null.
    EXPECT_EQ(find_multiline_end(text), text + 16);
    EXPECT_EQ(find_multiline_end("[==[ open"), nullptr);
    EXPECT_EQ(find_multiline_end("[= x"), nullptr);
    EXPECT_EQ(is_identifier_char(256), 0);
    EXPECT_EQ(is_identifier_char('_'), 1);
    EXPECT_EQ(is_alphanum('0' + 256), 1);
}

} // namespace
