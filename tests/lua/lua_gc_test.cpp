// The collector: garbage comes back, weak tables lose what dies, live objects (with
// coroutines and their upvalues) survive full, incremental and generational collection,
// no "__gc" ever runs, and allocation failures meet the emergency collection.
#include "lua.h"

#include <gtest/gtest.h>
#include <string>

#include "lua_gc.h"
#include "lua_test_support.h"

namespace {

// Live blocks and a switch that makes the next allocations fail.
struct counting_alloc {
    int live = 0;
    int fail_next = 0;
};

void* counting_alloc_fn(void* ud, void* ptr, size_t, size_t nsize) {
    counting_alloc* a = static_cast<counting_alloc*>(ud);
    if (nsize == 0) {
        if (ptr) a->live--;
        std::free(ptr);
        return nullptr;
    }
    if (a->fail_next > 0) {
        a->fail_next--;
        return nullptr;
    }
    if (ptr == nullptr) a->live++;
    return std::realloc(ptr, nsize);
}

int l_collect(lua_State* L) {
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}
int l_step(lua_State* L) {
    lua_pushboolean(L, lua_gc(L, LUA_GCSTEP, int(lua_tointeger(L, 1))));
    return 1;
}
int l_setmt(lua_State* L) {
    lua_settop(L, 2);
    lua_setmetatable(L, 1);
    return 1;
}
int l_count(lua_State* L) {
    int n = 0;
    lua_pushnil(L);
    while (lua_next(L, 1)) {
        n++;
        lua_settop(L, -2);
    }
    lua_pushinteger(L, n);
    return 1;
}
int l_cocreate(lua_State* L) {
    lua_State* co = lua_newthread(L);
    lua_pushvalue(L, 1);
    lua_xmove(L, co, 1);
    return 1;
}
int l_coresume(lua_State* L) {
    lua_State* co = lua_tothread(L, 1);
    int n = lua_gettop(L) - 1;
    lua_xmove(L, co, n);
    int status = lua_resume(co, L, n);
    if (status != LUA_OK && status != LUA_YIELD) {
        lua_xmove(co, L, 1);
        return lua_error(L);
    }
    int nres = lua_gettop(co);
    lua_checkstack(L, nres + 1);
    lua_xmove(co, L, nres);
    return nres;
}
int l_yield(lua_State* L) {
    return lua_yield(L, lua_gettop(L));
}

struct named_function {
    const char* name;
    lua_CFunction f;
};
constexpr named_function helpers[] = {
    {"collect", l_collect},   {"step", l_step},         {"setmt", l_setmt}, {"count", l_count},
    {"cocreate", l_cocreate}, {"coresume", l_coresume}, {"yield", l_yield}};

struct source_reader {
    const std::string* text;
    bool done;
};
const char* read_source(lua_State*, void* data, size_t* size) {
    auto* r = static_cast<source_reader*>(data);
    if (r->done) return nullptr;
    r->done = true;
    *size = r->text->size();
    return r->text->data();
}

// Runs a chunk; leaves its results on the stack and returns the status.
int run_on(lua_State* L, const std::string& source, int nresults) {
    source_reader r = {&source, false};
    int status = lua_load(L, read_source, &r, "=gc", "t");
    if (status != LUA_OK) return status;
    return lua_pcall(L, 0, nresults, 0);
}

lua_State* new_test_state(counting_alloc& alloc) {
    lua_State* L = lua_newstate(counting_alloc_fn, &alloc);
    if (L == nullptr) return nullptr;
    for (const named_function& h : helpers) {
        lua_pushcfunction(L, h.f);
        lua_setglobal(L, h.name);
    }
    return L;
}

struct GcTest : ::testing::Test {
    counting_alloc alloc;
    lua_State* L = nullptr;
    void SetUp() override {
        L = new_test_state(alloc);
        ASSERT_NE(L, nullptr);
        lua_reset_cpu_cycles();
        lua_cpu_prepare_for_resume();
        lua_set_cpu_cycles_slice_max(0x7FFFFFFF); // no forced yields inside these runs
        // The first compilation fixes the name of the globals upvalue for good.
        ASSERT_EQ(run("return"), LUA_OK);
        lua_settop(L, 0);
    }
    void TearDown() override {
        lua_close(L);
        EXPECT_EQ(alloc.live, 0);
        lua_set_cpu_cycles_slice_max(0x22222);
    }
    // Runs a chunk; leaves its results on the stack and returns the status.
    int run(const std::string& source, int nresults = LUA_MULTRET) { return run_on(L, source, nresults); }
    std::string error_text() {
        const char* s = lua_tostring(L, -1);
        return s ? s : "(no message)";
    }
    // Counted memory less the string table's bucket array, which keeps whatever size
    // the peak number of strings gave it.
    lu_mem counted_without_buckets() {
        return gettotalbytes(G(L)) - lu_mem(G(L)->strt.size) * sizeof(GCObject*);
    }
};

// Allocates and drops tables, strings, closures, coroutines and userdata-free cycles.
const char* garbage_source = R"(
    local n = 0
    for i = 1, 400 do
        local t = {i, "s" .. i, {i}, x = {}}
        t.self = t
        local up = i
        local f = function() up = up + 1 return up end
        f()
        local co = cocreate(function(a) local b = yield(a + 1) return b end)
        coresume(co, i)
        n = n + #t
    end
    return n
)";

TEST_F(GcTest, GarbageComesBackAfterFullCollection) {
    lua_gc(L, LUA_GCCOLLECT, 0);
    int blocks = alloc.live;
    lu_mem memory = counted_without_buckets();
    for (int round = 0; round < 2; round++) {
        ASSERT_EQ(run(garbage_source), LUA_OK) << error_text();
        lua_settop(L, 0);
        lua_gc(L, LUA_GCCOLLECT, 0);
        EXPECT_EQ(alloc.live, blocks);
        EXPECT_EQ(counted_without_buckets(), memory);
    }
}

TEST_F(GcTest, CollectorStepsWhileCodeAllocates) {
    // Without any explicit collection, the debt alone keeps the memory bounded.
    lua_gc(L, LUA_GCSETPAUSE, 100);
    ASSERT_EQ(run(R"(
        for i = 1, 20000 do local t = {i, "t" .. i} end
    )"),
              LUA_OK)
        << error_text();
    EXPECT_LT(gettotalbytes(G(L)), 200u * 1024);
}

TEST_F(GcTest, FinalizerNeverRunsAndItsObjectIsFreed) {
    lua_gc(L, LUA_GCCOLLECT, 0);
    int blocks = alloc.live;
    ASSERT_EQ(run(R"(
        local mt = {__gc = function() ran = true end}
        local late = {}
        for i = 1, 50 do
            setmt({i}, mt)
            setmt({i}, late)
        end
        late.__gc = function() ran = true end -- set after setmetatable: no effect
        collect()
        collect()
        return ran
    )",
                  1),
              LUA_OK)
        << error_text();
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_settop(L, 0);
    lua_getglobal(L, "ran");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_settop(L, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(alloc.live, blocks);
    EXPECT_EQ(G(L)->finobj, nullptr);
    EXPECT_EQ(G(L)->tobefnz, nullptr);
}

TEST_F(GcTest, WeakTablesDropDeadEntries) {
    struct weak_case {
        const char* source; // returns booleans that must all be true
        int results;
    };
    const weak_case cases[] = {
        {R"(local w = setmt({}, {__mode = "v"})
            local keep = {}
            w[1] = {} w[2] = "a string value" w[3] = keep w.x = {} w.y = "s"
            collect()
            return w[1] == nil, w[2] == "a string value", w[3] == keep, w.x == nil, w.y == "s")",
         5},
        {R"(local w = setmt({}, {__mode = "k"})
            local keep = {}
            w[keep] = {} w[{}] = 1 w["key"] = {}
            collect()
            return count(w) == 2, w[keep] ~= nil, w.key ~= nil)",
         3},
        {R"(local w = setmt({}, {__mode = "k"})
            local keep = {}
            w[keep] = {keep}
            do local k = {} w[k] = {k} end -- the value refers to its own key: an ephemeron
            collect()
            return count(w) == 1, w[keep][1] == keep)",
         2},
        {R"(local w = setmt({}, {__mode = "kv"})
            local keep = {}
            w[keep] = keep w[{}] = keep w[keep] = keep w[1] = {} w[2] = "str"
            collect()
            return count(w) == 2, w[keep] == keep, w[2] == "str")",
         3},
        {R"(local w = setmt({}, {__mode = "v"})
            local kept
            for i = 1, 200 do
                local v = {i}
                w[i] = v
                if i == 100 then kept = v end
            end
            for i = 1, 60 do step(1) end
            collect()
            return count(w) == 1, w[100] == kept)",
         2},
    };
    for (const weak_case& c : cases) {
        ASSERT_EQ(run(c.source, c.results), LUA_OK) << c.source << "\n" << error_text();
        for (int i = 1; i <= c.results; i++)
            EXPECT_TRUE(lua_toboolean(L, i)) << c.source << "\nresult " << i;
        lua_settop(L, 0);
    }
}

// Keeps a sample of what the loop makes and checks it after every kind of collection.
const char* survivor_source = R"(
    local function counter(i)
        local up = i
        return function() up = up + 1 return up end
    end
    local live = {}
    local gcmt = {__gc = function() ran = true end}
    for i = 1, 300 do
        local t = {i, "s" .. i, {i}, name = "n" .. i}
        local g = setmt({i}, gcmt)
        setmt({}, gcmt)
        local f = counter(i)
        f()
        local co = cocreate(function(a)
            local x = {a}
            local b = yield(x[1] + 1)
            return b * 2 + x[1]
        end)
        local v = coresume(co, i)
        local junk = {{}, {}, "junk" .. i}
        if i % 10 == 0 then live[#live + 1] = {t = t, f = f, co = co, v = v, g = g} end
        if i % 7 == 0 then step(1) end
    end
    collect()
    local bad = 0
    for j = 1, #live do
        local e = live[j]
        local i = j * 10
        if e.t[1] ~= i or e.t[2] ~= "s" .. i or e.t[3][1] ~= i or e.t.name ~= "n" .. i then bad = bad + 1 end
        if e.f() ~= i + 2 or e.g[1] ~= i then bad = bad + 1 end
        if e.v ~= i + 1 or coresume(e.co, 5) ~= 10 + i then bad = bad + 1 end
    end
    if ran then bad = bad + 1 end
    return bad, #live
)";

TEST_F(GcTest, LiveObjectsSurviveEveryStepSizeAndMode) {
    struct pacing {
        int pause;
        int stepmul;
        bool generational;
    };
    const pacing cases[] = {{200, 200, false},  {100, 200, false},  {50, 40, false},  {0, 10, false},
                            {100, 1000, false}, {1, 100000, false}, {100, 200, true}, {0, 40, true}};
    lua_gc(L, LUA_GCCOLLECT, 0);
    int blocks = alloc.live;
    for (const pacing& p : cases) {
        lua_gc(L, LUA_GCSETPAUSE, p.pause);
        lua_gc(L, LUA_GCSETSTEPMUL, p.stepmul);
        lua_gc(L, p.generational ? LUA_GCGEN : LUA_GCINC, 0);
        ASSERT_EQ(run(survivor_source, 2), LUA_OK) << error_text();
        EXPECT_EQ(lua_tointeger(L, 1), 0) << p.pause << " " << p.stepmul;
        EXPECT_EQ(lua_tointeger(L, 2), 30);
        lua_settop(L, 0);
        lua_gc(L, LUA_GCINC, 0);
        lua_gc(L, LUA_GCCOLLECT, 0); // objects with "__gc" are kept for one more cycle
        lua_gc(L, LUA_GCCOLLECT, 0);
        EXPECT_EQ(alloc.live, blocks) << p.pause << " " << p.stepmul;
    }
}

TEST_F(GcTest, ACallThatStepsTheCollectorKeepsItsFrame) {
    // Deep recursion leaves the stack grown; filling a table puts the collector in debt
    // without a step of its own, so the next call steps it, and the sweep shrinks the
    // stack under the frame that call has just set up.
    lua_gc(L, LUA_GCSETPAUSE, 100);
    ASSERT_EQ(run(R"(
        local function deep(n) if n == 0 then return 0 end return 1 + deep(n - 1) end
        local function add(a, b, c) local t = a + b return t + c end
        local s = 0
        for i = 1, 300 do
            deep(400)
            local t = {}
            for j = 1, 64 do t[j] = j end
            s = s + add(i, 1, 2) - i
        end
        return s
    )",
                  1),
              LUA_OK)
        << error_text();
    EXPECT_EQ(lua_tointeger(L, -1), 900);
}

TEST_F(GcTest, UpvaluesOfCoroutinesStayIntact) {
    ASSERT_EQ(run(R"(
        -- a suspended coroutine shares an open upvalue with a closure held outside
        local co = cocreate(function()
            local n = 0
            yield(function() n = n + 1 return n end)
            return n
        end)
        local inc = coresume(co)
        for i = 1, 5 do inc() local junk = {i, "g" .. i} collect() end
        local shared = coresume(co)
        -- the coroutine dies unreachable while a closure still uses its local
        local f
        do
            local c2 = cocreate(function() local v = {7} yield(function() return v[1] end) end)
            f = coresume(c2)
        end
        collect() collect()
        for i = 1, 100 do local junk = {i} end
        collect()
        return shared, f(), inc()
    )",
                  3),
              LUA_OK)
        << error_text();
    EXPECT_EQ(lua_tointeger(L, 1), 5);
    EXPECT_EQ(lua_tointeger(L, 2), 7);
    EXPECT_EQ(lua_tointeger(L, 3), 6);
    lua_settop(L, 0);
}

TEST_F(GcTest, ValuesSetThroughUpvaluesOfDroppedCoroutinesSurvive) {
    // The coroutines become unreachable while their closures keep writing new tables
    // into the upvalues still open on the dropped stacks, in the middle of cycles.
    ASSERT_EQ(run(R"(
        local fs = {}
        for i = 1, 50 do
            local c = cocreate(function()
                local v = {}
                yield(function(x) if x then v = x end return v end)
            end)
            fs[i] = coresume(c)
        end
        for r = 1, 20 do
            for i = 1, 50 do fs[i]({i, r}) step(0) end
        end
        collect()
        local bad = 0
        for i = 1, 50 do
            local v = fs[i]()
            if v[1] ~= i or v[2] ~= 20 then bad = bad + 1 end
        end
        return bad
    )",
                  1),
              LUA_OK)
        << error_text();
    EXPECT_EQ(lua_tointeger(L, 1), 0);
    lua_settop(L, 0);
}

TEST_F(GcTest, FixedStringsSurviveEveryCollection) {
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(run(garbage_source), LUA_OK) << error_text();
        lua_settop(L, 0);
        lua_gc(L, LUA_GCCOLLECT, 0);
    }
    EXPECT_STREQ(getstr(G(L)->memerrmsg), "not enough memory");
    EXPECT_STREQ(getstr(G(L)->tmname[TM_INDEX]), "__index");
    EXPECT_STREQ(getstr(G(L)->tmname[TM_CALL]), "__call");
    EXPECT_TRUE(isreserved(luaS_new(L, "while")));
    EXPECT_TRUE(isreserved(luaS_new(L, "function")));
}

TEST_F(GcTest, ControlOptions) {
    EXPECT_EQ(lua_gc(L, 12, 0), -1);
    EXPECT_EQ(lua_gc(L, -1, 0), -1);
    EXPECT_EQ(lua_gc(L, LUA_GCSETPAUSE, 100), 200);
    EXPECT_EQ(lua_gc(L, LUA_GCSETPAUSE, 100), 100);
    EXPECT_EQ(lua_gc(L, LUA_GCSETSTEPMUL, 300), 200);
    EXPECT_EQ(lua_gc(L, LUA_GCSETSTEPMUL, 200), 300);
    EXPECT_EQ(lua_gc(L, LUA_GCSETMAJORINC, 150), 200);
    lu_mem total = gettotalbytes(G(L));
    EXPECT_EQ(lua_gc(L, LUA_GCCOUNT, 0), int(total >> 10));
    EXPECT_EQ(lua_gc(L, LUA_GCCOUNTB, 0), int(total & 1023));

    // Stopped: allocations never start a step; restarting clears the debt.
    EXPECT_EQ(lua_gc(L, LUA_GCISRUNNING, 0), 1);
    lua_gc(L, LUA_GCSTOP, 0);
    EXPECT_EQ(lua_gc(L, LUA_GCISRUNNING, 0), 0);
    lu_byte state = G(L)->gcstate;
    for (int i = 0; i < 2000; i++) {
        lua_createtable(L, 4, 4);
        lua_settop(L, 0);
    }
    EXPECT_EQ(G(L)->gcstate, state);
    // Each check sets the debt back rather than let it grow with every table; what the
    // last tables made since then may stand in it.
    EXPECT_LT(G(L)->GCdebt, GCSTEPSIZE);
    total = gettotalbytes(G(L));
    lua_gc(L, LUA_GCRESTART, 0);
    EXPECT_EQ(lua_gc(L, LUA_GCISRUNNING, 0), 1);
    EXPECT_EQ(G(L)->GCdebt, 0);
    EXPECT_EQ(gettotalbytes(G(L)), total);

    // A step reports 1 exactly when it finished a cycle.
    int finished = 0;
    for (int i = 0; i < 10000 && finished < 2; i++) {
        int r = lua_gc(L, LUA_GCSTEP, i % 2 ? 200 : 0);
        EXPECT_EQ(r == 1, G(L)->gcstate == GCSpause);
        finished += r;
    }
    EXPECT_EQ(finished, 2);
    lua_gc(L, LUA_GCSTEP, 200);

    // Generational mode waits in propagate between collections.
    lua_gc(L, LUA_GCGEN, 0);
    EXPECT_EQ(G(L)->gckind, KGC_GEN);
    EXPECT_EQ(G(L)->gcstate, GCSpropagate);
    EXPECT_EQ(lua_gc(L, LUA_GCSETMAJORINC, 0), 150); // any growth calls for a major collection
    EXPECT_EQ(lua_gc(L, LUA_GCSTEP, 0), 0);          // a minor one first
    EXPECT_EQ(lua_gc(L, LUA_GCSTEP, 0), 1);
    EXPECT_EQ(G(L)->gcstate, GCSpropagate);
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(G(L)->gcstate, GCSpropagate);
    lua_gc(L, LUA_GCINC, 0);
    EXPECT_EQ(G(L)->gckind, KGC_NORMAL);
}

TEST_F(GcTest, ClosingInTheMiddleOfACycleFreesEverything) {
    // Globals hold weak tables, objects with "__gc", a suspended coroutine with an open
    // upvalue and closures; the state closes after some number of steps.
    const char* source = R"(
        weak = setmt({}, {__mode = "k"})
        gcmt = {__gc = function() end}
        keep = {}
        for i = 1, 100 do
            local t = setmt({i}, gcmt)
            weak[t] = {t}
            if i % 3 == 0 then keep[i] = t end
            keep["s" .. i] = "v" .. i
        end
        co = cocreate(function() local n = 0 yield(function() n = n + 1 return n end) end)
        inc = coresume(co)
    )";
    for (int steps : {0, 1, 2, 5, 20, 60, 200}) {
        counting_alloc a;
        lua_State* S = new_test_state(a);
        ASSERT_NE(S, nullptr);
        ASSERT_EQ(run_on(S, source, 0), LUA_OK);
        lua_gc(S, LUA_GCSETSTEPMUL, 40);
        for (int i = 0; i < steps; i++)
            lua_gc(S, LUA_GCSTEP, 0);
        lua_close(S);
        EXPECT_EQ(a.live, 0) << steps;
    }
}

int make_table(lua_State* L) {
    lua_createtable(L, 0, 0);
    return 1;
}

// Leaves a large stack behind that only a normal collection shrinks.
int grow_stack(lua_State* L) {
    lua_checkstack(L, 600);
    return 0;
}

TEST_F(GcTest, AllocationFailureAndTheEmergencyCollection) {
    // Stopped: the failure raises at once and nothing is collected.
    lua_gc(L, LUA_GCSTOP, 0);
    lua_pushcfunction(L, make_table);
    ASSERT_EQ(lua_pcall(L, 0, 0, 0), LUA_OK); // the call record exists from here on
    lua_pushcfunction(L, grow_stack);
    ASSERT_EQ(lua_pcall(L, 0, 0, 0), LUA_OK);
    for (int i = 0; i < 100; i++) {
        lua_createtable(L, 2, 0);
        lua_settop(L, 0);
    }
    int blocks = alloc.live;
    lua_pushcfunction(L, make_table);
    alloc.fail_next = 1;
    EXPECT_EQ(lua_pcall(L, 0, 1, 0), LUA_ERRMEM);
    EXPECT_STREQ(lua_tostring(L, -1), "not enough memory");
    EXPECT_EQ(alloc.live, blocks);
    lua_settop(L, 0);

    // Running: one failure is retried after an emergency collection, which frees the
    // garbage but moves no stack.
    lua_pushcfunction(L, grow_stack); // the failed call's recovery shrank it
    ASSERT_EQ(lua_pcall(L, 0, 0, 0), LUA_OK);
    int stacksize = L->stacksize;
    lua_gc(L, LUA_GCRESTART, 0);
    lua_pushcfunction(L, make_table);
    alloc.fail_next = 1;
    EXPECT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK);
    EXPECT_TRUE(lua_istable(L, -1));
    EXPECT_LT(alloc.live, blocks - 50);
    EXPECT_EQ(L->stacksize, stacksize);
    EXPECT_EQ(G(L)->gckind, KGC_NORMAL);
    lua_settop(L, 0);

    // Two failures in a row: the retry fails too.
    lua_pushcfunction(L, make_table);
    alloc.fail_next = 2;
    EXPECT_EQ(lua_pcall(L, 0, 1, 0), LUA_ERRMEM);
    lua_settop(L, 0);

    // A normal collection does shrink the stack.
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_GT(stacksize, 600);
    EXPECT_LT(L->stacksize, stacksize);
}

} // namespace
