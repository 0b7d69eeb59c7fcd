// The framework's fixed-point maths, trigonometry tables, hash, matrices and generator.
#include "tesk.h"

#include <gtest/gtest.h>

namespace {

TEST(FixMath, MultiplyAndDivide) {
    // 16.16 fixed point: 0x18000 is 1.5 and 0x20000 is 2.0, so their product is 3.0.
    EXPECT_EQ(tesk_fmul(0x18000, 0x20000), 0x30000);
    // The true product, -1/65536, comes out as -1 and not 0, so the product rounds down.
    EXPECT_EQ(tesk_fmul(-1, 1), -1);
    // Division by zero and overflow both saturate to ±0x7FFFFFFF by sign, and INT32_MIN also gives
    // -0x7FFFFFFF.
    EXPECT_EQ(tesk_fdiv(0x10000, 0), 0x7FFFFFFF);
    EXPECT_EQ(tesk_fdiv(-0x10000, 0), -0x7FFFFFFF);
    EXPECT_EQ(tesk_fdiv(0x7FFF0000, 0x8000), 0x7FFFFFFF);
    EXPECT_EQ(tesk_fdiv(INT32_MIN, 0x8000), -0x7FFFFFFF);
    EXPECT_EQ(tesk_fdiv(0x30000, 0x20000), 0x18000);
}

TEST(FixMath, Trigonometry) {
    // A quarter turn is index 4096 in the table but 16384 in the functions' angle units.
    EXPECT_EQ(cos_val[0], 65536);
    EXPECT_EQ(cos_val[4096], 0);
    EXPECT_EQ(atan_val[2048], 8192);
    struct Case {
        int32_t (*fn)(int32_t);
        int32_t in, out;
    } cases[] = {
        {fcos, 0, 65536},    {fcos, 16384, 0},         {fcos, 32768, -65536}, {fcos, 49152, 0},
        {fcos, 8192, 46341}, {fcos, 65537, 65536},     {fcos, -1, 65536},     {fsin, 16384, -65536},
        {fsin, 0, 0},        {fsin, 49152, 65536},     {ftan, 65536, 8192},   {ftan, -65536, -8192},
        {ftan, 0, 0},        {ftan, INT32_MAX, 16384},
    };
    // Angles wrap modulo 65536, and fsin is negative at a quarter turn. ftan turns a 16.16 ratio
    // into an angle, with 1.0 giving an eighth turn.
    for (const Case& c : cases)
        EXPECT_EQ(c.fn(c.in), c.out) << c.in;
    EXPECT_EQ(fcos(1), fcos(65537));
    EXPECT_EQ(ftan2(1, 0), 0);
    EXPECT_EQ(ftan2(0, -1), 16384);
    EXPECT_EQ(ftan2(-1, 0), 32768);
    EXPECT_EQ(ftan2(0, 1), 49152);
    EXPECT_EQ(ftan2(0x10000, -0x10000), 8192);
    // A zero vector yields a quarter turn instead of failing.
    EXPECT_EQ(ftan2(0, 0), 16384);
}

TEST(FixMath, DistanceAndHash) {
    EXPECT_EQ(fdist(3, -4), 5);
    EXPECT_EQ(fdist(INT32_MIN, 0), INT32_MIN); // 2^31 wraps; no undefined negation
    EXPECT_EQ((uint32_t)tesk_mangle_int32(0), 0x73F07DCAu);
}

TEST(FixMath, Matrices) {
    tmatrix a, b, m;
    tvector scale = {2, 2, 2}, angle = {0.3f, -0.7f, 1.1f}, pos = {1, 2, 3};
    // The inverse must undo the scale of 2 as well as the rotation and the offset.
    tesk_get_transformation_matrix(&a, &scale, &angle, &pos);
    tvector v = {0.5f, -1.5f, 4}, w, back;
    tesk_apply_matrix(&a, &v, &w);
    tesk_apply_matrix_inverse(&a, &w, &back);
    EXPECT_NEAR(back.x, v.x, 1e-4);
    EXPECT_NEAR(back.y, v.y, 1e-4);
    EXPECT_NEAR(back.z, v.z, 1e-4);

    tvector axis = {0, 0, 3};
    tesk_get_vector_rotation_matrix(&b, &axis, 0.5f);
    EXPECT_FLOAT_EQ(axis.z, 1);
    // This entry breaks pure rotation, so the product is tested on a general matrix.
    b.m[9] = 5;
    // m applies a first and then b, as the two steps below do.
    tesk_matrix_mul(&a, &b, &m);
    tvector direct, through;
    tesk_apply_matrix(&a, &v, &direct);
    // The same vector goes in and out, so in-place use must work.
    tesk_apply_matrix(&b, &direct, &direct);
    tesk_apply_matrix(&m, &v, &through);
    EXPECT_NEAR(direct.x, through.x, 1e-4);
    EXPECT_NEAR(direct.y, through.y, 1e-4);
    EXPECT_NEAR(direct.z, through.z, 1e-4);

    tvector zero = {0, 0, 0};
    // Normalising a zero vector falls back to y = 1.
    tesk_normalize(&zero);
    EXPECT_EQ(zero.y, 1);
    tvector x = {1, 0, 0}, y = {0, 1, 0}, z;
    tesk_cross_product(&x, &y, &z);
    EXPECT_EQ(z.z, 1);
    tesk_get_identity_matrix(&m);
    tesk_apply_matrix(&m, &v, &w);
    EXPECT_EQ(w.y, v.y);
}

TEST(FixMath, RandomGenerator) {
    tesk_srand(0);
    uint32_t h, l;
    tesk_random_get_seeds(&h, &l);
    EXPECT_EQ(h, 0x60009755u);
    EXPECT_EQ(l, 0xDEADBEEFu);
    // A range of 0 gives 0.
    EXPECT_EQ(tesk_random(0), 0u);
    EXPECT_EQ(tesk_rand(), 0x76031EEFu);
    EXPECT_EQ(tesk_rand(), 0x73A053E1u);
    EXPECT_EQ(tesk_rand(), 0x1C32A55Fu);

    tesk_random_save();
    uint32_t first[3];
    for (uint32_t& v : first)
        v = tesk_random(1000);
    // Restoring replays the draws made since the save.
    tesk_random_restore();
    for (uint32_t v : first)
        EXPECT_EQ(tesk_random(1000), v);
}

} // namespace
