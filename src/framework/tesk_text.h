// Text in the console character set: conversion to and from UTF-8 and the character
// classes used for word selection.
#pragma once

#include <cstdint>

// Console text to UTF-8 (at most 7 output bytes a character, plus the NUL). With a null
// output a block of 7 x length + 1 bytes is taken from the tracked allocator.
char* convert_glyphs_to_escaped_ex(const char* text, char* out, int32_t keep_capitals);
char* convert_glyphs_to_escaped(const char* text, char* out);
// UTF-8 to console text (never longer than the input). With a null output a block of
// length + 1 bytes is taken.
char* convert_escaped_to_glyphs_ex(const char* text, char* out, int32_t keep_capitals);
char* convert_escaped_to_glyphs(const char* text, char* out);
int get_char_cat(int character);
