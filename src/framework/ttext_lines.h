// Line bounds inside a text buffer's text, shared by the buffer's editing and its field.
#pragma once

#include <cstdint>
#include <cstring>

inline int32_t ttext_length(const ttext* t) {
    return (int32_t)strlen(t->text);
}

// The start of the line that holds the position.
inline int32_t ttext_line_start(const char* text, int32_t pos) {
    while (pos > 0 && text[pos - 1] != '\n')
        pos--;
    return pos;
}

// The position of the line's "\n", or the end of the text.
inline int32_t ttext_line_end(const char* text, int32_t pos) {
    while (text[pos] && text[pos] != '\n')
        pos++;
    return pos;
}
