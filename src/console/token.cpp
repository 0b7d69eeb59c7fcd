// The console's source tokenizer: reads cartridge code one token at a time for token
// counting, the preprocessor, the include pass and the editor's colours.
#include "token.h"

#include "tesk.h"

#include <cstdio>
#include <cstring>
#include <string_view>

int32_t tok;
int32_t last_tok;
char ident[IDENT_SIZE];
const char* token_s0;
int32_t line_num;

// One slot per hash value. A slot is empty while its code is 0; every code added here is negative,
// so 0 never marks a used slot.
char keyword_hash_table[KEYWORD_HASH_SLOTS][KEYWORD_NAME_SIZE];
int32_t keyword_hash_code[KEYWORD_HASH_SLOTS];
// The seed of the name hash. The first init_keyword_hash_table call stores its argument here, and
// get_first_token passes this value in, so a table built there uses the value below.
int32_t keyword_hash_start_index = 1661;
bool keyword_hash_table_built;

// ---- keyword table ----

static constexpr int32_t hash_name(std::string_view name, int32_t seed) {
    // Each character multiplies the running value, and the product is cut to 13 bits before the
    // XOR. The XOR constant is also below 0x2000, so any name of one character or more lands in
    // 0..8191. Characters are sign-extended, so bytes from 0x80 up multiply as negatives.
    int32_t h = seed;
    for (char ch : name) {
        int32_t c = static_cast<signed char>(ch);
        h = ((c * h) & 0x1fff) ^ 0x1c62;
    }
    return h;
}

struct keyword_entry {
    const char* name;
    int32_t code;
};

// true, false and nil all read as TOK_CONSTANT. "in" is listed twice; the second add finds its own
// name in the slot and leaves it.
static constexpr keyword_entry keywords[] = {
    {"function", TOK_FUNCTION},
    {"end", TOK_KW_END},
    {"for", TOK_FOR},
    {"if", TOK_IF},
    {"then", TOK_THEN},
    {"else", TOK_ELSE},
    {"elseif", TOK_ELSEIF},
    {"while", TOK_WHILE},
    {"do", TOK_DO},
    {"in", TOK_IN},
    {"local", TOK_LOCAL},
    {"return", TOK_RETURN},
    {"repeat", TOK_REPEAT},
    {"until", TOK_UNTIL},
    {"goto", TOK_GOTO},
    {"break", TOK_BREAK},
    {"not", TOK_NOT},
    {"and", TOK_AND},
    {"or", TOK_OR},
    {"true", TOK_CONSTANT},
    {"false", TOK_CONSTANT},
    {"nil", TOK_CONSTANT},
    {"in", TOK_IN},
    {"foreach", TOK_BUILTIN},
    {"all", TOK_BUILTIN},
    {"menuitem", TOK_BUILTIN},
    {"pairs", TOK_BUILTIN},
    {"ipairs", TOK_BUILTIN},
};

// The names the programming interface lists as built-ins. The table is filled from the
// registered list at run time; this copy only lets the build prove that the seed keeps
// every name in a slot of its own.
static constexpr std::string_view listed_api_names[] = {
    "deli",         "add",      "del",      "count",   "flip",     "reset",  "camera",
    "clip",         "cls",      "ls",       "pset",    "pget",     "color",  "print",
    "printh",       "tostr",    "cursor",   "tonum",   "spr",      "sspr",   "rect",
    "rectfill",     "circ",     "circfill", "oval",    "ovalfill", "line",   "tline",
    "pal",          "palt",     "fillp",    "mapdraw", "map",      "mget",   "mset",
    "fget",         "fset",     "sget",     "sset",    "music",    "sfx",    "serial",
    "memcpy",       "memset",   "reload",   "cstore",  "rnd",      "srand",  "ceil",
    "sgn",          "abs",      "mid",      "cos",     "sin",      "sqrt",   "atan2",
    "bnot",         "flr",      "band",     "bor",     "bxor",     "shl",    "shr",
    "lshr",         "rotl",     "rotr",     "min",     "max",      "peek",   "peek2",
    "peek4",        "poke",     "poke2",    "poke4",   "load",     "run",    "stop",
    "time",         "login",    "logout",   "bbsreq",  "scoresub", "extcmd", "set_draw_slice",
    "btn",          "btnp",     "cartdata", "dget",    "dset",     "stat",   "sub",
    "chr",          "ord",      "split",    "type",    "next",     "inext",  "setmetatable",
    "getmetatable", "rawequal", "rawlen",   "rawget",  "rawset",   "assert", "cocreate",
    "coresume",     "yield",    "costatus", "unpack",  "pack",     "select",
};

// Places every name as add_to_keyword_hash_table would, skipping names over KEYWORD_NAME_MAX
// characters. It fails as soon as two different names meet in one slot; the same name met twice is
// accepted.
static constexpr bool known_names_fit(int32_t seed) {
    std::string_view slot_name[KEYWORD_HASH_SLOTS] = {};
    auto place = [&](std::string_view name) {
        if (name.size() > KEYWORD_NAME_MAX) return true;
        int32_t h = hash_name(name, seed);
        if (!slot_name[h].empty() && slot_name[h] != name) return false;
        slot_name[h] = name;
        return true;
    };
    for (const keyword_entry& k : keywords)
        if (!place(k.name)) return false;
    for (std::string_view name : listed_api_names)
        if (!place(name)) return false;
    return true;
}
// Only seed 1661 is proven here. A different seed passed to init_keyword_hash_table is not
// checked.
static_assert(known_names_fit(1661), "two names of the keyword table share a hash slot");

int32_t keyword_hash(const char* name) {
    return hash_name(name, keyword_hash_start_index);
}

void add_to_keyword_hash_table(const char* name, int32_t code) {
    // Longer names are left out so that every stored name fits its slot with its terminator. Such
    // names always read as identifiers.
    if (strlen(name) > KEYWORD_NAME_MAX) return;
    int32_t h = keyword_hash(name);
    // The slot is taken, either by this same name, which is then ignored, or by another name with
    // the same hash.
    if (keyword_hash_code[h] != 0) {
        if (strcmp(keyword_hash_table[h], name) == 0) return;
        // Only a name that is not in the build's list can get here. It keeps being read as
        // a plain identifier; say so rather than end the program.
        printf("keyword hash collision: %s %s\n", keyword_hash_table[h], name);
        tesk_debugf("keyword hash collision: %s %s\n", keyword_hash_table[h], name);
        return;
    }
    tesk_strlcpy(keyword_hash_table[h], name, KEYWORD_NAME_SIZE);
    keyword_hash_code[h] = code;
}

void init_keyword_hash_table(int32_t seed) {
    // The first call wins. Later calls keep the table and the seed as built, whatever seed they
    // pass.
    if (keyword_hash_table_built) return;
    keyword_hash_table_built = true;
    keyword_hash_start_index = seed;
    memset(keyword_hash_table, 0, sizeof keyword_hash_table);
    memset(keyword_hash_code, 0, sizeof keyword_hash_code);
    for (const keyword_entry& k : keywords)
        add_to_keyword_hash_table(k.name, k.code);
    // At most API_NAME_SLOTS names are read. They go in after the keywords, so a keyword keeps its
    // slot against a built-in that hashes alike.
    int32_t n = api_function_names < API_NAME_SLOTS ? api_function_names : API_NAME_SLOTS;
    for (int32_t i = 0; i < n; i++)
        add_to_keyword_hash_table(api_function_name[i], TOK_BUILTIN);
}

static int32_t look_up_name(const char* name) {
    int32_t h = keyword_hash(name);
    // The strcmp is needed because other names may hash to an occupied slot; those read as
    // TOK_IDENT.
    if (keyword_hash_code[h] != 0 && strcmp(keyword_hash_table[h], name) == 0) return keyword_hash_code[h];
    return TOK_IDENT;
}

// ---- reading one token ----

static void set_ident(const char* start, const char* end) {
    size_t n = (size_t)(end - start);
    // ident keeps at most IDENT_SIZE - 1 characters, while the scan still moves past the whole
    // text.
    if (n > IDENT_SIZE - 1) n = IDENT_SIZE - 1;
    memcpy(ident, start, n);
    ident[n] = 0;
}

static bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
static bool is_hex_digit(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
static bool starts_number(const char* p) {
    return is_digit(p[0]) || (p[0] == '.' && is_digit(p[1]));
}

// After these a value begins, so a minus or tilde right before a digit is the number's sign.
static bool value_may_follow(int32_t t) {
    // In "x=-3" the last token is '=', so "-3" is one number. In "a-3" it is TOK_IDENT, so '-' is
    // an operator and 3 a number of its own.
    switch (t) {
    case TOK_RETURN:
    case TOK_UNTIL:
    case TOK_ELSEIF:
    case TOK_WHILE:
    case TOK_IF:
    case TOK_NOT:
    case TOK_AND:
    case TOK_OR:
    case '=':
    case '<':
    case '>':
    case '|':
    case '%':
    case '&':
    case '^':
    case '-':
    case '+':
    case '/':
    case '*':
    case '~':
    case '?':
    case ',':
    case '(':
    case '[':
    case '{':
    case '\\': return true;
    // The two ranges cover the shift, rotate and ^^ codes, and TOK_LE through TOK_ASSIGN_OP.
    default: return (t >= TOK_SHL && t <= TOK_XOR) || (t >= TOK_LE && t <= TOK_ASSIGN_OP);
    }
}

// At "[": the number of "=" of a long bracket opening ("[", up to 60 "=", "["), or -1.
static int32_t long_bracket_level(const char* p) {
    int32_t level = 0;
    p++;
    // "[==[" gives 2 and "[=x" gives -1. More than 60 "=" stop the count, so such an opening is
    // not a long bracket.
    while (*p == '=' && level < 60)
        p++, level++;
    return *p == '[' ? level : -1;
}

// The position after "]", level times "=", "]" at or after p, or null.
static const char* find_long_close(const char* p, int32_t level) {
    for (; *p; p++) {
        if (*p != ']') continue;
        const char* q = p + 1;
        int32_t n = 0;
        while (n < level && *q == '=')
            q++, n++;
        // Too few or too many "=" fail this test, and the search goes on from the next character.
        if (n == level && *q == ']') return q + 1;
    }
    return nullptr;
}

const char* find_multiline_end(const char* text) {
    if (!text || *text != '[') return nullptr;
    int32_t level = long_bracket_level(text);
    if (level < 0) return nullptr;
    // level + 2 skips "[", the level "=" and the second "[".
    return find_long_close(text + level + 2, level);
}

static const char* read_number(const char* p) {
    const char* q = p;
    // A sign that read_token accepted stays in ident with the digits.
    if (*q == '-' || *q == '~') q++;
    if (q[0] == '0' && (q[1] == 'b' || q[1] == 'B')) {
        q += 2;
        // Any number of dots is taken, so "1.2.3" or "0x1f.8.8" is read as one number token.
        while (*q == '0' || *q == '1' || *q == '.')
            q++;
    } else if (q[0] == '0' && (q[1] == 'x' || q[1] == 'X')) {
        q += 2;
        while (is_hex_digit(*q) || *q == '.')
            q++;
    } else {
        while (is_digit(*q) || *q == '.')
            q++;
    }
    tok = TOK_NUMBER;
    set_ident(p, q);
    return q;
}

static const char* read_quoted(const char* p) {
    const char* q = p + 1;
    // The string ends at its matching quote. Without one it ends at a line break or at the end of
    // the text, and that break stays outside the token.
    while (*q && *q != '\n') {
        if (*q == *p) {
            q++;
            break;
        }
        // A backslash takes the next character along. An escaped quote therefore does not close
        // the string, and a backslash before a line break carries the string onto the next line.
        if (*q == '\\' && q[1]) q++;
        q++;
    }
    tok = TOK_STRING;
    set_ident(p, q);
    return q;
}

static bool at_line_start(const char* p) {
    while (p > token_s0) {
        char c = p[-1];
        if (c == '\n') return true;
        // Only spaces, tabs and the bytes 8 and 13 may stand before "#include" on its line.
        if (c != ' ' && c != '\t' && c != 8 && c != 13) return false;
        p--;
    }
    return true;
}

static const char* to_line_end(const char* p) {
    while (*p && *p != '\n')
        p++;
    return p;
}

// Operators of two to four characters; anything else is a token of its own code.
static const char* read_operator(const char* p) {
    auto is = [p](const char* s) { return strncmp(p, s, strlen(s)) == 0; };
    struct op {
        const char* text;
        int32_t code;
    };
    // Longest first within each leading character.
    static constexpr op ops[] = {
        {">>>=", TOK_ASSIGN_OP}, {"<<>=", TOK_ASSIGN_OP}, {">><=", TOK_ASSIGN_OP}, {">>>", TOK_LSHR},
        {"<<>", TOK_ROTL},       {">><", TOK_ROTR},       {"<<=", TOK_ASSIGN_OP},  {">>=", TOK_ASSIGN_OP},
        {"^^=", TOK_ASSIGN_OP},  {"..=", TOK_ASSIGN_OP},  {"...", TOK_DOTS},       {"<<", TOK_SHL},
        {">>", TOK_SHR},         {"^^", TOK_XOR},         {"<=", TOK_LE},          {">=", TOK_GE},
        {"!=", TOK_NE},          {"~=", TOK_NE},          {"==", TOK_EQ},          {"..", TOK_CONCAT},
        {"::", TOK_LABEL},       {"+=", TOK_ASSIGN_OP},   {"-=", TOK_ASSIGN_OP},   {"*=", TOK_ASSIGN_OP},
        {"/=", TOK_ASSIGN_OP},   {"%=", TOK_ASSIGN_OP},   {"^=", TOK_ASSIGN_OP},   {"&=", TOK_ASSIGN_OP},
        {"|=", TOK_ASSIGN_OP},   {"\\=", TOK_ASSIGN_OP},
    };
    // ops lists every text before any of its prefixes, so ">>>=" is never split into ">>" and
    // ">=".
    for (const op& o : ops)
        if (is(o.text)) {
            tok = o.code;
            return p + strlen(o.text);
        }
    // Any other byte is its own token, coded by its unsigned value; for example, '(' gives 40.
    tok = (unsigned char)*p;
    return p + 1;
}

static const char* read_token(const char* p) {
    while (*p == 8 || *p == 9 || *p == 13 || *p == 32)
        p++;
    // Only identifiers, numbers and quoted strings fill ident. Comments, long strings, includes
    // and operators leave it empty.
    ident[0] = 0;
    char c = *p;
    if (c == 0) {
        tok = TOK_END;
        return p;
    }
    // This is tested before numbers, so "--1" is a comment, not a sign.
    if (c == '-' && p[1] == '-') {
        tok = TOK_COMMENT;
        if (p[2] == '[') {
            int32_t level = long_bracket_level(p + 2);
            if (level >= 0) {
                // p + 2 is the "[", so p + 4 + level lies just past the opening. An unclosed long
                // comment runs to the end of the text.
                const char* end = find_long_close(p + 4 + level, level);
                return end ? end : p + strlen(p);
            }
        }
        return to_line_end(p);
    }
    // A minus or tilde starts a number only after a token that value_may_follow accepts. A "."
    // followed by a digit also starts one.
    if (starts_number(p) || ((c == '-' || c == '~') && starts_number(p + 1) && value_may_follow(last_tok)))
        return read_number(p);
    if (is_alpha_dat[(unsigned char)c]) {
        const char* q = p;
        while (is_alphanum_dat[(unsigned char)*q])
            q++;
        set_ident(p, q);
        // Field names are always plain identifiers.
        tok = (last_tok == '.' || last_tok == ':') ? TOK_IDENT : look_up_name(ident);
        return q;
    }
    if (c == '\n') {
        tok = TOK_NEWLINE;
        line_num++;
        return p + 1;
    }
    if (c == '"' || c == '\'') return read_quoted(p);
    // The opening is counted inline like long_bracket_level. An unclosed long string runs to the
    // end of the text.
    if (c == '[' && (p[1] == '[' || p[1] == '=')) {
        tok = TOK_STRING;
        int32_t level = 0;
        const char* q = p + 1;
        while (*q == '=' && level < 60)
            q++, level++;
        if (*q == '[') q++;
        const char* end = find_long_close(q, level);
        return end ? end : q + strlen(q);
    }
    if (c == '/' && p[1] == '/') {
        tok = TOK_COMMENT;
        return to_line_end(p);
    }
    // The whole line, file name included, is one TOK_INCLUDE token.
    if (c == '#' && strncmp(p, "#include ", 9) == 0 && at_line_start(p)) {
        tok = TOK_INCLUDE;
        return to_line_end(p);
    }
    return read_operator(p);
}

static const char* advance(const char* position) {
    // last_tok skips line breaks and comments. In "x =\n-1" the minus still follows '=', so it
    // signs the number.
    if (tok != TOK_NEWLINE && tok != TOK_COMMENT) last_tok = tok;
    const char* next = read_token(position);
    // Every scan moves on, whatever the text holds.
    if (next == position && *position) next++;
    return next;
}

const char* get_first_token(const char* text) {
    // tok and last_tok start at 0, which no token has, so a leading minus is read as an operator.
    // A null text reads as empty and gives TOK_END at once.
    init_keyword_hash_table(keyword_hash_start_index);
    tok = 0;
    last_tok = 0;
    token_s0 = text ? text : "";
    return advance(token_s0);
}

const char* get_next_token(const char* position) {
    if (!position) {
        tok = TOK_END;
        return position;
    }
    return advance(position);
}

int32_t get_token() {
    return tok;
}
const char* get_token_ident() {
    return ident;
}
int32_t get_last_token() {
    return last_tok;
}

bool is_free_token(int32_t code) {
    switch (code) {
    case TOK_END:
    case TOK_NEWLINE:
    case TOK_COMMENT:
    case TOK_KW_END:
    case TOK_LOCAL:
    case TOK_INCLUDE:
    case TOK_LABEL:
    case ')':
    case ',':
    case '.':
    case ':':
    case ';':
    case ']':
    case '}': return true;
    default: return false;
    }
}

int32_t count_tokens(const char* text) {
    int32_t count = 0;
    const char* p = get_first_token(text);
    for (;;) {
        // "local a, b = 1 -- c" counts a, b, '=' and 1, giving 4. "x=-1" counts x, '=' and "-1",
        // giving 3.
        if (!is_free_token(tok)) count++;
        if (tok == TOK_END) return count;
        p = get_next_token(p);
    }
}

int32_t get_token_color() {
    if (tok == TOK_INCLUDE) return 9;
    if (tok == TOK_BUILTIN) return 11;
    if (tok == TOK_STRING) return 12;
    if (tok == TOK_COMMENT) return 13;
    // not, and and or share the keywords' colour.
    if ((tok >= TOK_FUNCTION && tok <= TOK_BREAK) || tok == TOK_NOT || tok == TOK_AND || tok == TOK_OR)
        return 14;
    if (tok == TOK_NUMBER || tok == TOK_CONSTANT) return 12;
    // Below -975 only TOK_END, TOK_NEWLINE and TOK_IDENT remain, because the others there are
    // caught above. Identifiers therefore get 6, while operators and single characters fall
    // through to 7.
    if (tok < -975) return 6;
    return 7;
}

int32_t is_identifier_char(int32_t c) {
    // Codes outside 0..255, such as -1, give 0.
    return (c >= 0 && c <= 255) ? is_alpha_dat[c] : 0;
}
int32_t is_alphanum(int32_t c) {
    // Only the low byte counts, so -1 reads as 255, which is in the class.
    return is_alphanum_dat[c & 0xff];
}
