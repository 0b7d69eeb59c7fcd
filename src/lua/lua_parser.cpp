// The parser: statements, expressions, functions and scopes of a chunk, with the
// console's one-line if and while, the print statement and compound assignment. It
// drives the code generator as it reads.
#include "lua_parser.h"

#include "lua_code.h"
#include "lua_console_hooks.h"
#include "lua_debug.h"
#include "lua_do.h"
#include "lua_func.h"
#include "lua_gc.h"
#include "lua_mem.h"
#include "lua_string.h"
#include "lua_table.h"

#include <climits>

// Set by statement() to the line of each statement as it starts; it holds -1 until the first
// statement is read.
int32_t qubi6_last_line_number = -1;

// Checked in new_localvar against the function's active and pending locals, hidden ones included;
// the 201st raises a "too many local variables" error.
constexpr int MAXVARS = 200; // locals in scope in one function

// Calls and '...' yield a number of values known only at run time; callers fix it with
// luaK_setreturns or leave it open with luaK_setmultret.
static inline bool hasmultret(expkind k) {
    return k == VCALL || k == VVARARG;
}
// Relies on the variable kinds lying next to one another in expkind, from VLOCAL to VINDEXED.
static inline bool vkisvar(expkind k) {
    return k >= VLOCAL && k <= VINDEXED;
}

// One per open block, living in the C frame of the function that opened it and linked outward
// through previous. firstlabel and firstgoto are where the block's entries start in the shared
// label and goto lists, so leaving the block can cut the label list back.
struct BlockCnt {
    BlockCnt* previous;
    short firstlabel;
    short firstgoto;
    lu_byte nactvar; // active locals outside the block
    lu_byte upval;   // some local of the block is captured
    lu_byte isloop;
};

static void statement(LexState* ls);
static void expr(LexState* ls, expdesc* v);

// ---- errors ----

static inline int as_number(int n) {
    // The message formatter's %d takes a 16.16 number, so a plain count is shifted into the
    // integer part: 7 becomes 0x70000, the 16.16 number 7.
    return int(uint32_t(n) << 16);
}

// Line numbers in messages are the line within the code tab, and the tab.
static const char* where_function(FuncState* fs) {
    int line = fs->f->linedefined;
    // body sets linedefined to the line of 'function' for every nested function, so 0 marks the
    // main chunk.
    if (line == 0) return "main function";
    int tab = 0;
    int tabline = find_tab_line(line, &tab);
    return luaO_pushfstring(fs->ls->L, "function at line %d (tab %d)", as_number(tabline), as_number(tab));
}

// Formats the limit and the function's place, then raises a syntax error; it does not return.
[[noreturn]] static void errorlimit(FuncState* fs, int limit, const char* what) {
    const char* where = where_function(fs);
    const char* msg =
        luaO_pushfstring(fs->ls->L, "too many %s (limit is %d) in %s", what, as_number(limit), where);
    luaX_syntaxerror(fs->ls, msg);
}

// Only exceeding the limit fails: v equal to l is accepted.
static void checklimit(FuncState* fs, int v, int l, const char* what) {
    if (v > l) errorlimit(fs, l, what);
}

[[noreturn]] static void semerror(LexState* ls, const char* msg) {
    ls->t.token = 0; // no "near" part
    luaX_syntaxerror(ls, msg);
}

[[noreturn]] static void error_expected(LexState* ls, int token) {
    luaX_syntaxerror(ls, luaO_pushfstring(ls->L, "%s expected", luaX_token2str(ls, token)));
}

// Consumes the token only when it matches, so callers can test for optional punctuation.
static bool testnext(LexState* ls, int c) {
    if (ls->t.token != c) return false;
    luaX_next(ls);
    return true;
}

static void check(LexState* ls, int c) {
    if (ls->t.token != c) error_expected(ls, c);
}

static void checknext(LexState* ls, int c) {
    check(ls, c);
    luaX_next(ls);
}

static void check_condition(LexState* ls, bool c, const char* msg) {
    if (!c) luaX_syntaxerror(ls, msg);
}

// When the closing token is missing on the opener's own line the short "expected" message is
// raised; otherwise the message also names the opening token and where it was.
static void check_match(LexState* ls, int what, int who, int where) {
    if (testnext(ls, what)) return;
    if (where == ls->linenumber) error_expected(ls, what);
    luaX_syntaxerror(ls, luaO_pushfstring(ls->L, "%s expected (to close %s at line %d (tab %d))",
                                          luaX_token2str(ls, what), luaX_token2str(ls, who),
                                          get_qubi6_line(where), get_qubi6_tab(where)));
}

static TString* str_checkname(LexState* ls) {
    check(ls, TK_NAME);
    TString* ts = ls->t.seminfo.ts;
    luaX_next(ls);
    return ts;
}

static void init_exp(expdesc* e, expkind k, int i) {
    e->f = e->t = NO_JUMP;
    e->k = k;
    e->u.info = i;
}

static void codestring(LexState* ls, expdesc* e, TString* s) {
    init_exp(e, VK, luaK_stringK(ls->fs, s));
}

static void checkname(LexState* ls, expdesc* e) {
    codestring(ls, e, str_checkname(ls));
}

// nCcalls is the thread's C call depth, so deep nesting in the source counts against the same
// LUAI_MAXCCALLS limit. Each enterlevel is matched by a leavelevel on the normal path.
static void enterlevel(LexState* ls) {
    lua_State* L = ls->L;
    ++L->nCcalls;
    checklimit(ls->fs, L->nCcalls, LUAI_MAXCCALLS, "C levels");
}

static void leavelevel(LexState* ls) {
    ls->L->nCcalls--;
}

// ---- variables ----

static int registerlocalvar(LexState* ls, TString* varname) {
    FuncState* fs = ls->fs;
    Proto* f = fs->f;
    // locvars records every local the function declares, in declaration order, for debug
    // information; slots added by growth are set to null, so each entry up to sizelocvars holds a
    // name or null. The barrier tells the collector that f now refers to varname.
    int oldsize = f->sizelocvars;
    luaM_growvector(ls->L, f->locvars, fs->nlocvars, f->sizelocvars, SHRT_MAX, "local variables");
    while (oldsize < f->sizelocvars)
        f->locvars[oldsize++].varname = nullptr;
    f->locvars[fs->nlocvars].varname = varname;
    luaC_objbarrier(ls->L, f, varname);
    return fs->nlocvars++;
}

// Only declares the local: name lookup cannot see it until adjustlocalvars activates it. actvar is
// shared by every function being compiled, each using its part from firstlocal on, and its entries
// hold indexes into this function's locvars.
static void new_localvar(LexState* ls, TString* name) {
    FuncState* fs = ls->fs;
    Dyndata* dyd = ls->dyd;
    int reg = registerlocalvar(ls, name);
    checklimit(fs, dyd->actvar.n + 1 - fs->firstlocal, MAXVARS, "local variables");
    luaM_growvector(ls->L, dyd->actvar.arr, dyd->actvar.n + 1, dyd->actvar.size, MAX_INT, "local variables");
    dyd->actvar.arr[dyd->actvar.n++].idx = short(reg);
}

template <size_t N> static void new_localvarliteral(LexState* ls, const char (&name)[N]) {
    new_localvar(ls, luaX_newstring(ls, name, N - 1));
}

// i is the function-relative number of an active local, which is also its register.
static LocVar* getlocvar(FuncState* fs, int i) {
    int idx = fs->ls->dyd->actvar.arr[fs->firstlocal + i].idx;
    return &fs->f->locvars[idx];
}

// startpc is the pc of the next instruction to be emitted, so in local x = x the right side,
// parsed before activation, still reads the outer x.
static void adjustlocalvars(LexState* ls, int nvars) {
    FuncState* fs = ls->fs;
    fs->nactvar = lu_byte(fs->nactvar + nvars);
    for (; nvars; nvars--)
        getlocvar(fs, fs->nactvar - nvars)->startpc = fs->pc;
}

// Deactivates locals down to tolevel, dropping them from actvar and ending each one's live range
// at the current pc.
static void removevars(FuncState* fs, int tolevel) {
    fs->ls->dyd->actvar.n -= fs->nactvar - tolevel;
    while (fs->nactvar > tolevel)
        getlocvar(fs, --fs->nactvar)->endpc = fs->pc;
}

// Compares the function's upvalue names in order; -1 when the name is absent.
static int searchupvalue(FuncState* fs, TString* name) {
    Upvaldesc* up = fs->f->upvalues;
    for (int i = 0; i < fs->nups; i++)
        if (luaS_eqstr(up[i].name, name)) return i;
    return -1;
}

// instack is set when the captured variable is a local of the enclosing function, idx being its
// register; otherwise idx is an upvalue of the enclosing function, so a variable reached through
// several levels gets one entry in each.
static int newupvalue(FuncState* fs, TString* name, expdesc* v) {
    Proto* f = fs->f;
    int oldsize = f->sizeupvalues;
    checklimit(fs, fs->nups + 1, MAXUPVAL, "upvalues");
    luaM_growvector(fs->ls->L, f->upvalues, fs->nups, f->sizeupvalues, MAXUPVAL, "upvalues");
    while (oldsize < f->sizeupvalues)
        f->upvalues[oldsize++].name = nullptr;
    f->upvalues[fs->nups].instack = v->k == VLOCAL;
    f->upvalues[fs->nups].idx = lu_byte(v->u.info);
    f->upvalues[fs->nups].name = name;
    luaC_objbarrier(fs->ls->L, f, name);
    return fs->nups++;
}

static int searchvar(FuncState* fs, TString* n) {
    for (int i = fs->nactvar - 1; i >= 0; i--)
        if (luaS_eqstr(n, getlocvar(fs, i)->varname)) return i;
    return -1;
}

// Marks the block that declared local `level` as having a captured local.
static void markupval(FuncState* fs, int level) {
    // Walks outward to the innermost block whose entry count does not exceed level, the one that
    // declared the local: with blocks entered at 0, 2 and 5 locals, level 3 marks the block
    // entered at 2.
    BlockCnt* bl = fs->bl;
    while (bl->nactvar > level)
        bl = bl->previous;
    bl->upval = 1;
}

// base is nonzero only for the function where the name is used; a local found at an outer level is
// marked as captured. A name missing from every function yields VVOID, which the caller treats as
// a global; one found outward gives each function on the way an upvalue through the recursion.
static expkind singlevaraux(FuncState* fs, TString* n, expdesc* var, int base) {
    if (fs == nullptr) return VVOID; // not found anywhere: a global
    int v = searchvar(fs, n);
    if (v >= 0) {
        init_exp(var, VLOCAL, v);
        if (!base) markupval(fs, v); // used by an inner function
        return VLOCAL;
    }
    int idx = searchupvalue(fs, n);
    if (idx < 0) {
        if (singlevaraux(fs->prev, n, var, 0) == VVOID) return VVOID;
        idx = newupvalue(fs, n, var);
    }
    init_exp(var, VUPVAL, idx);
    return VUPVAL;
}

static void singlevar(LexState* ls, expdesc* var) {
    TString* varname = str_checkname(ls);
    FuncState* fs = ls->fs;
    // The environment name ls->envn is looked up like any other name, so a local or upvalue of
    // that name takes effect; the global's name then becomes a constant key indexing it.
    if (singlevaraux(fs, varname, var, 1) == VVOID) { // a global: _ENV[name]
        expdesc key;
        singlevaraux(fs, ls->envn, var, 1);
        codestring(ls, &key, varname);
        luaK_indexed(fs, var, &key);
    }
}

// Makes nexps values fill exactly nvars registers. With local a, b, c = f() the call is asked for
// 3 results and 2 more registers are reserved; with local a, b, c = 1 two registers are filled
// with nil; with a = f(), g() the last call is asked for none.
static void adjust_assign(LexState* ls, int nvars, int nexps, expdesc* e) {
    FuncState* fs = ls->fs;
    int extra = nvars - nexps;
    if (hasmultret(e->k)) {
        extra++; // the call or '...' itself
        if (extra < 0) extra = 0;
        luaK_setreturns(fs, e, extra);
        if (extra > 1) luaK_reserveregs(fs, extra - 1);
    } else {
        if (e->k != VVOID) luaK_exp2nextreg(fs, e);
        if (extra > 0) {
            int reg = fs->freereg;
            luaK_reserveregs(fs, extra);
            luaK_nil(fs, reg, extra);
        }
    }
}

// ---- labels and gotos ----

static void closegoto(LexState* ls, int g, Labeldesc* label) {
    FuncState* fs = ls->fs;
    Labellist* gl = &ls->dyd->gt;
    Labeldesc* gt = &gl->arr[g];
    // A goto made with fewer active locals than its label would enter the scope of a local, so it
    // is a compile error naming the first such local.
    if (gt->nactvar < label->nactvar) {
        TString* vname = getlocvar(fs, gt->nactvar)->varname;
        const char* msg = luaO_pushfstring(
            ls->L, "<goto %s> at line %d (tab %d) jumps into the scope of local '%s'", getstr(gt->name),
            get_qubi6_line(gt->line), get_qubi6_tab(gt->line), getstr(vname));
        semerror(ls, msg);
    }
    // Patches the jump to the label, then removes the goto by shifting the later entries down,
    // keeping their order.
    luaK_patchlist(fs, gt->pc, label->pc);
    for (int i = g; i < gl->n - 1; i++)
        gl->arr[i] = gl->arr[i + 1];
    gl->n--;
}

// Resolves pending goto g with a visible label of the current block, if there is one.
static bool findlabel(LexState* ls, int g) {
    FuncState* fs = ls->fs;
    BlockCnt* bl = fs->bl;
    Dyndata* dyd = ls->dyd;
    Labeldesc* gt = &dyd->gt.arr[g];
    // Only labels from this block's first label onward are visible to the goto; labels of enclosed
    // blocks were cut off when those blocks ended.
    for (int i = bl->firstlabel; i < dyd->label.n; i++) {
        Labeldesc* lb = &dyd->label.arr[i];
        if (luaS_eqstr(lb->name, gt->name)) {
            // When the goto has more active locals than the label, its jump may also be marked to
            // close upvalues down to the label's level.
            if (gt->nactvar > lb->nactvar && (bl->upval || dyd->label.n > bl->firstlabel))
                luaK_patchclose(fs, gt->pc, lb->nactvar);
            closegoto(ls, g, lb);
            return true;
        }
    }
    return false;
}

// Records the active-local count at the time of the entry, which closegoto and movegotosout
// compare later; returns the entry's index.
static int newlabelentry(LexState* ls, Labellist* l, TString* name, int line, int pc) {
    int n = l->n;
    luaM_growvector(ls->L, l->arr, n, l->size, SHRT_MAX, "labels/gotos");
    l->arr[n].name = name;
    l->arr[n].line = line;
    l->arr[n].nactvar = ls->fs->nactvar;
    l->arr[n].pc = pc;
    l->n++;
    return n;
}

// closegoto removes a matched entry and shifts the rest down, so the index advances only past
// gotos that do not match.
static void findgotos(LexState* ls, Labeldesc* lb) {
    Labellist* gl = &ls->dyd->gt;
    int i = ls->fs->bl->firstgoto;
    while (i < gl->n) {
        if (luaS_eqstr(gl->arr[i].name, lb->name))
            closegoto(ls, i, lb);
        else
            i++;
    }
}

// Hands the block's pending gotos to the enclosing block: their local count drops to the block's
// entry level, their jumps close the block's captured locals when it has any, and each is tried
// again against the enclosing block's labels.
static void movegotosout(FuncState* fs, BlockCnt* bl) {
    int i = bl->firstgoto;
    Labellist* gl = &fs->ls->dyd->gt;
    while (i < gl->n) {
        Labeldesc* gt = &gl->arr[i];
        if (gt->nactvar > bl->nactvar) {
            if (bl->upval) luaK_patchclose(fs, gt->pc, bl->nactvar);
            gt->nactvar = bl->nactvar;
        }
        if (!findlabel(fs->ls, i)) i++;
    }
}

// The block starts with the function's current active locals, no captured local, and the current
// ends of the label and goto lists.
static void enterblock(FuncState* fs, BlockCnt* bl, lu_byte isloop) {
    bl->isloop = isloop;
    bl->nactvar = fs->nactvar;
    bl->firstlabel = short(fs->ls->dyd->label.n);
    bl->firstgoto = short(fs->ls->dyd->gt.n);
    bl->upval = 0;
    bl->previous = fs->bl;
    fs->bl = bl;
}

// The end of a loop defines an implicit label named "break" at the current pc, and any pending
// break in the loop's block resolves to it.
static void breaklabel(LexState* ls) {
    TString* n = luaS_new(ls->L, "break");
    int l = newlabelentry(ls, &ls->dyd->label, n, 0, ls->fs->pc);
    findgotos(ls, &ls->dyd->label.arr[l]);
}

// A break is recorded as a goto whose label is a reserved word, so an unresolved one was outside
// every loop.
[[noreturn]] static void undefgoto(LexState* ls, Labeldesc* gt) {
    const char* msg;
    if (isreserved(gt->name))
        msg = luaO_pushfstring(ls->L, "<%s> at line %d not inside a loop", getstr(gt->name),
                               get_qubi6_line(gt->line));
    else
        msg = luaO_pushfstring(ls->L, "no visible label '%s' for <goto> at line %d (tab %d)",
                               getstr(gt->name), get_qubi6_line(gt->line), get_qubi6_tab(gt->line));
    semerror(ls, msg);
}

// Order matters: the close jump is emitted while the block's locals are still counted, the break
// label is defined before the gotos move out, and only then are the locals removed and the block's
// labels cut off. At the function's outermost block any goto still pending has no label and is an
// error.
static void leaveblock(FuncState* fs) {
    BlockCnt* bl = fs->bl;
    LexState* ls = fs->ls;
    if (bl->previous && bl->upval) { // close the block's captured locals on the way out
        // A jump to the very next instruction, marked to close upvalues from bl->nactvar up, emits
        // the close without changing the flow.
        int j = luaK_jump(fs);
        luaK_patchclose(fs, j, bl->nactvar);
        luaK_patchtohere(fs, j);
    }
    if (bl->isloop) breaklabel(ls);
    fs->bl = bl->previous;
    removevars(fs, bl->nactvar);
    fs->freereg = fs->nactvar;
    ls->dyd->label.n = bl->firstlabel;
    if (bl->previous)
        movegotosout(fs, bl);
    else if (bl->firstgoto < ls->dyd->gt.n)
        undefgoto(ls, &ls->dyd->gt.arr[bl->firstgoto]);
}

// ---- functions ----

static Proto* addprototype(LexState* ls) {
    lua_State* L = ls->L;
    FuncState* fs = ls->fs;
    Proto* f = fs->f;
    // Each nested function gets a fresh prototype in f->p; its index, fs->np - 1, becomes the Bx
    // operand of OP_CLOSURE in codeclosure, so the count is capped at MAXARG_Bx. Slots added by
    // growth are set to null before use.
    if (fs->np >= f->sizep) {
        int oldsize = f->sizep;
        luaM_growvector(L, f->p, fs->np, f->sizep, MAXARG_Bx, "functions");
        while (oldsize < f->sizep)
            f->p[oldsize++] = nullptr;
    }
    Proto* clp = luaF_newproto(L);
    f->p[fs->np++] = clp;
    luaC_objbarrier(L, f, clp);
    return clp;
}

static void codeclosure(LexState* ls, expdesc* v) {
    // The closure instruction belongs to the enclosing function, ls->fs->prev, because the nested
    // FuncState stays current until close_func.
    FuncState* fs = ls->fs->prev;
    init_exp(v, VRELOCABLE, luaK_codeABx(fs, OP_CLOSURE, 0, unsigned(fs->np - 1)));
    luaK_exp2nextreg(fs, v);
}

// Links fs in as the current function, resets its counters and opens its outermost block. The
// table made here stays anchored on the stack until close_func pops it, so the two calls must
// pair.
static void open_func(LexState* ls, FuncState* fs, BlockCnt* bl) {
    lua_State* L = ls->L;
    fs->prev = ls->fs;
    fs->ls = ls;
    ls->fs = fs;
    fs->pc = 0;
    fs->lasttarget = 0;
    fs->jpc = NO_JUMP;
    fs->freereg = 0;
    fs->nk = 0;
    fs->np = 0;
    fs->nups = 0;
    fs->nlocvars = 0;
    fs->nactvar = 0;
    fs->firstlocal = ls->dyd->actvar.n;
    fs->bl = nullptr;
    Proto* f = fs->f;
    f->source = ls->source;
    // The stack size starts at two slots.
    f->maxstacksize = 2;
    fs->h = luaH_new(L);
    sethvalue2s(L, L->top, fs->h); // anchored on the stack while compiling
    incr_top(L);
    enterblock(fs, bl, 0);
}

// Emits the final return, closes the outermost block, then shrinks each growable array of the
// prototype to the count actually used. Popping the table anchored by open_func and restoring
// ls->fs returns to the enclosing function.
static void close_func(LexState* ls) {
    lua_State* L = ls->L;
    FuncState* fs = ls->fs;
    Proto* f = fs->f;
    luaK_ret(fs, 0, 0);
    leaveblock(fs);
    luaM_reallocvector(L, f->code, size_t(f->sizecode), size_t(fs->pc));
    f->sizecode = fs->pc;
    luaM_reallocvector(L, f->lineinfo, size_t(f->sizelineinfo), size_t(fs->pc));
    f->sizelineinfo = fs->pc;
    luaM_reallocvector(L, f->k, size_t(f->sizek), size_t(fs->nk));
    f->sizek = fs->nk;
    luaM_reallocvector(L, f->p, size_t(f->sizep), size_t(fs->np));
    f->sizep = fs->np;
    luaM_reallocvector(L, f->locvars, size_t(f->sizelocvars), size_t(fs->nlocvars));
    f->sizelocvars = fs->nlocvars;
    luaM_reallocvector(L, f->upvalues, size_t(f->sizeupvalues), size_t(fs->nups));
    f->sizeupvalues = fs->nups;
    ls->fs = fs->prev;
    L->top--;
    luaC_checkGC(L);
}

// ---- expressions ----

static void fieldsel(LexState* ls, expdesc* v) {
    FuncState* fs = ls->fs;
    expdesc key;
    // The table is put in a register or left as an upvalue, the forms it is given to luaK_indexed
    // in.
    luaK_exp2anyregup(fs, v);
    luaX_next(ls); // the '.' or ':'
    checkname(ls, &key);
    luaK_indexed(fs, v, &key);
}

// Reads '[' exp ']'; the key is reduced to a value but not forced into a register.
static void yindex(LexState* ls, expdesc* v) {
    luaX_next(ls); // the '['
    expr(ls, v);
    luaK_exp2val(ls->fs, v);
    checknext(ls, ']');
}

// The state of one table constructor while its fields are read.
struct ConsControl {
    expdesc v;   // last list item read
    expdesc* t;  // the table
    int nh;      // named fields
    int na;      // positional items
    int tostore; // positional items waiting for SETLIST
};

// Handles name = exp and [exp] = exp with one SETTABLE each; restoring freereg afterwards releases
// the registers the key and value took.
static void recfield(LexState* ls, ConsControl* cc) {
    FuncState* fs = ls->fs;
    int reg = ls->fs->freereg;
    expdesc key, val;
    if (ls->t.token == TK_NAME) {
        checklimit(fs, cc->nh, MAX_INT, "items in a constructor");
        checkname(ls, &key);
    } else {
        yindex(ls, &key);
    }
    cc->nh++;
    checknext(ls, '=');
    int rkkey = luaK_exp2RK(fs, &key);
    expr(ls, &val);
    luaK_codeABC(fs, OP_SETTABLE, cc->t->u.info, rkkey, luaK_exp2RK(fs, &val));
    fs->freereg = lu_byte(reg);
}

// Moves the previous positional item into the next register once another field is about to be
// read; every 50 items a SETLIST stores them.
static void closelistfield(FuncState* fs, ConsControl* cc) {
    if (cc->v.k == VVOID) return;
    luaK_exp2nextreg(fs, &cc->v);
    cc->v.k = VVOID;
    if (cc->tostore == LFIELDS_PER_FLUSH) {
        luaK_setlist(fs, cc->t->u.info, cc->na, cc->tostore);
        cc->tostore = 0;
    }
}

// The last positional item is handled here: a call or '...' there gives all its values through a
// SETLIST with LUA_MULTRET.
static void lastlistfield(FuncState* fs, ConsControl* cc) {
    if (cc->tostore == 0) return;
    if (hasmultret(cc->v.k)) {
        luaK_setmultret(fs, &cc->v);
        luaK_setlist(fs, cc->t->u.info, cc->na, LUA_MULTRET);
        cc->na--; // the open item is not counted in the size hint
    } else {
        if (cc->v.k != VVOID) luaK_exp2nextreg(fs, &cc->v);
        luaK_setlist(fs, cc->t->u.info, cc->na, cc->tostore);
    }
}

// Counted now; its value stays pending in cc->v until the next field or the end of the
// constructor.
static void listfield(LexState* ls, ConsControl* cc) {
    expr(ls, &cc->v);
    checklimit(ls->fs, cc->na, MAX_INT, "items in a constructor");
    cc->na++;
    cc->tostore++;
}

// A name followed by '=' is a named field; a name alone starts an expression, which takes one
// token of lookahead to tell.
static void field(LexState* ls, ConsControl* cc) {
    switch (ls->t.token) {
    case TK_NAME:
        if (luaX_lookahead(ls) != '=')
            listfield(ls, cc);
        else
            recfield(ls, cc);
        break;
    case '[': recfield(ls, cc); break;
    default: listfield(ls, cc); break;
    }
}

// NEWTABLE is emitted before any field with zero size hints, and the counts are patched into its B
// and C once all fields are read, encoded by luaO_int2fb. Fields are separated by ',' or ';', and
// one trailing separator is allowed.
static void constructor(LexState* ls, expdesc* t) {
    FuncState* fs = ls->fs;
    int line = ls->linenumber;
    int pc = luaK_codeABC(fs, OP_NEWTABLE, 0, 0, 0);
    ConsControl cc;
    cc.na = cc.nh = cc.tostore = 0;
    cc.t = t;
    init_exp(t, VRELOCABLE, pc);
    init_exp(&cc.v, VVOID, 0);
    luaK_exp2nextreg(ls->fs, t);
    checknext(ls, '{');
    do {
        if (ls->t.token == '}') break;
        closelistfield(fs, &cc);
        field(ls, &cc);
    } while (testnext(ls, ',') || testnext(ls, ';'));
    check_match(ls, '}', '{', line);
    lastlistfield(fs, &cc);
    SETARG_B(fs->f->code[pc], luaO_int2fb(unsigned(cc.na)));
    SETARG_C(fs->f->code[pc], luaO_int2fb(unsigned(cc.nh)));
}

// Parameters become active locals in declaration order and take the first registers. '...' ends
// the list: the loop stops once it is read.
static void parlist(LexState* ls) {
    FuncState* fs = ls->fs;
    Proto* f = fs->f;
    int nparams = 0;
    f->is_vararg = 0;
    if (ls->t.token != ')') {
        do {
            switch (ls->t.token) {
            case TK_NAME:
                new_localvar(ls, str_checkname(ls));
                nparams++;
                break;
            case TK_DOTS:
                luaX_next(ls);
                f->is_vararg = 1;
                break;
            default: luaX_syntaxerror(ls, "<name> or '...' expected");
            }
        } while (!f->is_vararg && testnext(ls, ','));
    }
    adjustlocalvars(ls, nparams);
    f->numparams = fs->nactvar;
    luaK_reserveregs(fs, fs->nactvar);
}

static void statlist(LexState* ls);

// ismethod adds a hidden first parameter, self, before the listed ones. The closure is coded in
// the enclosing function before close_func ends the nested one.
static void body(LexState* ls, expdesc* e, int ismethod, int line) {
    FuncState new_fs;
    BlockCnt bl;
    new_fs.f = addprototype(ls);
    new_fs.f->linedefined = line;
    open_func(ls, &new_fs, &bl);
    checknext(ls, '(');
    if (ismethod) {
        new_localvarliteral(ls, "self");
        adjustlocalvars(ls, 1);
    }
    parlist(ls);
    checknext(ls, ')');
    statlist(ls);
    new_fs.f->lastlinedefined = ls->linenumber;
    check_match(ls, TK_END, TK_FUNCTION, line);
    codeclosure(ls, e);
    close_func(ls);
}

// Every expression but the last is forced into the next register as the following comma is read;
// the last stays in v so the caller decides how many values it gives. Returns the number of
// expressions.
static int explist(LexState* ls, expdesc* v) {
    int n = 1;
    expr(ls, v);
    while (testnext(ls, ',')) {
        luaK_exp2nextreg(ls->fs, v);
        expr(ls, v);
        n++;
    }
    return n;
}

// Emits the call of the function in register `base` with the arguments read into args.
static void codecall(FuncState* fs, expdesc* f, expdesc* args, int base, int line) {
    int nparams;
    // B is nparams + 1 and C is 2, one result. With f(a, b) and the function in register 3, the
    // arguments sit in 4 and 5, freereg is 6, nparams 2 and B 3. Open arguments pass LUA_MULTRET
    // instead.
    if (hasmultret(args->k)) {
        nparams = LUA_MULTRET;
    } else {
        if (args->k != VVOID) luaK_exp2nextreg(fs, args);
        nparams = fs->freereg - (base + 1);
    }
    init_exp(f, VCALL, luaK_codeABC(fs, OP_CALL, base, nparams + 1, 2));
    luaK_fixline(fs, line);
    fs->freereg = lu_byte(base + 1); // the call leaves one result there
}

// Three argument forms: a parenthesised list, which may be empty, a table constructor, or a single
// string literal. The function is already in register f->u.info.
static void funcargs(LexState* ls, expdesc* f, int line) {
    FuncState* fs = ls->fs;
    expdesc args;
    switch (ls->t.token) {
    case '(':
        luaX_next(ls);
        if (ls->t.token == ')') {
            args.k = VVOID;
        } else {
            explist(ls, &args);
            luaK_setmultret(fs, &args);
        }
        check_match(ls, ')', '(', line);
        break;
    case '{': constructor(ls, &args); break;
    case TK_STRING:
        codestring(ls, &args, ls->t.seminfo.ts);
        luaX_next(ls);
        break;
    default: luaX_syntaxerror(ls, "function arguments expected");
    }
    codecall(fs, f, &args, f->u.info, line);
}

// Only a name or a parenthesised expression can start a suffixed expression.
static void primaryexp(LexState* ls, expdesc* v) {
    switch (ls->t.token) {
    case '(': {
        int line = ls->linenumber;
        luaX_next(ls);
        expr(ls, v);
        check_match(ls, ')', '(', line);
        luaK_dischargevars(ls->fs, v); // a parenthesised call gives one value
        return;
    }
    case TK_NAME: singlevar(ls, v); return;
    default: luaX_syntaxerror(ls, "unexpected symbol");
    }
}

// Applies suffixes left to right until none follows, so a.b[c]:m(x)(y) is read as index, index,
// method call and call. For a method call luaK_self places the method and its object before the
// arguments are read.
static void suffixedexp(LexState* ls, expdesc* v) {
    FuncState* fs = ls->fs;
    int line = ls->linenumber;
    primaryexp(ls, v);
    for (;;) {
        switch (ls->t.token) {
        case '.': fieldsel(ls, v); break;
        case '[': {
            expdesc key;
            luaK_exp2anyregup(fs, v);
            yindex(ls, &key);
            luaK_indexed(fs, v, &key);
            break;
        }
        case ':': {
            expdesc key;
            luaX_next(ls);
            checkname(ls, &key);
            luaK_self(fs, v, &key);
            funcargs(ls, v, line);
            break;
        }
        case '(':
        case TK_STRING:
        case '{':
            luaK_exp2nextreg(fs, v);
            funcargs(ls, v, line);
            break;
        default: return;
        }
    }
}

// Literal cases break so their token is consumed at the end; the cases that return have already
// consumed theirs.
static void simpleexp(LexState* ls, expdesc* v) {
    switch (ls->t.token) {
    case TK_NUMBER:
        init_exp(v, VKNUM, 0);
        v->u.nval = ls->t.seminfo.r;
        break;
    case TK_STRING: codestring(ls, v, ls->t.seminfo.ts); break;
    case TK_NIL: init_exp(v, VNIL, 0); break;
    case TK_TRUE: init_exp(v, VTRUE, 0); break;
    case TK_FALSE: init_exp(v, VFALSE, 0); break;
    case TK_DOTS: {
        FuncState* fs = ls->fs;
        check_condition(ls, fs->f->is_vararg, "cannot use '...' outside a vararg function");
        init_exp(v, VVARARG, luaK_codeABC(fs, OP_VARARG, 0, 1, 0));
        break;
    }
    case '{': constructor(ls, v); return;
    case TK_FUNCTION:
        luaX_next(ls);
        body(ls, v, 0, ls->linenumber);
        return;
    default: suffixedexp(ls, v); return;
    }
    luaX_next(ls);
}

// '~' and '%' are binary operators too; the unary meaning applies only where subexpr expects an
// operand.
static UnOpr getunopr(int op) {
    switch (op) {
    case TK_NOT: return OPR_NOT;
    case '-': return OPR_MINUS;
    case '#': return OPR_LEN;
    case '~': return OPR_BNOT;
    case '@': return OPR_PEEK;
    case '%': return OPR_PEEK2;
    case '$': return OPR_PEEK4;
    default: return OPR_NOUNOPR;
    }
}

// The returned BinOpr indexes the priority table, so its order must match the table's rows. A
// binary '~' is exclusive or, like TK_BXOR.
static BinOpr getbinopr(int op) {
    switch (op) {
    case '+': return OPR_ADD;
    case '-': return OPR_SUB;
    case '*': return OPR_MUL;
    case '/': return OPR_DIV;
    case '%': return OPR_MOD;
    case '^': return OPR_POW;
    case '&': return OPR_BAND;
    case '|': return OPR_BOR;
    case TK_BXOR:
    case '~': return OPR_BXOR;
    case TK_SHL: return OPR_SHL;
    case TK_SHR: return OPR_SHR;
    case TK_LSHR: return OPR_LSHR;
    case TK_ROTL: return OPR_ROTL;
    case TK_ROTR: return OPR_ROTR;
    case '\\': return OPR_IDIV;
    case TK_CONCAT: return OPR_CONCAT;
    case TK_EQ: return OPR_EQ;
    case '<': return OPR_LT;
    case TK_LE: return OPR_LE;
    case TK_NE:
    case TK_NE2: return OPR_NE;
    case '>': return OPR_GT;
    case TK_GE: return OPR_GE;
    case TK_AND: return OPR_AND;
    case TK_OR: return OPR_OR;
    default: return OPR_NOBINOPR;
    }
}

// left is how strongly an operator binds to its left operand, right the limit its right operand is
// parsed with. Equal values make it left-associative; right one lower makes it right-associative:
// in a ^ b ^ c the right side is parsed with limit 19 and the second '^' (20) binds inside it. The
// zero rows never exceed a limit.
static const struct {
    lu_byte left, right;
} priority[28] = {
    {16, 16}, {16, 16}, {17, 17}, {17, 17}, {17, 17}, {20, 19}, // + - * / % ^
    {8, 8},   {6, 6},   {7, 7},                                 // & | ^^
    {9, 9},   {9, 9},   {9, 9},   {9, 9},   {9, 9},             // << >> >>> <<> >><
    {0, 0},   {17, 17}, {0, 0},   {0, 0},   {0, 0},             // (unary ~) \ (unary @ % $)
    {15, 14},                                                   // ..
    {3, 3},   {3, 3},   {3, 3},   {3, 3},   {3, 3},   {3, 3},   // == < <= ~= > >=
    {2, 2},   {1, 1},                                           // and or
};

// Takes operators while their left priority exceeds limit, parsing each right operand with the
// operator's right priority, and returns the first operator it did not take. In a - b * c - d, the
// right side of the first '-' is parsed with limit 16, takes '*' (17) and returns the second '-'
// (16) to the outer loop.
static BinOpr subexpr(LexState* ls, expdesc* v, int limit) {
    enterlevel(ls);
    UnOpr uop = getunopr(ls->t.token);
    if (uop != OPR_NOUNOPR) {
        int line = ls->linenumber;
        luaX_next(ls);
        subexpr(ls, v, UNARY_PRIORITY);
        luaK_prefix(ls->fs, uop, v, line);
    } else {
        simpleexp(ls, v);
    }
    BinOpr op = getbinopr(ls->t.token);
    while (op != OPR_NOBINOPR && priority[op].left > limit) {
        expdesc v2;
        int line = ls->linenumber;
        luaX_next(ls);
        luaK_infix(ls->fs, op, v);
        BinOpr nextop = subexpr(ls, &v2, priority[op].right);
        luaK_posfix(ls->fs, op, v, &v2, line);
        op = nextop;
    }
    leavelevel(ls);
    return op;
}

static void expr(LexState* ls, expdesc* v) {
    subexpr(ls, v, 0);
}

// ---- statements ----

static bool block_follow(LexState* ls, bool withuntil) {
    switch (ls->t.token) {
    case TK_ELSE:
    case TK_ELSEIF:
    case TK_END:
    case TK_EOS:
    case TK_EOL: return true;
    case TK_UNTIL: return withuntil;
    default: return false;
    }
}

// A return is parsed only as the last statement of a list; what follows it must end the block.
static void statlist(LexState* ls) {
    while (!block_follow(ls, true)) {
        if (ls->t.token == TK_RETURN) {
            statement(ls);
            return; // 'return' must be the last statement
        }
        statement(ls);
    }
}

// A plain block with its own scope and no break label.
static void block(LexState* ls) {
    FuncState* fs = ls->fs;
    BlockCnt bl;
    enterblock(fs, &bl, 0);
    statlist(ls);
    leaveblock(fs);
}

// One target of a multiple assignment; targets are chained from last to first through prev, on the
// C stack.
struct LHS_assign {
    LHS_assign* prev;
    expdesc v;
};

// A target of a multiple assignment that uses, as table or key, a variable assigned
// earlier in the list: copy the variable first so that every target sees its old value.
static void check_conflict(LexState* ls, LHS_assign* lh, expdesc* v) {
    // In t[i], i = 1, 2 the target i conflicts with t[i]: i is stored first, so the old i is
    // copied to a free register and t[i] indexes with the copy.
    FuncState* fs = ls->fs;
    int extra = fs->freereg;
    bool conflict = false;
    for (; lh; lh = lh->prev) {
        if (lh->v.k != VINDEXED) continue;
        if (lh->v.u.ind.vt == v->k && lh->v.u.ind.t == v->u.info) {
            conflict = true;
            lh->v.u.ind.vt = VLOCAL;
            lh->v.u.ind.t = lu_byte(extra);
        }
        if (v->k == VLOCAL && lh->v.u.ind.idx == v->u.info) {
            conflict = true;
            lh->v.u.ind.idx = short(extra);
        }
    }
    if (conflict) {
        OpCode op = v->k == VLOCAL ? OP_MOVE : OP_GETUPVAL;
        luaK_codeABC(fs, op, extra, v->u.info, 0);
        luaK_reserveregs(fs, 1);
    }
}

// Recurses once per target and stores on the way back, last target first, each from the register
// at freereg - 1. Only the deepest level reads the expression list and matches its count to the
// targets.
static void assignment(LexState* ls, LHS_assign* lh, int nvars) {
    expdesc e;
    check_condition(ls, vkisvar(lh->v.k), "syntax error");
    if (testnext(ls, ',')) {
        LHS_assign nv;
        nv.prev = lh;
        suffixedexp(ls, &nv.v);
        if (nv.v.k != VINDEXED) check_conflict(ls, lh, &nv.v);
        // The recursion depth counts against the C-level limit together with the nesting already
        // entered.
        checklimit(ls->fs, nvars + ls->L->nCcalls, LUAI_MAXCCALLS, "C levels");
        assignment(ls, &nv, nvars + 1);
    } else {
        checknext(ls, '=');
        int nexps = explist(ls, &e);
        if (nexps != nvars) {
            adjust_assign(ls, nvars, nexps, &e);
            // Values beyond the targets are evaluated and then dropped by lowering freereg.
            if (nexps > nvars) ls->fs->freereg = lu_byte(ls->fs->freereg - (nexps - nvars));
        } else {
            // When the counts match, the last value is stored straight into the last target
            // without first going to a register.
            luaK_setoneret(ls->fs, &e);
            luaK_storevar(ls->fs, &lh->v, &e);
            return;
        }
    }
    init_exp(&e, VNONRELOC, ls->fs->freereg - 1); // the value for this target
    luaK_storevar(ls->fs, &lh->v, &e);
}

// The binary operator of each compound assignment, by token - TK_ADDEQ. The rotating
// forms rotate, like their binary operators.
static const BinOpr compound_binopr[16] = {OPR_ADD,  OPR_SUB,  OPR_MUL,  OPR_DIV,   OPR_MOD, OPR_POW,
                                           OPR_IDIV, OPR_BAND, OPR_BOR,  OPR_BXOR,  OPR_SHL, OPR_SHR,
                                           OPR_LSHR, OPR_ROTL, OPR_ROTR, OPR_CONCAT};

// target addresses the variable for the store while the copy v is read as the left operand. In
// t[k] += 1 the registers holding t and k lie above the active locals, so making them hidden
// locals keeps the right side from reusing them.
static void compound_assignment(LexState* ls, expdesc* target) {
    FuncState* fs = ls->fs;
    // Only variables can be updated; a call or a parenthesised value cannot, as with '='.
    check_condition(ls, vkisvar(target->k), "syntax error");
    expdesc v = *target;
    // The index assumes the compound tokens run from TK_ADDEQ to TK_CONCATEQ in the order of
    // compound_binopr; exprstat checks that range before calling.
    BinOpr op = compound_binopr[ls->t.token - TK_ADDEQ];
    // Registers holding the target's table or key must survive the right-hand side:
    // they become hidden locals until the block ends.
    int held = fs->freereg - fs->nactvar;
    for (int i = 0; i < held; i++)
        new_localvarliteral(ls, "(for compound)");
    adjustlocalvars(ls, held);
    luaX_next(ls);
    int line = ls->linenumber;
    enterlevel(ls);
    expdesc rhs;
    luaK_infix(fs, op, &v);
    expr(ls, &rhs);
    luaK_posfix(fs, op, &v, &rhs, line);
    leavelevel(ls);
    luaK_exp2nextreg(fs, &v);
    luaK_storevar(fs, target, &v);
}

// The token after the first suffixed expression picks compound assignment, plain assignment or a
// call statement.
static void exprstat(LexState* ls) {
    FuncState* fs = ls->fs;
    LHS_assign v;
    suffixedexp(ls, &v.v);
    if (ls->t.token >= TK_ADDEQ && ls->t.token <= TK_CONCATEQ) {
        compound_assignment(ls, &v.v);
    } else if (ls->t.token == '=' || ls->t.token == ',') {
        v.prev = nullptr;
        assignment(ls, &v, 1);
    } else {
        check_condition(ls, v.v.k == VCALL, "syntax error");
        SETARG_C(getcode(fs, &v.v), 1); // the call's results are not used
    }
}

// "?" at the start of a line: print the rest of the line.
static void printstat(LexState* ls, int line) {
    FuncState* fs = ls->fs;
    expdesc f, args;
    // The '?' token is replaced by the name print, so print is resolved like any other name, as a
    // local, upvalue or global. The statement runs to the end of its line; at the end of the
    // source it just advances.
    ls->t.token = TK_NAME;
    ls->t.seminfo.ts = luaX_newstring(ls, "print", 5);
    singlevar(ls, &f);
    luaK_exp2nextreg(fs, &f);
    int base = f.u.info;
    if (ls->t.token == TK_EOL || ls->t.token == TK_EOS) {
        args.k = VVOID;
    } else {
        explist(ls, &args);
        luaK_setmultret(fs, &args);
    }
    if (ls->t.token == TK_EOS)
        luaX_next(ls);
    else
        check_match(ls, TK_EOL, '?', line);
    codecall(fs, &f, &args, base, line);
}

// nil is turned into false so luaK_goiftrue sees one falsy constant kind; returns the jump list
// taken when the condition is false.
static int cond(LexState* ls) {
    expdesc v;
    expr(ls, &v);
    if (v.k == VNIL) v.k = VFALSE; // 'falses' are all equal here
    luaK_goiftrue(ls->fs, &v);
    return v.f;
}

// pc is the jump, or list of jumps, the goto uses: the unconditional jump from statement(), or the
// condition's true jumps from test_then_block.
static void gotostat(LexState* ls, int pc) {
    int line = ls->linenumber;
    TString* label;
    if (testnext(ls, TK_GOTO)) {
        label = str_checkname(ls);
    } else {
        luaX_next(ls); // 'break'
        label = luaS_new(ls->L, "break");
    }
    int g = newlabelentry(ls, &ls->dyd->gt, label, line, pc);
    findlabel(ls, g);
}

// Only labels of the current block are checked, so a name may be reused as a label in another
// block.
static void checkrepeated(FuncState* fs, Labellist* ll, TString* label) {
    for (int i = fs->bl->firstlabel; i < ll->n; i++) {
        if (luaS_eqstr(label, ll->arr[i].name)) {
            int line = ll->arr[i].line;
            const char* msg = luaO_pushfstring(fs->ls->L, "label '%s' already defined on line %d (tab %d)",
                                               getstr(label), get_qubi6_line(line), get_qubi6_tab(line));
            semerror(fs->ls, msg);
        }
    }
}

// Empty statements and labels after a label are consumed, so a label followed only by these still
// ends its block.
static void skipnoopstat(LexState* ls) {
    while (ls->t.token == ';' || ls->t.token == TK_DBCOLON)
        statement(ls);
}

// A label at the end of its block takes the block's entry local count, so a goto may jump forward
// past locals declared in the block to its end.
static void labelstat(LexState* ls, TString* label, int line) {
    FuncState* fs = ls->fs;
    Labellist* ll = &ls->dyd->label;
    checkrepeated(fs, ll, label);
    checknext(ls, TK_DBCOLON);
    int l = newlabelentry(ls, ll, label, line, fs->pc);
    skipnoopstat(ls);
    if (block_follow(ls, false)) ll->arr[l].nactvar = fs->bl->nactvar; // the block's locals are gone
    findgotos(ls, &ll->arr[l]);
}

// The end of an if or while: a one-line form ends at its line break, and leaves a
// keyword that closes an enclosing construct to that construct.
static void end_statement(LexState* ls, bool oneline, int opening, int line) {
    if (!oneline) {
        check_match(ls, TK_END, opening, line);
        return;
    }
    switch (ls->t.token) {
    case TK_EOL:
    case TK_EOS: luaX_next(ls); break;
    case TK_ELSE:
    case TK_ELSEIF:
    case TK_END:
    // The keyword closes an enclosing construct, so it is left unconsumed and the pending line
    // break the one-line form set is cleared.
    case TK_UNTIL: ls->eolpending = 0; break;
    default: check_match(ls, TK_EOL, opening, line);
    }
}

// Layout: the condition at whileinit, the body, a jump back to whileinit, then the exit the
// condition's false jumps land on. Without 'do', the one-line form is taken only when the body
// starts on the condition's line with parendepth at 0.
static void whilestat(LexState* ls, int line) {
    FuncState* fs = ls->fs;
    BlockCnt bl;
    luaX_next(ls);
    luaX_trackbraces(ls);
    int whileinit = luaK_getlabel(fs);
    int condexit = cond(ls);
    enterblock(fs, &bl, 1);
    bool oneline = false;
    if (!testnext(ls, TK_DO)) {
        if (ls->t.token != TK_EOS && ls->parendepth == 0 && ls->linenumber == line) {
            oneline = true;
            ls->eolpending = 1;
        } else {
            error_expected(ls, TK_DO);
        }
    }
    block(ls);
    luaK_patchlist(fs, luaK_jump(fs), whileinit);
    end_statement(ls, oneline, TK_WHILE, line);
    leaveblock(fs);
    luaK_patchtohere(fs, condexit);
}

// The condition is read inside the scope block so it can see the body's locals. Its false jumps go
// back to repeat_init, and when a body local is captured they close it first.
static void repeatstat(LexState* ls, int line) {
    FuncState* fs = ls->fs;
    int repeat_init = luaK_getlabel(fs);
    BlockCnt bl1, bl2;
    enterblock(fs, &bl1, 1); // loop block
    enterblock(fs, &bl2, 0); // scope block
    luaX_next(ls);
    statlist(ls);
    check_match(ls, TK_UNTIL, TK_REPEAT, line);
    int condexit = cond(ls); // read inside the scope block
    if (bl2.upval) luaK_patchclose(fs, condexit, bl2.nactvar);
    leaveblock(fs);
    luaK_patchlist(fs, condexit, repeat_init);
    leaveblock(fs);
}

// Evaluates one expression into the next register and returns that register.
static int exp1(LexState* ls) {
    expdesc e;
    expr(ls, &e);
    luaK_exp2nextreg(ls->fs, &e);
    return e.u.info;
}

// Numeric loops open with FORPREP and close with FORLOOP; generic loops open with a jump to
// TFORCALL, followed by TFORLOOP. Either closing instruction jumps back to prep + 1, the body's
// first instruction, and the opening one is patched to the loop's end.
static void forbody(LexState* ls, int base, int line, int nvars, bool isnum) {
    BlockCnt bl;
    FuncState* fs = ls->fs;
    adjustlocalvars(ls, 3); // the control variables
    checknext(ls, TK_DO);
    int prep = isnum ? luaK_codeAsBx(fs, OP_FORPREP, base, NO_JUMP) : luaK_jump(fs);
    enterblock(fs, &bl, 0); // scope of the declared variables
    adjustlocalvars(ls, nvars);
    luaK_reserveregs(fs, nvars);
    block(ls);
    leaveblock(fs);
    luaK_patchtohere(fs, prep);
    int endfor;
    if (isnum) {
        endfor = luaK_codeAsBx(fs, OP_FORLOOP, base, NO_JUMP);
    } else {
        luaK_codeABC(fs, OP_TFORCALL, base, 0, nvars);
        luaK_fixline(fs, line);
        endfor = luaK_codeAsBx(fs, OP_TFORLOOP, base + 2, NO_JUMP);
    }
    luaK_patchlist(fs, endfor, prep + 1);
    luaK_fixline(fs, line);
}

static void fornum(LexState* ls, TString* varname, int line) {
    FuncState* fs = ls->fs;
    // The three hidden locals take registers base to base + 2 and the loop variable base + 3.
    int base = fs->freereg;
    new_localvarliteral(ls, "(for index)");
    new_localvarliteral(ls, "(for limit)");
    new_localvarliteral(ls, "(for step)");
    new_localvar(ls, varname);
    checknext(ls, '=');
    exp1(ls);
    checknext(ls, ',');
    exp1(ls);
    if (testnext(ls, ',')) {
        exp1(ls);
    } else {
        // 0x10000 is 1 in 16.16.
        luaK_codek(fs, fs->freereg, luaK_numberK(fs, 0x10000)); // step 1
        luaK_reserveregs(fs, 1);
    }
    forbody(ls, base, line, 1, true);
}

// nvars counts the three hidden locals plus the names read; the expression list is cut or padded
// to exactly three values for generator, state and control.
static void forlist(LexState* ls, TString* indexname) {
    FuncState* fs = ls->fs;
    expdesc e;
    int nvars = 4;
    int base = fs->freereg;
    new_localvarliteral(ls, "(for generator)");
    new_localvarliteral(ls, "(for state)");
    new_localvarliteral(ls, "(for control)");
    new_localvar(ls, indexname);
    while (testnext(ls, ',')) {
        new_localvar(ls, str_checkname(ls));
        nvars++;
    }
    checknext(ls, TK_IN);
    int line = ls->linenumber;
    adjust_assign(ls, 3, explist(ls, &e), &e);
    luaK_checkstack(fs, 3); // room for the generator's call
    forbody(ls, base, line, nvars - 3, false);
}

// The outer loop block holds the hidden locals and defines the break label when it is left.
static void forstat(LexState* ls, int line) {
    FuncState* fs = ls->fs;
    BlockCnt bl;
    enterblock(fs, &bl, 1);
    luaX_next(ls);
    TString* varname = str_checkname(ls);
    switch (ls->t.token) {
    case '=': fornum(ls, varname, line); break;
    case ',':
    case TK_IN: forlist(ls, varname); break;
    default: luaX_syntaxerror(ls, "'=' or 'in' expected");
    }
    check_match(ls, TK_END, TK_FOR, line);
    leaveblock(fs);
}

// One 'if' or 'elseif' part; returns whether it took the one-line form.
static bool test_then_block(LexState* ls, int* escapelist) {
    BlockCnt bl;
    FuncState* fs = ls->fs;
    expdesc v;
    // For if c then goto l, or break, the condition's true jumps go straight to the label, and
    // when nothing else follows no body jump is needed; otherwise the false jumps skip the body.
    // Only 'if', never 'elseif', can take the one-line form, on its own line and with parendepth
    // at 0.
    int line = ls->linenumber;
    int keyword = ls->t.token;
    luaX_next(ls);
    luaX_trackbraces(ls);
    expr(ls, &v);
    bool oneline = ls->t.token != TK_THEN && ls->t.token != TK_EOS && ls->parendepth == 0 &&
                   keyword == TK_IF && ls->linenumber == line;
    if (oneline)
        ls->eolpending = 1;
    else
        checknext(ls, TK_THEN);
    int jf;
    if (ls->t.token == TK_GOTO || ls->t.token == TK_BREAK) {
        luaK_goiffalse(ls->fs, &v); // jump to the label when true
        enterblock(fs, &bl, 0);
        gotostat(ls, v.t);
        skipnoopstat(ls);
        if (block_follow(ls, false)) {
            leaveblock(fs);
            return oneline;
        }
        jf = luaK_jump(fs);
    } else {
        luaK_goiftrue(ls->fs, &v);
        enterblock(fs, &bl, 0);
        jf = v.f;
    }
    statlist(ls);
    leaveblock(fs);
    // An escape jump to the end of the whole statement is needed only when another part follows.
    if (ls->t.token == TK_ELSE || ls->t.token == TK_ELSEIF) luaK_concat(fs, escapelist, luaK_jump(fs));
    luaK_patchtohere(fs, jf);
    return oneline;
}

// Whether the statement is one-line is decided by its first part alone; the escape jumps of every
// part are patched to land after it.
static void ifstat(LexState* ls, int line) {
    int escapelist = NO_JUMP;
    bool oneline = test_then_block(ls, &escapelist);
    while (ls->t.token == TK_ELSEIF)
        test_then_block(ls, &escapelist);
    if (testnext(ls, TK_ELSE)) block(ls);
    end_statement(ls, oneline, TK_IF, line);
    luaK_patchtohere(ls->fs, escapelist);
}

// The local is active before the body is read, so the function can call itself; its startpc then
// moves past the closure instruction, where its register first holds the function.
static void localfunc(LexState* ls) {
    expdesc b;
    FuncState* fs = ls->fs;
    new_localvar(ls, str_checkname(ls));
    adjustlocalvars(ls, 1); // visible inside its own body
    body(ls, &b, 0, ls->linenumber);
    getlocvar(fs, b.u.info)->startpc = fs->pc;
}

// The locals are activated only after their expressions, so local x = x reads the outer x.
static void localstat(LexState* ls) {
    int nvars = 0;
    int nexps;
    expdesc e;
    do {
        new_localvar(ls, str_checkname(ls));
        nvars++;
    } while (testnext(ls, ','));
    if (testnext(ls, '=')) {
        nexps = explist(ls, &e);
    } else {
        e.k = VVOID;
        nexps = 0;
    }
    adjust_assign(ls, nvars, nexps, &e);
    adjustlocalvars(ls, nvars);
}

// Reads a.b.c or a.b:m; only a ':' part makes a method, which body gives the hidden self
// parameter.
static bool funcname(LexState* ls, expdesc* v) {
    bool ismethod = false;
    singlevar(ls, v);
    while (ls->t.token == '.')
        fieldsel(ls, v);
    if (ls->t.token == ':') {
        ismethod = true;
        fieldsel(ls, v);
    }
    return ismethod;
}

static void funcstat(LexState* ls, int line) {
    expdesc v, b;
    luaX_next(ls);
    bool ismethod = funcname(ls, &v);
    body(ls, &b, ismethod, line);
    luaK_storevar(ls->fs, &v, &b);
    luaK_fixline(ls->fs, line);
}

// A single call as the whole list becomes a tail call. Open results, or several values, are
// returned from the first register after the active locals; one plain value is returned from
// whatever register holds it.
static void retstat(LexState* ls) {
    FuncState* fs = ls->fs;
    expdesc e;
    int first, nret;
    if (block_follow(ls, true) || ls->t.token == ';') {
        first = nret = 0;
    } else {
        nret = explist(ls, &e);
        if (hasmultret(e.k)) {
            luaK_setmultret(fs, &e);
            if (e.k == VCALL && nret == 1) SET_OPCODE(getcode(fs, &e), OP_TAILCALL);
            first = fs->nactvar;
            nret = LUA_MULTRET;
        } else if (nret == 1) {
            first = luaK_exp2anyreg(fs, &e);
        } else {
            luaK_exp2nextreg(fs, &e);
            first = fs->nactvar;
        }
    }
    luaK_ret(fs, first, nret);
    testnext(ls, ';');
}

// freereg is reset to the active locals after each statement, dropping any temporaries it used.
static void statement(LexState* ls) {
    int line = ls->linenumber;
    qubi6_last_line_number = line;
    enterlevel(ls);
    switch (ls->t.token) {
    case ';': luaX_next(ls); break;
    case TK_IF: ifstat(ls, line); break;
    case TK_WHILE: whilestat(ls, line); break;
    case TK_DO:
        luaX_next(ls);
        block(ls);
        check_match(ls, TK_END, TK_DO, line);
        break;
    case TK_FOR: forstat(ls, line); break;
    case TK_REPEAT: repeatstat(ls, line); break;
    case TK_FUNCTION: funcstat(ls, line); break;
    case TK_LOCAL:
        luaX_next(ls);
        if (testnext(ls, TK_FUNCTION))
            localfunc(ls);
        else
            localstat(ls);
        break;
    case TK_DBCOLON:
        luaX_next(ls);
        labelstat(ls, str_checkname(ls), line);
        break;
    case TK_RETURN:
        luaX_next(ls);
        retstat(ls);
        break;
    case TK_BREAK:
    case TK_GOTO: gotostat(ls, luaK_jump(ls->fs)); break;
    case TK_PRINT: printstat(ls, line); break;
    default: exprstat(ls); break;
    }
    ls->fs->freereg = ls->fs->nactvar;
    leavelevel(ls);
}

// The main chunk is vararg and gets _ENV as upvalue 0, described as a local at index 0 of the
// enclosing stack.
static void mainfunc(LexState* ls, FuncState* fs) {
    BlockCnt bl;
    expdesc v;
    open_func(ls, fs, &bl);
    fs->f->is_vararg = 1;
    init_exp(&v, VLOCAL, 0); // _ENV lives in the enclosing stack at index 0
    newupvalue(fs, ls->envn, &v);
    luaX_next(ls);
    statlist(ls);
    check(ls, TK_EOS);
    close_func(ls);
}

// Leaves the new closure on top of the stack for the caller. It has one upvalue slot, for _ENV,
// and is anchored before anything else is allocated; the lexer's table is anchored above it and
// popped at the end.
LClosure* luaY_parser(lua_State* L, ZIO* z, Mbuffer* buff, Dyndata* dyd, const char* name, int firstchar) {
    LexState lexstate;
    FuncState funcstate;
    LClosure* cl = luaF_newLclosure(L, 1);
    setclLvalue(L, L->top, cl); // anchored on the stack
    incr_top(L);
    funcstate.f = cl->p = luaF_newproto(L);
    funcstate.f->source = luaS_new(L, name);
    lexstate.h = luaH_new(L);
    sethvalue2s(L, L->top, lexstate.h); // anchored on the stack while compiling
    incr_top(L);
    lexstate.buff = buff;
    lexstate.dyd = dyd;
    // The local, goto and label lists are shared by every function of the chunk and start empty.
    dyd->actvar.n = dyd->gt.n = dyd->label.n = 0;
    luaX_setinput(L, &lexstate, z, funcstate.f->source, firstchar);
    mainfunc(&lexstate, &funcstate);
    L->top--; // the lexer's strings; the closure stays on top
    return cl;
}
