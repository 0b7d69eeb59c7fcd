// The Windows program image that the packager puts the icon into: any bytes, with or
// without the placeholder, never written outside the image.
#include "tools.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    static tbitmap* icon = nullptr;
    if (!icon) {
        icon = tesk_create_bitmap(EXPORT_ICON_SIZE, EXPORT_ICON_SIZE, 32);
        for (int32_t y = 0; y < EXPORT_ICON_SIZE; y++)
            memset(icon->rows[y], y, EXPORT_ICON_SIZE * 4);
    }
    tbuffer* program = tesk_create_buffer((uint32_t)size + 1);
    if (!program) return 0;
    if (size) tesk_fwrite(data, 1, size, program);
    inject_windows_icon(icon, program);
    if (program->length != (int32_t)size) __builtin_trap();
    tesk_destroy_buffer(program);
    return 0;
}
