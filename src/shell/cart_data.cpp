// Cart data: the 64 numbers a running cartridge keeps between runs, named by an id it
// chooses, in a text file of hexadecimal words in the cart-data folder. The reader takes
// whatever digits a file holds; the writer replaces the file whole, and only when the
// numbers changed, so a damaged file is left alone until the cartridge writes anew.
#include "shell.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

constexpr int32_t VALUES = 64;
constexpr int32_t DIGITS = 8 * VALUES;
constexpr size_t ID_LIMIT = 64;

int32_t hex_value(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Writes the text to a temporary file beside the path and renames it over the path, so
// that a cut-short write never leaves half a file where the old one was.
int32_t write_replacing(const char* path, const char* text, size_t length) {
    std::string temporary = std::string(path) + ".part";
    FILE* f = fopen(temporary.c_str(), "wb");
    if (!f) return 1;
    bool ok = fwrite(text, 1, length, f) == length;
    ok = fflush(f) == 0 && ok;
    ok = fsync(fileno(f)) == 0 && ok;
    ok = fclose(f) == 0 && ok;
    if (ok && rename(temporary.c_str(), path) == 0) return 0;
    remove(temporary.c_str());
    return 1;
}

} // namespace

int32_t is_legal_cdata_cart_label_char(int32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

void format_cdata(const int32_t* values, char* out) {
    char* p = out;
    for (int32_t line = 0; line < 8; line++) {
        for (int32_t k = 0; k < 8; k++)
            p += snprintf(p, 9, "%08x", uint32_t(values[8 * line + k]));
        *p++ = '\n';
    }
    *p = 0;
}

void parse_cdata(const uint8_t* bytes, int32_t length, int32_t* values) {
    for (int32_t k = 0; k < VALUES; k++)
        values[k] = 0;
    if (!bytes || length <= 0) return;
    if (length > CDATA_READ_SIZE) length = CDATA_READ_SIZE;
    int32_t digits = 0;
    for (int32_t i = 0; i < length && digits < DIGITS; i++) {
        int32_t d = hex_value(bytes[i]);
        if (d < 0) continue;
        int32_t& v = values[digits / 8];
        v = int32_t((uint32_t(v) << 4) | uint32_t(d));
        digits++;
    }
}

int32_t cdata_file_name(const char* id, char* out) {
    int n = snprintf(out, 1024, "%s%s.q6d.txt", qstore.cdata_path, id);
    return n < 0 || n >= 1024 ? 1 : 0;
}

int32_t load_cdata(lua_State* L, const char* id) {
    if (!id) return 3;
    if (qstate.machine_mode != MACHINE_MODE_RUNNING || !qstate.running_cart) return 1;
    if (qstate.cart_data_id[0]) {
        qubi6_runtime_error(L, "cartdata() can only be called once");
        return 2;
    }
    size_t n = strlen(id);
    if (n == 0 || n > ID_LIMIT) {
        qubi6_runtime_error(L, "cart data id too long");
        return 2;
    }
    for (size_t i = 0; i < n; i++)
        if (!is_legal_cdata_cart_label_char(uint8_t(id[i]))) {
            qubi6_runtime_error(L, "cart data id: bad char");
            return 2;
        }
    tesk_strlcpy(qstate.cart_data_id, id, sizeof qstate.cart_data_id);
    for (int32_t& v : qstate.cart_data)
        v = 0;
    // The numbers now stand for the file: nothing is owed to it yet.
    qstate.cart_data_dirty = 0;

    char path[1024];
    if (cdata_file_name(id, path)) return 1;
    tbuffer* f = tesk_fopen(path, "rb");
    if (!f) return 1;
    uint8_t bytes[CDATA_READ_SIZE];
    auto length = int32_t(tesk_fread(bytes, 1, sizeof bytes, f));
    tesk_fclose(f);
    parse_cdata(bytes, length, qstate.cart_data);
    return 0;
}

int32_t save_cdata() {
    bool changed = qstate.cart_data_dirty != 0;
    qstate.cart_data_dirty = 0;
    if (!changed) return 0;
    if (qstate.machine_mode != MACHINE_MODE_RUNNING || !qstate.running_cart) return 0;
    size_t n = strlen(qstate.cart_data_id);
    if (n == 0 || n > ID_LIMIT) return 0;
    char path[1024];
    char text[CDATA_FILE_SIZE + 1];
    format_cdata(qstate.cart_data, text);
    if (cdata_file_name(qstate.cart_data_id, path) == 0 && write_replacing(path, text, CDATA_FILE_SIZE) == 0)
        return 0;
    // Kept as changed, so that a later save tries again.
    qstate.cart_data_dirty = 1;
    return 1;
}
