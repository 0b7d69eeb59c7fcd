// The parser's records shared with the code generator: expression descriptions, the
// per-function compile state and the operator enumerations.
#pragma once

#include "lua_lex.h"
#include "lua_zio.h"

enum expkind {
    VVOID, // no value
    VNIL,
    VTRUE,
    VFALSE,
    VK,         // info = constant index
    VKNUM,      // nval = the 16.16 value
    VNONRELOC,  // info = result register
    VLOCAL,     // info = local register
    VUPVAL,     // info = upvalue index
    VINDEXED,   // ind.t = table register or upvalue, ind.idx = RK key, ind.vt = VLOCAL or VUPVAL
    VJMP,       // info = the comparison's jump
    VRELOCABLE, // info = instruction whose A can still be set
    VCALL,      // info = the call instruction
    VVARARG     // info = the vararg instruction
};

struct expdesc {
    expkind k;
    union {
        struct {
            short idx;
            lu_byte t;
            lu_byte vt;
        } ind;
        int info;
        lua_Number nval;
    } u;
    int t; // jumps out when true
    int f; // jumps out when false
};

struct BlockCnt;

struct FuncState {
    Proto* f;
    Table* h; // finds the function's constants again
    FuncState* prev;
    LexState* ls;
    BlockCnt* bl;
    int pc;
    int lasttarget;
    int jpc; // jumps pending to the next instruction
    int nk;
    int np;
    int firstlocal;
    short nlocvars;
    lu_byte nactvar;
    lu_byte nups;
    lu_byte freereg;
};

// Binary operators; the value indexes the priority table, and value + 13 is the opcode
// of the arithmetic, bitwise and shift operators.
enum BinOpr {
    OPR_ADD = 0,
    OPR_SUB = 1,
    OPR_MUL = 2,
    OPR_DIV = 3,
    OPR_MOD = 4,
    OPR_POW = 5,
    OPR_BAND = 6,
    OPR_BOR = 7,
    OPR_BXOR = 8,
    OPR_SHL = 9,
    OPR_SHR = 10,
    OPR_LSHR = 11,
    OPR_ROTL = 12,
    OPR_ROTR = 13,
    OPR_IDIV = 15,
    OPR_CONCAT = 19,
    OPR_EQ = 20,
    OPR_LT = 21,
    OPR_LE = 22,
    OPR_NE = 23,
    OPR_GT = 24,
    OPR_GE = 25,
    OPR_AND = 26,
    OPR_OR = 27,
    OPR_NOBINOPR = 28
};

enum UnOpr {
    OPR_MINUS = 0,
    OPR_NOT = 1,
    OPR_LEN = 2,
    OPR_BNOT = 14,
    OPR_PEEK = 16,
    OPR_PEEK2 = 17,
    OPR_PEEK4 = 18,
    OPR_NOUNOPR = 19
};

constexpr int UNARY_PRIORITY = 18;

LClosure* luaY_parser(lua_State* L, ZIO* z, Mbuffer* buff, Dyndata* dyd, const char* name, int firstchar);
