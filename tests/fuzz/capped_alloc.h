// An engine allocator for the fuzz targets that refuses to hold more than a cap, so that a
// program that grows without end meets the engine's memory errors instead of the host's.
#pragma once

#include <cstddef>
#include <cstdlib>

struct capped_memory {
    size_t used = 0;
    size_t cap = 64u << 20;
};

inline void* capped_alloc(void* ud, void* block, size_t old_size, size_t new_size) {
    auto* m = static_cast<capped_memory*>(ud);
    // For a new block the old size carries the object's type.
    size_t old = block ? old_size : 0;
    if (new_size == 0) {
        std::free(block);
        m->used -= old;
        return nullptr;
    }
    if (new_size > old && m->used + (new_size - old) > m->cap) return nullptr;
    void* grown = std::realloc(block, new_size);
    if (grown) m->used = m->used - old + new_size;
    return grown;
}
