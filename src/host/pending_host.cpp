// Placeholders until the host layer's game controllers arrive.
#include "host.h"

int tesk_joystick_init() {
    return 0;
}
int tesk_joystick_exit() {
    return 0;
}
// No controller is connected yet: every slot reads at rest.
int tesk_get_joystick(int32_t index, int32_t* x, int32_t* y, int32_t* buttons) {
    (void)index;
    if (x) *x = 0;
    if (y) *y = 0;
    if (buttons) *buttons = 0;
    return 0;
}
int tesk_count_joysticks() {
    return 0;
}
