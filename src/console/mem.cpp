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
    uint8_t** rows;            // the bitmap of a pixel kind, or the map
    uint8_t** shared_map_rows; // sprite pages 0x10-0x1f: the map rows they also are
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
        if (!cart || !bitmap_holds(cart->gfx_view, 128, 128)) break;
        if (address >= ADDR_GFX_SHARED) {
            if (!bitmap_holds(cart->map, 128, 64)) break;
            s.shared_map_rows = cart->map->rows;
        }
        s.kind = kind;
        s.rows = cart->gfx_view->rows;
        break;
    case PAGE_SCREEN_PIXELS:
        if (bitmap_holds(state->draw_target, 128, 128)) s = {kind, state->draw_target->rows, nullptr};
        break;
    case PAGE_MAP_BYTES:
        if (cart && bitmap_holds(cart->map, 128, 32)) s = {kind, cart->map->rows, nullptr};
        break;
    case PAGE_USER_BYTES:
        // During the reset glitch poke ignores writes here; let it.
        if (!(writing && qstate.reset_glitch > 0)) s.kind = kind;
        break;
    case PAGE_UPPER_BYTES: s.kind = kind; break;
    default: break;
    }
    return s;
}

// The direct stores, one loop for each pair so that the inner loops do not branch on
// the kind.
enum store_index { STORE_GFX, STORE_SCREEN, STORE_MAP, STORE_PLAIN };

int32_t store_of(int32_t kind) {
    switch (kind) {
    case PAGE_GFX_PIXELS: return STORE_GFX;
    case PAGE_SCREEN_PIXELS: return STORE_SCREEN;
    case PAGE_MAP_BYTES: return STORE_MAP;
    default: return STORE_PLAIN;
    }
}

inline uint8_t* pixel_pair(const page_store& s, int32_t a) {
    return s.rows[(a >> 6) & 0x7f] + 2 * (a & 63);
}

// Bytes of console memory per row of the store (a page for plain memory), and the store
// bytes per console byte.
template <int32_t K> constexpr int32_t ROW = K == STORE_MAP ? 128 : K == STORE_PLAIN ? 256 : 64;
template <int32_t K> constexpr int32_t STEP = K == STORE_GFX || K == STORE_SCREEN ? 2 : 1;

template <int32_t K> inline uint8_t* store_at(uint8_t* image, const page_store& s, int32_t a) {
    if constexpr (K == STORE_GFX || K == STORE_SCREEN)
        return pixel_pair(s, a);
    else if constexpr (K == STORE_MAP)
        return s.rows[(a >> 7) & 0x1f] + (a & 0x7f);
    else
        return image + a;
}

// The same byte that qubi6_peek reads.
template <int32_t K> inline int32_t read_byte(const uint8_t* p) {
    if constexpr (K == STORE_GFX)
        return ((p[1] << 4) + p[0]) & 0xff;
    else if constexpr (K == STORE_SCREEN)
        return (p[0] & 0xf) | ((p[1] << 4) & 0xff);
    else
        return p[0];
}

// The same store that qubi6_poke makes (the memory image is written beside it).
template <int32_t K> inline void write_byte(uint8_t* p, int32_t v) {
    if constexpr (K == STORE_GFX || K == STORE_SCREEN) {
        p[0] = (uint8_t)(v & 0xf);
        p[1] = (uint8_t)(v >> 4);
    } else {
        p[0] = (uint8_t)v;
    }
}

// len bytes within one row of each store, one at a time in the order of the
// byte-by-byte copy, so that overlaps (even between two kinds that view one bitmap)
// come out the same.
template <int32_t S, int32_t D>
void copy_chunk(uint8_t* image, const page_store& d, const page_store& s, int32_t destination, int32_t source,
                int32_t len, bool upward) {
    const uint8_t* from = store_at<S>(image, s, source);
    uint8_t* to = store_at<D>(image, d, destination);
    uint8_t* mirror = image + destination;
    uint8_t* shared = D == STORE_GFX && d.shared_map_rows
                          ? d.shared_map_rows[destination >> 7] + (destination & 0x7f)
                          : nullptr;
    auto one = [&](int32_t i) {
        int32_t v = read_byte<S>(from + i * STEP<S>);
        write_byte<D>(to + i * STEP<D>, v);
        if constexpr (D != STORE_PLAIN) mirror[i] = (uint8_t)v;
        if (D == STORE_GFX && shared) shared[i] = (uint8_t)v;
    };
    if (upward)
        for (int32_t i = 0; i < len; i++)
            one(i);
    else
        for (int32_t i = len - 1; i >= 0; i--)
            one(i);
}

template <int32_t S, int32_t D>
void copy_run(uint8_t* image, const page_store& d, const page_store& s, int32_t destination, int32_t source,
              int32_t len, bool upward) {
    if (upward) {
        for (int32_t i = 0, n; i < len; i += n) {
            n = std::min({len - i, ROW<S> - ((source + i) & (ROW<S> - 1)),
                          ROW<D> - ((destination + i) & (ROW<D> - 1))});
            copy_chunk<S, D>(image, d, s, destination + i, source + i, n, true);
        }
    } else {
        for (int32_t end = len, n; end > 0; end -= n) {
            n = std::min(
                {end, ((source + end - 1) & (ROW<S> - 1)) + 1, ((destination + end - 1) & (ROW<D> - 1)) + 1});
            copy_chunk<S, D>(image, d, s, destination + end - n, source + end - n, n, false);
        }
    }
}

template <int32_t S>
void copy_from(uint8_t* image, const page_store& d, const page_store& s, int32_t destination, int32_t source,
               int32_t len, bool upward) {
    switch (store_of(d.kind)) {
    case STORE_GFX: copy_run<S, STORE_GFX>(image, d, s, destination, source, len, upward); break;
    case STORE_SCREEN: copy_run<S, STORE_SCREEN>(image, d, s, destination, source, len, upward); break;
    case STORE_MAP: copy_run<S, STORE_MAP>(image, d, s, destination, source, len, upward); break;
    default: copy_run<S, STORE_PLAIN>(image, d, s, destination, source, len, upward); break;
    }
}

// Copies len bytes that lie inside one page of the source and one of the destination.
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
    uint8_t* image = state->memory;
    switch (store_of(s.kind)) {
    case STORE_GFX: copy_from<STORE_GFX>(image, d, s, destination, source, len, upward); break;
    case STORE_SCREEN: copy_from<STORE_SCREEN>(image, d, s, destination, source, len, upward); break;
    case STORE_MAP: copy_from<STORE_MAP>(image, d, s, destination, source, len, upward); break;
    default:
        if (store_of(d.kind) == STORE_PLAIN)
            memmove(image + destination, image + source, (size_t)len);
        else
            copy_from<STORE_PLAIN>(image, d, s, destination, source, len, upward);
        break;
    }
}

template <int32_t D>
void fill_run(uint8_t* image, const page_store& d, int32_t address, int32_t value, int32_t len) {
    for (int32_t i = 0, n; i < len; i += n) {
        int32_t a = address + i;
        n = std::min(len - i, ROW<D> - (a & (ROW<D> - 1)));
        uint8_t* to = store_at<D>(image, d, a);
        for (int32_t k = 0; k < n; k++)
            write_byte<D>(to + k * STEP<D>, value);
        memset(image + a, value, (size_t)n);
        if (D == STORE_GFX && d.shared_map_rows)
            memset(d.shared_map_rows[a >> 7] + (a & 0x7f), value, (size_t)n);
    }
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
        if (d.kind == PAGE_PEEK_POKE) {
            for (int32_t i = 0; i < len; i++)
                qubi6_poke(state, cart, a + i, v);
        } else {
            switch (store_of(d.kind)) {
            case STORE_GFX: fill_run<STORE_GFX>(state->memory, d, a, v, len); break;
            case STORE_SCREEN: fill_run<STORE_SCREEN>(state->memory, d, a, v, len); break;
            case STORE_MAP: fill_run<STORE_MAP>(state->memory, d, a, v, len); break;
            default: memset(state->memory + a, v, (size_t)len); break;
            }
        }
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
    switch (store_of(kind)) {
    case STORE_GFX: return store_at<STORE_GFX>(state->memory, s, a);
    case STORE_SCREEN: return store_at<STORE_SCREEN>(state->memory, s, a);
    case STORE_MAP: return store_at<STORE_MAP>(state->memory, s, a);
    default: return store_at<STORE_PLAIN>(state->memory, s, a);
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
