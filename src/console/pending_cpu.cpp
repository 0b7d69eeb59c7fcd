// Placeholders until the CPU budget and console memory arrive. The stand-in spend_cpu
// only totals the cycles charged, so the arithmetic's charges can be checked.
#include "console.h"

int64_t pending_cycles_charged;

void spend_cpu(int32_t n) {
    if (n < 0) return;
    pending_cycles_charged += n == 0 ? 2 : 2 * (int64_t)n;
}

int32_t qubi6_peek_1(int32_t a) {
    return 0;
}
int32_t qubi6_peek_2(int32_t a) {
    return 0;
}
int32_t qubi6_peek_4(int32_t a) {
    return 0;
}
