// The console helpers the engine calls upward: 16.16 arithmetic beyond +/-, shifts,
// rotations, memory reads, the CPU charge and the code-tab line mapping.
#pragma once

#include <cstdint>

// The multiply and the modulo are defined here, so that the instruction loop inlines them.
// They work on raw bit patterns in unsigned and 64-bit words so that overflow wraps by
// definition; cartridges depend on the exact bits.
inline int32_t q6_fmul(int32_t a, int32_t b) {
    int64_t p = int64_t(a) * int64_t(b); // fits: |a*b| <= 2^62
    return int32_t(uint32_t(uint64_t(p >> 16)));
}

inline int32_t q6_fmod(int32_t a, int32_t b) {
    if (b == 0) return 0;
    // m = |b| as an unsigned word, so 0x80000000 stands for 2^31.
    uint32_t m = b < 0 ? 0u - uint32_t(b) : uint32_t(b);
    if (a >= 0) return int32_t(uint32_t(a) % m);
    // The residue of a negative a: reduce |a| (0x80000000 reads as 2^31 unsigned), then
    // fold back into [0, m).
    uint32_t t = (0u - uint32_t(a)) % m;
    return int32_t(t == 0 ? 0u : m - t);
}

int32_t q6_fdiv(int32_t a, int32_t b);
int32_t q6_fpow(int32_t x, int32_t y);
int32_t qubi6_shl(int32_t a, int32_t n);
int32_t qubi6_ashr(int32_t a, int32_t n);
int32_t qubi6_lshr(int32_t a, int32_t n);
int32_t qubi6_rotl(int32_t a, int32_t n);
int32_t qubi6_rotr(int32_t a, int32_t n);
// "@", "%" and "$": the address and the result are 16.16 values.
int32_t qubi6_peek_1(int32_t a);
int32_t qubi6_peek_2(int32_t a);
int32_t qubi6_peek_4(int32_t a);

// Charges the virtual CPU 2 x n cycles (2 for n = 0; nothing for a negative n).
void spend_cpu(int n);
int find_tab_line(int line, int* tab);
void qubi6_assert_message(const char* text);
