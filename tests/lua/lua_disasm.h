// Test helpers: compile a chunk and list its instructions and constants as text.
#pragma once

#include <string>
#include <vector>

#include "lua_object.h"

struct compiled_chunk {
    lua_State* L = nullptr;
    int status = 0;
    std::string message; // the error message when status is not 0
    Proto* main = nullptr;
};

// Compiles source as chunk "=src" in a new state (closed by close_chunk).
compiled_chunk compile_chunk(const std::string& source);
void close_chunk(compiled_chunk& c);

// One line per instruction: "NAME A B C" (unused operands left out, a constant operand as
// K<index>), "NAME A Bx", "NAME A sBx" or "NAME Ax".
std::vector<std::string> disassemble(const Proto* p);
// Constants as text: numbers as the language prints them, strings quoted.
std::vector<std::string> constants_of(const Proto* p);
// Compiles and returns the main function's code as one text, lines joined by "; ".
std::string code_of(const std::string& source);
