// Clipboard text read back as codes: "[sfx]" into a cartridge object, "[gfx]" into a
// bitmap, which must write out and read back the same, and "[cart]" into a file.
#include "shell.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string scratch_file() {
    char folder[] = "/tmp/qubi6_fuzz_clip_XXXXXX";
    if (!mkdtemp(folder)) abort();
    return std::string(folder) + "/cart.bin";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string cart_file = scratch_file();
    if (size > 0x20000) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);

    tesk_destroy_qubi6_cart(convert_bbs_code_to_song(text.c_str()));

    if (tbitmap* b = convert_bbs_code_to_bmp(text.c_str())) {
        std::vector<char> code(0x10000);
        convert_bmp_to_bbs_code(b, code.data(), 0);
        tbitmap* again = convert_bbs_code_to_bmp(code.data());
        if (!again || again->w != b->w || again->h != b->h) abort();
        for (int32_t y = 0; y < b->h; y++)
            for (int32_t x = 0; x < b->w; x++)
                if (again->rows[y][x] != (b->rows[y][x] & 15)) abort();
        tesk_destroy_bitmap(again);
        tesk_destroy_bitmap(b);
    }

    convert_hex_to_binary_file(text.c_str(), cart_file.c_str());
    return 0;
}
