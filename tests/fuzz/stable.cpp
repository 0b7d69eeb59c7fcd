// String tables read from memory: the key and value lines of information files and the
// quoted block form, then lookups of the keys they hold.
#include "tesk.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    std::vector<uint8_t> bytes(data, data + size);
    for (int blocks = 0; blocks < 2; blocks++) {
        tbuffer* stream = tesk_fopen_memory(bytes.data(), (int32_t)bytes.size());
        tdict* t = blocks ? tesk_load_stable_from_file(stream) : tesk_load_stable_config_from_file(stream);
        tesk_fclose(stream);
        if (!t) continue;
        for (const char* key : {"lid", "title", "author", "catsub", "mid"})
            for (int32_t i = -1; i <= tdict_entries(t, key); i++)
                tesk_sts(t, key, i);
        if (t->num_keys > 0) tesk_sts(t, t->keys[t->num_keys - 1], 0);
        tesk_destroy_stable(t);
    }
    return 0;
}
