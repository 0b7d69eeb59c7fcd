// Numbers meeting strings on the stack: coercion between numbers and strings, and the
// message formatter whose %d and %f take 16.16 numbers.
#include "lua_debug.h"
#include "lua_string.h"
#include "lua_vm.h"

#include <string>

const TValue* luaV_tonumber(const TValue* obj, TValue* n) {
    if (ttisnumber(obj)) return obj;
    lua_Number num;
    if (ttisstring(obj) && luaO_str2d(svalue(obj), tsvalue(obj)->len, &num)) {
        setnvalue(n, num);
        return n;
    }
    return nullptr;
}

int luaV_tostring(lua_State* L, StkId obj) {
    if (!ttisnumber(obj)) return 0;
    char s[LUAI_MAXNUMBER2STR];
    int l = qubi6_fixed_to_string(s, nvalue(obj));
    setsvalue2s(L, obj, luaS_newlstr(L, s, size_t(l)));
    return 1;
}

// The fragments are gathered in one buffer and pushed as one string: the same result as
// pushing each fragment and concatenating them.
const char* luaO_pushvfstring(lua_State* L, const char* fmt, va_list argp) {
    std::string out;
    for (const char* e; (e = strchr(fmt, '%')) != nullptr; fmt = e + 2) {
        out.append(fmt, size_t(e - fmt));
        switch (e[1]) {
        case 's': {
            const char* s = va_arg(argp, char*);
            out += s ? s : "(null)";
            break;
        }
        case 'c': out += char(va_arg(argp, int)); break;
        case 'd':
        case 'f': {
            char buffer[LUAI_MAXNUMBER2STR];
            int l = qubi6_fixed_to_string(buffer, lua_Number(va_arg(argp, int)));
            out.append(buffer, size_t(l));
            break;
        }
        case 'p': {
            char buffer[32];
            snprintf(buffer, sizeof buffer, "0x%x", unsigned(uintptr_t(va_arg(argp, void*))));
            out += buffer;
            break;
        }
        case '%': out += '%'; break;
        default: luaG_runerror(L, "invalid option '%%%c' to 'lua_pushfstring'", e[1]);
        }
    }
    out += fmt;
    luaD_checkstack(L, 1);
    TString* ts = luaS_newlstr(L, out.data(), out.size());
    setsvalue2s(L, L->top, ts);
    incr_top(L);
    return getstr(ts);
}

const char* luaO_pushfstring(lua_State* L, const char* fmt, ...) {
    va_list argp;
    va_start(argp, fmt);
    const char* msg = luaO_pushvfstring(L, fmt, argp);
    va_end(argp);
    return msg;
}
