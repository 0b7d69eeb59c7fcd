// Module files read from memory; a module that loads is played for a few chunks (looping,
// so order jumps and the song's end are reached) and written again.
#include "sound.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    std::vector<uint8_t> bytes(data, data + size);
    tbuffer* stream = tesk_fopen_memory(bytes.data(), (int32_t)bytes.size());
    txm* module = tesk_load_xm_from_file(stream);
    tesk_fclose(stream);
    if (!module) return 0;

    static xm_playstate ps;
    static int16_t out[4096];
    tesk_mix_xm_init(module, &ps, 22050);
    ps.loop = 1;
    for (int k = 0; k < 4; k++)
        tesk_mix_xm_chunk(&ps, out, 4096);

    tbuffer* copy = tesk_create_buffer(4096);
    tesk_save_xm_to_file(module, copy);
    tesk_destroy_buffer(copy);
    tesk_destroy_xm(module);
    return 0;
}
