// Lines read cut to a buffer, as config.txt is read: from memory and from a host file, at
// several buffer sizes, every line must equal a plain model's, lines split at their ends
// and each cut to what the buffer holds. The rest of a line never comes back as a line.
#include "tesk.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using lines = std::vector<std::string>;

// What a caller sees of a piece: its text up to a NUL.
std::string seen(const std::string& piece) {
    return piece.substr(0, piece.find('\0'));
}

// The memory reader: LF, CR and CRLF end a line and are not kept; a line that starts with
// 0xFF is an empty one that takes only that byte.
lines memory_model(const uint8_t* data, size_t size, int buffer_size) {
    lines out;
    size_t at = 0;
    auto take_end = [&] {
        uint8_t end = data[at++];
        if (end == '\r' && at < size && data[at] == '\n') at++;
    };
    while (at < size) {
        if (data[at] == 0xff) {
            at++;
            out.push_back("");
            continue;
        }
        size_t start = at;
        while (at < size && data[at] != '\n' && data[at] != '\r')
            at++;
        std::string line(reinterpret_cast<const char*>(data) + start, at - start);
        out.push_back(seen(line.substr(0, size_t(buffer_size - 1))));
        if (at < size) take_end();
    }
    return out;
}

// The host reader: only LF ends a line, and it is kept when it fits.
lines file_model(const uint8_t* data, size_t size, int buffer_size) {
    lines out;
    size_t at = 0;
    while (at < size) {
        size_t start = at;
        while (at < size && data[at] != '\n')
            at++;
        if (at < size) at++;
        std::string line(reinterpret_cast<const char*>(data) + start, at - start);
        out.push_back(seen(line.substr(0, size_t(buffer_size - 1))));
    }
    return out;
}

lines read_cut(tbuffer* stream, int buffer_size) {
    lines out;
    std::vector<char> buffer(size_t(buffer_size) + 1, 0);
    while (tesk_fgets_cut(buffer.data(), buffer_size, stream)) {
        if (out.size() > 100000) abort(); // a reader that never ends
        out.push_back(buffer.data());
    }
    return out;
}

// One file for every input, removed at exit.
const char* file_path() {
    static char name[] = "/tmp/qubi6-line-cut-XXXXXX";
    static bool made = false;
    if (!made) {
        int fd = mkstemp(name);
        if (fd < 0) abort();
        close(fd);
        std::atexit([] { remove(name); });
        made = true;
    }
    return name;
}

void check(const lines& got, const lines& expected, const char* stream, int buffer_size) {
    if (got == expected) return;
    fprintf(stderr, "line_cut: %s at buffer size %d reads %zu lines, the model %zu\n", stream, buffer_size,
            got.size(), expected.size());
    abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static uint8_t empty = 0;
    uint8_t* block = size ? const_cast<uint8_t*>(data) : &empty;

    FILE* out = fopen(file_path(), "wb");
    if (!out) abort();
    if (size && fwrite(data, 1, size, out) != size) abort();
    fclose(out);

    for (int buffer_size : {2, 3, 4, 9, TESK_CONFIG_LINE_MAX + 1}) {
        tbuffer* memory = tesk_fopen_memory(block, int32_t(size));
        check(read_cut(memory, buffer_size), memory_model(data, size, buffer_size), "memory", buffer_size);
        tesk_fclose(memory);

        tbuffer* file = tesk_fopen(file_path(), "rb");
        if (!file) abort();
        check(read_cut(file, buffer_size), file_model(data, size, buffer_size), "host file", buffer_size);
        tesk_fclose(file);
    }
    return 0;
}
