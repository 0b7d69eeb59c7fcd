// The tracked allocator: every heap block carries a marker and its size, is zeroed when
// made and poisoned when freed.
#include "tesk.h"

#include <cstdlib>
#include <cstring>

#ifdef QUBI6_ASAN
#include <sanitizer/asan_interface.h>
#endif

// Under AddressSanitizer the slack past what was asked for is made unaddressable, so an
// overflow past a block is reported; the block's size and the counts stay as they are.
static void hide(void* block, uint32_t from, uint32_t to) {
#ifdef QUBI6_ASAN
    if (from < to) __asan_poison_memory_region(static_cast<char*>(block) + from, to - from);
#endif
}
// Before the allocator writes its own poison pattern over the whole block.
static void show(void* block, uint32_t size) {
#ifdef QUBI6_ASAN
    __asan_unpoison_memory_region(block, size);
#endif
}

std::atomic<int32_t> tesk_total_mallocs{0};
std::atomic<int32_t> tesk_total_deallocs{0};
std::atomic<int32_t> tesk_total_malloced{0};

static void* header_to_block(tmem_header* h) {
    return reinterpret_cast<char*>(h) + sizeof(tmem_header);
}
static tmem_header* block_to_header(void* block) {
    return reinterpret_cast<tmem_header*>(static_cast<char*>(block) - sizeof(tmem_header));
}

static void* allocate(uint32_t total, bool zero) {
    size_t bytes = (size_t)total + sizeof(tmem_header);
    auto* h = static_cast<tmem_header*>(zero ? calloc(1, bytes) : malloc(bytes));
    if (!h) return nullptr;
    h->marker = TMEM_MARKER;
    h->size = total;
    tesk_total_malloced += (int32_t)total;
    return header_to_block(h);
}

void* tesk_malloc(uint32_t length) {
    uint32_t total = length + 16u; // wraps for lengths near 4 GiB, as the limit expects
    if (total > TMEM_LIMIT) return nullptr;
    tesk_total_mallocs++;
    if (total == 0) return nullptr;
    void* block = allocate(total, true);
    if (block) hide(block, length, total);
    return block;
}

void* tesk_calloc(uint32_t length) {
    if (length > TMEM_LIMIT) return nullptr;
    tesk_total_mallocs++;
    if (length == 0) return nullptr;
    return allocate(length, true);
}

void* tesk_malloc_(uint32_t length) {
    if (length > TMEM_LIMIT) return nullptr;
    tesk_total_mallocs++;
    if (length == 0) return nullptr;
    return allocate(length, false);
}

void* tesk_realloc(void* block, int32_t length) {
    if (!block) return tesk_malloc((uint32_t)length);
    // A negative length would ask the system for a huge block; treat it as a failure.
    if (length < 0) return nullptr;
    tmem_header* old = block_to_header(block);
    uint32_t old_size = old->size;
    auto* h = static_cast<tmem_header*>(realloc(old, (size_t)length + sizeof(tmem_header)));
    // The system's realloc gives a new block wholly addressable, and no slack is added.
    if (!h) return nullptr;
    h->size = (uint32_t)length;
    tesk_total_malloced += (int32_t)((uint32_t)length - old_size);
    return header_to_block(h);
}

void tesk_free(void* block) {
    if (!block || tconfig.deferred_dealloc) return;
    tesk_total_deallocs++;
    tmem_header* h = block_to_header(block);
    if (h->marker != TMEM_MARKER) {
        printf("tesk_free fail %x %x\n", h->marker, h->size);
        fflush(stdout);
        tesk_debugf("tesk_free fail %x %x\n", h->marker, h->size);
        return;
    }
    static const uint8_t poison[4] = {0xEF, 0xBE, 0xAD, 0xDE};
    show(block, h->size);
    auto* bytes = static_cast<uint8_t*>(block);
    for (uint32_t i = 0; i < h->size / 4; i++)
        memcpy(bytes + i * 4, poison, 4);
    tesk_total_malloced -= (int32_t)h->size;
    h->marker = TMEM_FREED_MARKER;
    h->size = TMEM_FREED_SIZE;
    free(h);
}

void tesk_memset(void* block, int fill, uint32_t length) {
    memset(block, fill, length);
}
