// Placeholders until fonts and the key-code viewer arrive.
#include "tesk.h"

#include <cstdlib>

int tesk_text_init() {
    return 0;
}
int tesk_text_exit() {
    return 0;
}

void do_scancode_tester() {
    tesk_init();
    tesk_state.scancode_viewer = 1;
    exit(0);
}
