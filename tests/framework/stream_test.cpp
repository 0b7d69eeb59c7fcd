// Streams over files and memory: opening, growth, fixed-width values, line reading and
// the whole-file helpers.
#include "tesk.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Every line tesk_fgets_sensitive hands out, until it gives null.
std::vector<std::string> lines_of(tbuffer* s, int size = 256) {
    std::vector<std::string> lines;
    std::vector<char> buffer((size_t)size);
    // Each call hands out at most `size - 1` characters; the loop ends at the first null return.
    while (tesk_fgets_sensitive(buffer.data(), size, s))
        lines.push_back(buffer.data());
    return lines;
}

// Starts from a growing buffer of the smallest size and writes the bytes in. The position is
// rewound to 0 because writing leaves it at the end.
tbuffer* memory_with(const std::string& bytes) {
    tbuffer* s = tesk_create_buffer(0);
    tesk_fwrite(bytes.data(), 1, bytes.size(), s);
    s->position = 0;
    return s;
}

TEST(Stream, ReservedNamesAreRefused) {
    temp_dir dir;
    // Device names are refused whatever their case, extension (even a double one) or folder.
    for (const char* name : {"con.txt", "Lpt1", "folder/aux.q6.png", "NUL"})
        EXPECT_EQ(tesk_fopen((dir / name).c_str(), "wb"), nullptr) << name;
    // A name that only starts with a device name, such as "console.txt", opens normally.
    tbuffer* f = tesk_fopen((dir / "console.txt").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    tesk_fclose(f);
    EXPECT_EQ(tesk_fopen((dir / "missing.txt").c_str(), "rb"), nullptr);
}

TEST(Stream, MemoryGrowsToTwiceTheNeed) {
    tbuffer* s = tesk_create_buffer(0);
    // Asking for 0 bytes still gives a capacity of 4.
    EXPECT_EQ(s->capacity, 4);
    EXPECT_EQ(tesk_fwrite("hello", 1, 5, s), 5u);
    // Five bytes overflow the capacity of 4, so the block grows to twice the need, 2 x 5 = 10.
    EXPECT_EQ(s->capacity, 10);
    EXPECT_EQ(s->length, 5);
    // A null source writes zeros; growth zeroes what it adds.
    EXPECT_EQ(tesk_fwrite(nullptr, 2, 3, s), 6u);
    EXPECT_EQ(std::string((char*)s->data, 11), std::string("hello\0\0\0\0\0\0", 11));
    // Emptying keeps the block and its bytes.
    tesk_clear_buffer(s);
    EXPECT_EQ(s->length, 0);
    // The zero write needed 5 + 6 = 11 bytes, so the capacity became 2 x 11 = 22; clearing resets
    // only the length.
    EXPECT_EQ(s->capacity, 22);
    EXPECT_EQ(s->data[0], 'h');
    tesk_fclose(s);
}

TEST(Stream, WritesThatCannotGrowWriteWhatFits) {
    // The caller's block never grows.
    uint8_t block[4] = {};
    tbuffer* s = tesk_fopen_memory(block, 4);
    // A stream over the caller's 4-byte block takes the first 4 of 8 bytes and reports 4.
    EXPECT_EQ(tesk_fwrite("abcdefgh", 1, 8, s), 4u);
    EXPECT_EQ(memcmp(block, "abcd", 4), 0);
    // Once the block is full, further writes report 0.
    EXPECT_EQ(tesk_fwrite("x", 1, 1, s), 0u);
    tesk_fclose(s);
    // Closing the stream leaves the caller's block and its bytes in place.
    EXPECT_EQ(block[0], 'a');

    // A growth over the allocator's limit fails: the old block stays, nothing is written.
    tbuffer* m = memory_with("keep");
    // `memory_with` left the position at 0, so this seeks to `INT32_MAX - 10`, and a 16-byte write
    // there needs more than `INT32_MAX` bytes.
    tesk_fseek(m, INT32_MAX - 10, SEEK_CUR);
    EXPECT_EQ(tesk_fwrite("0123456789abcdef", 1, 16, m), 0u);
    // "keep" fit the initial capacity of 4, so the capacity never grew and the failed write left
    // it at 4.
    EXPECT_EQ(m->capacity, 4);
    EXPECT_EQ(m->length, 4);
    EXPECT_EQ(memcmp(m->data, "keep", 4), 0);
    // Adding data fails the same way and gives null.
    EXPECT_EQ(tbuffer_add_data(m, "xyz", 3), nullptr);
    tesk_fclose(m);
}

TEST(Stream, ReadsPastTheEndGiveWhatIsLeft) {
    tbuffer* s = memory_with(std::string("\x34\x12", 2));
    // Only two bytes remain, so the missing high bytes read as zero and the position moves on by
    // 2, not 4.
    EXPECT_EQ(tesk_fread_uint32(s), 0x1234u);
    EXPECT_EQ(s->position, 2);
    // At the end, reads give zero without moving the position, and `tesk_feof` then reports the
    // end.
    EXPECT_EQ(tesk_fread_uint16(s), 0u);
    EXPECT_EQ(tesk_fgetc(s), 0);
    EXPECT_EQ(s->position, 2);
    EXPECT_TRUE(tesk_feof(s));
    char out[4];
    EXPECT_EQ(tesk_fread(out, 1, 4, s), 0u);
    // Seeking back stops at 0; other origins do nothing.
    tesk_fseek(s, -10, SEEK_CUR);
    EXPECT_EQ(s->position, 0);
    // `SEEK_SET` is not honoured, so the position stays at 0.
    tesk_fseek(s, 1, SEEK_SET);
    EXPECT_EQ(s->position, 0);
    EXPECT_EQ(tbuffer_get_uint8(s), 0x34);
    tesk_fclose(s);
}

// Each fixed-width writer and reader, over memory and over a host file.
TEST(Stream, FixedWidthValuesAreLittleEndian) {
    temp_dir dir;
    auto write_all = [](tbuffer* s) {
        tesk_fwrite_uint8(s, 0xFE);
        tesk_fwrite_int8(s, -2);
        tesk_fwrite_uint16(s, 0xBEEF);
        tesk_fwrite_int16(s, -300);
        tesk_fwrite_uint32(s, 0x11223344);
        tesk_fwrite_int32(s, -70000);
        tesk_fwrite_float(s, 1.5f);
        int16_t shorts[2] = {1, -1};
        int32_t longs[2] = {7, INT32_MIN};
        tesk_fwrite_int16s(s, shorts, 2);
        tesk_fwrite_int32s(s, longs, 2);
    };
    auto check_all = [](tbuffer* s) {
        EXPECT_EQ(tesk_fread_uint8(s), 0xFE);
        EXPECT_EQ(tesk_fread_int8(s), -2);
        EXPECT_EQ(tesk_fread_uint16(s), 0xBEEF);
        EXPECT_EQ(tesk_fread_int16(s), -300);
        EXPECT_EQ(tesk_fread_uint32(s), 0x11223344u);
        EXPECT_EQ(tesk_fread_int32(s), -70000);
        EXPECT_EQ(tesk_fread_float(s), 1.5f);
        int16_t shorts[2];
        int32_t longs[2];
        tesk_fread_int16s(s, shorts, 2);
        tesk_fread_int32s(s, longs, 2);
        EXPECT_EQ(shorts[1], -1);
        EXPECT_EQ(longs[0], 7);
        EXPECT_EQ(longs[1], INT32_MIN);
    };

    tbuffer* m = tesk_create_buffer(0);
    write_all(m);
    // 1 + 1 + 2 + 2 + 4 + 4 + 4, plus two int16s (4) and two int32s (8), makes 30 bytes.
    EXPECT_EQ(m->length, 1 + 1 + 2 + 2 + 4 + 4 + 4 + 4 + 8);
    // The uint32 starts after 1 + 1 + 2 + 2 = 6 bytes, with its low byte first.
    EXPECT_EQ(memcmp(m->data + 6, "\x44\x33\x22\x11", 4), 0);
    m->position = 0;
    check_all(m);
    tesk_fclose(m);

    std::string path = dir / "values.bin";
    // The same writes and reads go to a host file to show the byte layout matches memory.
    tbuffer* f = tesk_fopen(path.c_str(), "wb");
    write_all(f);
    tesk_fclose(f);
    f = tesk_fopen(path.c_str(), "rb");
    check_all(f);
    tesk_fclose(f);
}

TEST(Stream, LineEndsInMemory) {
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"a\rb", {"a", "b"}},
        {"a\nb\n", {"a", "b"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\n\nb", {"a", "", "b"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"a\r\rb", {"a", "", "b"}},
        {"\r", {""}},
        {"last", {"last"}},
        {"", {}},
        {"x\r", {"x"}},
    };
    // CR, LF and CR LF each end a line, and a line end at the very end adds no empty line. Two
    // ends in a row (`\r\r`, `\n\n`, `\r\n\r\n`) give one empty line between them.
    for (const Case& c : cases) {
        tbuffer* s = memory_with(c.bytes);
        EXPECT_EQ(lines_of(s), c.lines) << testing::PrintToString(c.bytes);
        tesk_fclose(s);
    }
    // A line longer than the buffer comes in pieces.
    tbuffer* s = memory_with("abcdefg\nh");
    // A buffer of 4 holds 3 characters, so "abcdefg" comes as "abc", "def", "g".
    EXPECT_EQ(lines_of(s, 4), (std::vector<std::string>{"abc", "def", "g", "h"}));
    tesk_fclose(s);
}

TEST(Stream, LineEndsInHostFiles) {
    temp_dir dir;
    std::string path = dir / "lines.txt";
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"one\r\ntwo\rthree", {"one", "two", "three"}},
        {"no final newline", {"no final newline"}},
        {"a\nb\n", {"a", "b"}},
        {"a\n\n", {"a", ""}},
        {"", {}},
    };
    // Host files give the same lines as memory for mixed CR LF and CR ends, a missing final
    // newline and a trailing empty line.
    for (const Case& c : cases) {
        write_file(path, c.bytes);
        tbuffer* f = tesk_fopen(path.c_str(), "rb");
        EXPECT_EQ(lines_of(f), c.lines);
        tesk_fclose(f);
    }
    // tesk_fgets on a host file is the host's reader and keeps the line feed.
    write_file(path, "first\nsecond");
    tbuffer* f = tesk_fopen(path.c_str(), "r");
    char line[64];
    // Unlike `tesk_fgets_sensitive`, the line feed stays in the returned line.
    EXPECT_STREQ(tesk_fgets(line, sizeof line, f), "first\n");
    EXPECT_STREQ(tesk_fgets(line, sizeof line, f), "second");
    // After the last line, null is returned.
    EXPECT_EQ(tesk_fgets(line, sizeof line, f), nullptr);
    tesk_fclose(f);
}

// A line longer than the buffer is cut: its rest never comes as a line of its own, in
// memory or from a host file, whatever the line holds.
TEST(Stream, LongLinesAreCutNotSplit) {
    temp_dir dir;
    std::string path = dir / "long.txt";
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"abcdefg\nh", {"abc", "h"}},
        // A line end right after a full buffer ends that line, not the next.
        {"abc\nd", {"abc", "d"}},
        {"abc\r\nd\n", {"abc", "d"}},
        {"ab\ncd", {"ab", "cd"}},
        {"abc" + std::string(600, 'x') + "\nnew", {"abc", "new"}},
        {std::string("ab\0defgh\nz", 11), {"ab", "z"}},
        // In memory a 0xFF that starts a read is an empty line; in the rest of a line it
        // is a byte like any other.
        {"abc\377d\n", {"abc"}},
        {"abc\377\377d\377e\nz", {"abc", "z"}},
        {"abcd", {"abc"}},
    };
    for (const Case& c : cases) {
        write_file(path, c.bytes);
        // Each case runs once over memory and once over a host file opened in text mode "r".
        tbuffer* streams[] = {memory_with(c.bytes), tesk_fopen(path.c_str(), "r")};
        for (tbuffer* s : streams) {
            std::vector<std::string> lines;
            // Four bytes allow at most 3 characters per call.
            char line[4];
            while (tesk_fgets_cut(line, sizeof line, s)) {
                // The conversion stops at the first zero byte, so "ab\0defgh" yields "ab", and the
                // rest of that line is cut.
                std::string text = line;
                // Any CR or LF kept at the end is stripped before comparing.
                while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
                    text.pop_back();
                lines.push_back(text);
            }
            EXPECT_EQ(lines, c.lines)
                << testing::PrintToString(c.bytes) << (s == streams[0] ? " in memory" : "");
            tesk_fclose(s);
        }
    }
}

TEST(Stream, WholeFiles) {
    temp_dir dir;
    write_file(dir / "empty", "");
    tbuffer* s = tesk_load_file((dir / "empty").c_str());
    ASSERT_NE(s, nullptr);
    // An empty file loads as a stream of length 0, not null.
    EXPECT_EQ(s->length, 0);
    tesk_fclose(s);
    EXPECT_EQ(tesk_load_file((dir / "missing").c_str()), nullptr);

    std::string big(200000, 'q');
    big[123456] = 'x';
    write_file(dir / "big", big);
    s = tesk_load_file((dir / "big").c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->length, 200000);
    // After loading, the position is left at the end of the data.
    EXPECT_EQ(s->position, 200000);
    EXPECT_EQ(std::string((char*)s->data, (size_t)s->length), big);
    tesk_fclose(s);

    // `tesk_copy_file` returns 0 on success, 1 when the source cannot be opened and 2 when the
    // destination cannot be created.
    EXPECT_EQ(tesk_copy_file((dir / "big").c_str(), (dir / "copy").c_str()), 0);
    EXPECT_EQ(read_file(dir / "copy"), big);
    EXPECT_EQ(tesk_copy_file((dir / "missing").c_str(), (dir / "copy2").c_str()), 1);
    EXPECT_EQ(tesk_copy_file((dir / "big").c_str(), (dir / "no/such/folder").c_str()), 2);
}

TEST(Stream, FormattedWritesAndAddedData) {
    tbuffer* s = tesk_create_buffer(8);
    // Each formatted write appends at the position; the 8-byte start must grow to hold all 19
    // bytes.
    tesk_fprintf_1d(s, "n=%d;", 42);
    tesk_fprintf_4x(s, "%d,%d,%d,%d;", 1, 2, 3, 4);
    tesk_fprintf_1s(s, "<%s>", "text");
    EXPECT_EQ(std::string((char*)s->data, (size_t)s->length), "n=42;1,2,3,4;<text>");
    auto* copy = static_cast<char*>(tbuffer_add_string(s, "abc"));
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "abc");
    // The copy sits right after the 5 + 8 + 6 = 19 bytes of formatted text and ends with a zero
    // byte, as `EXPECT_STREQ` confirms.
    EXPECT_EQ(copy, (char*)s->data + 19);
    tbuffer_add_uint8(s, 7);
    EXPECT_EQ(s->data[s->length - 1], 7);
    tesk_fclose(s);
    // Closing a null stream is allowed.
    tesk_fclose(nullptr);
}

} // namespace
