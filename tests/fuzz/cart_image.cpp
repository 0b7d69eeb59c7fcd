// The 32 KiB cartridge image: ROM bytes and a code area of plain or compressed text,
// loaded into a cartridge. What loads must write back into an image that loads into the
// same cartridge, or the run stops.
#include "shell.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (size_t)CART_IMAGE_SIZE) return 0;
    // A short input is the start of an image whose rest is zero.
    std::vector<uint8_t> image(CART_IMAGE_SIZE);
    if (size > 0) memcpy(image.data(), data, size);
    qubi6_cart* cart = tesk_create_qubi6_cart();
    load_qubi6_cart_32k(cart, image.data());

    std::vector<uint8_t> saved(CART_IMAGE_SIZE), again(CART_IMAGE_SIZE);
    if (save_qubi6_cart_32k(cart, saved.data()) == 0) {
        qubi6_cart* copy = tesk_create_qubi6_cart();
        load_qubi6_cart_32k(copy, saved.data());
        if (strcmp(copy->code, cart->code) != 0) abort();
        if (save_qubi6_cart_32k(copy, again.data()) != 0 || saved != again) abort();
        tesk_destroy_qubi6_cart(copy);
    }
    tesk_destroy_qubi6_cart(cart);
    return 0;
}
