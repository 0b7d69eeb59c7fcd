// Measures the console's block copy and fill against the byte-by-byte peek and poke
// they must equal: screen to sprite sheet, upper memory to screen, user data, and a
// screen fill, reported per call and as the ratio to the byte-by-byte form.
#include <chrono>
#include <cstdio>
#include <vector>

#include "console.h"
#include "bench_support.h"

namespace {

struct owned_bitmap {
    std::vector<uint8_t> pixels = std::vector<uint8_t>(128 * 128);
    std::vector<uint8_t*> rows = std::vector<uint8_t*>(128);
    tbitmap bitmap{};
    explicit owned_bitmap(int32_t h) {
        pixels.resize((size_t)(128 * h));
        rows.resize((size_t)h);
        for (int32_t y = 0; y < h; y++)
            rows[(size_t)y] = pixels.data() + y * 128;
        bitmap = {128, h, 8, pixels.data(), rows.data(), 0, 0, 128, 0, h};
    }
};

template <typename F> double microseconds_per_call(F f) {
    const int calls = 2000;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; i++)
        f();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() /
           calls;
}

struct workload {
    const char* name;
    int32_t destination, source, n;
    bool fill;
};

const workload workloads[] = {
    {"screen to sprites", 0x0000, 0x6000, 0x2000, false},
    {"upper to screen", 0x6000, 0x8000, 0x2000, false},
    {"user data", 0x4300, 0x4380, 0x1000, false},
    {"screen fill", 0x6000, 0x11, 0x2000, true},
};

} // namespace

// A program below the shell brings its own application callbacks; nothing runs them here.
int main() {
    owned_bitmap gfx(128), map(64), screen(128);
    static qubi6_cart cart{};
    cart.gfx = cart.gfx_view = &gfx.bitmap;
    cart.map = &map.bitmap;
    qstate.ram_cart = &cart;
    qstate.draw_target = &screen.bitmap;
    for (int32_t a = 0; a < 0x10000; a++)
        if (a < ADDR_CART_DATA || a >= ADDR_SCREEN) qubi6_poke(&qstate, &cart, a, a * 7);

    for (const workload& w : workloads) {
        double fast, simple;
        if (w.fill) {
            fast = microseconds_per_call([&] { qubi6_memset(&qstate, &cart, w.destination, w.source, w.n); });
            simple = microseconds_per_call(
                [&] { qubi6_memset_simple(&qstate, &cart, w.destination, w.source, w.n); });
        } else {
            fast = microseconds_per_call([&] { qubi6_memcpy(&qstate, &cart, w.destination, w.source, w.n); });
            simple = microseconds_per_call(
                [&] { qubi6_memcpy_simple(&qstate, &cart, w.destination, w.source, w.n); });
        }
        std::printf("%-18s %5d bytes %8.2f us  byte by byte %8.2f us  ratio %5.1fx\n", w.name, w.n, fast,
                    simple, simple / fast);
    }
    return 0;
}
