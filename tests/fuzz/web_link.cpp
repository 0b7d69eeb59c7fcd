// The query texts of a web-player address: any text decoded as base64 must encode and
// decode to the same bytes, and any pair of texts (split at the first line feed) applied
// to the working cartridge as its compressed code and sprite runs.
#include "shell.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct machine {
    machine() {
        qitem.cart = tesk_create_qubi6_cart();
        init_code_tabs();
    }
};

std::vector<uint8_t> decode(const std::string& text) {
    std::vector<uint8_t> out(text.size() + 4);
    base64_decodestate state;
    base64_init_decodestate(&state);
    out.resize(size_t(base64_decode_block(text.data(), int32_t(text.size()), out.data(), &state)));
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static machine m;
    if (size > 0x10000) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);

    for (int32_t mode : {0, 1}) {
        app.base64_mode = mode;
        std::vector<uint8_t> bytes = decode(text);
        std::vector<char> code(bytes.size() * 2 + 8);
        base64_encodestate state;
        base64_init_encodestate(&state);
        int32_t n = base64_encode_block(bytes.data(), int32_t(bytes.size()), code.data(), &state);
        n += base64_encode_blockend(code.data() + n, &state);
        if (decode(std::string(code.data(), size_t(n))) != bytes) abort();
    }
    app.base64_mode = 0;

    size_t cut = text.find('\n');
    std::string code = text.substr(0, cut);
    std::string gfx = cut == std::string::npos ? "" : text.substr(cut + 1);
    load_data_from_url(code.c_str(), gfx.c_str());
    if (strnlen(qitem.cart->code, CART_CODE_SIZE) >= size_t(CART_CODE_SIZE)) abort();
    return 0;
}
