// The language's one number type, a 16.16 fixed-point word, and the conversions between
// numbers, operators and text.
#pragma once

#include <cstddef>
#include <cstdint>

typedef int32_t lua_Number;

// op: 0 + 1 - 2 * 3 / 4 % 5 ^ 6 & 7 | 8 ^^ 9 << 10 >> 11 >>> 12 <<> 13 >>< 14 unary ~
// 15 \ 16 @ 17 unary % 18 $ 19 unary -; an operator's code + 13 is its opcode.
lua_Number luaO_arith(int op, lua_Number a, lua_Number b);
// 1 when the whole text (len bytes) is a number, stored in *out.
int luaO_str2d(const char* s, size_t len, lua_Number* out);
// Writes at most 31 characters and a zero; returns the length.
int qubi6_fixed_to_string(char* buffer, lua_Number value);

int luaO_int2fb(unsigned int x);
int luaO_fb2int(int x);
int luaO_ceillog2(unsigned int x);
int luaO_hexavalue(int c);
void luaO_chunkid(char* out, const char* source, size_t bufflen);
