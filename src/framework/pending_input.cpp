// Placeholders until key and mouse state, fonts and the random generator arrive.
#include "tesk.h"

#include <cstdlib>

int tesk_mouse_init() {
    return 0;
}
int tesk_text_init() {
    return 0;
}
int tesk_text_exit() {
    return 0;
}
void tesk_srand(uint32_t seed) {}

void do_scancode_tester() {
    tesk_init();
    tesk_state.scancode_viewer = 1;
    exit(0);
}
