// The console's span hot path: a full-screen rectangle through draw_hline by whole words
// (plain pattern) and pixel by pixel (transparent pattern), and a large filled circle,
// each compared with memset of the same 16 KiB, the floor any fill pays.
#include "console.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>
#include "bench_support.h"

int main() {
    tbitmap* page = tesk_create_bitmap(128, 128, 8);
    qstate.screen_page[0] = page;
    qstate.memory[ADDR_DRAW_TARGET] = 0x60;
    write_initial_state(&qstate);
    std::vector<uint8_t> block(128 * 128);
    double floor_ns = ns_per_call([&] {
        memset(block.data(), 7, block.size());
        asm volatile("" : : "r"(block.data()) : "memory");
    });
    struct {
        const char* what;
        uint32_t pattern;
        int32_t (*draw)(tbitmap*);
    } cases[] = {
        {"rectfill 128x128, pattern 0x5a5a (words)", 0x5a5a,
         [](tbitmap* t) { return draw_rectfill(t, 0, 0, 127, 127, 0x8c); }},
        {"rectfill 128x128, transparent (pixels)", 0x15a5a,
         [](tbitmap* t) { return draw_rectfill(t, 0, 0, 127, 127, 0x8c); }},
        {"filled circle r 64", 0, [](tbitmap* t) { return draw_filloval(t, 0, 0, 127, 127, 7); }},
        {"line corner to corner", 0, [](tbitmap* t) { return draw_line(t, 0, 0, 127, 127, 7); }},
    };
    for (auto& c : cases) {
        qstate.draw_state[DS_FILL_PATTERN] = (int32_t)c.pattern;
        double ns = ns_per_call([&] {
            c.draw(page);
            asm volatile("" : : "r"(page->pixels) : "memory");
        });
        printf("%-44s %10.0f ns   memset 16 KiB %8.0f ns   ratio %6.2f\n", c.what, ns, floor_ns,
               ns / floor_ns);
    }
    qstate.screen_page[0] = nullptr;
    qstate.draw_target = nullptr;
    tesk_destroy_bitmap(page);
    return 0;
}
