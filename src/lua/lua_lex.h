// The lexer: token codes, the lexer state and the calls the parser makes to read the
// token stream of a chunk.
#pragma once

#include "lua_object.h"
#include "lua_zio.h"

constexpr int FIRST_RESERVED = 257;

enum RESERVED {
    // reserved words
    TK_AND = FIRST_RESERVED,
    TK_BREAK,
    TK_DO,
    TK_ELSE,
    TK_ELSEIF,
    TK_END,
    TK_FALSE,
    TK_FOR,
    TK_FUNCTION,
    TK_GOTO,
    TK_IF,
    TK_IN,
    TK_LOCAL,
    TK_NIL,
    TK_NOT,
    TK_OR,
    TK_REPEAT,
    TK_RETURN,
    TK_THEN,
    TK_TRUE,
    TK_UNTIL,
    TK_WHILE,
    // other tokens
    TK_CONCAT,
    TK_DOTS,
    TK_EQ,
    TK_GE,
    TK_LE,
    TK_NE,
    TK_NE2,
    TK_DBCOLON,
    TK_EOS,
    TK_NUMBER,
    TK_NAME,
    TK_STRING,
    TK_PRINT,
    TK_EOL,
    TK_BXOR,
    TK_SHL,
    TK_SHR,
    TK_LSHR,
    TK_ROTL,
    TK_ROTR,
    TK_ADDEQ,
    TK_SUBEQ,
    TK_MULEQ,
    TK_DIVEQ,
    TK_MODEQ,
    TK_POWEQ,
    TK_IDIVEQ,
    TK_BANDEQ,
    TK_BOREQ,
    TK_BXOREQ,
    TK_SHLEQ,
    TK_SHREQ,
    TK_LSHREQ,
    TK_ROTLEQ,
    TK_ROTREQ,
    TK_CONCATEQ
};

constexpr int NUM_RESERVED = TK_WHILE - FIRST_RESERVED + 1;
static_assert(NUM_RESERVED == 22 && TK_CONCATEQ == 314, "fixed token codes");

struct SemInfo {
    lua_Number r;
    TString* ts;
};

struct Token {
    int token;
    SemInfo seminfo;
};

struct FuncState;

struct LexState {
    int current;    // current input byte, or EOZ
    int linenumber; // input line counter
    int linestart;  // no token read yet on the current line
    int eolpending; // deliver the next line break as TK_EOL
    int lastline;   // line of the last token consumed
    int parendepth; // parenthesis depth for the one-line if and while
    Token t;
    Token lookahead;
    // Anchors every string the lexer hands out for the whole compilation: a token or a name
    // the parser holds outlives the function it was read in.
    Table* h;
    FuncState* fs;
    lua_State* L;
    ZIO* z;
    Mbuffer* buff;
    Dyndata* dyd;
    TString* source;
    TString* envn;
    char decpoint;
};

void luaX_init(lua_State* L);
void luaX_setinput(lua_State* L, LexState* ls, ZIO* z, TString* source, int firstchar);
TString* luaX_newstring(LexState* ls, const char* str, size_t l);
void luaX_next(LexState* ls);
int luaX_lookahead(LexState* ls);
int luaX_trackbraces(LexState* ls);
[[noreturn]] void luaX_syntaxerror(LexState* ls, const char* msg);
const char* luaX_token2str(LexState* ls, int token);
