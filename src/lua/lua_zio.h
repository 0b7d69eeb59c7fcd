// Buffered input for the compiler (a reader callback behind a byte cursor), the
// growable character buffer of the lexer and concatenation, and the compiler's work
// lists that live across one compilation.
#pragma once

#include "lua_mem.h"
#include "lua_state.h"

constexpr int EOZ = -1; // end of stream

struct ZIO {
    size_t n;      // bytes still unread
    const char* p; // current position in the buffer
    lua_Reader reader;
    void* data;
    lua_State* L;
};

void luaZ_init(lua_State* L, ZIO* z, lua_Reader reader, void* data);
int luaZ_fill(ZIO* z);
size_t luaZ_read(ZIO* z, void* b, size_t n);
inline int zgetc(ZIO* z) {
    if (z->n-- > 0) return static_cast<unsigned char>(*z->p++);
    return luaZ_fill(z);
}

inline void luaZ_initbuffer(lua_State*, Mbuffer* buff) {
    buff->buffer = nullptr;
    buff->n = 0;
    buff->buffsize = 0;
}
inline char* luaZ_buffer(Mbuffer* buff) {
    return buff->buffer;
}
inline size_t luaZ_sizebuffer(const Mbuffer* buff) {
    return buff->buffsize;
}
inline size_t luaZ_bufflen(const Mbuffer* buff) {
    return buff->n;
}
inline void luaZ_resetbuffer(Mbuffer* buff) {
    buff->n = 0;
}
inline void luaZ_resizebuffer(lua_State* L, Mbuffer* buff, size_t size) {
    luaM_reallocvector(L, buff->buffer, buff->buffsize, size);
    buff->buffsize = size;
}
inline void luaZ_freebuffer(lua_State* L, Mbuffer* buff) {
    luaZ_resizebuffer(L, buff, 0);
}
char* luaZ_openspace(lua_State* L, Mbuffer* buff, size_t n);

// The compiler's lists (active local variables, pending gotos, labels); the
// protected compilation frees them whatever the outcome.
struct Vardesc {
    short idx; // index of the variable in the prototype's locvars
};
struct Labeldesc {
    TString* name;
    int pc;
    int line;
    lu_byte nactvar;
};
struct Labellist {
    Labeldesc* arr;
    int n;
    int size;
};
struct Dyndata {
    struct {
        Vardesc* arr;
        int n;
        int size;
    } actvar;
    Labellist gt;
    Labellist label;
};

// The compiler's entry point: compiles text from z (its first byte already read into
// firstchar), pushes the main closure on the stack and returns it.
LClosure* luaY_parser(lua_State* L, ZIO* z, Mbuffer* buff, Dyndata* dyd, const char* name, int firstchar);
// The lexer interns and numbers its reserved words once per state.
void luaX_init(lua_State* L);
// The binary chunk writer and loader (the loader pushes the closure it returns), and
// the header that both use.
constexpr int LUAC_HEADERSIZE = 18;
void luaU_header(lu_byte* h);
int luaU_dump(lua_State* L, const Proto* f, lua_Writer w, void* data, int strip);
LClosure* luaU_undump(lua_State* L, ZIO* z, Mbuffer* buff, const char* name);
