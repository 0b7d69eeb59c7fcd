// The source preprocessor. Only the print shorthand, comments and numbers are rewritten;
// every other extension of the dialect is the compiler's business.
#include "pre.h"

#include "token.h"

#include <cstring>

namespace {

constexpr int32_t MAX_LINE_TOKENS = 0x4000;
constexpr int32_t MAX_LINES = 65536;

struct out_text {
    char* text;
    size_t capacity;
    size_t length;
    bool overflow;
};

void append(out_text& out, const char* s, size_t n) {
    if (out.overflow) return;
    if (n > out.capacity - 1 - out.length) {
        out.overflow = true;
        return;
    }
    memcpy(out.text + out.length, s, n);
    out.length += n;
}

int finish(out_text& out) {
    out.text[out.length] = 0;
    return out.overflow ? 1 : 0;
}

} // namespace

int qubi6_preprocess(const char* source, char* destination, size_t capacity) {
    if (!destination || capacity == 0) return 1;
    out_text out{destination, capacity, 0, false};
    if (!source || !*source) return finish(out);

    const char* p = source;
    bool first = true;
    bool done = false;
    for (int32_t line = 0; line < MAX_LINES && !done && !out.overflow; line++) {
        bool marked = false;
        // A comment leaves only its line breaks, and they go after the rest of its line:
        // code that follows a block comment joins the line the comment started on, and
        // every later line keeps its number.
        int32_t breaks = 0;
        for (int32_t n = 0; n < MAX_LINE_TOKENS; n++) {
            const char* start = p;
            p = first ? get_first_token(source) : get_next_token(p);
            first = false;
            int32_t t = get_token();
            if (t == TOK_END) {
                done = true;
                break;
            }
            if (t == TOK_NEWLINE) {
                breaks++;
                break;
            }
            if (t == TOK_COMMENT) {
                for (const char* c = start; c < p; c++)
                    if (*c == '\n') breaks++;
                continue;
            }
            if (t == '?') {
                append(out, " print(", 7);
                marked = true;
                continue;
            }
            append(out, start, (size_t)(p - start));
            if (t == TOK_NUMBER) append(out, " ", 1);
        }
        if (marked) append(out, ")", 1);
        for (int32_t i = 0; i < breaks; i++)
            append(out, "\n", 1);
    }
    return finish(out);
}

int qubi6_preprocess_none(const char* source, char* destination, size_t capacity) {
    if (!destination || capacity == 0) return 1;
    out_text out{destination, capacity, 0, false};
    if (source) append(out, source, strlen(source));
    return finish(out);
}
