// The 32 KiB cartridge image: the ROM bytes 0x0000-0x42ff and the compressed code.
#include "shell.h"

#include <cstring>
#include <vector>

int32_t last_save_qubi6_cart_32k_ex_comp_len = 0;

int32_t save_qubi6_cart_32k_ex(qubi6_cart* cart, uint8_t* image, int32_t flatten) {
    memset(image, 0, CART_IMAGE_SIZE);
    // The mixer reads the same sound tables on the audio thread.
    tesk_lock_audio();
    for (int32_t a = 0; a < CART_ROM_SIZE; a++)
        image[a] = (uint8_t)qubi6_peek(nullptr, cart, a);
    tesk_unlock_audio();
    const char* code = cart->code ? cart->code : "";
    auto length = (int32_t)strlen(code);
    std::vector<uint8_t> packed((size_t)length + 1);
    int32_t n = compress_mini(code, packed.data(), length);
    last_save_qubi6_cart_32k_ex_comp_len = n;
    if (n > CART_CODE_AREA) return 1;
    memcpy(image + CART_ROM_SIZE, packed.data(), (size_t)n);
    return 0;
}
