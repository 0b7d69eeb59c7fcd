// Placeholders until the host layer's game controllers arrive.
#include "host.h"

int tesk_joystick_init() {
    return 0;
}
int tesk_joystick_exit() {
    return 0;
}
