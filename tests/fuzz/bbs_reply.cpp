// A bulletin-board reply as the client reads it: judged as the worker does (an image for a
// ".png" name), read as a PNG cartridge, and read as an information reply into the running
// entry, whose id then makes cache paths only when it is allowed; and read from a file into
// a browser entry for an update, which is taken only with an allowed id and then written
// to and read back from the favourites rows as that one cartridge.
#include "tools.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::string work_folder;

void remove_work_folder() {
    std::error_code ignored;
    std::filesystem::remove_all(work_folder, ignored);
}

void update_from_reply(const std::vector<uint8_t>& bytes) {
    if (work_folder.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "qubi6_fuzz_nfo_XXXXXX").string();
        if (!mkdtemp(pattern.data())) abort();
        work_folder = pattern;
        atexit(remove_work_folder);
    }
    std::string reply = work_folder + "/temp-x.nfo", rows = work_folder + "/favourites.txt";
    FILE* f = fopen(reply.c_str(), "wb");
    if (!f) abort();
    if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);

    trovia_list_record list{};
    list.items_buffer = tesk_create_buffer(sizeof(trovia_item));
    list.items = reinterpret_cast<trovia_item*>(list.items_buffer->data);
    trovia_item* entry = add_trovia_item(&list, 0);
    tesk_strlcpy(entry->lid, "old-1", sizeof entry->lid);
    entry->kind = TROVIA_CART;
    if (read_cart_nfo(reply.c_str(), entry) == 0) {
        if (strnlen(entry->lid, TROVIA_TEXT) < 2 || !is_bbs_id(entry->lid) || entry->label) abort();
        char lid[TROVIA_TEXT];
        tesk_strlcpy(lid, entry->lid, sizeof lid);
        if (save_trovia_list_to_file(&list, rows.c_str()) != 0) abort();
        clear_trovia_list(&list);
        tbuffer* stream = tesk_fopen(rows.c_str(), "rb");
        if (!stream) abort();
        read_trovia_list_rows(&list, stream);
        tesk_fclose(stream);
        if (list.count != 1 || strcmp(list.items[0].lid, lid) != 0) abort();
    } else if (strcmp(entry->lid, "old-1") != 0) {
        abort();
    }
    clear_trovia_list(&list);
    tesk_destroy_buffer(list.items_buffer);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    std::vector<uint8_t> bytes(data, data + size);

    tbuffer* stream = tesk_fopen_memory(bytes.data(), (int32_t)bytes.size());
    tesk_destroy_bitmap(tesk_load_png_from_file(stream));
    tesk_fclose(stream);

    stream = tesk_fopen_memory(bytes.data(), (int32_t)bytes.size());
    tesk_destroy_qubi6_cart(load_qubi6_cart_png_from_file(stream));
    tesk_fclose(stream);

    stream = tesk_fopen_memory(bytes.data(), (int32_t)bytes.size());
    tdict* table = tesk_load_stable_config_from_file(stream);
    tesk_fclose(stream);
    set_running_item_from_nfo(table);
    tesk_destroy_stable(table);
    char path[1024];
    for (int32_t info = 0; info < 2; info++)
        if (bbs_cart_path(running_item.lid, info, path, sizeof path) == 0 &&
            (!is_bbs_id(running_item.lid) || strstr(path, "..")))
            __builtin_trap();
    strip_lid_version(running_item.lid);
    update_from_reply(bytes);
    return 0;
}
