// Pod files and pod sets read from memory: every item type, compressed blocks and lengths;
// models and animations that load are also posed, as an application would.
#include "tesk.h"

#include <cstdint>
#include <vector>

// Walks every slot of a loaded pod and exercises the data a reader would touch; a null pod fails
// the loop test at once. A slot may answer as a model, as an animation, or as both, so both
// lookups are tried on every slot.
static void pose(tpod* pod) {
    for (int32_t slot = 0; pod && slot < pod->count; slot++) {
        if (auto* m = static_cast<tmodel*>(tpod_get_item(pod, slot, TPOD_MODEL))) {
            // One output vector per vertex, sized from the model's own vertex count.
            std::vector<tvector> out((size_t)m->num_vertices);
            tmodel_evaluate_bone_vertices(m, out.data());
        }
        auto* anim = static_cast<tanim*>(tpod_get_item(pod, slot, TPOD_ANIM));
        for (int32_t a = 0; anim && a < anim->num_actors; a++) {
            // Four floats per bone channel plus four spare; the length handed on below is in
            // bytes, four per float.
            std::vector<float> block(4 * (size_t)anim->actors[a].num_bone_channels + 4);
            tvector x, y, z;
            // Times before the start, at the start, inside and far past any likely end.
            for (int32_t time : {-1, 0, 7, 1000}) {
                tactor_evaluate(&anim->actors[a], time, &x, &y, &z);
                tanim_channel_evaluate_nonlinear(anim->actors[a].vectors[0], time, &x);
                tactor_evaluate_bones(&anim->actors[a], time, block.data(), (int32_t)(block.size() * 4));
            }
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    std::vector<uint8_t> bytes(data, data + size);

    tbuffer* stream = tesk_fopen_memory(bytes.data(), (int32_t)bytes.size());
    tpod* pod = tesk_load_pod_file(stream);
    pose(pod);
    tesk_destroy_pod(pod);
    tesk_fclose(stream);

    // Kept across inputs and cleared after each load, so every input starts from an empty set.
    static tpod_set set;
    tesk_load_pod_set_from_memory(bytes.data(), (int32_t)bytes.size(), set);
    tpod_set_clear(set);
    return 0;
}
