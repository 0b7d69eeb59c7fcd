// Reading a plain text file the way the Lua import does (see cart_files.cpp).
#pragma once

#include <cstddef>
#include <string>

// out = the file's first 0x1ffff bytes as text: byte-order and unit handling, "_x" escapes
// for wide units, carriage returns dropped, a line feed at the end, converted to the console
// character set and cut at `cut` characters. False when the file does not open.
bool read_imported_text(const char* path, size_t cut, std::string& out);
