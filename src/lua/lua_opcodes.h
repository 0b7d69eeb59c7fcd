// The instruction set: the 32-bit instruction word, its field accessors and the 53
// opcodes with their operand modes, shared by the code generator and the virtual machine.
#pragma once

#include "lua_object.h"

// Field layout: OP bits 0-5, A bits 6-13, C bits 14-22, B bits 23-31; Bx and sBx bits
// 14-31; Ax bits 6-31.
enum OpMode { iABC, iABx, iAsBx, iAx };

// The widths fill the 32-bit word exactly, 6 + 8 + 9 + 9; Bx spans 18 bits and Ax 26, and each
// position below is the sum of the widths beneath it.
constexpr int SIZE_C = 9;
constexpr int SIZE_B = 9;
constexpr int SIZE_Bx = SIZE_C + SIZE_B;
constexpr int SIZE_A = 8;
constexpr int SIZE_Ax = SIZE_C + SIZE_B + SIZE_A;
constexpr int SIZE_OP = 6;
constexpr int POS_OP = 0;
constexpr int POS_A = POS_OP + SIZE_OP;
constexpr int POS_C = POS_A + SIZE_A;
constexpr int POS_B = POS_C + SIZE_C;
constexpr int POS_Bx = POS_C;
constexpr int POS_Ax = POS_A;

// MAXARG_Bx is 262143 and MAXARG_sBx 131071; sBx is stored with 131071 added, so it spans -131071
// to 131072, and a stored 131070 reads back as -1.
constexpr int MAXARG_Bx = (1 << SIZE_Bx) - 1;
constexpr int MAXARG_sBx = MAXARG_Bx >> 1;
constexpr int MAXARG_Ax = (1 << SIZE_Ax) - 1;
constexpr int MAXARG_A = (1 << SIZE_A) - 1;
constexpr int MAXARG_B = (1 << SIZE_B) - 1;
constexpr int MAXARG_C = (1 << SIZE_C) - 1;

// n ones starting at bit p: mask1(9, 14) is 0x7FC000, the C field. n must lie in 1 to 32, since a
// right shift by 32 is undefined.
inline constexpr uint32_t mask1(int n, int p) {
    return ((~uint32_t(0)) >> (32 - n)) << p;
}
inline constexpr uint32_t mask0(int n, int p) {
    return ~mask1(n, p);
}

// The enumerator order fixes each opcode's number, which indexes luaP_opnames and luaP_opmodes and
// is stored in the 6-bit OP field, so at most 64 opcodes fit.
enum OpCode {
    OP_MOVE,
    OP_LOADK,
    OP_LOADKX,
    OP_LOADBOOL,
    OP_LOADNIL,
    OP_GETUPVAL,
    OP_GETTABUP,
    OP_GETTABLE,
    OP_SETTABUP,
    OP_SETUPVAL,
    OP_SETTABLE,
    OP_NEWTABLE,
    OP_SELF,
    OP_ADD,
    OP_SUB,
    OP_MUL,
    OP_DIV,
    OP_MOD,
    OP_POW,
    OP_Q6BAND,
    OP_Q6BOR,
    OP_Q6BXOR,
    OP_Q6SHL,
    OP_Q6SHR,
    OP_Q6LSHR,
    OP_Q6ROTL,
    OP_Q6ROTR,
    OP_Q6BNOT,
    OP_Q6IDIV,
    OP_Q6PEEK,
    OP_Q6PEEK2,
    OP_Q6PEEK4,
    OP_UNM,
    OP_NOT,
    OP_LEN,
    OP_CONCAT,
    OP_JMP,
    OP_EQ,
    OP_LT,
    OP_LE,
    OP_TEST,
    OP_TESTSET,
    OP_CALL,
    OP_TAILCALL,
    OP_RETURN,
    OP_FORLOOP,
    OP_FORPREP,
    OP_TFORCALL,
    OP_TFORLOOP,
    OP_SETLIST,
    OP_CLOSURE,
    OP_VARARG,
    OP_EXTRAARG
};

constexpr int NUM_OPCODES = int(OP_EXTRAARG) + 1;

inline OpCode GET_OPCODE(Instruction i) {
    return OpCode((i >> POS_OP) & mask1(SIZE_OP, 0));
}
// The new value is masked to the field before it is merged, so stray high bits of o are dropped
// instead of spilling into A; every other field is kept.
inline void SET_OPCODE(Instruction& i, int o) {
    i = (i & mask0(SIZE_OP, POS_OP)) | ((Instruction(o) << POS_OP) & mask1(SIZE_OP, POS_OP));
}
// Fields read back unsigned: a 9-bit field gives 0 to 511.
inline int getarg(Instruction i, int pos, int size) {
    return int((i >> pos) & mask1(size, 0));
}
inline void setarg(Instruction& i, int v, int pos, int size) {
    i = (i & mask0(size, pos)) | ((Instruction(v) << pos) & mask1(size, pos));
}
inline int GETARG_A(Instruction i) {
    return getarg(i, POS_A, SIZE_A);
}
inline void SETARG_A(Instruction& i, int v) {
    setarg(i, v, POS_A, SIZE_A);
}
inline int GETARG_B(Instruction i) {
    return getarg(i, POS_B, SIZE_B);
}
inline void SETARG_B(Instruction& i, int v) {
    setarg(i, v, POS_B, SIZE_B);
}
inline int GETARG_C(Instruction i) {
    return getarg(i, POS_C, SIZE_C);
}
inline void SETARG_C(Instruction& i, int v) {
    setarg(i, v, POS_C, SIZE_C);
}
inline int GETARG_Bx(Instruction i) {
    return getarg(i, POS_Bx, SIZE_Bx);
}
inline void SETARG_Bx(Instruction& i, int v) {
    setarg(i, v, POS_Bx, SIZE_Bx);
}
inline int GETARG_Ax(Instruction i) {
    return getarg(i, POS_Ax, SIZE_Ax);
}
inline void SETARG_Ax(Instruction& i, int v) {
    setarg(i, v, POS_Ax, SIZE_Ax);
}
inline int GETARG_sBx(Instruction i) {
    return GETARG_Bx(i) - MAXARG_sBx;
}
inline void SETARG_sBx(Instruction& i, int b) {
    SETARG_Bx(i, b + MAXARG_sBx);
}

// These builders do not mask their arguments: a value wider than its field spills into the fields
// above it, so callers must pass values already in range.
inline constexpr Instruction CREATE_ABC(int o, int a, int b, int c) {
    return (Instruction(o) << POS_OP) | (Instruction(a) << POS_A) | (Instruction(b) << POS_B) |
           (Instruction(c) << POS_C);
}
inline constexpr Instruction CREATE_ABx(int o, int a, int bc) {
    return (Instruction(o) << POS_OP) | (Instruction(a) << POS_A) | (Instruction(bc) << POS_Bx);
}
inline constexpr Instruction CREATE_Ax(int o, int a) {
    return (Instruction(o) << POS_OP) | (Instruction(a) << POS_Ax);
}

// RK operands: bit 8 set names constant (x - 256).
constexpr int BITRK = 1 << (SIZE_B - 1);
// An RK operand with bit 8 (BITRK, 256) set names constant x - 256, else a register: 300 is
// constant 44 and 5 is register 5. Only constants 0 to 255 can be named this way.
inline constexpr bool ISK(int x) {
    return (x & BITRK) != 0;
}
inline constexpr int INDEXK(int r) {
    return r & ~BITRK;
}
constexpr int MAXINDEXRK = BITRK - 1;
inline constexpr int RKASK(int x) {
    return x | BITRK;
}

constexpr int NO_REG = MAXARG_A; // an invalid register that fits in 8 bits

// Operand modes: bit 7 test, bit 6 sets A, bits 4-5 B mode, bits 2-3 C mode, bits 0-1 format.
enum OpArgMask { OpArgN, OpArgU, OpArgR, OpArgK };

extern const lu_byte luaP_opmodes[NUM_OPCODES];
extern const char* const luaP_opnames[NUM_OPCODES + 1];

// m is an opcode number and indexes luaP_opmodes without a check, so it must be below NUM_OPCODES.
inline OpMode getOpMode(int m) {
    return OpMode(luaP_opmodes[m] & 3);
}
inline OpArgMask getBMode(int m) {
    return OpArgMask((luaP_opmodes[m] >> 4) & 3);
}
inline OpArgMask getCMode(int m) {
    return OpArgMask((luaP_opmodes[m] >> 2) & 3);
}
inline bool testAMode(int m) {
    return (luaP_opmodes[m] & (1 << 6)) != 0;
}
inline bool testTMode(int m) {
    return (luaP_opmodes[m] & (1 << 7)) != 0;
}

// A table constructor emits a SETLIST after each 50 positional items, so at most 50 such values
// wait in registers at once.
constexpr int LFIELDS_PER_FLUSH = 50; // list items per SETLIST
