// Numbers of the language: operators on 16.16 words, number text, numerals and helpers.
#include "lua_do.h"
#include "lua_object.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

// Each case is an operator code and two raw 16.16 words, compared as unsigned bit patterns so that
// wrap-around shows plainly: 0x7FFF0000 (32767) plus 0x10000 (1) gives 0x80000000, which is
// -32768, not an error or a clamp.
TEST(Number, Arithmetic) {
    struct Case {
        int op;
        uint32_t a, b, expected;
    } cases[] = {
        {0, 0x7FFF0000, 0x10000, 0x80000000}, // 32767 + 1 wraps
        {1, 0x80000000, 0x10000, 0x7FFF0000},
        {19, 0x80000000, 0, 0x80000000}, // -(-32768)
        {2, 0x1000000, 0x1000000, 0},    // 256 * 256
        {3, 0x10000, 0, 0x7FFFFFFF},
        {3, 0xFFFF0000, 0, 0x80000001},
        {3, 0x10000, 0x30000, 0x5555},
        {15, 0xFFF90000, 0x20000, 0xFFFC0000}, // -7 \ 2 = -4
        {15, 0x70000, 0xFFFE0000, 0xFFFC0000}, // 7 \ -2 = -4
        {15, 0x70000, 0x20000, 0x30000},
        {15, 0x10000, 0, 0x7FFF0000},
        {15, 0xFFFF0000, 0, 0x80000000},
        {4, 0xFFFF0000, 0x30000, 0x20000}, // -1 % 3
        {4, 0x50000, 0, 0},
        {5, 0x20000, 0x8000, 0x16A09},
        {5, 0, 0, 0x10000},
        {6, 0xF0F0, 0xFF00, 0xF000},
        {7, 0xF0F0, 0xFF00, 0xFFF0},
        {8, 0xF0F0, 0xFF00, 0x0FF0},
        {14, 0, 12345, 0xFFFFFFFF},
        {9, 0x10000, 0x1F0000, 0},      // 1 << 31
        {10, 0x10000, 0x10000, 0x8000}, // 1 >> 1
        {10, 0xFFFF0000, 0x280000, 0xFFFFFFFF},
        {11, 0xFFFF0000, 0x10000, 0x7FFF8000},
        {9, 0x10000, 0xFFFF0000, 0x8000}, // 1 << -1
        {12, 0x10000, 0x100000, 1},       // 1 <<> 16
        {13, 0x10000, 0x10000, 0x8000},   // 1 >>< 1
        {20, 1, 2, 0},
    };
    // Both operands go in as signed words and the result comes back as unsigned, so a negative
    // expectation such as 0xFFFC0000 (-4) compares as the same bits; the failure message prints
    // the words in hex.
    for (const auto& c : cases)
        EXPECT_EQ((uint32_t)luaO_arith(c.op, (int32_t)c.a, (int32_t)c.b), c.expected)
            << "op " << c.op << " " << std::hex << c.a << " " << c.b;
}

// The returned count must equal the length of the zero-terminated text, so callers can trust it as
// the number of bytes written.
std::string text_of(int32_t v) {
    char buffer[32];
    int n = qubi6_fixed_to_string(buffer, v);
    EXPECT_EQ(n, (int)strlen(buffer));
    return buffer;
}

// Text keeps at most four decimals and rounds: 0x199A is 6554/65536, about 0.10001, and prints
// "0.1"; 0xFFFF is 0.99998 and rounds up to "1"; 0xFFFFFFFF is -1/65536, which rounds to zero but
// keeps its sign as "-0".
TEST(Number, ToText) {
    struct Case {
        uint32_t raw;
        const char* text;
    } cases[] = {
        {0x10000, "1"},
        {0x8000, "0.5"},
        {0x199A, "0.1"},
        {0x3333, "0.2"},
        {0x0800, "0.0312"},
        {0x0080, "0.002"},
        {0x0010, "0.0002"},
        {4, "0"},
        {0xFFFFFFFF, "-0"},
        {(uint32_t)-32, "-0.0005"},
        {0xFFFF, "1"},
        {0x10001, "1"},
        {0x2FFFE, "3"},
        {0x7FFFFFFF, "32768"},
        {0x80000000, "-32768"},
        {0x5555, "0.3333"},
        {0, "0"},
        {0xFFF60000, "-10"},
        {0x6400000, "1600"},
    };
    // The raw word in hex is printed with each failure, since the decimal text alone hides which
    // fraction failed.
    for (const auto& c : cases)
        EXPECT_EQ(text_of((int32_t)c.raw), c.text) << std::hex << c.raw;
}

// The text is defined by printf of value / 65536; the formatter must give the same bytes
// for every fraction, with the carries and signs of the edge whole parts.
std::string printf_text_of(int32_t v) {
    // Large enough for "-32768." plus five decimals and the terminator.
    char text[64];
    // The division by 65536.0 is exact in a double, so every rounding difference comes from the
    // printf step below.
    double x = v / 65536.0;
    snprintf(text, sizeof text, "%0.5f", x);
    // Three decimals are used when five show a run of nines or zeros: 4/65536 gives "0.00006", so
    // "%0.3f" makes "0.000"; 0xFFFF gives "0.99998", so "%0.3f" makes "1.000".
    bool three = strstr(text, ".9999") || strstr(text, ".0000");
    snprintf(text, sizeof text, three ? "%0.3f" : "%0.4f", x);
    std::string s = text;
    // Trailing zeros go first and then a bare point: "1.000" becomes "1." and then "1", and
    // "10.000" stops at "10." because the loop halts at the point.
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

// The whole parts cover zero, small values, the top positive words 0x7FFE and 0x7FFF, the sign
// flip at 0x8000 (-32768) and the negative edge 0xFFFF (-1), where rounding carries into the whole
// part.
TEST(Number, ToTextMatchesPrintfForEveryFraction) {
    for (uint32_t whole : {0x0000u, 0x0001u, 0x0009u, 0x3039u, 0x7FFEu, 0x7FFFu, 0x8000u, 0xFFFEu, 0xFFFFu}) {
        int failures = 0;
        // At most five mismatches are counted per whole part, so a broken formatter reports a
        // handful of words instead of 65536 failures.
        for (uint32_t fraction = 0; fraction < 0x10000 && failures < 5; fraction++) {
            // The whole part fills the high half and the fraction the low half: whole 0xFFFF with
            // fraction 0x8000 gives 0xFFFF8000, which is -0.5.
            int32_t v = int32_t((whole << 16) | fraction);
            std::string expected = printf_text_of(v);
            if (text_of(v) != expected) failures++;
            EXPECT_EQ(text_of(v), expected) << std::hex << uint32_t(v);
        }
    }
}

// Values out of range wrap modulo 2^32 of the raw word instead of failing: "100000" is 100000 ×
// 65536 = 6553600000, less 2^32 that is 2258632704 = 0x86A00000. Decimal fractions truncate, so
// "0.1" reads as 0x1999 while printing uses 0x199A, and hex fractions keep four digits, so
// "0x1.23456" is 0x12345.
TEST(Number, FromText) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t raw;
    } cases[] = {
        {"0x10", true, 0x100000},
        {"  0x10  ", true, 0x100000},
        {"0x", false, 0},
        {"0x1p4", false, 0},
        {"0b102", false, 0},
        {"1e2", true, 0x640000},
        {"1e5", true, 0x86A00000},
        {"nan", false, 0},
        {"inf", false, 0},
        {"12b", false, 0},
        {"", false, 0},
        {"5 ", true, 0x50000},
        {"5x", false, 0},
        {"32768", true, 0x80000000},
        {"65536", true, 0},
        {"100000", true, 0x86A00000},
        {"-32769", true, 0x7FFF0000},
        {"0.1", true, 0x1999},
        {"-0.1", true, (uint32_t)-0x1999},
        {"0x1F.8", true, 0x1F8000},
        {"0xffff", true, 0xFFFF0000},
        {"0x8000", true, 0x80000000},
        {"0xffff.ffff", true, 0xFFFFFFFF},
        {"0x.8", true, 0x8000},
        {"0x1.23456", true, 0x12345},
        {"-0x1", true, 0xFFFF0000},
        {"0b1.1", true, 0x18000},
        {"0b.01", true, 0x4000},
        {"0b101", true, 0x50000},
        {".5", true, 0x8000},
        {"1..2", false, 0},
        {"0x.", false, 0},
        {"1e47", true, 0},
        {"123456789012345678901234567890", true, 0},
        {"1e999", true, 0},
        {"3.5", true, 0x38000},
    };
    for (const auto& c : cases) {
        lua_Number v = -1;
        // The length is passed separately, so the text need not end in a zero byte; the result is
        // 1 on success and 0 on rejection.
        int ok = luaO_str2d(c.text, strlen(c.text), &v);
        EXPECT_EQ(ok, c.ok ? 1 : 0) << c.text;
        // The word is checked only when success was both expected and reported, so one wrong
        // status does not also fail the value check.
        if (c.ok && ok) {
            EXPECT_EQ((uint32_t)v, c.raw) << c.text;
        }
    }
    lua_Number v;
    // The length 2 covers the zero byte after "5", so it is rejected as a stray character, while
    // "5 " with a trailing blank is accepted.
    EXPECT_EQ(luaO_str2d("5\0", 2, &v), 0); // an embedded zero byte
}

TEST(Number, Helpers) {
    for (unsigned x : {0u, 7u, 8u, 15u, 16u, 17u, 100u, 1000u, 50u * 1000u}) {
        int fb = luaO_int2fb(x);
        // The encoded size may round up but never down, and it must fit in one byte, for every
        // size tried up to 50000.
        EXPECT_GE((unsigned)luaO_fb2int(fb), x) << x;
        EXPECT_LT(fb, 256);
    }
    // 17 cannot be held exactly and rounds up to 18 after a round trip.
    EXPECT_EQ(luaO_int2fb(17), 0x11); // 9 x 2
    EXPECT_EQ(luaO_fb2int(0x11), 18);
    // The result is the smallest k with 2^k at least x: 5 needs 8 = 2^3, and 257 needs 512 = 2^9.
    EXPECT_EQ(luaO_ceillog2(1), 0);
    EXPECT_EQ(luaO_ceillog2(2), 1);
    EXPECT_EQ(luaO_ceillog2(5), 3);
    EXPECT_EQ(luaO_ceillog2(256), 8);
    EXPECT_EQ(luaO_ceillog2(257), 9);
    EXPECT_EQ(luaO_hexavalue('F'), 15);
    EXPECT_EQ(luaO_hexavalue('7'), 7);

    char out[60];
    // A leading '=' keeps the rest as it is, and a leading '@' marks a file name; both drop the
    // prefix.
    luaO_chunkid(out, "=stdin", sizeof out);
    EXPECT_STREQ(out, "stdin");
    luaO_chunkid(out, "@file.lua", sizeof out);
    EXPECT_STREQ(out, "file.lua");
    std::string longname = "@" + std::string(100, 'a') + "tail";
    luaO_chunkid(out, longname.c_str(), sizeof out);
    // A long file name is cut from the front to fit the 60-byte buffer: "..." plus 52 'a' plus
    // "tail" is 59 characters plus the terminator.
    EXPECT_EQ(std::string(out), "..." + std::string(52, 'a') + "tail");
    luaO_chunkid(out, "x=1", sizeof out);
    EXPECT_STREQ(out, "[string \"x=1\"]");
    // A source chunk shows only its first line, with "..." marking the cut.
    luaO_chunkid(out, "-- qubi-6 header\nx=1", sizeof out);
    EXPECT_STREQ(out, "[string \"-- qubi-6 header...\"]");
    std::string big(100, 'b');
    luaO_chunkid(out, big.c_str(), sizeof out);
    // Nine characters of `[string "`, 45 'b', "..." and `"]` make 59 characters plus the
    // terminator, filling the 60 bytes exactly.
    EXPECT_EQ(std::string(out), "[string \"" + std::string(45, 'b') + "...\"]");
}

// The allocator follows the lua_Alloc rule: a new size of zero frees the block and returns null,
// and any other size reallocates.
void* test_alloc(void*, void* block, size_t, size_t size) {
    if (size == 0) {
        free(block);
        return nullptr;
    }
    return realloc(block, size);
}

TEST(Number, MessageFormatter) {
    lua_State* L = lua_newstate(test_alloc, nullptr);
    int x = 0;
    // %d and %f both read 16.16 words: 3 << 16 prints "3", 0x8000 prints "0.5", and the raw word 1
    // (1/65536) prints "0".
    EXPECT_STREQ(luaO_pushfstring(L, "%d|%f|%d", 3 << 16, 0x8000, 1), "3|0.5|0");
    // A null string argument prints as "(null)" instead of being dereferenced, and "%%" gives one
    // percent sign.
    EXPECT_STREQ(luaO_pushfstring(L, "%s %s %c%%", "a", (const char*)nullptr, 'z'), "a (null) z%");
    std::string p = luaO_pushfstring(L, "%p", (void*)&x);
    char expected[32];
    // The expected pointer text is "0x" followed by the low 32 bits of the address in hex.
    snprintf(expected, sizeof expected, "0x%x", unsigned(uintptr_t(&x)));
    EXPECT_EQ(p, expected);
    // An unknown option raises a run-time error, so the call is made inside luaD_rawrunprotected,
    // which returns LUA_ERRRUN and leaves the message on the stack.
    int status = luaD_rawrunprotected(
        L, [](lua_State* L, void*) { luaO_pushfstring(L, "%q", 1); }, nullptr);
    EXPECT_EQ(status, LUA_ERRRUN);
    EXPECT_STREQ(lua_tostring(L, -1), "invalid option '%q' to 'lua_pushfstring'");
    lua_close(L);
}

} // namespace
