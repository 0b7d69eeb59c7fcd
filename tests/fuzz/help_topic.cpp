// Help lookups with words from anywhere: a cartridge's help call passes any string, and
// the code editor's lookup takes the word under the cursor of any code.
// Input: one byte placing the cursor (scaled to the text), then the text.
#include "tools.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

bool set_up() {
    qstate.ram_cart = tesk_create_qubi6_cart();
    qstate.screen_page[0] = qstate.draw_target = tesk_create_bitmap(128, 128, 8);
    write_initial_state(&qstate);
    init_code_tabs();
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = set_up();
    (void)ready;
    if (size == 0) return 0;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    print_help_topic(text.c_str());

    ttext* tab = current_code_tab;
    size_t n = std::min(text.size(), (size_t)tab->capacity);
    memcpy(tab->text, text.data(), n);
    tab->text[n] = 0;
    tab->cursor = (int32_t)(data[0] * (strlen(tab->text) + 1) / 256);
    print_help_topic(nullptr);
    return 0;
}
