// The central records: the call record, the thread record (with the console's
// `nargs` and `yielded_to_escape_slice`), the global state shared by a state's threads,
// and the exception that carries errors and yields to the nearest recovery point.
#pragma once

#include "lua_object.h"
#include "lua_tm.h"

constexpr int EXTRA_STACK = 5;                     // spare slots above the last usable one
constexpr int BASIC_STACK_SIZE = 2 * LUA_MINSTACK; // 40 slots in a new thread
constexpr int LUAI_MAXCCALLS = 200;                // nested native calls
constexpr int ERRORSTACKSIZE = LUAI_MAXSTACK + 200;
constexpr int MINSTRTABSIZE = 32;
constexpr int LUA_MINBUFFER = 32;

// Call status bits.
constexpr lu_byte CIST_LUA = 0x01;        // runs a Lua function
constexpr lu_byte CIST_HOOKED = 0x02;     // runs a debug hook (never set)
constexpr lu_byte CIST_REENTRY = 0x04;    // entered by a running VM loop, which continues on return
constexpr lu_byte CIST_YIELDED = 0x08;    // resumed after a yield; its continuation runs
constexpr lu_byte CIST_YPCALL = 0x10;     // a yieldable protected call
constexpr lu_byte CIST_STAT = 0x20;       // that protected call ended with an error
constexpr lu_byte CIST_TAIL = 0x40;       // a tail call
constexpr lu_byte CIST_SLICEYIELD = 0x80; // the current instruction took a forced slice yield

struct CallInfo {
    StkId func;
    StkId top; // last slot the function may use
    CallInfo* previous;
    CallInfo* next;
    short nresults;
    lu_byte callstatus;
    ptrdiff_t extra; // function slot while suspended, or the top to restore
    union {
        struct {
            StkId base;
            const Instruction* savedpc;
        } l;
        struct {
            int ctx;
            lua_CFunction k;
            ptrdiff_t old_errfunc;
            lu_byte old_allowhook;
            lu_byte status;
        } c;
    } u;
};

inline bool isLua(const CallInfo* ci) {
    return (ci->callstatus & CIST_LUA) != 0;
}

// A recovery point. Errors and yields travel as a thrown lua_exception, thrown only by
// luaD_throw and caught only by luaD_rawrunprotected; the status goes in the recovery
// point. The exception names the point it is meant for, so a catch that belongs to
// another point (another thread's) passes it on, as a jump would skip it.
struct lua_longjmp {
    lua_longjmp* previous;
    volatile int status;
};

struct lua_exception {
    lua_longjmp* target;
};

struct Mbuffer {
    char* buffer;
    size_t n;
    size_t buffsize;
};

struct stringtable {
    GCObject** hash;
    uint32_t nuse;
    int size;
};

// Collector kinds and states.
constexpr lu_byte KGC_NORMAL = 0;
constexpr lu_byte KGC_EMERGENCY = 1;
constexpr lu_byte KGC_GEN = 2;

struct global_State {
    lua_Alloc frealloc;
    void* ud;
    lu_mem totalbytes; // base of the counted memory
    l_mem GCdebt;      // bytes allocated that the collector has not paid for
    lu_mem GCmemtrav;
    lu_mem GCestimate;
    stringtable strt;
    TValue l_registry;
    uint32_t seed;
    lu_byte currentwhite;
    lu_byte gcstate;
    lu_byte gckind;
    lu_byte gcrunning;
    int sweepstrgc;
    GCObject* allgc;
    GCObject* finobj;
    GCObject** sweepgc;
    GCObject** sweepfin;
    GCObject* gray;
    GCObject* grayagain;
    GCObject* weak;
    GCObject* ephemeron;
    GCObject* allweak;
    GCObject* tobefnz;
    UpVal uvhead; // head of the doubly linked list of all open upvalues
    Mbuffer buff;
    int gcpause;
    int gcmajorinc;
    int gcstepmul;
    lua_CFunction panic;
    lua_State* mainthread;
    const lua_Number* version;
    TString* memerrmsg;
    TString* tmname[TM_N];
    Table* mt[LUA_NUMTAGS];
};

struct lua_State : GCObject {
    lu_byte status;
    StkId top;
    global_State* l_G;
    CallInfo* ci;
    const Instruction* oldpc; // written by the forced slice yield; nothing reads it
    StkId stack_last;
    StkId stack;
    int stacksize;
    unsigned short nny;     // non-yieldable calls on the native stack
    unsigned short nCcalls; // nested native calls
    // The native-call count at which lua_resume runs the thread: a yield at that depth has
    // only the interpreter loop between it and lua_resume, and returns instead of throwing.
    unsigned short resume_ccalls;
    lu_byte hookmask;
    lu_byte allowhook;
    int basehookcount;
    int hookcount;
    lua_Hook hook;
    GCObject* openupval;
    GCObject* gclist;
    lua_longjmp* errorJmp;
    ptrdiff_t errfunc;
    CallInfo base_ci;
    int32_t nargs;                   // argument count of the native function being called
    int32_t yielded_to_escape_slice; // set whenever the budget test fires on this thread
};

inline global_State* G(lua_State* L) {
    return L->l_G;
}
inline lua_State* thvalue(const TValue* o) {
    return static_cast<lua_State*>(o->value_.gc);
}
inline Table* registry_table(lua_State* L) {
    return hvalue(&G(L)->l_registry);
}

inline lu_mem gettotalbytes(const global_State* g) {
    return lu_mem(l_mem(g->totalbytes) + g->GCdebt);
}

// The main thread's record and the global state are one block.
struct LG {
    lua_State l;
    global_State g;
};

void luaE_setdebt(global_State* g, l_mem debt);
void luaE_freethread(lua_State* L, lua_State* L1);
CallInfo* luaE_extendCI(lua_State* L);
void luaE_freeCI(lua_State* L);
inline CallInfo* next_ci(lua_State* L) {
    return L->ci = (L->ci->next ? L->ci->next : luaE_extendCI(L));
}

// Stack offsets survive reallocation; pointers do not.
inline ptrdiff_t savestack(lua_State* L, const TValue* p) {
    return reinterpret_cast<const char*>(p) - reinterpret_cast<const char*>(L->stack);
}
inline StkId restorestack(lua_State* L, ptrdiff_t n) {
    return reinterpret_cast<StkId>(reinterpret_cast<char*>(L->stack) + n);
}

// Metamethod of event e in metatable et, or null; events 0..5 consult and set the
// metatable's absence bits so a miss costs one test next time.
inline const TValue* fasttm(lua_State* L, Table* et, TMS e) {
    if (et == nullptr || (et->flags & (1u << e))) return nullptr;
    return luaT_gettm(et, e, G(L)->tmname[e]);
}
