// The map as map, mget, mset and tline see it: its base address and size from
// registers 0x5f56 and 0x5f57, in the ram cart's map block or in upper memory.
#include "console.h"

int32_t map_w = 128, map_h = 64, map_addr = 0x2000;

void update_map_mapping() {
    int32_t page = qstate.memory[ADDR_MAP_PAGE];
    int32_t w = qstate.memory[ADDR_MAP_WIDTH];
    if (w == 0) w = 256;
    if (page >= 0x80) {
        map_addr = page * 256;
        map_h = (0x10000 - map_addr) / w;
    } else {
        int32_t base = page * 256;
        // The shared half follows map row 31 in this numbering.
        if (base >= 0x1000 && base < 0x2000) base += 0x2000;
        if (base < 0x2000 || base > 0x3f00) base = 0x2000;
        map_addr = base;
        map_h = (0x4000 - base) / w;
    }
    map_w = w;
}

// The ram cart's map bitmap as one block: 0x2000 is its first byte, 0x3fff its last.
static uint8_t* map_block_byte(int32_t o) {
    tbitmap* m = qstate.ram_cart ? qstate.ram_cart->map : nullptr;
    if (!m || o < 0 || (o >> 7) >= m->h) return nullptr;
    return &m->rows[o >> 7][o & 127];
}

int32_t map_getpixel(int32_t x, int32_t y) {
    if (x < 0 || x >= map_w || y < 0 || y >= map_h) {
        if (qstate.memory[ADDR_MISC_FLAGS] & 0x10) return qubi6_peek(&qstate, qstate.ram_cart, 0x5f5a);
        return 0;
    }
    int32_t offset = x + y * map_w;
    if (map_addr >= ADDR_UPPER) return qstate.memory[map_addr + offset];
    uint8_t* p = map_block_byte(map_addr - 0x2000 + offset);
    return p ? *p : 0;
}

void map_putpixel(int32_t x, int32_t y, int32_t value) {
    if (x < 0 || x >= map_w || y < 0 || y >= map_h) return;
    int32_t offset = x + y * map_w;
    if (map_addr >= ADDR_UPPER) {
        qstate.memory[map_addr + offset] = (uint8_t)value;
        return;
    }
    int32_t o = map_addr - 0x2000 + offset;
    uint8_t* p = map_block_byte(o);
    if (p) *p = (uint8_t)value;
    // The shared half: the same cell again, and the two sprite pixels behind it.
    if (o >= 0x1000) qubi6_poke(&qstate, qstate.ram_cart, o, value);
}
