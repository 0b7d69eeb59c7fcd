// The code generator: emits instructions for the parser, keeps the jump lists, the
// registers and the constant table, and folds constant arithmetic.
#include "lua_code.h"

#include "lua_do.h"
#include "lua_gc.h"
#include "lua_mem.h"
#include "lua_string.h"
#include "lua_table.h"

#include <cstdlib>

constexpr int MAXSTACK = 250; // registers of one function, with room for the call frame

static inline bool hasjumps(const expdesc* e) {
    return e->t != e->f;
}

// Only a plain numeric constant with no pending jumps can be folded or kept as an immediate.
static inline bool isnumeral(const expdesc* e) {
    return e->k == VKNUM && e->t == NO_JUMP && e->f == NO_JUMP;
}

void luaK_nil(FuncState* fs, int from, int n) {
    int l = from + n - 1;          // last register to set
    // Worked: a previous LOADNIL with A = 0 and B = 1 covers registers 0..1. A new from = 2, n = 1
    // gives l = 2, which touches that range, so the previous instruction is widened to B = 2 and
    // nothing new is emitted.
    if (fs->pc > fs->lasttarget) { // no jump lands here, so the previous instruction may absorb it
        Instruction* previous = &fs->f->code[fs->pc - 1];
        if (GET_OPCODE(*previous) == OP_LOADNIL) {
            int pfrom = GETARG_A(*previous);
            int pl = pfrom + GETARG_B(*previous);
            // True when the two ranges overlap or are adjacent.
            if ((pfrom <= from && from <= pl + 1) || (from <= pfrom && pfrom <= l + 1)) {
                if (pfrom < from) from = pfrom;
                if (pl > l) l = pl;
                SETARG_A(*previous, from);
                SETARG_B(*previous, l - from);
                return;
            }
        }
    }
    // B holds the count minus one, so n must be at least 1.
    luaK_codeABC(fs, OP_LOADNIL, from, n - 1, 0);
}

// ---- jumps ----

int luaK_jump(FuncState* fs) {
    int jpc = fs->jpc; // pending jumps to here now go to wherever this one goes
    fs->jpc = NO_JUMP;
    // The new jump begins a list whose NO_JUMP offset marks its end. Concatenating the pending
    // list makes all of them one list for the caller to patch.
    int j = luaK_codeAsBx(fs, OP_JMP, 0, NO_JUMP);
    luaK_concat(fs, &j, jpc);
    return j;
}

void luaK_ret(FuncState* fs, int first, int nret) {
    // With nret = LUA_MULTRET, B becomes 0.
    luaK_codeABC(fs, OP_RETURN, first, nret + 1, 0);
}

static int condjump(FuncState* fs, OpCode op, int a, int b, int c) {
    luaK_codeABC(fs, op, a, b, c);
    return luaK_jump(fs);
}

static void fixjump(FuncState* fs, int pc, int dest) {
    Instruction* jmp = &fs->f->code[pc];
    // Offsets count from the instruction after the jump: a jump at 10 to 14 stores 3.
    int offset = dest - (pc + 1);
    if (std::abs(offset) > MAXARG_sBx) luaX_syntaxerror(fs->ls, "control structure too long");
    SETARG_sBx(*jmp, offset);
}

int luaK_getlabel(FuncState* fs) {
    // Marking a label records that a jump may land here, which stops luaK_nil from merging into
    // the instruction before it.
    fs->lasttarget = fs->pc;
    return fs->pc;
}

static int getjump(FuncState* fs, int pc) {
    int offset = GETARG_sBx(fs->f->code[pc]);
    // Jump lists are threaded through the offset fields: each jump points to the next one until an
    // offset of NO_JUMP.
    return offset == NO_JUMP ? NO_JUMP : pc + 1 + offset;
}

// The instruction that controls a jump: the test before it, if there is one.
static Instruction* getjumpcontrol(FuncState* fs, int pc) {
    Instruction* pi = &fs->f->code[pc];
    // condjump emits a test-mode instruction right before its jump, and that test is what patching
    // has to change.
    if (pc >= 1 && testTMode(GET_OPCODE(*(pi - 1)))) return pi - 1;
    return pi;
}

static bool need_value(FuncState* fs, int list) {
    for (; list != NO_JUMP; list = getjump(fs, list))
        if (GET_OPCODE(*getjumpcontrol(fs, list)) != OP_TESTSET) return true;
    return false;
}

static bool patchtestreg(FuncState* fs, int node, int reg) {
    Instruction* i = getjumpcontrol(fs, node);
    if (GET_OPCODE(*i) != OP_TESTSET) return false;
    // When reg is NO_REG or already the tested register, the copy is pointless, so the TESTSET
    // becomes a TEST on its source.
    if (reg != NO_REG && reg != GETARG_B(*i))
        SETARG_A(*i, reg);
    else
        *i = CREATE_ABC(OP_TEST, GETARG_B(*i), 0, GETARG_C(*i)); // the value is not needed
    // A false result sends the jump to the default target in patchlistaux.
    return true;
}

static void removevalues(FuncState* fs, int list) {
    for (; list != NO_JUMP; list = getjump(fs, list))
        patchtestreg(fs, list, NO_REG);
}

static void patchlistaux(FuncState* fs, int list, int vtarget, int reg, int dtarget) {
    while (list != NO_JUMP) {
        // The link is read first because fixjump overwrites the offset that holds it.
        int next = getjump(fs, list);
        if (patchtestreg(fs, list, reg))
            fixjump(fs, list, vtarget);
        else
            fixjump(fs, list, dtarget);
        list = next;
    }
}

static void dischargejpc(FuncState* fs) {
    // Jumps pending to the current pc get their final offsets here, with their values discarded.
    patchlistaux(fs, fs->jpc, fs->pc, NO_REG, fs->pc);
    fs->jpc = NO_JUMP;
}

void luaK_patchlist(FuncState* fs, int list, int target) {
    // No instruction exists yet at pc, so the list waits in jpc and is fixed when luaK_code emits
    // the next one.
    if (target == fs->pc)
        luaK_patchtohere(fs, list);
    else
        patchlistaux(fs, list, target, NO_REG, target);
}

void luaK_patchclose(FuncState* fs, int list, int level) {
    level++; // A = 0 means "close nothing"
    while (list != NO_JUMP) {
        int next = getjump(fs, list);
        SETARG_A(fs->f->code[list], level);
        list = next;
    }
}

void luaK_patchtohere(FuncState* fs, int list) {
    luaK_getlabel(fs);
    luaK_concat(fs, &fs->jpc, list);
}

// Appends l2 by walking to the last jump of *l1 and linking it to l2.
void luaK_concat(FuncState* fs, int* l1, int l2) {
    if (l2 == NO_JUMP) return;
    if (*l1 == NO_JUMP) {
        *l1 = l2;
        return;
    }
    int list = *l1;
    for (int next; (next = getjump(fs, list)) != NO_JUMP;)
        list = next;
    fixjump(fs, list, l2);
}

// ---- emitting ----

int luaK_code(FuncState* fs, Instruction i) {
    Proto* f = fs->f;
    dischargejpc(fs); // pending jumps land on this instruction
    // code and lineinfo grow in step and are both indexed by pc.
    luaM_growvector(fs->ls->L, f->code, fs->pc, f->sizecode, MAX_INT, "opcodes");
    f->code[fs->pc] = i;
    luaM_growvector(fs->ls->L, f->lineinfo, fs->pc, f->sizelineinfo, MAX_INT, "opcodes");
    f->lineinfo[fs->pc] = fs->ls->lastline;
    return fs->pc++;
}

int luaK_codeABC(FuncState* fs, OpCode o, int a, int b, int c) {
    return luaK_code(fs, CREATE_ABC(o, a, b, c));
}

int luaK_codeABx(FuncState* fs, OpCode o, int a, unsigned int bc) {
    return luaK_code(fs, CREATE_ABx(o, a, int(bc)));
}

static int codeextraarg(FuncState* fs, int a) {
    return luaK_code(fs, CREATE_Ax(OP_EXTRAARG, a));
}

int luaK_codek(FuncState* fs, int reg, int k) {
    // Indices up to MAXARG_Bx fit in LOADK. Larger ones use LOADKX with Bx 0 and put the index in
    // the following EXTRAARG.
    if (k <= MAXARG_Bx) return luaK_codeABx(fs, OP_LOADK, reg, unsigned(k));
    int p = luaK_codeABx(fs, OP_LOADKX, reg, 0);
    codeextraarg(fs, k);
    return p;
}

void luaK_fixline(FuncState* fs, int line) {
    // Used by codearith so an operator instruction reports the operator's line rather than the
    // last token read.
    fs->f->lineinfo[fs->pc - 1] = line;
}

void luaK_checkstack(FuncState* fs, int n) {
    int newstack = fs->freereg + n;
    if (newstack > fs->f->maxstacksize) {
        if (newstack >= MAXSTACK) luaX_syntaxerror(fs->ls, "function or expression too complex");
        // maxstacksize is an lu_byte, which the MAXSTACK check keeps in range.
        fs->f->maxstacksize = lu_byte(newstack);
    }
}

void luaK_reserveregs(FuncState* fs, int n) {
    luaK_checkstack(fs, n);
    fs->freereg = lu_byte(fs->freereg + n);
}

static void freereg(FuncState* fs, int reg) {
    // RK constants and the registers of active locals are never freed. Any other register is taken
    // to be the top temporary, so temporaries must be freed in the reverse order they were
    // reserved.
    if (!ISK(reg) && reg >= fs->nactvar) fs->freereg--;
}

static void freeexp(FuncState* fs, expdesc* e) {
    // Only an expression held in a fixed register owns one.
    if (e->k == VNONRELOC) freereg(fs, e->u.info);
}

// ---- constants ----

static bool same_constant(const TValue* a, const TValue* b) {
    // Checking the raw type first keeps a number from matching a string that shares its cache key.
    if (rttype(a) != rttype(b)) return false;
    switch (ttypenv(a)) {
    case LUA_TNIL: return true;
    case LUA_TNUMBER: return nvalue(a) == nvalue(b);
    case LUA_TBOOLEAN: return bvalue(a) == bvalue(b);
    case LUA_TSTRING: return luaS_eqstr(rawtsvalue(a), rawtsvalue(b)) != 0;
    default: return gcvalue(a) == gcvalue(b);
    }
}

static int addk(FuncState* fs, TValue* key, TValue* v) {
    lua_State* L = fs->ls->L;
    // fs->h maps each constant to its index in f->k; luaH_set returns the existing slot or a new
    // one holding nil.
    TValue* idx = luaH_set(L, fs->h, key);
    Proto* f = fs->f;
    if (ttisnumber(idx)) {
        int k = num_floor(nvalue(idx)); // the cache holds index << 16
        // The cached index must be within this function's constants and must hold a value equal to
        // v.
        if (k < fs->nk && same_constant(&f->k[k], v)) return k;
        // else a key collision (the number 0 and a 4-byte string): add a new entry
    }
    int oldsize = f->sizek;
    int k = fs->nk;
    // The new index is recorded in the cache before the array grows.
    setnvalue(idx, int2num(k));
    luaM_growvector(L, f->k, k, f->sizek, MAXARG_Ax, "constants");
    // New slots are set to nil so the collector never scans uninitialised values in f->k.
    while (oldsize < f->sizek)
        setnilvalue(&f->k[oldsize++]);
    setobj(L, &f->k[k], v);
    fs->nk++;
    // The prototype may already be marked while v is a collectable value, so the barrier is
    // needed.
    luaC_barrier(L, f, v);
    return k;
}

int luaK_stringK(FuncState* fs, TString* s) {
    TValue o;
    setsvalue(fs->ls->L, &o, s);
    return addk(fs, &o, &o);
}

int luaK_numberK(FuncState* fs, lua_Number r) {
    lua_State* L = fs->ls->L;
    TValue o;
    setnvalue(&o, r);
    if (r != 0) return addk(fs, &o, &o);
    // Zero is cached under the string of its raw word.
    setsvalue(L, L->top, luaS_newlstr(L, reinterpret_cast<const char*>(&r), sizeof r));
    // The key string stays on the stack so it is reachable while addk allocates.
    incr_top(L);
    int n = addk(fs, L->top - 1, &o);
    L->top--;
    return n;
}

static int boolK(FuncState* fs, int b) {
    TValue o;
    setbvalue(&o, b);
    return addk(fs, &o, &o);
}

static int nilK(FuncState* fs) {
    TValue k, v;
    setnilvalue(&v);
    sethvalue(fs->ls->L, &k, fs->h); // nil cannot be a key: use the cache table itself
    return addk(fs, &k, &v);
}

// ---- expressions to registers ----

void luaK_setreturns(FuncState* fs, expdesc* e, int nresults) {
    if (e->k == VCALL) {
        // C is nresults + 1, so LUA_MULTRET gives 0.
        SETARG_C(getcode(fs, e), nresults + 1);
    } else if (e->k == VVARARG) {
        SETARG_B(getcode(fs, e), nresults + 1);
        // The vararg values go to the first free register, which is then reserved.
        SETARG_A(getcode(fs, e), fs->freereg);
        luaK_reserveregs(fs, 1);
    }
}

void luaK_setoneret(FuncState* fs, expdesc* e) {
    if (e->k == VCALL) {
        e->k = VNONRELOC;
        // A call leaves its single result in its function register A.
        e->u.info = GETARG_A(getcode(fs, e));
    } else if (e->k == VVARARG) {
        // B = 2 asks for exactly one value; the target register is set later because the
        // instruction is relocatable.
        SETARG_B(getcode(fs, e), 2);
        e->k = VRELOCABLE;
    }
}

void luaK_dischargevars(FuncState* fs, expdesc* e) {
    switch (e->k) {
    case VLOCAL: e->k = VNONRELOC; break;
    case VUPVAL:
        e->u.info = luaK_codeABC(fs, OP_GETUPVAL, 0, e->u.info, 0);
        e->k = VRELOCABLE;
        break;
    case VINDEXED: {
        OpCode op = OP_GETTABUP;
        // The key is released before the table because registers are freed top-down.
        freereg(fs, e->u.ind.idx);
        if (e->u.ind.vt == VLOCAL) {
            freereg(fs, e->u.ind.t);
            op = OP_GETTABLE;
        }
        // A is left 0 until discharge2reg picks the target register.
        e->u.info = luaK_codeABC(fs, op, 0, e->u.ind.t, e->u.ind.idx);
        e->k = VRELOCABLE;
        break;
    }
    case VVARARG:
    case VCALL: luaK_setoneret(fs, e); break;
    default: break;
    }
}

static int code_label(FuncState* fs, int a, int b, int jump) {
    luaK_getlabel(fs);
    // Marking the label lets jumps target this load; C = 1 makes it skip the next instruction.
    return luaK_codeABC(fs, OP_LOADBOOL, a, b, jump);
}

static void discharge2reg(FuncState* fs, expdesc* e, int reg) {
    luaK_dischargevars(fs, e);
    switch (e->k) {
    case VNIL: luaK_nil(fs, reg, 1); break;
    case VFALSE:
    case VTRUE: luaK_codeABC(fs, OP_LOADBOOL, reg, e->k == VTRUE, 0); break;
    case VK: luaK_codek(fs, reg, e->u.info); break;
    case VKNUM: luaK_codek(fs, reg, luaK_numberK(fs, e->u.nval)); break;
    // A relocatable instruction has its target register patched in place, so no MOVE is needed.
    case VRELOCABLE: SETARG_A(getcode(fs, e), reg); break;
    case VNONRELOC:
        if (reg != e->u.info) luaK_codeABC(fs, OP_MOVE, reg, e->u.info, 0);
        break;
    default: return; // VVOID or VJMP: nothing to do
    }
    e->u.info = reg;
    e->k = VNONRELOC;
}

static void discharge2anyreg(FuncState* fs, expdesc* e) {
    if (e->k != VNONRELOC) {
        luaK_reserveregs(fs, 1);
        // The value goes into the register just reserved, the top one.
        discharge2reg(fs, e, fs->freereg - 1);
    }
}

static void exp2reg(FuncState* fs, expdesc* e, int reg) {
    discharge2reg(fs, e, reg);
    // A comparison's own jump joins the true list.
    if (e->k == VJMP) luaK_concat(fs, &e->t, e->u.info);
    if (hasjumps(e)) {
        int p_f = NO_JUMP, p_t = NO_JUMP; // positions of the false and true loads
        if (need_value(fs, e->t) || need_value(fs, e->f)) {
            // Layout: a jump over both loads (left out for VJMP, which has no value code to skip),
            // then p_f loads false and skips p_t, then p_t loads true, then final.
            int fj = e->k == VJMP ? NO_JUMP : luaK_jump(fs);
            p_f = code_label(fs, reg, 0, 1);
            p_t = code_label(fs, reg, 1, 0);
            luaK_patchtohere(fs, fj);
        }
        int final = luaK_getlabel(fs);
        // TESTSET jumps have already copied their value into reg, so they go to final; every other
        // jump goes to the load that matches its list.
        patchlistaux(fs, e->f, final, reg, p_f);
        patchlistaux(fs, e->t, final, reg, p_t);
    }
    e->f = e->t = NO_JUMP;
    e->u.info = reg;
    e->k = VNONRELOC;
}

void luaK_exp2nextreg(FuncState* fs, expdesc* e) {
    luaK_dischargevars(fs, e);
    freeexp(fs, e);
    luaK_reserveregs(fs, 1);
    exp2reg(fs, e, fs->freereg - 1);
}

int luaK_exp2anyreg(FuncState* fs, expdesc* e) {
    luaK_dischargevars(fs, e);
    if (e->k == VNONRELOC) {
        if (!hasjumps(e)) return e->u.info;
        if (e->u.info >= fs->nactvar) { // not a local: its register can take the result
            exp2reg(fs, e, e->u.info);
            return e->u.info;
        }
    }
    luaK_exp2nextreg(fs, e);
    return e->u.info;
}

void luaK_exp2anyregup(FuncState* fs, expdesc* e) {
    // An upvalue stays as it is, because GETTABUP and SETTABUP index it directly.
    if (e->k != VUPVAL || hasjumps(e)) luaK_exp2anyreg(fs, e);
}

void luaK_exp2val(FuncState* fs, expdesc* e) {
    // An expression with jumps has to be put in a register; otherwise only variables are turned
    // into instructions.
    if (hasjumps(e))
        luaK_exp2anyreg(fs, e);
    else
        luaK_dischargevars(fs, e);
}

int luaK_exp2RK(FuncState* fs, expdesc* e) {
    luaK_exp2val(fs, e);
    switch (e->k) {
    case VTRUE:
    case VFALSE:
    case VNIL:
        // A new constant would get index nk, and that index must fit in the RK field.
        if (fs->nk <= MAXINDEXRK) {
            e->u.info = e->k == VNIL ? nilK(fs) : boolK(fs, e->k == VTRUE);
            e->k = VK;
            return RKASK(e->u.info);
        }
        break;
    case VKNUM:
        e->u.info = luaK_numberK(fs, e->u.nval);
        e->k = VK;
        [[fallthrough]];
    case VK:
        // Constant indices too large for RK fall back to a register load.
        if (e->u.info <= MAXINDEXRK) return RKASK(e->u.info);
        break;
    default: break;
    }
    return luaK_exp2anyreg(fs, e);
}

void luaK_storevar(FuncState* fs, expdesc* var, expdesc* ex) {
    switch (var->k) {
    case VLOCAL:
        // Freeing first releases any temporary the expression holds before its value is placed
        // straight into the local's register.
        freeexp(fs, ex);
        exp2reg(fs, ex, var->u.info);
        return;
    case VUPVAL: {
        int e = luaK_exp2anyreg(fs, ex);
        luaK_codeABC(fs, OP_SETUPVAL, e, var->u.info, 0);
        break;
    }
    case VINDEXED: {
        OpCode op = var->u.ind.vt == VLOCAL ? OP_SETTABLE : OP_SETTABUP;
        int e = luaK_exp2RK(fs, ex);
        // The table's register or upvalue index and the RK key come from luaK_indexed.
        luaK_codeABC(fs, op, var->u.ind.t, var->u.ind.idx, e);
        break;
    }
    default: break; // not a variable: the parser rejects such targets
    }
    freeexp(fs, ex);
}

void luaK_self(FuncState* fs, expdesc* e, expdesc* key) {
    luaK_exp2anyreg(fs, e);
    int ereg = e->u.info;
    freeexp(fs, e);
    // OP_SELF puts the method at A and the object at A + 1, so two registers are reserved from the
    // first free one, after e's temporary is freed.
    e->u.info = fs->freereg; // the function, then self
    e->k = VNONRELOC;
    luaK_reserveregs(fs, 2);
    luaK_codeABC(fs, OP_SELF, e->u.info, ereg, luaK_exp2RK(fs, key));
    freeexp(fs, key);
}

// ---- conditions ----

static void invertjump(FuncState* fs, expdesc* e) {
    Instruction* pc = getjumpcontrol(fs, e->u.info);
    // A selects which outcome of the test jumps, so flipping it reverses the condition.
    SETARG_A(*pc, !GETARG_A(*pc));
}

static int jumponcond(FuncState* fs, expdesc* e, int cond) {
    if (e->k == VRELOCABLE) {
        Instruction ie = getcode(fs, e);
        if (GET_OPCODE(ie) == OP_NOT) {
            // Removing the NOT and testing its operand with the opposite condition saves one
            // instruction.
            fs->pc--; // drop the NOT and test its operand the other way
            return condjump(fs, OP_TEST, GETARG_B(ie), 0, !cond);
        }
    }
    discharge2anyreg(fs, e);
    freeexp(fs, e);
    // A is NO_REG until patching: exp2reg may supply a register, or patchtestreg turns the
    // instruction into a TEST.
    return condjump(fs, OP_TESTSET, NO_REG, e->u.info, cond);
}

void luaK_goiftrue(FuncState* fs, expdesc* e) {
    int pc;
    luaK_dischargevars(fs, e);
    switch (e->k) {
    case VJMP:
        // A comparison jumps when it holds; inverted, it jumps when it fails, which is the exit
        // goiftrue adds to the false list.
        invertjump(fs, e);
        pc = e->u.info;
        break;
    case VK:
    case VKNUM:
    case VTRUE: pc = NO_JUMP; break; // always true
    default: pc = jumponcond(fs, e, 0); break;
    }
    // The false exit joins e->f, and the true jumps are patched to fall into the code that
    // follows.
    luaK_concat(fs, &e->f, pc);
    luaK_patchtohere(fs, e->t);
    e->t = NO_JUMP;
}

void luaK_goiffalse(FuncState* fs, expdesc* e) {
    int pc;
    luaK_dischargevars(fs, e);
    switch (e->k) {
    case VJMP: pc = e->u.info; break;
    case VNIL:
    case VFALSE: pc = NO_JUMP; break; // always false
    default: pc = jumponcond(fs, e, 1); break;
    }
    luaK_concat(fs, &e->t, pc);
    luaK_patchtohere(fs, e->f);
    e->f = NO_JUMP;
}

static void codenot(FuncState* fs, expdesc* e) {
    luaK_dischargevars(fs, e);
    switch (e->k) {
    case VNIL:
    // nil and false fold to true. Any number or string constant is truthy, so its negation folds
    // to false.
    case VFALSE: e->k = VTRUE; break;
    case VK:
    case VKNUM:
    case VTRUE: e->k = VFALSE; break;
    case VJMP: invertjump(fs, e); break;
    case VRELOCABLE:
    case VNONRELOC:
        discharge2anyreg(fs, e);
        freeexp(fs, e);
        e->u.info = luaK_codeABC(fs, OP_NOT, 0, e->u.info, 0);
        e->k = VRELOCABLE;
        break;
    default: break;
    }
    // A jump taken when e is true is taken when not e is false, so the lists swap. removevalues
    // keeps the jumps from carrying e's value instead of a boolean.
    int temp = e->f;
    e->f = e->t;
    e->t = temp;
    removevalues(fs, e->f);
    removevalues(fs, e->t);
}

void luaK_indexed(FuncState* fs, expdesc* t, expdesc* k) {
    t->u.ind.t = lu_byte(t->u.info);
    // The RK key is kept in a short, which holds any index that luaK_exp2RK returns.
    t->u.ind.idx = short(luaK_exp2RK(fs, k));
    t->u.ind.vt = t->k == VUPVAL ? VUPVAL : VLOCAL;
    t->k = VINDEXED;
}

// ---- operators ----

static bool constfolding(OpCode op, expdesc* e1, expdesc* e2) {
    if (!isnumeral(e1) || !isnumeral(e2)) return false;
    // Division and modulo by zero are left to run time.
    if ((op == OP_DIV || op == OP_MOD) && e2->u.nval == 0) return false;
    // The operation is chosen by its distance from OP_ADD, so the arithmetic opcodes must keep
    // luaO_arith's order.
    e1->u.nval = luaO_arith(op - OP_ADD, e1->u.nval, e2->u.nval);
    return true;
}

static void codearith(FuncState* fs, OpCode op, expdesc* e1, expdesc* e2, int line) {
    if (op != OP_CONCAT && constfolding(op, e1, e2)) return;
    // Unary operators ignore the dummy second operand and use 0 for it.
    int o2 = op != OP_UNM && op != OP_LEN ? luaK_exp2RK(fs, e2) : 0;
    int o1 = luaK_exp2RK(fs, e1);
    if (o1 > o2) { // free the higher register first
        freeexp(fs, e1);
        freeexp(fs, e2);
    } else {
        freeexp(fs, e2);
        freeexp(fs, e1);
    }
    // A is left 0 because the result is relocatable.
    e1->u.info = luaK_codeABC(fs, op, 0, o1, o2);
    e1->k = VRELOCABLE;
    luaK_fixline(fs, line);
}

static void codecomp(FuncState* fs, OpCode op, int cond, expdesc* e1, expdesc* e2) {
    int o1 = luaK_exp2RK(fs, e1);
    int o2 = luaK_exp2RK(fs, e2);
    freeexp(fs, e2);
    freeexp(fs, e1);
    // Worked: a >= b maps OPR_GE to OP_LE with cond 0, and the swap makes it b <= a with cond 1.
    if (cond == 0 && op != OP_EQ) { // a > b is b < a, a >= b is b <= a
        int temp = o1;
        o1 = o2;
        o2 = temp;
        cond = 1;
    }
    // condjump emits the comparison with A = cond, then its jump, and returns the jump's position.
    e1->u.info = condjump(fs, op, cond, o1, o2);
    e1->k = VJMP;
}

void luaK_prefix(FuncState* fs, UnOpr op, expdesc* e, int line) {
    expdesc e2;
    // e2 is a zero numeral that stands in as the unused second operand.
    e2.t = e2.f = NO_JUMP;
    e2.k = VKNUM;
    e2.u.nval = 0;
    switch (op) {
    case OPR_MINUS:
        if (isnumeral(e)) {
            // A numeric constant is negated at compile time, so no UNM is emitted.
            e->u.nval = lua_Number(0u - uint32_t(e->u.nval));
        } else {
            luaK_exp2anyreg(fs, e);
            codearith(fs, OP_UNM, e, &e2, line);
        }
        break;
    case OPR_NOT: codenot(fs, e); break;
    case OPR_LEN:
    case OPR_BNOT:
    case OPR_PEEK:
    case OPR_PEEK2:
    case OPR_PEEK4:
        // Never folded: the operand always goes to a register first.
        luaK_exp2anyreg(fs, e);
        // Each operator maps to its opcode by adding OP_ADD, so these UnOpr values and their
        // opcodes must keep matching orders; LEN is mapped explicitly.
        codearith(fs, op == OPR_LEN ? OP_LEN : OpCode(int(op) + int(OP_ADD)), e, &e2, line);
        break;
    default: break;
    }
}

void luaK_infix(FuncState* fs, BinOpr op, expdesc* v) {
    switch (op) {
    case OPR_AND: luaK_goiftrue(fs, v); break;
    case OPR_OR: luaK_goiffalse(fs, v); break;
    case OPR_CONCAT: luaK_exp2nextreg(fs, v); break; // operands must be consecutive
    case OPR_ADD:
    case OPR_SUB:
    case OPR_MUL:
    case OPR_DIV:
    case OPR_MOD:
    case OPR_POW:
    case OPR_BAND:
    case OPR_BOR:
    case OPR_BXOR:
    case OPR_SHL:
    case OPR_SHR:
    case OPR_LSHR:
    case OPR_ROTL:
    case OPR_ROTR:
    case OPR_IDIV:
        // Numerals are left as they are so that constfolding can still see them in luaK_posfix.
        // Other operands are fixed to RK before the second operand emits its code.
        if (!isnumeral(v)) luaK_exp2RK(fs, v);
        break;
    default: luaK_exp2RK(fs, v); break;
    }
}

void luaK_posfix(FuncState* fs, BinOpr op, expdesc* e1, expdesc* e2, int line) {
    switch (op) {
    case OPR_AND:
        luaK_dischargevars(fs, e2);
        // For a and b, a's false exits join b's; e1 then takes b's descriptor, because a's true
        // case already falls into b.
        luaK_concat(fs, &e2->f, e1->f);
        *e1 = *e2;
        break;
    case OPR_OR:
        luaK_dischargevars(fs, e2);
        // For a or b, a's true exits join b's, mirroring the and case.
        luaK_concat(fs, &e2->t, e1->t);
        *e1 = *e2;
        break;
    case OPR_CONCAT:
        luaK_exp2val(fs, e2);
        if (e2->k == VRELOCABLE && GET_OPCODE(getcode(fs, e2)) == OP_CONCAT) {
            // a .. (b .. c): widen the right CONCAT to start at a
            freeexp(fs, e1);
            // B is the first register of the CONCAT range; luaK_infix put e1 in the next register,
            // directly below e2's range.
            SETARG_B(getcode(fs, e2), e1->u.info);
            e1->k = VRELOCABLE;
            e1->u.info = e2->u.info;
        } else {
            luaK_exp2nextreg(fs, e2);
            codearith(fs, OP_CONCAT, e1, e2, line);
        }
        break;
    case OPR_ADD:
    case OPR_SUB:
    case OPR_MUL:
    case OPR_DIV:
    case OPR_MOD:
    case OPR_POW:
    case OPR_BAND:
    case OPR_BOR:
    case OPR_BXOR:
    case OPR_SHL:
    case OPR_SHR:
    case OPR_LSHR:
    case OPR_ROTL:
    case OPR_ROTR:
    case OPR_IDIV: codearith(fs, OpCode(int(op) + int(OP_ADD)), e1, e2, line); break;
    case OPR_EQ:
    case OPR_LT:
    // EQ, LT and LE are laid out in the same order as OP_EQ, OP_LT and OP_LE; NE, GT and GE reuse
    // those opcodes with cond 0.
    case OPR_LE: codecomp(fs, OpCode(op - OPR_EQ + OP_EQ), 1, e1, e2); break;
    case OPR_NE:
    case OPR_GT:
    case OPR_GE: codecomp(fs, OpCode(op - OPR_NE + OP_EQ), 0, e1, e2); break;
    default: break;
    }
}

void luaK_setlist(FuncState* fs, int base, int nelems, int tostore) {
    // c counts flush batches starting at 1: any nelems from 1 to LFIELDS_PER_FLUSH gives 1, and
    // LFIELDS_PER_FLUSH + 1 gives 2.
    int c = (nelems - 1) / LFIELDS_PER_FLUSH + 1;
    // B = 0 stores every value up to the stack top.
    int b = tostore == LUA_MULTRET ? 0 : tostore;
    if (c <= MAXARG_C) {
        luaK_codeABC(fs, OP_SETLIST, base, b, c);
    } else if (c <= MAXARG_Ax) {
        // C = 0 signals that the batch number is in the following EXTRAARG.
        luaK_codeABC(fs, OP_SETLIST, base, b, 0);
        codeextraarg(fs, c);
    } else {
        luaX_syntaxerror(fs->ls, "constructor too long");
    }
    // After the flush only the table at base stays reserved.
    fs->freereg = lu_byte(base + 1);
}
