// Running compiled source: calls and errors, coroutines with continuations, forced
// slice yields through metamethods and native calls, and the operators' run-time rules.
#include <gtest/gtest.h>

#include "lua_debug.h"
#include "lua_lib.h"
#include "lua_test_support.h"

namespace {

// Gives every test its own state on the recording allocator and a reset cycle counter with a large
// slice maximum. TearDown closes the state, restores the slice maximum to 0x22222 and expects the
// recorder to report no live blocks, so any leak in a test fails it.
struct ExecTest : ::testing::Test {
    recording_alloc rec;
    lua_State* L = nullptr;
    void SetUp() override {
        L = lua_newstate(recording_alloc_fn, &rec);
        ASSERT_NE(L, nullptr);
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
    // Runs source expected to succeed with one result, returned as text.
    std::string eval(const std::string& source) {
        // The chunk is asked for exactly one result, so a chunk that returns nothing still yields
        // a nil to print.
        int status = run_source(L, source, 1);
        // Nil and booleans get their own words because lua_tostring gives no text for them.
        // Numbers and strings print through lua_tostring, and any other value shows its type name.
        // A failure shows "error: " plus the message, or "?" when the error value has no text.
        std::string out = status == LUA_OK
                              ? (lua_isnil(L, -1)                  ? "nil"
                                 : lua_type(L, -1) == LUA_TBOOLEAN ? (lua_toboolean(L, -1) ? "true" : "false")
                                 : lua_tostring(L, -1)             ? lua_tostring(L, -1)
                                                                   : lua_typename(L, lua_type(L, -1)))
                              : std::string("error: ") + (lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
        // Clearing the stack after every run means each eval starts from an empty stack.
        lua_settop(L, 0);
        return out;
    }
    void global_function(const char* name, lua_CFunction f, int n = 0) {
        // The closure takes its n upvalues from the top of the stack.
        lua_pushcclosure(L, f, n);
        lua_setglobal(L, name);
    }
    // A bare setmetatable(t, mt) returning t, for sources that need metatables.
    void global_setmetatable() {
        global_function("setmetatable", [](lua_State* L) {
            // Setting the top to 2 pads a missing metatable argument with nil; lua_setmetatable
            // pops the metatable and leaves the table at index 1 as the result.
            lua_settop(L, 2);
            lua_setmetatable(L, 1);
            return 1;
        });
    }
};

TEST_F(ExecTest, CountingLoopFromSourceChargesExactCycles) {
    EXPECT_EQ(eval("local x=0 for i=1,1000 do x=x+1 end return x"), "1000");
    // The exact count ties the test to the cost charged per instruction; any change to what an
    // instruction charges moves this number.
    EXPECT_EQ(lua_get_cpu_cycles(), 3010);
}

TEST_F(ExecTest, OperatorsAtRunTime) {
    struct eval_case {
        const char* source;
        const char* result;
    };
    // Numbers wrap at sixteen bits: 32767 + 1 gives -32768 and 256 * 256 gives 0. Numeric for
    // loops near those limits still stop: from -32768 to 32767 in steps of 32767, i takes -32768,
    // -1 and 32766, which is three passes. A step of zero runs no pass. Strings can be indexed by
    // position, with negative positions counting from the end and positions out of range giving
    // nil.
    const eval_case cases[] = {
        {"return ('abc')[1]", "a"},
        {"return ('abc')[-1]", "c"},
        {"return ('abc')[0]", "nil"},
        {"return ('abc')[4]", "nil"},
        {"return ('abc')['2']", "b"},
        {"return ('abc').len", "nil"},
        {"local n=0 for i=32766,32767 do n=n+1 end return n", "2"},
        {"local n=0 for i=-32767,-32768,-1 do n=n+1 end return n", "2"},
        {"local n=0 for i=0,32767,20000 do n=n+i end return n", "20000"},
        {"local n=0 for i=0,-32768,-20000 do n=n+i end return n", "-20000"},
        {"local n=0 for i=-32768,32767,32767 do n=n+1 end return n", "3"},
        {"local n=0 for i=1,10,0 do n=n+1 end return n", "0"},
        {"local n=0 for i='1','3' do n=n+1 end return n", "3"},
        {"return 1 == '1'", "false"},
        {"return '10' < '9'", "true"},
        {"return 1 < 2.5", "true"},
        {"return -1 < 1", "true"},
        {"return '2' + 3", "5"},
        {"return '0x10' * 2", "32"},
        {"local a = 5 return ~a == ~'5'", "true"},
        {"local t = {} for i=1,32767 do t[i]=i end return #t", "32767"},
        {"local a, b = 256, 256 return a * b", "0"},
        {"local a = 32767 return a + 1", "-32768"},
        {"local a, b = 1, 0 return a / b", "32768"},
        {"local t = {10,20,30} local s = 0 for k, v in next, t do s = s + v end return s", "60"},
        {"local function f(...) return select and 1 or #{...} end return f(1, 2, 3)", "3"},
        {"local function f(n) if n == 0 then return 0 end return f(n - 1) end return f(5000)", "0"},
        {"local t = setmetatable and 1 or {} local s = '' for i = 1, 3 do s = s .. i end return s", "123"},
    };
    lua_pushcfunction(L, [](lua_State* L) {
        // Setting the top to 2 turns a missing key into nil, so the first call starts the
        // traversal; at the end nothing is returned and the loop stops.
        lua_settop(L, 2);
        return lua_next(L, 1) ? 2 : 0;
    });
    lua_setglobal(L, "next");
    for (const eval_case& c : cases)
        EXPECT_EQ(eval(c.source), c.result) << c.source;
}

TEST_F(ExecTest, ClosuresVarargsAndCalls) {
    struct eval_case {
        const char* source;
        const char* result;
    };
    // Each loop pass gets its own i, so the closures return 1, 2 and 3, giving 1 + 20 + 300 = 321.
    const eval_case cases[] = {
        {"local fs = {} for i = 1, 3 do fs[i] = function() return i end end "
         "return fs[1]() + fs[2]() * 10 + fs[3]() * 100",
         "321"},
        {"local x = 1 local function inc() x = x + 1 end inc() inc() return x", "3"},
        {"local function f(...) local a, b, c = ... return c end return f(1, 2, 3)", "3"},
        {"local function f(...) return ... end local a, b = f(4, 5) return a + b", "9"},
        {"local function f() return 1, 2, 3 end local t = {f()} return #t", "3"},
        {"local function f(n) if n == 0 then return 'done' end return f(n - 1) end return f(30000)", "done"},
        {"local a = nil or 5 local b = false and 1 return a + (b and 1 or 2)", "7"},
        {"local function mk() return function() end end return mk() == mk()", "true"},
        {"local t = {v = 2} function t:f(x) return self.v + x end return t:f(3)", "5"},
        {"return 1 .. 2", "12"},
        {"local a = 1.5 return a .. ''", "1.5"},
        {"local a, b, c return c", "nil"},
        {"local s = 0 do local x = 5 local function g() return x end s = g() end return s", "5"},
        {"local t = {} t[1], t[2] = 1, 2 return t[1] + t[2]", "3"},
        {"local n = 0 while true do n = n + 1 if n == 5 then break end end return n", "5"},
        {"local n = 0 repeat local k = n n = n + 1 until k == 3 return n", "4"},
        // Results a Lua caller wants beyond those returned are nil, over whatever its
        // registers held; all results pass on into a vararg call.
        {"local function f(n) if n == 3 then return 1, 2, 3 end return n end local s = '' "
         "for i = 3, 2, -1 do local a, b, c = f(i) s = s .. a .. (b or '-') .. (c or '-') end return s",
         "1232--"},
        {"local function f() return 1, 2, 3 end local function g(...) local a, b, c, d = ... "
         "return a + b + c + (d or 10) end return g(f()) + g(0, f())",
         "22"},
        {"local function v(a, ...) local b, c = ... return a + b + (c or 0) end "
         "local function t(x) return v(x, 2) end return t(1) + t(t(1))",
         "8"},
        {"local function m() return 1, 2 end local function t() return m() end local a, b = t() return a + b",
         "3"},
        // fixed counts on both sides: fewer, as many and more values than wanted
        {"local function r0() end local function r1() return 1 end local function r2() return 1, 2 end "
         "local function r3() return 1, 2, 3 end local s = 0 local fs = {r0, r1, r2, r3} "
         "for k = 1, 4 do local a = fs[k]() local b, c = fs[k]() local d, e, g, h = fs[k]() "
         "s = s * 10 + (a or 0) + (b or 0) + (c or 0) + (d or 0) + (e or 0) + (g or 0) + (h or 0) "
         "+ (h == nil and 5 or 0) end return s",
         "5935"},
    };
    for (const eval_case& c : cases)
        EXPECT_EQ(eval(c.source), c.result) << c.source;
    // A constructor with more than 25550 items sets its list through an extra argument.
    lua_set_cpu_cycles_slice_max(0x7FFFFFFF);
    std::string big = "local t = {";
    for (int i = 1; i <= 30000; i++)
        big += std::to_string(i) + ",";
    big += "} return #t - t[25551] + (t[30000] - t[29999])";
    // #t is 30000 and t[25551] is 25551, which gives 4449; adding t[30000] - t[29999] = 1 makes
    // 4450, so the items past 25550 are in place and in order.
    EXPECT_EQ(eval(big), "4450");
}

TEST_F(ExecTest, RuntimeErrorsCarryNoPositionAndSetTheLine) {
    struct error_case {
        const char* source;
        const char* message;
    };
    // Each message must be present and must carry no chunk-position prefix; the line is reported
    // separately, through qubi6_runtime_line.
    const error_case cases[] = {
        {"local x = 1\nlocal y = 'a' + x", "attempt to perform arithmetic on a string value"},
        {"local s = 'abc'\ns[1] = 'x'", "strings are immutable"},
        {"local t = setmetatable", "compiled"},
        {"for i = 'x', 2 do end", "'for' initial value must be a number"},
        {"for i = 1, {} do end", "'for' limit must be a number"},
        {"for i = 1, 2, nil do end", "'for' step must be a number"},
        {"local a = {} .. 'x'", "attempt to concatenate a table value"},
        {"local a = {} < {}", "attempt to compare two table values"},
        {"local a = 1 < 'x'", "attempt to compare number with string"},
        {"local a = #nil", "attempt to get length of a nil value"},
        {"local a = nil; a()", "attempt to call local 'a' (a nil value)"},
        {"local a = nil; a.b = 1", "attempt to index local 'a' (a nil value)"},
    };
    for (const error_case& c : cases) {
        std::string got = eval(c.source);
        // The "compiled" case only has to run; its result is not checked.
        if (std::string(c.message) == "compiled") continue;
        EXPECT_NE(got.find(c.message), std::string::npos) << c.source << " -> " << got;
        // "test:" would be a chunk-position prefix, and run-time messages must not carry one.
        EXPECT_EQ(got.find("test:"), std::string::npos) << got;
    }
    eval("local x = 1\n\n\nlocal y = x .. {}");
    // The concatenation sits on the fourth line, after two blank lines, so the line recorded for
    // the error has to count those blank lines too.
    EXPECT_EQ(qubi6_runtime_line, 4);
}

// The line of an error must follow the running function's place exactly, after calls
// into Lua and native functions, returns, jumps and loops.
TEST_F(ExecTest, RuntimeErrorLinesFollowCallsReturnsAndLoops) {
    global_function("id", [](lua_State* L) { return 1; });
    global_function("fail", [](lua_State* L) -> int { luaL_error(L, "no"); });
    global_setmetatable();
    struct line_case {
        const char* source;
        int line;
    };
    const line_case cases[] = {
        {"local function f() return 1 end\nlocal a = f()\nlocal b = a + nil", 3},
        {"local a = id(1)\nlocal b = id(2)\nlocal c = a .. {}", 3},
        {"local t = {}\nfor i = 1, 3 do t[i] = i end\nlocal x = t.a.b", 3},
        {"local n = 0\nfor i = 1, 2 do n = n + i end\nfor j = 'x', 2 do end", 3},
        {"local function f() return {} end\nlocal a = f()\nlocal b = a < a", 3},
        {"local a\nif a then a = 1 end\nlocal b = #a", 3},
        {"local f = nil\nlocal x = id(1)\nf()", 3},
        {"local x = id(1)\n\nfail()", 3},
        {"local function g()\n  return id(g()) end\nlocal x = 1\ng()", 2},
        {"local t = setmetatable({}, {__index = function(t, k)\n  return k + nil end})\nlocal x = t[1]", 2},
        {"local t = setmetatable({}, {__index = function(t, k) return k end})\nlocal x = t[1]\nlocal y = x.z", 3},
        {"local t = {}\nlocal function f() return 1 end\nt.x = f() + f()\nlocal y = t.x()", 4},
    };
    for (const line_case& c : cases) {
        lua_reset_cpu_cycles(); // the overflowing recursion spends a whole slice
        // Reset before each case so a line left over from the previous case cannot make this one
        // pass.
        qubi6_runtime_line = 0;
        std::string got = eval(c.source);
        // rfind from position 0 checks that the text starts with "error: ".
        EXPECT_EQ(got.rfind("error: ", 0), 0u) << c.source << " -> " << got;
        EXPECT_EQ(qubi6_runtime_line, c.line) << c.source << " -> " << got;
    }
}

TEST_F(ExecTest, MetamethodsOfTheDialect) {
    global_setmetatable();
    struct mm_case {
        const char* source;
        const char* result;
    };
    // In this dialect both ^^ and binary ~ reach __xor, so the two calls give 7 + 7 = 14. The
    // unary operators pass two operands: __not gets 0 as b, and __unm gets equal a and b. With no
    // __le, a <= b is taken as not (b < a), so it is false even though __lt always answers true.
    const mm_case cases[] = {
        {"local m = {__add = function(a, b) return 42 end} local t = setmetatable({}, m) return t + 1", "42"},
        {"local m = {__xor = function(a, b) return 7 end} local t = setmetatable({}, m) return (t ^^ 1) + (t "
         "~ 1)",
         "14"},
        {"local m = {__not = function(a, b) return b end} local t = setmetatable({}, m) return ~t", "0"},
        {"local m = {__unm = function(a, b) return a == b end} local t = setmetatable({}, m) return -t",
         "true"},
        {"local m = {__lt = function(a, b) return true end} local a, b = setmetatable({}, m), "
         "setmetatable({}, m) "
         "return a <= b",
         "false"},
        {"local m = {__index = function(t, k) return k .. '!' end} return setmetatable({}, m).hi", "hi!"},
        {"local m = {__len = function() return 9 end} return #setmetatable({}, m)", "9"},
        {"local m = {__concat = function(a, b) return 'cat' end} return setmetatable({}, m) .. 'x'", "cat"},
        {"local m = {__eq = function() return true end} return setmetatable({}, m) == setmetatable({}, m)",
         "true"},
        {"local m = {__call = function(self, x) return x * 2 end} return setmetatable({}, m)(21)", "42"},
        {"local m = {} m.__index = m local t = setmetatable({}, m) m.x = 5 return t.x", "5"},
        {"local m = {__newindex = function(t, k, v) rawset = v end} local t = setmetatable({}, m) t.a = 3 "
         "return rawset",
         "3"},
    };
    for (const mm_case& c : cases)
        EXPECT_EQ(eval(c.source), c.result) << c.source;

    // A chain of 100 __index tables is too long.
    EXPECT_EQ(eval("local t = {} for i = 1, 100 do t = setmetatable({}, {__index = t}) end return t.x"),
              "error: loop in gettable");
    // __call may be a fast native function; a string is not callable.
    lua_pushcclosure(
        L, [](lua_State* L) { return L->nargs << 16; }, LUA_FAST_CFUNCTION);
    lua_setglobal(L, "fast");
    EXPECT_EQ(eval("return setmetatable({}, {__call = fast})(1, 2)"), "3");
    EXPECT_NE(eval("return setmetatable({}, {__call = 'no'})()").find("attempt to call a table value"),
              std::string::npos);
}

TEST_F(ExecTest, LengthOfLongStringsWraps) {
    std::string big(40000, 'x');
    // The 40000-character string is passed in as an argument because a source literal that long
    // would be awkward to write.
    ASSERT_EQ(load_source(L, "local s = ... return #s"), LUA_OK);
    lua_pushlstring(L, big.data(), big.size());
    ASSERT_EQ(lua_pcall(L, 1, 1, 0), LUA_OK);
    // The length wraps to sixteen bits: 40000 - 65536 = -25536.
    EXPECT_EQ(lua_tointeger(L, -1), -25536);
}

TEST_F(ExecTest, ConcatenationChargesByLength) {
    std::string a(64, 'a'), b(96, 'b');
    ASSERT_EQ(load_source(L, "local a, b = ... return a .. b"), LUA_OK);
    lua_pushstring(L, a.c_str());
    lua_pushstring(L, b.c_str());
    // The counter is reset after the load and the pushes, so only the call itself is counted.
    lua_reset_cpu_cycles();
    ASSERT_EQ(lua_pcall(L, 2, 1, 0), LUA_OK);
    // VARARG 2, MOVE 1, MOVE 1, CONCAT 2 + (64 >> 5) + (96 >> 5), RETURN 2
    EXPECT_EQ(lua_get_cpu_cycles(), 2 + 1 + 1 + 2 + 2 + 3 + 2);
}

// ---- coroutines ----

static int yield_all(lua_State* L) {
    // Hands every value on the stack back to the resumer.
    return lua_yield(L, lua_gettop(L));
}

static int continue_after_yield(lua_State* L) {
    // lua_getctx reports LUA_YIELD only while a continuation is running after a yield, and it
    // returns the context passed to lua_yieldk.
    int ctx = 0;
    EXPECT_EQ(lua_getctx(L, &ctx), LUA_YIELD);
    EXPECT_EQ(ctx, 77);
    lua_pushstring(L, "continued");
    // Returns the values the resumer passed in, with "continued" added after them.
    return lua_gettop(L);
}
static int yield_with_continuation(lua_State* L) {
    lua_pushinteger(L, 5);
    // When the thread is resumed, continue_after_yield runs in place of a return to this function.
    return lua_yieldk(L, 1, 77, continue_after_yield);
}

TEST_F(ExecTest, CoroutinesYieldAndResume) {
    lua_State* co = lua_newthread(L);
    lua_pushcfunction(co, yield_all);
    lua_setglobal(co, "yield");
    ASSERT_EQ(load_source(co, "local a = ... local b = yield(a + 1, 'x') return b * 2"), LUA_OK);
    lua_pushinteger(co, 10);
    // The first resume gives the chunk 10 as its argument, so the yield hands back 11 and 'x'.
    ASSERT_EQ(lua_resume(co, L, 1), LUA_YIELD);
    ASSERT_EQ(lua_gettop(co), 2);
    EXPECT_EQ(lua_tointeger(co, 1), 11);
    EXPECT_STREQ(lua_tostring(co, 2), "x");
    lua_settop(co, 0);
    lua_pushinteger(co, 4);
    // The 4 pushed here becomes the value of the yield, so b is 4 and the chunk returns 8.
    ASSERT_EQ(lua_resume(co, L, 1), LUA_OK);
    EXPECT_EQ(lua_tointeger(co, -1), 8);
    EXPECT_EQ(lua_status(co), LUA_OK);
}

TEST_F(ExecTest, ContinuationsRunAfterTheResume) {
    lua_State* co = lua_newthread(L);
    lua_pushcfunction(co, yield_with_continuation);
    lua_setglobal(co, "y");
    ASSERT_EQ(load_source(co, "local a, b = y() return a, b"), LUA_OK);
    ASSERT_EQ(lua_resume(co, L, 0), LUA_YIELD);
    EXPECT_EQ(lua_tointeger(co, -1), 5);
    lua_settop(co, 0);
    lua_pushstring(co, "back");
    // The continuation sees only "back", because the yielded 5 was cleared first, and adds
    // "continued", so the chunk's a and b become those two.
    ASSERT_EQ(lua_resume(co, L, 1), LUA_OK);
    ASSERT_EQ(lua_gettop(co), 2);
    EXPECT_STREQ(lua_tostring(co, 1), "back");
    EXPECT_STREQ(lua_tostring(co, 2), "continued");
}

// A continuation that yields again, twice, before the native call completes.
static int yield_again_continuation(lua_State* L) {
    int ctx = 0;
    lua_getctx(L, &ctx);
    // With context 0 and 1 it yields again with the next context; at 2 it finishes. With the first
    // yield that makes three yields before the call returns.
    if (ctx < 2) return lua_yieldk(L, 0, ctx + 1, yield_again_continuation);
    lua_pushstring(L, "third");
    return 1;
}
static int yield_then_yield_again(lua_State* L) {
    return lua_yieldk(L, 0, 0, yield_again_continuation);
}

TEST_F(ExecTest, ContinuationsCanYieldAgain) {
    lua_State* co = lua_newthread(L);
    lua_pushcfunction(co, yield_then_yield_again);
    lua_setglobal(co, "y");
    ASSERT_EQ(load_source(co, "local r = y() return r .. '!'"), LUA_OK);
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(lua_resume(co, L, 0), LUA_YIELD) << i;
    ASSERT_EQ(lua_resume(co, L, 0), LUA_OK);
    EXPECT_STREQ(lua_tostring(co, -1), "third!");
}

TEST_F(ExecTest, DeadCoroutinesStayDeadUntilReset) {
    lua_State* co = lua_newthread(L);
    ASSERT_EQ(load_source(co, "local x = nil; x()"), LUA_OK);
    // A runtime error leaves the thread dead with LUA_ERRRUN as its status; resuming it again
    // fails with a fixed message and does not change that status.
    ASSERT_EQ(lua_resume(co, L, 0), LUA_ERRRUN);
    EXPECT_EQ(lua_status(co), LUA_ERRRUN);
    lua_pushinteger(co, 1);
    EXPECT_EQ(lua_resume(co, L, 1), LUA_ERRRUN);
    EXPECT_STREQ(lua_tostring(co, -1), "cannot resume dead coroutine");
    EXPECT_EQ(lua_status(co), LUA_ERRRUN);

    // The reset makes the dead thread usable again, so a new chunk can be loaded and run on it.
    lua_reset_call_state_qubi6(co);
    ASSERT_EQ(load_source(co, "return 'again'"), LUA_OK);
    ASSERT_EQ(lua_resume(co, L, 0), LUA_OK);
    EXPECT_STREQ(lua_tostring(co, -1), "again");
}

TEST_F(ExecTest, YieldOutsideACoroutineRaises) {
    global_function("yield", yield_all);
    // eval runs on the main thread, and the main thread cannot yield.
    EXPECT_EQ(eval("yield(1)"), "error: attempt to yield from outside a coroutine");
}

// A yieldable protected call: the callee yields, then fails; the error is recovered by
// the continuation with the error status.
static int pcall_continuation(lua_State* L) {
    int ctx = 0;
    // After a yield and a later error, the status comes from lua_getctx rather than from
    // lua_pcallk.
    int status = lua_getctx(L, &ctx);
    // The status goes below the error value, so both paths return (status, value) in the same
    // order.
    lua_pushinteger(L, status);
    lua_insert(L, -2);
    return 2;
}
static int yieldable_pcall(lua_State* L) {
    // The function to call sits at index 1 with its arguments above it. If the callee never
    // yields, the status comes straight back here.
    int status = lua_pcallk(L, lua_gettop(L) - 1, 1, 0, 1, pcall_continuation);
    lua_pushinteger(L, status);
    lua_insert(L, -2);
    return 2;
}

TEST_F(ExecTest, YieldableProtectedCallRecoversAfterAYield) {
    lua_State* co = lua_newthread(L);
    lua_pushcfunction(co, yield_all);
    lua_setglobal(co, "yield");
    lua_pushcfunction(co, yieldable_pcall);
    lua_setglobal(co, "pcallk");
    ASSERT_EQ(load_source(co, "return pcallk(function() yield(1) error_here() end)"), LUA_OK);
    // The first resume stops at yield(1) inside the protected call.
    ASSERT_EQ(lua_resume(co, L, 0), LUA_YIELD);
    lua_settop(co, 0);
    // The second resume runs the callee on to its error. The native frame is already gone by then,
    // so the error reaches pcall_continuation, which returns LUA_ERRRUN and the message.
    ASSERT_EQ(lua_resume(co, L, 0), LUA_OK);
    ASSERT_EQ(lua_gettop(co), 2);
    EXPECT_EQ(lua_tointeger(co, 1), LUA_ERRRUN);
    EXPECT_NE(std::string(lua_tostring(co, 2)).find("attempt to call global 'error_here' (a nil value)"),
              std::string::npos);
}

// ---- forced slice yields through nested calls ----

static int call_with_continuation_k(lua_State* L) {
    // After the call the function and its arguments are replaced by the single result, so this
    // returns that result.
    return lua_gettop(L);
}
static int call_with_continuation(lua_State* L) {
    // If the callee is stopped by a forced yield, the continuation finishes the call after the
    // resume; otherwise the code below does the same job directly.
    lua_callk(L, lua_gettop(L) - 1, 1, 0, call_with_continuation_k);
    return call_with_continuation_k(L);
}

TEST_F(ExecTest, ForcedYieldsInsideMetamethodsAndYieldableCallsResume) {
    lua_State* co = lua_newthread(L);
    lua_pushcfunction(co, [](lua_State* L) {
        lua_settop(L, 2);
        lua_setmetatable(L, 1);
        return 1;
    });
    lua_setglobal(co, "setmetatable");
    lua_pushcfunction(co, call_with_continuation);
    lua_setglobal(co, "callk");
    const char* source =
        "local m = {__add = function(a, b) local s = 0 for i = 1, 50 do s = s + i end return s end}\n"
        "local t = setmetatable({}, m)\n"
        "local total = 0\n"
        "for i = 1, 20 do total = total + (t + 1) end\n"
        "for i = 1, 20 do total = total + callk(function(x) local s = 0 for j = 1, 30 do s = s + x end "
        "return s end, 2) end\n"
        "return total";
    ASSERT_EQ(load_source(co, source), LUA_OK);
    // A slice of 37 cycles is far shorter than the work, so the thread is stopped many times,
    // inside the __add handler and inside the call made through callk.
    lua_set_cpu_cycles_slice_max(37);
    int yields = 0;
    int status;
    for (;;) {
        // Each resume starts a fresh slice; the loop bound keeps a thread that never finishes from
        // hanging the test.
        lua_cpu_prepare_for_slice();
        lua_cpu_prepare_for_resume();
        status = lua_resume(co, L, 0);
        if (status != LUA_YIELD) break;
        yields++;
        ASSERT_LT(yields, 100000);
    }
    ASSERT_EQ(status, LUA_OK) << lua_tostring(co, -1);
    EXPECT_GT(yields, 100);
    // __add gives 1 + ... + 50 = 1275 on each of 20 passes, and each callk adds 2 thirty times,
    // which is 60; the result must match a run with no stops.
    EXPECT_EQ(lua_tointeger(co, -1), 20 * 1275 + 20 * 60);
}

// Every instruction that can call a Lua metamethod or iterator is interrupted by
// forced yields at many points; the result must not depend on where they fall.
// The console's allocator arms the forced yield when memory runs short, from inside any
// allocation; the next instruction must stop, even when the allocation was a call's.
static bool arm_on_allocation = false;
static void* arming_alloc(void* ud, void* ptr, size_t osize, size_t nsize) {
    // Only growing or new blocks arm the yield; frees, with a size of zero, never do.
    if (arm_on_allocation && nsize > 0) lua_cpu_superyield();
    return recording_alloc_fn(ud, ptr, osize, nsize);
}

TEST(ForcedYieldTest, AnAllocationInACallStopsTheNextInstruction) {
    recording_alloc rec;
    lua_State* L = lua_newstate(arming_alloc, &rec);
    ASSERT_NE(L, nullptr);
    lua_gc(L, LUA_GCSTOP, 0); // no collector step may read the flag in between
    lua_reset_cpu_cycles();
    lua_cpu_prepare_for_resume();
    lua_set_cpu_cycles_slice_max(0x10000);
    lua_State* co = lua_newthread(L);
    lua_pushcfunction(co, [](lua_State*) {
        arm_on_allocation = true;
        return 0;
    });
    lua_setglobal(co, "arm");
    const char* source = R"(
        local function depth(n) if n > 0 then return 1 + depth(n - 1) end return 0 end
        depth(3)
        arm()
        local a = 0
        for i = 1, 10 do a = a + i end
        return depth(40) + a
    )";
    ASSERT_EQ(load_source(co, source), LUA_OK) << lua_tostring(co, -1);
    // The loop runs with the flag clear. The warm-up ran four frames of depth; the fifth
    // needs a new call record, and the thread stops at that frame's first instruction.
    EXPECT_EQ(lua_resume(co, L, 0), LUA_YIELD);
    // Disarmed at once so that allocations during the resume below do not stop the thread again.
    arm_on_allocation = false;
    int cycles = lua_get_cpu_cycles();
    lua_Debug ar;
    int levels = 0;
    while (lua_getstack(co, levels, &ar)) levels++;
    // The main chunk plus the five depth frames that exist when the thread stops.
    EXPECT_EQ(levels, 1 + 5);
    lua_cpu_prepare_for_resume();
    ASSERT_EQ(lua_resume(co, L, 0), LUA_OK) << lua_tostring(co, -1);
    // depth(40) returns 40, and a is 1 + ... + 10 = 55, giving 95.
    EXPECT_EQ(lua_tointeger(co, -1), 95);
    EXPECT_GT(lua_get_cpu_cycles(), cycles);
    lua_close(L);
    // This test does not use the fixture, so it restores the global cycle settings itself before
    // checking for leaks.
    lua_cpu_prepare_for_resume();
    lua_set_cpu_cycles_slice_max(0x22222);
    lua_reset_cpu_cycles();
    EXPECT_EQ(rec.live, 0);
}

TEST_F(ExecTest, ForcedYieldsAnywhereLeaveTheResultUnchanged) {
    const char* source = R"(
        local function burn(n) local s = 0 for i = 1, n do s = s + 1 end return s end
        local m = {}
        m.__index = function(t, k) return burn(5) + k end
        m.__lt = function(a, b) return burn(3) > 100 end
        m.__concat = function(a, b) return 'c' .. burn(4) end
        m.__eq = function(a, b) return burn(2) == 2 end
        m.__len = function(a) return burn(6) end
        m.__add = function(a, b) return burn(7) end
        m.__unm = function(a) return burn(2) end
        m.__call = function(self, x) return burn(x) end
        local a, b = setmetatable({}, m), setmetatable({}, m)
        local function iter(state, i) burn(3) if i < 4 then return i + 1 end end
        local total, text = 0, ''
        for round = 1, 3 do
            total = total + a[round] + a(5) + #a + (a + 1) + (-a)
            if a < b then total = total + 1000 end
            if a <= b then total = total + 1 end
            if a == b then total = total + 10 end
            text = text .. (a .. 'x') .. round
            for i in iter, nil, 0 do total = total + i end
        end
        return total .. text
    )";
    std::string expected;
    int expected_cycles = 0;
    // The first maximum is large enough that the run never yields and sets the expected text and
    // cycle count. Each smaller slice must give the same text and charge the same total cycles, so
    // stopping and resuming must not add or lose any charge.
    for (int max : {0x7FFFFFFF, 97, 37, 13, 5, 1}) {
        lua_reset_cpu_cycles();
        lua_State* co = lua_newthread(L);
        lua_pushcfunction(co, [](lua_State* L) {
            lua_settop(L, 2);
            lua_setmetatable(L, 1);
            return 1;
        });
        lua_setglobal(co, "setmetatable");
        ASSERT_EQ(load_source(co, source), LUA_OK) << lua_tostring(co, -1);
        lua_set_cpu_cycles_slice_max(max);
        int status, yields = 0;
        do {
            lua_cpu_prepare_for_slice();
            lua_cpu_prepare_for_resume();
            status = lua_resume(co, L, 0);
            yields += status == LUA_YIELD;
        } while (status == LUA_YIELD && yields < 100000);
        ASSERT_EQ(status, LUA_OK) << max << ": " << lua_tostring(co, -1);
        std::string got = lua_tostring(co, -1);
        if (expected.empty()) {
            expected = got;
            expected_cycles = lua_get_cpu_cycles();
            // With the large maximum the run is expected to finish without a single yield.
            EXPECT_EQ(yields, 0);
        } else {
            EXPECT_EQ(got, expected) << "slice maximum " << max;
            EXPECT_EQ(lua_get_cpu_cycles(), expected_cycles) << "slice maximum " << max;
            EXPECT_GT(yields, 10) << max;
        }
        // Pops the thread from the main stack so each pass leaves the stack as it found it.
        lua_pop(L, 1);
    }
}

TEST_F(ExecTest, ClosingAStateWithASuspendedCoroutineFreesEverything) {
    // The coroutine stops inside a loop while closures still hold open upvalues on its
    // stack; TearDown checks that closing the state leaves no block behind.
    lua_State* co = lua_newthread(L);
    ASSERT_EQ(load_source(co, "local a, b = 1, 2 local f = function() return a + b end "
                              "local g = function() a = a + 1 return a end "
                              "while true do g() end"),
              LUA_OK);
    lua_set_cpu_cycles_slice_max(50);
    lua_cpu_prepare_for_slice();
    ASSERT_EQ(lua_resume(co, L, 0), LUA_YIELD);
    EXPECT_NE(co->openupval, nullptr);
}

TEST_F(ExecTest, LoadModeRefusesTheOtherKind) {
    // This is the signature that marks a binary chunk, and it is enough for the mode check to
    // refuse the chunk.
    std::string binary = "\x1bLua";
    const char* text = "return 1";
    struct reader_state {
        const char* data;
        size_t size;
        bool done;
    };
    auto reader = [](lua_State*, void* ud, size_t* size) -> const char* {
        reader_state* r = static_cast<reader_state*>(ud);
        if (r->done) return nullptr;
        r->done = true;
        *size = r->size;
        return r->data;
    };
    reader_state rb{binary.data(), binary.size(), false};
    EXPECT_EQ(lua_load(L, reader, &rb, "=b", "t"), LUA_ERRSYNTAX);
    EXPECT_STREQ(lua_tostring(L, -1), "attempt to load a binary chunk (mode is 't')");
    reader_state rt{text, std::strlen(text), false};
    EXPECT_EQ(lua_load(L, reader, &rt, "=t", "b"), LUA_ERRSYNTAX);
    EXPECT_STREQ(lua_tostring(L, -1), "attempt to load a text chunk (mode is 'b')");
}

TEST_F(ExecTest, VarargFunctionWithManyMissingParametersStaysInItsStack) {
    // Missing parameters are filled in and then copied above the arguments: the new
    // frame needs room beyond what the first stack check gave, on a thread's small stack.
    lua_State* co = lua_newthread(L);
    ASSERT_EQ(load_source(co, "return function(a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,q,r,s,t, ...) "
                              "local u, v = 1, 2 return t, u + v end"),
              LUA_OK);
    // The chunk runs first and returns the vararg function; that function is then called with no
    // arguments.
    ASSERT_EQ(lua_pcall(co, 0, 1, 0), LUA_OK);
    lua_call(co, 0, 2);
    // All twenty parameters are missing, so t is nil; u + v gives 3.
    EXPECT_TRUE(lua_isnil(co, -2));
    EXPECT_EQ(lua_tointeger(co, -1), 3);
}

TEST_F(ExecTest, StackManipulationAndUpvalueIndices) {
    for (int i = 1; i <= 5; i++)
        lua_pushinteger(L, i);
    lua_insert(L, 2);     // 1 5 2 3 4
    lua_remove(L, 3);     // 1 5 3 4
    lua_replace(L, 1);    // 4 5 3
    lua_pushvalue(L, -2); // 4 5 3 5
    std::string order;
    for (int i = 1; i <= lua_gettop(L); i++)
        order += std::to_string(lua_tointeger(L, i));
    EXPECT_EQ(order, "4535");
    // With four values, index -1 is the same slot as 4.
    EXPECT_EQ(lua_absindex(L, -1), 4);
    // Reading a slot above the top gives LUA_TNONE, not nil.
    EXPECT_EQ(lua_type(L, 10), LUA_TNONE);
    lua_settop(L, 0);

    ASSERT_EQ(lua_checkstack(L, 5000), 1);
    for (int i = 0; i < 5000; i++)
        lua_pushinteger(L, i);
    EXPECT_EQ(lua_tointeger(L, -1), 4999);
    lua_settop(L, 0);
    // A request this large is refused with 0 instead of raising an error.
    EXPECT_EQ(lua_checkstack(L, 2000000), 0);

    lua_pushstring(L, "up");
    lua_pushinteger(L, 9);
    lua_pushcclosure(
        L,
        [](lua_State* L) {
            lua_pushvalue(L, lua_upvalueindex(1));
            lua_pushvalue(L, lua_upvalueindex(2));
            lua_pushboolean(L, lua_type(L, lua_upvalueindex(3)) == LUA_TNONE);
            return 3;
        },
        2);
    // Upvalues of a native closure have empty names; the call also pushes the value, which the
    // next line pops.
    EXPECT_STREQ(lua_getupvalue(L, -1, 1), "");
    lua_pop(L, 1);
    ASSERT_EQ(lua_pcall(L, 0, 3, 0), LUA_OK);
    EXPECT_STREQ(lua_tostring(L, 1), "up");
    EXPECT_EQ(lua_tointeger(L, 2), 9);
    EXPECT_TRUE(lua_toboolean(L, 3));
    lua_settop(L, 0);

    lua_State* other = lua_newthread(L);
    lua_pushinteger(L, 1);
    lua_pushinteger(L, 2);
    // Moves the two values: they are popped from L and pushed onto the other thread in the same
    // order.
    lua_xmove(L, other, 2);
    EXPECT_EQ(lua_gettop(other), 2);
    EXPECT_EQ(lua_tointeger(other, 2), 2);
}

TEST_F(ExecTest, IntegerKeysFromTheInterfaceMeetLuaKeys) {
    lua_createtable(L, 0, 0);
    lua_pushstring(L, "three");
    // A key set through the interface as the integer 3 must be the same key Lua code reads as
    // t[3], and the key written by Lua code must be found by lua_rawgeti.
    lua_rawseti(L, -2, 3);
    lua_setglobal(L, "t");
    EXPECT_EQ(eval("return t[3]"), "three");
    EXPECT_EQ(eval("t[4] = 'four' return 1"), "1");
    lua_getglobal(L, "t");
    lua_rawgeti(L, -1, 4);
    EXPECT_STREQ(lua_tostring(L, -1), "four");
}

TEST_F(ExecTest, ForcedYieldInsideANonYieldableCallRaises) {
    // A metamethod run by lua_gettable from native code may not yield.
    lua_State* co = lua_newthread(L);
    lua_pushcfunction(co, [](lua_State* L) {
        // The forced yield is armed before the table read, so it falls inside the __index handler,
        // which lua_gettable runs from native code.
        lua_cpu_superyield();
        lua_gettable(L, 1);
        return 1;
    });
    lua_setglobal(co, "get");
    lua_pushcfunction(co, [](lua_State* L) {
        lua_settop(L, 2);
        lua_setmetatable(L, 1);
        return 1;
    });
    lua_setglobal(co, "setmetatable");
    ASSERT_EQ(load_source(co, "return get(setmetatable({}, {__index = function(t, k) return k end}), 'k')"),
              LUA_OK);
    EXPECT_EQ(lua_resume(co, L, 0), LUA_ERRRUN);
    // The thread cannot stop there, so the forced yield turns into this error.
    EXPECT_STREQ(lua_tostring(co, -1), "attempt to yield across a C-call boundary");
}

// ---- limits ----

static int recurse_native(lua_State* L) {
    lua_pushvalue(L, lua_upvalueindex(1));
    // The first upvalue is set below to this closure itself, so each call makes another nested
    // native call until the depth limit is hit.
    lua_call(L, 0, 0);
    return 0;
}

TEST_F(ExecTest, NativeCallDepthIsLimited) {
    lua_pushnil(L);
    lua_pushcclosure(L, recurse_native, 1);
    lua_pushvalue(L, -1);
    lua_copy(L, -1, -3); // the closure's own upvalue can only be set after it exists
    lua_pop(L, 2);
    CClosure* cl = clCvalue(L->top);
    // Points the closure's only upvalue at the closure itself.
    setclCvalue(L, &ccl_upvalues(cl)[0], cl);
    setclCvalue(L, L->top, cl);
    L->top++;
    EXPECT_EQ(lua_pcall(L, 0, 0, 0), LUA_ERRRUN);
    EXPECT_STREQ(lua_tostring(L, -1), "C stack overflow");
    // After the error has unwound, the native call depth is back to zero.
    EXPECT_EQ(L->nCcalls, 0);
}

TEST_F(ExecTest, StackOverflowIsCaughtAndTheStackShrinks) {
    lua_set_cpu_cycles_slice_max(0x7FFFFFFF); // deep recursion outruns any slice
    EXPECT_EQ(eval("local function f(n) return 1 + f(n) end return f(1)"), "error: stack overflow");
    // The stack must shrink back after the overflow instead of staying at its largest size.
    EXPECT_LT(L->stacksize, 5000);
    // The overflow comes at a fixed depth (counted in the number's lowest bit).
    EXPECT_EQ(eval("local function f(n) depth = n return 1 + f(n + 1 / 256 / 256) end return f(0)"),
              "error: stack overflow");
    lua_getglobal(L, "depth");
    EXPECT_EQ(lua_tonumber(L, -1), 499994);
    lua_pop(L, 1);
    // Five thousand ordinary nested frames still fit below the limit.
    EXPECT_EQ(eval("local function f(n) if n == 0 then return 0 end return 1 + f(n - 1) end return f(5000)"),
              "5000");
}

TEST_F(ExecTest, LessCommonInterfaceCalls) {
    // Light-userdata keys, user values and metatables of user data.
    static int marker;
    lua_createtable(L, 0, 0);
    lua_pushstring(L, "by pointer");
    lua_rawsetp(L, -2, &marker);
    lua_rawgetp(L, -1, &marker);
    EXPECT_STREQ(lua_tostring(L, -1), "by pointer");
    lua_settop(L, 0);

    void* block = lua_newuserdata(L, 24);
    EXPECT_EQ(lua_touserdata(L, -1), block);
    // For a full userdata, the raw length is the size of the block it was created with.
    EXPECT_EQ(lua_rawlen(L, -1), 24u);
    lua_getuservalue(L, -1);
    // A new userdata has nil as its user value, and no metatable.
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);
    lua_createtable(L, 0, 0);
    lua_setuservalue(L, -2);
    lua_getuservalue(L, -1);
    EXPECT_TRUE(lua_istable(L, -1));
    lua_pop(L, 1);
    EXPECT_EQ(lua_getmetatable(L, -1), 0);
    lua_createtable(L, 0, 0);
    lua_setmetatable(L, -2);
    EXPECT_EQ(lua_getmetatable(L, -1), 1);
    lua_settop(L, 0);

    // Upvalues of Lua closures: names, identity and joining.
    ASSERT_EQ(run_source(L, "local a, b = 1, 2 return function() return a end, function() return b end", 2),
              LUA_OK);
    EXPECT_STREQ(lua_getupvalue(L, 1, 1), "a");
    EXPECT_EQ(lua_tointeger(L, -1), 1);
    lua_pop(L, 1);
    EXPECT_NE(lua_upvalueid(L, 1, 1), lua_upvalueid(L, 2, 1));
    // Joining makes the first upvalue of closure 1 refer to the same upvalue as closure 2's, so
    // calling closure 1 now returns b, which is 2.
    lua_upvaluejoin(L, 1, 1, 2, 1);
    EXPECT_EQ(lua_upvalueid(L, 1, 1), lua_upvalueid(L, 2, 1));
    lua_pushvalue(L, 1);
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK);
    EXPECT_EQ(lua_tointeger(L, -1), 2);
    lua_pushinteger(L, 7);
    // Setting b through closure 2 changes the shared upvalue, so closure 1 then returns 7.
    EXPECT_STREQ(lua_setupvalue(L, 2, 1), "b");
    lua_settop(L, 2);
    lua_pushvalue(L, 1);
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK);
    EXPECT_EQ(lua_tointeger(L, -1), 7);
    // Each closure has one upvalue, so index 5 gives null.
    EXPECT_EQ(lua_getupvalue(L, 1, 5), nullptr);
    // Outside a continuation, lua_getctx reports LUA_OK.
    EXPECT_EQ(lua_getctx(L, nullptr), LUA_OK);
}

TEST_F(ExecTest, ApiArithmeticAndComparison) {
    lua_pushinteger(L, 7);
    lua_pushinteger(L, 2);
    // 7 // 2 gives 3, and the unary minus that follows turns it into -3.
    lua_arith(L, LUA_OPIDIV);
    EXPECT_EQ(lua_tointeger(L, -1), 3);
    lua_arith(L, LUA_OPUNM);
    EXPECT_EQ(lua_tointeger(L, -1), -3);
    lua_pushstring(L, "10");
    lua_pushstring(L, "9");
    // The two strings are compared as text, so "10" < "9" is true.
    EXPECT_EQ(lua_compare(L, -2, -1, LUA_OPLT), 1);
    // An operation code that is not a known comparison gives 0.
    EXPECT_EQ(lua_compare(L, -2, -1, 7), 0);
    // A comparison with an invalid index gives 0 instead of raising an error.
    EXPECT_EQ(lua_compare(L, -2, 100, LUA_OPEQ), 0);
    lua_settop(L, 0);
    // Concatenating zero values pushes the empty string.
    lua_concat(L, 0);
    EXPECT_STREQ(lua_tostring(L, -1), "");
    lua_pushinteger(L, 1);
    lua_pushstring(L, "a");
    // The empty string, 1 and "a" join into "1a", with the number turned into text.
    lua_concat(L, 3);
    EXPECT_STREQ(lua_tostring(L, -1), "1a");
}

} // namespace
