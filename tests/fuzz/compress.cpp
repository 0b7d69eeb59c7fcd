// The compressed-code decoders: "zqa" and ":c:" streams and plain text, decoded into
// buffers of exactly their capacity; and the coder's round trip, which must give back the
// text it was given, or the run stops; so must an old-format stream written on the kept
// match search and bit writer.
#include "shell.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

static void decode(const std::vector<uint8_t>& in, int32_t capacity) {
    std::vector<char> out((size_t)capacity);
    decompress_mini(in.data(), (int32_t)in.size(), out.data(), capacity);
    zqa_decompress(in.data(), (int32_t)in.size(), out.data(), capacity);
}

static void round_trip(const uint8_t* data, size_t size) {
    // Code is text without NULs; the header keeps 16 bits of length.
    auto length = (int32_t)strnlen(reinterpret_cast<const char*>(data), size);
    if (length > 0xffff) length = 0xffff;
    std::vector<char> text(data, data + length);
    std::vector<uint8_t> packed((size_t)length);
    int32_t n = compress_mini(text.data(), packed.data(), length);
    if (n < 0 || n > length) abort();
    packed.resize((size_t)n);
    std::vector<char> back((size_t)length + 1);
    if (decompress_mini(packed.data(), n, back.data(), length + 1) != 0) abort();
    if (length > 0 && memcmp(back.data(), text.data(), (size_t)length) != 0) abort();
    if (back[(size_t)length] != 0) abort();
}

// Codes as bytes through putbit: a back reference where the search finds one, else the
// byte (as code 0 and the byte, the table's characters left aside).
static void legacy_round_trip(const uint8_t* data, size_t size) {
    // The search looks up to 3120 bytes back from every position: a few KiB keep it quick.
    auto length = (int32_t)strnlen(reinterpret_cast<const char*>(data), std::min<size_t>(size, 4096));
    std::vector<uint8_t> packed(8 + 2 * (size_t)length);
    putbit_target(packed.data(), (int32_t)packed.size());
    auto put_byte = [](uint32_t v) {
        for (int i = 0; i < 8; i++)
            putbit((int32_t)((v >> i) & 1));
    };
    for (uint32_t c : {':', 'c', ':', '\0'})
        put_byte(c);
    put_byte((uint32_t)length >> 8);
    put_byte((uint32_t)length & 0xff);
    put_byte(0), put_byte(0);
    clear_found_positions();
    for (int32_t p = 0; p < length;) {
        int32_t d;
        int32_t m = find_repeatable_block(data, p, length, &d);
        if (m != 0 && (m < 3 || m > 17 || m > length - p || d < 1 || d > 3120 || d > p)) abort();
        if (m) {
            put_byte((uint32_t)(60 + d / 16));
            put_byte((uint32_t)((m - 2) << 4 | (d & 15)));
        } else {
            put_byte(0);
            put_byte(data[p]);
            m = 1;
        }
        for (int32_t i = p; i < p + m; i++)
            note_found_position(data, i, length);
        p += m;
    }
    packed.resize((size_t)putbit_length());
    std::vector<char> back((size_t)length + 1);
    // The old format drops a 60 fps shim that ends the text; any other text comes back whole.
    int32_t n = decompress_mini(packed.data(), (int32_t)packed.size(), back.data(), length + 1);
    if (n < 0 || n > length || (n > 0 && memcmp(back.data(), data, (size_t)n) != 0)) abort();
    std::string_view text(reinterpret_cast<const char*>(data), (size_t)length);
    if (n < length && text.find("if(_update60)") == std::string_view::npos) abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x20000) return 0;
    std::vector<uint8_t> in(data, data + size);
    decode(in, CART_CODE_SIZE - 1);
    // A small capacity cuts the text mid-stream.
    if (size > 0) decode(in, 1 + data[size - 1] % 64);
    round_trip(data, size);
    legacy_round_trip(data, size);
    return 0;
}
