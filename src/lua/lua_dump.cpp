// The binary chunk writer: this build's chunk header and a prototype with all its nested
// ones written out through a writer callback, with or without the debug information.
#include <bit>

#include "lua_zio.h"

// Writes 18 bytes, so h must hold at least that many: the 4-byte signature at 0 to 3, one byte
// each at 4 to 11, and the 6-byte tail at 12 to 17. Bytes 7 to 10 record this build's type sizes,
// so a chunk only matches a build with the same sizes.
void luaU_header(lu_byte* h) {
    static constexpr lu_byte signature[] = {0x1B, 'L', 'u', 'a'};
    static constexpr lu_byte tail[] = {0x19, 0x93, '\r', '\n', 0x1A, '\n'};
    std::memcpy(h, signature, sizeof signature);
    h[4] = 0x52; // version 5.2
    h[5] = 0;    // the official format
    // Records byte order as 1 for little-endian hosts and 0 otherwise.
    h[6] = std::endian::native == std::endian::little ? 1 : 0;
    h[7] = lu_byte(sizeof(int));
    h[8] = lu_byte(sizeof(size_t));
    h[9] = lu_byte(sizeof(Instruction));
    h[10] = lu_byte(sizeof(lua_Number));
    h[11] = 1; // numbers are integral (16.16 fixed point)
    std::memcpy(h + 12, tail, sizeof tail);
}

namespace {

// Holds the state that every Dump helper shares during one luaU_dump call.
struct DumpState {
    lua_State* L;
    lua_Writer writer;
    void* data;
    int strip;
    int status; // the first nonzero answer of the writer; nothing is written after it
};

void DumpBlock(const void* b, size_t size, DumpState* D) {
    static const lu_byte none = 0; // an empty array may have no block; writers get a real address
    // Once status is nonzero, later calls skip the writer. Callers still walk the whole prototype
    // but produce no more output, and luaU_dump returns that first failure.
    if (D->status == 0) D->status = D->writer(D->L, b != nullptr ? b : &none, size, D->data);
}

void DumpByte(int x, DumpState* D) {
    lu_byte b = lu_byte(x);
    DumpBlock(&b, 1, D);
}

void DumpInt(int x, DumpState* D) {
    DumpBlock(&x, sizeof x, D);
}

// A null string is written as a size of 0 with no bytes. Otherwise the size is len+1 followed by
// that many bytes, so "ab" writes a size of 3 and then 3 bytes.
void DumpString(const TString* s, DumpState* D) {
    if (s == nullptr) {
        size_t size = 0;
        DumpBlock(&size, sizeof size, D);
        return;
    }
    size_t size = s->len + 1; // with the terminating zero
    DumpBlock(&size, sizeof size, D);
    DumpBlock(getstr(s), size, D);
}

// Declared ahead because DumpConstants recurses into nested prototypes.
void DumpFunction(const Proto* f, DumpState* D);

// Each constant is a type byte followed by its payload: 0 or 1 for booleans, the raw number bytes,
// or a string. Nil has no payload. The nested prototypes follow, each written in full depth-first.
void DumpConstants(const Proto* f, DumpState* D) {
    DumpInt(f->sizek, D);
    for (int i = 0; i < f->sizek; i++) {
        const TValue* o = &f->k[i];
        DumpByte(ttypenv(o), D);
        switch (ttypenv(o)) {
        case LUA_TBOOLEAN: DumpByte(bvalue(o) != 0, D); break;
        case LUA_TNUMBER: {
            lua_Number n = nvalue(o);
            DumpBlock(&n, sizeof n, D);
            break;
        }
        case LUA_TSTRING: DumpString(rawtsvalue(o), D); break;
        default: break; // nil
        }
    }
    DumpInt(f->sizep, D);
    for (int i = 0; i < f->sizep; i++)
        DumpFunction(f->p[i], D);
}

void DumpUpvalues(const Proto* f, DumpState* D) {
    DumpInt(f->sizeupvalues, D);
    for (int i = 0; i < f->sizeupvalues; i++) {
        DumpByte(f->upvalues[i].instack, D);
        DumpByte(f->upvalues[i].idx, D);
    }
}

// With strip, the same layout is kept: a null source and three zero counts. The reader therefore
// sees empty debug information rather than a different format.
void DumpDebug(const Proto* f, DumpState* D) {
    DumpString(D->strip ? nullptr : f->source, D);
    int n = D->strip ? 0 : f->sizelineinfo;
    DumpInt(n, D);
    // When n is 0, the writer still gets a zero-length call, with the static byte's address if
    // lineinfo is null.
    DumpBlock(f->lineinfo, sizeof(int) * size_t(n), D);
    n = D->strip ? 0 : f->sizelocvars;
    DumpInt(n, D);
    for (int i = 0; i < n; i++) {
        DumpString(f->locvars[i].varname, D);
        DumpInt(f->locvars[i].startpc, D);
        DumpInt(f->locvars[i].endpc, D);
    }
    n = D->strip ? 0 : f->sizeupvalues;
    DumpInt(n, D);
    for (int i = 0; i < n; i++)
        DumpString(f->upvalues[i].name, D);
}

// This field order is the binary format itself. Any change here must be matched by the loader.
void DumpFunction(const Proto* f, DumpState* D) {
    DumpInt(f->linedefined, D);
    DumpInt(f->lastlinedefined, D);
    DumpByte(f->numparams, D);
    DumpByte(f->is_vararg, D);
    DumpByte(f->maxstacksize, D);
    DumpInt(f->sizecode, D);
    DumpBlock(f->code, sizeof(Instruction) * size_t(f->sizecode), D);
    DumpConstants(f, D);
    DumpUpvalues(f, D);
    DumpDebug(f, D);
}

} // namespace

// Returns 0 on success or the writer's first nonzero answer.
int luaU_dump(lua_State* L, const Proto* f, lua_Writer w, void* data, int strip) {
    DumpState D{L, w, data, strip, 0};
    lu_byte h[LUAC_HEADERSIZE];
    luaU_header(h);
    DumpBlock(h, sizeof h, &D);
    DumpFunction(f, &D);
    return D.status;
}
