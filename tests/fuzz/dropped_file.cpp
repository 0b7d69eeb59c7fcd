// A file dropped on the window while a cartridge runs: read as a cartridge (refused), a
// picture for the serial channels, or plain bytes. The first input byte picks the name's
// ending; the rest is the file.
#include "shell.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct machine {
    std::string folder;
    machine() {
        char path[] = "/tmp/qubi6_fuzz_drop_XXXXXX";
        if (!mkdtemp(path)) abort();
        folder = path;
        tesk_palette = tesk_create_palette();
        for (int32_t i = 0; i < 256; i++)
            for (int32_t c = 0; c < 3; c++)
                tesk_palette->rgb[3 * i + c] = uint8_t(i * (c + 3));
        qitem.cart = tesk_create_qubi6_cart();
        qstate.machine_mode = MACHINE_MODE_RUNNING;
        qstate.running_cart = 1;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static machine m;
    if (size < 1 || size > 0x50000) return 0;
    static const char* const endings[] = {".png", ".bin", ".q6.png", ".q6", ".rom", ".q6m.png"};
    std::string path = m.folder + "/drop" + endings[data[0] % 6];
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) abort();
    fwrite(data + 1, 1, size - 1, f);
    fclose(f);
    tesk_strlcpy(tesk_state.dropped_file, path.c_str(), sizeof tesk_state.dropped_file);
    handle_dropped_file();
    if (tesk_state.dropped_file[0]) abort();
    remove(path.c_str());
    return 0;
}
