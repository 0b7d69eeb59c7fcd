// Block operations on console memory (copy, fill, reload from and store into the
// cartridge ROM), the memory-read operators of the language, and the allocator through
// which the Lua engine gets its memory and a cartridge its memory limit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

struct console_state;
struct qubi6_cart;

// Kind of each 256-byte page of console memory, by the address's high byte. Kinds with
// bit 3 set hold one byte per address; the pixel kinds two pixels (low nibble left).
enum : uint8_t {
    PAGE_PEEK_POKE = 0, // decoded tables, cart data, registers, GPIO
    PAGE_GFX_PIXELS = 1,
    PAGE_SCREEN_PIXELS = 2,
    PAGE_MAP_BYTES = 8,
    PAGE_USER_BYTES = 9,
    PAGE_UPPER_BYTES = 10,
};
extern const std::array<uint8_t, 256> mem_section;

// Every operation is equal in effect to reading each byte with qubi6_peek and writing it
// with qubi6_poke; addresses wrap at 0x10000 and counts of 0 or less do nothing.
void qubi6_memcpy(console_state* state, qubi6_cart* cart, int32_t destination, int32_t source, int32_t n);
void qubi6_memset(console_state* state, qubi6_cart* cart, int32_t address, int32_t value, int32_t n);
// The byte-by-byte forms the fast ones are measured against.
void qubi6_memcpy_simple(console_state* state, qubi6_cart* cart, int32_t destination, int32_t source,
                         int32_t n);
void qubi6_memset_simple(console_state* state, qubi6_cart* cart, int32_t address, int32_t value, int32_t n);
// The byte (byte kinds) or the left pixel of the pixel pair (pixel kinds) behind an
// address for a page kind; null for kind 0 or when the store is missing.
uint8_t* get_memcpy_byte(console_state* state, qubi6_cart* cart, int32_t address, int32_t kind);

// Copies n bytes (n above 0x7fff: nothing) of the working cartridge's ROM into console
// memory; addresses from 0x4300 up read 0.
void qubi6_reload(console_state* state, qubi6_cart* cart, int32_t destination, int32_t source, int32_t n);
// The reverse of qubi6_reload, then saves the working cartridge's file; returns n when it
// was saved, else 0.
int32_t qubi6_cstore(qubi6_cart* cart, int32_t destination, int32_t source, int32_t n);
// Upward hooks that the shell installs: the working cartridge (the one loaded, saved and
// run), and saving it to its file (1 when saved). While they are null there is no working
// cartridge and nothing is saved.
extern qubi6_cart* (*working_cart_hook)();
extern int32_t (*save_working_cart_hook)();

// ---- the Lua allocator ----

constexpr int32_t LUA_SOFT_LIMIT = 0x204000;
constexpr int32_t LUA_HARD_LIMIT = 0x4000000;
constexpr uint32_t LUA_ALLOC_CACHE_LIMIT = 0x100000;

// The allocator's figures live in qstate: draw_state 59 (counted bytes), and the fields
// lua_overhead (12 bytes per token of the running cartridge, 0 for a command),
// lua_compiling (set while the runner compiles), lua_soft_limit_hit (set when the soft
// limit was passed in this slice section) and lua_alloc_refused (set when an allocation
// was refused at the hard limit).

// The allocator given to lua_newstate. With a null block the old size is the type tag of
// the object being made. Counts into draw_state 59 of qstate. Freed small blocks are kept
// for reuse (not under the sanitizers), up to LUA_ALLOC_CACHE_LIMIT bytes with the chunks
// the first small blocks are carved from, and all given back when no block of any state
// is left; they are in the framework's count meanwhile.
void* qubi6_lua_alloc(void* user_data, void* block, size_t old_size, size_t new_size);
// Switches keeping freed blocks on or off (on by default, off under the sanitizers); off
// gives back what waits. For tests that check the lists in a sanitizer build.
void lua_alloc_keep_freed(bool on);
// Counted bytes plus the compile overhead: the figure the limits are tested against.
int32_t lua_counted_memory();
