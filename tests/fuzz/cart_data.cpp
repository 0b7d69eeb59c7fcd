// Cart-data files: any bytes read as the 64 numbers, which the writer's text must give back.
#include "shell.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int32_t values[64];
    parse_cdata(data, size > 0x100000 ? 0x100000 : int32_t(size), values);
    char text[CDATA_FILE_SIZE + 1];
    format_cdata(values, text);
    if (strlen(text) != size_t(CDATA_FILE_SIZE)) abort();
    int32_t again[64];
    parse_cdata(reinterpret_cast<const uint8_t*>(text), CDATA_FILE_SIZE, again);
    if (memcmp(values, again, sizeof values) != 0) abort();
    return 0;
}
