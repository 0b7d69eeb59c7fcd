// PNG cartridges read from memory: the picture, the bytes in the low bits of its pixels,
// the version and hash of the footer, and the 32 KiB image they carry.
#include "shell.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    std::vector<uint8_t> bytes(data, data + size);
    tbuffer* stream = tesk_fopen_memory(bytes.data(), (int32_t)bytes.size());
    tesk_destroy_qubi6_cart(load_qubi6_cart_png_from_file(stream));
    tesk_fclose(stream);
    return 0;
}
