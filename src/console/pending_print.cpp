// Stand-ins for the console's text output until the console page prints: the lines go
// to standard output, as they do when a cartridge runs without a window.
#include "console.h"

#include <cstdio>

void qubi_print(const char* text) {
    puts(text);
}

void qubi_print_col(const char* text, int32_t colour) {
    puts(text);
}

void qubi_print_2(const char* format, int32_t a, int32_t b) {
    char text[4096];
    snprintf(text, sizeof text, format, a, b);
    puts(text);
}
