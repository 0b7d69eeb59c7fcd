// Text in the console character set: conversion to and from UTF-8 and the character
// classes used for word selection.
#pragma once

#include <cstdint>

// The UTF-8 tables (generated): superscripts of codes 0-15, right-aligned bytes; the two
// bytes after 0xE3 of the hiragana (codes 154-203) and katakana (204-253); and 70 glyph
// sequences of up to 7 bytes, ending at the first zero byte.
extern const uint32_t unicode_superscript[16];
extern const uint32_t unicode_hiragana[50];
extern const uint32_t unicode_katakana[50];
extern const uint8_t unicode_glyph[70][7];

// Console text to UTF-8 (at most 7 output bytes a character, plus the NUL). With a null
// output a block of 7 x length + 1 bytes is taken from the tracked allocator.
char* convert_glyphs_to_escaped_ex(const char* text, char* out, int32_t keep_capitals);
char* convert_glyphs_to_escaped(const char* text, char* out);
// UTF-8 to console text (never longer than the input). With a null output a block of
// length + 1 bytes is taken.
char* convert_escaped_to_glyphs_ex(const char* text, char* out, int32_t keep_capitals);
char* convert_escaped_to_glyphs(const char* text, char* out);
// 1 word characters (and 0 and every byte from 128), 2 punctuation, 3 "@%$", 4 "#^?",
// 5 brackets, 0 blanks and control codes.
int get_char_cat(int character);
