// The source preprocessor: the one rewriting pass over cartridge code before it is
// compiled ("?" shorthand, comments out, a blank after each number).
#pragma once

#include <cstddef>

constexpr size_t PREPROCESS_OUT_SIZE = 0x40000;

// Writes the rewritten source into destination, which holds capacity bytes. Returns 0,
// or 1 when the result does not fit: destination then holds the part that fit, and the
// caller must not run it.
int qubi6_preprocess(const char* source, char* destination, size_t capacity = PREPROCESS_OUT_SIZE);
// Copies the source unchanged, under the same rule.
int qubi6_preprocess_none(const char* source, char* destination, size_t capacity = PREPROCESS_OUT_SIZE);
