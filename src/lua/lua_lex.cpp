// The lexer: turns the bytes of a chunk into tokens, with the console's operators, the
// "//" comment, the print and end-of-line tokens and 16.16 numerals.
#include "lua_lex.h"

#include "lua_do.h"
#include "lua_gc.h"
#include "lua_parser.h"
#include "lua_string.h"
#include "lua_table.h"

#include <clocale>

// Turns a chunk's bytes into tokens for the parser: luaX_next and luaX_lookahead call llex, which
// dispatches on the current byte, reads multi-byte operators one byte at a time and passes names,
// strings and numerals to helpers that gather their text in ls->buff. Every string the lexer
// returns is interned through luaX_newstring into ls->h, so it lives for the whole compilation.
// luaX_init must run before any chunk so reserved words carry their token index in extra;
// luaX_setinput then resets the per-chunk state. A '?' that starts a line yields TK_PRINT and arms
// eolpending, so the next line break comes back as TK_EOL. The texts below follow the RESERVED
// enum order, so they are indexed by token - FIRST_RESERVED; for example "<eof>" sits at index 30,
// and 257 + 30 = 287 = TK_EOS.
static const char* const luaX_tokens[] = {
    "and",   "break",    "do",     "else",     "elseif", "end",   "false",  "for",    "function", "goto",
    "if",    "in",       "local",  "nil",      "not",    "or",    "repeat", "return", "then",     "true",
    "until", "while",    "..",     "...",      "==",     ">=",    "<=",     "~=",     "!=",       "::",
    "<eof>", "<number>", "<name>", "<string>", "?",      "<eol>", "^^",     "<<",     ">>",       ">>>",
    "<<>",   ">><",      "+=",     "-=",       "*=",     "/=",    "%=",     "^=",     "\\=",      "&=",
    "|=",    "^^=",      "<<=",    ">>=",      ">>>=",   "<<>=",  ">><=",   "..="};
// Ties the table to the enum: FIRST_RESERVED 257 through TK_CONCATEQ 314 is 58 codes, so a token
// added to one without the other stops the build.
static_assert(sizeof luaX_tokens / sizeof luaX_tokens[0] == 58, "one text per token");

static inline void next(LexState* ls) {
    ls->current = zgetc(ls->z);
}
static inline bool currIsNewline(const LexState* ls) {
    return ls->current == '\n' || ls->current == '\r';
}

static bool is_digit(int c) {
    return c >= '0' && c <= '9';
}
static bool is_xdigit(int c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
static bool is_space(int c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
// Names may use the bytes 30 and 31 and every byte above 127, at the start too.
static bool is_namestart(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == 30 || c == 31 || c >= 128;
}
static bool is_namechar(int c) {
    return is_namestart(c) || is_digit(c);
}

[[noreturn]] static void lexerror(LexState* ls, const char* msg, int token);

// Appends one byte and doubles the buffer when it is full, e.g. 32 bytes held in a 32-byte buffer
// grow it to 64. Doubling relies on a nonzero starting size, which luaX_setinput sets to
// LUA_MINBUFFER. The MAX_SIZET / 2 check raises a syntax error before the doubled size could
// overflow.
static void save(LexState* ls, int c) {
    Mbuffer* b = ls->buff;
    if (luaZ_bufflen(b) + 1 > luaZ_sizebuffer(b)) {
        if (luaZ_sizebuffer(b) >= MAX_SIZET / 2) lexerror(ls, "lexical element too long", 0);
        size_t newsize = luaZ_sizebuffer(b) * 2;
        luaZ_resizebuffer(ls->L, b, newsize);
    }
    b->buffer[luaZ_bufflen(b)] = char(c);
    b->n++;
}

static inline void save_and_next(LexState* ls) {
    save(ls, ls->current);
    next(ls);
}

// extra stores the word's index plus one, so llex can map an interned name back to its code as
// extra - 1 + FIRST_RESERVED; "while" at index 21 gets extra 22 and maps to 278, TK_WHILE.
void luaX_init(lua_State* L) {
    for (int i = 0; i < NUM_RESERVED; i++) {
        TString* ts = luaS_new(L, luaX_tokens[i]);
        fixobject(ts); // reserved words are never collected
        ts->extra = lu_byte(i + 1);
    }
}

// Single-byte tokens print as the quoted character, e.g. '(' gives "'('". Reserved words, "..",
// "...", the comparisons, "::" and the shift, rotate and "^^" operators print quoted, e.g. TK_SHL
// gives "'<<'". The remaining codes, such as "<eof>", "?", "<eol>" and the compound assignments
// like "+=", print bare.
const char* luaX_token2str(LexState* ls, int token) {
    if (token < FIRST_RESERVED) return luaO_pushfstring(ls->L, "'%c'", token);
    const char* s = luaX_tokens[token - FIRST_RESERVED];
    if (token < TK_EOS || (token >= TK_BXOR && token <= TK_ROTR)) return luaO_pushfstring(ls->L, "'%s'", s);
    return luaO_pushfstring(ls->L, "%s", s);
}

// For a name, string or numeral the buffer still holds the raw text just read, quotes included for
// a string, so it is NUL-terminated and shown in place of the generic "<name>" or "<string>".
static const char* txtToken(LexState* ls, int token) {
    switch (token) {
    case TK_NAME:
    case TK_STRING:
    case TK_NUMBER: save(ls, '\0'); return luaO_pushfstring(ls->L, "'%s'", luaZ_buffer(ls->buff));
    default: return luaX_token2str(ls, token);
    }
}

static void lexerror(LexState* ls, const char* msg, int token) {
    char buff[LUA_IDSIZE];
    luaO_chunkid(buff, getstr(ls->source), LUA_IDSIZE);
    // The line number is shifted left 16 bits before printing, which gives it the 16.16 form the
    // console's numbers use.
    msg = luaO_pushfstring(ls->L, "%s:%d: %s", buff, int(uint32_t(ls->linenumber) << 16), msg);
    // The second message is pushed on top of the first. luaD_throw does not return, so every
    // caller of lexerror stops here.
    if (token) luaO_pushfstring(ls->L, "%s near %s", msg, txtToken(ls, token));
    luaD_throw(ls->L, LUA_ERRSYNTAX);
}

void luaX_syntaxerror(LexState* ls, const char* msg) {
    lexerror(ls, msg, ls->t.token);
}

TString* luaX_newstring(LexState* ls, const char* str, size_t l) {
    lua_State* L = ls->L;
    // Identical texts map to one TString, so the table lookup below can find an earlier copy.
    TString* ts = luaS_newlstr(L, str, l);
    setsvalue2s(L, L->top, ts); // anchor it while the table may grow
    L->top++;
    TValue* o = luaH_set(L, ls->h, L->top - 1);
    if (ttisnil(o)) {
        setbvalue(o, 1); // kept alive for the whole compilation
        // The collector step runs only after the string is held both by the stack slot and by
        // ls->h.
        luaC_checkGC(L);
    } else {
        // The same text is already anchored: use that string (the value sits first in its node).
        ts = rawtsvalue(&reinterpret_cast<Node*>(o)->i_key.tvk);
    }
    L->top--;
    return ts;
}

// Skips one line break, or a "\n\r" / "\r\n" pair.
static void inclinenumber(LexState* ls) {
    // The first byte is remembered so that "\r\n" or "\n\r" counts as one line, while "\n\n"
    // counts as two.
    int old = ls->current;
    next(ls);
    if (currIsNewline(ls) && ls->current != old) next(ls);
    if (++ls->linenumber >= MAX_INT) luaX_syntaxerror(ls, "chunk has too many lines");
    // Marks the next token as the first on its line, which decides whether a '?' is read as the
    // print token.
    ls->linestart = 1;
}

void luaX_setinput(lua_State* L, LexState* ls, ZIO* z, TString* source, int firstchar) {
    ls->decpoint = '.';
    ls->L = L;
    ls->current = firstchar;
    // A TK_EOS lookahead means "no token buffered"; luaX_next tests for exactly this value.
    ls->lookahead.token = TK_EOS;
    ls->z = z;
    ls->fs = nullptr;
    ls->linenumber = 1;
    ls->linestart = 1;
    ls->eolpending = 0;
    ls->lastline = 1;
    // A negative depth means no parenthesis tracking is active.
    ls->parendepth = -1;
    ls->source = source;
    ls->envn = luaS_newliteral(L, "_ENV");
    // Fixing the "_ENV" name keeps it from ever being collected.
    fixobject(ls->envn);
    luaZ_resizebuffer(ls->L, ls->buff, LUA_MINBUFFER);
}

int luaX_trackbraces(LexState* ls) {
    // Starting at 1 after an opening '(', llex adds 1 for each '(' and subtracts 1 for each ')',
    // so the depth reaches 0 at the matching ')'. Starting at -1, '(' and ')' both lower it, so it
    // stays negative and never reaches 0.
    ls->parendepth = ls->t.token == '(' ? 1 : -1;
    return ls->parendepth;
}

// Consumes and saves the byte only when it matches, so the caller can test for the next character
// of a multi-byte token.
static bool check_next(LexState* ls, int c) {
    if (ls->current != c) return false;
    save_and_next(ls);
    return true;
}

// ---- numbers ----

static void buffreplace(LexState* ls, char from, char to) {
    // Rewrites every occurrence in place, walking backwards over the whole buffer.
    char* p = luaZ_buffer(ls->buff);
    for (size_t n = luaZ_bufflen(ls->buff); n-- > 0;)
        if (p[n] == from) p[n] = to;
}

static void read_numeral(LexState* ls, SemInfo* seminfo) {
    int first = ls->current; // the first digit (a leading point is already saved)
    save_and_next(ls);
    // Only a leading '0' may be followed by 'x' or 'X'. Hexadecimal digits and points are
    // gathered, so "0x1F" saves 0, x, 1, F, and the numeral ends at the first other byte.
    if (first == '0' && (ls->current == 'x' || ls->current == 'X')) save_and_next(ls);
    while (is_xdigit(ls->current) || ls->current == '.')
        save_and_next(ls);
    save(ls, '\0');
    buffreplace(ls, '.', ls->decpoint);
    // The length excludes the terminating NUL saved just before.
    size_t len = luaZ_bufflen(ls->buff) - 1;
    if (!luaO_str2d(luaZ_buffer(ls->buff), len, &seminfo->r)) {
        // Perhaps the text was written with the locale's decimal point.
        char old = ls->decpoint;
        // On a failed parse the lexer switches to the locale's decimal point and retries. The new
        // decpoint stays in ls, so later numerals in the chunk start with it.
        const lconv* cv = localeconv();
        ls->decpoint = cv && cv->decimal_point && cv->decimal_point[0] ? cv->decimal_point[0] : '.';
        buffreplace(ls, old, ls->decpoint);
        if (!luaO_str2d(luaZ_buffer(ls->buff), len, &seminfo->r)) {
            // Before the error the points are put back as '.', so the message shows the numeral as
            // it was written.
            buffreplace(ls, ls->decpoint, '.');
            lexerror(ls, "malformed number", TK_NUMBER);
        }
    }
}

// ---- long brackets ----

// Reads '[' or ']' and the '='s after it: n for a complete bracket of level n, -1 for a
// lone bracket, -(n + 1) otherwise.
static int skip_sep(LexState* ls) {
    // The opening or closing bracket and every '=' are saved to the buffer. For example "[==["
    // returns 2, "[=x" returns -2 and "[x" returns -1.
    int count = 0;
    int s = ls->current;
    save_and_next(ls);
    while (ls->current == '=') {
        save_and_next(ls);
        count++;
    }
    return ls->current == s ? count : -count - 1;
}

static void read_long_string(LexState* ls, SemInfo* seminfo, int sep) {
    save_and_next(ls); // the second bracket
    // A line break that directly follows the opening bracket is skipped and is not part of the
    // string.
    if (currIsNewline(ls)) inclinenumber(ls);
    for (;;) {
        switch (ls->current) {
        // lexerror does not return, so this case never falls into the ']' case below.
        case EOZ: lexerror(ls, seminfo ? "unfinished long string" : "unfinished long comment", TK_EOS);
        case ']':
            if (skip_sep(ls) == sep) {
                save_and_next(ls);
                if (seminfo) {
                    // The buffer holds both brackets with their '='s. For sep 1 and "[=[ab]=]",
                    // the length is 8 and skip is 3, which leaves "ab" with length 8 - 6 = 2.
                    size_t skip = size_t(2 + sep);
                    seminfo->ts =
                        luaX_newstring(ls, luaZ_buffer(ls->buff) + skip, luaZ_bufflen(ls->buff) - 2 * skip);
                }
                return;
            }
            break;
        case '\n':
        case '\r':
            // Every kind of line break is stored as a single '\n'.
            save(ls, '\n');
            inclinenumber(ls);
            if (!seminfo) luaZ_resetbuffer(ls->buff); // a long comment does not grow the buffer
            break;
        default:
            if (seminfo)
                save_and_next(ls);
            else
                next(ls);
        }
    }
}

// ---- short strings ----

[[noreturn]] static void escerror(LexState* ls, const int* c, int n, const char* msg) {
    // Rebuilds the buffer as the backslash plus the escape bytes read so far, stopping at end of
    // input, so the error points at the bad escape.
    luaZ_resetbuffer(ls->buff);
    save(ls, '\\');
    for (int i = 0; i < n && c[i] != EOZ; i++)
        save(ls, c[i]);
    lexerror(ls, msg, TK_STRING);
}

static int readhexaesc(LexState* ls) {
    int c[3];
    int r = 0;
    c[0] = 'x';
    // Exactly two hex digits are required, e.g. "\x4A" gives 4 * 16 + 10 = 74. The current byte is
    // left on the last digit, so read_string's next() consumes it.
    for (int i = 1; i < 3; i++) {
        next(ls);
        c[i] = ls->current;
        if (!is_xdigit(c[i])) escerror(ls, c, i + 1, "hexadecimal digit expected");
        r = (r << 4) + luaO_hexavalue(c[i]);
    }
    return r;
}

static int readdecesc(LexState* ls) {
    int c[3];
    int r = 0;
    int i = 0;
    // Reads up to three digits and leaves the current byte past them. "\065" gives 65, "\256" is
    // an error, and "\1234" gives 123 followed by a literal '4'.
    for (; i < 3 && is_digit(ls->current); i++) {
        c[i] = ls->current;
        r = 10 * r + c[i] - '0';
        next(ls);
    }
    if (r > 255) escerror(ls, c, i, "decimal escape too large");
    return r;
}

static void read_string(LexState* ls, int del, SemInfo* seminfo) {
    save_and_next(ls); // the opening quote
    // The opening quote is saved so that escerror and txtToken can show the literal. A newline
    // that is not escaped ends the string with an error.
    while (ls->current != del) {
        switch (ls->current) {
        case EOZ: lexerror(ls, "unfinished string", TK_EOS);
        case '\n':
        case '\r': lexerror(ls, "unfinished string", TK_STRING);
        case '\\': {
            int c;
            next(ls);
            switch (ls->current) {
            // The console's escapes for the bytes 1 to 6.
            case '*': c = 1; break;
            case '#': c = 2; break;
            case '-': c = 3; break;
            case '|': c = 4; break;
            case '+': c = 5; break;
            case '^': c = 6; break;
            case 'a': c = '\a'; break;
            case 'b': c = '\b'; break;
            case 't': c = '\t'; break;
            case 'n': c = '\n'; break;
            case 'v': c = '\v'; break;
            case 'f': c = '\f'; break;
            case 'r': c = '\r'; break;
            case '\\':
            case '"':
            case '\'': c = ls->current; break;
            case 'x': c = readhexaesc(ls); break;
            case '\n':
            case '\r':
                // A backslash before a line break keeps the break as one '\n' and counts the line.
                inclinenumber(ls);
                save(ls, '\n');
                continue;
            case EOZ: continue; // the loop reports the unfinished string
            case 'z':
                // "\z" drops the following white space, line breaks included, and saves nothing.
                next(ls);
                while (is_space(ls->current)) {
                    if (currIsNewline(ls))
                        inclinenumber(ls);
                    else
                        next(ls);
                }
                continue;
            default:
                if (!is_digit(ls->current)) escerror(ls, &ls->current, 1, "invalid escape sequence");
                // A decimal escape has already moved past its digits, so it skips the common
                // next() and save() below.
                save(ls, readdecesc(ls));
                continue;
            }
            next(ls);
            save(ls, c);
            break;
        }
        default: save_and_next(ls);
        }
    }
    save_and_next(ls); // the closing quote
    // One byte is stripped from each end to drop the two quotes.
    seminfo->ts = luaX_newstring(ls, luaZ_buffer(ls->buff) + 1, luaZ_bufflen(ls->buff) - 2);
}

// ---- the main loop ----

static int llex(LexState* ls, SemInfo* seminfo) {
    luaZ_resetbuffer(ls->buff);
    for (;;) {
        // atstart keeps whether this is the first token on the line. Plain white space restores
        // it, so a '?' after leading spaces still counts as being at the start of the line.
        int atstart = ls->linestart;
        ls->linestart = 0;
        switch (ls->current) {
        case '\n':
        case '\r':
            inclinenumber(ls);
            // The line break that ends a print statement is returned as TK_EOL. Any other line
            // break is skipped.
            if (ls->eolpending) {
                ls->eolpending = 0;
                return TK_EOL;
            }
            break;
        case ' ':
        case '\f':
        case '\t':
        case '\v':
            next(ls);
            ls->linestart = atstart;
            break;
        case '-':
            next(ls);
            if (ls->current == '=') {
                next(ls);
                return TK_SUBEQ;
            }
            if (ls->current != '-') return '-';
            next(ls);
            // "--" followed by a complete long bracket is a block comment. A "--[" that does not
            // form a bracket falls through to the line comment below.
            if (ls->current == '[') {
                int sep = skip_sep(ls);
                luaZ_resetbuffer(ls->buff);
                if (sep >= 0) {
                    read_long_string(ls, nullptr, sep);
                    luaZ_resetbuffer(ls->buff);
                    break;
                }
            }
            while (!currIsNewline(ls) && ls->current != EOZ)
                next(ls);
            break;
        case '/':
            next(ls);
            if (ls->current == '=') {
                next(ls);
                return TK_DIVEQ;
            }
            // "//" is a line comment that runs to the line break, which is left for the next loop.
            if (ls->current != '/') return '/';
            while (!currIsNewline(ls) && ls->current != EOZ)
                next(ls);
            break;
        case '[': {
            int sep = skip_sep(ls);
            if (sep >= 0) {
                read_long_string(ls, seminfo, sep);
                return TK_STRING;
            }
            // A lone '[' is a token of its own; "[=" without a second '[' is an error, and
            // lexerror does not return.
            if (sep == -1) return '[';
            lexerror(ls, "invalid long string delimiter", TK_STRING);
        }
        case '=':
            next(ls);
            if (ls->current != '=') return '=';
            next(ls);
            return TK_EQ;
        case '!':
            next(ls);
            if (ls->current != '=') return '!';
            next(ls);
            // "!=" has its own code, TK_NE2, apart from the "~=" of TK_NE.
            return TK_NE2;
        case '~':
            next(ls);
            if (ls->current != '=') return '~';
            next(ls);
            return TK_NE;
        case ':':
            next(ls);
            if (ls->current != ':') return ':';
            next(ls);
            return TK_DBCOLON;
        case '%':
        case '&':
        case '*':
        case '+':
        case '|':
        case '\\': {
            int c = ls->current;
            next(ls);
            if (ls->current != '=') return c;
            next(ls);
            switch (c) {
            case '%': return TK_MODEQ;
            case '&': return TK_BANDEQ;
            case '*': return TK_MULEQ;
            case '+': return TK_ADDEQ;
            case '|': return TK_BOREQ;
            // The only byte left in the outer case list is '\\', so "\\=" maps to TK_IDIVEQ.
            default: return TK_IDIVEQ;
            }
        }
        case '<':
            next(ls);
            if (ls->current == '=') {
                next(ls);
                return TK_LE;
            }
            // Longest match: "<=", "<<=", "<<>=", "<<>", then "<<".
            if (ls->current != '<') return '<';
            next(ls);
            if (ls->current == '=') {
                next(ls);
                return TK_SHLEQ;
            }
            if (ls->current != '>') return TK_SHL;
            next(ls);
            if (ls->current == '=') {
                next(ls);
                return TK_ROTLEQ;
            }
            return TK_ROTL;
        case '>':
            next(ls);
            if (ls->current == '=') {
                next(ls);
                return TK_GE;
            }
            // Longest match: ">=", ">>=", ">><=", ">><", ">>>=", ">>>", then ">>".
            if (ls->current != '>') return '>';
            next(ls);
            if (ls->current == '=') {
                next(ls);
                return TK_SHREQ;
            }
            if (ls->current == '<') {
                next(ls);
                if (ls->current == '=') {
                    next(ls);
                    return TK_ROTREQ;
                }
                return TK_ROTR;
            }
            if (ls->current != '>') return TK_SHR;
            next(ls);
            if (ls->current == '=') {
                next(ls);
                return TK_LSHREQ;
            }
            return TK_LSHR;
        case '^':
            next(ls);
            if (ls->current == '=') {
                next(ls);
                return TK_POWEQ;
            }
            // A single '^' is power, "^^" is xor and "^^=" is its assignment form.
            if (ls->current != '^') return '^';
            next(ls);
            if (ls->current == '=') {
                next(ls);
                return TK_BXOREQ;
            }
            return TK_BXOR;
        case '?':
            next(ls);
            // For example "? x" followed by a newline gives TK_PRINT, TK_NAME and then TK_EOL.
            if (!atstart) return '?';
            ls->eolpending = 1; // the print statement ends at the line break
            return TK_PRINT;
        case '"':
        case '\'': read_string(ls, ls->current, seminfo); return TK_STRING;
        case '.':
            save_and_next(ls);
            // ".." and "..." win over a numeral. "...=" gives TK_DOTS and then '='.
            if (check_next(ls, '.')) {
                if (check_next(ls, '.')) return TK_DOTS;
                if (ls->current == '=') {
                    next(ls);
                    return TK_CONCATEQ;
                }
                return TK_CONCAT;
            }
            if (!is_digit(ls->current)) return '.';
            // The leading point is already saved, so ".5" reads as a numeral.
            read_numeral(ls, seminfo);
            return TK_NUMBER;
        case EOZ: return TK_EOS;
        default:
            if (is_digit(ls->current)) {
                read_numeral(ls, seminfo);
                return TK_NUMBER;
            }
            if (is_namestart(ls->current)) {
                do
                    save_and_next(ls);
                while (is_namechar(ls->current));
                TString* ts = luaX_newstring(ls, luaZ_buffer(ls->buff), luaZ_bufflen(ls->buff));
                seminfo->ts = ts;
                // Names go through luaX_newstring first, so a reserved word is recognised by the
                // extra set in luaX_init.
                if (isreserved(ts)) return ts->extra - 1 + FIRST_RESERVED;
                return TK_NAME;
            }
            {
                // Any other byte, control bytes included, is returned as its own token code.
                int c = ls->current;
                next(ls);
                if (c == '(')
                    ls->parendepth += ls->parendepth > 0 ? 1 : -1;
                else if (c == ')')
                    ls->parendepth--;
                return c;
            }
        }
    }
}

void luaX_next(LexState* ls) {
    // lastline records the line of the token being consumed, before the lexer reads past it.
    ls->lastline = ls->linenumber;
    if (ls->lookahead.token != TK_EOS) {
        ls->t = ls->lookahead;
        ls->lookahead.token = TK_EOS;
    } else {
        ls->t.token = llex(ls, &ls->t.seminfo);
    }
}

int luaX_lookahead(LexState* ls) {
    // Fills the single lookahead slot. Calling this twice before luaX_next overwrites the first
    // token read.
    ls->lookahead.token = llex(ls, &ls->lookahead.seminfo);
    return ls->lookahead.token;
}
