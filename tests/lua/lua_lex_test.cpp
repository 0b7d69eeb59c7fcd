// The lexer: token codes and texts, the console's operators, comments, escapes, numerals,
// line counting and the end-of-line token.
#include "lua_disasm.h"
#include "lua_do.h"
#include "lua_lex.h"
#include "lua_parser.h"
#include "lua_string.h"
#include "lua_table.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// Frees the block when the new size is zero and reallocates it otherwise; unlike a counting
// allocator it keeps no tally and never fails on purpose.
void* test_alloc(void*, void* block, size_t, size_t size) {
    if (size == 0) {
        free(block);
        return nullptr;
    }
    return realloc(block, size);
}

// Carries the input and the collected results through luaD_rawrunprotected, which passes only a
// void pointer, so tokens read before an error are still there for lex to return.
struct lex_job {
    std::string source;
    bool eolpending = false; // as the parser sets it for a one-line form
    std::vector<int> tokens;
    std::vector<lua_Number> numbers;
    std::vector<std::string> strings;
    Mbuffer buff;
    Dyndata dyd;
    // Set by read_job, which hands over the whole source on its first call and returns null after
    // that to mark the end of input.
    bool read = false;
};

const char* read_job(lua_State*, void* data, size_t* size) {
    auto* job = static_cast<lex_job*>(data);
    if (job->read) return nullptr;
    job->read = true;
    *size = job->source.size();
    return job->source.data();
}

// Runs inside the protected call, so any lexer error unwinds out of it; the table ls.h is pushed
// on the stack so the stack holds a reference to it while lexing.
void run_lexer(lua_State* L, void* data) {
    auto* job = static_cast<lex_job*>(data);
    ZIO z;
    luaZ_init(L, &z, read_job, job);
    LexState ls;
    ls.h = luaH_new(L);
    sethvalue2s(L, L->top, ls.h);
    incr_top(L);
    ls.buff = &job->buff;
    ls.dyd = &job->dyd;
    // luaX_setinput receives the first character already read; eolpending is set only after it, so
    // the job's value is what the first luaX_next sees.
    luaX_setinput(L, &ls, &z, luaS_new(L, "=src"), zgetc(&z));
    ls.eolpending = job->eolpending;
    // Every token is recorded, the final TK_EOS included; numerals and string or name texts go to
    // their own vectors, so tests match them by position among those kinds only.
    do {
        luaX_next(&ls);
        job->tokens.push_back(ls.t.token);
        if (ls.t.token == TK_NUMBER) job->numbers.push_back(ls.t.seminfo.r);
        if (ls.t.token == TK_STRING || ls.t.token == TK_NAME)
            job->strings.push_back(std::string(getstr(ls.t.seminfo.ts), ls.t.seminfo.ts->len));
    } while (ls.t.token != TK_EOS);
}

// Tokens of a text, or the error message.
struct lexed {
    std::vector<int> tokens;
    std::vector<lua_Number> numbers;
    std::vector<std::string> strings;
    std::string error;
};

// Each call gets a fresh state, so nothing from one test's strings or buffers reaches another.
lexed lex(const std::string& source, bool eolpending = false) {
    lua_State* L = lua_newstate(test_alloc, nullptr);
    lua_gc(L, LUA_GCSTOP, 0); // the source name is held only by the lexer here
    lex_job job;
    job.source = source;
    job.eolpending = eolpending;
    luaZ_initbuffer(L, &job.buff);
    job.dyd = {};
    lexed out;
    // On failure the message is on top of the stack, and it is copied before lua_close frees it;
    // on success error stays empty.
    if (luaD_rawrunprotected(L, run_lexer, &job) != LUA_OK) out.error = lua_tolstring(L, -1, nullptr);
    luaZ_freebuffer(L, &job.buff);
    lua_close(L);
    out.tokens = job.tokens;
    out.numbers = job.numbers;
    out.strings = job.strings;
    return out;
}

// Symbols, reserved words and single characters come back quoted, token classes come back in angle
// brackets, and TK_PRINT and some compound assignments come back bare.
TEST(Lexer, TokenTexts) {
    lua_State* L = lua_newstate(test_alloc, nullptr);
    LexState ls{};
    ls.L = L;
    struct Case {
        int token;
        const char* text;
    } cases[] = {
        {TK_EOL, "<eol>"},   {TK_SHL, "'<<'"},     {TK_ADDEQ, "+="},   {'@', "'@'"},
        {TK_END, "'end'"},   {TK_NE, "'~='"},      {TK_NE2, "'!='"},   {TK_EOS, "<eof>"},
        {TK_PRINT, "?"},     {TK_ROTR, "'>><'"},   {TK_IDIVEQ, "\\="}, {TK_CONCATEQ, "..="},
        {TK_NAME, "<name>"}, {TK_DBCOLON, "'::'"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(luaX_token2str(&ls, c.token), c.text) << c.token;
    lua_close(L);
}

// The cases show '?' becomes TK_PRINT only when nothing but blanks or a comment spanning a newline
// precede it on its line, and that "//" starts a comment rather than being an operator.
TEST(Lexer, OperatorsAndComments) {
    struct Case {
        const char* source;
        std::vector<int> tokens;
    } cases[] = {
        {"a<<>=b", {TK_NAME, TK_ROTLEQ, TK_NAME, TK_EOS}},
        {"a>>>b a>><b a>>b a<<b a<<>b",
         {TK_NAME, TK_LSHR, TK_NAME, TK_NAME, TK_ROTR, TK_NAME, TK_NAME, TK_SHR, TK_NAME, TK_NAME, TK_SHL,
          TK_NAME, TK_NAME, TK_ROTL, TK_NAME, TK_EOS}},
        {">>>= >><= >>= <<= ^^= ^^ ^= ..= \\= |= &=",
         {TK_LSHREQ, TK_ROTREQ, TK_SHREQ, TK_SHLEQ, TK_BXOREQ, TK_BXOR, TK_POWEQ, TK_CONCATEQ, TK_IDIVEQ,
          TK_BOREQ, TK_BANDEQ, TK_EOS}},
        {"a~b a!b a!=b", {TK_NAME, '~', TK_NAME, TK_NAME, '!', TK_NAME, TK_NAME, TK_NE2, TK_NAME, TK_EOS}},
        {"x//y", {TK_NAME, TK_EOS}},
        {"x/=y", {TK_NAME, TK_DIVEQ, TK_NAME, TK_EOS}},
        {"@a$b%c\\d", {'@', TK_NAME, '$', TK_NAME, '%', TK_NAME, '\\', TK_NAME, TK_EOS}},
        {"?x", {TK_PRINT, TK_NAME, TK_EOS}},
        {"  \t?x", {TK_PRINT, TK_NAME, TK_EOS}},
        {"a=1 ?x", {TK_NAME, '=', TK_NUMBER, '?', TK_NAME, TK_EOS}},
        {"--[[c]] ?x", {'?', TK_NAME, TK_EOS}},
        {"-- c\n?x", {TK_PRINT, TK_NAME, TK_EOS}},
        {"--[[a\nb]] ?x", {TK_PRINT, TK_NAME, TK_EOS}},
        {"?a\n\nb", {TK_PRINT, TK_NAME, TK_EOL, TK_NAME, TK_EOS}},
        {"?a -- note\nb", {TK_PRINT, TK_NAME, TK_EOL, TK_NAME, TK_EOS}},
        {"[[x\ny]] [==[z]==] [", {TK_STRING, TK_STRING, '[', TK_EOS}},
        {"\x1e\x80\xff", {TK_NAME, TK_EOS}},
        {"a1_\x1f", {TK_NAME, TK_EOS}},
    };
    for (const Case& c : cases) {
        lexed l = lex(c.source);
        EXPECT_EQ(l.error, "") << c.source;
        EXPECT_EQ(l.tokens, c.tokens) << c.source;
    }
    // With eolpending already set, the two newlines still give a single TK_EOL.
    lexed eol = lex("a\n\nb", true);
    EXPECT_EQ(eol.tokens, (std::vector<int>{TK_NAME, TK_EOL, TK_NAME, TK_EOS}));
}

// Expected numbers are raw values with 16 fraction bits: 3 is 0x30000 and 0x1F.8 (31.5) is
// 0x1F8000, while 1e5 and 32768 keep only the low 32 bits of their scaled values.
TEST(Lexer, NumbersAndStrings) {
    lexed l = lex("0x1F.8 0b101 .5 1e5 3 0x.8 32768");
    EXPECT_EQ(l.error, "");
    EXPECT_EQ(l.numbers, (std::vector<lua_Number>{0x1F8000, 0x50000, 0x8000, lua_Number(0x86A00000), 0x30000,
                                                  0x8000, lua_Number(0x80000000)}));
    // No sign belongs to a numeral: "1e+5" is the malformed numeral "1e", then '+'.
    EXPECT_EQ(lex("1e+5").error, "src:1: malformed number near '1e'");

    // Escapes \* through \^ give bytes 1 to 6, both \65 and \x41 give 'A', \z skips the blanks and
    // newline after it, and the long string drops its leading newline.
    l = lex("'\\*\\#\\-\\|\\+\\^' \"\\65\\x41\\z  \n  b\\\nc\" [[\nline]]");
    EXPECT_EQ(l.error, "");
    EXPECT_EQ(l.strings, (std::vector<std::string>{"\x01\x02\x03\x04\x05\x06", "AAb\nc", "line"}));
}

TEST(Lexer, Errors) {
    struct Case {
        const char* source;
        const char* message;
    } cases[] = {
        {"1..2", "src:1: malformed number near '1..2'"},
        {"x = '\\256'", "src:1: decimal escape too large near '\\256'"},
        {"x = '\\x4g'", "src:1: hexadecimal digit expected near '\\x4g'"},
        {"x = '\\q'", "src:1: invalid escape sequence near '\\q'"},
        {"x = 'ab\n'", "src:1: unfinished string near ''ab'"},
        {"x = 'ab", "src:1: unfinished string near <eof>"},
        {"x = [[ab", "src:1: unfinished long string near <eof>"},
        {"--[[ab\n", "src:2: unfinished long comment near <eof>"},
        {"x = [==x", "src:1: invalid long string delimiter near '[=='"},
        {"\n\n\n\n\n\n\n\n\n\n\n'x", "src:12: unfinished string near <eof>"},
        {"\r\n\r\n\n\n'x", "src:5: unfinished string near <eof>"},
    };
    // Each message carries the chunk name "src" that run_lexer gives as "=src".
    for (const Case& c : cases)
        EXPECT_EQ(lex(c.source).error, c.message) << c.source;
}

} // namespace
