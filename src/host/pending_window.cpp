// Placeholders until the game controllers arrive.
#include "host_window.h"

void tesk_joystick_added(int32_t device) {
    tesk_state.controller_added = device + 0x100;
}
void tesk_joystick_removed(int32_t device) {
    tesk_state.controller_removed = device + 0x100;
}
