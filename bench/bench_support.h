// What every benchmark program shares: the application callbacks the framework calls by
// name (a benchmark has none), and a timer of one call. Include it from one file only.
#pragma once

#include <chrono>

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

// Nanoseconds per call of f, doubling the repetitions until a run takes 0.2 s.
template <typename F> double ns_per_call(F&& f) {
    using clock = std::chrono::steady_clock;
    int n = 1;
    for (;;) {
        auto start = clock::now();
        for (int i = 0; i < n; i++)
            f();
        double ns = std::chrono::duration<double, std::nano>(clock::now() - start).count();
        if (ns > 2e8) return ns / n;
        n *= 2;
    }
}
