// The console runtime's helpers that the engine calls upward: the 16.16 arithmetic, the
// memory reads and the CPU charge. The console provides them; the engine never includes
// the console's headers.
#pragma once

#include <cstdint>

int32_t q6_fmul(int32_t a, int32_t b);
int32_t q6_fdiv(int32_t a, int32_t b);
int32_t q6_fmod(int32_t a, int32_t b);
int32_t q6_fpow(int32_t a, int32_t b);
int32_t qubi6_shl(int32_t a, int32_t count);
int32_t qubi6_lshr(int32_t a, int32_t count);
int32_t qubi6_ashr(int32_t a, int32_t count);
int32_t qubi6_rotl(int32_t a, int32_t count);
int32_t qubi6_rotr(int32_t a, int32_t count);
int32_t qubi6_peek_1(int32_t a);
int32_t qubi6_peek_2(int32_t a);
int32_t qubi6_peek_4(int32_t a);
void spend_cpu(int32_t n);
