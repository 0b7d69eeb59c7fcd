// Values and objects: the tagged value record, the common object header and the
// layouts of strings, user data, tables, prototypes, upvalues and closures, with the
// accessors every engine module uses to read and write values.
#pragma once

#include <cstdarg>
#include <cstring>

#include "lua.h"

typedef uint8_t lu_byte;
typedef size_t lu_mem;
typedef ptrdiff_t l_mem;
typedef uint32_t Instruction;

constexpr size_t MAX_SIZET = ~size_t(0) - 2;
constexpr int MAX_INT = 0x7FFFFFFD; // largest int the engine uses as a size

// ---- tags ----
// Bits 0-3 basic type, bits 4-5 variant, bit 6 collectable.
constexpr int LUA_TPROTO = LUA_NUMTAGS;
constexpr int LUA_TUPVAL = LUA_NUMTAGS + 1;
constexpr int LUA_TDEADKEY = LUA_NUMTAGS + 2;
constexpr int LUA_TOTALTAGS = LUA_TUPVAL + 2;

constexpr int BIT_ISCOLLECTABLE = 1 << 6;
inline constexpr int ctb(int t) {
    return t | BIT_ISCOLLECTABLE;
}

constexpr int LUA_TLCL = LUA_TFUNCTION | (0 << 4); // Lua closure
constexpr int LUA_TLCF = LUA_TFUNCTION | (1 << 4); // light native function
constexpr int LUA_TCCL = LUA_TFUNCTION | (2 << 4); // native closure
constexpr int LUA_TFCF = LUA_TFUNCTION | (3 << 4); // fast native function (0x36)

constexpr int LUA_TSHRSTR = LUA_TSTRING | (0 << 4);
constexpr int LUA_TLNGSTR = LUA_TSTRING | (1 << 4);

constexpr int LUAI_MAXSHORTLEN = 40;

// ---- objects ----
// The header every collectable object begins with. Its empty constructor is there for
// the layout alone: a header that is not an aggregate lends its spare bytes to the record
// built on it, so the record's first small fields sit right after `marked`, as the memory
// figures a cartridge reads assume. Objects are never constructed; they are raw blocks.
struct GCObject {
    GCObject* next;
    lu_byte tt;     // stored tag, without the collectable bit
    lu_byte marked; // colour and state bits of the collector
    GCObject() {}
};

union Value {
    GCObject* gc;
    void* p;
    // Flags and numbers fill the pointer-wide union (sign-extended), so that copying a
    // value reads back one whole store; sizes stay those of the pointers.
    intptr_t b;
    lua_CFunction f;
    intptr_t n; // a lua_Number
};

struct TValue {
    Value value_;
    int tt_;
};

typedef TValue* StkId;

struct TString : GCObject {
    lu_byte extra; // reserved-word index (short) or "hash computed" (long)
    uint32_t hash;
    size_t len;
    // the bytes and a terminating zero follow
};

struct Table;

struct Udata : GCObject {
    Table* metatable;
    Table* env;
    size_t len;
    // the user's block follows, aligned like the record
};

struct Upvaldesc {
    TString* name;
    lu_byte instack; // the upvalue is a register of the enclosing function
    lu_byte idx;
};

struct LocVar {
    TString* varname;
    int startpc; // first instruction where the variable is active
    int endpc;   // first instruction where it is dead
};

struct LClosure;

struct Proto : GCObject {
    TValue* k;
    Instruction* code;
    Proto** p;
    int* lineinfo;
    LocVar* locvars;
    Upvaldesc* upvalues;
    LClosure* cache;
    TString* source;
    int sizeupvalues;
    int sizek;
    int sizecode;
    int sizelineinfo;
    int sizep;
    int sizelocvars;
    int linedefined;
    int lastlinedefined;
    GCObject* gclist;
    lu_byte numparams;
    lu_byte is_vararg;
    lu_byte maxstacksize;
};

struct UpVal : GCObject {
    TValue* v; // the stack slot while open, else &u.value
    union {
        TValue value;
        struct {
            UpVal* prev;
            UpVal* next;
        } l; // links of the global list of open upvalues
    } u;
};

struct LClosure : GCObject {
    lu_byte nupvalues;
    GCObject* gclist;
    Proto* p;
    // nupvalues UpVal pointers follow (lcl_upvals)
};

struct CClosure : GCObject {
    lu_byte nupvalues;
    GCObject* gclist;
    lua_CFunction f;
    // nupvalues TValue upvalues follow (ccl_upvalues)
};

inline UpVal** lcl_upvals(LClosure* cl) {
    return reinterpret_cast<UpVal**>(cl + 1);
}
inline TValue* ccl_upvalues(CClosure* cl) {
    return reinterpret_cast<TValue*>(cl + 1);
}
inline size_t sizeLclosure(int n) {
    return sizeof(LClosure) + sizeof(UpVal*) * size_t(n);
}
inline size_t sizeCclosure(int n) {
    return sizeof(CClosure) + sizeof(TValue) * size_t(n);
}

struct Node;
struct TKey {
    TValue tvk;
    Node* next; // chain of colliding nodes
};

struct Node {
    TValue i_val;
    TKey i_key;
};

struct Table : GCObject {
    lu_byte flags;     // bit e: no metamethod for event e (events 0..5)
    lu_byte lsizenode; // log2 of the node count
    Table* metatable;
    TValue* array;
    Node* node;
    Node* lastfree; // free nodes are sought below it
    GCObject* gclist;
    int sizearray;
};

// The records laid out as in C, each one's small fields in the header's spare bytes: the
// sizes the memory count and the collector's pacing are figured from, in the 32-bit and
// the 64-bit builds.
constexpr bool WIDE_RECORDS = sizeof(void*) == 8;
static_assert(sizeof(TValue) == (WIDE_RECORDS ? 16 : 8));
static_assert(sizeof(TString) == (WIDE_RECORDS ? 24 : 16));
static_assert(sizeof(Table) == (WIDE_RECORDS ? 64 : 32));
static_assert(sizeof(Node) == (WIDE_RECORDS ? 40 : 20));
static_assert(sizeof(LClosure) == (WIDE_RECORDS ? 32 : 16));
static_assert(sizeof(CClosure) == (WIDE_RECORDS ? 32 : 16));

inline char* getstr(TString* ts) {
    return reinterpret_cast<char*>(ts + 1);
}
inline const char* getstr(const TString* ts) {
    return reinterpret_cast<const char*>(ts + 1);
}
inline char* svalue_of(TString* ts) {
    return getstr(ts);
}
inline void* getudatamem(Udata* u) {
    return u + 1;
}

inline int twoto(int x) {
    return 1 << x;
}
inline int sizenode(const Table* t) {
    return twoto(t->lsizenode);
}

// ---- value access ----
inline int rttype(const TValue* o) {
    return o->tt_;
}
inline int novariant(int x) {
    return x & 0x0F;
}
inline int ttype(const TValue* o) {
    return rttype(o) & 0x3F;
} // tag without the collectable bit
inline int ttypenv(const TValue* o) {
    return novariant(rttype(o));
}
inline bool checktag(const TValue* o, int t) {
    return rttype(o) == t;
}
inline bool checktype(const TValue* o, int t) {
    return ttypenv(o) == t;
}

inline bool ttisnumber(const TValue* o) {
    return checktag(o, LUA_TNUMBER);
}
inline bool ttisnil(const TValue* o) {
    return checktag(o, LUA_TNIL);
}
inline bool ttisboolean(const TValue* o) {
    return checktag(o, LUA_TBOOLEAN);
}
inline bool ttislightuserdata(const TValue* o) {
    return checktag(o, LUA_TLIGHTUSERDATA);
}
inline bool ttisstring(const TValue* o) {
    return checktype(o, LUA_TSTRING);
}
inline bool ttisshrstring(const TValue* o) {
    return checktag(o, ctb(LUA_TSHRSTR));
}
inline bool ttislngstring(const TValue* o) {
    return checktag(o, ctb(LUA_TLNGSTR));
}
inline bool ttistable(const TValue* o) {
    return checktag(o, ctb(LUA_TTABLE));
}
inline bool ttisfunction(const TValue* o) {
    return checktype(o, LUA_TFUNCTION);
}
inline bool ttisclosure(const TValue* o) {
    return (rttype(o) & 0x1F) == LUA_TFUNCTION;
}
inline bool ttisCclosure(const TValue* o) {
    return checktag(o, ctb(LUA_TCCL));
}
inline bool ttisLclosure(const TValue* o) {
    return checktag(o, ctb(LUA_TLCL));
}
inline bool ttislcf(const TValue* o) {
    return checktag(o, LUA_TLCF);
}
inline bool ttisfcf(const TValue* o) {
    return checktag(o, LUA_TFCF);
}
inline bool ttisuserdata(const TValue* o) {
    return checktag(o, ctb(LUA_TUSERDATA));
}
inline bool ttisthread(const TValue* o) {
    return checktag(o, ctb(LUA_TTHREAD));
}
inline bool ttisdeadkey(const TValue* o) {
    return checktag(o, LUA_TDEADKEY);
}
inline bool iscollectable(const TValue* o) {
    return (rttype(o) & BIT_ISCOLLECTABLE) != 0;
}
inline bool ttisequal(const TValue* a, const TValue* b) {
    return rttype(a) == rttype(b);
}

inline lua_Number nvalue(const TValue* o) {
    return lua_Number(o->value_.n);
}
inline GCObject* gcvalue(const TValue* o) {
    return o->value_.gc;
}
inline void* pvalue(const TValue* o) {
    return o->value_.p;
}
inline TString* rawtsvalue(const TValue* o) {
    return static_cast<TString*>(o->value_.gc);
}
inline TString* tsvalue(const TValue* o) {
    return rawtsvalue(o);
}
inline const char* svalue(const TValue* o) {
    return getstr(rawtsvalue(o));
}
inline Udata* rawuvalue(const TValue* o) {
    return static_cast<Udata*>(o->value_.gc);
}
inline LClosure* clLvalue(const TValue* o) {
    return static_cast<LClosure*>(o->value_.gc);
}
inline CClosure* clCvalue(const TValue* o) {
    return static_cast<CClosure*>(o->value_.gc);
}
inline lua_CFunction fvalue(const TValue* o) {
    return o->value_.f;
}
inline Table* hvalue(const TValue* o) {
    return static_cast<Table*>(o->value_.gc);
}
inline int bvalue(const TValue* o) {
    return int(o->value_.b);
}
inline lua_State* thvalue(const TValue* o);
inline bool l_isfalse(const TValue* o) {
    return ttisnil(o) || (ttisboolean(o) && bvalue(o) == 0);
}

inline void settt_(TValue* o, int t) {
    o->tt_ = t;
}
inline void setnilvalue(TValue* o) {
    settt_(o, LUA_TNIL);
}
inline void setnvalue(TValue* o, lua_Number n) {
    o->value_.n = n;
    settt_(o, LUA_TNUMBER);
}
inline void setbvalue(TValue* o, int b) {
    o->value_.b = b;
    settt_(o, LUA_TBOOLEAN);
}
inline void setpvalue(TValue* o, void* p) {
    o->value_.p = p;
    settt_(o, LUA_TLIGHTUSERDATA);
}
inline void setfvalue(TValue* o, lua_CFunction f) {
    o->value_.f = f;
    settt_(o, LUA_TLCF);
}
inline void setfcfvalue(TValue* o, lua_CFunction f) {
    o->value_.f = f;
    settt_(o, LUA_TFCF);
}
inline void setgcovalue(TValue* o, GCObject* g) {
    o->value_.gc = g;
    settt_(o, ctb(g->tt));
}
// The thread argument of the setters below is kept for symmetry with the collector's
// checks; it is not used.
inline void setsvalue(lua_State*, TValue* o, TString* s) {
    setgcovalue(o, s);
}
inline void sethvalue(lua_State*, TValue* o, Table* t) {
    setgcovalue(o, t);
}
inline void setuvalue(lua_State*, TValue* o, Udata* u) {
    setgcovalue(o, u);
}
inline void setclLvalue(lua_State*, TValue* o, LClosure* c) {
    setgcovalue(o, c);
}
inline void setclCvalue(lua_State*, TValue* o, CClosure* c) {
    setgcovalue(o, c);
}
void setthvalue(lua_State* L, TValue* o, lua_State* th);
inline void setdeadvalue(TValue* o) {
    settt_(o, LUA_TDEADKEY);
}
// Field by field, as the setters write: a copy of the whole record would read across two
// recent stores, which the processor cannot forward and makes wait for.
inline void setobj(lua_State*, TValue* o1, const TValue* o2) {
    o1->value_ = o2->value_;
    o1->tt_ = o2->tt_;
}
// Copies between stack slots and into tables; the same operation, named for the reader.
inline void setobjs2s(lua_State* L, TValue* o1, const TValue* o2) {
    setobj(L, o1, o2);
}
inline void setobj2s(lua_State* L, TValue* o1, const TValue* o2) {
    setobj(L, o1, o2);
}
inline void setobjt2t(lua_State* L, TValue* o1, const TValue* o2) {
    setobj(L, o1, o2);
}
inline void setobj2t(lua_State* L, TValue* o1, const TValue* o2) {
    setobj(L, o1, o2);
}
inline void setobj2n(lua_State* L, TValue* o1, const TValue* o2) {
    setobj(L, o1, o2);
}
inline void setsvalue2s(lua_State* L, TValue* o, TString* s) {
    setsvalue(L, o, s);
}
inline void sethvalue2s(lua_State* L, TValue* o, Table* t) {
    sethvalue(L, o, t);
}
inline void setptvalue2s(lua_State*, TValue* o, Proto* p) {
    setgcovalue(o, p);
}

// The shared nil value (returned by table lookups that find nothing).
extern const TValue luaO_nilobject_;
inline const TValue* luaO_nilobject() {
    return &luaO_nilobject_;
}

// ---- number module (16.16 arithmetic, number text and the message formatter) ----
int luaO_int2fb(unsigned int x);
int luaO_fb2int(int x);
int luaO_ceillog2(unsigned int x);
lua_Number luaO_arith(int op, lua_Number v1, lua_Number v2);
int luaO_str2d(const char* s, size_t len, lua_Number* result);
int luaO_hexavalue(int c);
int qubi6_fixed_to_string(char* buffer, lua_Number value);
const char* luaO_pushvfstring(lua_State* L, const char* fmt, va_list argp);
const char* luaO_pushfstring(lua_State* L, const char* fmt, ...);
void luaO_chunkid(char* out, const char* source, size_t len);

constexpr int LUAI_MAXNUMBER2STR = 32; // buffer size of qubi6_fixed_to_string
constexpr int LUA_IDSIZE = 60;         // size of a chunk's display name

// Integers to and from 16.16, with the wrap the interface promises.
inline lua_Number int2num(lua_Integer n) {
    return lua_Number(uint32_t(uint64_t(n) << 16));
}
inline lua_Integer num2int(lua_Number n) {
    return lua_Integer(n >> 16);
}
inline int num_floor(lua_Number n) {
    return n >> 16;
}
inline lua_Number num_add(lua_Number a, lua_Number b) {
    return lua_Number(uint32_t(a) + uint32_t(b));
}
inline lua_Number num_sub(lua_Number a, lua_Number b) {
    return lua_Number(uint32_t(a) - uint32_t(b));
}
inline lua_Number num_unm(lua_Number a) {
    return lua_Number(0u - uint32_t(a));
}
