// #include handling: flattening code line by line (the player includes no files and
// refuses include lines), the empty table of included files, and the helpers that name,
// find and load an included text.
#include "shell.h"
#include "text_import.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

include_info_row include_info[257];
int32_t num_includes = 0;

int32_t qubi6_flatten_includes(const char* code, char* out) {
    out[0] = 0;
    num_includes = 0;
    if (!code) return 0;
    size_t n = 0;
    const char* line = code;
    const char* p = nullptr;
    for (int32_t lines = 0; *line && lines < 65536; lines++) {
        // The line ends after the first line-break token: a break inside a long string or
        // comment belongs to that token.
        p = p ? get_next_token(line) : get_first_token(line);
        while (*p && get_token() != TOK_NEWLINE && get_token() != TOK_END)
            p = get_next_token(p);
        const char* start = line + strspn(line, " \t");
        if (strncmp(start, "#include ", 9) == 0) {
            qubi_print_col("can not #include", 6);
            return 1;
        }
        size_t length = (size_t)(p - line);
        if (n + length > (size_t)CART_FLAT_CODE_SIZE - 1) length = (size_t)CART_FLAT_CODE_SIZE - 1 - n;
        memcpy(out + n, line, length);
        n += length;
        out[n] = 0;
        line = p;
    }
    return 0;
}

int32_t last_included_files() {
    return num_includes;
}

int32_t included_start(int32_t n) {
    return n >= 0 && n < num_includes ? include_info[n].first_line : 0;
}

int32_t included_end(int32_t n) {
    return n >= 0 && n < num_includes ? include_info[n].last_line : 0;
}

const char* included_name(int32_t n) {
    return n >= 0 && n < num_includes ? include_info[n].name : nullptr;
}

void get_include_filename(const char* text, char* path, int32_t* tab, char* name) {
    char* trimmed = tesk_trim(text ? text : "");
    char own[256];
    if (!name) name = own;
    tesk_strlcpy(name, trimmed ? trimmed : "", 256);
    if (tab) *tab = -1;
    if (char* colon = strchr(name, ':')) {
        unsigned int value = 0;
        if (tab && sscanf(colon + 1, "%x", &value) == 1) *tab = (int32_t)value;
        *colon = 0;
    }
    if (!path) return;
    int written;
    if (name[0] == '/') {
        written = snprintf(path, 1024, "%s%s", qstore.root_path, name + 1);
    } else {
        char folder[1024];
        tesk_strlcpy(folder, qstore.file_name, sizeof folder);
        char* slash = strrchr(folder, '/');
        if (slash)
            slash[1] = 0;
        else
            folder[0] = 0;
        written = snprintf(path, 1024, "%s%s", folder, name);
    }
    // Cut short, the path would name another file.
    if (written < 0 || written >= 1024) path[0] = 0;
}

static const char tab_separator[] = "\n-->8\n";

const char* find_tab_content(const char* text, int32_t n, int32_t* length) {
    if (!text) return nullptr;
    const char* start = text;
    for (int32_t i = 0; i < n; i++) {
        start = strstr(start, tab_separator);
        if (!start) return nullptr;
        start += strlen(tab_separator);
    }
    const char* end = strstr(start, tab_separator);
    if (length) *length = (int32_t)(end ? end - start : (ptrdiff_t)strlen(start));
    return start;
}

tbuffer* load_included_text(const char* path, int32_t tab) {
    qubi6_cart* cart = load_qubi6_cart_any_format(path);
    if (!cart) {
        // A plain text file: the Lua import's character handling without the line feed
        // it adds to a cartridge's code, so the text ends in two line feeds, not three.
        std::string text;
        if (!read_imported_text(path, 65535, text)) return nullptr;
        tbuffer* stream = tesk_create_buffer(0x20000);
        tesk_fwrite(text.data(), 1, text.size(), stream);
        tesk_fwrite("\n", 1, 1, stream);
        stream->position = 0;
        return stream;
    }
    tbuffer* stream = nullptr;
    if (tab < 0) {
        stream = tesk_create_buffer(0x20000);
        for (int32_t i = 0; i < 16; i++) {
            int32_t length = 0;
            const char* part = find_tab_content(cart->code, i, &length);
            if (part) tesk_fwrite(part, 1, (size_t)length, stream);
        }
    } else {
        int32_t length = 0;
        const char* part = find_tab_content(cart->code, tab, &length);
        if (!part) {
            qubi_print_2("could not find tab %d", tab, 0);
        } else {
            stream = tesk_create_buffer(0x20000);
            tesk_fwrite(part, 1, (size_t)length, stream);
        }
    }
    tesk_destroy_qubi6_cart(cart);
    if (!stream) return nullptr;
    tesk_fwrite("\n", 1, 1, stream);
    stream->position = 0;
    return stream;
}
