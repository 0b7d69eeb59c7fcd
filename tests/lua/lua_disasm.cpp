// Test helpers: compile a chunk and list its instructions and constants as text.
#include "lua_disasm.h"

#include "lua_opcodes.h"
#include "lua_state.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// Follows the allocator contract the state expects: a new size of zero frees the block and returns
// null, and any other size goes to realloc, which also allocates when the block is null. The user
// data and the old size are not needed here.
void* test_alloc(void*, void* block, size_t, size_t size) {
    if (size == 0) {
        free(block);
        return nullptr;
    }
    return realloc(block, size);
}

// Lets lua_load pull the whole source in a single piece. The done flag ends the stream on the
// second call.
struct reader_state {
    const std::string* text;
    bool done;
};

// The first call hands over the entire text with its length. Every later call returns null, which
// lua_load takes as the end of the input.
const char* read_all(lua_State*, void* data, size_t* size) {
    auto* r = static_cast<reader_state*>(data);
    if (r->done) return nullptr;
    r->done = true;
    *size = r->text->size();
    return r->text->data();
}

// A value is shown as K<index> only when the operand's mode admits a constant and ISK marks it,
// with INDEXK giving its place in the constant table. Anything else, a register or a plain count,
// is printed as the raw number.
std::string operand(int op, int mode, int v) {
    if (mode == OpArgK && ISK(v)) return "K" + std::to_string(INDEXK(v));
    return std::to_string(v);
}

} // namespace

// Each call makes a fresh state, and the caller must pass the result to close_chunk even when
// loading fails. On success, main points into that state and is valid only until it is closed.
compiled_chunk compile_chunk(const std::string& source) {
    compiled_chunk c;
    c.L = lua_newstate(test_alloc, nullptr);
    reader_state r = {&source, false};
    // Mode "t" accepts text only, so a binary chunk is refused with a syntax status instead of
    // being loaded.
    c.status = lua_load(c.L, read_all, &r, "=src", "t");
    if (c.status != 0) {
        size_t len = 0;
        const char* m = lua_tolstring(c.L, -1, &len);
        // A failed load leaves its message on top of the stack; the stored length keeps any
        // embedded zero bytes.
        c.message = m ? std::string(m, len) : "";
    } else {
        // A successful load leaves the new closure on top of the stack, so its prototype is read
        // from the slot just below top.
        c.main = clLvalue(c.L->top - 1)->p;
    }
    return c;
}

void close_chunk(compiled_chunk& c) {
    // Clearing L afterwards makes a second call do nothing; main must not be used once the state
    // is gone.
    if (c.L) lua_close(c.L);
    c.L = nullptr;
}

std::vector<std::string> disassemble(const Proto* p) {
    std::vector<std::string> out;
    for (int pc = 0; pc < p->sizecode; pc++) {
        Instruction i = p->code[pc];
        OpCode o = GET_OPCODE(i);
        std::string line = luaP_opnames[o];
        // The instruction's format decides which fields exist, so each mode prints its own operand
        // set.
        switch (getOpMode(o)) {
        case iABC: {
            // The bitwise not and the peeks carry the constant 0 in C although their mode
            // says it is unused: show it.
            bool zero_operand = o == OP_Q6BNOT || (o >= OP_Q6PEEK && o <= OP_Q6PEEK4);
            // Forcing the mode to OpArgK makes C print although getCMode reports it unused, and
            // runs it through the same constant formatting as other C operands.
            int cmode = zero_operand ? OpArgK : getCMode(o);
            line += " " + std::to_string(GETARG_A(i));
            if (getBMode(o) != OpArgN) line += " " + operand(o, getBMode(o), GETARG_B(i));
            if (cmode != OpArgN) line += " " + operand(o, cmode, GETARG_C(i));
            break;
        }
        // Bx is printed unsigned and sBx signed, so backward jumps show as negative offsets.
        case iABx: line += " " + std::to_string(GETARG_A(i)) + " " + std::to_string(GETARG_Bx(i)); break;
        case iAsBx: line += " " + std::to_string(GETARG_A(i)) + " " + std::to_string(GETARG_sBx(i)); break;
        case iAx: line += " " + std::to_string(GETARG_Ax(i)); break;
        }
        out.push_back(line);
    }
    return out;
}

std::vector<std::string> constants_of(const Proto* p) {
    std::vector<std::string> out;
    // One entry per constant in table order, so entry n is the constant named Kn in the
    // disassembly.
    for (int k = 0; k < p->sizek; k++) {
        const TValue* v = &p->k[k];
        if (ttisnumber(v)) {
            char buffer[LUAI_MAXNUMBER2STR];
            // Numbers go through qubi6_fixed_to_string into a buffer sized by LUAI_MAXNUMBER2STR,
            // so they print as the language prints them.
            qubi6_fixed_to_string(buffer, nvalue(v));
            out.push_back(buffer);
        } else if (ttisstring(v)) {
            // The stored length is used instead of a terminator, so strings with embedded zero
            // bytes keep their full text.
            out.push_back("\"" + std::string(svalue(v), tsvalue(v)->len) + "\"");
        } else if (ttisnil(v)) {
            out.push_back("nil");
        } else if (ttisboolean(v)) {
            out.push_back(bvalue(v) ? "true" : "false");
        } else {
            // Any constant type other than number, string, nil or boolean is shown as "?".
            out.push_back("?");
        }
    }
    return out;
}

std::string code_of(const std::string& source) {
    compiled_chunk c = compile_chunk(source);
    std::string text;
    // A compile failure is returned as text instead of being reported, so a test can compare it
    // like any other result.
    if (c.status != 0) {
        text = "error: " + c.message;
    } else {
        for (const std::string& line : disassemble(c.main))
            text += (text.empty() ? "" : "; ") + line;
    }
    // The state is closed on both paths before the text is returned, so nothing compiled outlives
    // this call.
    close_chunk(c);
    return text;
}
