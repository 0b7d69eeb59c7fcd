// The console's 16.16 arithmetic: the divide, power, square root, shift and rotate helpers
// behind the language's operators and the maths bindings (the engine's header holds the
// multiply and the modulo).
#include "console.h"
#include "tesk.h"

// Every helper works on the raw bit patterns in uint32_t / int64_t so that overflow wraps
// by definition; cartridges depend on the exact bits.

static inline int32_t from_bits(uint32_t v) {
    return (int32_t)v;
}

// Saturates a 64-bit quotient to the 32-bit range. The negative limit is 0x80000001, not
// INT32_MIN, so both limits have the same magnitude. Example: 0x7FFFFFFF / 0x8000 (0.5) gives
// about 0xFFFFFFFE, which clamps to 0x7FFFFFFF.
static inline int32_t clamp_quotient(int64_t q) {
    if (q >= 0x7FFFFFFFLL) return 0x7FFFFFFF;
    if (q <= -0x7FFFFFFFLL) return from_bits(0x80000001u);
    return (int32_t)q;
}

static int32_t fdiv_wide(int32_t a, int32_t b) {
    // Dividing by zero gives the saturated value for the sign of a, and 0x7FFFFFFF when a is 0.
    if (b == 0) return a < 0 ? from_bits(0x80000001u) : 0x7FFFFFFF;
    int64_t q = ((int64_t)a * 65536) / b; // truncates toward zero
    return clamp_quotient(q);
}

int32_t q6_fdiv(int32_t a, int32_t b) {
    // For a whole divisor, the raw bits of a divided by its integer part already form the 16.16
    // quotient. For example, b = 0x30000 gives a / 3.
    if (b >= 0x10000 && (b & 0xFFFF) == 0) return a / (b >> 16); // divisor >= 1: cannot overflow
    return fdiv_wide(a, b);
}

int32_t q6_fdiv_0_1_12(int32_t a, int32_t b) {
    return fdiv_wide(a, b);
}

// These count which path q6_fdiv_experimental took; nothing else here touches them.
int32_t q6_fdiv_whole_count, q6_fdiv_other_count;

int32_t q6_fdiv_experimental(int32_t a, int32_t b) {
    if (b >= 0x10000 && (b & 0xFFFF) == 0) {
        q6_fdiv_whole_count++;
        return a / (b >> 16);
    }
    q6_fdiv_other_count++;
    return fdiv_wide(a, b);
}

int32_t q6_fsqrt(int32_t a) {
    if (a < 0) return 0;
    // Shifting left by 16 makes the integer root of x the 16.16 root of a. Example: a = 0x40000
    // (4.0) gives x = 0x400000000, whose root is 0x20000 (2.0).
    uint64_t x = (uint64_t)(uint32_t)a << 16;
    // bit starts at the largest power of four not above x.
    uint64_t bit = 1ULL << 62;
    while (bit > x)
        bit >>= 2;
    uint64_t res = 0;
    // This is a digit-by-digit root: each pass settles one result bit, and res ends as
    // floor(sqrt(x)).
    while (bit != 0) {
        if (x >= res + bit) {
            x -= res + bit;
            res = (res >> 1) + bit;
        } else {
            res >>= 1;
        }
        bit >>= 2;
    }
    spend_cpu(8);
    return (int32_t)res;
}

static int32_t reciprocal(int32_t a) {
    // A whole value gives exactly 1/n; for example 0x40000 gives 0x4000 (0.25). Otherwise 2^32 / a
    // is 1/a in 16.16.
    if (a >= 0x10000 && (a & 0xFFFF) == 0) return (int32_t)(0x10000u / ((uint32_t)a >> 16));
    if (a == 0) return 0x7FFFFFFF;
    return clamp_quotient((int64_t)0x100000000LL / a);
}

int32_t q6_fpow(int32_t a, int32_t b) {
    // Any base, 0 included, raised to 0 gives 1.0.
    if (b == 0) return 0x10000;
    uint32_t e = (uint32_t)b;
    if (b < 0) {
        a = reciprocal(a);
        e = 0u - e;
    }
    int32_t result = 0x10000;
    int32_t f = a;
    // Square-and-multiply over the whole part of the exponent. For e = 0x30000, result becomes a
    // times a squared.
    for (uint32_t whole = e >> 16; whole != 0; whole >>= 1) {
        if (whole & 1) result = q6_fmul(result, f);
        f = q6_fmul(f, f);
    }
    // Fraction bits are taken from the top: each step takes another root of a (a^1/2, a^1/4, ...)
    // and multiplies it in when the bit is set. For e = 0x8000, one step multiplies by sqrt(a).
    uint32_t r = e & 0xFFFF;
    int32_t base = a;
    while (r != 0) {
        base = base < 0 ? 0 : q6_fsqrt(base);
        r <<= 1;
        if (r >= 0x10000) {
            result = q6_fmul(result, base);
            r -= 0x10000;
        }
    }
    spend_cpu(8);
    return result;
}

int32_t q6_fpow_0110(int32_t a, int32_t b) {
    // The exponent's whole part is floored and capped at 256; a negative one yields 0.
    int32_t n = b >> 16;
    if (n > 256) n = 256;
    if (n == 0) return 0x10000;
    if (n < 0) return 0;
    int32_t r = a;
    for (int32_t i = 1; i < n; i++)
        r = q6_fmul(r, a);
    spend_cpu(2 * n - 2);
    return r;
}

// One Bakhshali refinement of the whole-number root, all in 16.16 integers.
static int32_t bakhshali_root(int32_t a) {
    if (a <= 0) return 0;
    // Larger inputs answer 181.0.
    if (a > 0x7FF8FFFF) return 0xB50000;
    if (a < 0x10000) { // below 1.0 the whole-number guess is 0: go through the reciprocal
        int32_t r = bakhshali_root(q6_fdiv(0x10000, a));
        return r == 0 ? 0 : q6_fdiv(0x10000, r);
    }
    int64_t whole = a >> 16;
    int64_t n = 1;
    // Finds the largest n with n*n not above the whole part.
    while ((n + 1) * (n + 1) <= whole)
        n++;
    int64_t guess = n << 16;
    // Example a = 0x20000 (2.0): n = 1, d = 0x10000, p = 0x8000, refined = 0x18000, pp = 0x4000,
    // and the result is 0x18000 - 0x1555 = 0x16AAB (about 1.4167).
    int64_t d = (int64_t)a - ((n * n) << 16);
    int64_t p = (d << 16) / (2 * guess);
    int64_t refined = guess + p;
    int64_t pp = (p * p) >> 16;
    return (int32_t)(refined - (pp << 16) / (2 * refined));
}

int32_t fsqrt_Bakhsali(int32_t a) {
    spend_cpu(8);
    return bakhshali_root(a);
}

int32_t fatan2(int32_t dx, int32_t dy) {
    return ftan2(dx, dy);
}

// ---- shifts and rotations: the count's whole part, floored ----

static inline int32_t whole_count(int32_t count) {
    // The arithmetic shift floors, so -0.5 counts as -1.
    return count >> 16;
}

int32_t qubi6_shl(int32_t a, int32_t count) {
    if (count >= 0) {
        // Counts of 32.0 or more shift every bit out.
        if (count >= 0x200000) return 0;
        return from_bits((uint32_t)a << whole_count(count));
    }
    // Counts below -31.0 floor to -32 or less and also clear every bit.
    if (count < -0x1F0000) return 0;
    return from_bits((uint32_t)a >> -whole_count(count));
}

int32_t qubi6_lshr(int32_t a, int32_t count) {
    if (count >= 0) {
        if (count >= 0x200000) return 0;
        return from_bits((uint32_t)a >> whole_count(count));
    }
    if (count < -0x1F0000) return 0;
    return from_bits((uint32_t)a << -whole_count(count));
}

int32_t qubi6_ashr(int32_t a, int32_t count) {
    if (count >= 0) {
        // A count of 32 or more leaves only the sign fill.
        if (count >= 0x200000) return a < 0 ? -1 : 0;
        return a >> whole_count(count); // arithmetic on signed values in C++20
    }
    if (count < -0x1F0000) return 0;
    return from_bits((uint32_t)a << -whole_count(count));
}

static inline uint32_t rotate_left(uint32_t v, uint32_t n) {
    n &= 31;
    return n == 0 ? v : (v << n) | (v >> (32 - n));
}

int32_t qubi6_rotl(int32_t a, int32_t count) {
    // Only the whole count modulo 32 matters; 33.0 rotates by 1.
    return from_bits(rotate_left((uint32_t)a, (uint32_t)whole_count(count) & 31));
}

int32_t qubi6_rotr(int32_t a, int32_t count) {
    // Rotating right by n is rotating left by 32 - n; a count of 0 stays 0 through the final mask.
    return from_bits(rotate_left((uint32_t)a, (32 - ((uint32_t)whole_count(count) & 31)) & 31));
}
