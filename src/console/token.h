// The console's light source tokenizer: token codes, the keyword table, token counting
// and editor colours. It is separate from the language engine's lexer.
#pragma once

#include <array>
#include <cstdint>

// A single-character token has the character's code; all others are negative.
enum : int32_t {
    TOK_END = -1000,
    TOK_NEWLINE = -999,
    TOK_IDENT = -998,
    TOK_NUMBER = -997,
    TOK_STRING = -996,
    TOK_COMMENT = -995,
    TOK_FUNCTION = -993,
    TOK_KW_END = -992,
    TOK_FOR = -991,
    TOK_IF = -990,
    TOK_THEN = -989,
    TOK_ELSE = -988,
    TOK_ELSEIF = -987,
    TOK_WHILE = -986,
    TOK_DO = -985,
    TOK_IN = -984,
    TOK_LOCAL = -983,
    TOK_RETURN = -982,
    TOK_REPEAT = -981,
    TOK_UNTIL = -980,
    TOK_GOTO = -979,
    TOK_BREAK = -978,
    TOK_BUILTIN = -977,
    TOK_NOT = -974,
    TOK_AND = -973,
    TOK_OR = -972,
    TOK_LE = -970,
    TOK_GE = -969,
    TOK_NE = -967,
    TOK_EQ = -966,
    TOK_ASSIGN_OP = -965,
    TOK_CONCAT = -964,
    TOK_CONSTANT = -963,
    TOK_INCLUDE = -962,
    TOK_DOTS = -961,
    TOK_LABEL = -960,
    TOK_SHL = -958,
    TOK_SHR = -957,
    TOK_LSHR = -956,
    TOK_ROTL = -955,
    TOK_ROTR = -954,
    TOK_XOR = -953,
};

constexpr int32_t TOKEN_LIMIT = 8192;
constexpr int32_t KEYWORD_HASH_SLOTS = 8192;
constexpr int32_t KEYWORD_NAME_SIZE = 20;
constexpr int32_t KEYWORD_NAME_MAX = 15;
constexpr int32_t IDENT_SIZE = 0x10000;

// Tokenizer state: the current token, the last one that was neither a line break nor a
// comment, the text of the current identifier, number or quoted string, the start of the
// text and the line breaks seen.
extern int32_t tok;
extern int32_t last_tok;
extern char ident[IDENT_SIZE];
extern const char* token_s0;
extern int32_t line_num;

// Character classes: an identifier starts with a letter, "_", the bytes 0x1e and 0x1f or
// any byte from 0x80 up, and continues with those or digits.
constexpr std::array<uint8_t, 256> make_identifier_class(bool with_digits) {
    std::array<uint8_t, 256> table{};
    for (int c = 0; c < 256; c++) {
        bool first = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == 0x1e || c == 0x1f ||
                     c >= 0x80;
        table[c] = first || (with_digits && c >= '0' && c <= '9');
    }
    return table;
}
inline constexpr std::array<uint8_t, 256> is_alpha_dat = make_identifier_class(false);
inline constexpr std::array<uint8_t, 256> is_alphanum_dat = make_identifier_class(true);

extern char keyword_hash_table[KEYWORD_HASH_SLOTS][KEYWORD_NAME_SIZE];
extern int32_t keyword_hash_code[KEYWORD_HASH_SLOTS];
extern int32_t keyword_hash_start_index;
// Set once the table is built; the table is built once per run of the program.
extern bool keyword_hash_table_built;

const char* get_first_token(const char* text);
const char* get_next_token(const char* position);
int32_t get_token();
const char* get_token_ident();
int32_t get_last_token();
int32_t count_tokens(const char* text);
bool is_free_token(int32_t code);
int32_t get_token_color();

void init_keyword_hash_table(int32_t seed);
void add_to_keyword_hash_table(const char* name, int32_t code);
int32_t keyword_hash(const char* name);

int32_t is_identifier_char(int32_t c);
int32_t is_alphanum(int32_t c);
const char* find_multiline_end(const char* text);

// The programming interface's names, which the tokenizer classes as built-ins; filled in
// registration order when a Lua machine gets its globals.
constexpr int32_t API_NAME_SLOTS = 256;
constexpr int32_t API_NAME_SIZE = 64;
extern char api_function_name[API_NAME_SLOTS][API_NAME_SIZE];
extern int32_t api_function_names;
void init_api_function_names();
void add_api_function_name(const char* name);
