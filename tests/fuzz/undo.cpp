// Undo records and snapshots from arbitrary bytes: a patch stream applied by undo and
// redo to a current snapshot, and the rebuilt or raw bytes restored as a text buffer, a
// sprite sheet or map with its editor state, the sound tables, and a bitmap record.
// Input: one flag byte (bit 0: a 24-byte tail, bit 1: restore the map), a u32 length n,
// n bytes of current snapshot, then the patch stream.
#include "shell.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

struct machine {
    qubi6_cart* cart = tesk_create_qubi6_cart();
    dbmp gfx_set{}, map_set{};
    machine() {
        qitem.cart = cart;
        gfx_set.selection = tesk_create_bitmap(128, 128, 8);
        map_set.selection = tesk_create_bitmap(128, 128, 8);
        qstate.gfx_dbmp = &gfx_set;
        qstate.map_dbmp = &map_set;
    }
};

tbuffer* copy_of(const uint8_t* p, size_t n) {
    tbuffer* b = tesk_create_buffer((uint32_t)n);
    if (n) tesk_fwrite(p, 1, n, b);
    return b;
}

// Every restore of one snapshot, which may come from anywhere.
void restore_all(tbuffer* s, undo_stack* u, bool map, ttext* owned, ttext* borrowed) {
    static machine m;
    restore_undo_ttext_state(s, owned);
    restore_undo_ttext_state(s, borrowed);
    restore_undo_bmp_state(s, map ? m.cart->map : m.cart->gfx, u);
    restore_undo_sfx64_state(s, m.cart);
    if (s) {
        s->position = 0;
        tesk_destroy_bitmap(read_bitmap(s));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5 || size > (1u << 20)) return 0;
    uint8_t flags = data[0];
    uint32_t n;
    memcpy(&n, data + 1, 4);
    size_t rest = size - 5;
    n = (uint32_t)(n % (rest + 1));
    const uint8_t* current = data + 5;
    const uint8_t* stream = current + n;
    size_t stream_size = rest - n;
    bool map = flags & 2;

    static char block[17];
    ttext* owned = tesk_create_ttext(nullptr, 40);
    ttext* borrowed = tesk_create_ttext(block, 16);

    undo_stack* u = tesk_create_undo_stack();
    u->tail = flags & 1 ? 24 : 0;
    tesk_destroy_buffer(u->current);
    u->current = copy_of(current, n);
    tesk_fwrite(stream, 1, stream_size, u->undo);
    tesk_fwrite(stream, 1, stream_size, u->redo);
    for (int step = 0; step < 4; step++) {
        tbuffer* s = step % 2 ? tesk_redo(u) : tesk_undo(u);
        restore_all(s, u, map, owned, borrowed);
    }
    tesk_destroy_undo_stack(u);

    tbuffer* raw = copy_of(data, size);
    restore_all(raw, nullptr, map, owned, borrowed);
    tesk_destroy_buffer(raw);

    tesk_destroy_ttext(owned);
    tesk_destroy_ttext(borrowed);
    return 0;
}
