// The text, string and conversion bindings: print onto the draw target, printh to
// standard output, the clipboard and log files (with their name rules and limits), and
// tostr, tonum, sub, chr, ord, split and type.
#include "api.h"
#include "console.h"

#include "lua.h"
#include "lua_lib.h"
#include "lua_object.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

// Both hooks are null until the shell sets them. Without output_file_path_hook every log name is
// refused, and without console_path_length_hook the console path counts as 0.
int32_t (*output_file_path_hook)(const char* name, char* out, int32_t size, int32_t to_desktop) = nullptr;
int32_t (*console_path_length_hook)() = nullptr;
void (*show_message_hook)(const char* text, int32_t milliseconds) = nullptr;

namespace {

// 10 MiB (10,485,760 bytes) of log text and at most 64 distinct files, until
// reset_printh_rate_limit clears the counts.
constexpr int32_t PRINTH_BYTES_MAX = 0xa00000;
constexpr int32_t PRINTH_FILES_MAX = 64;
// Below the 1024 that get_q6l_log_file_name refuses.
constexpr int32_t LOG_PATH_SIZE = 1023;

// A log name ending in one of these keeps its extension. Any other name gets ".q6l" added.
const char* const log_extensions[] = {".q6l", ".txt", ".obj", ".mtl", ".svg", ".pov", ".sfd", ".csv", ".ppm"};

// The integer part of a raw 16.16 value (floor).
inline int32_t int_part(int32_t raw) {
    return raw >> 16;
}

inline int32_t arg_int(lua_State* L, int i) {
    return int_part(lua_tonumber(L, i));
}

// Frees text that the conversion functions allocate, so an early return cannot leak it.
struct tesk_deleter {
    void operator()(char* p) const { tesk_free(p); }
};
using tesk_text = std::unique_ptr<char, tesk_deleter>;

// The text form of argument i: strings and numbers give their own text, booleans "true"
// or "false", anything else its type name in square brackets.
std::string text_form(lua_State* L, int i) {
    int t = lua_type(L, i);
    if (t == LUA_TSTRING || t == LUA_TNUMBER) {
        size_t len = 0;
        const char* s = lua_tolstring(L, i, &len);
        return std::string(s, len);
    }
    if (t == LUA_TBOOLEAN) return lua_toboolean(L, i) ? "true" : "false";
    return std::string("[") + lua_typename(L, t) + "]";
}

// The colour argument: the pen, and the fill pattern in colour-fill mode.
void set_pen_from_colour(int32_t raw) {
    int32_t* ds = qstate.draw_state;
    // Takes the low byte of the integer part, so colour 0x1108.5a5a gives pen 8.
    ds[DS_PEN] = int_part(raw) & 0xff;
    uint32_t bits = (uint32_t)raw;
    // In fill mode 1, bit 12 of the integer part (0x1000) turns the fraction into the fill
    // pattern, and bits 8 and 9 add the transparent and sprite flags. 0x1108.5a5a sets pattern
    // 0x5a5a with FILL_TRANSPARENT.
    if (ds[DS_COLOR_FILL_MODE] == 1 && (bits & 0x10000000u)) {
        uint32_t pattern = bits & 0xffff;
        if (bits & 0x1000000u) pattern |= FILL_TRANSPARENT;
        if (bits & 0x2000000u) pattern |= FILL_SPRITES;
        ds[DS_FILL_PATTERN] = (int32_t)pattern;
    }
}

bool is_log_extension(const char* extension) {
    for (const char* e : log_extensions)
        if (!strcmp(extension, e)) return true;
    return false;
}

// Whole "|path" entries only, so that one path is never taken for the start of another.
bool printh_file_listed(const char* path) {
    size_t n = strlen(path);
    // Each entry begins with "|", and a match needs the path followed by "|" or the end. So
    // "a/log" is not found in "|a/log.txt".
    for (const char* p = strchr(qstate.printh_files, '|'); p; p = strchr(p + 1, '|'))
        if (!strncmp(p + 1, path, n) && (p[1 + n] == '|' || p[1 + n] == 0)) return true;
    return false;
}

} // namespace

// ---- print ----

int q6_print(lua_State* L) {
    int n = lua_gettop(L);
    if (n == 0) return 0;
    std::string text = text_form(L, 1);
    int32_t* ds = qstate.draw_state;
    int32_t colours;
    // Two arguments are text and colour. Three or more are text, x, y and an optional colour, and
    // x also becomes the home column for later lines.
    if (n == 2) {
        set_pen_from_colour(lua_tonumber(L, 2));
        colours = ds[DS_PEN];
    } else if (n >= 3) {
        ds[DS_CURSOR_X] = ds[DS_PRINT_HOME_X] = arg_int(L, 2);
        ds[DS_CURSOR_Y] = arg_int(L, 3);
        if (n >= 4) set_pen_from_colour(lua_tonumber(L, 4));
        // An explicit colour is used whole. Otherwise only the pen's low four bits are used.
        colours = n >= 4 ? ds[DS_PEN] : ds[DS_PEN] & 15;
    } else {
        colours = ds[DS_PEN] & 15;
    }
    bool positioned = n >= 3;
    // Mode 0x20 marks unpositioned printing. 0x10 is added when bit 7 of the misc flags byte is
    // set, or when the console prints without a position.
    int32_t mode = positioned ? 0 : 0x20;
    if ((qstate.memory[ADDR_MISC_FLAGS] & 0x80) || (!qstate.running_cart && !positioned)) mode |= 0x10;
    // The two values pushed after printing are read back from these globals, which start at the
    // cursor.
    print_max_x = ds[DS_CURSOR_X];
    print_max_y = ds[DS_CURSOR_Y];
    if (qubi6_print_text(qstate.draw_target, text.data(), (int32_t)text.size(), mode, colours)) {
        // The rest of the text comes in the following frames.
        q6_flip(L);
        return 0;
    }
    lua_pushinteger(L, print_max_x);
    lua_pushinteger(L, print_max_y);
    return 2;
}

// ---- printh ----

int32_t get_q6l_log_file_name(const char* name, char* out, int32_t size, int32_t to_desktop) {
    // Returns 0 with the full path in out, or 1 when refused. out must be smaller than 1024 bytes.
    if (!name || !out || size >= 1024 || size <= 0) return 1;
    int64_t paths = console_path_length_hook ? console_path_length_hook() : 0;
    // The 4 matches the length of ".q6l", which may be appended. With size 1023 and a console path
    // length of 100, names of 919 characters or more are refused.
    if ((int64_t)strlen(name) + paths + 4 >= size) return 1;
    if (strstr(name, "..")) return 1;
    // Only lowercase letters, digits, space, dot, slash and underscore pass, so "Log.txt" is
    // refused for its capital.
    for (const char* p = name; *p; p++) {
        char c = *p;
        bool ok =
            (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '.' || c == '/' || c == '_';
        if (!ok) return 1;
    }
    char extension[1024];
    tesk_split_filename(name, nullptr, nullptr, extension);
    std::string file = name;
    // "scores" becomes "scores.q6l", and "data.csv" stays as it is.
    if (!is_log_extension(extension)) file += ".q6l";
    if (!output_file_path_hook) return 1;
    // A path cut short would name another file: the hook refuses what does not fit.
    return output_file_path_hook(file.c_str(), out, size, to_desktop) ? 1 : 0;
}

void reset_printh_rate_limit() {
    // Clears both the byte count and the list of files written.
    qstate.printh_bytes = 0;
    qstate.printh_files[0] = 0;
}

int q6_printh(lua_State* L) {
    int n = lua_gettop(L);
    if (n == 0) return 0;
    std::string text = text_form(L, 1);
    size_t given_length = text.size();
    // A zero byte ends the text, and the line with it.
    bool cut = text.find('\0') != std::string::npos;
    if (cut) text.resize(text.find('\0'));
    // With only the text, it goes to standard output followed by a newline, even when it was cut.
    if (n == 1) {
        tesk_text utf8(convert_glyphs_to_escaped_ex(text.c_str(), nullptr, 1));
        if (utf8) printf("%s\n", utf8.get());
        fflush(stdout);
        return 0;
    }
    int t = lua_type(L, 2);
    if (t != LUA_TSTRING && t != LUA_TNUMBER) return 0;
    std::string name = lua_tostring(L, 2);
    // "@clip" sends the text to the system clipboard and keeps the converted copy for stat 4,
    // freeing the previous copy.
    if (name == "@clip") {
        char* utf8 = convert_glyphs_to_escaped_ex(text.c_str(), nullptr, 1);
        if (!utf8) return 0;
        tesk_set_clipboard_text(utf8);
        tesk_free(qstate.printh_clipboard_text);
        qstate.printh_clipboard_text = utf8;
        return 0;
    }
    // The third argument overwrites instead of appending, and the fourth writes to the desktop.
    bool overwrite = n >= 3 && lua_toboolean(L, 3);
    bool to_desktop = n >= 4 && lua_toboolean(L, 4);
    char path[LOG_PATH_SIZE];
    if (get_q6l_log_file_name(name.c_str(), path, sizeof path, to_desktop)) {
        qubi6_runtime_error(L, "printh: bad log file name");
        return 0;
    }
    // The length counted is the text's as given, before the conversion.
    int64_t length = (int64_t)given_length;
    // The whole given length counts, bytes after a zero included. With 10,485,000 bytes counted,
    // 800 more (10,485,800) is refused.
    if ((int64_t)qstate.printh_bytes + length >= PRINTH_BYTES_MAX) {
        qubi6_runtime_error(L, "printh: too much log data (10mb max)");
        return 0;
    }
    // The bytes are counted before the file list is checked, so they count even when the file is
    // then refused.
    qstate.printh_bytes = (int32_t)(qstate.printh_bytes + length);
    // A path already listed costs no entry. A new path is appended as "|path" while fewer than 64
    // are listed and it fits in the buffer.
    if (!printh_file_listed(path)) {
        int32_t entries = 0;
        for (const char* p = qstate.printh_files; *p; p++)
            entries += *p == '|';
        size_t used = strlen(qstate.printh_files);
        // A list that cannot take the entry is as full as one of 64 entries.
        if (entries >= PRINTH_FILES_MAX || used + strlen(path) + 2 > sizeof qstate.printh_files) {
            qubi6_runtime_error(L, "too many printh files");
            return 0;
        }
        snprintf(qstate.printh_files + used, sizeof qstate.printh_files - used, "|%s", path);
    }
    tbuffer* f = tesk_fopen(path, overwrite ? "w" : "a");
    if (!f) {
        if (show_message_hook) show_message_hook("printh: could not write file", 1500);
        return 0;
    }
    tesk_text utf8(convert_glyphs_to_escaped_ex(text.c_str(), nullptr, 1));
    if (utf8) tesk_fwrite(utf8.get(), 1, strlen(utf8.get()), f);
    // A text cut at a zero byte gets no newline, so the next printh to the file continues the same
    // line.
    if (!cut) tesk_fwrite("\n", 1, 1, f);
    tesk_fclose(f);
    return 0;
}

// ---- conversions ----

int q6_tostr(lua_State* L) {
    spend_cpu(2);
    int n = lua_gettop(L);
    if (n == 0) {
        lua_pushstring(L, "");
        return 1;
    }
    // A string is returned as it is, and any other non-number as its text form. The flags matter
    // only for numbers.
    int t = lua_type(L, 1);
    if (t == LUA_TSTRING) {
        lua_pushvalue(L, 1);
        return 1;
    }
    if (t != LUA_TNUMBER) {
        lua_pushstring(L, text_form(L, 1).c_str());
        return 1;
    }
    // A boolean second argument sets flag 1 when true. A number gives its integer part.
    int32_t flags = 0;
    if (lua_type(L, 2) == LUA_TBOOLEAN)
        flags = lua_toboolean(L, 2) ? 1 : 0;
    else if (lua_type(L, 2) == LUA_TNUMBER)
        flags = arg_int(L, 2);
    uint32_t raw = (uint32_t)lua_tonumber(L, 1);
    char text[32];
    // For 1.5 (raw 0x18000), flags 3 give "0x00018000", flag 1 gives "0x0001.8000", and flag 2
    // gives the raw bits as an integer, "98304".
    if ((flags & 3) == 3)
        snprintf(text, sizeof text, "0x%08x", raw);
    else if (flags & 1)
        snprintf(text, sizeof text, "0x%04x.%04x", raw >> 16, raw & 0xffff);
    else if (flags & 2)
        snprintf(text, sizeof text, "%d", (int32_t)raw);
    else {
        // Without flags, the number's own text form is pushed.
        lua_pushvalue(L, 1);
        lua_tolstring(L, -1, nullptr);
        return 1;
    }
    lua_pushstring(L, text);
    return 1;
}

int q6_tonum(lua_State* L) {
    // Only the low 8 bits of the flags are used.
    int32_t flags = lua_gettop(L) >= 2 ? arg_int(L, 2) & 0xff : 0;
    int t = lua_type(L, 1);
    if (t == LUA_TNUMBER) {
        lua_pushvalue(L, 1);
        return 1;
    }
    if (t == LUA_TBOOLEAN) {
        // false gives 0. true gives 1.0, or with flag 2 the raw value 1.
        lua_pushnumber(L, !lua_toboolean(L, 1) ? 0 : (flags & 2) ? 1 : 0x10000);
        return 1;
    }
    if (t != LUA_TSTRING) return 0;
    spend_cpu(2);
    size_t len = 0;
    const char* s = lua_tolstring(L, 1, &len);
    if (flags & 1) {
        // Hexadecimal digits without a prefix; other characters count as 0.
        uint32_t v = 0;
        for (size_t i = 0; i < len; i++) {
            char c = s[i];
            uint32_t d = c >= '0' && c <= '9'   ? (uint32_t)(c - '0')
                         : c >= 'a' && c <= 'f' ? (uint32_t)(c - 'a' + 10)
                         : c >= 'A' && c <= 'F' ? (uint32_t)(c - 'A' + 10)
                                                : 0;
            // Each character shifts in four bits, so "1g" reads as 0x10. More than eight digits
            // push the first ones out.
            v = (v << 4) + d;
        }
        // With flag 1 alone the digits form the integer part, so "ff" gives 255. With flags 1 and
        // 2 they are the raw bits, so "ff" gives 255/65536.
        lua_pushnumber(L, (lua_Number)((flags & 3) == 1 ? v << 16 : v));
        return 1;
    }
    if (flags & 2) {
        int32_t v = 0;
        // Flag 2 reads a decimal integer and pushes it as raw bits, so "5" gives 5/65536. Text
        // without an integer gives 0.
        if (sscanf(s, "%d", &v) != 1) v = 0;
        lua_pushnumber(L, v);
        return 1;
    }
    int ok = 0;
    lua_Number v = lua_tonumberx(L, 1, &ok);
    if (ok) {
        lua_pushnumber(L, v);
        return 1;
    }
    // Flag 4 turns an unparsable string into 0. Otherwise tonum returns nothing.
    if (flags & 4) {
        lua_pushnumber(L, 0);
        return 1;
    }
    return 0;
}

// ---- strings ----

int q6_sub(lua_State* L) {
    size_t length = 0;
    const char* s = lua_tolstring(L, 1, &length);
    if (!s) return 0;
    int64_t L_ = (int64_t)length;
    // i defaults to 1. j defaults to the length unless argument 3 is a number.
    int64_t i = lua_gettop(L) >= 2 ? arg_int(L, 2) : 1;
    int64_t j = lua_type(L, 3) == LUA_TNUMBER ? arg_int(L, 3) : L_;
    // Negative positions count from the end. For "hello", i = -3 becomes 3, so sub("hello", -3)
    // gives "llo".
    if (i < 0) i += L_ + 1;
    if (j < 0) j += L_ + 1;
    // After the adjustment, an i past the end, a j before i, or a j below 1 gives "".
    if (i > L_ || j < i || j < 1) {
        lua_pushstring(L, "");
        return 1;
    }
    int64_t from = i < 1 ? 1 : i, to = j > L_ ? L_ : j;
    // Costs one unit for every two characters taken.
    spend_cpu((int32_t)((to - from + 1) / 2));
    lua_pushlstring(L, s + from - 1, (size_t)(to - from + 1));
    return 1;
}

int q6_chr(lua_State* L) {
    int n = lua_gettop(L);
    std::string bytes((size_t)n, '\0');
    for (int i = 1; i <= n; i++) {
        int ok = 0;
        lua_Number v = lua_tonumberx(L, i, &ok);
        // Only the low byte of the integer part is kept, so 321 gives "A". A non-number gives a
        // zero byte.
        bytes[(size_t)i - 1] = ok ? (char)(int_part(v) & 0xff) : 0;
    }
    spend_cpu(n);
    lua_pushlstring(L, bytes.data(), bytes.size());
    return 1;
}

int q6_ord(lua_State* L) {
    size_t length = 0;
    const char* s = lua_gettop(L) >= 1 ? lua_tolstring(L, 1, &length) : nullptr;
    // The start is zero-based here: ord(s, 1) reads s[0].
    int64_t start = lua_isnoneornil(L, 2) ? 0 : (int64_t)arg_int(L, 2) - 1;
    int32_t count = 1;
    if (!lua_isnoneornil(L, 3)) {
        // A count below 1.0 returns nothing.
        if (lua_tonumber(L, 3) < 0x10000) return 0;
        // The count is the integer part read as a signed 16-bit value, so 32768 becomes -32768 and
        // returns nothing.
        count = (int16_t)(uint16_t)(arg_int(L, 3) & 0xffff);
        if (count <= 0) return 0;
    }
    if (!lua_checkstack(L, count)) {
        qubi6_runtime_error(L, "too many ord results");
        return 0;
    }
    spend_cpu(count);
    for (int32_t k = 0; k < count; k++) {
        int64_t at = start + k;
        // A position outside the string, or a missing string, gives nil for that result.
        if (s && at >= 0 && at < (int64_t)length)
            lua_pushinteger(L, (uint8_t)s[at]);
        else
            lua_pushnil(L);
    }
    return count;
}

int q6_split(lua_State* L) {
    int n = lua_gettop(L);
    if (n == 0) return 0;
    size_t length = 0;
    const char* s = lua_tolstring(L, 1, &length);
    if (!s) return 0;
    // Copied: converting the separator below may move the stack and its strings.
    std::string text(s, length);
    lua_createtable(L, 0, 0);
    int table = lua_gettop(L);
    spend_cpu((int32_t)length);
    // Numbers are converted unless a third argument is given and is false.
    bool convert = !(n >= 3 && !lua_toboolean(L, 3));
    int32_t index = 0;
    auto add = [&](size_t from, size_t count) {
        std::string piece = text.substr(from, count);
        lua_Number v = 0;
        // An empty piece stays a string. A piece that parses as a number is pushed as a number.
        if (convert && !piece.empty() && luaO_str2d(piece.c_str(), piece.size(), &v))
            lua_pushnumber(L, v);
        else
            lua_pushlstring(L, piece.data(), piece.size());
        lua_rawseti(L, table, ++index);
    };
    if (lua_type(L, 2) == LUA_TNUMBER) {
        // A numeric second argument splits into fixed-size pieces, with the size held to
        // 1..length, and the last piece may be shorter. "abcde" with 2 gives "ab", "cd", "e".
        int64_t size = arg_int(L, 2);
        if (size > (int64_t)length) size = (int64_t)length;
        if (size < 1) size = 1;
        for (size_t at = 0; at < length; at += (size_t)size)
            add(at, (size_t)size);
        return 1;
    }
    // Only the separator's first character is used.
    std::string separator = ",";
    if (n >= 2) {
        size_t sl = 0;
        const char* sep = lua_tolstring(L, 2, &sl);
        if (sep) separator.assign(sep, sl);
    }
    if (separator.empty()) {
        for (size_t at = 0; at < length; at++)
            add(at, 1);
        return 1;
    }
    size_t from = 0;
    for (size_t at = 0; at < length; at++)
        if (text[at] == separator[0]) {
            add(from, at - from);
            from = at + 1;
        }
    // The last piece is always added, so "1,,a" gives 1, "", "a", and an empty text gives one
    // empty piece.
    add(from, length - from);
    return 1;
}

int q6_type(lua_State* L) {
    if (lua_gettop(L) == 0) return 0;
    return luaB_type(L);
}

const char* escape_string(const char* text) {
    // One static buffer serves every call, so each call overwrites the text the previous call
    // returned.
    static char escaped[0x10000];
    size_t o = 0;
    // Room is kept for a backslash, its quote and the terminating zero.
    for (const char* p = text ? text : ""; *p && o + 3 < sizeof escaped; p++) {
        if (*p == '"') escaped[o++] = '\\';
        escaped[o++] = *p;
    }
    escaped[o] = 0;
    return escaped;
}
