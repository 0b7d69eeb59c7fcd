// The tracked allocator and the string helpers.
#include "tesk.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>

#ifdef QUBI6_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

const tmem_header* header(void* block) {
    // The header takes the 8 bytes before each returned block and holds the marker and the
    // recorded size.
    return reinterpret_cast<tmem_header*>(static_cast<char*>(block) - 8);
}

bool all_zero(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; i++)
        if (b[i]) return false;
    return true;
}

TEST(Allocator, SizesZeroingAndCounting) {
    int32_t mallocs = tesk_total_mallocs;
    void* m = tesk_malloc(0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(header(m)->marker, TMEM_MARKER);
    // A zero-byte request still gets 16 bytes, because tesk_malloc adds 16 bytes of slack to the
    // recorded size.
    EXPECT_EQ(header(m)->size, 16u);
#ifdef QUBI6_ASAN
    EXPECT_EQ(__asan_region_is_poisoned(m, 16), m); // the slack is hidden, see below
#else
    // Outside sanitizer builds, that slack comes back zeroed.
    EXPECT_TRUE(all_zero(m, 16));
#endif
    // calloc of zero gives null but, like the malloc above, is still counted, hence the difference
    // of 2.
    EXPECT_EQ(tesk_calloc(0), nullptr);
    EXPECT_EQ(tesk_total_mallocs - mallocs, 2);

    void* c = tesk_calloc(10);
    // calloc records exactly the requested size, with no slack.
    EXPECT_EQ(header(c)->size, 10u);
    EXPECT_TRUE(all_zero(c, 10));
    tesk_free(c);
    tesk_free(m);
}

TEST(Allocator, LimitIsNotCounted) {
    int32_t mallocs = tesk_total_mallocs;
    // With slack, 0x40000000 - 15 becomes 0x40000001, the same size this calloc asks for. Both are
    // refused without being counted.
    EXPECT_EQ(tesk_malloc(0x40000000 - 15), nullptr);
    EXPECT_EQ(tesk_calloc(0x40000001), nullptr);
    EXPECT_EQ(tesk_total_mallocs, mallocs);
    // A length that wraps past 4 GiB counts, but gives nothing.
    EXPECT_EQ(tesk_malloc(0xFFFFFFF0u), nullptr);
    EXPECT_EQ(tesk_total_mallocs, mallocs + 1);
}

TEST(Allocator, FreeAccounting) {
    int32_t bytes = tesk_total_malloced, frees = tesk_total_deallocs;
    void* b = tesk_malloc(100);
    // 100 requested bytes plus 16 of slack make 116 counted bytes.
    EXPECT_EQ(tesk_total_malloced - bytes, 116);
    tesk_free(b);
    EXPECT_EQ(tesk_total_malloced, bytes);
    EXPECT_EQ(tesk_total_deallocs - frees, 1);
    tesk_free(nullptr);
    EXPECT_EQ(tesk_total_deallocs - frees, 1);
}

TEST(Allocator, DeferredDeallocKeepsBlock) {
    void* b = tesk_malloc(8);
    int32_t frees = tesk_total_deallocs;
    // With deferred dealloc, free keeps the marker and counts nothing. The second free, with the
    // flag off, releases the block.
    tconfig.deferred_dealloc = 1;
    tesk_free(b);
    tconfig.deferred_dealloc = 0;
    EXPECT_EQ(header(b)->marker, TMEM_MARKER);
    EXPECT_EQ(tesk_total_deallocs, frees);
    tesk_free(b);
}

TEST(Allocator, BadMarkerIsReportedNotReleased) {
    uint8_t fake[32] = {};
    testing::internal::CaptureStdout();
    // A zeroed fake block fails the marker check, so the free prints a failure line to stdout and
    // releases nothing.
    tesk_free(fake + 8);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "tesk_free fail 0 0\n");
}

TEST(Allocator, ReallocKeepsDataAndGrowsNullAsMalloc) {
    auto* b = static_cast<char*>(tesk_realloc(nullptr, 4));
    // A null block makes realloc act as malloc: 4 + 16 = 20.
    EXPECT_EQ(header(b)->size, 20u);
    memcpy(b, "abc", 4);
    b = static_cast<char*>(tesk_realloc(b, 1000));
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(b, "abc");
    // Growing records exactly 1000, with no slack, while the old bytes carry over.
    EXPECT_EQ(header(b)->size, 1000u);
    tesk_free(b);
}

#ifdef QUBI6_ASAN
// Sanitizer builds hand out exactly the bytes asked for: the byte after them is reported,
// while the size fields and counts still include tesk_malloc's slack.
TEST(Allocator, SanitizersSeeThePastTheEndByte) {
    for (uint32_t length : {0u, 1u, 7u, 8u, 13u, 100u}) {
        int32_t bytes = tesk_total_malloced;
        auto* m = static_cast<char*>(tesk_malloc(length));
        EXPECT_EQ(header(m)->size, length + 16);
        EXPECT_EQ(tesk_total_malloced - bytes, (int32_t)length + 16);
        // The requested bytes are addressable, while the first slack byte and the last one, at
        // length + 15, are poisoned.
        EXPECT_EQ(__asan_region_is_poisoned(m, length), nullptr) << length;
        EXPECT_TRUE(__asan_address_is_poisoned(m + length)) << length;
        EXPECT_TRUE(__asan_address_is_poisoned(m + length + 15)) << length;
        // Growing by 3 moves the poisoned edge to length + 3.
        auto* g = static_cast<char*>(tesk_realloc(m, (int32_t)length + 3));
        EXPECT_EQ(__asan_region_is_poisoned(g, length + 3), nullptr) << length;
        EXPECT_TRUE(__asan_address_is_poisoned(g + length + 3)) << length;
        tesk_free(g);
        EXPECT_EQ(tesk_total_malloced, bytes);
        if (length == 0) continue;
        auto* c = static_cast<char*>(tesk_calloc(length));
        EXPECT_TRUE(__asan_address_is_poisoned(c + length)) << length;
        tesk_free(c);
    }
}
#endif

TEST(Strings, Helpers) {
    char hay[] = "Hello World";
    EXPECT_EQ(tesk_strcasestr(hay, "WORLD"), hay + 6);
    EXPECT_EQ(tesk_strcasestr(hay, ""), hay);
    EXPECT_EQ(tesk_strcasestr(hay, "planet"), nullptr);

    EXPECT_STREQ(tesk_trim("  abc \n"), "abc");
    // Control and high bytes such as 0x01, 0x80 and 0xff are trimmed along with whitespace.
    EXPECT_STREQ(tesk_trim("\x01\x80x y\xff"), "x y");
    EXPECT_STREQ(tesk_trim(""), "");

    for (int v = 0; v < 64; v++)
        EXPECT_EQ(tesk_ascii_to_int6(tesk_int6_to_ascii(v)), v);
    // Out-of-range inputs in either direction give 0.
    EXPECT_EQ(tesk_int6_to_ascii(64), 0);
    EXPECT_EQ(tesk_ascii_to_int6('!'), 0);
    EXPECT_EQ(tesk_ascii_to_int6(200), 0);

    char same[] = "x";
    EXPECT_EQ(tesk_strcpy(same, same), same);
    char small[4];
    // The copy is cut to size - 1 = 3 characters plus the terminator.
    tesk_strlcpy(small, "abcdef", sizeof small);
    EXPECT_STREQ(small, "abc");
}

} // namespace
