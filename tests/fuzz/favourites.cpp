// "favourites.txt" from any bytes: every entry read keeps its texts inside their fields,
// its author to 0-9, a-z and '_', its title free of bars and control codes, and no
// cartridge comes twice.
#include "tools.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void check_text(const char* text, size_t size) {
    if (strnlen(text, size) >= size) abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    std::vector<uint8_t> bytes(data, data + size);
    trovia_list_record list{};
    list.items_buffer = tesk_create_buffer(sizeof(trovia_item));
    list.items = reinterpret_cast<trovia_item*>(list.items_buffer->data);
    tbuffer* stream = tesk_fopen_memory(bytes.data(), (int32_t)bytes.size());
    read_trovia_list_rows(&list, stream);
    tesk_fclose(stream);

    for (int32_t i = 0; i < list.count; i++) {
        const trovia_item& e = list.items[i];
        for (const char* text : {e.title, e.author, e.file, e.lid, e.mid})
            check_text(text, TROVIA_TEXT);
        if (e.kind != TROVIA_CART || strlen(e.author) > size_t(AUTHOR_MAX)) abort();
        for (const char* p = e.author; *p; p++)
            if (!((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'z') || *p == '_')) abort();
        for (const char* p = e.title; *p; p++)
            if (*p == '|' || (uint8_t)*p < 16 || *p == 27) abort();
        // A row that an earlier one already names was dropped. A later row may still answer
        // this one's search: a local row with the file of a row that has only an mid.
        int32_t found = find_item_index(&list, e.lid, e.file);
        if (found >= 0 && found < i) abort();
    }
    clear_trovia_list(&list);
    tesk_destroy_buffer(list.items_buffer);
    return 0;
}
