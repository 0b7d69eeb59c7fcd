// Binary chunks: what the writer writes and the reader reads back, the reader's messages
// for damaged headers and bodies, its checks of the code it builds, and thousands of
// mutated chunks that must load or be refused without harm.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "chunk_run.h"
#include "lua_debug.h"
#include "lua_lib.h"
#include "lua_script_host.h"
#include "lua_test_support.h"

namespace {

using script_host::append_bytes;

// Serializes the prototype through luaU_dump, with append_bytes adding each written piece to the
// end of the string, and expects writer status 0. A nonzero strip leaves out source, line and
// local-name information, as the stripped-chunk test checks.
std::string dump(lua_State* L, const Proto* p, int strip) {
    std::string out;
    EXPECT_EQ(luaU_dump(L, p, append_bytes, &out, strip), 0);
    return out;
}

// Binary mode keeps the bytes exactly as stored, so script text and the expected output files
// compare byte for byte with no newline translation.
std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Field offsets in a chunk of one function without nested ones.
constexpr size_t kLineDefined = 18;
// After linedefined (4 bytes at 18) and lastlinedefined (4 bytes at 22) come three one-byte fields
// (numparams, is_vararg, maxstacksize), so the code count starts at 18 + 4 + 4 + 3 = 29.
constexpr size_t kCodeCount = 18 + 4 + 4 + 3;

// Each test gets a fresh state whose allocations are counted, and the fixture's helpers leave the
// loaded function or the error message on the stack for the test to use or clear.
struct ChunkTest : ::testing::Test {
    recording_alloc rec;
    lua_State* L = nullptr;
    void SetUp() override {
        // Every allocation and free goes through recording_alloc_fn, which tracks the live count
        // in rec.
        L = lua_newstate(recording_alloc_fn, &rec);
        ASSERT_NE(L, nullptr);
    }
    void TearDown() override {
        // Closing frees all that the state still owns, so a nonzero live count afterwards means
        // some block, for example one allocated by the reader for a refused chunk, was never
        // freed.
        if (L) lua_close(L);
        EXPECT_EQ(rec.live, 0);
    }
    // Loads bytes; returns the status, and the message in *msg on failure.
    int load(const std::string& bytes, std::string* msg = nullptr, const char* name = "=chunk",
             const char* mode = nullptr) {
        // The chunk name becomes the message prefix: "=chunk" gives "chunk: ..." and "@game.lua"
        // gives "game.lua: ...". On success the new function is pushed; on failure the message is
        // pushed instead, and the caller must clear it.
        int status = luaL_loadbufferx(L, bytes.data(), bytes.size(), name, mode);
        if (status != LUA_OK && msg) *msg = lua_tostring(L, -1);
        return status;
    }
    // Expects a syntax-error status; if the load succeeds instead, the expectation fails and the
    // message stays empty.
    std::string load_error(const std::string& bytes, const char* name = "=chunk") {
        std::string msg;
        EXPECT_EQ(load(bytes, &msg, name), LUA_ERRSYNTAX);
        // Clearing the stack drops the message, or the function from an unexpected success, so a
        // loop over many cases does not grow the stack.
        lua_settop(L, 0);
        return msg;
    }
    // The compiled closure stays on the stack, which keeps its prototype reachable while a test
    // dumps it or compares against it.
    Proto* compile(const std::string& source) {
        EXPECT_EQ(luaL_loadbuffer(L, source.data(), source.size(), "=src"), LUA_OK) << lua_tostring(L, -1);
        return clLvalue(L->top - 1)->p;
    }
};

// Both strings must be absent or both present; the ASSERT returns from this helper only, so the
// comparison below never reads through a null pointer.
void expect_same_string(const TString* a, const TString* b) {
    ASSERT_EQ(a == nullptr, b == nullptr);
    if (a) {
        // Comparing by stored length, not up to the first zero, also catches differences after an
        // embedded zero byte.
        EXPECT_EQ(std::string(getstr(a), a->len), std::string(getstr(b), b->len));
    }
}

void expect_same_proto(const Proto* a, const Proto* b) {
    EXPECT_EQ(a->linedefined, b->linedefined);
    EXPECT_EQ(a->lastlinedefined, b->lastlinedefined);
    EXPECT_EQ(a->numparams, b->numparams);
    EXPECT_EQ(a->is_vararg, b->is_vararg);
    EXPECT_EQ(a->maxstacksize, b->maxstacksize);
    // Sizes are asserted before the element loops so that a mismatch stops before reading past the
    // shorter array.
    ASSERT_EQ(a->sizecode, b->sizecode);
    for (int i = 0; i < a->sizecode; i++)
        EXPECT_EQ(a->code[i], b->code[i]) << "instruction " << i;
    ASSERT_EQ(a->sizek, b->sizek);
    for (int i = 0; i < a->sizek; i++) {
        // The type tag must match first; nil constants need no further check, and other kinds are
        // compared by their value.
        ASSERT_EQ(ttypenv(&a->k[i]), ttypenv(&b->k[i]));
        if (ttisnumber(&a->k[i])) {
            EXPECT_EQ(nvalue(&a->k[i]), nvalue(&b->k[i]));
        } else if (ttisboolean(&a->k[i])) {
            // Booleans are compared by truth, so any two nonzero stored values count as equal.
            EXPECT_EQ(bvalue(&a->k[i]) != 0, bvalue(&b->k[i]) != 0);
        } else if (ttisstring(&a->k[i])) {
            expect_same_string(rawtsvalue(&a->k[i]), rawtsvalue(&b->k[i]));
        }
    }
    ASSERT_EQ(a->sizeupvalues, b->sizeupvalues);
    for (int i = 0; i < a->sizeupvalues; i++) {
        EXPECT_EQ(a->upvalues[i].instack, b->upvalues[i].instack);
        EXPECT_EQ(a->upvalues[i].idx, b->upvalues[i].idx);
        expect_same_string(a->upvalues[i].name, b->upvalues[i].name);
    }
    expect_same_string(a->source, b->source);
    ASSERT_EQ(a->sizelineinfo, b->sizelineinfo);
    for (int i = 0; i < a->sizelineinfo; i++)
        EXPECT_EQ(a->lineinfo[i], b->lineinfo[i]);
    ASSERT_EQ(a->sizelocvars, b->sizelocvars);
    for (int i = 0; i < a->sizelocvars; i++) {
        expect_same_string(a->locvars[i].varname, b->locvars[i].varname);
        EXPECT_EQ(a->locvars[i].startpc, b->locvars[i].startpc);
        EXPECT_EQ(a->locvars[i].endpc, b->locvars[i].endpc);
    }
    // Nested prototypes are compared recursively in order, so the whole function tree must match.
    ASSERT_EQ(a->sizep, b->sizep);
    for (int i = 0; i < a->sizep; i++)
        expect_same_proto(a->p[i], b->p[i]);
}

// Every script of the engine's tests, and a program with every kind of constant, nested
// closures, varargs, open calls and long strings.
std::vector<std::string> sample_programs() {
    // The first program covers number and string constants, booleans and nil, a long string,
    // varargs, nested closures and both loop forms; the second ends with open calls and an open
    // return.
    std::vector<std::string> programs = {
        "local a, b = 1.5, 'short'\n"
        "local function f(x, ...) local t = {...} return function() return x + #t, a end end\n"
        "local s = 'a string constant that is well over forty bytes long, made long'\n"
        "for i = 1, 3 do a += i end\n"
        "for k, v in next, {1, 2} do b = b .. v end\n"
        "return f(a, f(1, 2, 3)), x == true, y == false, z == nil, -0x8000, 0x7fff.ffff, s\n",
        "local t = {f(), g(...)} return ...",
    };
    // Each .lua file in the scripts directory is added in the directory's own order, which does
    // not matter since every program is checked on its own.
    std::filesystem::path dir = std::filesystem::path(QUBI6_SOURCE_DIR) / "tests" / "lua" / "scripts";
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == ".lua") programs.push_back(read_text(entry.path()));
    return programs;
}

TEST_F(ChunkTest, WrittenAndReadBackGivesTheSameFunction) {
    for (const std::string& source : sample_programs()) {
        Proto* original = compile(source);
        std::string bytes = dump(L, original, 0);
        // The reloaded closure sits above the original one, so top - 1 is the copy read back and
        // the original is still anchored below it until the stack is cleared.
        ASSERT_EQ(load(bytes), LUA_OK) << lua_tostring(L, -1) << "\n" << source;
        expect_same_proto(original, clLvalue(L->top - 1)->p);
        lua_settop(L, 0);
    }
}

TEST_F(ChunkTest, ScriptsRunTheSameFromTheirChunks) {
    std::filesystem::path dir = std::filesystem::path(QUBI6_SOURCE_DIR) / "tests" / "lua" / "scripts";
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".lua") continue;
        std::filesystem::path expected = entry.path();
        expected.replace_extension(".out");
        // Each script's output must equal the text of the .out file that shares its name.
        script_host::result r = script_host::run(read_text(entry.path()), 2000, 1000000, true);
        EXPECT_EQ(r.output, read_text(expected)) << entry.path().filename();
    }
}

// A native function that records the source, line and local names its Lua caller sees.
struct seen {
    std::string source;
    int line = -2;
    const char* local = nullptr;
};
seen last_seen;
// Level 1 is the Lua function that called this one; "Sl" fills source and currentline, and local 1
// is that function's first stack slot. lua_getlocal also pushes the slot's value, which is dropped
// when the function returns with no results.
int look_at_caller(lua_State* L) {
    lua_Debug ar;
    if (lua_getstack(L, 1, &ar) && lua_getinfo(L, "Sl", &ar)) {
        last_seen.source = ar.source;
        last_seen.line = ar.currentline;
        last_seen.local = lua_getlocal(L, &ar, 1);
    }
    return 0;
}

// The same prototype is dumped unstripped and stripped, and each copy is run so that
// look_at_caller sees what the debug interface reports for it.
TEST_F(ChunkTest, StrippedChunkHasNoSourceLinesOrLocalNames) {
    lua_pushcfunction(L, look_at_caller);
    lua_setglobal(L, "look");
    Proto* p = compile("local here = 1\n\nlook()\n");
    for (int strip : {0, 1}) {
        ASSERT_EQ(load(dump(L, p, strip)), LUA_OK);
        // Reset before every run so the stripped pass cannot pass on values left by the unstripped
        // one.
        last_seen = seen{};
        ASSERT_EQ(lua_pcall(L, 0, 0, 0), LUA_OK);
        if (strip) {
            // With no source stored, the reader gives the function the name "=?" and no line
            // information, so the current line reads as 0.
            EXPECT_EQ(last_seen.source, "=?");
            EXPECT_EQ(last_seen.line, 0);
            EXPECT_EQ(last_seen.local, std::string("(*temporary)")); // a slot, no name
        } else {
            EXPECT_EQ(last_seen.source, "=src");
            EXPECT_EQ(last_seen.line, 3);
            EXPECT_EQ(last_seen.local, std::string("here"));
        }
    }
    lua_settop(L, 0);
}

TEST_F(ChunkTest, EveryShortenedChunkIsTruncated) {
    // The chunk is dumped before the stack is cleared, because the prototype is no longer anchored
    // once its closure is dropped.
    std::string bytes = dump(L, compile("local t = {1, 'x'} return function(a) return a, t end"), 0);
    lua_settop(L, 0);
    // Every proper prefix, from a single byte up to one byte short, must give the same truncation
    // message, whether it ends inside the header or inside the body.
    for (size_t n = 1; n < bytes.size(); n++)
        EXPECT_EQ(load_error(bytes.substr(0, n)), "chunk: truncated precompiled chunk") << n << " bytes";
}

TEST_F(ChunkTest, LoadStringNamesTheChunkBinaryString) {
    // Ten bytes without a zero: luaL_loadstring passes them all to the reader.
    ASSERT_EQ(luaL_loadstring(L, "\x1bLuaR\x01\x01\x04\x08\x04"), LUA_ERRSYNTAX);
    // A chunk name that begins with the signature's escape byte is shown as "binary string", while
    // "@game.lua" loses its "@" and "plain name" below is kept whole.
    EXPECT_STREQ(lua_tostring(L, -1), "binary string: truncated precompiled chunk");
}

// Each case changes one header byte of an otherwise good chunk and expects the reason the reader
// gives for that position: bytes 1 and 3 break the signature, 4 and 5 give a version mismatch, 6
// to 11 incompatibility and 12 to 17 corruption. At offset 8 the value 12 - sizeof(size_t) is 4
// with an 8-byte size_t and 8 with a 4-byte one, so it never matches the stored size.
TEST_F(ChunkTest, HeaderMismatchesNameTheirReason) {
    std::string good = dump(L, compile("return 1"), 0);
    lua_settop(L, 0);
    struct header_case {
        size_t offset;
        char value;
        const char* reason;
    } cases[] = {
        {1, 'X', "not a"},
        {3, 'A', "not a"},
        {4, 0x51, "version mismatch in"},
        {5, 1, "version mismatch in"},
        {6, 0, "incompatible"},
        {8, char(12 - sizeof(size_t)), "incompatible"},
        {10, 8, "incompatible"},
        {11, 0, "incompatible"},
        {12, 0x20, "corrupted"},
        {17, 0x0B, "corrupted"},
    };
    for (const header_case& c : cases) {
        std::string bytes = good;
        bytes[c.offset] = c.value;
        EXPECT_EQ(load_error(bytes, "@game.lua"), std::string("game.lua: ") + c.reason + " precompiled chunk")
            << "byte " << c.offset;
    }
    // Five bytes whose last one would give a version mismatch at offset 4 are still reported as
    // truncated, so the reader reads the whole header before it compares any of it.
    EXPECT_EQ(load_error(good.substr(0, 4) + "\x51", "plain name"),
              "plain name: truncated precompiled chunk");
}

TEST_F(ChunkTest, TextModeRefusesAChunk) {
    std::string bytes = dump(L, compile("return 1"), 0);
    std::string msg;
    EXPECT_EQ(load(bytes, &msg, "=chunk", "t"), LUA_ERRSYNTAX);
    // The mode refusal has no chunk-name prefix, unlike the reader's own messages; "bt" allows
    // binary chunks again.
    EXPECT_EQ(msg, "attempt to load a binary chunk (mode is 't')");
    EXPECT_EQ(load(bytes, nullptr, "=chunk", "bt"), LUA_OK);
    lua_settop(L, 0);
}

TEST_F(ChunkTest, NegativeCountsAndLinesAreCorrupted) {
    std::string good = dump(L, compile("return 1"), 0);
    lua_settop(L, 0);
    // The fields checked are linedefined, lastlinedefined and the code count.
    for (size_t offset : {kLineDefined, kLineDefined + 4, kCodeCount}) {
        std::string bytes = good;
        // For the main function's zero linedefined this makes the stored bytes 00 00 00 80, read
        // as INT_MIN.
        bytes[offset + 3] = char(0x80); // the int's sign byte
        EXPECT_EQ(load_error(bytes), "chunk: corrupted precompiled chunk") << "offset " << offset;
    }
}

// A main function made by hand: code, constants, upvalue descriptions.
Proto* hand_made(lua_State* L, const std::vector<Instruction>& code, int nk, int nups, int maxstack = 4) {
    // All nk constants start as the number 0, and each upvalue description is marked in-stack with
    // index i and no name, so a dump of it carries nups upvalues with null names.
    std::vector<test_k> k(size_t(nk), knum(0));
    Proto* p = make_proto(L, code, k, maxstack);
    push_closure(L, p); // anchored on the stack
    // Allocated with the state's allocator so that it is freed along with the prototype and the
    // fixture's live count stays balanced.
    p->upvalues = luaM_newvector<Upvaldesc>(L, size_t(nups));
    p->sizeupvalues = nups;
    for (int i = 0; i < nups; i++)
        p->upvalues[i] = Upvaldesc{nullptr, 1, lu_byte(i)};
    return p;
}

TEST_F(ChunkTest, BooleanBytesAndUnknownConstantTypesRead) {
    Proto* p = hand_made(L, {ABx(OP_LOADK, 0, 0), ABx(OP_LOADK, 1, 1), ABC(OP_RETURN, 0, 3, 0)}, 2, 0);
    setnilvalue(&p->k[0]);
    setbvalue(&p->k[1], 0);
    std::string bytes = dump(L, p, 0);
    // 29 for the code count, plus its 4 bytes, three 4-byte instructions and the 4-byte constant
    // count, gives 49, the nil constant's type byte; the boolean's type byte follows at 50 and its
    // value byte at 51.
    size_t k0 = kCodeCount + 4 + 3 * 4 + 4; // the first constant's type byte
    ASSERT_EQ(bytes[k0], LUA_TNIL);
    ASSERT_EQ(bytes[k0 + 1], LUA_TBOOLEAN);
    ASSERT_EQ(bytes[k0 + 2], 0);
    bytes[k0] = 2;     // no such type: nil, no payload
    bytes[k0 + 2] = 2; // a boolean byte other than 0 or 1
    // The type byte 2 constant loads as nil with no payload read, and the boolean byte 2 loads as
    // true, so the two LOADKs return nil and true.
    ASSERT_EQ(load(bytes), LUA_OK);
    ASSERT_EQ(lua_pcall(L, 0, 2, 0), LUA_OK);
    EXPECT_TRUE(lua_isnil(L, -2));
    EXPECT_EQ(lua_type(L, -1), LUA_TBOOLEAN);
    EXPECT_TRUE(lua_toboolean(L, -1));
}

// Each function loads GETUPVAL i into register i and returns registers 0 to nups - 1, because
// RETURN with B = nups + 1 returns B - 1 values.
TEST_F(ChunkTest, MainFunctionUpvaluesAsTheLoadMakesThem) {
    for (int nups : {0, 1, 3}) {
        std::vector<Instruction> code;
        for (int i = 0; i < nups; i++)
            code.push_back(ABC(OP_GETUPVAL, i, i, 0));
        code.push_back(ABC(OP_RETURN, 0, nups + 1, 0));
        std::string bytes = dump(L, hand_made(L, code, 0, nups), 0);
        ASSERT_EQ(load(bytes), LUA_OK);
        // The loaded closure gets exactly as many upvalues as the chunk describes, including none.
        EXPECT_EQ(clLvalue(L->top - 1)->nupvalues, nups);
        ASSERT_EQ(lua_pcall(L, 0, LUA_MULTRET, 0), LUA_OK);
        if (nups == 1) {
            // With one upvalue the single result is on top; pushing the globals table puts it at
            // -1 and the result at -2.
            lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
            EXPECT_TRUE(lua_rawequal(L, -1, -2)); // the globals table
        }
        if (nups == 3) {
            ASSERT_EQ(lua_gettop(L), 4); // hand_made's closure and the three results
            for (int i = 2; i <= 4; i++)
                EXPECT_TRUE(lua_isnil(L, i)) << i;
        }
        lua_settop(L, 0);
    }
}

// Damaged functions the reader refuses: each one would make the virtual machine or the
// debug interface reach outside an array.
TEST_F(ChunkTest, CodeThatWouldReachOutsideItsArraysIsCorrupted) {
    using mutate = void (*)(lua_State*, Proto*);
    // Each case is a code list for a function with one constant, one upvalue and four registers,
    // plus an optional change applied to the prototype before it is dumped.
    struct bad_case {
        const char* what;
        std::vector<Instruction> code;
        mutate change;
    } cases[] = {
        {"register past the frame", {ABC(OP_MOVE, 0, 4, 0), ABC(OP_RETURN, 0, 1, 0)}, nullptr},
        {"constant past the list", {ABx(OP_LOADK, 0, 1), ABC(OP_RETURN, 0, 1, 0)}, nullptr},
        {"constant operand past the list", {ABC(OP_ADD, 0, RKASK(1), 0), ABC(OP_RETURN, 0, 1, 0)}, nullptr},
        {"upvalue past the list", {ABC(OP_GETUPVAL, 0, 1, 0), ABC(OP_RETURN, 0, 1, 0)}, nullptr},
        {"closure past the nested list", {ABx(OP_CLOSURE, 0, 0), ABC(OP_RETURN, 0, 1, 0)}, nullptr},
        {"jump before the code", {AsBx(OP_JMP, 0, -2), ABC(OP_RETURN, 0, 1, 0)}, nullptr},
        {"jump past the code", {AsBx(OP_JMP, 0, 1), ABC(OP_RETURN, 0, 1, 0)}, nullptr},
        {"loop past the code", {AsBx(OP_FORPREP, 0, 5), ABC(OP_RETURN, 0, 1, 0)}, nullptr},
        {"code that runs off its end", {ABC(OP_MOVE, 0, 1, 0)}, nullptr},
        {"no code at all", {}, nullptr},
        {"test without its jump", {ABC(OP_TEST, 0, 0, 0), ABC(OP_RETURN, 0, 1, 0)}, nullptr},
        {"skip past the end", {ABC(OP_LOADBOOL, 0, 1, 1), ABC(OP_RETURN, 0, 1, 0)}, nullptr},
        {"constant index without its extra word", {ABx(OP_LOADKX, 0, 0), ABC(OP_RETURN, 0, 1, 0)}, nullptr},
        {"open call not taken", {ABC(OP_CALL, 0, 1, 0), ABC(OP_RETURN, 0, 1, 0)}, nullptr},
        {"open arguments never left", {ABC(OP_CALL, 0, 0, 1), ABC(OP_RETURN, 0, 1, 0)}, nullptr},
        {"open values below the taker",
         {ABC(OP_CALL, 1, 1, 0), ABC(OP_CALL, 1, 0, 1), ABC(OP_RETURN, 0, 1, 0)},
         nullptr},
        {"results past the frame", {ABC(OP_CALL, 0, 1, 6), ABC(OP_RETURN, 0, 1, 0)}, nullptr},
        {"generic for without room",
         {ABC(OP_TFORCALL, 0, 0, 1), AsBx(OP_TFORLOOP, 2, -2), ABC(OP_RETURN, 0, 1, 0)},
         nullptr},
        {"no such opcode", {Instruction(60), ABC(OP_RETURN, 0, 1, 0)}, nullptr},
        {"oversized table hint", {ABC(OP_NEWTABLE, 0, 0x1FF, 0), ABC(OP_RETURN, 0, 1, 0)}, nullptr},
        {"varargs in a fixed function", {ABC(OP_VARARG, 0, 2, 0), ABC(OP_RETURN, 0, 1, 0)}, nullptr},
        {"more parameters than registers",
         {ABC(OP_RETURN, 0, 1, 0)},
         [](lua_State*, Proto* p) { p->numparams = 5; }},
        {"lines for only part of the code",
         {ABC(OP_RETURN, 0, 1, 0), ABC(OP_RETURN, 0, 1, 0)},
         [](lua_State* L, Proto* p) {
             // One line entry for two instructions.
             p->lineinfo = luaM_newvector<int>(L, 1);
             p->lineinfo[0] = 1;
             p->sizelineinfo = 1;
         }},
        {"more upvalue names than upvalues",
         {ABC(OP_RETURN, 0, 1, 0)},
         [](lua_State* L, Proto* p) { p->upvalues[0].name = luaS_new(L, "a"); }},
        {"a string constant that is no string", {ABx(OP_LOADK, 0, 0), ABC(OP_RETURN, 0, 1, 0)}, nullptr},
        {"a local without a name",
         {ABC(OP_RETURN, 0, 1, 0)},
         [](lua_State* L, Proto* p) {
             p->locvars = luaM_newvector<LocVar>(L, 1);
             p->locvars[0] = LocVar{nullptr, 0, 1};
             p->sizelocvars = 1;
         }},
        {"a nested function whose upvalue is past the frame",
         {ABx(OP_CLOSURE, 0, 0), ABC(OP_RETURN, 0, 1, 0)},
         [](lua_State* L, Proto* p) {
             // The child's only upvalue refers to register 7 of its parent, which has only four
             // registers.
             Proto* child = make_proto(L, {ABC(OP_RETURN, 0, 1, 0)}, {}, 2);
             child->upvalues = luaM_newvector<Upvaldesc>(L, 1);
             child->upvalues[0] = Upvaldesc{nullptr, 1, 7};
             child->sizeupvalues = 1;
             p->p = luaM_newvector<Proto*>(L, 1);
             p->p[0] = child;
             p->sizep = 1;
         }},
    };
    // The same function without damage loads.
    ASSERT_EQ(load(dump(L, hand_made(L, {ABx(OP_LOADK, 0, 0), ABC(OP_RETURN, 0, 2, 0)}, 1, 1), 0)), LUA_OK);
    lua_settop(L, 0);
    for (const bad_case& c : cases) {
        // A fresh function per case, with its one constant set to the number 0 before the case's
        // change is applied.
        Proto* p = hand_made(L, c.code, 1, 1);
        setnvalue(&p->k[0], 0);
        if (c.change) c.change(L, p);
        std::string bytes;
        // The string constant is written as type 4, a size that counts the terminating zero (2 for
        // "x") and the bytes. Replacing the size and the two bytes "x\0" with a zero size, for
        // example 8 + 2 = 10 bytes with 8 zero bytes when size_t is 8 bytes, leaves a string
        // constant read with size 0.
        if (std::string(c.what) == "a string constant that is no string") {
            // The writer cannot write a null string constant: write one, then empty its size.
            setsvalue(L, &p->k[0], luaS_new(L, "x"));
            bytes = dump(L, p, 0);
            size_t two = 2;
            std::string written = "\x04" + std::string(reinterpret_cast<const char*>(&two), sizeof two) + "x";
            size_t at = bytes.find(written); // type 4, size 2, "x"
            ASSERT_NE(at, std::string::npos);
            bytes.replace(at + 1, sizeof(size_t) + 2, std::string(sizeof(size_t), '\0'));
        } else if (std::string(c.what) == "more upvalue names than upvalues") {
            // The last name "a" takes sizeof(size_t) + 2 bytes, preceded by the 4-byte name count.
            bytes = dump(L, p, 0);
            // The dump ends with the upvalue-name count (1) and one name: make it two names.
            bytes.replace(bytes.size() - sizeof(size_t) - 2 - 4, 4, std::string("\x02\0\0\0", 4));
            // Appends a copy of that name, so the count of 2 is followed by two names while the
            // function has one upvalue.
            bytes += bytes.substr(bytes.size() - sizeof(size_t) - 2);
        } else {
            bytes = dump(L, p, 0);
        }
        // Every refusal gives the same generic message, so the case's text names the failing case.
        EXPECT_EQ(load_error(bytes), "chunk: corrupted precompiled chunk") << c.what;
        lua_settop(L, 0);
    }
}

// LOADK puts the number 5 into registers 0 and 1, then SETLIST with A = 0 stores register 1 into
// register 0 as if it were a table.
TEST_F(ChunkTest, AListStoredIntoANonTableRaisesInsteadOfCrashing) {
    // Every operand is in range, so the reader accepts it; the store itself must refuse.
    Proto* p = hand_made(
        L, {ABx(OP_LOADK, 0, 0), ABx(OP_LOADK, 1, 0), ABC(OP_SETLIST, 0, 1, 1), ABC(OP_RETURN, 0, 1, 0)}, 1,
        0);
    setnvalue(&p->k[0], int2num(5));
    ASSERT_EQ(load(dump(L, p, 0)), LUA_OK);
    ASSERT_EQ(lua_pcall(L, 0, 0, 0), LUA_ERRRUN);
    EXPECT_STREQ(lua_tostring(L, -1), "attempt to index a number value");
    lua_settop(L, 0);
}

TEST_F(ChunkTest, NestingDeeperThanTheCompilerMakesIsCorrupted) {
    // 40 nested functions plus the main one, all made by the compiler, must still load.
    std::string deep = "return 1";
    for (int i = 0; i < 40; i++)
        deep = "return function() " + deep + " end";
    std::string bytes = dump(L, compile(deep), 0);
    ASSERT_EQ(load(bytes), LUA_OK);
    lua_settop(L, 0);
    // A hand-written chain of 300 functions, each holding the next as its one nested prototype.
    std::string header = bytes.substr(0, LUAC_HEADERSIZE);
    auto put_int = [](std::string& s, int v) { s.append(reinterpret_cast<const char*>(&v), 4); };
    auto put_size = [](std::string& s, size_t v) { s.append(reinterpret_cast<const char*>(&v), sizeof v); };
    std::string head, tail;
    Instruction ret = ABC(OP_RETURN, 0, 1, 0);
    // Each iteration writes a function's fields up to its nested count (linedefined,
    // lastlinedefined, numparams 0, vararg 0, maxstacksize 2, one RETURN, no constants, one nested
    // function), and its remaining fields (no upvalues, a null source, no lines, locals or upvalue
    // names) go before those of all outer functions. For two functions the order is head 0, head
    // 1, rest 1, rest 0.
    for (int i = 0; i < 300; i++) {
        put_int(head, 0);
        put_int(head, 0);
        head += std::string("\0\0\2", 3);
        put_int(head, 1);
        head.append(reinterpret_cast<const char*>(&ret), 4);
        put_int(head, 0); // constants
        put_int(head, 1); // one nested function, written next
        std::string rest;
        put_int(rest, 0); // upvalues
        put_size(rest, 0);
        put_int(rest, 0);
        put_int(rest, 0);
        put_int(rest, 0);
        tail = rest + tail;
    }
    // The innermost one has no nested function.
    head.replace(head.size() - 4, 4, std::string(4, '\0'));
    EXPECT_EQ(load_error(header + head + tail), "chunk: corrupted precompiled chunk");
}

TEST_F(ChunkTest, WriterStatusStopsTheDump) {
    struct counting {
        int calls = 0;
        int fail_at = -1;
        std::vector<size_t> sizes;
    };
    auto writer = [](lua_State*, const void*, size_t size, void* ud) {
        counting* c = static_cast<counting*>(ud);
        c->sizes.push_back(size);
        // The post-increment compares the old count, so with fail_at 5 the sixth call answers 7
        // and calls ends at 6; fail_at -1 never matches.
        return c->calls++ == c->fail_at ? 7 : 0;
    };
    Proto* p = compile("local a = 'x' return function() return a end");
    counting all;
    ASSERT_EQ(luaU_dump(L, p, writer, &all, 0), 0);
    ASSERT_GT(all.calls, 20);
    // The header goes out in a single write of exactly LUAC_HEADERSIZE bytes.
    EXPECT_EQ(all.sizes[0], size_t(LUAC_HEADERSIZE));
    counting stopped;
    stopped.fail_at = 5;
    // The dump returns the writer's nonzero status and makes no further writes after it.
    EXPECT_EQ(luaU_dump(L, p, writer, &stopped, 0), 7);
    EXPECT_EQ(stopped.calls, 6);
    // lua_dump writes nothing for a native function and answers 1.
    lua_pushcfunction(L, look_at_caller);
    counting none;
    EXPECT_EQ(lua_dump(L, writer, &none), 1);
    EXPECT_EQ(none.calls, 0);
    lua_settop(L, 0);
}

TEST(ChunkFuzz, MutatedChunksLoadOrAreRefusedAndRunSafely) {
    std::vector<std::string> seeds;
    {
        // Seeds come from an ordinary state because only the mutated bytes matter, not their
        // allocation counts.
        lua_State* L = luaL_newstate();
        for (const char* source :
             {"local a, b = 1, 'two' local function f(x, ...) return x + a, ... end return f(b, {f(1)})",
              "local t = {} for i = 1, 10 do t[i] = function() return i * 2 end end return t[3]()",
              "local s = 0 for k, v in next, {5, 6, n = 'x'} do s = s .. k .. tostring(v) end return s",
              "local x = ... if x == true or x ~= nil and x < 3 then return -x else return #x end"}) {
            EXPECT_EQ(luaL_loadstring(L, source), LUA_OK);
            std::string out;
            // lua_dump writes the function on top of the stack, which luaL_loadstring just pushed.
            lua_dump(L, append_bytes, &out);
            seeds.push_back(out);
            lua_pop(L, 1);
        }
        lua_close(L);
    }
    // A fixed seed makes every run produce the same 6000 mutated chunks, so a failing round can be
    // reproduced.
    std::mt19937 rng(20240611);
    int loaded = 0;
    for (int round = 0; round < 6000; round++) {
        // The rounds cycle through the four seeds in turn.
        std::string bytes = seeds[size_t(round) % seeds.size()];
        int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits; e++) {
            // Edits land only after the header, so the header stays valid and the reader reaches
            // the damaged body.
            size_t at = LUAC_HEADERSIZE + rng() % (bytes.size() - LUAC_HEADERSIZE);
            switch (rng() % 4) {
            case 0: bytes[at] = char(rng()); break;
            case 1: bytes[at] = char(bytes[at] ^ (1 << (rng() % 8))); break;
            case 2: bytes.erase(at, 1 + rng() % 4); break;
            default: bytes.insert(at, 1, char(rng())); break;
            }
            // Stops editing once only the header is left, since the next position would be taken
            // modulo zero; erase counts past the end are clamped by std::string.
            if (bytes.size() <= LUAC_HEADERSIZE) break;
        }
        // Every mutated chunk goes to load_and_run_chunk, and rounds for which it returns true are
        // counted as loaded.
        if (load_and_run_chunk(bytes.data(), bytes.size())) loaded++;
    }
    EXPECT_GT(loaded, 0); // some mutations (in constants and lines) keep a chunk loadable
}

} // namespace
