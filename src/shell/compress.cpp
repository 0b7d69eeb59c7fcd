// Compressed code: the "zqa" coder (move-to-front literals, back references with
// variable-width distances, raw blocks for stretches that do not compress), its match
// finder, and the reader of the older ":c:" format.
#include "shell.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

// ---- match finder ----

// 4096 buckets of ascending positions, laid out in one heap taken once for the run. A
// list is capacity, count, then count positions, all 16-bit.
constexpr int32_t HASH_BUCKETS = 4096;
constexpr int32_t HASH_HEAP_WORDS = 0x80000 / 2;
static int32_t hash_list[HASH_BUCKETS]; // word offset of a bucket's list in the heap, -1 for none
static uint16_t* hash_heap;
static int32_t hash_heap_used;

static int32_t hash3(const uint8_t* t) {
    return (t[0] * 7 + t[1] * 1503 + t[2] * 51717) & 0xfff;
}

void zqa_build_hash_lookup(const uint8_t* t, int32_t length) {
    if (!hash_heap) hash_heap = static_cast<uint16_t*>(malloc(HASH_HEAP_WORDS * sizeof(uint16_t)));
    for (int32_t& b : hash_list)
        b = -1;
    hash_heap_used = 0;
    if (!hash_heap) return;
    for (int32_t i = 0; i + 2 < length; i++) {
        int32_t h = hash3(t + i);
        int32_t list = hash_list[h];
        if (list < 0 || hash_heap[list + 1] == hash_heap[list]) {
            int32_t capacity = list < 0 ? 4 : std::min(hash_heap[list] * 2, 0xffff);
            // A heap that is full leaves the rest of the text unindexed: fewer matches, never
            // a write past the block.
            if (hash_heap_used + 2 + capacity > HASH_HEAP_WORDS) return;
            int32_t grown = hash_heap_used;
            hash_heap[grown] = (uint16_t)capacity;
            hash_heap[grown + 1] = 0;
            if (list >= 0) {
                hash_heap[grown + 1] = hash_heap[list + 1];
                memcpy(hash_heap + grown + 2, hash_heap + list + 2, hash_heap[list + 1] * sizeof(uint16_t));
            }
            hash_heap_used += 2 + capacity;
            hash_list[h] = list = grown;
            if (hash_heap[list + 1] == hash_heap[list]) continue; // 0xffff positions: full for good
        }
        hash_heap[list + 2 + hash_heap[list + 1]] = (uint16_t)i;
        hash_heap[list + 1]++;
    }
}

// Length of the best match at p (0 for none); distance and score through the pointers.
int32_t zqa_find_repeatable_block(const uint8_t* t, int32_t p, int32_t e, int32_t* distance, int32_t* score) {
    *distance = 0;
    *score = -1;
    if (e - p < 3 || !hash_heap) return 0;
    int32_t list = hash_list[hash3(t + p)];
    if (list < 0) return 0;
    int32_t best_m = 0;
    const uint16_t* pos = hash_heap + list + 2;
    for (int32_t i = 0, n = hash_heap[list + 1]; i < n; i++) {
        int32_t q = pos[i];
        if (q >= p) break;
        if (q < p - 0x7fff) continue;
        int32_t d = p - q, m = 0;
        // Beyond d bytes the copy repeats its own output, as an overlapping back reference does.
        while (p + m < e && t[q + (m % d)] == t[p + m])
            m++;
        int32_t denominator = d < 32 ? 10 : d < 1024 ? 16 : 21;
        int32_t s = m * 256 / denominator;
        if (s > *score) {
            *score = s;
            *distance = d;
            best_m = m;
        }
    }
    return best_m;
}

// ---- bit writer and reader ----

namespace {

struct bit_writer {
    uint8_t* dest_buf;
    int32_t dest_pos;
    int32_t bit; // 1..0x80

    void put(int32_t value) {
        if (value)
            dest_buf[dest_pos] |= (uint8_t)bit;
        else
            dest_buf[dest_pos] &= (uint8_t)~bit;
        bit <<= 1;
        if (bit == 0x100) {
            bit = 1;
            dest_pos++;
        }
    }
    void put_bits(uint32_t value, int32_t n) {
        for (int32_t i = 0; i < n; i++)
            put((value >> i) & 1);
    }
};

struct bit_reader {
    const uint8_t* src_buf;
    int32_t src_pos;
    int32_t end; // first byte that may not be read
    int32_t bit;
    bool overrun;

    int32_t get() {
        if (src_pos >= end) {
            overrun = true;
            return 0;
        }
        int32_t v = (src_buf[src_pos] & bit) ? 1 : 0;
        bit <<= 1;
        if (bit == 0x100) {
            bit = 1;
            src_pos++;
        }
        return v;
    }
    uint32_t get_bits(int32_t n) {
        uint32_t v = 0;
        for (int32_t i = 0; i < n && !overrun; i++)
            v |= (uint32_t)get() << i;
        return v;
    }
};

// The prefix length k of a literal index: 0..15 take k = 0, 16..47 k = 1 ...
int32_t literal_prefix(int32_t index) {
    int32_t k = 0;
    while (index >= 16 * ((1 << (k + 1)) - 1))
        k++;
    return k;
}

int32_t literal_base(int32_t k) {
    return 16 * ((1 << k) - 1);
}

void move_to_front(uint8_t* list, int32_t index) {
    uint8_t c = list[index];
    memmove(list + 1, list, (size_t)index);
    list[0] = c;
}

int32_t index_in_list(const uint8_t* list, uint8_t c) {
    for (int32_t i = 0;; i++)
        if (list[i] == c) return i;
}

} // namespace

// ---- zqa ----

int32_t zqa_compress(const uint8_t* t, uint8_t* out, int32_t length) {
    if (length <= 0) return 0;
    zqa_build_hash_lookup(t, length);
    // Raw blocks cap the stream near the text's own size; the scratch has room to spare
    // for the stretch before a checkpoint.
    auto* dest = static_cast<uint8_t*>(calloc((size_t)length * 2 + 64, 1));
    if (!dest) {
        memcpy(out, t, (size_t)length);
        return length;
    }
    dest[0] = 0;
    memcpy(dest + 1, "zqa", 3);
    dest[4] = (uint8_t)(length >> 8);
    dest[5] = (uint8_t)length;
    bit_writer w{dest, 8, 1};

    uint8_t mtf[256], saved_mtf[256];
    for (int32_t i = 0; i < 256; i++)
        mtf[i] = (uint8_t)i;
    memcpy(saved_mtf, mtf, 256);
    int32_t cp_pos = w.dest_pos, cp_bit = w.bit, cp_src = 0, kept = 0;
    bool raw = false;

    int32_t p = 0;
    while (p < length) {
        int32_t d, s;
        int32_t m = zqa_find_repeatable_block(t, p, length, &d, &s);
        int32_t index = index_in_list(mtf, t[p]);
        int32_t k = literal_prefix(index);
        int32_t width = 4 + k;
        int32_t threshold = 256 / (2 * width - 2);
        bool take = m >= 3 && s > threshold;
        if (take && s <= 127) {
            int32_t d2, s2;
            zqa_find_repeatable_block(t, p + 1, length, &d2, &s2);
            if (s2 > s * 6 / 5)
                take = false;
            else {
                zqa_find_repeatable_block(t, p + 2, length, &d2, &s2);
                if (s2 > s * 6 / 5) take = false;
            }
        }
        if (take) {
            w.put(0);
            int32_t bits = d <= 32 ? 5 : d <= 1024 ? 10 : 15;
            if (bits == 5)
                w.put(1), w.put(1);
            else if (bits == 10)
                w.put(1), w.put(0);
            else
                w.put(0);
            w.put_bits((uint32_t)(d - 1), bits);
            int32_t rest = m - 3, group;
            do {
                group = rest < 7 ? rest : 7;
                w.put_bits((uint32_t)group, 3);
                rest -= group;
            } while (group == 7);
            p += m;
        } else {
            w.put(1);
            for (int32_t i = 0; i < k; i++)
                w.put(1);
            w.put(0);
            w.put_bits((uint32_t)(index - literal_base(k)), width);
            move_to_front(mtf, index);
            p++;
        }

        if (p >= length || w.dest_pos - cp_pos > 31) {
            int32_t raw_cost = (p - cp_src) + (cp_src == kept ? 3 : 0);
            if (raw_cost < w.dest_pos - cp_pos) {
                w.dest_pos = cp_pos;
                w.bit = cp_bit;
                if (raw) {
                    // Reopen the previous raw block over its closing zero byte.
                    w.dest_pos--;
                } else {
                    w.put(0), w.put(1), w.put(0);
                    w.put_bits(0, 10);
                }
                for (int32_t i = cp_src; i < p; i++)
                    w.put_bits(t[i], 8);
                w.put_bits(0, 8);
                memcpy(mtf, saved_mtf, 256);
                raw = true;
            } else {
                memcpy(saved_mtf, mtf, 256);
                raw = false;
                kept = p;
            }
            cp_pos = w.dest_pos;
            cp_bit = w.bit;
            cp_src = p;
        }
    }
    while (w.bit != 1)
        w.put(0);
    int32_t total = w.dest_pos;
    dest[6] = (uint8_t)(total >> 8);
    dest[7] = (uint8_t)total;
    int32_t result = total;
    if (length < total) {
        memcpy(out, t, (size_t)length);
        result = length;
    } else {
        memcpy(out, dest, (size_t)total);
    }
    free(dest);
    return result;
}

int32_t zqa_decompress(const uint8_t* in, int32_t in_size, char* out, int32_t capacity) {
    if (capacity > 0) out[0] = 0;
    if (in_size < 8) return -1;
    int32_t text_len = in[4] << 8 | in[5];
    int32_t stream_len = in[6] << 8 | in[7];
    if (capacity <= 0 || text_len == 0 || stream_len < 9) return 0;
    int32_t limit = std::min(capacity, text_len);
    bit_reader r{in, 8, std::min(stream_len, in_size), 1, false};
    bool damaged = stream_len > in_size;
    uint8_t mtf[256];
    for (int32_t i = 0; i < 256; i++)
        mtf[i] = (uint8_t)i;
    int32_t n = 0;
    while (n < limit && r.src_pos < r.end) {
        if (r.get()) {
            int32_t k = 0;
            while (r.get() && !r.overrun) {
                if (++k > 16) break;
            }
            if (k > 16 || r.overrun) {
                damaged = true;
                break;
            }
            uint32_t index = (uint32_t)literal_base(k) + r.get_bits(4 + k);
            if (r.overrun) {
                damaged = true;
                break;
            }
            if (index >= 256) break; // end of the stream
            out[n++] = (char)mtf[index];
            move_to_front(mtf, (int32_t)index);
        } else {
            int32_t bits;
            if (r.get())
                bits = r.get() ? 5 : 10;
            else
                bits = 15;
            int32_t value = (int32_t)r.get_bits(bits);
            if (r.overrun) {
                damaged = true;
                break;
            }
            if (bits == 10 && value == 0) {
                // Raw block: plain bytes up to a zero byte.
                while (n < limit) {
                    int32_t c = (int32_t)r.get_bits(8);
                    if (r.overrun) break;
                    if (c == 0) break;
                    out[n++] = (char)c;
                }
                if (r.overrun) {
                    damaged = true;
                    break;
                }
            } else {
                int32_t distance = value + 1, sum = 0, group, groups = 0;
                do {
                    group = (int32_t)r.get_bits(3);
                    sum += group;
                } while (group == 7 && ++groups < 33334 && !r.overrun);
                if (r.overrun || distance > n) {
                    damaged = true;
                    break;
                }
                int32_t count = sum + 3;
                if (count > limit - n) {
                    count = limit - n;
                    damaged = true;
                }
                for (int32_t i = 0; i < count; i++, n++)
                    out[n] = out[n - distance];
            }
        }
        if (n < capacity) out[n] = 0;
    }
    if (n < capacity) out[n] = 0;
    return damaged ? -1 : n;
}

// ---- the older ":c:" format ----

static const char legacy_chars[] = "^\n 0123456789abcdefghijklmnopqrstuvwxyz!#%(){}[]<>+=/*:;.,~_";

static int32_t legacy_decompress(const uint8_t* in, int32_t in_size, char* out, int32_t capacity) {
    memset(out, 0, (size_t)capacity);
    int32_t text_len = in[4] << 8 | in[5];
    if (text_len > capacity) return 1;
    int32_t n = 0, i = 8;
    bool damaged = false;
    while (n < text_len) {
        if (i >= in_size) {
            damaged = true;
            break;
        }
        int32_t k = in[i++];
        if (k < 60) {
            if (k == 0) {
                if (i >= in_size) {
                    damaged = true;
                    break;
                }
                out[n++] = (char)in[i++];
            } else {
                out[n++] = legacy_chars[k];
            }
            continue;
        }
        if (i >= in_size) {
            damaged = true;
            break;
        }
        int32_t b = in[i++];
        int32_t length = (b >> 4) + 2, distance = (k - 60) * 16 + (b & 15);
        if (distance > n) {
            damaged = true;
            break;
        }
        for (int32_t j = 0; j < length && n < capacity && n < text_len; j++, n++)
            out[n] = out[n - distance];
    }
    if (damaged) return -1;
    // Old cartridges carry a generated 60 fps shim at the end of their code.
    static const char* const shims[] = {
        "if(_update60)_update=function()_update60()_update60()end",
        "if(_update60)_update=function()_update60()_update_buttons()_update60()end"};
    for (std::string_view shim : shims) {
        size_t at = std::string_view(out, (size_t)n).find(shim);
        if (at != std::string_view::npos && at + shim.size() == (size_t)n) {
            memset(out + at, 0, shim.size());
            n = (int32_t)at;
        }
    }
    return n;
}

// The older format's coder pieces: nothing writes ":c:" streams any more; these are the
// match search and the single-bit writer such a coder is built on.

// Bit writer state of the module (one instance): putbit writes at (dest_pos, bit).
static uint8_t* dest_buf;
static int32_t dest_size;
static int32_t dest_pos;
static int32_t bit = 1;

void putbit_target(uint8_t* buffer, int32_t size) {
    dest_buf = buffer;
    dest_size = buffer && size > 0 ? size : 0;
    dest_pos = 0;
    bit = 1;
}

void putbit(int32_t value) {
    // A full buffer drops the bit rather than writing past its end.
    if (dest_pos >= dest_size) return;
    if (value)
        dest_buf[dest_pos] |= (uint8_t)bit;
    else
        dest_buf[dest_pos] &= (uint8_t)~bit;
    bit <<= 1;
    if (bit == 0x100) {
        bit = 1;
        dest_pos++;
    }
}

int32_t putbit_length() {
    return dest_pos + (bit != 1 ? 1 : 0);
}

// Last source position of each 3-byte hash, -1 for none.
static int32_t found[HASH_BUCKETS];

void clear_found_positions() {
    for (int32_t& f : found)
        f = -1;
}

void note_found_position(const uint8_t* t, int32_t p, int32_t e) {
    if (p >= 0 && e - p >= 3) found[hash3(t + p)] = p;
}

int32_t find_repeatable_block(const uint8_t* t, int32_t p, int32_t e, int32_t* distance) {
    // The old format's "no match" distance; kept in range for any position.
    *distance = p <= INT32_MAX - 100000 ? p + 100000 : INT32_MAX;
    if (p < 0 || e - p < 3) return 0;
    int32_t max_length = std::min(17, e - p);
    int32_t start = p - std::min(p, 3120);
    int32_t last = std::min(found[hash3(t + p)], p - 1);
    int32_t best = 0;
    for (int32_t q = start; q <= last; q++) {
        if (t[q] != t[p]) continue;
        // The copy may not reach into the bytes it stands for.
        int32_t limit = std::min(max_length, p - q), m = 1;
        while (m < limit && t[q + m] == t[p + m])
            m++;
        if (m > best) {
            best = m;
            *distance = p - q;
        }
    }
    if (best < 3) {
        *distance = p <= INT32_MAX - 100000 ? p + 100000 : INT32_MAX;
        return 0;
    }
    return best;
}

// ---- entry points ----

int32_t is_compressed_format_header(const uint8_t* in, int32_t in_size) {
    if (in_size < 4) return 0;
    if (memcmp(in, ":c:\0", 4) == 0) return 1;
    if (memcmp(in, "\0zqa", 4) == 0) return 2;
    return 0;
}

int32_t compress_mini(const char* text, uint8_t* out, int32_t length) {
    if (length <= 0) return 0;
    // The header holds 16 bits of length: anything longer is kept as plain text.
    if (length > 0xffff) {
        memcpy(out, text, (size_t)length);
        return length;
    }
    return zqa_compress(reinterpret_cast<const uint8_t*>(text), out, length);
}

int32_t decompress_mini(const uint8_t* in, int32_t in_size, char* out, int32_t capacity) {
    if (capacity <= 0) return 0;
    switch (is_compressed_format_header(in, in_size)) {
    case 1:
        if (in_size < 8) {
            memset(out, 0, (size_t)capacity);
            return -1;
        }
        return legacy_decompress(in, in_size, out, capacity);
    case 2: return zqa_decompress(in, in_size, out, capacity) < 0 ? -1 : 0;
    default: {
        int32_t n = 0;
        while (n < capacity && n < in_size && in[n])
            n++;
        if (n > 0) memcpy(out, in, (size_t)n);
        memset(out + n, 0, (size_t)(capacity - n));
        return 0;
    }
    }
}
