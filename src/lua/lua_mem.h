// Memory: every block the engine allocates, resizes or frees goes through
// luaM_realloc_, which calls the state's allocator and keeps the counted memory.
#pragma once

#include "lua_object.h"

void* luaM_realloc_(lua_State* L, void* block, size_t oldsize, size_t size);
void luaM_free_(lua_State* L, void* block, size_t oldsize);
void* luaM_growaux_(lua_State* L, void* block, int* size, size_t size_elem, int limit, const char* what);
[[noreturn]] void luaM_toobig(lua_State* L);

inline void* luaM_malloc(lua_State* L, size_t s) {
    return luaM_realloc_(L, nullptr, 0, s);
}
inline void luaM_freemem(lua_State* L, void* b, size_t s) {
    luaM_free_(L, b, s);
}
// A new collectable object: the old size carries its basic type code for the allocator.
inline void* luaM_newobject(lua_State* L, int tag, size_t s) {
    return luaM_realloc_(L, nullptr, size_t(novariant(tag)), s);
}

template <typename T> inline T* luaM_new(lua_State* L) {
    return static_cast<T*>(luaM_malloc(L, sizeof(T)));
}
template <typename T> inline void luaM_free(lua_State* L, T* b) {
    luaM_free_(L, b, sizeof(T));
}

template <typename T> inline T* luaM_newvector(lua_State* L, size_t n) {
    if (n + 1 > MAX_SIZET / sizeof(T)) luaM_toobig(L);
    return static_cast<T*>(luaM_malloc(L, n * sizeof(T)));
}
template <typename T> inline void luaM_freearray(lua_State* L, T* b, size_t n) {
    luaM_free_(L, b, n * sizeof(T));
}
template <typename T> inline void luaM_reallocvector(lua_State* L, T*& v, size_t oldn, size_t n) {
    if (n + 1 > MAX_SIZET / sizeof(T)) luaM_toobig(L);
    v = static_cast<T*>(luaM_realloc_(L, v, oldn * sizeof(T), n * sizeof(T)));
}
// Grows vector v (of current size `size`) when element nelems does not fit.
template <typename T>
inline void luaM_growvector(lua_State* L, T*& v, int nelems, int& size, int limit, const char* what) {
    if (nelems + 1 > size) v = static_cast<T*>(luaM_growaux_(L, v, &size, sizeof(T), limit, what));
}
