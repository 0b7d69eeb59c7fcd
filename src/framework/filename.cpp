// File names: splitting a path into folder, name and extension, resolving relative paths
// and testing names against the reserved device names.
#include "tesk.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

// The size of every path buffer here, terminator included; outputs these functions write to must
// hold this many bytes.
constexpr size_t PATH_SIZE = 1024;

// Compared case-insensitively with the name part stripped of its extension.
const char* const illegal_name[24] = {
    "CON",  "PRN",  "AUX",  "NUL",  "COM0", "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT0", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9",
};

void tesk_split_filename_ex(const char* path, char* folder, char* name, char* extension, int flag) {
    // Each non-null output starts empty, so an early return still leaves valid strings.
    for (char* out : {folder, name, extension})
        if (out) out[0] = 0;
    if (!path) return;
    size_t length = strlen(path);
    if (length >= PATH_SIZE) {
        tesk_debug("tesk_split_filename_ex: file_name too long\n");
        return;
    }
    char copy[PATH_SIZE];
    memcpy(copy, path, length + 1);

    // The last "." or "/", scanning back from the end.
    ptrdiff_t mark = (ptrdiff_t)length - 1;
    while (mark >= 0 && copy[mark] != '.' && copy[mark] != '/')
        mark--;

    ptrdiff_t name_start = 0;
    if (mark >= 0 && copy[mark] == '.') {
        // With flag set, an earlier dot in the same last segment is taken too: "a/b.tar.gz" gives
        // ".tar.gz" and name "b" instead of ".gz" and "b.tar"; the folder is "a/" either way.
        if (flag) {
            ptrdiff_t before = mark - 1;
            while (before >= 0 && copy[before] != '.' && copy[before] != '/')
                before--;
            if (before >= 0 && copy[before] == '.') mark = before;
        }
        // The extension keeps its dot.
        if (extension) memcpy(extension, copy + mark, length - (size_t)mark + 1);
        copy[mark] = 0;
        const char* slash = strrchr(copy, '/');
        if (slash) name_start = slash - copy + 1;
    } else if (mark >= 0) {
        name_start = mark + 1;
    }
    if (name) strcpy(name, copy + name_start);
    // The folder keeps its trailing '/' and stays empty when the path has no '/'.
    if (folder && name_start > 0) {
        memcpy(folder, copy, (size_t)name_start);
        folder[name_start] = 0;
    }
}

void tesk_split_filename(const char* path, char* folder, char* name, char* extension) {
    tesk_split_filename_ex(path, folder, name, extension, 0);
}

void tesk_get_filename_extension(const char* path, char* out) {
    // Unlike the split functions, this gives the extension without its dot, and an empty string
    // when there is no dot.
    const char* dot = strrchr(path, '.');
    tesk_strlcpy(out, dot ? dot + 1 : "", PATH_SIZE);
}

const char* tesk_get_filename_without_path(const char* path) {
    if (!path) return nullptr;
    const char* start = path;
    for (const char* p = path; *p; p++)
        if (*p == '/' || *p == '\\') start = p + 1;
    return start;
}

static bool is_folder_end(char c) {
    return c == '/' || c == ':' || c == '\\';
}

// Drops the last segment of a folder path in place: a/b/name gives a/b/, a/b/ gives a/.
static void cut_last_segment(char* text) {
    size_t n = strlen(text);
    // Strings under two characters are left alone, and the first character is always kept, so "/x"
    // gives "/".
    if (n < 2) return;
    n--;
    while (n > 1 && !is_folder_end(text[n - 1]))
        n--;
    text[n] = 0;
}

char* tesk_get_path_without_filename(const char* path) {
    // One static buffer serves every call, so each call overwrites the last result.
    static char folder[PATH_SIZE];
    if (!path) return nullptr;
    tesk_strlcpy(folder, path, sizeof folder);
    cut_last_segment(folder);
    return folder;
}

// Appends within the 1024-byte output, cutting what does not fit.
static void append(char* out, const char* text, size_t n) {
    // out must already be terminated and shorter than PATH_SIZE.
    size_t have = strlen(out);
    if (have + n > PATH_SIZE - 1) n = PATH_SIZE - 1 - have;
    memcpy(out + have, text, n);
    out[have + n] = 0;
}

void tesk_resolve_filename(const char* path, char* out) {
    out[0] = 0;
    if (!path) return;
    char full[PATH_SIZE];
    // A leading separator, or a drive letter followed by ':', counts as absolute; any other path
    // gets the current path put in front.
    if (path[0] == '/' || path[0] == '\\' || (path[0] && path[1] == ':'))
        tesk_strlcpy(full, path, sizeof full);
    else
        tesk_prefix_with_current_path(path, full);

    // Splits at '/' or '\' and rebuilds out with '/' only; e.g. "/x/./y/../z": the empty first
    // segment gives "/", then "/x/", "." is dropped, "/x/y/", ".." cuts back to "/x/", and the
    // last segment gives "/x/z".
    bool first = true;
    const char* p = full;
    for (;;) {
        const char* end = p;
        while (*end && *end != '/' && *end != '\\')
            end++;
        size_t n = (size_t)(end - p);
        bool last = *end == 0;
        if (n == 1 && p[0] == '.') {
            // dropped
        } else if (n == 2 && p[0] == '.' && p[1] == '.' && !first) {
            cut_last_segment(out);
        } else if (n == 1 && p[0] == '~') {
            out[0] = 0;
            const char* home = getenv("HOME");
            if (home) {
                append(out, home, strlen(home));
                append(out, "/", 1);
            }
        } else if (n == 0 && !first) {
            // dropped: doubled separators, and the one at the very end
        } else {
            append(out, p, n);
            if (!last) append(out, "/", 1);
        }
        if (last) break;
        first = false;
        p = end + 1;
    }
}

int32_t tesk_unroll_filename(const char* path, char* out) {
    tesk_resolve_filename(path, out);
    // The returned length leaves out the '/' appended after it.
    int32_t length = (int32_t)strlen(out);
    append(out, "/", 1);
    return length;
}

void tesk_fix_backslashes(char* text) {
    for (; *text; text++)
        if (*text == '\\') *text = '/';
}

int tesk_is_legal_filename(const char* path) {
    char name[PATH_SIZE];
    // Flag 1 strips a two-part extension as well, so "con.tar.gz" is tested as "con".
    tesk_split_filename_ex(path, nullptr, name, nullptr, 1);
    for (const char* reserved : illegal_name)
        if (strcasecmp(name, reserved) == 0) return 0;
    return 1;
}
