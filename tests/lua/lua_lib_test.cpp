// The libraries on compiled source: exact error texts with their positions, the CPU
// charges of the table built-ins, tracebacks with elision, the debug interface and the
// auxiliary library's conversions, buffers, references and loading.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "console.h"
#include "lua_debug.h"
#include "lua_lib.h"
#include "lua_script_host.h"
#include "lua_test_support.h"
#include "temp_dir.h"

namespace {

// measure(f, ...): calls f from native code (so no instruction is charged) and returns
// the cycles it charged, then its results.
int measure(lua_State* L) {
    // Remembers the counter before the call. f sits at index 1 and every later stack slot is one
    // of its arguments, so gettop minus one arguments are passed and all results are kept.
    int before = lua_get_cpu_cycles();
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    lua_pushinteger(L, lua_get_cpu_cycles() - before);
    // The difference is moved under the results, so the charge is always the first value returned
    // and f's results follow it. When f returns nothing, the caller sees only the charge.
    lua_insert(L, 1);
    return lua_gettop(L);
}

// Registered with LUA_FAST_CFUNCTION. With no arguments it reports zero results; otherwise its
// result count is nvalue of the first argument, found at top minus nargs.
int fast_identity(lua_State* L) {
    return L->nargs > 0 ? nvalue(L->top - L->nargs) : 0;
}

// Every test gets a fresh state on the recording allocator, with the engine functions and the
// measure and fast globals installed. The cycle counter is zeroed and prepared for a resume, and
// the slice maximum is raised so ordinary chunks are not cut short. TearDown puts the slice
// maximum back before closing the state.
struct LibTest : ::testing::Test {
    recording_alloc rec;
    lua_State* L = nullptr;
    void SetUp() override {
        L = lua_newstate(recording_alloc_fn, &rec);
        ASSERT_NE(L, nullptr);
        script_host::register_engine_functions(L);
        lua_pushcfunction(L, measure);
        lua_setglobal(L, "measure");
        lua_pushcclosure(L, fast_identity, LUA_FAST_CFUNCTION);
        lua_setglobal(L, "fast");
        lua_reset_cpu_cycles();
        lua_cpu_prepare_for_resume();
        lua_set_cpu_cycles_slice_max(0x44444);
    }
    void TearDown() override {
        lua_set_cpu_cycles_slice_max(0x22222);
        lua_reset_cpu_cycles();
        if (L) lua_close(L);
        // Checks that closing the state released every block the recording allocator handed out.
        EXPECT_EQ(rec.live, 0);
    }
    // Compiles with luaL_loadstring, runs protected and joins the results with spaces;
    // an error gives "error: " and its message.
    std::string eval(const std::string& source) {
        // Starting from an empty stack makes the chunk's results occupy indices 1 to gettop.
        lua_settop(L, 0);
        int status = luaL_loadstring(L, source.c_str());
        // A load failure skips the call, so syntax errors and runtime errors both reach the error
        // branch with the message on top.
        if (status == LUA_OK) status = lua_pcall(L, 0, LUA_MULTRET, 0);
        std::string out;
        if (status != LUA_OK) {
            out = std::string("error: ") + lua_tostring(L, -1);
        } else {
            for (int i = 1; i <= lua_gettop(L); i++) {
                if (i > 1) out += " ";
                // luaL_tolstring pushes the converted string above the results. Popping it right
                // after appending keeps gettop equal to the result count used as the loop bound.
                out += luaL_tolstring(L, i, nullptr);
                lua_pop(L, 1);
            }
        }
        // Leaves the stack empty for the next case and for any direct API use after eval.
        lua_settop(L, 0);
        return out;
    }
};

// One chunk and the exact text eval should produce for it, with results joined by single spaces.
struct eval_case {
    const char* source;
    const char* result;
};

// Going by the expectations, appending with add costs nothing while inserting shifts elements.
// Position 2.7 truncates to 2, so 9 lands in t[2] and the old 2 moves to t[3]. count charges two
// cycles per element, so four elements give 8. unpack charges four per value, so four values give
// 16 and the range -1 to 1 gives 12. Out-of-range deli positions charge nothing and return
// nothing.
TEST_F(LibTest, TableBuiltinsChargeByTheElementsTheyTouch) {
    // Each result starts with the cycles charged by the one call.
    const eval_case cases[] = {
        {"local t = {1, 2, 3} return measure(add, t, 4)", "0 4"},
        {"local t = {1, 2, 3} local c, v = measure(add, t, 9, 1) return c, v, t[1], t[4]", "6 9 9 3"},
        {"local t = {1, 2, 3} return measure(add, t, 9, 4)", "2 9"},
        {"local t = {1, 2, 3} local c = measure(add, t, 9, 2.7) return c, t[2], t[3]", "4 9 2"},
        {"local t = {1, 2, 3, 4, 5} return measure(deli, t)", "2 5"},
        {"local t = {1, 2, 3, 4, 5} local c, v = measure(deli, t, 1) return c, v, t[1], #t", "8 1 2 4"},
        {"local t = {1, 2, 3, 4, 5} return measure(deli, t, 0)", "0"},
        {"local t = {1, 2, 3, 4, 5} return measure(deli, t, 6)", "0"},
        {"local t = {1, 7, 3, 7, 5} local c, v = measure(del, t, 7) return c, v, t[2], t[4], #t",
         "10 7 3 5 4"},
        {"local t = {1, 7, 3, 7, 5} return measure(del, t, 9)", "10"},
        {"return measure(del, {}, 9)", "2"},
        {"return measure(del, {1})", "0"},
        {"return measure(count, {1, 2, 1, 3}, 1)", "8 2"},
        {"return measure(count, {1, 2, 1, 3})", "2 4"},
        {"return measure(count, {}, 1)", "2 0"},
        {"local c, t = measure(pack, 1, 2, 3) return c, t.n, t[3]", "12 3 3"},
        {"local c, t = measure(pack) return c, t.n", "2 0"},
        {"return measure(unpack, {5, 6, 7, 8})", "16 5 6 7 8"},
        {"return measure(unpack, {5, 6, 7, 8}, 3, 2)", "0"},
        {"return measure(unpack, {5, 6, 7, 8}, -1, 1)", "12 nil nil 5"},
        {"return measure(add, nil, 1), measure(deli, 5), measure(del, 'x', 1), measure(count, nil)",
         "0 0 0 0"},
    };
    // del removes only the first matching value: {1, 7, 3, 7, 5} becomes {1, 3, 7, 5}, so t[2] is
    // 3, t[4] is 5 and the length is 4. An absent value still costs the full scan. A non-table
    // first argument makes each function return nothing and charge nothing, so each measure yields
    // only its 0.
    for (const eval_case& c : cases)
        EXPECT_EQ(eval(c.source), c.result) << c.source;
}

// The __len metamethod reports 2 while four raw elements exist, so every built-in works within the
// first two. add writes at index 3 over the old 3 and leaves t[4]. deli removes index 2. del does
// not find the 3 stored at index 3, and unpack stops after two values.
TEST_F(LibTest, LengthComesFromTheLengthOperator) {
    const char* mt = "local t = setmetatable({1, 2, 3, 4}, {__len = function() return 2 end}) ";
    const eval_case cases[] = {
        {"add(t, 'x') return rawget(t, 3), rawget(t, 4)", "x 4"},
        {"return deli(t), rawget(t, 2), rawget(t, 3)", "2 nil 3"},
        {"return del(t, 3), count(t), count(t, 1)", "nil 2 1"},
        {"return unpack(t)", "1 2"},
        {"setmetatable(t, {__len = function() return {} end}) return count(t)", ""},
    };
    for (const eval_case& c : cases) {
        // The metatable setup is prefixed to every case, so each one runs on its own fresh table.
        std::string got = eval(std::string(mt) + c.source);
        // An empty expected result marks the case whose __len returns a table, which must raise
        // the length error rather than produce values.
        if (*c.result == '\0')
            EXPECT_NE(got.find("object length is not a number"), std::string::npos) << got;
        else
            EXPECT_EQ(got, c.result) << c.source;
    }
}

// Names come from how the call site reached the function. A local or field gives its name, and a
// method's self gives "calling ... on bad self" with later argument numbers lowered by one. An
// indexed array slot gives '?'. A function returned by another call gets a name found for its
// value: 'rawget', or 'lib.get' once that global is removed.
TEST_F(LibTest, ArgumentErrorsNameTheFunctionAndCarryThePosition) {
    // The chunk name of luaL_loadstring is the text itself; each message is prefixed by
    // its short form and the line of the calling Lua code.
    const eval_case cases[] = {
        {"next()", "bad argument #1 to 'next' (table expected, got no value)"},
        {"setmetatable({}, 5)", "bad argument #2 to 'setmetatable' (nil or table expected)"},
        {"setmetatable({})", "bad argument #2 to 'setmetatable' (nil or table expected)"},
        {"setmetatable(setmetatable({}, {__metatable = 1}), {})", "cannot change a protected metatable"},
        {"select(0)", "bad argument #1 to 'select' (index out of range)"},
        {"select(-5, 1)", "bad argument #1 to 'select' (index out of range)"},
        {"cocreate(1)", "bad argument #1 to 'cocreate' (function expected, got number)"},
        {"unpack('x')", "bad argument #1 to 'unpack' (table expected, got string)"},
        {"assert(false, 'boom')", "boom"},
        {"assert(false)", "assertion failed!"},
        {"assert(nil, {})", "bad argument #2 to 'assert' (string expected, got table)"},
        {"rawlen(5)", "bad argument #1 to 'rawlen' (table or string expected)"},
        {"rawget({})", "bad argument #2 to 'rawget' (value expected)"},
        {"rawequal(1)", "bad argument #2 to 'rawequal' (value expected)"},
        {"getmetatable()", "bad argument #1 to 'getmetatable' (value expected)"},
        {"coresume(5)", "bad argument #1 to 'coresume' (coroutine expected)"},
        {"costatus({})", "bad argument #1 to 'costatus' (coroutine expected)"},
        {"add({}, 1, 5)", "bad argument #3 to 'add' (position out of bounds)"},
        {"add({}, 1, nil)", "bad argument #3 to 'add' (position out of bounds)"},
        {"add({}, 1, {})", "bad argument #3 to 'add' (position out of bounds)"},
        {"local f = rawget f(1)", "bad argument #1 to 'f' (table expected, got number)"},
        {"local t = {f = rawget} t.f(1)", "bad argument #1 to 'f' (table expected, got number)"},
        {"local t = {m = cocreate} t:m()", "calling 'm' on bad self (function expected, got table)"},
        {"local t = {m = rawset} t:m(1)", "bad argument #2 to 'm' (value expected)"},
        {"local h = {rawget} h[1](1)", "bad argument #1 to '?' (table expected, got number)"},
        {"(function() return rawget end)()(1)", "bad argument #1 to 'rawget' (table expected, got number)"},
        {"lib = {get = rawget} rawget = nil; (function() return lib.get end)()(1)",
         "bad argument #1 to 'lib.get' (table expected, got number)"},
    };
    for (const eval_case& c : cases) {
        // Zeroed first, so the check after eval shows that the error itself set the line.
        qubi6_runtime_line = 0;
        std::string source = std::string("local pad = 1\n") + c.source;
        std::string got = eval(source);
        std::string want = std::string(c.result);
        // Guards the substr below, which would throw if the text were shorter than the expected
        // suffix.
        ASSERT_GE(got.size(), want.size()) << c.source << " -> " << got;
        EXPECT_EQ(got.substr(got.size() - want.size()), want) << c.source;
        // Sixteen characters cover "error: " (7) and the opening of the short chunk name, "[string
        // \"" (9).
        EXPECT_EQ(got.substr(0, 16), "error: [string \"") << got;
        EXPECT_NE(got.find("\"]:2: "), std::string::npos) << got;
        EXPECT_EQ(qubi6_runtime_line, 2) << c.source;
    }
}

// Runtime errors name the kind of variable involved (local, global, field, upvalue, method,
// constant) where the code tells it. An expression such as (f or nil) falls back to a bare "a nil
// value".
TEST_F(LibTest, RuntimeErrorsNameTheVariableWithoutPosition) {
    const eval_case cases[] = {
        {"local t\nreturn t.x", "attempt to index local 't' (a nil value)"},
        {"return f()", "attempt to call global 'f' (a nil value)"},
        {"return (f or nil)()", "attempt to call a nil value"},
        {"local x = {}\nreturn x + 1", "attempt to perform arithmetic on local 'x' (a table value)"},
        {"local n\nreturn @n", "attempt to perform arithmetic on local 'n' (a nil value)"},
        {"local n\nreturn n >> 1", "attempt to perform arithmetic on local 'n' (a nil value)"},
        {"return 1 < 'x'", "attempt to compare number with string"},
        {"return {} < {}", "attempt to compare two table values"},
        {"local s = 'abc'\ns.x = 1", "attempt to modify local 's' (strings are immutable)"},
        {"g = 'abc'\ng[1] = 1", "attempt to modify global 'g' (strings are immutable)"},
        {"('abc').x = 1", "attempt to modify constant 'abc' (strings are immutable)"},
        {"a = {}\nreturn a.b.c", "attempt to index field 'b' (a nil value)"},
        {"local u\nlocal function f() return u.x end\nreturn f()",
         "attempt to index upvalue 'u' (a nil value)"},
        {"local t = {}\nreturn t:nomethod()", "attempt to call method 'nomethod' (a nil value)"},
        {"local a = 1\nreturn #a", "attempt to get length of local 'a' (a number value)"},
        {"local a = {}\nreturn 'x' .. a", "attempt to concatenate local 'a' (a table value)"},
        {"local s = 'abc'\nreturn s[2]", "b"},
    };
    for (const eval_case& c : cases) {
        qubi6_runtime_line = 0;
        std::string got = eval(c.source);
        std::string want = std::string(c.result);
        // Only results starting with "attempt" are errors and get the eval prefix, with no
        // position between. The last case, s[2], succeeds and yields "b".
        if (want.rfind("attempt", 0) == 0) want = "error: " + want;
        EXPECT_EQ(got, want) << c.source;
    }
    eval("local x = 1\n\n\nlocal y = x .. {}");
    EXPECT_EQ(qubi6_runtime_line, 4);
    // An error raised while a native function is current leaves the line alone.
    qubi6_runtime_line = 77;
    // luaG_runerror does not return, so the lambda has no return statement. It is pushed and then
    // called with no arguments.
    lua_pushcfunction(L, [](lua_State* L) -> int { luaG_runerror(L, "native %s", "fails"); });
    EXPECT_EQ(lua_pcall(L, 0, 0, 0), LUA_ERRRUN);
    EXPECT_STREQ(lua_tostring(L, -1), "native fails");
    EXPECT_EQ(qubi6_runtime_line, 77);
}

// Fractional counts and indices truncate: select(1.9, ...) acts as 1, and inext from 1.5 gives
// index 2. inext treats nil or a non-number control as a fresh start. print is not a registered
// global here, so its type is nil. __ipairs__ stops at the first nil and counts 2 of four slots,
// while __pairs__ passes on the three values a __pairs metamethod returns.
TEST_F(LibTest, BaseFunctionsFollowTheDialect) {
    const eval_case cases[] = {
        {"return select('#')", "0"},
        {"return select(-1, 1, 2, 3)", "3"},
        {"return select(5, 1, 2, 3)", ""},
        {"return select(1.9, 'a', 'b')", "a b"},
        {"return inext({7, 8})", "1 7"},
        {"return inext({7, 8}, nil)", "1 7"},
        {"return inext({7, 8}, 'x')", "1 7"},
        {"return inext({7, 8, 9}, 1.5)", "2 8"},
        {"return inext({7, 8}, 2)", "nil"},
        {"local n = 0 for i, v in __ipairs__({1, 2, nil, 4}) do n = n + 1 end return n", "2"},
        {"return assert(true, 2, 3)", "true 2 3"},
        {"return tostring(0.5), tostring(true), tostring(nil), tostring(-2)", "0.5 true nil -2"},
        {"return type(print), type(fast), type(cocreate(fast))", "nil function thread"},
        {"return costatus(cocreate(fast))", "suspended"},
        {"local co = cocreate(function() end) coresume(co) return costatus(co), coresume(co)",
         "dead false corolib: cannot resume dead coroutine"},
        {"local co = cocreate(function() error_here() end) local ok, e = coresume(co) return ok, e, "
         "costatus(co)",
         "false attempt to call global 'error_here' (a nil value) dead"},
        {"local co = cocreate(function(a, b) local c = yield(a + b) return c * 2 end) "
         "local _, x = coresume(co, 1, 2) local _, y = coresume(co, 10) return x, y",
         "3 20"},
        {"local co = cocreate(fast) return coresume(co, 5)", "true 5"},
        {"local t = setmetatable({}, {__pairs = function(t) return 1, 2, 3 end}) return __pairs__(t)",
         "1 2 3"},
        {"local t = {} local f, s, k = __pairs__(t) return f == next, s == t, k", "true true nil"},
        {"local f, s, k = __ipairs__({}) return f == inext, k", "true 0"},
    };
    for (const eval_case& c : cases)
        EXPECT_EQ(eval(c.source), c.result) << c.source;
    // Lengths of 32768 and more wrap as they cross as 16.16 integers.
    lua_pushlstring(L, std::string(40000, 'x').c_str(), 40000);
    lua_setglobal(L, "long");
    // 40000 is above 32767, so the length read back is 40000 - 65536 = -25536.
    EXPECT_EQ(eval("return rawlen(long)"), "-25536");
}

// Chains are built by making the previous table the __index or __newindex of a new one, so 99
// wraps leave 100 tables and 100 wraps raise the loop error. In the __newindex case the handler
// runs twice: t.a = 2, t[1] = 6 and t.a = nil meet existing keys, while t.a = 3 and t[2] = 7 find
// no value. An extra argument to setmetatable is ignored, and nil removes the metatable.
TEST_F(LibTest, IndexingAtArrayEdgesAndAlongMetatableChains) {
    const eval_case cases[] = {
        // Keys beside the array part go to the hash part and come back from it.
        {"local t = {10, 20, 30, 40} t[0], t[-1], t[2.5], t[5] = 'a', 'b', 'c', 50 "
         "return t[0], t[-1], t[2.5], t[4], t[5], t[1.5], #t",
         "a b c 40 50 nil 5"},
        {"local t = {} for i = 1, 32767 do t[i] = i end t[-32768], t[32767.5] = 5, 3 "
         "return t[32767], t[-32768], t[32767.5], t[0]",
         "32767 5 3 nil"},
        // A chain of 100 tables is the longest that indexing follows.
        {"local t = {x = 'end'} for i = 1, 99 do t = setmetatable({}, {__index = t}) end return t.x", "end"},
        {"local t = {x = 'end'} for i = 1, 100 do t = setmetatable({}, {__index = t}) end return t.x",
         "error: loop in gettable"},
        {"local t0 = {} local t = t0 for i = 1, 99 do t = setmetatable({}, {__newindex = t}) end t.x = 1 "
         "return rawget(t, 'x'), t0.x",
         "nil 1"},
        {"local t = {} for i = 1, 100 do t = setmetatable({}, {__newindex = t}) end t.x = 1",
         "error: loop in settable"},
        // __newindex is consulted only for a key without a value, even one assigned nil.
        {"local n = 0 local m = {__newindex = function(t, k, v) n = n + 1 rawset(t, k, v) end} "
         "local t = setmetatable({a = 1, 5}, m) t.a, t[1] = 2, 6 t.a = nil t.a = 3 t[2] = 7 return n, t.a, "
         "t[1], t[2]",
         "2 3 6 7"},
        {"local t = {} return setmetatable(t, nil, 5) == t, getmetatable(t)", "true nil"},
        {"local t = setmetatable({}, {}) return setmetatable(t, nil) == t, getmetatable(t)", "true nil"},
    };
    for (const eval_case& c : cases)
        EXPECT_EQ(eval(c.source), c.result) << c.source;
}

// f recurses 31 times, with n from 30 down to 0, and only the innermost call runs trace. The stack
// therefore holds 31 levels of f under the main chunk, and level 1 is already f rather than trace
// itself.
TEST_F(LibTest, TracebackElidesTheMiddleOfADeepStack) {
    std::string got =
        eval("local function f(n) if n == 0 then return trace('msg') end return (f(n - 1)) end\n"
             "local r = f(30) return r");
    std::vector<std::string> lines;
    size_t start = 0;
    // Splits on every newline; the text after the last newline is added separately, so a final
    // part without one is kept.
    for (size_t p; (p = got.find('\n', start)) != std::string::npos; start = p + 1)
        lines.push_back(got.substr(start, p - start));
    lines.push_back(got.substr(start));
    // Levels 1 to 10, the mark, then levels 22 to 32 (the main chunk is level 32).
    ASSERT_EQ(lines.size(), 24u) << got;
    EXPECT_EQ(lines[0], "msg");
    EXPECT_EQ(lines[1], "stack traceback:");
    for (int i = 2; i <= 11; i++)
        EXPECT_NE(lines[i].find(":1: in function 'f'"), std::string::npos) << lines[i];
    // The ten leading levels occupy indices 2 to 11, so the elision mark is at 12 and the eleven
    // trailing levels fill 13 to 23.
    EXPECT_EQ(lines[12], "\t...");
    EXPECT_NE(lines[22].find(":1: in function 'f'"), std::string::npos) << lines[22];
    EXPECT_NE(lines[23].find(":2: in main chunk"), std::string::npos) << lines[23];

    // With no message, the output begins directly with the header, and a two-level stack is
    // printed in full with no mark.
    std::string shallow = eval("local function g() return (trace()) end\nlocal r = g() return r");
    EXPECT_EQ(shallow.rfind("stack traceback:\n\t[string ", 0), 0u) << shallow;
    EXPECT_NE(shallow.find(":1: in function 'g'\n\t"), std::string::npos) << shallow;
    EXPECT_NE(shallow.find(":2: in main chunk"), std::string::npos) << shallow;

    // A message that is neither a string nor nil is returned unchanged, with no traceback added.
    EXPECT_EQ(eval("local t = {} return trace(t) == t"), "true");
    // The number 12 becomes the message text. A starting level of 99 lies beyond the stack, so no
    // level lines follow the header.
    EXPECT_EQ(eval("return trace(12, 99)"), "12\nstack traceback:");
    // Given a suspended coroutine, trace walks that thread's stack, whose top level is the native
    // yield.
    std::string co =
        eval("local co = cocreate(function() local x = yield() end) coresume(co) return trace(co)");
    EXPECT_NE(co.find("stack traceback:\n\t[C]: in function 'yield'\n\t"), std::string::npos) << co;
}

// With '>', lua_getinfo takes the function from the top of the stack and pops it. A native
// function reports what "C", source "=[C]" and -1 for both defined lines.
TEST_F(LibTest, DebugInterfaceDescribesFunctionsAndLevels) {
    lua_Debug ar;
    lua_pushcclosure(L, fast_identity, LUA_FAST_CFUNCTION);
    EXPECT_EQ(lua_getinfo(L, ">S", &ar), 1);
    EXPECT_STREQ(ar.what, "C");
    EXPECT_STREQ(ar.source, "=[C]");
    EXPECT_EQ(ar.linedefined, -1);
    EXPECT_EQ(ar.lastlinedefined, -1);
    lua_pushcclosure(L, fast_identity, LUA_FAST_CFUNCTION);
    // For a native function, the 'L' option pushes nil in place of a table of lines.
    lua_getinfo(L, ">L", &ar);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_settop(L, 0);

    ASSERT_EQ(luaL_loadstring(L, "local a\n\nreturn function(x, y, ...)\nlocal z = x\nreturn z + y\nend"),
              LUA_OK);
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK);
    // The copy is consumed by '>', so the original stays below the pushed lines table for
    // lua_getlocal with a null record.
    lua_pushvalue(L, -1);
    EXPECT_EQ(lua_getinfo(L, ">SLuz", &ar), 0); // 'z' is no option; the others are served
    EXPECT_STREQ(ar.what, "Lua");
    EXPECT_EQ(ar.linedefined, 3);
    EXPECT_EQ(ar.lastlinedefined, 6);
    EXPECT_EQ(ar.nparams, 2);
    EXPECT_EQ(ar.isvararg, 1);
    ASSERT_TRUE(lua_istable(L, -1));
    int keys = 0;
    lua_pushnil(L);
    // Each key is a line number and each value is true. The loop pops only the value, so lua_next
    // gets the key back.
    while (lua_next(L, -2)) {
        int line = int(lua_tointeger(L, -2));
        EXPECT_TRUE(line >= 4 && line <= 6) << line;
        EXPECT_TRUE(lua_toboolean(L, -1));
        keys++;
        lua_pop(L, 1);
    }
    EXPECT_EQ(keys, 3);
    // Drops the lines table, leaving the function on top for the parameter queries.
    lua_pop(L, 1);
    // With no activation record, lua_getlocal names the parameters of the function on top. Index 2
    // is y; index 3 is past the two parameters, so the local z is not reported.
    EXPECT_STREQ(lua_getlocal(L, nullptr, 2), "y");
    EXPECT_EQ(lua_getlocal(L, nullptr, 3), nullptr);
    EXPECT_EQ(lua_getstack(L, 0, &ar), 0); // nothing runs
    // A negative level is rejected as well.
    EXPECT_EQ(lua_getstack(L, -1, &ar), 0);
    lua_settop(L, 0);

    // Locals of a running level, read from a native function it calls.
    lua_pushcfunction(L, [](lua_State* L) -> int {
        lua_Debug d;
        if (!lua_getstack(L, 1, &d)) return 0;
        const char* name = lua_getlocal(L, &d, 1);
        lua_pushstring(L, name ? name : "none");
        lua_pushinteger(L, 99);
        lua_setlocal(L, &d, 1);
        lua_getinfo(L, "nSl", &d);
        lua_pushfstring(L, "%s %d", d.what, lua_Number(uint32_t(d.currentline) << 16));
        return 3;
    });
    lua_setglobal(L, "peek");
    EXPECT_EQ(eval("local answer = 1\nlocal v, n, where = peek()\nreturn n, v, where, answer"),
              "answer 1 main 2 99");
}

// calls is static so the captureless lambda can convert to lua_Hook and still count. The count
// staying 0 after a loop shows the hook is never invoked.
TEST_F(LibTest, HooksAreStoredAndNeverCalled) {
    static int calls = 0;
    lua_Hook hook = [](lua_State*, lua_Debug*) { calls++; };
    lua_sethook(L, hook, 7, 5);
    EXPECT_EQ(lua_gethook(L), hook);
    EXPECT_EQ(lua_gethookmask(L), 7);
    EXPECT_EQ(lua_gethookcount(L), 5);
    EXPECT_EQ(eval("local x = 0 for i = 1, 10 do x = x + i end return x"), "55");
    EXPECT_EQ(calls, 0);
    // A zero mask drops the hook function, yet the count 3 is still stored and reported.
    lua_sethook(L, hook, 0, 3);
    EXPECT_EQ(lua_gethook(L), nullptr);
    EXPECT_EQ(lua_gethookmask(L), 0);
    EXPECT_EQ(lua_gethookcount(L), 3);
}

TEST_F(LibTest, CodeTabLinesAreReadyForTheFormatter) {
    // With a tab 0 long enough, compiled line 120 is its line 118 (two header lines up).
    init_code_tabs();
    // The text of tab 0 is saved and put back at the end, so the change does not outlast this
    // test.
    std::string saved = code_tab[0]->text;
    std::string lines(150, '\n');
    tesk_strlcpy(code_tab[0]->text, lines.c_str(), CODE_TAB_CAPACITY);
    // The line comes back shifted left 16 bits, as a 16.16 number.
    EXPECT_EQ(get_qubi6_line(120), 118 << 16);
    EXPECT_EQ(get_qubi6_tab(120), 0);
    tesk_strlcpy(code_tab[0]->text, saved.c_str(), CODE_TAB_CAPACITY);
}

// Numbers are 16.16 fixed point, and luaL_checkinteger rounds toward minus infinity. 0x28000 is
// 2.5 and gives 2, while -0x28000 gives -3. 0xFD70, just under 1, gives 0, and -0x28F, just below
// zero, gives -1.
TEST_F(LibTest, AuxiliaryConversions) {
    struct int_case {
        lua_Number in;
        lua_Integer out;
    };
    const int_case ints[] = {{0x28000, 2}, {-0x28000, -3}, {0xFD70, 0}, {-0x28F, -1}};
    for (const int_case& c : ints) {
        lua_pushnumber(L, c.in);
        EXPECT_EQ(luaL_checkinteger(L, -1), c.out) << c.in;
        lua_pop(L, 1);
    }
    // A numeric string converts too, with 3.75 floored to 3.
    lua_pushstring(L, "3.75");
    EXPECT_EQ(luaL_checkinteger(L, -1), 3);
    // -1 read as unsigned keeps all 32 bits set.
    lua_pushinteger(L, -1);
    EXPECT_EQ(luaL_checkunsigned(L, -1), 0xFFFFFFFFu);
    lua_settop(L, 0);

    // 0x8000 is half of 0x10000, so it prints as 0.5.
    lua_pushnumber(L, 0x8000);
    EXPECT_STREQ(luaL_tolstring(L, 1, nullptr), "0.5");
    lua_pushboolean(L, 1);
    EXPECT_STREQ(luaL_tolstring(L, -1, nullptr), "true");
    lua_newtable(L);
    char want[64];
    // Tables print as "table: 0x" followed by the low 32 bits of the pointer in hex.
    std::snprintf(want, sizeof want, "table: 0x%x", unsigned(uintptr_t(lua_topointer(L, -1))));
    EXPECT_STREQ(luaL_tolstring(L, -1, nullptr), want);
    // Every occurrence of the plain "." is replaced, not just the first.
    EXPECT_STREQ(luaL_gsub(L, "a.b.c", ".", "::"), "a::b::c");
    lua_settop(L, 0);

    // A native argument check with a non-numeric table argument.
    lua_pushcfunction(L, [](lua_State* L) -> int {
        luaL_checkinteger(L, 1);
        return 0;
    });
    lua_setglobal(L, "needint");
    std::string got = eval("needint({})");
    EXPECT_NE(got.find("bad argument #1 to 'needint' (number expected, got table)"), std::string::npos)
        << got;
}

TEST_F(LibTest, BuffersReferencesAndLoading) {
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    // "ab" fits in the buffer's own area, so nothing is pushed yet.
    luaL_addstring(&b, "ab");
    EXPECT_EQ(lua_gettop(L), 0); // the initial area needs no slot
    std::string big(LUAL_BUFFERSIZE, 'x');
    // A full LUAL_BUFFERSIZE more overflows that area, and the grown storage takes one stack slot.
    // Growing again reuses the same slot.
    luaL_addlstring(&b, big.data(), big.size());
    EXPECT_EQ(lua_gettop(L), 1);
    luaL_addlstring(&b, big.data(), big.size());
    EXPECT_EQ(lua_gettop(L), 1);
    // luaL_addvalue pops the number 7 and appends its text.
    lua_pushinteger(L, 7);
    luaL_addvalue(&b);
    luaL_addchar(&b, '!');
    luaL_pushresult(&b);
    ASSERT_EQ(lua_gettop(L), 1);
    size_t len;
    const char* s = lua_tolstring(L, 1, &len);
    // 2 for "ab", twice the big block, then one each for "7" and "!".
    EXPECT_EQ(len, 2 + 2 * big.size() + 2);
    EXPECT_EQ(std::string(s + len - 3), "x7!");
    lua_settop(L, 0);

    lua_newtable(L);
    lua_pushnil(L);
    // Storing nil yields LUA_REFNIL without taking a slot, so the first real reference is still 1.
    EXPECT_EQ(luaL_ref(L, 1), LUA_REFNIL);
    lua_pushstring(L, "a");
    int ra = luaL_ref(L, 1);
    lua_pushstring(L, "b");
    int rb = luaL_ref(L, 1);
    lua_pushstring(L, "c");
    int rc = luaL_ref(L, 1);
    EXPECT_EQ(ra, 1);
    EXPECT_EQ(rb, 2);
    EXPECT_EQ(rc, 3);
    luaL_unref(L, 1, ra);
    luaL_unref(L, 1, rc);
    // A negative reference is ignored and leaves the free list alone.
    luaL_unref(L, 1, -1);
    lua_pushstring(L, "d");
    EXPECT_EQ(luaL_ref(L, 1), rc); // the last freed comes back first
    lua_pushstring(L, "e");
    // Then ra, freed before rc, is handed out.
    EXPECT_EQ(luaL_ref(L, 1), ra);
    lua_settop(L, 0);

    // An empty chunk loads successfully.
    EXPECT_EQ(luaL_loadstring(L, ""), LUA_OK);
    lua_settop(L, 0);

    temp_dir dir;
    std::string path = dir.path + "/chunk.lua";
    {
        std::ofstream out(path, std::ios::binary);
        // The file starts with a UTF-8 byte order mark and a '#' line, both skipped by the loader.
        // The error is the table addition on the third line.
        out << "\xEF\xBB\xBF#!/not/a/shell\nlocal x = 1\nx = x + {}\n";
    }
    ASSERT_EQ(luaL_loadfilex(L, path.c_str(), nullptr), LUA_OK);
    EXPECT_EQ(lua_pcall(L, 0, 0, 0), LUA_ERRRUN);
    EXPECT_EQ(qubi6_runtime_line, 3); // the skipped line still counts
    lua_settop(L, 0);
    {
        std::ofstream out(path, std::ios::binary);
        out << "local x = = 1\n";
    }
    ASSERT_EQ(luaL_loadfilex(L, path.c_str(), nullptr), LUA_ERRSYNTAX);
    // Syntax errors from a file are positioned under its name and line.
    EXPECT_NE(std::string(lua_tostring(L, -1)).find("chunk.lua:1:"), std::string::npos)
        << lua_tostring(L, -1);
    lua_settop(L, 0);
    // A missing file gives LUA_ERRFILE with a single message on the stack.
    EXPECT_EQ(luaL_loadfilex(L, (dir.path + "/missing.lua").c_str(), nullptr), LUA_ERRFILE);
    EXPECT_EQ(std::string(lua_tostring(L, -1)).rfind("cannot open ", 0), 0u);
    EXPECT_EQ(lua_gettop(L), 1);
}

} // namespace

namespace {

TEST_F(LibTest, ForcedYieldInsideANonYieldableCallIsAnError) {
    // A __tostring metamethod runs under the native "tostring", which cannot yield; the
    // same loop run directly in the coroutine is only stopped. Resumed from native code
    // so that no resumer's instruction meets the exhausted budget.
    const char* busy =
        "local function busy() local x = 0 for i = 1, 2000 do x = x + 1 end return 'done' end ";
    struct yield_case {
        const char* body;
        int status;
        const char* top;
    };
    const yield_case cases[] = {
        {"return tostring(setmetatable({}, {__tostring = busy}))", LUA_ERRRUN,
         "attempt to yield across a C-call boundary"},
        {"return busy()", LUA_YIELD, nullptr},
    };
    for (const yield_case& c : cases) {
        // The new thread is pushed on L; clearing L's stack at the end of the case drops it.
        lua_State* co = lua_newthread(L);
        ASSERT_EQ(luaL_loadstring(co, (std::string(busy) + c.body).c_str()), LUA_OK);
        // With a 500-cycle slice, the budget runs out while busy loops, in both cases.
        lua_reset_cpu_cycles();
        lua_set_cpu_cycles_slice_max(500);
        EXPECT_EQ(lua_resume(co, L, 0), c.status) << c.body;
        if (c.top) {
            EXPECT_STREQ(lua_tostring(co, -1), c.top);
        }
        // Restores the fixture's slice maximum before the next case.
        lua_set_cpu_cycles_slice_max(0x44444);
        lua_settop(L, 0);
    }
}

TEST_F(LibTest, ResumeAndWrapMoveEveryValueAndReportMisuse) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    // The coroutine library is installed as the global coroutine, and the base functions are
    // opened again before the cases run.
    luaL_requiref(L, "coroutine", luaopen_coroutine, 1);
    lua_settop(L, 0);
    luaopen_base(L);
    lua_settop(L, 0);
    const eval_case cases[] = {
        // a running or a normal coroutine cannot be resumed; the resumer learns why
        {"local co co = cocreate(function() return coresume(co) end) return coresume(co)",
         "true false cannot resume non-suspended coroutine"},
        {"local a, b a = cocreate(function() return coresume(b) end) "
         "b = cocreate(function() return coresume(a) end) return coresume(a)",
         "true true false cannot resume non-suspended coroutine"},
        // every value crosses, nils and none included, both ways
        {"local function n(...) return select('#', ...) end "
         "local co = cocreate(function(...) local a, b = yield(...) yield() return a, b end) "
         "return n(coresume(co, 1, nil, 3)), n(coresume(co, 'x', 'y')), coresume(co)",
         "4 1 true x y"},
        {"local f = coroutine.wrap(function(...) coroutine.yield() return ... end) "
         "return select('#', f(1, 2)), f(3, 4)",
         "0 1 2"},
        // wrap raises what resume would report, text with the caller's position
        {"local f = coroutine.wrap(function() end) f() return pcall(f)",
         "false corolib: cannot resume dead coroutine"},
        {"local f = coroutine.wrap(function() error('boom', 0) end) "
         "return pcall(load('local f = ... local r = f() return r', '=c'), f)",
         "false c:1: boom"},
        {"local f = coroutine.wrap(function() error({}) end) local ok, e = pcall(f) return ok, type(e)",
         "false table"},
        // each resume inside a coroutine is one native level deeper; the limit stops the
        // innermost at a fixed depth, and the message travels back out
        {"local function nest(d) local co = cocreate(function() return nest(d + 1) end) "
         "local ok, a, b = coresume(co) if ok then return a, b end return d, a end return nest(1)",
         "199 C stack overflow"},
        {"local depth = 0 local function nest(d) depth = d return coroutine.wrap(function() "
         "return nest(d + 1) end)() end local ok, e = pcall(nest, 1) return ok, depth, type(e)",
         "false 198 string"},
    };
    // In the crossing case, resuming with 1, nil, 3 returns true plus those three, 4 values; the
    // bare yield() returns only true, 1; the last resume gives true x y. In the wrap case, the
    // yield passes nothing out, and the final "return ..." gives back the first call's 1 2.
    for (const eval_case& c : cases)
        EXPECT_EQ(eval(c.source), c.result) << c.source;
}

// The table and coroutine libraries are opened, then base, then luaL_openlibs on top, and the
// standard functions must still work. A result ending in '*' is compared only up to the star, for
// pointers and parser messages.
TEST_F(LibTest, UnopenedFunctionsStillWork) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    luaL_requiref(L, "table", luaopen_table, 1);
    luaL_requiref(L, "coroutine", luaopen_coroutine, 1);
    lua_settop(L, 0);
    luaopen_base(L);
    lua_settop(L, 0);
    luaL_openlibs(L);
    const eval_case cases[] = {
        {"return _G == _G._G, _VERSION", "true Lua 5.2"},
        {"local t = {5, 2, 8, 1, 9, 3} table.sort(t) return table.concat(t, ',')", "1,2,3,5,8,9"},
        {"local t = {5, 2, 8, 1} table.sort(t, function(a, b) return a > b end) return table.concat(t, ' ', "
         "2, 3)",
         "5 2"},
        {"return pcall(table.sort, {3, 2, 1, 4, 5}, function(a, b) return true end)",
         "false invalid order function for sorting"},
        {"return pcall(table.concat, {1, {}, 3})",
         "false invalid value (table) at index 2 in table for 'concat'"},
        {"return tonumber('ff', 16), tonumber(' -101 ', 2), tonumber('9', 8), tonumber('0x10')",
         "255 -5 nil 16"},
        {"return pcall(error, 'x', 0)", "false x"},
        {"return pcall(error, {})", "false table: 0x*"},
        {"return xpcall(function() error('e', 0) end, function(m) return 'handled ' .. m end)",
         "false handled e"},
        {"return select('#', pcall(error))", "2"},
        {"local f = coroutine.wrap(function(a) local b = coroutine.yield(a + 1) return b * 2 end) return "
         "f(1), f(5)",
         "2 10"},
        {"return coroutine.running()", "thread: 0x*"},
        {"local f = load('return 1 + ...') return f(2)", "3"},
        {"local parts = {'return ', '4', '2'} local i = 0 "
         "return load(function() i = i + 1 return parts[i] end)()",
         "42"},
        {"return load('return +')", "nil [string \"return +\"]:1: *"},
        {"return collectgarbage('count') >= 0, collectgarbage('isrunning') ~= nil", "true true"},
    };
    // tonumber in base 2 reads ' -101 ' as -5 with the spaces trimmed. '9' is not an octal digit,
    // so base 8 gives nil.
    for (const eval_case& c : cases) {
        std::string got = eval(c.source);
        std::string want = c.result;
        if (want.back() == '*') // a prefix
            EXPECT_EQ(got.substr(0, want.size() - 1), want.substr(0, want.size() - 1))
                << c.source << " -> " << got;
        else
            EXPECT_EQ(got, want) << c.source;
    }
    // A function is found under its global name or under "_G." and that name, as the
    // global table happens to be traversed.
    std::string option = eval("return pcall(collectgarbage, 'nope')");
    EXPECT_EQ(option.rfind("false bad argument #1 to '", 0), 0u) << option;
    EXPECT_NE(option.find("collectgarbage' (invalid option 'nope')"), std::string::npos) << option;
    // The same split check applies to tonumber, whose base 99 is out of range.
    std::string base = eval("return pcall(tonumber, '1', 99)");
    EXPECT_EQ(base.rfind("false bad argument #2 to '", 0), 0u) << base;
    EXPECT_NE(base.find("tonumber' (base out of range)"), std::string::npos) << base;
    // The registry must hold a _PRELOAD table once the libraries are open.
    lua_getfield(L, LUA_REGISTRYINDEX, "_PRELOAD");
    EXPECT_TRUE(lua_istable(L, -1));
}

} // namespace

namespace {

// Negative indices reach the varargs: -1 and -2 are the extra arguments 7 and 8, named
// "(*vararg)", and -3 is past them. Positive 1 is the parameter a, and index 3 is reported as
// none.
TEST_F(LibTest, VarargsAndTemporariesOfALevel) {
    lua_pushcfunction(L, [](lua_State* L) -> int {
        lua_Debug d;
        if (!lua_getstack(L, 1, &d)) return 0;
        int pushed = 0;
        for (int n : {-1, -2, -3, 1, 3}) {
            const char* name = lua_getlocal(L, &d, n); // pushes the value when found
            // A failed lookup pushes nothing, so a nil takes its place and every pair stays a
            // value followed by a name.
            if (name == nullptr) lua_pushnil(L);
            lua_pushstring(L, name ? name : "none");
            pushed += 2;
        }
        return pushed;
    });
    lua_setglobal(L, "locals");
    EXPECT_EQ(eval("local function f(a, ...) local b = a return locals() end return f(1, 7, 8)"),
              "7 (*vararg) 8 (*vararg) nil none 1 a nil none");
    // The temporaries of the native level itself: its arguments.
    lua_pushcfunction(L, [](lua_State* L) -> int {
        lua_Debug d;
        lua_getstack(L, 0, &d);
        const char* name = lua_getlocal(L, &d, 2);
        lua_pushstring(L, name ? name : "none");
        return 2;
    });
    lua_setglobal(L, "second");
    EXPECT_EQ(eval("return second(5, 6)"), "6 (*temporary)");
}

} // namespace
