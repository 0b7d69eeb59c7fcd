// Helpers for the engine tests: a recording allocator, protected running of test
// steps, and hand-assembled functions for running the virtual machine without source.
#pragma once

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "lua_do.h"
#include "lua_func.h"
#include "lua_opcodes.h"
#include "lua_state.h"
#include "lua_string.h"

// Counts live blocks and records the old-size code of every new block.
struct recording_alloc {
    int live = 0;
    std::vector<size_t> new_codes;
    long fail_after = -1; // allocations left before they start failing; -1 never
};

inline void* recording_alloc_fn(void* ud, void* ptr, size_t osize, size_t nsize) {
    recording_alloc* r = static_cast<recording_alloc*>(ud);
    if (nsize == 0) {
        if (ptr) r->live--;
        std::free(ptr);
        return nullptr;
    }
    if (r->fail_after == 0) return nullptr;
    if (r->fail_after > 0) r->fail_after--;
    if (ptr == nullptr) {
        r->new_codes.push_back(osize);
        r->live++;
    }
    return std::realloc(ptr, nsize);
}

// Runs a step under a recovery point; returns the status it ended with.
inline int run_protected(lua_State* L, const std::function<void()>& step) {
    return luaD_rawrunprotected(
        L, [](lua_State*, void* ud) { (*static_cast<const std::function<void()>*>(ud))(); },
        const_cast<std::function<void()>*>(&step));
}

// A constant of a hand-assembled function: a number or a string.
struct test_k {
    bool is_string;
    lua_Number n;
    const char* s;
};
inline test_k kn(lua_Number n) {
    return {false, n, nullptr};
}
inline test_k knum(int whole) {
    return {false, int2num(whole), nullptr};
}
inline test_k ks(const char* s) {
    return {true, 0, s};
}

// Builds a prototype from instructions and constants; nested prototypes optional.
inline Proto* make_proto(lua_State* L, const std::vector<Instruction>& code, const std::vector<test_k>& ks_,
                         int maxstack, int nparams = 0, bool vararg = false) {
    Proto* p = luaF_newproto(L);
    p->code = luaM_newvector<Instruction>(L, code.size());
    p->sizecode = int(code.size());
    for (size_t i = 0; i < code.size(); i++)
        p->code[i] = code[i];
    p->k = luaM_newvector<TValue>(L, ks_.size());
    p->sizek = int(ks_.size());
    for (size_t i = 0; i < ks_.size(); i++) {
        if (ks_[i].is_string)
            setsvalue(L, &p->k[i], luaS_new(L, ks_[i].s));
        else
            setnvalue(&p->k[i], ks_[i].n);
    }
    p->maxstacksize = lu_byte(maxstack);
    p->numparams = lu_byte(nparams);
    p->is_vararg = vararg ? 1 : 0;
    return p;
}

// Pushes a closure of p with no upvalues onto L's stack.
inline LClosure* push_closure(lua_State* L, Proto* p) {
    LClosure* cl = luaF_newLclosure(L, 0);
    cl->p = p;
    setclLvalue(L, L->top, cl);
    L->top++;
    return cl;
}

inline Instruction ABC(OpCode o, int a, int b, int c) {
    return CREATE_ABC(o, a, b, c);
}
inline Instruction ABx(OpCode o, int a, int bx) {
    return CREATE_ABx(o, a, bx);
}
inline Instruction AsBx(OpCode o, int a, int sbx) {
    return CREATE_ABx(o, a, sbx + MAXARG_sBx);
}

// local x=0 for i=1,1000 do x=x+1 end return x
inline std::vector<Instruction> counting_loop_code() {
    return {ABx(OP_LOADK, 0, 0),     ABx(OP_LOADK, 1, 1),     ABx(OP_LOADK, 2, 2),
            ABx(OP_LOADK, 3, 1),     AsBx(OP_FORPREP, 1, 1),  ABC(OP_ADD, 0, 0, RKASK(1)),
            AsBx(OP_FORLOOP, 1, -2), ABC(OP_RETURN, 0, 2, 0), ABC(OP_RETURN, 0, 1, 0)};
}
inline std::vector<test_k> counting_loop_k() {
    return {knum(0), knum(1), knum(1000)};
}

// Compiles source text and leaves the function (or the error message) on the stack.
inline int load_source(lua_State* L, const std::string& source, const char* name = "=test") {
    struct reader_state {
        const std::string* text;
        bool done;
    } rs{&source, false};
    return lua_load(
        L,
        [](lua_State*, void* ud, size_t* size) -> const char* {
            reader_state* r = static_cast<reader_state*>(ud);
            if (r->done) return nullptr;
            r->done = true;
            *size = r->text->size();
            return r->text->data();
        },
        &rs, name, nullptr);
}

// Compiles and runs source text protected; returns the status, results on the stack.
inline int run_source(lua_State* L, const std::string& source, int nresults = LUA_MULTRET) {
    int status = load_source(L, source);
    if (status != LUA_OK) return status;
    return lua_pcall(L, 0, nresults, 0);
}
