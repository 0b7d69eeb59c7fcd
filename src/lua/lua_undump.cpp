// The binary chunk reader: checks the chunk header against this build's, reads the main
// function with its nested ones, and checks that every function it built can run without
// reaching outside any of its arrays or its stack frame.
#include "lua_do.h"
#include "lua_func.h"
#include "lua_gc.h"
#include "lua_opcodes.h"
#include "lua_string.h"
#include "lua_zio.h"

namespace {

// Deeper nesting than the compiler can produce is a damaged chunk, not a reason to run
// out of native stack.
constexpr int MAXNESTING = LUAI_MAXCCALLS;

struct LoadState {
    lua_State* L;
    ZIO* Z;
    Mbuffer* b;
    const char* name; // the display name for messages
    int depth;
};

[[noreturn]] void error(LoadState* S, const char* why) {
    luaO_pushfstring(S->L, "%s: %s precompiled chunk", S->name, why);
    luaD_throw(S->L, LUA_ERRSYNTAX);
}

void LoadBlock(LoadState* S, void* b, size_t size) {
    if (luaZ_read(S->Z, b, size) != 0) error(S, "truncated");
}

lu_byte LoadByte(LoadState* S) {
    lu_byte x;
    LoadBlock(S, &x, 1);
    return x;
}

// A count, a line or an instruction position: never negative.
int LoadCount(LoadState* S) {
    int x;
    LoadBlock(S, &x, sizeof x);
    if (x < 0) error(S, "corrupted");
    return x;
}

// The size an array being read grows to next. Arrays grow with the bytes that actually
// arrive, so a huge count in a damaged chunk runs out of input before it can make a huge block.
int nextsize(int have, int want) {
    int64_t n = have < 64 ? 64 : int64_t(have) * 2;
    return n < want ? int(n) : want;
}

TString* LoadString(LoadState* S) {
    size_t size;
    LoadBlock(S, &size, sizeof size);
    if (size == 0) return nullptr;
    if (size > MAX_SIZET - sizeof(TString)) luaM_toobig(S->L);
    size_t have = 0; // the buffer, too, grows only as the bytes arrive
    while (have < size) {
        size_t next = have < size_t(LUA_MINBUFFER) ? size_t(LUA_MINBUFFER) : have * 2;
        if (next < have || next > size) next = size;
        char* s = luaZ_openspace(S->L, S->b, next);
        LoadBlock(S, s + have, next - have);
        have = next;
    }
    return luaS_newlstr(S->L, luaZ_buffer(S->b), size - 1); // without the terminating zero
}

// Reads n ints (instructions or lines) into an array that grows as they arrive.
template <typename T> void LoadWords(LoadState* S, T*& v, int& size, int n, bool counts) {
    while (size < n) {
        int have = size;
        int grown = nextsize(have, n);
        luaM_reallocvector(S->L, v, size_t(have), size_t(grown));
        size = grown;
        LoadBlock(S, v + have, sizeof(T) * size_t(grown - have));
        if (counts)
            for (int i = have; i < grown; i++)
                if (int(v[i]) < 0) error(S, "corrupted");
    }
}

void LoadFunction(LoadState* S, Proto* f);

void LoadConstants(LoadState* S, Proto* f) {
    lua_State* L = S->L;
    int n = LoadCount(S);
    for (int i = 0; i < n; i++) {
        if (i == f->sizek) { // nil in the new slots: a collection may look at them
            int grown = nextsize(i, n);
            luaM_reallocvector(L, f->k, size_t(i), size_t(grown));
            for (int j = i; j < grown; j++)
                setnilvalue(&f->k[j]);
            f->sizek = grown;
        }
        switch (LoadByte(S)) {
        case LUA_TBOOLEAN: setbvalue(&f->k[i], LoadByte(S) != 0); break;
        case LUA_TNUMBER: {
            lua_Number x;
            LoadBlock(S, &x, sizeof x);
            setnvalue(&f->k[i], x);
            break;
        }
        case LUA_TSTRING: {
            TString* s = LoadString(S);
            if (s == nullptr) error(S, "corrupted"); // a constant cannot be "no string"
            setsvalue(L, &f->k[i], s);
            luaC_objbarrier(L, f, s);
            break;
        }
        default: break; // nil, and unknown types, which carry no payload
        }
    }
    n = LoadCount(S);
    for (int i = 0; i < n; i++) {
        if (i == f->sizep) {
            int grown = nextsize(i, n);
            luaM_reallocvector(L, f->p, size_t(i), size_t(grown));
            for (int j = i; j < grown; j++)
                f->p[j] = nullptr;
            f->sizep = grown;
        }
        Proto* p = luaF_newproto(L);
        f->p[i] = p;
        luaC_objbarrier(L, f, p);
        LoadFunction(S, p);
    }
}

void LoadUpvalues(LoadState* S, Proto* f) {
    int n = LoadCount(S);
    if (n > MAXUPVAL) error(S, "corrupted"); // a closure counts its upvalues in a byte
    f->upvalues = luaM_newvector<Upvaldesc>(S->L, size_t(n));
    f->sizeupvalues = n;
    for (int i = 0; i < n; i++)
        f->upvalues[i].name = nullptr;
    for (int i = 0; i < n; i++) {
        f->upvalues[i].instack = LoadByte(S);
        f->upvalues[i].idx = LoadByte(S);
    }
}

void LoadDebug(LoadState* S, Proto* f) {
    lua_State* L = S->L;
    f->source = LoadString(S);
    if (f->source != nullptr) luaC_objbarrier(L, f, f->source);
    LoadWords(S, f->lineinfo, f->sizelineinfo, LoadCount(S), true);
    int n = LoadCount(S);
    for (int i = 0; i < n; i++) {
        if (i == f->sizelocvars) {
            int grown = nextsize(i, n);
            luaM_reallocvector(L, f->locvars, size_t(i), size_t(grown));
            for (int j = i; j < grown; j++)
                f->locvars[j] = LocVar{nullptr, 0, 0};
            f->sizelocvars = grown;
        }
        TString* name = LoadString(S);
        if (name == nullptr) error(S, "corrupted"); // the debug interface reads every name
        f->locvars[i].varname = name;
        luaC_objbarrier(L, f, name);
        f->locvars[i].startpc = LoadCount(S);
        f->locvars[i].endpc = LoadCount(S);
    }
    n = LoadCount(S);
    if (n > f->sizeupvalues) error(S, "corrupted");
    for (int i = 0; i < n; i++) {
        TString* name = LoadString(S);
        f->upvalues[i].name = name;
        if (name != nullptr) luaC_objbarrier(L, f, name);
    }
}

// ---- checking what was built ----
// The virtual machine trusts its code: operands index registers, constants, upvalues and
// nested prototypes without a test, and a few instructions rely on their neighbours. A
// compiled function always keeps these rules; a chunk that breaks one is refused.

bool regs(const Proto* f, int first, int count) { // registers first .. first+count-1
    return first >= 0 && count >= 0 && first + count <= f->maxstacksize;
}
bool reg(const Proto* f, int r) {
    return regs(f, r, 1);
}
bool rk(const Proto* f, int x) {
    return ISK(x) ? INDEXK(x) < f->sizek : reg(f, x);
}
bool upval(const Proto* f, int i) {
    return i < f->sizeupvalues;
}
bool target(const Proto* f, int pc, int offset) {
    int t = pc + 1 + offset;
    return t >= 0 && t < f->sizecode;
}
bool isop(const Proto* f, int pc, OpCode op) {
    return pc < f->sizecode && GET_OPCODE(f->code[pc]) == op;
}
// A table size hint (a "floating point byte") whose value fits an int.
bool sizehint(int x) {
    int e = (x >> 3) & 0x1F;
    return e == 0 || (int64_t((x & 7) + 8) << (e - 1)) <= MAX_INT;
}

// The register above which an instruction leaves a variable number of values, with the
// stack top marking their end; -1 when it leaves none.
int openresults(Instruction i) {
    switch (GET_OPCODE(i)) {
    case OP_CALL: return GETARG_C(i) == 0 ? GETARG_A(i) : -1;
    case OP_TAILCALL: return GETARG_A(i);
    case OP_VARARG: return GETARG_B(i) == 0 ? GETARG_A(i) : -1;
    default: return -1;
    }
}

// An instruction that takes its values up to the stack top (operand B of 0) must follow
// one that left them there, and they must start at or above its first operand register.
bool takesopen(const Proto* f, int pc, int first) {
    return pc > 0 && openresults(f->code[pc - 1]) >= first;
}
bool takenbynext(const Proto* f, int pc) {
    if (pc + 1 >= f->sizecode) return false;
    Instruction next = f->code[pc + 1];
    switch (GET_OPCODE(next)) {
    case OP_CALL:
    case OP_TAILCALL:
    case OP_RETURN:
    case OP_SETLIST: return GETARG_B(next) == 0;
    default: return false;
    }
}

bool checkinstruction(const Proto* f, int pc) {
    Instruction i = f->code[pc];
    int a = GETARG_A(i), b = GETARG_B(i), c = GETARG_C(i);
    OpCode op = GET_OPCODE(i);
    switch (op) {
    case OP_MOVE:
    case OP_UNM:
    case OP_NOT:
    case OP_LEN: return reg(f, a) && reg(f, b);
    case OP_LOADK: return reg(f, a) && GETARG_Bx(i) < f->sizek;
    case OP_LOADKX: return reg(f, a) && isop(f, pc + 1, OP_EXTRAARG) && GETARG_Ax(f->code[pc + 1]) < f->sizek;
    case OP_LOADBOOL: return reg(f, a) && (c == 0 || pc + 2 < f->sizecode);
    case OP_LOADNIL: return regs(f, a, b + 1);
    case OP_GETUPVAL:
    case OP_SETUPVAL: return reg(f, a) && upval(f, b);
    case OP_GETTABUP: return reg(f, a) && upval(f, b) && rk(f, c);
    case OP_GETTABLE: return reg(f, a) && reg(f, b) && rk(f, c);
    case OP_SETTABUP: return upval(f, a) && rk(f, b) && rk(f, c);
    case OP_SETTABLE: return reg(f, a) && rk(f, b) && rk(f, c);
    case OP_NEWTABLE: return reg(f, a) && sizehint(b) && sizehint(c);
    case OP_SELF: return regs(f, a, 2) && reg(f, b) && rk(f, c);
    case OP_CONCAT: return reg(f, a) && b < c && reg(f, c);
    case OP_JMP: return a <= f->maxstacksize && target(f, pc, GETARG_sBx(i));
    case OP_EQ:
    case OP_LT:
    case OP_LE: return rk(f, b) && rk(f, c) && isop(f, pc + 1, OP_JMP) && pc + 2 < f->sizecode;
    case OP_TEST: return reg(f, a) && isop(f, pc + 1, OP_JMP) && pc + 2 < f->sizecode;
    case OP_TESTSET: return reg(f, a) && reg(f, b) && isop(f, pc + 1, OP_JMP) && pc + 2 < f->sizecode;
    case OP_CALL:
        return reg(f, a) && (b != 0 ? regs(f, a, b) : takesopen(f, pc, a + 1)) &&
               (c != 0 ? regs(f, a, c - 1) : takenbynext(f, pc));
    case OP_TAILCALL:
        return reg(f, a) && (b != 0 ? regs(f, a, b) : takesopen(f, pc, a + 1)) && takenbynext(f, pc);
    case OP_RETURN: return b != 0 ? regs(f, a, b - 1) : takesopen(f, pc, a);
    case OP_FORLOOP:
    case OP_FORPREP: return regs(f, a, 4) && target(f, pc, GETARG_sBx(i));
    case OP_TFORCALL: // the call's function and arguments are copied to a+3 .. a+5
        return regs(f, a, 6) && regs(f, a + 3, c) && isop(f, pc + 1, OP_TFORLOOP);
    case OP_TFORLOOP: return regs(f, a, 2) && target(f, pc, GETARG_sBx(i));
    case OP_SETLIST: {
        if (!reg(f, a) || !(b != 0 ? regs(f, a, b + 1) : takesopen(f, pc, a + 1))) return false;
        if (c != 0) return true;
        // The batch number must keep the element index within an int.
        return isop(f, pc + 1, OP_EXTRAARG) &&
               GETARG_Ax(f->code[pc + 1]) <= (MAX_INT - LUAI_MAXSTACK) / LFIELDS_PER_FLUSH;
    }
    case OP_CLOSURE: return reg(f, a) && GETARG_Bx(i) < f->sizep;
    case OP_VARARG: return f->is_vararg && reg(f, a) && (b != 0 ? regs(f, a, b - 1) : takenbynext(f, pc));
    case OP_EXTRAARG: return true; // on its own it does nothing
    default:
        if (op >= OP_ADD && op <= OP_Q6PEEK4) return reg(f, a) && rk(f, b) && rk(f, c);
        return false; // no such opcode
    }
}

void checkfunction(LoadState* S, const Proto* f) {
    bool ok = f->numparams <= f->maxstacksize && f->sizecode > 0 &&
              (f->sizelineinfo == 0 || f->sizelineinfo == f->sizecode);
    // The last instruction may not fall through past the end of the code.
    ok = ok && (isop(f, f->sizecode - 1, OP_RETURN) || isop(f, f->sizecode - 1, OP_JMP));
    for (int pc = 0; ok && pc < f->sizecode; pc++)
        ok = checkinstruction(f, pc);
    // A nested function's upvalues are registers or upvalues of this one.
    for (int i = 0; ok && i < f->sizep; i++) {
        const Proto* p = f->p[i];
        for (int j = 0; ok && j < p->sizeupvalues; j++) {
            const Upvaldesc& uv = p->upvalues[j];
            ok = uv.instack ? reg(f, uv.idx) : upval(f, uv.idx);
        }
    }
    if (!ok) error(S, "corrupted");
}

void LoadFunction(LoadState* S, Proto* f) {
    if (++S->depth > MAXNESTING) error(S, "corrupted");
    f->linedefined = LoadCount(S);
    f->lastlinedefined = LoadCount(S);
    f->numparams = LoadByte(S);
    f->is_vararg = LoadByte(S);
    f->maxstacksize = LoadByte(S);
    LoadWords(S, f->code, f->sizecode, LoadCount(S), false);
    LoadConstants(S, f);
    LoadUpvalues(S, f);
    LoadDebug(S, f);
    checkfunction(S, f);
    S->depth--;
}

void LoadHeader(LoadState* S) {
    lu_byte h[LUAC_HEADERSIZE];
    lu_byte s[LUAC_HEADERSIZE];
    luaU_header(h);
    s[0] = h[0]; // the escape byte, read by the caller
    LoadBlock(S, s + 1, LUAC_HEADERSIZE - 1);
    for (int i = 0; i < LUAC_HEADERSIZE; i++) {
        if (s[i] == h[i]) continue;
        if (i < 4) error(S, "not a");
        if (i < 6) error(S, "version mismatch in");
        if (i < 12) error(S, "incompatible");
        error(S, "corrupted");
    }
}

} // namespace

LClosure* luaU_undump(lua_State* L, ZIO* Z, Mbuffer* buff, const char* name) {
    LoadState S;
    if (*name == '@' || *name == '=')
        S.name = name + 1;
    else if (*name == 27) // luaL_loadstring names the chunk by its own text
        S.name = "binary string";
    else
        S.name = name;
    S.L = L;
    S.Z = Z;
    S.b = buff;
    S.depth = 0;
    LoadHeader(&S);
    LClosure* cl = luaF_newLclosure(L, 1);
    setclLvalue(L, L->top, cl); // anchored while the rest is read
    incr_top(L);
    cl->p = luaF_newproto(L);
    luaC_objbarrier(L, cl, cl->p);
    LoadFunction(&S, cl->p);
    if (cl->p->sizeupvalues != 1) {
        Proto* p = cl->p;
        cl = luaF_newLclosure(L, p->sizeupvalues);
        cl->p = p;
        luaC_objbarrier(L, cl, p);
        setclLvalue(L, L->top - 1, cl);
    }
    return cl;
}
