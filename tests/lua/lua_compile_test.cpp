// The compiler: code shapes of the dialect's statements and operators, constant folding,
// the constant table, limits and error messages.
#include "lua.h"
#include "lua_code.h"
#include "lua_disasm.h"

#include <algorithm>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::HasSubstr;

namespace {

// Compiles the source and returns either "compiled" on status 0 or the compiler's message. The
// chunk is closed in both cases, so nothing outlives the call. Tests compare the result with
// "compiled" to check that a source is accepted.
std::string error_of(const std::string& source) {
    compiled_chunk c = compile_chunk(source);
    std::string m = c.status == 0 ? "compiled" : c.message;
    close_chunk(c);
    return m;
}

// Returns the main function's constants as strings, taken from constants_of. On a failed compile
// the vector holds only the error message, so a mismatch prints the error instead of an empty
// list.
std::vector<std::string> constants_for(const std::string& source) {
    compiled_chunk c = compile_chunk(source);
    std::vector<std::string> k = c.status == 0 ? constants_of(c.main) : std::vector<std::string>{c.message};
    close_chunk(c);
    return k;
}

TEST(Compiler, FoldsConstantsExceptDivisionByZero) {
    // Folding 1+2 leaves a single LOADK of constant index 0, and the next line shows that this
    // constant is the folded 3.
    EXPECT_EQ(code_of("local x=1+2"), "LOADK 0 0; RETURN 0 1");
    EXPECT_EQ(constants_for("local x=1+2"), (std::vector<std::string>{"3"}));
    // Division by zero is left unfolded: DIV stays in the code with both operands as constants.
    // Modulo by zero likewise keeps its MOD.
    EXPECT_EQ(code_of("x=1/0"), "DIV 0 K2 K1; SETTABUP 0 K0 0; RETURN 0 1");
    EXPECT_THAT(code_of("x=1%0"), HasSubstr("MOD"));
    // Integer division by zero does fold. The global store takes constant K1 directly, and the
    // next line shows that K1 is 32767.
    EXPECT_EQ(code_of("x=1\\0"), "SETTABUP 0 K0 K1; RETURN 0 1");
    EXPECT_EQ(constants_for("x=1\\0"), (std::vector<std::string>{"\"x\"", "32767"}));
    // A negative literal at the bottom of the range stays one constant; it is not a negation of
    // 32768.
    EXPECT_EQ(constants_for("return -32768"), (std::vector<std::string>{"-32768"}));
    // Each result folds into its own constant. 7\2 gives 3 and -7\2 rounds down to -4. Rotating 1
    // left and then right by 16 gives 1 back, and 1>>1 yields the fraction 0.5.
    EXPECT_EQ(constants_for("return 7\\2, -7\\2, 1<<>16>><16, 5 & 3 | 8 ^^ 1, 1>>1"),
              (std::vector<std::string>{"3", "-4", "1", "9", "0.5"}));
    // Negating -32768 folds back to -32768, so the folded value wraps.
    EXPECT_EQ(constants_for("return -(-32768)"), (std::vector<std::string>{"-32768"}));

    // The cycle counter is reset so that only folding 2^0.5 is charged, which shows that
    // compile-time folding still bills the counter.
    lua_reset_cpu_cycles();
    EXPECT_EQ(constants_for("return 2^0.5"), (std::vector<std::string>{"1.4142"}));
    EXPECT_EQ(lua_get_cpu_cycles(), 32); // one square root and the power's own charge
}

TEST(Compiler, UnaryOperatorsNeverFold) {
    // No unary operator folds, even on a literal. The operand is loaded first, and the operator
    // becomes a three-operand instruction whose last operand is a constant: K1 here, the 0 named
    // in the comment below.
    EXPECT_EQ(code_of("local x=~5"), "LOADK 0 0; Q6BNOT 0 0 K1; RETURN 0 1");
    EXPECT_EQ(code_of("local x=@0x5f00"), "LOADK 0 0; Q6PEEK 0 0 K1; RETURN 0 1");
    // # and unary minus are plain LEN and UNM. Prefix % and $ become Q6PEEK2 and Q6PEEK4 with the
    // same constant operand, K0, the only constant.
    EXPECT_EQ(code_of("local t; local x=#t"), "LOADNIL 0 0; LEN 1 0; RETURN 0 1");
    EXPECT_EQ(code_of("local a; local x=%a, $a, -a"),
              "LOADNIL 0 0; Q6PEEK2 1 0 K0; Q6PEEK4 2 0 K0; UNM 3 0; RETURN 0 1");
    // With 256 constants in use, the 0 operand is loaded into a register.
    std::string many = "local t={";
    // Each entry i\1 folds to a distinct constant i, so 1 to 256 fill indexes 0 to 255. The 0
    // operand therefore lands at index 256, and the expectation shows it loaded by LOADK into
    // register 2 for Q6BNOT to read.
    for (int i = 1; i <= 256; i++)
        many += std::to_string(i) + "\\1,";
    many += "}; local a; local x=~a";
    EXPECT_THAT(code_of(many), HasSubstr("LOADK 2 256; Q6BNOT 2 1 2;"));
}

TEST(Compiler, ComparisonsAndOperators) {
    // a>b is emitted as LT with the operand registers swapped (1 before 0), and a>=b as a swapped
    // LE; a<b keeps the source order.
    EXPECT_THAT(code_of("local a,b; return a>b"), HasSubstr("LT 1 1 0"));
    EXPECT_THAT(code_of("local a,b; return a>=b"), HasSubstr("LE 1 1 0"));
    EXPECT_THAT(code_of("local a,b; return a<b"), HasSubstr("LT 1 0 1"));
    // != and ~= must produce identical code.
    EXPECT_EQ(code_of("local a,b; return a!=b"), code_of("local a,b; return a~=b"));
    EXPECT_THAT(code_of("local a,b; return a~b"), HasSubstr("Q6BXOR 2 0 1"));
    EXPECT_THAT(code_of("local a,b; return a\\b"), HasSubstr("Q6IDIV 2 0 1"));

    // Pairs a source with its fully parenthesised form, so identical code pins down precedence and
    // grouping. Examples: + and .. bind tighter than <<, ^ and .. group to the right, prefix @ % #
    // bind tighter than binary operators, and unary minus binds looser than ^.
    struct Same {
        const char* a;
        const char* b;
    } same[] = {
        {"return a+b<<c", "return (a+b)<<c"}, {"return a..b<<c", "return (a..b)<<c"},
        {"return a&b==c", "return (a&b)==c"}, {"return a|b^^c&d", "return a|(b^^(c&d))"},
        {"return a^b^c", "return a^(b^c)"},   {"return a..b..c", "return a..(b..c)"},
        {"return -a^b", "return -(a^b)"},     {"return @a+b", "return (@a)+b"},
        {"return %a%b", "return (%a)%b"},     {"return #a*b", "return (#a)*b"},
        {"return $a.b", "return $(a.b)"},     {"return a+@b", "return a+(@b)"},
        {"return @@a", "return @(@a)"},       {"return a<<b>>c", "return (a<<b)>>c"},
    };
    for (const Same& s : same) {
        // Declaring a to d as locals keeps global lookups out of both forms, so only operator
        // order can change the code.
        std::string locals = "local a,b,c,d; ";
        EXPECT_EQ(code_of(locals + s.a), code_of(locals + s.b)) << s.a;
    }
    // Right grouping also holds in folding: 3^2 gives 9 first, then 2^9 gives 512, where (2^3)^2
    // would give 64.
    EXPECT_EQ(constants_for("return 2^3^2"), (std::vector<std::string>{"512"}));
}

TEST(Compiler, ConstantTable) {
    std::string source = "local t={";
    // Three hundred copies of one numeral share a single constant entry.
    for (int i = 0; i < 300; i++)
        source += "300,";
    source += "}";
    EXPECT_EQ(constants_for(source), (std::vector<std::string>{"300"}));
    // The number 0 and the string of its four zero bytes stay apart.
    EXPECT_EQ(constants_for(std::string("return 0, '\\0\\0\\0\\0'")),
              (std::vector<std::string>{"0", std::string("\"") + std::string(4, '\0') + "\""}));
    // nil, true and false each get a constant slot, and the second a==nil reuses the first nil
    // entry.
    EXPECT_EQ(constants_for("local a; return a==nil, a==true, a==false, a==nil"),
              (std::vector<std::string>{"nil", "true", "false"}));
}

TEST(Compiler, OneLineIfAndWhile) {
    // Each pair shows that the short form compiles exactly like the long one; the short form is a
    // parenthesised condition followed by a statement on the same line. The body ends at the
    // newline, at a trailing comment or at end of input. An explicit then after the parentheses
    // selects the ordinary form. When short ifs nest, the newline closes only the innermost one.
    struct Same {
        const char* a;
        const char* b;
    } same[] = {
        {"if (x) y=1\nz=2", "if x then y=1 end z=2"},
        {"if (x) y=1 else y=2\nz=3", "if x then y=1 else y=2 end z=3"},
        {"if (a)+b y=1\nz=2", "if a+b then y=1 end z=2"},
        {"if (a and (b)) y=1\nz=2", "if a and b then y=1 end z=2"},
        {"if (x) then y=1 end", "if x then y=1 end"},
        {"while (i<10) i+=1\nz=1", "while i<10 do i+=1 end z=1"},
        {"if (x) return\ny=1", "if x then return end y=1"},
        {"if (a) if (b) c()\nx=1", "if a then if b then c() end x=1 end"},
        {"if x then if (a) b() end", "if x then if a then b() end end"},
        {"if (x) break", "if x then break end"},
        {"if (x) goto l\n::l::", "if x then goto l end ::l::"},
        {"if (x) y=1 -- note\nz=2", "if x then y=1 end z=2"},
        {"if (x) y=1", "if x then y=1 end"},
    };
    for (const Same& s : same)
        EXPECT_EQ(code_of(s.a), code_of(s.b)) << s.a;

    struct Error {
        const char* source;
        const char* message;
    } errors[] = {
        {"if (a) and (b) y=1", "src:1: 'then' expected near 'y'"},
        {"if (x)\ny=1 end", "src:2: 'then' expected near 'y'"},
        {"if a then x=1 elseif (b) y=1 end", "src:1: 'then' expected near 'y'"},
        {"if (a) (f)()", "src:1: 'then' expected near <eof>"},
        {"if (a) ?x", "src:1: unexpected symbol near '?'"},
        {"while (x)\ny()", "src:2: 'do' expected near 'y'"},
        {"if (x) y=1 z", "src:1: syntax error near <eof>"},
        {"if (x) y=1+\n2", "src:2: unexpected symbol near <eol>"},
        {"x=1+\n?2", "src:2: unexpected symbol near ?"},
    };
    for (const Error& e : errors)
        EXPECT_EQ(error_of(e.source), e.message) << e.source;
}

TEST(Compiler, PrintStatement) {
    // ? calls print with each argument in the following registers; with two arguments that is CALL
    // 0 3 2. Even with no arguments the call is made.
    EXPECT_EQ(code_of("?a,b"), "GETTABUP 0 0 K0; GETTABUP 1 0 K1; GETTABUP 2 0 K2; CALL 0 3 2; RETURN 0 1");
    EXPECT_EQ(code_of("?"), "GETTABUP 0 0 K0; CALL 0 1 2; RETURN 0 1");
    // ? uses whatever print resolves to, here the local in register 0. A call in the last argument
    // position passes all its results: CALL 2 1 0 feeds CALL 1 0 2.
    EXPECT_EQ(code_of("local print\n?f()\nx=1"), "LOADNIL 0 0; MOVE 1 0; GETTABUP 2 0 K0; CALL 2 1 0; "
                                                 "CALL 1 0 2; SETTABUP 0 K1 K2; RETURN 0 1");
    // The argument list must end at the end of the line.
    EXPECT_EQ(error_of("?a b"), "src:1: <eol> expected near 'b'");
}

TEST(Compiler, CompoundAssignment) {
    // The table and key are evaluated once. GETTABLE reads t.x into a temporary, f() runs, ADD
    // combines the two, and SETTABLE writes back under the same key K0. A global table g is
    // fetched once into register 0 and serves both the read and the write.
    EXPECT_EQ(
        code_of("local t; t.x+=f()"),
        "LOADNIL 0 0; GETTABLE 1 0 K0; GETTABUP 2 0 K1; CALL 2 1 2; ADD 1 1 2; SETTABLE 0 K0 1; RETURN 0 1");
    EXPECT_EQ(code_of("g.x+=f()"),
              "GETTABUP 0 0 K0; GETTABLE 1 0 K1; GETTABUP 2 0 K2; CALL 2 1 2; ADD 1 1 2; "
              "SETTABLE 0 K1 1; RETURN 0 1");
    EXPECT_THAT(code_of("local a,b; a<<>=b"), HasSubstr("Q6ROTL 2 0 1"));
    EXPECT_THAT(code_of("local a,b; a>><=b"), HasSubstr("Q6ROTR 2 0 1"));
    EXPECT_THAT(code_of("local a,b; a..=b"), HasSubstr("CONCAT 2 2 3"));
    EXPECT_THAT(code_of("local a; a\\=2"), HasSubstr("Q6IDIV 1 0 K0"));
    // For a local target the result is computed into a temporary and then moved back into the
    // local.
    EXPECT_EQ(code_of("local x; x+=1"), "LOADNIL 0 0; ADD 1 0 K0; MOVE 0 1; RETURN 0 1");
    // Only a single name, field or index can take a compound operator. A list, a call or a
    // parenthesised expression is rejected at the operator.
    EXPECT_EQ(error_of("a,b+=1"), "src:1: '=' expected near +=");
    EXPECT_EQ(error_of("f()+=1"), "src:1: syntax error near +=");
    EXPECT_EQ(error_of("(a)+=1"), "src:1: syntax error near +=");

    // t and i locals: no hidden local; a global table: one that lives to the block's end.
    std::string locals = "local ";
    // v0 to v197 plus t make 199 locals. Adding local i reaches exactly 200, and t[i]+=1 twice
    // still compiles, so local operands take no hidden slot. Each g.x+=1 holds g in a hidden local
    // until the block ends, so two at top level make 201. Wrapping the first in do...end releases
    // its slot first.
    for (int i = 0; i < 198; i++)
        locals += "v" + std::to_string(i) + ",";
    locals += "t\n";
    EXPECT_EQ(error_of(locals + "local i=1\nt[i]+=1 t[i]+=1"), "compiled");
    EXPECT_EQ(error_of(locals + "g.x+=1"), "compiled");
    EXPECT_THAT(error_of(locals + "g.x+=1 g.x+=1"),
                HasSubstr("too many local variables (limit is 200) in main function"));
    EXPECT_EQ(error_of(locals + "do g.x+=1 end g.x+=1"), "compiled");
}

TEST(Compiler, LimitsAndMessages) {
    std::string locals = "local ";
    // v0 to v200 are 201 names, one over the limit.
    for (int i = 0; i < 201; i++)
        locals += (i ? ",v" : "v") + std::to_string(i);
    EXPECT_THAT(error_of(locals), HasSubstr("too many local variables (limit is 200) in main function"));
    // Two header lines come before the first line of code tab 0.
    EXPECT_THAT(error_of("\n\nx=1\nfunction f()\n" + locals + "\nend"),
                HasSubstr("too many local variables (limit is 200) in function at line 2 (tab 0)"));

    EXPECT_EQ(error_of("\n\ndo\nx=1\n"),
              "src:5: 'end' expected (to close 'do' at line 1 (tab 0)) near <eof>");
    EXPECT_EQ(error_of("\n\nf(\n1"), "src:4: ')' expected (to close '(' at line 1 (tab 0)) near <eof>");
    // When the opener is on the same line as the error, the "to close" part is left out.
    EXPECT_EQ(error_of("do x=1"), "src:1: 'end' expected near <eof>");
    EXPECT_EQ(error_of("x = = 1"), "src:1: unexpected symbol near '='");
    EXPECT_EQ(error_of("for x do end"), "src:1: '=' or 'in' expected near 'do'");
    EXPECT_EQ(error_of("\n\ngoto nowhere"), "src:3: no visible label 'nowhere' for <goto> at line 1 (tab 0)");
    // Unlike the goto and label messages, the break message carries no tab suffix.
    EXPECT_EQ(error_of("\n\nbreak"), "src:3: <break> at line 1 not inside a loop");
    EXPECT_EQ(error_of("\n\n::a:: ::a::"), "src:3: label 'a' already defined on line 1 (tab 0)");
    EXPECT_EQ(error_of("\n\ngoto f; local x; ::f:: print(x)"),
              "src:3: <goto f> at line 1 (tab 0) jumps into the scope of local 'x'");
    EXPECT_EQ(error_of("function f() return ... end"),
              "src:1: cannot use '...' outside a vararg function near '...'");
    EXPECT_EQ(error_of("function f(1) end"), "src:1: <name> or '...' expected near '1'");
    EXPECT_EQ(error_of("f:g"), "src:1: function arguments expected near <eof>");

    std::string deep = "return ";
    // Three hundred nested parentheses exceed the nesting limit of 200.
    for (int i = 0; i < 300; i++)
        deep += "(";
    EXPECT_THAT(error_of(deep), HasSubstr("too many C levels (limit is 200)"));

    std::string wide = "local t = f(";
    // 261 call arguments need more registers than a function has, which is reported as too
    // complex.
    for (int i = 0; i < 260; i++)
        wide += "a,";
    wide += "a)";
    EXPECT_THAT(error_of(wide), HasSubstr("function or expression too complex"));

    std::string header(39, '\n');
    error_of(header + "x = 1 +\n\n)");
    EXPECT_EQ(qubi6_last_line_number, 40);
}

TEST(Compiler, LargeFunctions) {
    // A constant index above 0x3FFFF needs LOADKX and an EXTRAARG.
    std::string source = "local t={";
    char numeral[16];
    // Each numeral is a distinct hexadecimal fraction, from 0x0.0000 to 0x4.0000. That gives
    // 0x40001 different constants, indexes 0 to 0x40000.
    for (int i = 0; i <= 0x40000; i++) {
        snprintf(numeral, sizeof numeral, "0x%x.%04x,", (i >> 16) & 0xF, i & 0xFFFF);
        source += numeral;
    }
    source += "}";
    compiled_chunk c = compile_chunk(source);
    EXPECT_EQ(c.status, 0) << c.message;
    if (c.status == 0) {
        EXPECT_EQ(c.main->sizek, 0x40001);
        std::vector<std::string> code = disassemble(c.main);
        auto at = std::find_if(code.begin(), code.end(),
                               [](const std::string& l) { return l.starts_with("LOADKX"); });
        // The last constant's index 0x40000 is 262144, the first above 0x3FFFF, so LOADKX carries
        // the index in the EXTRAARG that follows. The bounds check keeps *(at + 1) from reading
        // past the end when no LOADKX is found.
        EXPECT_EQ(at < code.end() - 1 ? *at + "; " + *(at + 1) : "", "LOADKX 45 0; EXTRAARG 262144");
    }
    close_chunk(c);

    std::string body = "if x then ";
    // 131100 assignments inside one then-block make the jump over it too long.
    for (int i = 0; i < 131100; i++)
        body += "y=1 ";
    EXPECT_THAT(error_of(body + "end"), HasSubstr("control structure too long"));
}

// Arbitrary token soup must end in code or a syntax error, never in a fault.
TEST(Compiler, RandomTextNeverFaults) {
    const char* words[] = {"if",  "(",      ")",     "then", "else",  "elseif",   "end",    "while", "do",
                           "for", "in",     "=",     "+=",   "..=",   "<<>=",     ",",      "x",     "t",
                           ".",   "[",      "]",     "{",    "}",     "1",        "0x1.8",  "'s'",   "f",
                           "(",   ")",      "\n",    "?",    "local", "function", "return", "break", "goto",
                           "::",  "l",      "and",   "or",   "not",   "-",        "~",      "@",     "%",
                           "$",   "#",      "^",     "\\",   "<<",    ">>>",      "..",     "...",   ";",
                           ":",   "repeat", "until", "==",   "!=",    "//c\n",    "--[[c]]"};
    // The fixed seed and linear congruential step give the same 3000 sources on every run, each 1
    // to 40 words long, with words chosen from the higher bits. A failure must carry the src:
    // prefix of an ordinary compile error.
    uint32_t seed = 12345;
    for (int round = 0; round < 3000; round++) {
        std::string source;
        int n = 1 + round % 40;
        for (int i = 0; i < n; i++) {
            seed = seed * 1103515245u + 12345u;
            source += words[(seed >> 16) % (sizeof words / sizeof words[0])];
            source += ' ';
        }
        compiled_chunk c = compile_chunk(source);
        if (c.status != 0) {
            EXPECT_EQ(c.message.rfind("src:", 0), 0u) << source;
        }
        close_chunk(c);
    }
}

TEST(Compiler, Functions) {
    compiled_chunk c =
        compile_chunk("local up=1\nfunction t.m(a,b,...) return up+a end\nreturn function() end");
    ASSERT_EQ(c.status, 0) << c.message;
    ASSERT_EQ(c.main->sizep, 2);
    const Proto* m = c.main->p[0];
    EXPECT_EQ(m->numparams, 2);
    EXPECT_EQ(m->is_vararg, 1);
    EXPECT_EQ(m->linedefined, 2);
    ASSERT_EQ(m->sizeupvalues, 1);
    // up is a local of main, so m's upvalue is captured from the enclosing stack. GETUPVAL loads
    // it, ADD adds parameter a in register 0, and the final RETURN 0 1 ends every function.
    EXPECT_EQ(m->upvalues[0].instack, 1);
    EXPECT_EQ(disassemble(m),
              (std::vector<std::string>{"GETUPVAL 2 0", "ADD 2 2 0", "RETURN 2 2", "RETURN 0 1"}));
    EXPECT_EQ(c.main->upvalues[0].instack, 1); // _ENV
    close_chunk(c);

    // NEWTABLE is sized for two array items and one hash item. x=3 is stored by SETTABLE with a
    // constant key and value, while 1, 2 and f() stay in registers. SETLIST count 0 stores
    // everything the trailing call returned.
    EXPECT_EQ(code_of("local a = {1, 2, x=3, f()}"),
              "NEWTABLE 0 2 1; LOADK 1 0; LOADK 2 1; SETTABLE 0 K2 K3; GETTABUP 3 0 K4; CALL 3 1 0; "
              "SETLIST 0 0 1; RETURN 0 1");
    // The three loads are start, limit and step, and the default step 1 reuses constant 0.
    EXPECT_EQ(code_of("for i=1,2 do end"),
              "LOADK 0 0; LOADK 1 1; LOADK 2 0; FORPREP 0 0; FORLOOP 0 -1; RETURN 0 1");
    // return f() becomes TAILCALL followed by RETURN 0 0, and the function's own closing RETURN 0
    // 1 still follows.
    EXPECT_EQ(code_of("return f()"), "GETTABUP 0 0 K0; TAILCALL 0 1 0; RETURN 0 0; RETURN 0 1");
}

} // namespace
