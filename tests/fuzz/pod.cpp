// Pod files and pod sets read from memory: every item type, compressed blocks and lengths.
#include "tesk.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    std::vector<uint8_t> bytes(data, data + size);

    tbuffer* stream = tesk_fopen_memory(bytes.data(), (int32_t)bytes.size());
    tesk_destroy_pod(tesk_load_pod_file(stream));
    tesk_fclose(stream);

    static tpod_set set;
    tesk_load_pod_set_from_memory(bytes.data(), (int32_t)bytes.size(), set);
    tpod_set_clear(set);
    return 0;
}
