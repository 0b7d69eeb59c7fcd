// GUI elements. The player shows none; the frame loop still runs the pass.
#include "tesk.h"

int tesk_gui_init() {
    return 0;
}
int tesk_gui_exit() {
    return 0;
}
int tesk_process_gui() {
    return 0;
}
