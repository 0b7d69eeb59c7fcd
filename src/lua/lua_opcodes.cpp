// The opcode table: names and operand-mode bytes of the 53 instructions.
#include "lua_opcodes.h"

// Indexed by OpCode value, so the names must keep the exact order of the enum; the extra last slot
// holds a null pointer after the 53 names.
const char* const luaP_opnames[NUM_OPCODES + 1] = {
    "MOVE",     "LOADK",    "LOADKX",   "LOADBOOL", "LOADNIL", "GETUPVAL", "GETTABUP", "GETTABLE", "SETTABUP",
    "SETUPVAL", "SETTABLE", "NEWTABLE", "SELF",     "ADD",     "SUB",      "MUL",      "DIV",      "MOD",
    "POW",      "Q6BAND",   "Q6BOR",    "Q6BXOR",   "Q6SHL",   "Q6SHR",    "Q6LSHR",   "Q6ROTL",   "Q6ROTR",
    "Q6BNOT",   "Q6IDIV",   "Q6PEEK",   "Q6PEEK2",  "Q6PEEK4", "UNM",      "NOT",      "LEN",      "CONCAT",
    "JMP",      "EQ",       "LT",       "LE",       "TEST",    "TESTSET",  "CALL",     "TAILCALL", "RETURN",
    "FORLOOP",  "FORPREP",  "TFORCALL", "TFORLOOP", "SETLIST", "CLOSURE",  "VARARG",   "EXTRAARG", nullptr};

// One mode byte per opcode, matched to its opcode by position alone and read through getOpMode,
// getBMode, getCMode, testAMode and testTMode; an opcode inserted into the enum needs its byte
// inserted at the same place here.
const lu_byte luaP_opmodes[NUM_OPCODES] = {
    0x60, 0x71, 0x41, 0x54, 0x50, 0x50, 0x5C, 0x6C, 0x3C, 0x10, 0x3C, 0x54, 0x6C, // MOVE..SELF
    0x7C, 0x7C, 0x7C, 0x7C, 0x7C, 0x7C,                                           // ADD..POW
    0x7C, 0x7C, 0x7C, 0x7C, 0x7C, 0x7C, 0x7C, 0x7C,                               // Q6BAND..Q6ROTR
    0x60, 0x7C, 0x60, 0x60, 0x60,                                                 // Q6BNOT..Q6PEEK4
    0x60, 0x60, 0x60, 0x68, 0x22,                                                 // UNM..JMP
    0xBC, 0xBC, 0xBC, 0x84, 0xE4,                                                 // EQ..TESTSET
    0x54, 0x54, 0x10, 0x62, 0x62, 0x04, 0x62, 0x14, 0x51, 0x50, 0x17};            // CALL..EXTRAARG

// Moving an opcode, or adding one, ahead of any of these three stops the build.
static_assert(OP_Q6BAND == 19 && OP_UNM == 32 && OP_EXTRAARG == 52, "opcode numbering");
