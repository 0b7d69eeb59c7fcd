// The console helpers the engine calls upward: 16.16 arithmetic beyond +/-, shifts,
// rotations, memory reads, the CPU charge and the code-tab line mapping.
#pragma once

#include <cstdint>

int32_t q6_fmul(int32_t a, int32_t b);
int32_t q6_fdiv(int32_t a, int32_t b);
int32_t q6_fmod(int32_t a, int32_t b);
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
