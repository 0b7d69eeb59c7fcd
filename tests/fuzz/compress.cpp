// The compressed-code decoders: "zqa" and ":c:" streams and plain text, decoded into
// buffers of exactly their capacity; and the coder's round trip, which must give back the
// text it was given, or the run stops.
#include "shell.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x20000) return 0;
    std::vector<uint8_t> in(data, data + size);
    decode(in, CART_CODE_SIZE - 1);
    // A small capacity cuts the text mid-stream.
    if (size > 0) decode(in, 1 + data[size - 1] % 64);
    round_trip(data, size);
    return 0;
}
