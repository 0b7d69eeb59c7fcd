// The allocator of the cartridge's Lua state. Every block carries a header with the bytes
// counted for it; the count is what the cartridge's memory limit is measured by.
#include "console.h"

#include "lua.h"

namespace {

// The counted amount sits in the first word; the header is 8 bytes long so that the
// engine's objects keep the framework allocator's 8-byte alignment.
constexpr size_t HEADER = 8;
// tesk_realloc takes a signed 32-bit length and refuses past its own limit.
constexpr size_t LARGEST_BLOCK = TMEM_LIMIT - 0x10000;
// On 64-bit builds objects are bigger; count so that a cartridge sees the figures of the
// 32-bit builds.
constexpr bool WIDE = sizeof(void*) == 8;

uint32_t& counted_of(void* base) {
    return *static_cast<uint32_t*>(base);
}
void* base_of(void* block) {
    return static_cast<char*>(block) - HEADER;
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

} // namespace

int32_t lua_counted_memory() {
    return qstate.draw_state[DS_LUA_MEMORY] + qstate.lua_overhead;
}

void* qubi6_lua_alloc(void* user_data, void* block, size_t old_size, size_t new_size) {
    int32_t& counter = qstate.draw_state[DS_LUA_MEMORY];
    if (new_size == 0) {
        if (block) {
            void* base = base_of(block);
            counter -= (int32_t)counted_of(base);
            tesk_free(base);
        }
        return nullptr;
    }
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
    auto length = (int32_t)(new_size + HEADER);
    uint32_t amount;
    void* base;
    if (block) {
        void* old_base = base_of(block);
        uint32_t old_counted = counted_of(old_base);
        base = tesk_realloc(old_base, length);
        // On failure the old block stays as it was, and so does the count.
        if (!base) return nullptr;
        counter -= (int32_t)old_counted;
        amount = count_resized(old_counted, old_size, new_size);
    } else {
        base = tesk_realloc(nullptr, length);
        if (!base) return nullptr;
        amount = count_new(old_size, new_size);
    }
    counter += (int32_t)amount;
    counted_of(base) = amount;
    return static_cast<char*>(base) + HEADER;
}
