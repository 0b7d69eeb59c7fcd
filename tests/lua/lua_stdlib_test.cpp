// The libraries the engine carries without opening them (string, math, os, package,
// bit32, debug): where they should behave as stock Lua 5.2 the same snippets run in the
// installed lua5.2 and here and must give the same text; where 16.16 numbers change
// them, the results are checked against what the number rules make of them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "capped_alloc.h"
#include "lua_lib.h"
#include "temp_dir.h"

namespace {

// Each test gets a fresh state whose allocations pass through a capped allocator, so a runaway
// allocation fails with a memory error instead of exhausting the machine, and leaks show at
// teardown.
struct StdlibTest : ::testing::Test {
    capped_alloc cap;
    lua_State* L = nullptr;
    void SetUp() override {
        // 8 << 20 is 8388608 bytes (8 MiB).
        cap.limit = size_t(8) << 20;
        L = lua_newstate(capped_alloc_fn, &cap);
        ASSERT_NE(L, nullptr);
        const luaL_Reg libs[] = {
            {"_G", luaopen_base},     {"table", luaopen_table}, {"string", luaopen_string},
            {"math", luaopen_math},   {"os", luaopen_os},       {"package", luaopen_package},
            {"bit32", luaopen_bit32}, {"debug", luaopen_debug}, {nullptr, nullptr}};
        for (const luaL_Reg* lib = libs; lib->name; lib++) {
            // The last argument 1 also sets each library as a global; settop(0) drops the copy of
            // the module that luaL_requiref leaves on the stack.
            luaL_requiref(L, lib->name, lib->func, 1);
            lua_settop(L, 0);
        }
    }
    void TearDown() override {
        if (L) lua_close(L);
        // After lua_close every byte must be back, so any leak in the libraries fails the test.
        EXPECT_EQ(cap.used, 0u);
    }
    // Runs "return " .. expression; the results as text joined by blanks, or "error: "
    // and the message.
    std::string eval(const std::string& expression) {
        // The stack is emptied first, so the results are the only values counted below.
        lua_settop(L, 0);
        std::string source = "return " + expression;
        // The name "=case" makes error positions read "case:1:", the same name the stock harness
        // uses.
        int status = luaL_loadbuffer(L, source.data(), source.size(), "=case");
        if (status == LUA_OK) status = lua_pcall(L, 0, LUA_MULTRET, 0);
        std::string out;
        if (status != LUA_OK) {
            out = std::string("error: ") + lua_tostring(L, -1);
        } else {
            // The count is taken once. luaL_tolstring pushes its converted text, which is popped
            // at once, so the result indices stay valid and the count stays correct.
            for (int i = 1, n = lua_gettop(L); i <= n; i++) {
                if (i > 1) out += " ";
                size_t len;
                const char* s = luaL_tolstring(L, i, &len);
                out.append(s, len);
                lua_pop(L, 1);
            }
        }
        lua_settop(L, 0);
        return out;
    }
    // The raw 16.16 words of the results of an expression.
    std::vector<lua_Number> raw(const std::string& expression) {
        // Only whole numbers come back: a load or run error is reported with ADD_FAILURE and an
        // empty vector is returned, so the caller's comparison fails as well.
        lua_settop(L, 0);
        std::string source = "return " + expression;
        std::vector<lua_Number> out;
        if (luaL_loadbuffer(L, source.data(), source.size(), "=case") != LUA_OK ||
            lua_pcall(L, 0, LUA_MULTRET, 0) != LUA_OK) {
            ADD_FAILURE() << expression << ": " << lua_tostring(L, -1);
            return out;
        }
        for (int i = 1; i <= lua_gettop(L); i++)
            out.push_back(lua_tonumber(L, i));
        lua_settop(L, 0);
        return out;
    }
};

// Control bytes shown as \ddd, so that every result is one line in both engines.
std::string escaped(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        // Control bytes, byte 127 and the backslash become a backslash and their decimal code, so
        // "\n" becomes "\10". This matches the gsub with the class '[%c\\]' in the stock script,
        // so both engines produce one line per case.
        if (c < 32 || c == 127 || c == '\\') {
            char buff[8];
            std::snprintf(buff, sizeof buff, "\\%d", c);
            out += buff;
        } else {
            out += char(c);
        }
    }
    return out;
}

// Expressions with the same meaning in stock Lua 5.2 and here: strings, patterns and
// small whole numbers, and the messages of errors.
const char* const stock_cases[] = {
    "string.byte('hello', 2, 4)",
    "string.byte('hello', -1), string.byte(''), string.byte('abc', 0)",
    "string.char(72, 105), string.char()",
    "string.len('\\0a\\0'), string.len('')",
    "string.sub('hello', 2, -2), string.sub('hello', -3), string.sub('hello', 0), string.sub('hello', 10)",
    "string.rep('ab', 3, ','), string.rep('x', 0), string.rep('x', -1), string.rep('', 5)",
    "string.reverse('abc'), string.lower('MiXeD 1'), string.upper('MiXeD 1')",
    "string.find('hello world', 'o w'), string.find('hello', 'l+')",
    "string.find('a.b', '.', 1, true), string.find('a+b', '+', 1, true)",
    "string.find('abc', 'b', -1), string.find('abc', '', 4), string.find('abc', '', 5)",
    "string.find('abc', 'b', -10), string.find('', '')",
    "string.find('a\\0b', '%z'), string.find('abc', '[%a-]')",
    "string.match('key = value', '(%w+)%s*=%s*(%w+)')",
    "string.match('hello', '()ll()')",
    "string.match('  trim  ', '^%s*(.-)%s*$')",
    "string.match('f(a(b)c)', '%b()'), string.match('THE (quick) fox', '%f[%a]%a+')",
    "string.match('abcabc', '(abc)%1'), string.match('2024-01-05', '(%d+)-(%d+)-(%d+)')",
    "string.match('[[x]]', '%[(.-)%]'), string.match('hello', '.-(l+)(.*)')",
    "string.match('x', '^x$'), string.match(' x', '^x'), string.match('a$b', 'a$b')",
    "string.match('aaab', 'a-b'), string.match('aaab', 'a*'), string.match('b', 'a?b')",
    "string.match('hello', '[^aeiou]+'), string.match('x]y', '[]x]+'), string.match('a-z', '[a%-]+')",
    "string.match('%d', '%%d'), string.match('A1 b2', '%u%d'), string.match('tab\\there', '%c')",
    "string.match('hex ff', '%x+$'), string.match('p.u,n', '%p'), string.match('a b', '%S+%s')",
    "string.gsub('hello world', 'o', '0')",
    "string.gsub('hello', '', '-')",
    "string.gsub('abc', '%w', '%0%0'), string.gsub('abc', '(a)(b)', '%2%1')",
    "string.gsub('x = 1, y = 2', '(%w+) = (%w+)', '%2 = %1')",
    "string.gsub('$name is $age', '%$(%w+)', {name = 'Ann', age = '7'})",
    "string.gsub('abc', '.', function(c) return string.upper(c) .. '.' end)",
    "string.gsub('abc', '.', {a = false}), string.gsub('abc', 'b', '%%')",
    "string.gsub('hello', 'l', 'L', 1), string.gsub('abc', '^a', 'X'), string.gsub('abc', '^b', 'X')",
    "string.gsub('abc', '()', '%1')",
    "string.format('%q', 'a\\nb\\0c\\0001\\r\"\\\\')",
    "string.format('%s|%5s|%-5s|%.2s|%5.2s|', 'x', 'ab', 'ab', 'abc', 'abc')",
    "string.format('%c%c%%', 72, 105), string.format('%s %s', true, nil)",
    "string.format('%s', string.rep('long', 30)) == string.rep('long', 30)",
    "(function() local t = {} for k, v in string.gmatch('a=1, b=2', '(%w+)=(%w+)') do "
    "t[#t + 1] = k .. v end return table.concat(t, ',') end)()",
    "(function() local n = 0 for w in string.gmatch('', '.*') do n = n + 1 end return n end)()",
    "(function() local t = {} for p in string.gmatch('abc', '()') do t[#t + 1] = p end "
    "return table.concat(t, ',') end)()",
    "pcall(string.rep, 'x', 2, {})",
    "pcall(string.char, 256)",
    "pcall(string.char, -1)",
    "pcall(string.format, '%d')",
    "pcall(string.format, '%y', 1)",
    "pcall(string.format, '%123d', 1)",
    "pcall(string.format, '%1.123d', 1)",
    "pcall(string.format, '%------d', 1)",
    "pcall(string.match, 'a', '(')",
    "pcall(string.match, 'a', ')')",
    "pcall(string.match, 'a', '%')",
    "pcall(string.match, 'a', '[a')",
    "pcall(string.match, 'a', '[a%')",
    "pcall(string.match, 'a', '%b')",
    "pcall(string.match, 'a', '%f')",
    "pcall(string.find, 'abc', '%1')",
    "pcall(string.find, 'abc', '(a%1)')",
    "pcall(string.gsub, 'abc', '(a)', '%2')",
    "pcall(string.gsub, 'abc', 'a', '%x')",
    "pcall(string.gsub, 'abc', 'a', '%')",
    "pcall(string.gsub, 'a', 'a', {a = true})",
    "pcall(string.gsub, 'a', 'a', true)",
    "pcall(string.match, string.rep('a', 300), string.rep('a?', 300))",
    "pcall(string.match, 'x', string.rep('(', 33) .. 'x' .. string.rep(')', 33))",
    "pcall(string.dump, print)",
    "pcall(string.byte)",
    "bit32.band(12, 10), bit32.bor(12, 10), bit32.bxor(12, 10), bit32.bxor()",
    "bit32.btest(1, 2), bit32.btest(3, 2), bit32.btest()",
    "bit32.extract(240, 4, 4), bit32.extract(5, 0), bit32.replace(0, 5, 4, 3), bit32.replace(255, 0, 0, 4)",
    "bit32.lshift(3, 2), bit32.lshift(3, 32), bit32.lshift(3, -1), bit32.rshift(256, 4), bit32.rshift(1, -3)",
    "bit32.arshift(256, 4), bit32.arshift(256, -4), bit32.lrotate(1, 33), bit32.rrotate(4, 1), "
    "bit32.lrotate(5, 0)",
    "pcall(bit32.extract, 1, -1)",
    "pcall(bit32.extract, 1, 0, 0)",
    "pcall(bit32.extract, 1, 30, 5)",
    "pcall(bit32.replace, 1, 1, 32)",
    "pcall(bit32.band, 1, 'x')",
    "math.max(1, 5, 3), math.min(4, 2, 8), math.abs(-3), math.floor(2), math.ceil(7)",
    "pcall(math.max)",
    "pcall(math.random, 0)",
    "pcall(math.random, 3, 2)",
    "pcall(math.random, 1, 2, 3)",
    "pcall(math.floor, 'x')",
    "os.date('!%Y-%m-%d %H:%M:%S %j %w %a %b %p %y %%', 0)",
    "pcall(os.date, '%Q')",
    "pcall(os.date, '%')",
    "pcall(os.time, {year = 2000})",
    "pcall(os.time, {year = 2000, day = 1})",
    "os.getenv('QUBI6_SURELY_NOT_SET'), os.setlocale('C'), os.setlocale(nil, 'numeric')",
    "pcall(os.setlocale, nil, 'bogus')",
    "package.config, type(package.searchers), #package.searchers, type(package.preload)",
    "package.loaded.string == string, package.loaded._G == _G",
    "debug.getinfo(print).what, debug.getinfo(1, 'l').currentline, debug.getinfo(1, 'S').short_src",
    "debug.getinfo(100), pcall(debug.getinfo, {})",
    "(function(a, b, ...) local i = debug.getinfo(1, 'u') return i.nparams, i.isvararg, i.nups end)()",
    "(function() local x = 5 return debug.getlocal(1, 1) end)()",
    "(function() local x = 5 debug.setlocal(1, 1, 7) return x, debug.setlocal(1, 100, 0) end)()",
    "debug.getlocal(function(p, q) end, 2), debug.getlocal(print, 1)",
    "pcall(debug.getlocal, 50, 1)",
    "(function() local u = 1 local function f() return u end return debug.getupvalue(f, 1) end)()",
    "(function() local u = 1 local function f() return u end debug.setupvalue(f, 1, 9) return f(), "
    "debug.getupvalue(f, 2) end)()",
    "(function() local a, b = 1, 2 local function f() return a end local function g() return b end "
    "debug.upvaluejoin(f, 1, g, 1) return f(), debug.upvalueid(f, 1) == debug.upvalueid(g, 1) end)()",
    "pcall(debug.upvalueid, print, 1)",
    "pcall(debug.upvaluejoin, function() end, 1, print, 1)",
    "(function() local a = 1 local function f() return a end "
    "return pcall(debug.upvaluejoin, f, 1, string.gmatch('a', 'a'), 1) end)()",
    "debug.sethook(), debug.gethook()",
    "debug.getmetatable(1), debug.setmetatable(5, nil), type(debug.getregistry())",
    "pcall(debug.setmetatable, 1, 2)",
    "debug.getuservalue(1), pcall(debug.setuservalue, {}, {})",
    "debug.traceback('msg', 50), debug.traceback({}) ~= nil",
};

TEST_F(StdlibTest, SnippetsGiveWhatStockLuaGives) {
    // The comparison needs the stock interpreter on the path; without it the test is skipped, not
    // failed.
    if (std::system("lua5.2 -v > /dev/null 2>&1") != 0) GTEST_SKIP() << "lua5.2 is not installed";
    temp_dir dir;
    ASSERT_FALSE(dir.path.empty());
    // The same harness in stock Lua: each case as one line of escaped text.
    std::string script = "local cases = {\n";
    for (const char* c : stock_cases)
        script += "[==[" + std::string(c) + "]==],\n";
    script += "}\n"
              "local function show(ok, ...)\n"
              "  if not ok then return 'error: ' .. tostring((...)) end\n"
              "  local t = {}\n"
              "  for i = 1, select('#', ...) do t[i] = tostring((select(i, ...))) end\n"
              "  return table.concat(t, ' ')\n"
              "end\n"
              "for _, c in ipairs(cases) do\n"
              "  local f = assert(load('return ' .. c, '=case'))\n"
              "  local line = show(pcall(f))\n"
              "  line = line:gsub('[%c\\\\]', function(ch) return '\\\\' .. ch:byte() end)\n"
              "  io.write(line, '\\n')\n"
              "end\n";
    write_file(dir / "cases.lua", script);
    std::string command = "lua5.2 " + (dir / "cases.lua") + " > " + (dir / "stock.txt") + " 2>&1";
    // A non-zero exit from the stock run stops the test and shows everything it wrote, including
    // errors.
    ASSERT_EQ(std::system(command.c_str()), 0) << read_file(dir / "stock.txt");
    std::string stock = read_file(dir / "stock.txt");
    size_t at = 0;
    // The stock output is walked one line per case, in the same order as the script wrote it; a
    // missing line means the stock run stopped early.
    for (const char* c : stock_cases) {
        size_t end = stock.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        std::string want = stock.substr(at, end - at);
        at = end + 1;
        // Both results go through the same escaping, so only the values can differ.
        std::string got = escaped(eval(c));
        EXPECT_EQ(got, want) << c;
    }
}

struct eval_case {
    std::string expression;
    std::string result;
};

// Every case is checked even after a mismatch, and each failure names its expression.
void expect_cases(StdlibTest& t, const std::vector<eval_case>& cases) {
    for (const eval_case& c : cases)
        EXPECT_EQ(t.eval(c.expression), c.result) << c.expression;
}

TEST_F(StdlibTest, StringFunctionsCountAndFormatIn16_16) {
    // Format counts use the raw word: %d of 1 is 65536, %o of 0.5 is 0x8000 in octal (100000), %+d
    // of 0x0.0001 is +1, and %.1e of 0.5 is 32768 as 3.3e+04. %c uses the whole part, so 65.9
    // gives 'A'.
    expect_cases(*this,
                 {
                     {"string.format('%d', 1), string.format('%5i|', 2), string.format('%d', -1)",
                      "65536 131072| -65536"},
                     {"string.format('%x', 1), string.format('%X', -1), string.format('%o', 0.5)",
                      // The raw word is sign-extended to the platform's long.
                      sizeof(long) == 8 ? "10000 FFFFFFFFFFFF0000 100000" : "10000 FFFF0000 100000"},
                     {"string.format('%u', 1), string.format('%+d', 0x0.0001)", "65536 +1"},
                     {"string.format('%f', 1), string.format('%.1e', 0.5), string.format('%g', 2)",
                      "65536.000000 3.3e+04 131072"},
                     {"string.format('%c', 65.9), string.format('%5.1f', 0x0.0002)", "A   2.0"},
                     {"pcall(string.format, '%a', 1)", "false invalid option '%a' to 'format'"},
                     {"pcall(string.format, '%A', 1)", "false invalid option '%A' to 'format'"},
                     {"string.len(string.rep('xx', 20000)), #string.rep('ab', 20000), string.rep('x', 40000)",
                      "-25536 -25536 "},
                     {"string.byte('A'), string.sub('hello', 2.9, 3.1), string.rep('ab', 2.5)", "65 el abab"},
                     {"string.find(string.rep('x', 32767) .. 'yz', 'z')", "-32767 -32767"},
                     {"string.match('ab', '()b'), string.gsub(string.rep('a', 3), 'a', 'b', 2.7)", "2 bba 2"},
                 });
}

TEST_F(StdlibTest, ExtraLettersMatchOnlyTheLetterClasses) {
    // Bytes 30, 31 and 128-255 stand in names: %a, %l and %w take them, nothing else does.
    for (const char* byte : {"\\200", "\\30", "\\31", "\\255"}) {
        std::string s = std::string("'") + byte + "'";
        // In C++ source "\\200" becomes the Lua escape \200, a single byte of value 200; each
        // class that takes letters must find it at position 1.
        for (const char* yes : {"%a", "%l", "%w", "[%a]", "[%w_]", ".", "[\\30-\\255]"})
            EXPECT_EQ(eval("string.find(" + s + ", '" + yes + "')"), "1 1") << byte << " " << yes;
        for (const char* no :
             {"%A", "%L", "%W", "%d", "%u", "%p", "%c", "%s", "%x", "%g", "%z", "[%A]", "[^%a]"})
            EXPECT_EQ(eval("string.find(" + s + ", '" + no + "')"), "nil") << byte << " " << no;
        // A '%' followed by one of these bytes finds nothing, not even the byte itself.
        EXPECT_EQ(eval("string.find(" + s + ", '%" + byte + "')"), "nil") << "an escaped copy of " << byte;
    }
    // Other bytes keep the system's classes.
    EXPECT_EQ(eval("string.find('\\127', '%c'), string.find('\\29', '%c'), string.find('q', '%l')"),
              "1 1 1 1");
}

TEST_F(StdlibTest, LimitsEndInErrorsNotInOverflows) {
    expect_cases(
        *this,
        {
            {"pcall(string.match, string.rep('a', 300), string.rep('a?', 300))", "false pattern too complex"},
            {"#string.match(string.rep('a', 5000), string.rep('a', 4000) .. '.*')", "5000"},
            {"pcall(string.rep, string.rep('x', 1024), 32767)", "false not enough memory"},
            {"pcall(string.format, '%099.99f', 32767)", "true 2147418112." + std::string(99, '0')},
            {"string.format('%-99s|', 'x') == 'x' .. string.rep(' ', 98) .. '|'", "true"},
            {"pcall(string.byte, string.rep(string.rep('x', 100), 11000), 1, -1)",
             "false stack overflow (string slice too long)"},
        });
    // gmatch goes on past position 32767, which an integer position would wrap.
    EXPECT_EQ(eval("(function() local n, s = 0, string.rep('a', 33000) .. 'bb' "
                   "for m in string.gmatch(s, 'b') do n = n + 1 end return n end)()"),
              "2");
}

TEST_F(StdlibTest, StringsGetTheLibraryAsMetatable) {
    // Strings share one metatable whose __index is the string library.
    EXPECT_EQ(eval("getmetatable('').__index == string, getmetatable('x') == getmetatable('')"), "true true");
    // The virtual machine still indexes strings by its own rule.
    EXPECT_EQ(eval("('abc')[2], pcall(function() return ('abc'):upper() end)"),
              "b false attempt to call method 'upper' (a nil value)");
}

TEST_F(StdlibTest, MathWorksOnRawWords) {
    struct raw_case {
        const char* expression;
        std::vector<lua_Number> raw;
    } cases[] = {
        {"math.sqrt(4)", {512}},
        {"math.floor(2.5), math.ceil(2.5), math.floor(-0.5)", {0x28000, 0x28000, -0x8000}},
        {"math.pi, math.huge", {3, 0x7FFE}},
        {"math.random(), math.random(6), math.random(-3, 9)", {0, 1, -0x30000}},
        {"math.abs(-2.5), math.abs(-32768), math.abs(3)", {0x28000, INT32_MIN, 0x30000}},
        {"math.frexp(0), math.frexp(1)", {0, 0, 17 << 16}},
        {"math.ldexp(1, 1), math.ldexp(1, -16)", {0x20000, 1}},
        {"math.deg(1), math.deg(), math.rad(1), math.modf(2.5)", {0, 0, 0, 0, 0}},
        {"math.exp(0), math.sin(0), math.cos(0), math.log(1)", {1, 0, 1, 11}},
        {"math.log(1, 0x0.000a), math.log(256, 2)", {4, 1}},
        {"math.atan2(1, 1), math.fmod(5, 3), math.fmod(1, 0), math.pow(0x0.0002, 0x0.0002)",
         {0, 0x20000, 0, 4}},
        {"math.sqrt(-1), math.exp(1), math.asin(1)", {0, INT32_MAX, 0}},
        {"math.max(0.5, 0.25), math.min(-1, 0x0.0001)", {0x8000, -0x10000}},
    };
    for (const raw_case& c : cases)
        EXPECT_EQ(raw(c.expression), c.raw) << c.expression;
    // The draws advance the system's generator, and a seed restarts it.
    EXPECT_EQ(eval("math.randomseed(7), math.random(2, 2)"), "nil 2");
    // The expected second draw of seed 7 is taken from the C library directly, to be compared
    // after the library seeds.
    std::srand(7);
    std::rand();
    int second = std::rand();
    // randomseed seeds and then consumes one value itself, so the next rand() in C++ must be the
    // second value of the sequence.
    eval("math.randomseed(7)"); // seeds, and draws the first value itself
    EXPECT_EQ(std::rand(), second);
    expect_cases(
        *this, {
                   {"math.random(0.5), pcall(math.random, -0.5)",
                    "0 false bad argument #1 to 'math.random' (interval is empty)"},
                   {"pcall(math.rad)", "false bad argument #1 to 'math.rad' (number expected, got no value)"},
               });
}

TEST_F(StdlibTest, Bit32KeepsTheLow16BitsOfItsResults) {
    struct raw_case {
        const char* expression;
        std::vector<lua_Number> raw;
    } cases[] = {
        {"bit32.band(), bit32.bnot(0), bit32.bor()", {-0x10000, -0x10000, 0}},
        {"bit32.lshift(1, 15), bit32.lshift(1, 16), bit32.lshift(1, 14)", {INT32_MIN, 0, 0x40000000}},
        {"bit32.band(-1, 0xff), bit32.bor(0.75, 1.5), bit32.bxor(-1, 1)", {0xFF << 16, 1 << 16, -0x20000}},
        {"bit32.arshift(-256, 4), bit32.arshift(-1, 40), bit32.arshift(-256, -4)",
         {-0x100000, -0x10000, -0x10000 * 0x1000}},
        {"bit32.rshift(-1, 16), bit32.rrotate(1, 1), bit32.lrotate(0x8000, 1)", {-0x10000, 0, 0x10000}},
        {"bit32.extract(-1, 28, 4), bit32.replace(0, -1, 8, 8)", {0xF << 16, int32_t(0xFF000000u)}},
    };
    for (const raw_case& c : cases)
        EXPECT_EQ(raw(c.expression), c.raw) << c.expression;
    // btest(0.5) sees 0 once the fraction is dropped and answers false.
    EXPECT_EQ(eval("bit32.btest(1), bit32.btest(0.5)"), "true false");
}

// Local time is universal time while it lives.
struct utc_zone {
    std::string saved;
    bool had = false;
    utc_zone() {
        if (const char* tz = std::getenv("TZ")) {
            had = true;
            saved = tz;
        }
        setenv("TZ", "UTC", 1);
        tzset();
    }
    ~utc_zone() {
        if (had)
            setenv("TZ", saved.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
};

TEST_F(StdlibTest, OsTimesAreSecondsHeldAsRawWords) {
    utc_zone utc;
    // Seconds are stored as raw words, not shifted 16.16 values. When the hour is missing it is
    // taken as 12, so both calls give 946728000.
    EXPECT_EQ(raw("os.time{year = 2000, month = 1, day = 1, hour = 12}"), std::vector<lua_Number>{946728000});
    EXPECT_EQ(raw("os.time{year = 2000, month = 1, day = 1}"), std::vector<lua_Number>{946728000});
    // Midnight is 946684800 and 30 minutes add 1800, giving 946686600; the 15.9 seconds count as
    // 15.
    EXPECT_EQ(raw("os.time{year = 2000, month = 1, day = 1, hour = 0, min = 30, sec = 15.9}"),
              std::vector<lua_Number>{946686600 + 15});
    // Two midnights one day apart differ by 86400.
    EXPECT_EQ(raw("os.difftime(os.time{year = 2000, month = 1, day = 2}, os.time{year = 2000, month = 1, day "
                  "= 1})"),
              std::vector<lua_Number>{86400});
    expect_cases(
        *this,
        {
            {"(function() local t = os.date('!*t', os.time{year = 2000, month = 1, day = 1}) "
             "return t.year, t.month, t.day, t.hour, t.min, t.sec, t.wday, t.yday, t.isdst end)()",
             "2000 1 1 12 0 0 7 1 false"},
            {"os.date('%Y-%m-%d %H:%M:%S', os.time{year = 2000, month = 1, day = 1})", "2000-01-01 12:00:00"},
            {"os.date('!%H:%M:%S', 0x0.0e10)", "01:00:00"}, // the raw word 3600 is an hour
            {"pcall(os.date, '%Ec')",
             "false bad argument #1 to 'os.date' (invalid conversion specifier '%E')"},
            {"type(os.clock()), os.clock() >= 0", "number true"},
            {"os.execute()", "true"},
        });
    lua_Number now = raw("os.time()").at(0);
    // The difference is taken as unsigned 32-bit words, so it must be 0 to 2 seconds and a "now"
    // ahead of the clock fails instead of passing as negative.
    EXPECT_LE(uint32_t(uint32_t(std::time(nullptr)) - uint32_t(now)), 2u);
}

TEST_F(StdlibTest, OsFilesStayInsideATemporaryFolder) {
    temp_dir dir;
    ASSERT_FALSE(dir.path.empty());
    // The temp_dir's path joins give plain strings here, which go straight into the Lua source as
    // quoted file names.
    std::string a = dir / "a.txt", b = dir / "b.txt";
    write_file(a, "x");
    EXPECT_EQ(eval("os.rename('" + a + "', '" + b + "')"), "true");
    EXPECT_EQ(read_file(b), "x");
    EXPECT_EQ(eval("os.remove('" + b + "')"), "true");
    EXPECT_FALSE(std::filesystem::exists(b));
    // A failed remove names the file in its message, the failed rename below does not; both return
    // nil, the system message and errno 2.
    EXPECT_EQ(eval("os.remove('" + b + "')"), "nil " + b + ": No such file or directory 2");
    EXPECT_EQ(eval("os.rename('" + b + "', '" + a + "')"), "nil No such file or directory 2");
    setenv("QUBI6_STDLIB_TEST", "value", 1);
    EXPECT_EQ(eval("os.getenv('QUBI6_STDLIB_TEST')"), "value");
    unsetenv("QUBI6_STDLIB_TEST");
    std::string tmp = eval("os.tmpname()");
    // The name must start with "/tmp/lua_", and the file already exists, so the test removes it
    // afterwards.
    EXPECT_EQ(tmp.rfind("/tmp/lua_", 0), 0u) << tmp;
    EXPECT_TRUE(std::filesystem::exists(tmp)) << tmp;
    std::filesystem::remove(tmp);
}

TEST_F(StdlibTest, PackageFindsLuaModulesButNoSystemLibrary) {
    temp_dir dir;
    ASSERT_FALSE(dir.path.empty());
    std::filesystem::create_directories(dir / "sub");
    write_file(dir / "mod.lua", "return {name = ..., extra = select(2, ...)}");
    write_file(dir / "sub/init.lua", "return 'sub'");
    write_file(dir / "quiet.lua", "x_loaded = true");
    write_file(dir / "native.so", "not a library");
    // Searches are pointed into the temporary folder only, so no installed module can answer.
    eval("(function() package.path = '" + dir.path + "/?.lua;" + dir.path + "/?/init.lua' package.cpath = '" +
         dir.path + "/?.so' end)()");
    // Every native load fails with this message; loadlib adds "absent" when the library was never
    // opened and "init" when it is recorded as open but the function is missing.
    const std::string dl = "dynamic libraries not enabled; check your Lua installation";
    expect_cases(
        *this,
        {
            {"package.loadlib('libsomething.so', 'f')", "nil " + dl + " absent"},
            {"package.loadlib('libsomething.so', '*')", "nil " + dl + " absent"},
            {"require('mod').name, require('mod').extra, require('mod') == require('mod')",
             "mod " + dir.path + "/mod.lua true"},
            {"require('sub'), require('quiet'), x_loaded, package.loaded.quiet", "sub true true true"},
            {"(function() package.preload.pre = function(name, extra) return name .. tostring(extra) end "
             "return require('pre') end)()",
             "prenil"},
            {"pcall(require, 'nothere')",
             "false module 'nothere' not found:\n\tno field package.preload['nothere']"
             "\n\tno file '" +
                 dir.path + "/nothere.lua'\n\tno file '" + dir.path + "/nothere/init.lua'\n\tno file '" +
                 dir.path + "/nothere.so'"},
            {"pcall(require, 'native')",
             "false error loading module 'native' from file '" + dir.path + "/native.so':\n\t" + dl},
            {"pcall(require, 'native.part')",
             "false error loading module 'native.part' from file '" + dir.path + "/native.so':\n\t" + dl},
            {"package.searchpath('a.b', '" + dir.path + "/?.x')", "nil \n\tno file '" + dir.path + "/a/b.x'"},
            {"package.searchpath('mod', 'nowhere/?;" + dir.path + "/?.lua')", dir.path + "/mod.lua"},
            {"package.searchpath('a_b', '" + dir.path + "/?', '_', '-')",
             "nil \n\tno file '" + dir.path + "/a-b'"},
            {"(function() package.path = nil return pcall(require, 'zzz') end)()",
             "false 'package.path' must be a string"},
            {"(function() package.searchers = nil return pcall(require, 'zzz') end)()",
             "false 'package.searchers' must be a table"},
        });
    // A library recorded as loaded answers "init" for a missing function, true for "*".
    int handle = 0;
    // The registry table of opened libraries, keyed by path; a light userdata under "x.so" makes
    // loadlib treat that file as already open.
    lua_getfield(L, LUA_REGISTRYINDEX, "_CLIBS");
    lua_pushlightuserdata(L, &handle);
    lua_setfield(L, -2, "x.so");
    // The table carries a __gc function in its metatable, which closes the libraries when the
    // state is collected.
    ASSERT_TRUE(lua_getmetatable(L, -1));
    lua_getfield(L, -1, "__gc");
    EXPECT_TRUE(lua_iscfunction(L, -1));
    lua_settop(L, 0);
    expect_cases(*this, {
                            {"package.loadlib('x.so', 'f')", "nil " + dl + " init"},
                            {"package.loadlib('x.so', '*')", "true"},
                        });
}

TEST_F(StdlibTest, PackagePathsComeFromTheEnvironmentUnlessTold) {
    // The ";;" in LUA_PATH_5_2 is replaced by the default path, and LUA_CPATH is used because no
    // versioned cpath is set.
    setenv("LUA_PATH_5_2", "first;;last", 1);
    setenv("LUA_CPATH", "c/?.so", 1);
    lua_State* L2 = luaL_newstate();
    luaopen_package(L2);
    lua_getfield(L2, -1, "path");
    std::string path = lua_tostring(L2, -1);
    EXPECT_EQ(path.substr(0, 6), "first;");
    EXPECT_EQ(path.substr(path.size() - 5), ";last");
    EXPECT_NE(path.find(";/usr/local/share/lua/5.2/?.lua;"), std::string::npos);
    lua_getfield(L2, -2, "cpath");
    EXPECT_STREQ(lua_tostring(L2, -1), "c/?.so");
    lua_close(L2);
    L2 = luaL_newstate();
    lua_pushboolean(L2, 1);
    // With LUA_NOENV set in the registry, the environment is ignored and cpath falls back to its
    // built-in default.
    lua_setfield(L2, LUA_REGISTRYINDEX, "LUA_NOENV");
    luaopen_package(L2);
    lua_getfield(L2, -1, "cpath");
    EXPECT_STREQ(lua_tostring(L2, -1),
                 "/usr/local/lib/lua/5.2/?.so;/usr/local/lib/lua/5.2/loadall.so;./?.so");
    lua_close(L2);
    unsetenv("LUA_PATH_5_2");
    unsetenv("LUA_CPATH");
}

void external_hook(lua_State*, lua_Debug*) {}

TEST_F(StdlibTest, DebugHooksAreKeptButNeverRun) {
    expect_cases(
        *this,
        {
            {"(function() calls = 0 local f = function() calls = calls + 1 end debug.sethook(f, 'crl', 5) "
             "local a, b, c = debug.gethook() return a == f, b, c, calls end)()",
             "true crl 5 0"},
            {"(function() debug.sethook(function() end, '', 2) return select(2, debug.gethook()) end)()",
             " 2"},
            {"(function() debug.sethook() return debug.gethook() end)()", "nil  0"},
        });
    // A hook set from C reads back as "external hook", with LUA_MASKLINE shown as "l".
    lua_sethook(L, external_hook, LUA_MASKLINE, 0);
    EXPECT_EQ(eval("debug.gethook()"), "external hook l 0");
    lua_sethook(L, nullptr, 0, 0);
    // The hook table is in the registry, with weak keys.
    EXPECT_EQ(eval("getmetatable(debug.getregistry()._HKEY).__mode"), "k");
}

TEST_F(StdlibTest, DebugInfoTablesCarryIntegersAndTheFunction) {
    expect_cases(
        *this,
        {
            {"(function() local i = debug.getinfo(1) return i.currentline, i.linedefined, i.what, i.source, "
             "i.func ~= nil, i.istailcall, i.namewhat end)()",
             "1 1 Lua =case true true "}, // called in the chunk's return: a tail call
            {"(function() local i = debug.getinfo(print, 'SlL') return i.what, i.currentline, i.linedefined, "
             "i.activelines end)()",
             "C -1 -1 nil"},
        });
    EXPECT_EQ(
        eval("(function() local f = function()\nlocal a = 1\nreturn a\nend local t = debug.getinfo(f, 'L')"
             ".activelines local k = {} for l in pairs(t) do k[#k + 1] = l end table.sort(k) "
             "return table.concat(k, ',') end)()"),
        "2,3,4");
    // '>' may appear only at the start of the options, and only when a function is passed; with a
    // level given, both orders raise the same invalid-option error.
    for (const char* options : {"'S>'", "'>S'"})
        EXPECT_EQ(eval(std::string("pcall(debug.getinfo, 1, ") + options + ")"),
                  "false bad argument #2 to 'debug.getinfo' (invalid option)");
}

TEST_F(StdlibTest, OpenlibsOpensNone) {
    lua_State* L2 = luaL_newstate();
    // luaL_openlibs opens none of these libraries, and strings get no metatable either.
    luaL_openlibs(L2);
    for (const char* name : {"string", "math", "os", "package", "bit32", "debug", "require"}) {
        lua_getglobal(L2, name);
        EXPECT_TRUE(lua_isnil(L2, -1)) << name;
        lua_pop(L2, 1);
    }
    lua_pushstring(L2, "");
    EXPECT_EQ(lua_getmetatable(L2, -1), 0);
    lua_close(L2);
}

} // namespace
