// Code tabs and error reports: joining and splitting the 16 tabs of a cartridge's code,
// mapping a compiled line back to (tab, line), and the texts of syntax errors, runtime
// errors, assertions and tracebacks. Also the cartridge id in a file name.
#include "console.h"

#include "lua.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int32_t qubi6_runtime_line = 0;

// The sixteen tabs are created on demand by init_code_tabs, and current_code_tab always points at
// one of them. code_tabs_made counts how many tab texts have been created.
ttext* code_tab[CODE_TABS];
ttext* current_code_tab;
uint32_t code_tabs_made = 0;

namespace {

// Tabs are joined with this separator, and split_code_to_tabs skips past it by SEPARATOR_LENGTH,
// so that count must stay equal to the separator's length.
const char SEPARATOR[] = "\n-->8\n";
constexpr int32_t SEPARATOR_LENGTH = 6;
constexpr int32_t INCLUDE_BUFFER_SIZE = 0x40000;

// These buffers are returned to callers and overwritten by the next call. nth_line_buffer is freed
// at the start of every get_nth_line_ex call, so a line returned earlier stops being valid then.
char syntax_error_buffer[1024];
char glff_buffer[1024];
char* nth_line_buffer;

// The text with its #include lines expanded, in a buffer owned by the caller.
char* expand_includes(const char* text) {
    // When no hook is installed or the hook returns non-zero, the result is a plain copy cut to
    // the buffer size. The caller must free it.
    auto* out = static_cast<char*>(malloc(INCLUDE_BUFFER_SIZE));
    if (!out) return nullptr;
    if (!flatten_includes_hook || flatten_includes_hook(text, out, INCLUDE_BUFFER_SIZE) != 0)
        tesk_strlcpy(out, text, INCLUDE_BUFFER_SIZE);
    return out;
}

qubi6_cart* working_cart() {
    return working_cart_hook ? working_cart_hook() : nullptr;
}

} // namespace

// Only missing tabs are created, so calling this again is cheap. Most tab functions call it first
// so that every code_tab entry is non-null.
void init_code_tabs() {
    for (ttext*& tab : code_tab)
        if (!tab) {
            tab = tesk_create_ttext(nullptr, CODE_TAB_CAPACITY);
            code_tabs_made++;
        }
    if (!current_code_tab) current_code_tab = code_tab[0];
}

void merge_code_from_tabs() {
    qubi6_cart* cart = working_cart();
    if (!cart || !cart->code) return;
    init_code_tabs();
    int32_t last = 0;
    // last is the highest tab from 15 down to 1 that holds text or is the current tab. Empty tabs
    // below it still get their separators, so tab numbers survive a round trip. For example, text
    // in tabs 0 and 3 gives t0, SEP, t1, SEP, t2, SEP, t3.
    for (int32_t i = 15; i >= 1; i--)
        if (code_tab[i]->text[0] || code_tab[i] == current_code_tab) {
            last = i;
            break;
        }
    // The joined text stops at the code's capacity rather than run past it.
    int32_t at = 0;
    auto append = [&](const char* s) {
        int32_t n = int32_t(strlen(s));
        // n is clamped so that at never passes CART_CODE_SIZE - 1, which leaves room for the
        // terminator. Once the code is full, later appends copy nothing.
        if (n > CART_CODE_SIZE - 1 - at) n = CART_CODE_SIZE - 1 - at;
        memcpy(cart->code + at, s, size_t(n));
        at += n;
    };
    append(code_tab[0]->text);
    for (int32_t i = 1; i <= last; i++) {
        append(SEPARATOR);
        append(code_tab[i]->text);
    }
    cart->code[at] = 0;
}

// Every tab is cleared first, so tabs past the last separator end up empty. The last tab is never
// searched for a separator and takes all the remaining text.
void split_code_to_tabs() {
    init_code_tabs();
    for (ttext* tab : code_tab)
        tab->text[0] = 0;
    qubi6_cart* cart = working_cart();
    if (!cart || !cart->code) return;
    const char* p = cart->code;
    for (int32_t i = 0; i < CODE_TABS; i++) {
        const char* end = i < CODE_TABS - 1 ? strstr(p, SEPARATOR) : nullptr;
        size_t n = end ? size_t(end - p) : strlen(p);
        ttext* tab = code_tab[i];
        if (n > size_t(tab->capacity)) n = size_t(tab->capacity);
        memcpy(tab->text, p, n);
        tab->text[n] = 0;
        if (!end) break;
        p = end + SEPARATOR_LENGTH;
    }
}

// Returns one past the highest tab that has text or is current, or 0 when there is none. Unlike
// its neighbours it creates no tabs, so it checks for null.
int32_t count_visible_tabs() {
    for (int32_t k = CODE_TABS - 1; k >= 0; k--)
        if ((code_tab[k] && code_tab[k]->text && code_tab[k]->text[0]) ||
            (current_code_tab && code_tab[k] == current_code_tab))
            return k + 1;
    return 0;
}

int find_tab_line(int line, int* tab) {
    init_code_tabs();
    int a = line - 2;
    for (int i = 0; i < CODE_TABS; i++) {
        int n = 0;
        for (const char* p = code_tab[i]->text; *p; p++)
            n += *p == '\n';
        if (a <= n + 2) {
            if (tab) *tab = i;
            return a;
        }
        a -= n + 2;
    }
    if (tab) *tab = 0;
    return 0;
}

void navigate_to_error_line(int32_t line, int32_t tab) {
    if (line <= 0 || tab < 0 || tab >= CODE_TABS) return;
    init_code_tabs();
    ttext* t = current_code_tab;
    // The method returns early when the current tab's cursor is already on that 1-based line,
    // whatever tab was asked for.
    if (ttext_get_line_number_for_pos(t->text, t->cursor) + 1 == line) return;
    current_code_tab = t = code_tab[tab];
    t->cursor = ttext_get_pos_for_line_number(t->text, line - 1);
    t->sel_start = t->sel_end = t->cursor;
    ttext_bound_scrolling_to_cursor(t, 52);
}

// n is 1-based. The result points into a heap copy that lives until the next call. It is "<eof>"
// when n < 1 or the text is too short, and "" for null text or a failed allocation. The extra 32
// bytes keep "<eof>" inside the buffer even for a shorter text.
const char* get_nth_line_ex(const char* text, int32_t n, int32_t expand) {
    free(nth_line_buffer);
    nth_line_buffer = nullptr;
    if (!text) return "";
    char* expanded = expand ? expand_includes(text) : nullptr;
    const char* source = expanded ? expanded : text;
    size_t length = strlen(source);
    nth_line_buffer = static_cast<char*>(malloc(length + 32));
    if (!nth_line_buffer) {
        free(expanded);
        return "";
    }
    memcpy(nth_line_buffer, source, length + 1);
    free(expanded);
    char* p = nth_line_buffer;
    for (int32_t i = 1; i < n; i++) {
        char* next = strchr(p, '\n');
        if (!next) {
            strcpy(nth_line_buffer, "<eof>");
            return nth_line_buffer;
        }
        p = next + 1;
    }
    if (n < 1) {
        strcpy(nth_line_buffer, "<eof>");
        return nth_line_buffer;
    }
    char* end = strchr(p, '\n');
    if (end) *end = 0;
    return p;
}

const char* get_nth_line(const char* text, int32_t n) {
    return get_nth_line_ex(text, n, 1);
}

const char* get_nth_line_raw(const char* text, int32_t n) {
    return get_nth_line_ex(text, n, 0);
}

// Returns null for "_end_of_program" messages and for unclosed-block messages, which are printed
// here and jumped to instead. Otherwise it returns the text after the last colon minus ": ", so
// "x:12: ')' expected" gives "')' expected".
const char* extract_syntax_error(const char* message, int32_t with_position) {
    if (!message) return nullptr;
    if (strstr(message, "_end_of_program")) return nullptr;
    if (const char* close = strstr(message, "to close '")) {
        int line = 0, tab = 0;
        // When "at line " is absent, line stays 0, so the position prints as 0 and no jump
        // happens.
        if (const char* at = strstr(message, "at line ")) sscanf(at + 8, "%d (tab %d)", &line, &tab);
        char name[256];
        const char* s = close + 10;
        size_t n = 0;
        if (*s) name[n++] = *s++; // the first character even when it is a quote
        while (*s && *s != '\'' && n < sizeof name - 1)
            name[n++] = *s++;
        name[n] = 0;
        char text[512];
        if (with_position)
            snprintf(text, sizeof text, "unclosed %s at line %d (tab %d)\n", name, line, tab);
        else
            snprintf(text, sizeof text, "unclosed %s", name);
        error_qubi_print_col(text, 6);
        if (line > 0) navigate_to_error_line(line, tab);
        return nullptr;
    }
    const char* colon = strrchr(message, ':');
    const char* rest = message;
    // A last colon followed by fewer than two characters leaves nothing to return, giving "".
    if (colon) rest = strlen(colon) >= 3 ? colon + 2 : "";
    tesk_strlcpy(syntax_error_buffer, rest, sizeof syntax_error_buffer);
    return syntax_error_buffer;
}

void extract_runtime_error(const char* message) {
    if (!message) return;
    // Messages carrying the header print only the assertion and bounds texts. Any other message
    // prints unless it is exactly "not enough memory".
    if (strstr(message, "-- qubi-6 header")) {
        // assert with a message of its own raises that message; the kept assertion
        // message tells that it was an assertion all the same.
        if (strstr(message, "assertion failed") || qstate.assert_message[0]) {
            error_qubi_print_col("assertion failed", 6);
            if (qstate.assert_message[0]) error_qubi_print_col(qstate.assert_message, 7);
        }
        if (const char* p = strstr(message, "position out of bounds")) {
            char text[512];
            tesk_strlcpy(text, p, sizeof text);
            size_t n = strlen(text);
            // The copied tail loses its final character before it is printed.
            if (n) text[n - 1] = 0;
            error_qubi_print_col(text, 6);
        }
        return;
    }
    if (strcmp(message, "not enough memory") != 0) error_qubi_print_col(message, 6);
}

// The argument is ignored; the global state L0 is used, and every path restores its stack to top.
void print_traceback(lua_State*) {
    lua_State* L = L0;
    if (!L) return;
    int top = lua_gettop(L);
    lua_getglobal(L, "__trace");
    if (lua_pcall(L, 0, 1, 0) != LUA_OK || lua_type(L, -1) != LUA_TSTRING) {
        lua_settop(L, top);
        return;
    }
    size_t length = 0;
    const char* s = lua_tolstring(L, -1, &length);
    // The string is copied before lua_settop pops it, since Lua only guarantees the lua_tolstring
    // pointer while the value stays on the stack.
    char* trace = static_cast<char*>(malloc(length + 1));
    if (trace) memcpy(trace, s, length + 1);
    lua_settop(L, top);
    if (!trace) return;
    const char* p = trace;
    // At most ten trace lines are read, counting skipped ones. A kept line needs a positive number
    // after its first colon.
    for (int counted = 0; counted < 10 && *p; counted++) {
        const char* end = strchr(p, '\n');
        size_t n = end ? size_t(end - p) : strlen(p);
        char line[512];
        if (n > 511) n = 511;
        memcpy(line, p, n);
        line[n] = 0;
        p = end ? end + 1 : p + strlen(p);
        if (strstr(line, "stack traceback") || strstr(line, "'_mainloop")) continue;
        const char* colon = strchr(line, ':');
        if (!colon) continue;
        int number = 0;
        if (sscanf(colon + 1, "%d", &number) != 1 || number <= 0) continue;
        char text[640];
        if (const char* f = strstr(line, "in function '")) {
            const char* name = f + 13;
            const char* quote = strchr(name, '\'');
            if (!quote) continue;
            int tab = 0;
            int l = find_tab_line(number, &tab);
            snprintf(text, sizeof text, "in %.*s line %d (tab %d)", int(quote - name), name, l, tab);
            qubi_print_col(text, 13);
        } else if (strstr(line, "in main chunk")) {
            int tab = 0;
            int l = find_tab_line(number, &tab);
            if (l >= 0) {
                snprintf(text, sizeof text, "at line %d (tab %d)", l, tab);
                error_qubi_print_col(text, 13);
            }
        }
    }
    free(trace);
}

void qubi6_assert_message(const char* text) {
    // Clearing first means null leaves the message empty, and extract_runtime_error reads that as
    // no assertion.
    qstate.assert_message[0] = 0;
    if (text) tesk_strlcpy(qstate.assert_message, text, 255);
}

// Finds the first ".q6" (q in either case) and returns the run of lowercase letters, digits, '-'
// and '_' just before it. "carts/my_game-2.q6.png" gives "my_game-2", and "Foo.q6" gives "oo". No
// match, or a match at position 0, gives "".
const char* get_lid_from_filename(const char* name) {
    glff_buffer[0] = 0;
    if (!name) return glff_buffer;
    size_t length = strlen(name);
    size_t at = length;
    for (size_t i = 0; i + 3 <= length; i++)
        if (name[i] == '.' && (name[i + 1] | 0x20) == 'q' && name[i + 2] == '6') {
            at = i;
            break;
        }
    if (at == length || at == 0) return glff_buffer;
    size_t start = at;
    while (start > 0) {
        char c = name[start - 1];
        if (!(c == '-' || c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) break;
        start--;
    }
    size_t n = at - start;
    if (n > sizeof glff_buffer - 1) n = sizeof glff_buffer - 1;
    memcpy(glff_buffer, name + start, n);
    glff_buffer[n] = 0;
    return glff_buffer;
}

int32_t is_sandboxed_cart_file() {
    return 1;
}

// Anything other than the two aliases is returned as passed.
const char* dealias(const char* word) {
    if (!strcmp(word, "man")) return "help";
    if (!strcmp(word, "dir")) return "ls";
    return word;
}
