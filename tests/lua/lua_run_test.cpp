// Compiled code run end to end: the dialect's statements and operators as a cartridge
// sees them.
#include "lua.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace {

// All output of one chunk collects here; run() clears it before each chunk.
std::string printed;

// Arguments are joined by commas with a line break at the end. Numbers and strings go through
// lua_tolstring, so numbers use the engine's number text; other values fall back to their type
// name, and booleans are then replaced by "true" or "false".
int test_print(lua_State* L) {
    int n = lua_gettop(L);
    for (int i = 1; i <= n; i++) {
        size_t len = 0;
        const char* s = lua_tolstring(L, i, &len);
        std::string text = s ? std::string(s, len) : lua_typename(L, lua_type(L, i));
        if (lua_type(L, i) == LUA_TBOOLEAN) text = lua_toboolean(L, i) ? "true" : "false";
        printed += (i > 1 ? "," : "") + text;
    }
    printed += "\n";
    return 0;
}

void* test_alloc(void*, void* block, size_t, size_t size) {
    if (size == 0) {
        free(block);
        return nullptr;
    }
    return realloc(block, size);
}

struct source_reader {
    const std::string* text;
    bool done;
};

// The whole source is handed over in one piece, and the next call returns null to end the load.
const char* read_source(lua_State*, void* data, size_t* size) {
    auto* r = static_cast<source_reader*>(data);
    if (r->done) return nullptr;
    r->done = true;
    *size = r->text->size();
    return r->text->data();
}

// Runs a chunk and returns what it printed, or the error message.
std::string run(const std::string& source) {
    printed.clear();
    lua_State* L = lua_newstate(test_alloc, nullptr);
    lua_pushcfunction(L, test_print);
    lua_setglobal(L, "print");
    source_reader r = {&source, false};
    std::string out;
    // Mode "t" loads text only, and the name "=src" makes error positions read "src:1:". A failed
    // load skips the call, and either error leaves its message on top.
    if (lua_load(L, read_source, &r, "=src", "t") != LUA_OK || lua_pcallk(L, 0, 0, 0, 0, nullptr) != LUA_OK)
        out = std::string("error: ") + lua_tostring(L, -1);
    else
        out = printed;
    lua_close(L);
    return out;
}

TEST(RunCode, OperatorsAndNumbers) {
    // Division by zero saturates: 1/0 prints 32768 and -1/0 prints -32768. Integer division rounds
    // down, so -7\2 is -4, and the modulo takes the divisor's sign, so 5%-3 is 2. 1<<31 shifts
    // every bit out and gives 0.
    EXPECT_EQ(run("?1/0, -1/0, 0/0, 7\\2, -7\\2, 5%-3, -5%3, 2^0.5, 1<<31, 1>>1"),
              "32768,-32768,32768,3,-4,2,1,1.4142,0,0.5\n");
    EXPECT_EQ(run("?1/3, 0x7fff.ffff, -0x0.0001, 32767+1, 256*256, 0x1F.8, 0b101"),
              "0.3333,32768,-0,-32768,0,31.5,5\n");
    // Binary ~ is exclusive or like ^^, so 6~3 is 5. Unary ~0 sets every bit, the raw word
    // -1/65536, which prints "-0". -a^2 is -(a^2), which is -36.
    EXPECT_EQ(run("local a,b=6,3\n?a&b, a|b, a^^b, a~b, ~0, a!=b, a~=b, -a^2"), "2,7,5,5,-0,true,true,-36\n");
    EXPECT_EQ(run("?'a'..1 ..'b', #'abc', 2^3^2"), "a1b,3,512\n");
}

TEST(RunCode, OneLineForms) {
    EXPECT_EQ(run("x=0 if (true) x=1 else x=2\n?x"), "1\n");
    EXPECT_EQ(run("x=0 if (false) x=1 else x=2\n?x"), "2\n");
    EXPECT_EQ(run("x=0 if (false) x=1\n?x"), "0\n");
    EXPECT_EQ(run("i=0 while (i<5) i+=1\n?i"), "5\n");
    // The one-line if ends at the line break, so its break leaves the loop with n at 3 while the
    // 'end' closes the for.
    EXPECT_EQ(run("n=0 for i=1,10 do n=i if (i==3) break\nend\n?n"), "3\n");
    // The inner one-line if takes the line break; the outer branch runs to the 'end'.
    EXPECT_EQ(run("function f(a) x=0\nif (a) if (false) x=1\nx=2\nend\nf(false)\n?x\nf(true)\n?x"), "0\n2\n");
    EXPECT_EQ(run("?\n?1\n?1,'a'"), "\n1\n1,a\n");
}

TEST(RunCode, CompoundAssignment) {
    // t.x is read before f() runs: f sets t.x to 10 and returns 1, yet the sum is 1 + 1 = 2.
    EXPECT_EQ(run("t={x=1} function f() t.x=10 return 1 end t.x+=f()\n?t.x"), "2\n");
    // 5 + 1 = 6, times 2 = 12, minus 1 = 11, halved = 5.5.
    EXPECT_EQ(run("g={x=5} g.x+=1 g.x*=2 g.x-=1 g.x/=2\n?g.x"), "5.5\n");
    EXPECT_EQ(run("s='a' s..='b' s..=1\n?s"), "ab1\n");
    // Rotating 1 right by one bit gives 0.5, and rotating left by one brings it back to 1.
    EXPECT_EQ(run("x=1 x>><=1\n?x\nx<<>=1\n?x"), "0.5\n1\n");
    EXPECT_EQ(run("local t,i={1,2},2 t[i]\\=0.5 t[i]%=3 t[i]^=2\n?t[i]"), "1\n");
    // 7&3 = 3, |8 = 11, ^^1 = 10, <<1 = 20, >>2 = 5, and >>>1 = 2.5, because the bit shifted out
    // lands in the fraction.
    EXPECT_EQ(run("x=7 x&=3 x|=8 x^^=1 x<<=1 x>>=2 x>>>=1\n?x"), "2.5\n");
}

TEST(RunCode, SyntaxErrorsStopTheLoad) {
    EXPECT_EQ(run("x = = 1"), "error: src:1: unexpected symbol near '='");
}

} // namespace
