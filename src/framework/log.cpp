// The log "log.txt": millisecond stamps, ">" and "<" blocks, flushed after every text.
#include "tesk.h"

#include <cstdarg>
#include <cstring>
#include <mutex>

// Writes debug text to up to two log files under one recursive lock, which tesk_debugf can hold
// while calling tesk_debug. A stamp opens each line, a leading '<' or '>' moves the two-space
// indentation, and both files are flushed after every call.
char tesk_debug_string[4096];
int32_t tesk_debug_indentation = 0;
int32_t print_debug_timestamp = 1;

// Worker and audio threads may log too; one lock keeps lines whole.
static std::recursive_mutex log_lock;

static void write_all(const char* text, size_t length) {
    FILE* files[2] = {tesk_state.log_file, tesk_state.log_file2};
    for (FILE* f : files)
        if (f) fwrite(text, 1, length, f);
}

static void write_indent() {
    for (int32_t i = 0; i < tesk_debug_indentation; i++)
        write_all("  ", 2);
}

void tesk_debug(const char* text) {
    std::lock_guard<std::recursive_mutex> guard(log_lock);
    if (print_debug_timestamp == 1) {
        char stamp[32];
        int n = snprintf(stamp, sizeof stamp, "[%06d] ", tesk_get_time());
        write_all(stamp, (size_t)n);
    }
    size_t length = strlen(text);
    // Longer text becomes a note, after any stamp was already written.
    if (length > 900) {
        static const char too_long[] = "[debug string too long!]\n";
        write_all(too_long, sizeof too_long - 1);
        return;
    }
    bool ends_line = length > 0 && text[length - 1] == '\n';
    // '<' acts before the indent and '>' after it: ">load" prints at the current level and deepens
    // later lines, while "<done" prints back at the outer level.
    if (text[0] == '<') {
        if (tesk_debug_indentation > 0) tesk_debug_indentation--;
        text++;
    }
    write_indent();
    if (text[0] == '>') {
        tesk_debug_indentation++;
        text++;
    }
    write_all(text, strlen(text));
    // Only text ending in a newline brings the next stamp, so a line built over several calls gets
    // one.
    print_debug_timestamp = ends_line ? 1 : 0;
    if (tesk_state.log_file) fflush(tesk_state.log_file);
    if (tesk_state.log_file2) fflush(tesk_state.log_file2);
}

void tesk_debugf(const char* format, ...) {
    std::lock_guard<std::recursive_mutex> guard(log_lock);
    va_list args;
    va_start(args, format);
    vsnprintf(tesk_debug_string, sizeof tesk_debug_string, format, args);
    va_end(args);
    tesk_debug(tesk_debug_string);
}
