// The engine's test host: runs a script in a fresh state with the engine's functions
// bound under the console's global names, a header like the console's (pairs, ipairs,
// coresume), and an output function "print", resumed slice by slice under a budget.
// Header-only so that the benchmarks can use it too.
#pragma once

#include <cstdlib>
#include <string>

#include "lua.h"
#include "lua_lib.h"
#include "lua_state.h"

namespace script_host {

inline void* plain_alloc(void*, void* block, size_t, size_t size) {
    if (size == 0) {
        std::free(block);
        return nullptr;
    }
    return std::realloc(block, size);
}

// "print": the arguments' text separated by tabs, then a line break, into the string
// held as the closure's upvalue.
inline int host_print(lua_State* L) {
    std::string* out = static_cast<std::string*>(lua_touserdata(L, lua_upvalueindex(1)));
    int n = lua_gettop(L);
    for (int i = 1; i <= n; i++) {
        size_t len;
        const char* s = luaL_tolstring(L, i, &len);
        if (i > 1) *out += '\t';
        out->append(s, len);
        lua_pop(L, 1);
    }
    *out += '\n';
    return 0;
}

// The console's small wrappers around engine functions.
inline int host_type(lua_State* L) {
    if (lua_gettop(L) == 0) return 0;
    return luaB_type(L);
}
inline int host_yield(lua_State* L) {
    return lua_yield(L, int(L->top - (L->ci->func + 1))); // as the console's: all arguments are yielded
}
inline int host_escape_flag(lua_State* L) {
    StkId arg = L->ci->func + 1;
    if (L->top - arg == 1 && ttisnumber(arg)) {
        L->yielded_to_escape_slice = nvalue(arg) >> 16;
        return 0;
    }
    setbvalue(L->top, L->yielded_to_escape_slice != 0);
    L->top++;
    return 1;
}

// Whether a coroutine is suspended by the budget rather than by its own yield: a forced
// yield leaves a Lua frame current, a yield through "yield" the native frame. (The flag
// yielded_to_escape_slice of the resumer would also take a genuine yield for a stop when
// the resumer itself is stopped right after it.)
// It runs after every resume, so it reads its argument in place, as the yield natives do.
inline int host_stopped_by_budget(lua_State* L) {
    StkId arg = L->ci->func + 1;
    lua_State* co = arg < L->top && ttisthread(arg) ? thvalue(arg) : nullptr;
    setbvalue(L->top, co != nullptr && co->status == LUA_YIELD && isLua(co->ci));
    L->top++;
    return 1;
}

// Binds the engine functions under the names the console gives them.
inline void register_engine_functions(lua_State* L) {
    static const luaL_Reg bindings[] = {
        {"deli", tremove},
        {"add", tinsert},
        {"del", tdel},
        {"count", tcount},
        {"pack", pack},
        {"unpack", unpack},
        {"__pairs__", luaB_pairs},
        {"__ipairs__", luaB_ipairs},
        {"next", luaB_next},
        {"inext", ipairsaux},
        {"setmetatable", luaB_setmetatable},
        {"getmetatable", luaB_getmetatable},
        {"rawequal", luaB_rawequal},
        {"rawlen", luaB_rawlen},
        {"rawget", luaB_rawget},
        {"rawset", luaB_rawset},
        {"assert", luaB_assert},
        {"select", luaB_select},
        {"cocreate", luaB_cocreate},
        {"costatus", luaB_costatus},
        {"__trace", db_traceback},
        {"trace", db_traceback},
        {"type", host_type},
        {"coresume", luaB_coresume},
        {"__coresume", luaB_coresume},
        {"yield", host_yield},
        {"__yielded_to_escape_slice", host_escape_flag},
        {"__stopped_by_budget", host_stopped_by_budget},
        {"tostring", luaB_tostring},
        {"__tostring__", luaB_tostring},
        {"__type", luaB_type},
        {"__select", luaB_select},
        {nullptr, nullptr},
    };
    for (const luaL_Reg* r = bindings; r->name; r++) {
        lua_pushcclosure(L, r->func, 0);
        lua_setglobal(L, r->name);
    }
}

// The header put in front of every program, on one line so that script lines keep
// their numbers plus one. Its coresume resumes a coroutine again while the budget, not
// the coroutine, stopped it; the resumer is stopped too in between, ending the slice.
inline const char* header_text() {
    return "local __p, __ip, __co, __sb, __st = __pairs__, __ipairs__, __coresume, __stopped_by_budget, "
           "costatus "
           "local function __none() end "
           "function pairs(t) if t == nil then return __none end return __p(t) end "
           "function ipairs(t) if t == nil then return __none end return __ip(t) end "
           "function coresume(c, ...) local a, b = __co(c, ...) "
           "while __sb(c) do a, b = __co(c) end return a, b end "
           "__pairs__, __ipairs__, __coresume, __select, __type, __tostring__ = nil\n";
}

struct result {
    int status = LUA_OK; // of the last resume, or of the compilation
    int slices = 0;      // resumes that ended in a yield
    std::string output;
};

inline int append_bytes(lua_State*, const void* p, size_t size, void* ud) {
    static_cast<std::string*>(ud)->append(static_cast<const char*>(p), size);
    return 0;
}

// Compiles header + source with luaL_loadstring and resumes the main thread until it
// ends, each resume a fresh slice of slice_max cycles. An error adds "error: " and
// its message to the output. With through_chunk the compiled function is written as a
// binary chunk and read back first, and the copy runs. An eager collector runs a whole
// cycle at almost every step, so that an object the engine forgot to anchor is freed
// while still in use. The benchmarks pass the player's allocator to measure what it costs.
inline result run(const std::string& source, int slice_max = 0x44444, int max_slices = 1000000,
                  bool through_chunk = false, bool eager_collector = false, lua_Alloc alloc = plain_alloc) {
    result r;
    lua_State* L = lua_newstate(alloc, nullptr);
    if (eager_collector) {
        lua_gc(L, LUA_GCSETPAUSE, 0);
        lua_gc(L, LUA_GCSETSTEPMUL, 100000);
    }
    lua_pushlightuserdata(L, &r.output);
    lua_pushcclosure(L, host_print, 1);
    lua_setglobal(L, "print");
    register_engine_functions(L);
    std::string program = std::string(header_text()) + source;
    lua_reset_cpu_cycles();
    r.status = luaL_loadstring(L, program.c_str());
    if (r.status == LUA_OK && through_chunk) {
        std::string chunk;
        lua_dump(L, append_bytes, &chunk);
        lua_pop(L, 1);
        r.status = luaL_loadbufferx(L, chunk.data(), chunk.size(), "=chunk", "b");
    }
    if (r.status != LUA_OK) {
        r.output += std::string("error: ") + lua_tostring(L, -1) + "\n";
        lua_close(L);
        return r;
    }
    for (;;) {
        lua_reset_cpu_cycles();
        lua_set_cpu_cycles_slice_max(slice_max);
        lua_cpu_prepare_for_slice();
        lua_cpu_prepare_for_resume();
        r.status = lua_resume(L, nullptr, 0);
        if (r.status != LUA_YIELD) break;
        lua_settop(L, 0); // values of a cartridge's own yield go nowhere
        if (++r.slices >= max_slices) {
            r.output += "error: too many slices\n";
            break;
        }
    }
    if (r.status != LUA_OK && r.status != LUA_YIELD) {
        const char* msg = lua_tostring(L, -1);
        r.output += std::string("error: ") + (msg ? msg : "(no text)") + "\n";
    }
    lua_close(L);
    lua_reset_cpu_cycles();
    lua_set_cpu_cycles_slice_max(0x22222);
    return r;
}

} // namespace script_host
