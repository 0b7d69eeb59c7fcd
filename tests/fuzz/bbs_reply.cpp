// A bulletin-board reply as the client reads it: judged as the worker does (an image for a
// ".png" name), read as a PNG cartridge, and read as an information reply into the running
// entry, whose id then makes cache paths only when it is allowed.
#include "tools.h"

#include <cstdint>
#include <cstring>
#include <vector>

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
    return 0;
}
