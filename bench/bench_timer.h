// The timer of one call that every benchmark uses.
#pragma once

#include <chrono>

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
