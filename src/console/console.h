// The console runtime: the virtual console that runs a cartridge. Other folders include
// this header only.
#pragma once

#include <cstdint>

// ---- fixed-point arithmetic (16.16 raw words in, raw words out) ----

int32_t q6_fmul(int32_t a, int32_t b);
int32_t q6_fdiv(int32_t a, int32_t b);
int32_t q6_fmod(int32_t a, int32_t b);
int32_t q6_fpow(int32_t a, int32_t b);
int32_t q6_fsqrt(int32_t a);
int32_t fatan2(int32_t dx, int32_t dy);
int32_t qubi6_shl(int32_t a, int32_t count);
int32_t qubi6_lshr(int32_t a, int32_t count);
int32_t qubi6_ashr(int32_t a, int32_t count);
int32_t qubi6_rotl(int32_t a, int32_t count);
int32_t qubi6_rotr(int32_t a, int32_t count);

// Variants that nothing in the player calls.
int32_t q6_fdiv_0_1_12(int32_t a, int32_t b);
int32_t q6_fdiv_experimental(int32_t a, int32_t b);
int32_t q6_fpow_0110(int32_t a, int32_t b);
int32_t fsqrt_Bakhsali(int32_t a);
extern int32_t q6_fdiv_whole_count, q6_fdiv_other_count;

// ---- the console random generator (registers 0x5f44-0x5f4b) ----

extern uint32_t q6_m_high, q6_m_low;

uint32_t qubi6_rand();
uint32_t qubi6_random(uint32_t n);
void qubi6_srand(uint32_t seed);
uint32_t get_rand_seed(int32_t word);
void set_rand_seed(int32_t word, uint32_t value);

// ---- CPU budget ----

// Charges the virtual CPU 2 x n cycles (2 for n = 0; nothing for a negative n).
void spend_cpu(int32_t n);

// ---- memory reads for the language's peek operators ----

int32_t qubi6_peek_1(int32_t a);
int32_t qubi6_peek_2(int32_t a);
int32_t qubi6_peek_4(int32_t a);
