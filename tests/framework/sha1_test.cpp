// SHA-1 text against the standard test vectors, including the padding boundaries.
#include "tesk.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>

namespace {

TEST(Sha1, StandardVectors) {
    struct Case {
        std::string message;
        const char* digest;
    } cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        // 56 bytes: the length no longer fits the block, so padding takes a second one.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmno"
         "pqrstno"
         "pqrstu",
         "a49b2446a02c645bf419f995b67091253a04a259"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const Case& c : cases) {
        sha1_hex out;
        EXPECT_EQ(tesk_sha1(c.message.data(), (int32_t)c.message.size(), out), 1);
        EXPECT_STREQ(out, c.digest);
        EXPECT_EQ(strlen(out), 40u);
    }
}

TEST(Sha1, InputAfterTheResultCorruptsTheContext) {
    SHA1Context context;
    SHA1Reset(&context);
    SHA1Input(&context, (const uint8_t*)"abc", 3);
    EXPECT_EQ(SHA1Result(&context), 1);
    EXPECT_EQ(SHA1Result(&context), 1); // a second result changes nothing
    EXPECT_EQ(context.hash[0], 0xa9993e36u);
    SHA1Input(&context, (const uint8_t*)"d", 1);
    EXPECT_EQ(SHA1Result(&context), 0);
}

} // namespace
