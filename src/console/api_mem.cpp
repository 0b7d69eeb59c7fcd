// The memory, sound and serial bindings: peek and poke in three widths, block copy and
// fill, reload and cstore, music and sfx, and serial transfers. Refunds make peek and
// poke cost about what the operators they stand for cost.
#include "api.h"
#include "console.h"
#include "sound.h"

#include "lua.h"
#include "lua_object.h"
#include "lua_state.h"

#include <algorithm>
#include <cstring>

int32_t (*serial_write_hook)(int32_t channel, int32_t address, int32_t bits) = nullptr;
void (*serial_parameters_hook)(int32_t channel, const char* text) = nullptr;
void (*serial_reset_hook)() = nullptr;
int32_t (*reload_file_hook)(const char* name, int32_t dest, int32_t src, int32_t len) = nullptr;
int32_t (*cstore_file_hook)(const char* name, int32_t dest, int32_t src, int32_t len) = nullptr;

namespace {

constexpr int32_t ONE = 0x10000;
constexpr int32_t MAX_VALUES = 32767;
// Longer names given to reload and cstore are refused.
constexpr size_t STORE_NAME_MAX = 512;

inline int32_t int_part(int32_t raw) {
    return raw >> 16;
}
inline int32_t raw_of(int32_t whole) {
    return int32_t(uint32_t(whole) << 16);
}
inline int32_t num(lua_State* L, int i) {
    return lua_tonumberx(L, i, nullptr);
}
inline void refund_cycles(int32_t n) {
    cpu_cycles_slice = int32_t(uint32_t(cpu_cycles_slice) - uint32_t(n));
}

// Argument i (0-based) of the running fast native, or 0 when it was not given.
inline int32_t farg(lua_State* L, int i) {
    if (i >= L->nargs) return 0;
    const TValue* o = L->top - L->nargs + i;
    return ttisnumber(o) ? nvalue(o) : lua_tonumber_from_tvalue(o);
}

int32_t peek_value(int32_t address, int width) {
    uint32_t v = 0;
    for (int b = 0; b < width; b++)
        v |= uint32_t(qubi6_peek(&qstate, qstate.ram_cart, address + b)) << (8 * b);
    if (width == 1) return raw_of(int32_t(v));
    if (width == 2) return raw_of(int16_t(v));
    return int32_t(v);
}

int peek_n(lua_State* L, int width) {
    int top = lua_gettop(L);
    if (top >= 1) refund_cycles(2);
    int32_t address = int_part(num(L, 1));
    int32_t n = 1;
    if (!lua_isnoneornil(L, 2)) {
        int32_t raw = num(L, 2);
        if (raw < ONE) return 0;
        n = std::min(int_part(raw), MAX_VALUES);
    }
    if (!lua_checkstack(L, n)) {
        qubi6_runtime_error(L, "too many peek results");
        return 0;
    }
    for (int32_t i = 0; i < n; i++)
        lua_pushnumber(L, peek_value(address + i * width, width));
    spend_cpu(n - 1);
    return n;
}

int poke_n(lua_State* L, int width) {
    const int nargs = L->nargs;
    int32_t address = int_part(farg(L, 0));
    int32_t values = std::clamp(nargs - 1, 1, MAX_VALUES);
    if (nargs >= 2) refund_cycles(2);
    for (int32_t i = 0; i < values; i++) {
        int32_t raw = farg(L, 1 + i);
        uint32_t v = width == 4 ? uint32_t(raw) : uint32_t(int_part(raw));
        int32_t at = address + i * width;
        for (int b = 0; b < width; b++)
            qubi6_poke(&qstate, qstate.ram_cart, at + b, int32_t((v >> (8 * b)) & 0xff));
    }
    spend_cpu(values - 1);
    return 0;
}

// reload and cstore: dest, src and len when three are given; the charge per byte (or the
// whole cartridge's charge without them).
struct rom_range {
    int32_t dest = 0, src = 0, len = CART_ROM_SIZE;
};
rom_range read_rom_range(lua_State* L, int32_t per_byte, int32_t whole) {
    rom_range r;
    if (lua_gettop(L) >= 3) {
        r.dest = int_part(num(L, 1));
        r.src = int_part(num(L, 2));
        r.len = int_part(num(L, 3));
        spend_cpu(std::min(r.len, 4096) * per_byte);
    } else {
        spend_cpu(whole);
    }
    return r;
}

// A file name handed to reload or cstore: null when refused with a result of 0.
const char* store_name(lua_State* L) {
    size_t length = 0;
    const char* name = lua_tolstring(L, 4, &length);
    if (!name || length >= STORE_NAME_MAX || strlen(name) != length) return nullptr;
    if (name[0] == '_' && name[1] == '_') return nullptr;
    return name;
}

// Pushes what a store transfer returns: len when done, 0 when failed, nothing when the
// name was refused.
int store_result(lua_State* L, int32_t status, int32_t len) {
    if (status < 0) return 0;
    lua_pushnumber(L, status == 0 ? raw_of(len) : 0);
    return 1;
}

// Outside a running cartridge a held audio pause gives way to the next sound.
void release_audio_pause() {
    if (qstate.running_cart || !sound_load(tesk_state.audio_hold)) return;
    tmusic_stop(nullptr, 0);
    tesk_stop_all_sounds();
    sound_store(tesk_state.audio_hold, 0u);
}

} // namespace

int q6_peek(lua_State* L) {
    return peek_n(L, 1);
}
int q6_peek2(lua_State* L) {
    return peek_n(L, 2);
}
int q6_peek4(lua_State* L) {
    return peek_n(L, 4);
}

int q6f_poke(lua_State* L) {
    return poke_n(L, 1);
}
int q6f_poke2(lua_State* L) {
    return poke_n(L, 2);
}
int q6f_poke4(lua_State* L) {
    return poke_n(L, 4);
}

int q6_memcpy(lua_State* L) {
    int32_t dest = int_part(num(L, 1)), src = int_part(num(L, 2)), len = int_part(num(L, 3));
    if (len < 1 || dest == src) return 0;
    qubi6_memcpy(&qstate, qstate.ram_cart, dest, src, len);
    spend_cpu((len + 1) / 4);
    return 0;
}

int q6_memset(lua_State* L) {
    int32_t dest = int_part(num(L, 1)), value = int_part(num(L, 2)), len = int_part(num(L, 3));
    if (len < 1) return 0;
    qubi6_memset(&qstate, qstate.ram_cart, dest, value, len);
    spend_cpu((len + 1) / 4);
    return 0;
}

int q6_reload(lua_State* L) {
    rom_range r = read_rom_range(L, 8, 0x8000);
    if (lua_gettop(L) == 4 && lua_type(L, 4) == LUA_TSTRING) {
        const char* name = store_name(L);
        if (!name || !reload_file_hook) return store_result(L, 1, r.len);
        return store_result(L, reload_file_hook(name, r.dest, r.src, r.len), r.len);
    }
    qubi6_reload(&qstate, qstate.ram_cart, r.dest, r.src, r.len);
    lua_pushnumber(L, raw_of(r.len));
    return 1;
}

int q6_cstore(lua_State* L) {
    rom_range r = read_rom_range(L, 64, 0x40000);
    const char* name = nullptr;
    if (lua_gettop(L) > 3 && lua_type(L, 4) == LUA_TSTRING) {
        name = store_name(L);
        if (!name) return store_result(L, 1, r.len);
    }
    if (!cstore_file_hook) return store_result(L, 1, r.len);
    return store_result(L, cstore_file_hook(name, r.dest, r.src, r.len), r.len);
}

int q6_music(lua_State* L) {
    release_audio_pause();
    int32_t n = int_part(num(L, 1));
    int32_t fade_ms = int_part(num(L, 2));
    if (n == -1) {
        tmusic_stop(nullptr, fade_ms);
    } else {
        tesk_play_qubi6_song(qstate.ram_cart, std::clamp(n, 0, 63), fade_ms);
        qstate.music_channel_mask = int_part(num(L, 3));
    }
    spend_cpu(16);
    return 0;
}

int q6_sfx(lua_State* L) {
    release_audio_pause();
    if (lua_gettop(L) == 0) return 0;
    int32_t raw_channel = lua_isnoneornil(L, 2) ? -ONE : num(L, 2);
    if (raw_channel < -2 * ONE || raw_channel >= 4 * ONE) return 0;
    int32_t channel = int_part(raw_channel);
    int32_t n = int_part(num(L, 1));
    // Channel -2 means every channel to the stop and release forms.
    int32_t every = channel == -2 ? -1 : channel;
    if (n == -1) {
        tesk_play_sfx_ex(nullptr, 0, 0, nullptr, every);
        return 0;
    }
    if (n == -2) {
        tesk_release_looping_qubi6_channel(every);
        return 0;
    }
    qubi6_cart* cart = qstate.ram_cart;
    if (!cart) return 0;
    if (channel == -2 && n >= 0 && n <= 63) {
        tesk_stop_sfx(&cart->sfx[n]);
        return 0;
    }
    const sfx_record* effect = &cart->sfx[std::clamp(n, 0, 63)];
    int32_t offset = std::clamp(int_part(num(L, 3)), 0, 31);
    int32_t length = int_part(num(L, 4));
    tesk_stop_sfx(effect);
    tesk_play_sfx_ex(effect, offset, length, cart, channel);
    spend_cpu(16);
    return 0;
}

int q6_serial(lua_State* L) {
    int top = lua_gettop(L);
    int32_t channel = int_part(num(L, 1));
    if (top == 2 && lua_type(L, 2) == LUA_TSTRING) {
        if (serial_parameters_hook) serial_parameters_hook(channel, lua_tostring(L, 2));
        return 0;
    }
    int32_t address = int_part(num(L, 2));
    // The length is in bytes with eighths: raw / 8192 is the number of bits.
    int32_t bits = num(L, 3) / 8192;
    int32_t count = 1;
    if (!lua_isnoneornil(L, 4)) {
        int32_t raw = num(L, 4);
        if (raw < ONE) {
            spend_cpu(0);
            lua_pushnumber(L, 0);
            return 1;
        }
        count = std::max<int32_t>(int16_t(int_part(raw)), 1);
    }
    int64_t sum = 0;
    for (int32_t i = 0; i < count && serial_write_hook; i++)
        sum += serial_write_hook(channel, address, bits);
    spend_cpu(int32_t(std::min<int64_t>(sum / 64, 0x3fffffff)));
    // Bytes as a 16.16 value: bits x 8192, held within the largest number.
    lua_pushnumber(L, int32_t(std::min<int64_t>(sum * 8192, INT32_MAX)));
    return 1;
}
