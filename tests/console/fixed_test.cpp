// The console's 16.16 arithmetic helpers and random generator.
#include "console.h"
#include "lua.h"

#include <gtest/gtest.h>

namespace {

// One row of the table: the helper under test, two 16.16 operands and the expected result, all
// given as raw bit patterns so values such as 0x80000000 need no casts; what labels a failing row.
struct BinaryCase {
    const char* what;
    int32_t (*fn)(int32_t, int32_t);
    uint32_t a, b, expected;
};

// The rows cover the limits. Division by zero saturates by the dividend's sign: 1/0 gives
// 0x7FFFFFFF, -1/0 gives 0x80000001 and 0/0 gives the positive limit. max*2 wraps instead of
// saturating. Each fmod row with a nonzero divisor gives a non-negative remainder, and x%0 gives
// 0. A shift count keeps only its floored integer part: 0.5 shifts by 0, and -0.5 floors to -1, so
// 4 shifted left by -0.5 becomes 4>>1 = 2.
TEST(ConsoleFixed, BinaryOperations) {
    const BinaryCase cases[] = {
        {"1/0", q6_fdiv, 0x10000, 0, 0x7FFFFFFF},
        {"-1/0", q6_fdiv, 0xFFFF0000, 0, 0x80000001},
        {"0/0", q6_fdiv, 0, 0, 0x7FFFFFFF},
        {"max/0.5", q6_fdiv, 0x7FFFFFFF, 0x8000, 0x7FFFFFFF},
        {"min/0.5", q6_fdiv, 0x80000000, 0x8000, 0x80000001},
        {"min/-1", q6_fdiv, 0x80000000, 0xFFFF0000, 0x7FFFFFFF},
        {"10/2", q6_fdiv, 0xA0000, 0x20000, 0x50000},
        {"10/-2", q6_fdiv, 0xA0000, 0xFFFE0000, 0xFFFB0000},
        {"-7 raw/2 truncates", q6_fdiv, 0xFFFFFFF9, 0x20000, 0xFFFFFFFD},
        {"0.25*0.25", q6_fmul, 0x4000, 0x4000, 0x1000},
        {"max*2 wraps", q6_fmul, 0x7FFFFFFF, 0x20000, 0xFFFFFFFE},
        {"-1raw*1raw floors", q6_fmul, 0xFFFFFFFF, 1, 0xFFFFFFFF},
        {"256*256", q6_fmul, 0x1000000, 0x1000000, 0},
        {"-1%3", q6_fmod, 0xFFFF0000, 0x30000, 0x20000},
        {"5.5%-2", q6_fmod, 0x58000, 0xFFFE0000, 0x18000},
        {"5%-3", q6_fmod, 0x50000, 0xFFFD0000, 0x20000},
        {"-5%3", q6_fmod, 0xFFFB0000, 0x30000, 0x10000},
        {"x%0", q6_fmod, 0x12345, 0, 0},
        {"min%3", q6_fmod, 0x80000000, 0x30000, 0x10000}, // -32768 = -10923*3 + 1
        {"-1raw%min", q6_fmod, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF},
        {"1 shl 31", qubi6_shl, 1, 0x1F0000, 0x80000000},
        {"1 shl 32", qubi6_shl, 1, 0x200000, 0},
        {"1 shl -1", qubi6_shl, 1, 0xFFFF0000, 0},
        {"1.0 shl 31", qubi6_shl, 0x10000, 0x1F0000, 0},
        {"1.0 shl -1", qubi6_shl, 0x10000, 0xFFFF0000, 0x8000},
        {"shl by 0.5", qubi6_shl, 3, 0x8000, 3},
        {"shl by -0.5", qubi6_shl, 4, 0xFFFF8000, 2},
        {"shl below -31", qubi6_shl, 0x80000000, 0xFFE00000, 0},
        {"min ashr 40", qubi6_ashr, 0x80000000, 0x280000, 0xFFFFFFFF},
        {"1.0 ashr 1", qubi6_ashr, 0x10000, 0x10000, 0x8000},
        {"ashr by -1", qubi6_ashr, 0x10000, 0xFFFF0000, 0x20000},
        {"min lshr 40", qubi6_lshr, 0x80000000, 0x280000, 0},
        {"min lshr 1", qubi6_lshr, 0x80000000, 0x10000, 0x40000000},
        {"lshr by -1", qubi6_lshr, 1, 0xFFFF0000, 2},
        {"rotl 32", qubi6_rotl, 0x12345678, 0x200000, 0x12345678},
        {"rotl 0", qubi6_rotl, 0x12345678, 0, 0x12345678},
        {"rotl 16", qubi6_rotl, 0x10000, 0x100000, 1},
        {"rotl -1", qubi6_rotl, 0x10001, 0xFFFF0000, 0x80008000},
        {"rotr 1", qubi6_rotr, 0x10001, 0x10000, 0x80008000},
        {"rotr -1", qubi6_rotr, 0x80000000, 0xFFFF0000, 1},
    };
    // The int32 result is cast back to uint32 so the comparison with the expected pattern is
    // bitwise.
    for (const BinaryCase& c : cases)
        EXPECT_EQ((uint32_t)c.fn((int32_t)c.a, (int32_t)c.b), c.expected) << c.what;
}

// Each row resets the cycle counter first, so the count read afterwards is what this one q6_fpow
// call charged. Within these rows, 2^-1 and 3^2 charge 16, each root taken for a fractional
// exponent adds 16 (2^0.5 charges 32, 2^0.25 charges 48), and b = 0 charges nothing.
TEST(ConsoleFixed, PowerAndRootChargeTheCpu) {
    struct Case {
        uint32_t a, b, expected;
        int64_t cycles;
    } cases[] = {
        {0x20000, 0, 0x10000, 0},          // b = 0 charges nothing
        {0, 0, 0x10000, 0},                // 0^0
        {0x20000, 0xFFFF0000, 0x8000, 16}, // 2^-1
        {0x40000, 0x8000, 0x20000, 32},    // one root and the final charge
        {0x20000, 0x8000, 0x16A09, 32},    // 2^0.5
        {0xFFF80000, 0x8000, 0, 16},       // negative base with a fraction: no root taken
        {0, 0xFFFF0000, 0x7FFFFFFF, 16},   // 0^-1
        {0x30000, 0x20000, 0x90000, 16},   // 3^2
        {0x20000, 0x4000, 0x1306F, 48},    // 2^0.25: two roots
    };
    for (const Case& c : cases) {
        lua_reset_cpu_cycles();
        EXPECT_EQ((uint32_t)q6_fpow((int32_t)c.a, (int32_t)c.b), c.expected) << std::hex << c.a << "^" << c.b;
        EXPECT_EQ(lua_get_cpu_cycles(), c.cycles) << std::hex << c.a << "^" << c.b;
    }
    // A negative argument returns 0 and charges nothing, while the roots of 2 and 0 together
    // charge 32.
    lua_reset_cpu_cycles();
    EXPECT_EQ(q6_fsqrt(-0x10000), 0);
    EXPECT_EQ(lua_get_cpu_cycles(), 0);
    EXPECT_EQ(q6_fsqrt(0x20000), 0x16A09);
    EXPECT_EQ(q6_fsqrt(0), 0);
    EXPECT_EQ(lua_get_cpu_cycles(), 32);
    // 0xB504F3 is about 181.02 in 16.16, the root of the largest value.
    EXPECT_EQ(q6_fsqrt(0x7FFFFFFF), 0xB504F3);
}

TEST(ConsoleFixed, UnusedVariants) {
    EXPECT_EQ(q6_fdiv_0_1_12(0xA0000, 0x20000), 0x50000);
    EXPECT_EQ(q6_fdiv_0_1_12(-0x10000, 0), (int32_t)0x80000001);
    // The counters are read first, so the check is on how far each one moved and not on its
    // absolute value: one division by a whole 2 and one by 0.5.
    int32_t whole = q6_fdiv_whole_count, other = q6_fdiv_other_count;
    EXPECT_EQ(q6_fdiv_experimental(0xA0000, 0x20000), 0x50000);
    EXPECT_EQ(q6_fdiv_experimental(0xA0000, 0x8000), 0x140000);
    EXPECT_EQ(q6_fdiv_whole_count, whole + 1);
    EXPECT_EQ(q6_fdiv_other_count, other + 1);
    lua_reset_cpu_cycles();
    EXPECT_EQ(q6_fpow_0110(0x20000, 0x30000), 0x80000);
    EXPECT_EQ(lua_get_cpu_cycles(), 8); // spend_cpu(2n - 2)
    EXPECT_EQ(q6_fpow_0110(0x20000, 0), 0x10000);
    EXPECT_EQ(q6_fpow_0110(0x20000, -0x10000), 0);
    lua_reset_cpu_cycles();
    EXPECT_EQ(fsqrt_Bakhsali(0x40000), 0x20000);
    EXPECT_EQ(lua_get_cpu_cycles(), 16);
    EXPECT_EQ(fsqrt_Bakhsali(0), 0);
    // Unlike q6_fsqrt, this root of the largest value has no fractional bits.
    EXPECT_EQ(fsqrt_Bakhsali(0x7FFFFFFF), 0xB50000);
    EXPECT_EQ(fsqrt_Bakhsali(0x20000), 92843); // 17/12: one refinement of the guess 1
    EXPECT_NEAR(fsqrt_Bakhsali(0x4000), 0x8000, 8); // root of 0.25 through the reciprocal
}

TEST(ConsoleFixed, RandomGenerator) {
    // The two state words are written directly, so every later expectation follows from known
    // seeds.
    q6_m_high = 0x11111111;
    q6_m_low = 0x22222222;
    // A range of 0 returns 0 and leaves the state untouched, as the seed reads below confirm.
    EXPECT_EQ(qubi6_random(0), 0u);
    EXPECT_EQ(get_rand_seed(0), 0x11111111u);
    EXPECT_EQ(get_rand_seed(1), 0x22222222u);
    EXPECT_EQ(qubi6_rand(), 0x33333333u); // rotated high + low
    // The low word advances by the value just returned: 0x33333333 + 0x22222222.
    EXPECT_EQ(q6_m_low, 0x55555555u);
    // Index 2 is out of range and reads 0, and writing index 5 changes no word.
    EXPECT_EQ(get_rand_seed(2), 0u);
    set_rand_seed(5, 1);
    EXPECT_EQ(q6_m_low, 0x55555555u);

    // Seeding with 0 and with 0xDEADBEEF leaves identical states, which h and l compare.
    qubi6_srand(0);
    uint32_t h = q6_m_high, l = q6_m_low;
    qubi6_srand(0xDEADBEEF);
    EXPECT_EQ(q6_m_high, h);
    EXPECT_EQ(q6_m_low, l);
    // Even after that reseed, a draw with range 10 stays below 10.
    uint32_t first = qubi6_random(10);
    EXPECT_LT(first, 10u);
}

} // namespace
