// The packager's parameter text: words, option values, flags and "bad argument".
#include "shell.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// Runs extract_parameters with exec_mode set to 1 and running set to 0, and captures standard
// output so a printed "bad argument" can be compared. Both fields are put back afterwards. The
// parsed list is returned through result and the printed text as the value.
std::string captured_lines(const char* text, param_list** result) {
    int32_t exec = qstate.exec_mode, running = qstate.running;
    qstate.exec_mode = 1;
    qstate.running = 0;
    testing::internal::CaptureStdout();
    *result = extract_parameters(text);
    std::string lines = testing::internal::GetCapturedStdout();
    qstate.exec_mode = exec;
    qstate.running = running;
    return lines;
}

TEST(ParamList, WordsOptionsAndFlags) {
    param_list* list = nullptr;
    // The comma after "2" does not stop the value: s still reads its leading number 2. "mygame" is
    // the only word.
    EXPECT_EQ(captured_lines("-i 12 -s 2, mygame -f", &list), "");
    // The result is the shared param_list0 object, so each call reuses and overwrites the same
    // list.
    ASSERT_EQ(list, &param_list0);
    EXPECT_EQ(list->count, 1);
    EXPECT_STREQ(list->words[0], "mygame");
    // Every slot from 0 to 254 that no option named must hold -1, so any stray write into another
    // letter's slot fails here.
    for (int32_t c = 0; c < 255; c++) {
        int32_t expected = c == 'i' ? 12 : c == 's' ? 2 : c == 'f' ? 1 : -1;
        EXPECT_EQ(list->values[c], expected) << "slot " << c;
    }
    // Slot 255 lies outside the -1 fill and stays 0.
    EXPECT_EQ(list->values[255], 0);
}

struct value_case {
    const char* text;
    int32_t letter;
    int32_t value;
};

constexpr value_case value_cases[] = {
    {"-x", 'x', -1},                    // pending at the end
    {"-i abc", 'i', 0},                 // not a number
    {"-i -3", 'i', -3},                 // a value may start with a dash
    {"-i 7x", 'i', 7},                  // the leading number
    {"-c 99999999999", 'c', INT32_MAX}, // held within 32 bits
    {"-c -99999999999", 'c', INT32_MIN},
    {"-jltw", 'j', 1}, // only the letter after the dash counts
    {"-w", 'w', 1},
};

TEST(ParamList, OptionValues) {
    for (const value_case& c : value_cases) {
        SCOPED_TRACE(c.text);
        param_list* list = nullptr;
        captured_lines(c.text, &list);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->values[c.letter], c.value);
        // Options and their values are never counted as words.
        EXPECT_EQ(list->count, 0);
    }
}

TEST(ParamList, TextsOfPAndE) {
    param_list* list = nullptr;
    std::string long_word(300, 'e');
    // The comma splits "a,b" into two words, so the words are a, b and c. The texts after -p and
    // -e are stored apart and are not counted as words.
    captured_lines(("a,b -p hello -e " + long_word + " c").c_str(), &list);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count, 3);
    EXPECT_STREQ(list->words[2], "c");
    EXPECT_STREQ(list->p_text, "hello");
    // The 300-character text after -e is cut to its first 127 characters.
    EXPECT_EQ(std::string(list->e_text), long_word.substr(0, 127));
    EXPECT_EQ(list->values['p'], 0);
}

TEST(ParamList, KeepsThirtyOneWordsCutTo1023) {
    std::string text;
    // Forty words are followed by a 2000-character word. Only the first 31 words are kept, so the
    // long word never becomes a word at all.
    for (int32_t i = 0; i < 40; i++)
        text += "w" + std::to_string(i) + " ";
    text += std::string(2000, 'x');
    param_list* list = nullptr;
    captured_lines(text.c_str(), &list);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count, 31);
    EXPECT_STREQ(list->words[30], "w30");

    captured_lines(std::string(2000, 'y').c_str(), &list);
    ASSERT_NE(list, nullptr);
    // A single word longer than the limit is kept, cut to 1023 characters.
    EXPECT_EQ(std::string(list->words[0]), std::string(1023, 'y'));
}

TEST(ParamList, DashWithoutALowerCaseLetterIsABadArgument) {
    for (const char* text : {"-5", "game -", "-X", "-i 1 -?"}) {
        SCOPED_TRACE(text);
        // The list starts out non-null, so the later null check proves that a bad argument
        // overwrites it.
        param_list* list = &param_list0;
        EXPECT_EQ(captured_lines(text, &list), "bad argument\n");
        EXPECT_EQ(list, nullptr);
    }
}

} // namespace
