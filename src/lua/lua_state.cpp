// States and threads: creation of a state (main thread and global state in one
// block), extra threads, call-record lists, and closing a state with every block freed.
#include <ctime>

#include "lua_do.h"
#include "lua_func.h"
#include "lua_gc.h"
#include "lua_mem.h"
#include "lua_state.h"
#include "lua_string.h"
#include "lua_table.h"
#include "lua_tm.h"
#include "lua_zio.h"

// The shared nil value; its address is one of the four that makeseed mixes into the seed.
const TValue luaO_nilobject_ = {{nullptr}, LUA_TNIL};

// The state argument is unused. The thread is stored as a plain collectable value, so
// lua_newthread can push it before the thread has a stack.
void setthvalue(lua_State*, TValue* o, lua_State* th) {
    setgcovalue(o, th);
}

// Valid only for the main thread, whose lua_State is the first member of the LG block; close_state
// uses it to hand the whole block back to the allocator.
static LG* fromstate(lua_State* L) {
    return reinterpret_cast<LG*>(L);
}

// Mixes the time with addresses of this run so hashing differs from run to run.
static uint32_t makeseed(lua_State* L) {
    // buff holds exactly the four addresses, one size_t each. The clock value is the starting seed
    // of luaS_hash, so the result changes with the time and with where the state, this stack frame
    // and the code were placed.
    char buff[4 * sizeof(size_t)];
    uint32_t h = uint32_t(std::time(nullptr));
    int local = 0;
    const void* parts[4] = {L, &local, luaO_nilobject(), reinterpret_cast<const void*>(&makeseed)};
    size_t p = 0;
    for (const void* part : parts) {
        size_t v = reinterpret_cast<size_t>(part);
        std::memcpy(buff + p, &v, sizeof v);
        p += sizeof v;
    }
    return luaS_hash(buff, p, h);
}

// Moves bytes between the base and the debt so gettotalbytes is unchanged. With totalbytes 1000
// and GCdebt 50 the total is 1050; a debt of -200 makes totalbytes 1250, and 1250 - 200 is still
// 1050.
void luaE_setdebt(global_State* g, l_mem debt) {
    g->totalbytes = lu_mem(l_mem(g->totalbytes) - (debt - g->GCdebt));
    g->GCdebt = debt;
}

// Links a new record after L->ci without making it current. next_ci does that, and it reuses an
// existing next record before calling here.
CallInfo* luaE_extendCI(lua_State* L) {
    CallInfo* ci = luaM_new<CallInfo>(L);
    L->ci->next = ci;
    ci->previous = L->ci;
    ci->next = nullptr;
    return ci;
}

// Frees every record after the current one and cuts the list there. The current record stays, so
// freeing after base_ci leaves only the record embedded in the thread.
void luaE_freeCI(lua_State* L) {
    CallInfo* ci = L->ci;
    CallInfo* next = ci->next;
    ci->next = nullptr;
    while ((ci = next) != nullptr) {
        next = ci->next;
        luaM_free(L, ci);
    }
}

static void stack_init(lua_State* L1, lua_State* L) {
    // The stack is allocated through L but stored in L1; for a new thread these differ. Every slot
    // starts as nil.
    L1->stack = luaM_newvector<TValue>(L, BASIC_STACK_SIZE);
    L1->stacksize = BASIC_STACK_SIZE;
    for (int i = 0; i < BASIC_STACK_SIZE; i++)
        setnilvalue(L1->stack + i);
    L1->top = L1->stack;
    // With 40 slots, stack_last sits at slot 35, keeping EXTRA_STACK spare slots above it.
    L1->stack_last = L1->stack + L1->stacksize - EXTRA_STACK;
    CallInfo* ci = &L1->base_ci;
    ci->next = ci->previous = nullptr;
    ci->callstatus = 0;
    ci->func = L1->top;
    setnilvalue(L1->top++); // the base record's function slot
    // The base record may use LUA_MINSTACK slots past its function slot, for example up to slot 21
    // of a fresh stack.
    ci->top = L1->top + LUA_MINSTACK;
    L1->ci = ci;
}

static void freestack(lua_State* L) {
    if (L->stack == nullptr) return; // never fully built
    // Going back to the base record makes luaE_freeCI free every heap-allocated record, whatever
    // call depth the thread ended at.
    L->ci = &L->base_ci;
    luaE_freeCI(L);
    luaM_freearray(L, L->stack, size_t(L->stacksize));
}

static void init_registry(lua_State* L, global_State* g) {
    Table* registry = luaH_new(L);
    sethvalue(L, &g->l_registry, registry);
    // Sizes the array part for the fixed registry indexes before they are filled.
    luaH_resize(L, registry, LUA_RIDX_LAST, 0);
    TValue mt;
    // mt is reused: the main thread goes in first, then a fresh table of globals.
    setthvalue(L, &mt, L);
    luaH_setint(L, registry, LUA_RIDX_MAINTHREAD, &mt);
    sethvalue(L, &mt, luaH_new(L));
    luaH_setint(L, registry, LUA_RIDX_GLOBALS, &mt);
}

static void f_luaopen(lua_State* L, void*) {
    // Runs inside luaD_rawrunprotected, so a failed allocation in any of these steps returns an
    // error status to lua_newstate instead of unwinding further.
    global_State* g = G(L);
    stack_init(L, L);
    init_registry(L, g);
    luaS_resize(L, MINSTRTABSIZE);
    luaT_init(L);
    luaX_init(L);
    // The out-of-memory message is made now, while memory is still available, and fixed so the
    // collector never frees it.
    g->memerrmsg = luaS_newliteral(L, "not enough memory");
    fixobject(g->memerrmsg);
    // Collection starts only after every part above exists.
    g->gcrunning = 1;
    g->version = lua_version(nullptr);
}

static void preinit_state(lua_State* L, global_State* g) {
    L->l_G = g;
    L->stack = nullptr;
    L->ci = nullptr;
    L->stacksize = 0;
    L->errorJmp = nullptr;
    L->nCcalls = 0;
    L->resume_ccalls = 0;
    L->hook = nullptr;
    L->hookmask = 0;
    L->basehookcount = 0;
    L->allowhook = 1;
    L->hookcount = 0;
    L->openupval = nullptr;
    L->nny = 1;
    L->status = LUA_OK;
    L->errfunc = 0;
    L->oldpc = nullptr;
    L->gclist = nullptr;
    L->stack_last = nullptr;
    L->top = nullptr;
    // The console's allocator hands out zeroed blocks; other allocators need this.
    L->nargs = 0;
    L->yielded_to_escape_slice = 0;
}

static void close_state(lua_State* L) {
    global_State* g = G(L);
    // Open upvalues are closed first, while the stack they point into still exists. The stack goes
    // last, after all objects and the string table.
    luaF_close(L, L->stack);
    luaC_freeallobjects(L);
    luaM_freearray(L, g->strt.hash, size_t(g->strt.size));
    luaZ_freebuffer(L, &g->buff);
    freestack(L);
    g->frealloc(g->ud, fromstate(L), sizeof(LG), 0);
}

lua_State* lua_newthread(lua_State* L) {
    luaC_checkGC(L);
    // The thread object is created and pushed on L's stack before it is filled, so it stays
    // reachable while stack_init allocates.
    lua_State* L1 = static_cast<lua_State*>(luaC_newobj(L, LUA_TTHREAD, sizeof(lua_State), nullptr, 0));
    setthvalue(L, L->top, L1);
    incr_top(L);
    preinit_state(L1, G(L));
    L1->hookmask = L->hookmask;
    L1->basehookcount = L->basehookcount;
    L1->hook = L->hook;
    // The new thread takes L's hook settings, and its countdown starts full.
    L1->hookcount = L1->basehookcount;
    stack_init(L1, L);
    return L1;
}

void luaE_freethread(lua_State* L, lua_State* L1) {
    // Upvalues pointing into L1's stack are closed before that stack is freed.
    luaF_close(L1, L1->stack);
    freestack(L1);
    luaM_free(L, L1);
}

lua_State* lua_newstate(lua_Alloc f, void* ud) {
    // There is no old block here, so the osize argument carries LUA_TTHREAD, the kind of object
    // being made.
    void* block = f(ud, nullptr, LUA_TTHREAD, sizeof(LG));
    if (block == nullptr) return nullptr;
    // Zeroing makes every field that is not set below start at zero or null.
    std::memset(block, 0, sizeof(LG));
    LG* l = static_cast<LG*>(block);
    lua_State* L = &l->l;
    global_State* g = &l->g;
    L->next = nullptr;
    L->tt = LUA_TTHREAD;
    g->currentwhite = lu_byte((1 << WHITE0BIT) | (1 << FIXEDBIT));
    L->marked = luaC_white(g);
    g->gckind = KGC_NORMAL;
    preinit_state(L, g);
    g->frealloc = f;
    g->ud = ud;
    g->mainthread = L;
    g->seed = makeseed(L);
    g->uvhead.u.l.prev = &g->uvhead;
    g->uvhead.u.l.next = &g->uvhead;
    g->gcrunning = 0; // no collection while the state is being built
    g->GCestimate = 0;
    g->strt.size = 0;
    g->strt.nuse = 0;
    g->strt.hash = nullptr;
    setnilvalue(&g->l_registry);
    luaZ_initbuffer(L, &g->buff);
    g->panic = nullptr;
    g->version = nullptr;
    g->gcstate = GCSpause;
    g->allgc = nullptr;
    g->finobj = nullptr;
    g->tobefnz = nullptr;
    g->sweepgc = g->sweepfin = nullptr;
    g->gray = g->grayagain = nullptr;
    g->weak = g->ephemeron = g->allweak = nullptr;
    g->totalbytes = sizeof(LG);
    g->GCdebt = 0;
    g->gcpause = 200;
    g->gcmajorinc = 200;
    g->gcstepmul = 200;
    for (int i = 0; i < LUA_NUMTAGS; i++)
        g->mt[i] = nullptr;
    // On failure close_state frees whatever f_luaopen built; freestack copes with a stack that was
    // never made.
    if (luaD_rawrunprotected(L, f_luaopen, nullptr) != LUA_OK) {
        close_state(L);
        L = nullptr;
    }
    return L;
}

void lua_close(lua_State* L) {
    // Whatever thread is passed, the whole state and all its threads are freed through the main
    // thread.
    L = G(L)->mainthread; // only the main thread can be closed
    close_state(L);
}
