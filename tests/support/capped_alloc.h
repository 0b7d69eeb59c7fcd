// An engine allocator with a memory limit, as the console's allocator keeps one: sizes
// read from damaged input must meet the limit as a memory error, not as a machine-sized
// allocation.
#pragma once

#include <cstddef>
#include <cstdlib>

struct capped_alloc {
    size_t used = 0;
    size_t limit = size_t(16) << 20;
};

inline void* capped_alloc_fn(void* ud, void* ptr, size_t osize, size_t nsize) {
    capped_alloc* c = static_cast<capped_alloc*>(ud);
    size_t old = ptr ? osize : 0;
    if (nsize == 0) {
        std::free(ptr);
        c->used -= old;
        return nullptr;
    }
    if (nsize > old && nsize - old > c->limit - c->used) return nullptr;
    void* block = std::realloc(ptr, nsize);
    if (block) c->used = c->used - old + nsize;
    return block;
}
