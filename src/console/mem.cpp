// Block copy and fill of console memory, page by page. Each page either has a plain store
// behind it (bytes, or pixel pairs of a bitmap) that is written directly, or goes through
// qubi6_peek and qubi6_poke; either way the result is that of a byte-by-byte copy.
#include "console.h"

#include <algorithm>
#include <array>
#include <cstring>

static constexpr std::array<uint8_t, 256> make_mem_section() {
    std::array<uint8_t, 256> t{};
    for (int page = 0; page < 256; page++) {
        int a = page << 8;
        if (a < ADDR_MAP)
            t[page] = PAGE_GFX_PIXELS; // sprite sheet, 0x1000 up shared with the map
        else if (a < ADDR_GFX_FLAGS)
            t[page] = PAGE_MAP_BYTES;
        else if (a < ADDR_USER_DATA)
            t[page] = PAGE_PEEK_POKE; // flags, music, sound effects
        else if (a < ADDR_CART_DATA)
            t[page] = PAGE_USER_BYTES;
        else if (a < ADDR_SCREEN)
            t[page] = PAGE_PEEK_POKE; // cart data, registers, GPIO
        else if (a < ADDR_UPPER)
            t[page] = PAGE_SCREEN_PIXELS;
        else
            t[page] = PAGE_UPPER_BYTES;
    }
    return t;
}
constexpr std::array<uint8_t, 256> mem_section = make_mem_section();

namespace {

// The store behind one page, resolved once per segment. Kind 0 means the page goes
// through peek and poke: a table view, or a store that is missing or smaller than the
// console's fixed sizes (poke then ignores what lies outside it).
struct page_store {
    int32_t kind;
    tbitmap* bitmap; // pixel kinds and the map
    uint8_t* bytes;  // plain memory
};

bool bitmap_holds(const tbitmap* b, int32_t w, int32_t h) {
    return b && b->rows && b->w >= w && b->h >= h;
}

page_store resolve(console_state* state, qubi6_cart* cart, int32_t address, bool writing) {
    page_store s{PAGE_PEEK_POKE, nullptr, nullptr};
    if (!state) return s;
    int32_t kind = mem_section[(address >> 8) & 0xff];
    switch (kind) {
    case PAGE_GFX_PIXELS:
        if (cart && bitmap_holds(cart->gfx_view, 128, 128)) s = {kind, cart->gfx_view, nullptr};
        break;
    case PAGE_SCREEN_PIXELS:
        if (bitmap_holds(state->draw_target, 128, 128)) s = {kind, state->draw_target, nullptr};
        break;
    case PAGE_MAP_BYTES:
        if (cart && bitmap_holds(cart->map, 128, 32)) s = {kind, cart->map, nullptr};
        break;
    case PAGE_USER_BYTES:
        // During the reset glitch poke ignores writes here; let it.
        if (!(writing && qstate.reset_glitch > 0)) s = {kind, nullptr, state->memory};
        break;
    case PAGE_UPPER_BYTES: s = {kind, nullptr, state->memory}; break;
    default: break;
    }
    return s;
}

inline uint8_t* pixel_pair(const page_store& s, int32_t a) {
    return s.bitmap->rows[(a >> 6) & 0x7f] + 2 * (a & 63);
}

// The same byte that qubi6_peek reads for the page kind.
inline int32_t read_store(const page_store& s, int32_t a) {
    switch (s.kind) {
    case PAGE_GFX_PIXELS: {
        const uint8_t* p = pixel_pair(s, a);
        return ((p[1] << 4) + p[0]) & 0xff;
    }
    case PAGE_SCREEN_PIXELS: {
        const uint8_t* p = pixel_pair(s, a);
        return (p[0] & 0xf) | ((p[1] << 4) & 0xff);
    }
    case PAGE_MAP_BYTES: return s.bitmap->rows[(a - ADDR_MAP) >> 7][a & 0x7f];
    default: return s.bytes[a];
    }
}

// The same stores that qubi6_poke makes for the page kind, the shared half included.
inline void write_store(console_state* state, qubi6_cart* cart, const page_store& s, int32_t a, int32_t v) {
    state->memory[a] = (uint8_t)v;
    switch (s.kind) {
    case PAGE_GFX_PIXELS: {
        uint8_t* p = pixel_pair(s, a);
        p[0] = (uint8_t)(v & 0xf);
        p[1] = (uint8_t)(v >> 4);
        if (a >= ADDR_GFX_SHARED && cart->map && (a >> 7) < cart->map->h && cart->map->w > 0x7f)
            cart->map->rows[a >> 7][a & 0x7f] = (uint8_t)v;
        break;
    }
    case PAGE_SCREEN_PIXELS: {
        uint8_t* p = pixel_pair(s, a);
        p[0] = (uint8_t)(v & 0xf);
        p[1] = (uint8_t)(v >> 4);
        break;
    }
    case PAGE_MAP_BYTES: s.bitmap->rows[(a - ADDR_MAP) >> 7][a & 0x7f] = (uint8_t)v; break;
    default: break; // plain memory: the image is the store
    }
}

// Copies len bytes that lie inside one page of the source and one of the destination,
// in the same order as the byte-by-byte copy, so that overlaps (even between two kinds
// that view one bitmap) come out the same.
void copy_segment(console_state* state, qubi6_cart* cart, int32_t destination, int32_t source, int32_t len,
                  bool upward) {
    page_store d = resolve(state, cart, destination, true);
    page_store s = resolve(state, cart, source, false);
    if (d.kind == PAGE_PEEK_POKE || s.kind == PAGE_PEEK_POKE) {
        if (upward)
            for (int32_t i = 0; i < len; i++)
                qubi6_poke(state, cart, destination + i, qubi6_peek(state, cart, source + i));
        else
            for (int32_t i = len - 1; i >= 0; i--)
                qubi6_poke(state, cart, destination + i, qubi6_peek(state, cart, source + i));
        return;
    }
    if (d.kind >= PAGE_USER_BYTES && s.kind >= PAGE_USER_BYTES) {
        memmove(state->memory + destination, state->memory + source, (size_t)len);
        return;
    }
    if (upward)
        for (int32_t i = 0; i < len; i++)
            write_store(state, cart, d, destination + i, read_store(s, source + i));
    else
        for (int32_t i = len - 1; i >= 0; i--)
            write_store(state, cart, d, destination + i, read_store(s, source + i));
}

} // namespace

void qubi6_memcpy(console_state* state, qubi6_cart* cart, int32_t destination, int32_t source, int32_t n) {
    if (n <= 0) return;
    int32_t dst = destination & 0xffff, src = source & 0xffff;
    int32_t left = n;
    if (dst >= src) {
        // Backward from the ends, so that a destination above the source reads each byte
        // before it is overwritten.
        int32_t dst_end = (dst + n) & 0xffff, src_end = (src + n) & 0xffff;
        while (left > 0) {
            int32_t len = std::min((src_end - 1) & 0xff, (dst_end - 1) & 0xff) + 1;
            if (len > left) len = left;
            dst_end = (dst_end - len) & 0xffff;
            src_end = (src_end - len) & 0xffff;
            copy_segment(state, cart, dst_end, src_end, len, false);
            left -= len;
        }
    } else {
        while (left > 0) {
            int32_t len = 256 - std::max(dst & 0xff, src & 0xff);
            if (len > left) len = left;
            copy_segment(state, cart, dst, src, len, true);
            dst = (dst + len) & 0xffff;
            src = (src + len) & 0xffff;
            left -= len;
        }
    }
}

void qubi6_memset(console_state* state, qubi6_cart* cart, int32_t address, int32_t value, int32_t n) {
    if (n <= 0) return;
    int32_t a = address & 0xffff, v = value & 0xff;
    while (n > 0) {
        int32_t len = std::min(256 - (a & 0xff), n);
        page_store d = resolve(state, cart, a, true);
        if (d.kind == PAGE_PEEK_POKE)
            for (int32_t i = 0; i < len; i++)
                qubi6_poke(state, cart, a + i, v);
        else if (d.kind >= PAGE_USER_BYTES)
            memset(state->memory + a, v, (size_t)len);
        else
            for (int32_t i = 0; i < len; i++)
                write_store(state, cart, d, a + i, v);
        a = (a + len) & 0xffff;
        n -= len;
    }
}

void qubi6_memcpy_simple(console_state* state, qubi6_cart* cart, int32_t destination, int32_t source,
                         int32_t n) {
    if (n <= 0 || n > 0x7fff) return;
    int32_t dst = destination & 0xffff, src = source & 0xffff;
    if (dst < src)
        for (int32_t i = 0; i < n; i++)
            qubi6_poke(state, cart, dst + i, qubi6_peek(state, cart, src + i));
    else
        for (int32_t i = n - 1; i >= 0; i--)
            qubi6_poke(state, cart, dst + i, qubi6_peek(state, cart, src + i));
}

void qubi6_memset_simple(console_state* state, qubi6_cart* cart, int32_t address, int32_t value, int32_t n) {
    for (int32_t i = 0; i < n; i++)
        qubi6_poke(state, cart, address + i, value);
}

uint8_t* get_memcpy_byte(console_state* state, qubi6_cart* cart, int32_t address, int32_t kind) {
    int32_t a = address & 0xffff;
    page_store s = resolve(state, cart, a, false);
    if (s.kind == PAGE_PEEK_POKE || s.kind != kind) return nullptr;
    switch (kind) {
    case PAGE_GFX_PIXELS:
    case PAGE_SCREEN_PIXELS: return pixel_pair(s, a);
    case PAGE_MAP_BYTES: return s.bitmap->rows[(a - ADDR_MAP) >> 7] + (a & 0x7f);
    default: return s.bytes + a;
    }
}

// ---- the cartridge ROM ----

qubi6_cart* (*working_cart_hook)() = nullptr;
int32_t (*save_working_cart_hook)() = nullptr;

void qubi6_reload(console_state* state, qubi6_cart* cart, int32_t destination, int32_t source, int32_t n) {
    if (n > 0x7fff) return;
    qubi6_cart* working = working_cart_hook ? working_cart_hook() : nullptr;
    if (!working) return;
    for (int32_t i = 0; i < n; i++)
        qubi6_poke(state, cart, destination + i, qubi6_peek(nullptr, working, source + i));
    if (qstate.last_store_file_name[0]) {
        // A store file was just read: hold the display while the cartridge catches up.
        qstate.last_store_file_name[0] = 0;
        int32_t wait = qstate.reload_countdown <= 0 ? 30 : 30 - qstate.reload_countdown;
        qstate.load_wait = std::max(wait, 2);
        qstate.reload_countdown = 150;
    }
}

int32_t qubi6_cstore(qubi6_cart* cart, int32_t destination, int32_t source, int32_t n) {
    qubi6_cart* working = working_cart_hook ? working_cart_hook() : nullptr;
    if (!working) return 0;
    for (int32_t i = 0; i < n; i++)
        qubi6_poke(nullptr, working, destination + i, qubi6_peek(&qstate, cart, source + i));
    int32_t saved = save_working_cart_hook ? save_working_cart_hook() : 0;
    qstate.last_store_file_name[0] = 0;
    qstate.load_wait = qstate.load_wait <= 20 ? qstate.load_wait + 20 : 40;
    return saved ? n : 0;
}

// ---- the memory-read operators ----

static int32_t operator_address(int32_t a) {
    return (int32_t)(((uint32_t)a >> 16) & 0xffff);
}

int32_t qubi6_peek_1(int32_t address) {
    return (int32_t)((uint32_t)qubi6_peek(&qstate, qstate.ram_cart, operator_address(address)) << 16);
}

int32_t qubi6_peek_2(int32_t address) {
    int32_t a = operator_address(address);
    uint32_t lo = (uint32_t)qubi6_peek(&qstate, qstate.ram_cart, a);
    uint32_t hi = (uint32_t)qubi6_peek(&qstate, qstate.ram_cart, a + 1);
    return (int32_t)((lo << 16) | (hi << 24));
}

int32_t qubi6_peek_4(int32_t address) {
    int32_t a = operator_address(address);
    uint32_t r = 0;
    for (int32_t i = 0; i < 4; i++)
        r |= (uint32_t)qubi6_peek(&qstate, qstate.ram_cart, (a + i) & 0xffff) << (8 * i);
    return (int32_t)r;
}
