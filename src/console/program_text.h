// The generated parts of a compiled cartridge program (see program_text.cpp).
#pragma once

// "-- qubi-6 header", a line break and one line of definitions (no line break at its end).
const char* program_header();
// The 26 glyph-constant assignments, on the header's second line.
const char* glyph_constants();
// The two local statements of the most used interface functions.
const char* local_aliases();
// The tail of a cartridge program: "_end_of_program = 1" and the main loop.
const char* program_main_loop();
