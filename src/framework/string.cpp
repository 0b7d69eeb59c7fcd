// Small string helpers of the framework.
#include "tesk.h"

#include <cstring>

// memmove lets source and destination overlap, and the terminator is moved too, so the destination
// must hold strlen(source) + 1 bytes.
char* tesk_strcpy(char* destination, const char* source) {
    if (destination == source) return destination;
    memmove(destination, source, strlen(source) + 1);
    return destination;
}

// Copies at most size - 1 bytes and always terminates, so "hello" with size 4 gives "hel"; size 0
// writes nothing.
void tesk_strlcpy(char* destination, const char* source, size_t size) {
    if (size == 0) return;
    size_t n = strnlen(source, size - 1);
    memmove(destination, source, n);
    destination[n] = 0;
}

void tesk_lowercase(char* text) {
    for (; *text; text++)
        if (*text >= 'A' && *text <= 'Z') *text = (char)(*text - 'A' + 'a');
}

static char* lowered_copy(const char* text) {
    uint32_t n = (uint32_t)strlen(text);
    auto* copy = static_cast<char*>(tesk_malloc(n + 1));
    if (!copy) return nullptr;
    memcpy(copy, text, n + 1);
    tesk_lowercase(copy);
    return copy;
}

// Both texts are searched as ASCII-lowered copies, and the match offset is mapped back onto
// haystack; the result is null when either copy cannot be allocated.
char* tesk_strcasestr(char* haystack, const char* needle) {
    char* h = lowered_copy(haystack);
    char* n = lowered_copy(needle);
    char* result = nullptr;
    if (h && n) {
        const char* found = strstr(h, n);
        if (found) result = haystack + (found - h);
    }
    tesk_free(h);
    tesk_free(n);
    return result;
}

static char* tesk_trim_buffer = nullptr;

// The result points into one buffer shared by all calls and freed by the next one, so it is valid
// only until tesk_trim is called again.
char* tesk_trim(const char* text) {
    tesk_free(tesk_trim_buffer);
    uint32_t n = (uint32_t)strlen(text);
    tesk_trim_buffer = static_cast<char*>(tesk_malloc(n + 1));
    if (!tesk_trim_buffer) return nullptr;
    memcpy(tesk_trim_buffer, text, n + 1);
    char* start = tesk_trim_buffer;
    while (*start && !((unsigned char)*start >= 33 && (unsigned char)*start <= 127))
        start++;
    size_t len = strlen(start);
    while (len > 0 && (signed char)start[len - 1] <= 32)
        start[--len] = 0;
    return start;
}

static const char int6_alphabet[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZ01234_abcdefghijklmnopqrstuvwxyz56789";

char tesk_int6_to_ascii(int value) {
    if (value < 0 || value > 63) return 0;
    return int6_alphabet[value];
}

// 0 is rejected first because strchr would otherwise find the alphabet's terminator; a character
// outside the alphabet gives 0, as '.' does.
int tesk_ascii_to_int6(int character) {
    if (character < 0 || character > 127 || character == 0) return 0;
    const char* p = strchr(int6_alphabet, character);
    return p ? (int)(p - int6_alphabet) : 0;
}
