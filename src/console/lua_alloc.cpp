// The allocator of the cartridge's Lua state. Every block carries a header with the bytes
// counted for it; the count is what the cartridge's memory limit is measured by. Freed
// small blocks are kept for reuse.
#include "console.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "lua.h"

namespace {

// The header in front of every block: the amount counted for it, the size class it
// belongs to (0: a block of exactly the asked size) and whether it was carved from a
// chunk. It is 8 bytes long so that the engine's objects keep the framework allocator's
// 8-byte alignment.
struct block_head {
    uint32_t counted;
    uint16_t size_class;
    uint16_t in_chunk;
};
constexpr size_t HEADER = sizeof(block_head);
static_assert(HEADER == 8);
// tesk_realloc takes a signed 32-bit length and refuses past its own limit.
constexpr size_t LARGEST_BLOCK = TMEM_LIMIT - 0x10000;
// On 64-bit builds objects are bigger; count so that a cartridge sees the figures of the
// 32-bit builds.
constexpr bool WIDE = sizeof(void*) == 8;

// A cartridge makes and drops small tables, strings and closures by the million, and the
// framework zeroes, poisons and counts every block. Freed small blocks wait on a list
// per size class instead, to be handed out again as they are. Under the sanitizers
// every block keeps its exact size and is really freed, so they see overflows and uses
// after free, unless a test switches the lists on to check them.
#ifdef QUBI6_ASAN
bool keep_freed = false;
#else
bool keep_freed = true;
#endif
// Classes 1-32 step by 16 bytes up to 512, the header included; classes 33-60 by 128
// bytes up to 4096 (strings being built, coroutine stacks).
constexpr uint32_t SMALL_CLASSES = 32;
constexpr uint32_t SMALL_LIMIT = 512;
constexpr uint32_t CLASSES = 60;
constexpr uint32_t LARGEST_KEPT = 4096;

// The first small blocks are carved side by side from a few chunks rather than asked of
// the framework one by one: the collector walks every live object each frame, and packed
// together they span far fewer cache lines and pages. A carved block is never given
// back alone; the chunks go when no block is left. They count against the bound on what
// is kept, so the lists keep less framework memory while they exist.
constexpr uint32_t CHUNK_BYTES = 0x10000;
constexpr uint32_t CHUNK_LIMIT = LUA_ALLOC_CACHE_LIMIT / 2;
constexpr int MAX_CHUNKS = int(CHUNK_LIMIT / CHUNK_BYTES);

// Only the thread that runs the cartridge allocates through here.
struct block_cache {
    std::array<block_head*, CLASSES + 1> lists{}; // by size class, from 1
    uint32_t bytes = 0;                           // framework blocks on the lists
    int64_t live = 0;                             // blocks handed out and not freed
    std::array<void*, MAX_CHUNKS> chunks{};
    int chunk_count = 0;
    char* carve_at = nullptr; // the unused end of the newest chunk
    uint32_t carve_left = 0;
};
block_cache cache;

block_head* head_of(void* block) {
    return reinterpret_cast<block_head*>(static_cast<char*>(block) - HEADER);
}
void* block_of(block_head* h) {
    return reinterpret_cast<char*>(h) + HEADER;
}
// A waiting block keeps its header; the link to the next one on its list follows it.
block_head*& next_kept(block_head* h) {
    return *static_cast<block_head**>(block_of(h));
}

// Size class of a block of `size` bytes behind its header; 0 when it is not kept.
uint32_t class_of(size_t size) {
    size_t bytes = size + HEADER;
    if (!keep_freed || bytes > LARGEST_KEPT) return 0;
    if (bytes <= SMALL_LIMIT) return uint32_t((bytes + 15) / 16);
    return uint32_t(SMALL_CLASSES + (bytes - SMALL_LIMIT + 127) / 128);
}
constexpr uint32_t class_bytes(uint32_t size_class) {
    if (size_class <= SMALL_CLASSES) return size_class * 16;
    return SMALL_LIMIT + (size_class - SMALL_CLASSES) * 128;
}
static_assert(class_bytes(CLASSES) == LARGEST_KEPT);
static_assert(class_bytes(1) >= HEADER + sizeof(block_head*));

// The framework blocks on the lists go back; the lists are emptied. With no block left
// the chunks go too.
[[gnu::noinline]] void release_cache() {
    for (block_head*& list : cache.lists) {
        while (list) {
            block_head* h = list;
            list = next_kept(h);
            if (!h->in_chunk) tesk_free(h);
        }
    }
    cache.bytes = 0;
    if (cache.live != 0) return;
    for (int i = 0; i < cache.chunk_count; i++)
        tesk_free(cache.chunks[i]);
    cache.chunk_count = 0;
    cache.carve_at = nullptr;
    cache.carve_left = 0;
}

// The first block waiting on the list of size_class, taken off it; null when none waits.
[[gnu::always_inline]] inline block_head* take_kept(uint32_t size_class) {
    block_head* h = cache.lists[size_class];
    if (h) {
        cache.lists[size_class] = next_kept(h);
        if (!h->in_chunk) cache.bytes -= class_bytes(size_class);
    }
    return h;
}

// `bytes` from the newest chunk, or a new one; null when the chunks are used up.
block_head* carve(uint32_t bytes) {
    if (cache.carve_left < bytes) {
        if (cache.chunk_count == MAX_CHUNKS) return nullptr;
        void* chunk = tesk_malloc_(CHUNK_BYTES);
        if (!chunk) return nullptr;
        cache.chunks[cache.chunk_count++] = chunk;
        cache.carve_at = static_cast<char*>(chunk);
        cache.carve_left = CHUNK_BYTES;
    }
    auto* h = reinterpret_cast<block_head*>(cache.carve_at);
    cache.carve_at += bytes;
    cache.carve_left -= bytes;
    h->in_chunk = 1;
    return h;
}

// A new block with room for size bytes, its class set; null when the framework refuses.
block_head* make(size_t size) {
    uint32_t size_class = class_of(size);
    block_head* h;
    if (size_class == 0) {
        h = static_cast<block_head*>(tesk_realloc(nullptr, (int32_t)(size + HEADER)));
        if (h) h->in_chunk = 0;
    } else if (!(h = take_kept(size_class)) && !(h = carve(class_bytes(size_class)))) {
        // Nothing relies on a new block's content, so the class's blocks need no zeroing.
        h = static_cast<block_head*>(tesk_malloc_(class_bytes(size_class)));
        if (h) h->in_chunk = 0;
    }
    if (!h) return nullptr;
    h->size_class = uint16_t(size_class);
    cache.live++;
    return h;
}

void release(block_head* h) {
    uint32_t size_class = h->size_class;
    // A carved block always waits; a framework block of a class while the bound allows.
    bool keep =
        h->in_chunk || (size_class != 0 && cache.bytes + class_bytes(size_class) <=
                                               LUA_ALLOC_CACHE_LIMIT - cache.chunk_count * CHUNK_BYTES);
    // With deferred freeing (a debugging switch) no block is ever used again: a carved
    // one stays where it is until its chunk goes.
    if (keep && !tconfig.deferred_dealloc) {
        next_kept(h) = cache.lists[size_class];
        cache.lists[size_class] = h;
        if (!h->in_chunk) cache.bytes += class_bytes(size_class);
    } else if (!h->in_chunk) {
        tesk_free(h);
    }
    // Nothing of any state is left: give the lists' memory back too.
    if (--cache.live == 0) release_cache();
}

// The block resized to size bytes, where it is while its class stays; null when the
// framework refuses, with the block left as it was.
block_head* resize(block_head* old, size_t old_size, size_t size) {
    uint32_t size_class = class_of(size);
    if (size_class == 0 && old->size_class == 0)
        return static_cast<block_head*>(tesk_realloc(old, (int32_t)(size + HEADER)));
    if (size_class == old->size_class) return old;
    block_head* h = make(size);
    if (!h) return nullptr;
    size_t kept = std::min(old_size, size);
    if (old->size_class != 0) kept = std::min(kept, size_t(class_bytes(old->size_class)) - HEADER);
    std::memcpy(block_of(h), block_of(old), kept);
    release(old);
    return h;
}

uint32_t count_new(size_t tag, size_t size) {
    auto n = (uint32_t)size;
    if (tag <= 6 && tag != 2) {
        // While compiling, the overhead stands in for the program's own blocks.
        if (tag == 0 && qstate.lua_compiling) return 0;
        if (!WIDE) return n;
        if (tag == 4) return n > 8 ? n - 8 : 0;
        return n / 2;
    }
    if (tag >= 7 && tag <= 19) return 32;
    return 0;
}

uint32_t count_resized(uint32_t old_counted, size_t old_size, size_t new_size) {
    if (old_counted == 0) return 0;
    if (WIDE && old_counted == (uint32_t)(old_size / 2)) return (uint32_t)(new_size / 2);
    return (uint32_t)new_size;
}

// Everything but freeing and the new block that waits on its list.
[[gnu::noinline]] void* allocate(void* block, size_t old_size, size_t new_size) {
    int32_t& counter = qstate.draw_state[DS_LUA_MEMORY];
    if ((int64_t)counter + qstate.lua_overhead > LUA_SOFT_LIMIT) {
        // Let the slice section end soon so that the runner collects before the cartridge
        // goes on.
        qstate.lua_soft_limit_hit = 1;
        lua_cpu_superyield();
        if ((int64_t)counter + qstate.lua_overhead > LUA_HARD_LIMIT) {
            qubi_print("host allocation error");
            qubi_print_2("%dmb + %dk\n", counter / 0x100000, (int32_t)(new_size / 1024));
            qstate.lua_alloc_refused = 1;
            return nullptr;
        }
    }
    if (new_size > LARGEST_BLOCK) return nullptr;
    uint32_t amount;
    block_head* h;
    if (block) {
        block_head* old = head_of(block);
        uint32_t old_counted = old->counted;
        h = resize(old, old_size, new_size);
        // On failure the old block stays as it was, and so does the count.
        if (!h) return nullptr;
        counter -= (int32_t)old_counted;
        amount = count_resized(old_counted, old_size, new_size);
    } else {
        h = make(new_size);
        if (!h) return nullptr;
        amount = count_new(old_size, new_size);
    }
    counter += (int32_t)amount;
    h->counted = amount;
    return block_of(h);
}

} // namespace

void lua_alloc_keep_freed(bool on) {
    keep_freed = on;
    // Waiting blocks belong to no one, so they can go at any time.
    if (!on) release_cache();
}

int32_t lua_counted_memory() {
    return qstate.draw_state[DS_LUA_MEMORY] + qstate.lua_overhead;
}

void* qubi6_lua_alloc(void*, void* block, size_t old_size, size_t new_size) {
    int32_t& counter = qstate.draw_state[DS_LUA_MEMORY];
    if (new_size == 0) {
        if (block) {
            block_head* h = head_of(block);
            counter -= (int32_t)h->counted;
            release(h);
        }
        return nullptr;
    }
    // The common case, kept short: a new block whose class has one waiting, below the
    // soft limit. The list of class 0 (blocks not kept) is always empty.
    if (!block && (int64_t)counter + qstate.lua_overhead <= LUA_SOFT_LIMIT) {
        uint32_t size_class = class_of(new_size);
        if (block_head* h = take_kept(size_class)) {
            cache.live++;
            uint32_t amount = count_new(old_size, new_size);
            h->counted = amount;
            counter += (int32_t)amount;
            return block_of(h);
        }
    }
    return allocate(block, old_size, new_size);
}
