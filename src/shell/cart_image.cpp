// The 32 KiB cartridge image: the ROM bytes 0x0000-0x42ff and the compressed code.
#include "shell.h"

#include <cstring>
#include <vector>

// Set by every save with the compressed code length, even when that length is too big for the code
// area.
int32_t last_save_qubi6_cart_32k_ex_comp_len = 0;

int32_t save_qubi6_cart_32k_ex(qubi6_cart* cart, uint8_t* image, int32_t flatten) {
    // Zeroed first, so code-area bytes past the compressed code, and the whole area after a
    // failure, read as 0.
    memset(image, 0, CART_IMAGE_SIZE);
    // The mixer reads the same sound tables on the audio thread.
    tesk_lock_audio();
    for (int32_t a = 0; a < CART_ROM_SIZE; a++)
        image[a] = (uint8_t)qubi6_peek(nullptr, cart, a);
    tesk_unlock_audio();
    const char* code = cart->code ? cart->code : "";
    std::vector<char> flat;
    if (flatten) {
        flat.assign(CART_FLAT_CODE_SIZE, 0);
        // 2 when flattening the includes fails, 1 when the compressed code exceeds CART_CODE_AREA;
        // in both cases the ROM bytes are already in the image.
        if (qubi6_flatten_includes(code, flat.data()) != 0) return 2;
        code = flat.data();
    }
    // Text beyond CART_FLAT_CODE_SIZE - 1 bytes is not saved.
    auto length = (int32_t)strnlen(code, CART_FLAT_CODE_SIZE - 1);
    std::vector<uint8_t> packed((size_t)length + 1);
    int32_t n = compress_mini(code, packed.data(), length);
    last_save_qubi6_cart_32k_ex_comp_len = n;
    if (n > CART_CODE_AREA) return 1;
    memcpy(image + CART_ROM_SIZE, packed.data(), (size_t)n);
    return 0;
}

int32_t save_qubi6_cart_32k(qubi6_cart* cart, uint8_t* image) {
    return save_qubi6_cart_32k_ex(cart, image, 0);
}

int32_t save_qubi6_cart_32k_flattened(qubi6_cart* cart, uint8_t* image) {
    return save_qubi6_cart_32k_ex(cart, image, 1);
}

void load_qubi6_cart_32k(qubi6_cart* cart, const uint8_t* image) {
    for (int32_t a = 0; a < CART_ROM_SIZE; a++)
        qubi6_poke(nullptr, cart, a, image[a]);
    // An object whose code buffer is missing gets one, so the decoding below always has a target.
    if (!cart->code) {
        cart->code = static_cast<char*>(tesk_calloc(CART_CODE_SIZE));
        if (!cart->code) tesk_fatal_error("out of memory for a cartridge");
    }
    const uint8_t* area = image + CART_ROM_SIZE;
    if (is_compressed_format_header(area, CART_CODE_AREA)) {
        memset(cart->code, 0, CART_CODE_SIZE);
        // A damaged stream keeps the text decoded up to the damage.
        decompress_mini(area, CART_CODE_AREA, cart->code, CART_CODE_SIZE - 1);
        return;
    }
    // Code stored without the compression header is plain text, ending at its first NUL or at the
    // end of the area.
    auto length = (int32_t)strnlen(reinterpret_cast<const char*>(area), CART_CODE_AREA);
    memcpy(cart->code, area, (size_t)length);
    cart->code[length] = 0;
}
