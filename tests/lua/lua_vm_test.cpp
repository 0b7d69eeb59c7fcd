// The virtual machine on hand-assembled functions: cycle charges, forced slice yields
// and their resumption, string indexing, for-loop edges and fast native functions.
#include <gtest/gtest.h>

#include "lua_test_support.h"

namespace {

// Each test gets a fresh state on the recording allocator, so TearDown can check that closing it
// freed every block.
struct VmTest : ::testing::Test {
    recording_alloc rec;
    lua_State* L = nullptr;
    void SetUp() override {
        L = lua_newstate(recording_alloc_fn, &rec);
        ASSERT_NE(L, nullptr);
        // These cases hold objects in native variables, where the collector cannot see them.
        lua_gc(L, LUA_GCSTOP, 0);
        // These calls take no state, so the counter and budget outlast a test; resetting them here
        // keeps exact counts such as 3010 true for each test.
        lua_reset_cpu_cycles();
        lua_cpu_prepare_for_resume();
        lua_set_cpu_cycles_slice_max(0x44444);
    }
    void TearDown() override {
        lua_cpu_prepare_for_resume();
        lua_set_cpu_cycles_slice_max(0x22222);
        lua_reset_cpu_cycles();
        if (L) lua_close(L);
        EXPECT_EQ(rec.live, 0);
    }
    // Pushes a closure of the code and calls it protected; returns the status.
    int run(const std::vector<Instruction>& code, const std::vector<test_k>& k, int maxstack, int nresults) {
        // The prototype has no parameters and no varargs; lua_pcall leaves nresults results on the
        // stack on success.
        Proto* p = make_proto(L, code, k, maxstack);
        push_closure(L, p);
        return lua_pcall(L, 0, nresults, 0);
    }
};

TEST_F(VmTest, CountingLoopChargesExactCycles) {
    ASSERT_EQ(run(counting_loop_code(), counting_loop_k(), 5, 1), LUA_OK);
    EXPECT_EQ(lua_tointeger(L, -1), 1000);
    EXPECT_EQ(lua_get_cpu_cycles(), 3010);
}

// Runs the counting loop on a coroutine the way the console's frame driver does.
struct slice_run {
    int resumes = 0;
    int yields = 0;
    int status = -1;
};

// Resumes until the coroutine stops yielding, granting a fresh slice before each resume when
// asked, as a new frame would; the 10000-resume cap keeps a coroutine that never ends from hanging
// the test.
static slice_run drive(lua_State* co, bool new_slice_each_time) {
    slice_run r;
    for (;;) {
        if (new_slice_each_time) lua_cpu_prepare_for_slice();
        lua_cpu_prepare_for_resume();
        r.status = lua_resume(co, nullptr, 0);
        r.resumes++;
        if (r.status != LUA_YIELD) return r;
        r.yields++;
        EXPECT_EQ(lua_gettop(co), 0) << "a forced yield shows no values";
        if (r.resumes > 10000) return r;
    }
}

// A 100-cycle slice makes the 3010 cycles take roughly thirty slices; the unchanged result and
// total show each yield resumed where it stopped, with nothing skipped or charged twice.
TEST_F(VmTest, ForcedSliceYieldsResumeAtTheSameInstruction) {
    lua_State* co = lua_newthread(L);
    push_closure(co, make_proto(co, counting_loop_code(), counting_loop_k(), 5));
    lua_set_cpu_cycles_slice_max(100);
    slice_run r = drive(co, true);
    ASSERT_EQ(r.status, LUA_OK);
    EXPECT_GT(r.yields, 20);
    EXPECT_EQ(lua_tointeger(co, -1), 1000);
    EXPECT_EQ(lua_get_cpu_cycles(), 3010);
    EXPECT_EQ(co->yielded_to_escape_slice, 1);
}

TEST_F(VmTest, ResumeWithTheBudgetExhaustedRunsOneInstruction) {
    lua_State* co = lua_newthread(L);
    push_closure(co, make_proto(co, counting_loop_code(), counting_loop_k(), 5));
    // With no fresh slice granted, the counter stays over a zero budget, so each resume runs one
    // instruction and yields again.
    lua_set_cpu_cycles_slice_max(0);
    lua_add_cpu_cycles(1); // over budget from the start, and never reset
    slice_run r = drive(co, false);
    ASSERT_EQ(r.status, LUA_OK);
    // 2007 instructions run (4 LOADK, FORPREP, 1000 ADD, 1001 FORLOOP, RETURN), one
    // per resume; the first resume yields before the first of them.
    EXPECT_EQ(r.resumes, 2008);
    EXPECT_EQ(lua_tointeger(co, -1), 1000);
    EXPECT_EQ(lua_get_cpu_cycles(), 3010 + 1);
}

TEST_F(VmTest, SuperyieldStopsAtTheNextInstruction) {
    lua_State* co = lua_newthread(L);
    push_closure(co, make_proto(co, counting_loop_code(), counting_loop_k(), 5));
    // Armed before the first resume, the superyield stops the coroutine before any instruction,
    // charging nothing.
    lua_cpu_superyield();
    EXPECT_EQ(lua_resume(co, nullptr, 0), LUA_YIELD);
    EXPECT_EQ(lua_get_cpu_cycles(), 0);
    lua_cpu_prepare_for_resume();
    EXPECT_EQ(lua_resume(co, nullptr, 0), LUA_OK);
    EXPECT_EQ(lua_get_cpu_cycles(), 3010);
}

// A native function that arms the superyield and indexes a table whose __index is Lua
// code: the forced yield happens inside a call that may not yield.
static int index_through_metamethod(lua_State* L) {
    // lua_gettable runs the Lua __index handler, so the armed yield lands beneath this native
    // frame.
    lua_cpu_superyield();
    lua_gettable(L, 1);
    return 1;
}

TEST_F(VmTest, ForcedYieldInsideAMetamethodCalledFromNativeCodeRaises) {
    // The main thread has no coroutine to yield from, while a new coroutine would yield across
    // this native frame; each case gets its own message.
    for (bool on_main_thread : {false, true}) {
        lua_State* th = on_main_thread ? L : lua_newthread(L);
        // __index: function(t, k) return k end
        Proto* handler = make_proto(th, {ABC(OP_RETURN, 1, 2, 0)}, {}, 2, 2);
        lua_pushcfunction(th, index_through_metamethod);
        lua_createtable(th, 0, 0);
        lua_createtable(th, 0, 1);
        push_closure(th, handler);
        lua_setfield(th, -2, "__index");
        lua_setmetatable(th, -2);
        lua_pushstring(th, "key");
        int status = lua_resume(th, nullptr, 2);
        lua_cpu_prepare_for_resume();
        EXPECT_EQ(status, LUA_ERRRUN);
        EXPECT_STREQ(lua_tostring(th, -1), on_main_thread ? "attempt to yield from outside a coroutine"
                                                          : "attempt to yield across a C-call boundary");
        // Resets the errored thread and empties its stack so the next case or TearDown can use it.
        lua_reset_call_state_qubi6(th);
        lua_settop(th, 0);
    }
}

TEST_F(VmTest, StringsIndexByCharacterPosition) {
    struct index_case {
        test_k key;
        const char* result; // null: nil
    };
    // Positions count from 1 and negatives from the end; 0, 4 and -4 give nil. With 16 fraction
    // bits, 0x1E666 (about 1.9) gives a and -0x8000 (-0.5) gives c, so fractions round down; "2"
    // converts to a position, "len" does not.
    const index_case cases[] = {
        {knum(1), "a"}, {knum(-1), "c"},    {knum(-3), "a"},    {knum(4), nullptr},  {knum(0), nullptr},
        {ks("2"), "b"}, {kn(0x1E666), "a"}, {kn(-0x8000), "c"}, {knum(-4), nullptr}, {ks("len"), nullptr},
    };
    for (const index_case& c : cases) {
        // return ("abc")[key]
        int status = run({ABx(OP_LOADK, 0, 0), ABC(OP_GETTABLE, 1, 0, RKASK(1)), ABC(OP_RETURN, 1, 2, 0)},
                         {ks("abc"), c.key}, 2, 1);
        ASSERT_EQ(status, LUA_OK);
        if (c.result)
            EXPECT_STREQ(lua_tostring(L, -1), c.result);
        else
            EXPECT_TRUE(lua_isnil(L, -1));
        lua_settop(L, 0);
    }
}

TEST_F(VmTest, AssigningIntoAStringRaises) {
    int status = run({ABx(OP_LOADK, 0, 0), ABC(OP_SETTABLE, 0, RKASK(1), RKASK(2)), ABC(OP_RETURN, 0, 1, 0)},
                     {ks("abc"), knum(1), ks("x")}, 1, 0);
    EXPECT_EQ(status, LUA_ERRRUN);
    EXPECT_NE(std::string(lua_tostring(L, -1)).find("strings are immutable"), std::string::npos);
}

TEST_F(VmTest, NumericForLoopEdges) {
    struct for_case {
        test_k from, to, step;
        int runs;
    };
    // 32767 and -32768 are the ends of the whole range, and both loops run twice without wrapping;
    // step 0 runs nothing, the strings convert, and 0x8000 steps by 0.5 through 1, 1.5, 2, 2.5 and
    // 3.
    const for_case cases[] = {
        {knum(32766), knum(32767), knum(1), 2},    {knum(1), knum(10), knum(0), 0},
        {knum(-32767), knum(-32768), knum(-1), 2}, {ks("1"), ks("3"), knum(1), 3},
        {knum(1), knum(3), kn(0x8000), 5},
    };
    for (const for_case& c : cases) {
        // local n=0 for i=from,to,step do n=n+1 end return n
        int status = run({ABx(OP_LOADK, 0, 3), ABx(OP_LOADK, 1, 0), ABx(OP_LOADK, 2, 1), ABx(OP_LOADK, 3, 2),
                          AsBx(OP_FORPREP, 1, 1), ABC(OP_ADD, 0, 0, RKASK(4)), AsBx(OP_FORLOOP, 1, -2),
                          ABC(OP_RETURN, 0, 2, 0)},
                         {c.from, c.to, c.step, knum(0), knum(1)}, 5, 1);
        ASSERT_EQ(status, LUA_OK);
        EXPECT_EQ(lua_tointeger(L, -1), c.runs) << lua_tointeger(L, -1);
        lua_settop(L, 0);
    }
    // An empty loop whose start value, the string x, cannot convert, so it raises before any pass.
    int status = run({ABx(OP_LOADK, 1, 0), ABx(OP_LOADK, 2, 1), ABx(OP_LOADK, 3, 1), AsBx(OP_FORPREP, 1, 0),
                      AsBx(OP_FORLOOP, 1, -1), ABC(OP_RETURN, 0, 1, 0)},
                     {ks("x"), knum(1)}, 5, 0);
    EXPECT_EQ(status, LUA_ERRRUN);
    EXPECT_STREQ(lua_tostring(L, -1), "'for' initial value must be a number");
}

static int count_args(lua_State* L) {
    // The return value is the raw fixed-point value of the one result, not a result count: 3
    // arguments give 3 << 16, the number 3.
    return L->nargs << 16;
}

TEST_F(VmTest, FastNativeFunctionsAnswerWithOneNumber) {
    lua_pushcclosure(L, count_args, LUA_FAST_CFUNCTION);
    EXPECT_EQ(lua_type(L, -1), LUA_TFUNCTION);
    EXPECT_TRUE(lua_iscfunction(L, -1));
    lua_pop(L, 1);

    // Calls f from Lua with n arguments and m wanted results: the function sits in a
    // register filled by the native caller (an argument of the chunk).
    struct call_case {
        int nargs;
        int nresults;
        lua_Integer first;
        bool second_nil;
    };
    const call_case cases[] = {{3, 1, 3, false}, {0, 2, 0, true}};
    for (const call_case& c : cases) {
        // R0 is the fast function passed in as the chunk's one parameter; MOVE puts it in R1,
        // arguments fill R2 onward, and CALL and RETURN encode their counts plus one.
        std::vector<Instruction> code = {ABC(OP_MOVE, 1, 0, 0)};
        for (int a = 0; a < c.nargs; a++)
            code.push_back(ABx(OP_LOADK, 2 + a, 0));
        code.push_back(ABC(OP_CALL, 1, c.nargs + 1, c.nresults + 1));
        code.push_back(ABC(OP_RETURN, 1, c.nresults + 1, 0));
        Proto* f = make_proto(L, code, {knum(9)}, 8, 1);
        push_closure(L, f);
        lua_pushcclosure(L, count_args, LUA_FAST_CFUNCTION);
        ASSERT_EQ(lua_pcall(L, 1, c.nresults, 0), LUA_OK);
        EXPECT_EQ(lua_tointeger(L, -c.nresults), c.first);
        if (c.second_nil) {
            EXPECT_TRUE(lua_isnil(L, -1));
        }
        lua_settop(L, 0);
    }
}

TEST_F(VmTest, FastNativeCalledFromNativeCodeGivesTheWantedCount) {
    lua_pushcclosure(L, count_args, LUA_FAST_CFUNCTION);
    lua_pushinteger(L, 1);
    lua_pushinteger(L, 2);
    // Two arguments and three wanted results give 2 followed by two nils; with LUA_MULTRET the
    // call gives exactly one result.
    lua_call(L, 2, 3);
    ASSERT_EQ(lua_gettop(L), 3);
    EXPECT_EQ(lua_tointeger(L, 1), 2);
    EXPECT_TRUE(lua_isnil(L, 2));
    EXPECT_TRUE(lua_isnil(L, 3));
    lua_settop(L, 0);
    lua_pushcclosure(L, count_args, LUA_FAST_CFUNCTION);
    lua_call(L, 0, LUA_MULTRET);
    EXPECT_EQ(lua_gettop(L), 1);
}

TEST_F(VmTest, IntegersCrossTheInterfaceShiftedBy16) {
    // 40000 is past the whole range and wraps to 40000 - 65536 = -25536; 5 reads back as 0x50000.
    lua_pushinteger(L, 40000);
    EXPECT_EQ(lua_tointeger(L, -1), -25536);
    lua_pushinteger(L, 5);
    EXPECT_EQ(lua_tonumber(L, -1), 0x50000);
    lua_pushnumber(L, -0x8000);
    EXPECT_EQ(lua_tointeger(L, -1), -1);
    lua_pushinteger(L, -1);
    EXPECT_EQ(lua_tounsignedx(L, -1, nullptr), 0xFFFFFFFFu);
    // 0x18000 is 1.5; lua_tostring turns the slot itself into a string, as the type check shows.
    lua_pushnumber(L, 0x18000);
    EXPECT_STREQ(lua_tostring(L, -1), "1.5");
    EXPECT_EQ(lua_type(L, -1), LUA_TSTRING);
    lua_pushstring(L, "12");
    EXPECT_EQ(lua_tonumber_from_tvalue(L->top - 1), 0xC0000);
    lua_createtable(L, 0, 0);
    EXPECT_EQ(lua_tonumber_from_tvalue(L->top - 1), 0);
    EXPECT_EQ(lua_gc(L, 12, 0), -1);
}

} // namespace
