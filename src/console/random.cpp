// The console random generator: two state words, which cartridges also see as the
// registers 0x5f44-0x5f4b.
#include "console.h"

uint32_t q6_m_high = 0xDEADBEEF;
uint32_t q6_m_low = 0x01234567;

static inline uint32_t rotl16(uint32_t v) {
    return (v << 16) | (v >> 16);
}

static void step() {
    // Rotates the high word by 16 bits and adds the low word, then adds the new high word into the
    // low one; every sum wraps modulo 2^32.
    q6_m_high = rotl16(q6_m_high) + q6_m_low;
    q6_m_low += q6_m_high;
}

uint32_t qubi6_rand() {
    step();
    return q6_m_high;
}

uint32_t qubi6_random(uint32_t n) {
    // A zero bound returns 0 without advancing the state.
    if (n == 0) return 0;
    step();
    return q6_m_high % n;
}

void qubi6_srand(uint32_t seed) {
    // A zero seed is treated as 0xDEADBEEF, the high word's starting value, and 32 steps mix the
    // seed before the first draw.
    uint32_t s = seed == 0 ? 0xDEADBEEF : seed;
    q6_m_high = s ^ 0xBEAD29BA;
    q6_m_low = s;
    for (int i = 0; i < 32; i++)
        step();
    spend_cpu(8);
}

uint32_t get_rand_seed(int32_t word) {
    if (word == 0) return q6_m_high;
    if (word == 1) return q6_m_low;
    return 0;
}

void set_rand_seed(int32_t word, uint32_t value) {
    if (word == 0) q6_m_high = value;
    if (word == 1) q6_m_low = value;
}
