// Placeholder until the console random generator arrives: its two state words, which
// registers 0x5f44-0x5f4b view.
#include "console.h"

uint32_t q6_m_high = 0xdeadbeef, q6_m_low = 0x01234567;

uint32_t get_rand_seed(int32_t word) {
    return word == 0 ? q6_m_high : word == 1 ? q6_m_low : 0;
}

void set_rand_seed(int32_t word, uint32_t value) {
    if (word == 0)
        q6_m_high = value;
    else if (word == 1)
        q6_m_low = value;
}
