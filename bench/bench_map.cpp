// The map binding over a full screen of tiles, compared with the 256 tile copies it makes
// (its floor), and the same call under a small clip rectangle far into a wide map, where
// only the cells the rectangle can show are visited.
#include "api.h"
#include "console.h"

#include "lua.h"

#include <cstdio>
#include "bench_console.h"
#include "bench_support.h"

namespace {

void push_cells(lua_State* L, int32_t cel_x, int32_t cel_y, int32_t x, int32_t y, int32_t w, int32_t h) {
    lua_settop(L, 0);
    for (int32_t v : {cel_x, cel_y, x, y, w, h})
        lua_pushnumber(L, int32_t(uint32_t(v) << 16));
}

} // namespace

int main() {
    qubi6_cart cart{};
    cart.gfx = tesk_create_bitmap(128, 128, 8);
    cart.gfx_view = cart.gfx;
    cart.map = tesk_create_bitmap(128, 64, 8);
    qstate.ram_cart = &cart;
    for (tbitmap*& page : qstate.screen_page)
        page = tesk_create_bitmap(128, 128, 8);
    write_initial_state(&qstate);
    for (int32_t y = 0; y < 128; y++)
        for (int32_t x = 0; x < 128; x++)
            cart.gfx->rows[y][x] = uint8_t((x ^ y) & 15);
    for (int32_t y = 0; y < 64; y++)
        for (int32_t x = 0; x < 128; x++)
            cart.map->rows[y][x] = uint8_t(1 + (x + y) % 255);
    reset_lua_machine();
    lua_State* L = L0_cart;
    tbitmap* page = qstate.draw_target;

    double floor_ns = ns_per_call([&] {
        for (int32_t row = 0; row < 16; row++)
            for (int32_t col = 0; col < 16; col++) {
                int32_t tile = cart.map->rows[row][col];
                qubi6_draw_sprite_pal(cart.gfx, page, (tile % 16) * 8, (tile / 16) * 8, col * 8, row * 8, 8,
                                      8, qstate.draw_palette);
            }
        asm volatile("" : : "r"(page->pixels) : "memory");
    });
    double full_ns = ns_per_call([&] {
        push_cells(L, 0, 0, 0, 0, 16, 16);
        q6_map(L);
        asm volatile("" : : "r"(page->pixels) : "memory");
    });
    printf("%-48s %10.0f ns   256 tile copies %8.0f ns   ratio %6.2f\n", "map 16x16 cells, full screen",
           full_ns, floor_ns, full_ns / floor_ns);

    // A 128x64 map drawn from far to the left and above: only the clip rectangle's cells.
    for (int32_t i = 0; i < 4; i++)
        qubi6_poke(&qstate, &cart, ADDR_CLIP + i, i < 2 ? 60 : 68);
    double clipped_ns = ns_per_call([&] {
        push_cells(L, 0, 0, -900, -400, 128, 64);
        q6_map(L);
        asm volatile("" : : "r"(page->pixels) : "memory");
    });
    printf("%-48s %10.0f ns   full screen     %8.0f ns   ratio %6.2f\n",
           "map 128x64 cells, 8x8 clip rectangle", clipped_ns, full_ns, clipped_ns / full_ns);

    close_console_machine();
    tesk_destroy_bitmap(cart.gfx);
    tesk_destroy_bitmap(cart.map);
    return 0;
}
