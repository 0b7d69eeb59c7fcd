// The screen composition's per-frame work: the page map through the screen palette (plain
// and in the gradient mode), a screen mode, and a whole draw of the back page, each compared
// with memcpy of the same 16 KiB, the floor any copy of the page pays.
#include "bench_timer.h"
#include "shell.h"

#include <cstdio>
#include <cstring>
#include <vector>

int main() {
    for (tbitmap*& page : qstate.screen_page)
        page = tesk_create_bitmap(128, 128, 8);
    qstate.display_bitmap = tesk_create_bitmap(128, 128, 8);
    tesk_back_page = tesk_create_bitmap(128, 128, 8);
    write_initial_state(&qstate);
    qstate.machine_mode = MACHINE_MODE_RUNNING;
    for (int32_t y = 0; y < 128; y++)
        for (int32_t x = 0; x < 128; x++)
            qstate.screen_page[0]->rows[y][x] = uint8_t((x ^ y) & 15);
    std::vector<uint8_t> from(128 * 128), to(128 * 128);
    double floor_ns = ns_per_call([&] {
        memcpy(to.data(), from.data(), to.size());
        asm volatile("" : : "r"(to.data()) : "memory");
    });
    struct {
        const char* what;
        void (*run)();
    } cases[] = {
        {"page map, screen palette",
         [] {
             qubi6_poke(&qstate, nullptr, ADDR_PAL2_MODE, 0);
             blit_qubi6_back_page_to_qubi6_screen(0);
         }},
        {"page map, gradient mode 0x37",
         [] {
             qubi6_poke(&qstate, nullptr, ADDR_PAL2_MODE, 0x37);
             blit_qubi6_back_page_to_qubi6_screen(0);
         }},
        {"screen mode 3 (stretch both ways)", [] { apply_draw_mode(qstate.display_bitmap, 3); }},
        {"screen mode 133 (rotate)", [] { apply_draw_mode(qstate.display_bitmap, 133); }},
        {"whole draw", [] { tesk_main_draw(); }},
    };
    for (auto& c : cases) {
        double ns = ns_per_call([&] {
            c.run();
            asm volatile("" : : "r"(tesk_back_page->pixels) : "memory");
        });
        printf("%-36s %10.0f ns   memcpy 16 KiB %8.0f ns   ratio %6.2f\n", c.what, ns, floor_ns,
               ns / floor_ns);
    }
    return 0;
}
