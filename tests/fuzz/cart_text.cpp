// Text cartridges read from memory, as the player reads them. A cartridge that
// loads must save into a text that loads and saves to the same text, or the run stops;
// only the line feed that ends the file may go, since the last line of a metadata block
// at the end of the stream is read without one.
#include "shell.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

static std::string saved(qubi6_cart* cart) {
    tbuffer* out = tesk_create_buffer(4096);
    tesk_save_qubi6_cart_to_file(cart, out, 0);
    std::string text(reinterpret_cast<const char*>(out->data), (size_t)out->length);
    tesk_fclose(out);
    return text;
}

static void check_round_trip(qubi6_cart* cart) {
    std::string text = saved(cart);
    tbuffer* in = tesk_fopen_memory(reinterpret_cast<uint8_t*>(text.data()), (int32_t)text.size());
    qubi6_cart* again = tesk_load_qubi6_cart_from_file(in, 0);
    tesk_fclose(in);
    if (!again) abort();
    std::string text_again = saved(again);
    if (text_again != text && text_again + "\n" != text) abort();
    tesk_destroy_qubi6_cart(again);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    std::vector<uint8_t> bytes(data, data + size);
    tbuffer* stream = tesk_fopen_memory(bytes.data(), (int32_t)bytes.size());
    qubi6_cart* cart = tesk_load_qubi6_cart_from_file(stream, 0);
    tesk_fclose(stream);
    if (cart) check_round_trip(cart);
    tesk_destroy_qubi6_cart(cart);
    return 0;
}
