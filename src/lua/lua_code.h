// The code generator: the luaK_ operations the parser drives to emit instructions.
#pragma once

#include "lua_opcodes.h"
#include "lua_parser.h"

// NO_JUMP is -1, which no instruction index can equal, because indices into f->code start at 0.
constexpr int NO_JUMP = -1;

// Returns a reference to the instruction whose index is stored in e->u.info, so callers can patch
// it in place. It is only meaningful for an expdesc whose u.info holds a code index.
inline Instruction& getcode(FuncState* fs, const expdesc* e) {
    return fs->f->code[e->u.info];
}

int luaK_code(FuncState* fs, Instruction i);
int luaK_codeABC(FuncState* fs, OpCode o, int a, int b, int c);
int luaK_codeABx(FuncState* fs, OpCode o, int a, unsigned int bc);
// The signed operand is stored with a bias of MAXARG_sBx so that it fits the unsigned Bx field.
// For example, sbx = -1 is stored as MAXARG_sBx - 1 and sbx = 0 as MAXARG_sBx. Callers must keep
// sbx + MAXARG_sBx non-negative and within Bx.
inline int luaK_codeAsBx(FuncState* fs, OpCode o, int a, int sbx) {
    return luaK_codeABx(fs, o, a, unsigned(sbx + MAXARG_sBx));
}
int luaK_codek(FuncState* fs, int reg, int k);
void luaK_fixline(FuncState* fs, int line);
void luaK_nil(FuncState* fs, int from, int n);
void luaK_reserveregs(FuncState* fs, int n);
void luaK_checkstack(FuncState* fs, int n);
int luaK_stringK(FuncState* fs, TString* s);
int luaK_numberK(FuncState* fs, lua_Number r);
void luaK_dischargevars(FuncState* fs, expdesc* e);
int luaK_exp2anyreg(FuncState* fs, expdesc* e);
void luaK_exp2anyregup(FuncState* fs, expdesc* e);
void luaK_exp2nextreg(FuncState* fs, expdesc* e);
void luaK_exp2val(FuncState* fs, expdesc* e);
int luaK_exp2RK(FuncState* fs, expdesc* e);
void luaK_self(FuncState* fs, expdesc* e, expdesc* key);
void luaK_indexed(FuncState* fs, expdesc* t, expdesc* k);
void luaK_goiftrue(FuncState* fs, expdesc* e);
void luaK_goiffalse(FuncState* fs, expdesc* e);
void luaK_storevar(FuncState* fs, expdesc* var, expdesc* e);
void luaK_setreturns(FuncState* fs, expdesc* e, int nresults);
void luaK_setoneret(FuncState* fs, expdesc* e);
// LUA_MULTRET asks for every result the call or vararg produces rather than a fixed count.
inline void luaK_setmultret(FuncState* fs, expdesc* e) {
    luaK_setreturns(fs, e, LUA_MULTRET);
}
int luaK_jump(FuncState* fs);
void luaK_ret(FuncState* fs, int first, int nret);
void luaK_patchlist(FuncState* fs, int list, int target);
void luaK_patchtohere(FuncState* fs, int list);
void luaK_patchclose(FuncState* fs, int list, int level);
void luaK_concat(FuncState* fs, int* l1, int l2);
int luaK_getlabel(FuncState* fs);
void luaK_prefix(FuncState* fs, UnOpr op, expdesc* v, int line);
void luaK_infix(FuncState* fs, BinOpr op, expdesc* v);
void luaK_posfix(FuncState* fs, BinOpr op, expdesc* v1, expdesc* v2, int line);
void luaK_setlist(FuncState* fs, int base, int nelems, int tostore);
