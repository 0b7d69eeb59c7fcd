// Placeholders until key and mouse state, fonts and the random generator arrive.
#include "tesk.h"

#include <atomic>
#include <cstdlib>

int tesk_text_init() {
    return 0;
}
int tesk_text_exit() {
    return 0;
}
// The shared generator, placeholder until the framework maths arrive. The two words are
// atomics because the mixer's noise draws from it on the audio thread.
static std::atomic<uint32_t> m_high{0x60009755u}, m_low{0xDEADBEEFu};

void tesk_srand(uint32_t seed) {
    if (seed == 0) seed = 0xDEADBEEFu;
    m_low = seed;
    m_high = seed ^ 0xBEAD29BAu;
}

static uint32_t tesk_rand() {
    uint32_t high = m_high.load(std::memory_order_relaxed);
    high = ((high << 16) | (high >> 16)) + m_low.load(std::memory_order_relaxed);
    m_high.store(high, std::memory_order_relaxed);
    m_low.store(m_low.load(std::memory_order_relaxed) + high, std::memory_order_relaxed);
    return high;
}

uint32_t tesk_random(uint32_t n) {
    return n == 0 ? 0 : tesk_rand() % n;
}

void do_scancode_tester() {
    tesk_init();
    tesk_state.scancode_viewer = 1;
    exit(0);
}
