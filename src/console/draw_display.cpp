// The draw target and sprite source that registers 0x5f54 and 0x5f55 choose, and the
// clip rectangle that 0x5f20-0x5f23 give the draw target.
#include "console.h"

void update_gfx_clipping() {
    const int32_t* ds = qstate.draw_state;
    if (qstate.ram_cart) tesk_reset_clip(qstate.ram_cart->gfx);
    tbitmap* t = qstate.draw_target;
    if (!t) return;
    tesk_reset_clip(t);
    tesk_set_clip(t, ds[DS_CLIP], ds[DS_CLIP + 1], ds[DS_CLIP + 2], ds[DS_CLIP + 3]);
}

void set_draw_display(int32_t n) {
    n = n < 0 ? 0 : n > 3 ? 3 : n;
    qstate.draw_display = n;
    qubi6_cart* cart = qstate.ram_cart;
    tbitmap* own = cart ? cart->gfx : nullptr;
    tbitmap* page = qstate.screen_page[n];
    if (cart) cart->gfx_view = qstate.memory[ADDR_GFX_SOURCE] == 0x60 && page ? page : own;
    qstate.draw_target = qstate.memory[ADDR_DRAW_TARGET] != 0 ? page : own;
    update_gfx_clipping();
}
