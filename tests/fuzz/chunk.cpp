// Binary chunks: the header, every field of the functions, the checks of the code the
// reader builds, and running what it accepts under a budget and a memory limit.
#include "chunk_run.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    load_and_run_chunk(reinterpret_cast<const char*>(data), size);
    return 0;
}
