// The log: stamps, ">" and "<" blocks, and the 900-character rule.
#include "tesk.h"

#include <gtest/gtest.h>
#include <regex>
#include <string>

namespace {

// Runs the given texts through tesk_debug into a fresh file and returns what was written,
// with every stamp replaced by "[T] ".
std::string logged(std::initializer_list<std::string> texts) {
    FILE* f = tmpfile();
    tesk_state.log_file = f;
    tesk_debug_indentation = 0;
    print_debug_timestamp = 1;
    for (const std::string& t : texts)
        tesk_debug(t.c_str());
    tesk_state.log_file = nullptr;
    std::string out;
    rewind(f);
    for (int c; (c = fgetc(f)) != EOF;)
        out += (char)c;
    fclose(f);
    return std::regex_replace(out, std::regex(R"(\[\d{6}\] )"), "[T] ");
}

TEST(Log, StampsAndBlocks) {
    struct Case {
        std::initializer_list<std::string> texts;
        const char* expected;
    } cases[] = {
        {{">tesk_init\n", "platform: Linux\n", "<ok\n"}, "[T] tesk_init\n[T]   platform: Linux\n[T] ok\n"},
        {{"<at zero\n"}, "[T] at zero\n"},
        {{"one ", "line\n"}, "[T] one line\n"},
        {{">", "x\n"}, "[T]   x\n"},
        {{">a\n", ">b\n", "c\n", "<\n", "<\n", "d\n"}, "[T] a\n[T]   b\n[T]     c\n[T]   \n[T] \n[T] d\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(logged(c.texts), c.expected);
}

TEST(Log, NineHundredCharacterLimit) {
    std::string limit(899, 'a');
    limit += '\n';
    EXPECT_EQ(logged({limit}), "[T] " + limit);
    std::string over(900, 'a');
    over += '\n';
    // Too long: replaced, and the open line state is kept.
    EXPECT_EQ(logged({"start ", over, "end\n"}), "[T] start [debug string too long!]\nend\n");
}

TEST(Log, NothingWrittenWithoutFile) {
    tesk_state.log_file = nullptr;
    tesk_debug(">block\n");
    EXPECT_EQ(tesk_debug_indentation, 1);
    tesk_debug("<ok\n");
    EXPECT_EQ(tesk_debug_indentation, 0);
}

} // namespace
