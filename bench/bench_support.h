// What every benchmark program shares: the application callbacks the framework calls by
// name (a benchmark has none), and the call timer. Include it from one file only.
#pragma once

#include "bench_timer.h"

int tesk_main_init(int, char**) {
    return 0;
}
int tesk_main_update() {
    return 0;
}
int tesk_main_draw() {
    return 0;
}
int tesk_main_exit() {
    return 0;
}
