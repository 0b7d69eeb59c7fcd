// Streams over host files and memory blocks: opening, raw and fixed-width I/O, line
// reading and whole-file helpers.
#include "tesk.h"

#include <cstdarg>
#include <cstring>

static bool is_memory(const tbuffer* s) {
    return s && s->type == TBUFFER_MEMORY;
}
static bool is_file(const tbuffer* s) {
    return s && s->type == TBUFFER_FILE && s->file;
}

static tbuffer* new_record(int32_t type) {
    auto* s = static_cast<tbuffer*>(tesk_malloc(sizeof(tbuffer)));
    if (s) s->type = type;
    return s;
}

tbuffer* tesk_fopen(const char* path, const char* mode) {
    if (!path || !mode) return nullptr;
    if (!tesk_is_legal_filename(path)) return nullptr;
    tbuffer* s = new_record(TBUFFER_FILE);
    if (!s) return nullptr;
    s->file = fopen(path, mode);
    if (s->file) return s;
    tesk_free(s);
    if (mode[0] == 'r') return tesk_fopen_vdisk(path, mode);
    return nullptr;
}

tbuffer* tesk_fopen_memory(uint8_t* block, int32_t length) {
    tbuffer* s = new_record(TBUFFER_MEMORY);
    if (!s) return nullptr;
    s->data = block;
    s->length = length < 0 ? 0 : length;
    return s;
}

tbuffer* tesk_create_buffer(uint32_t capacity) {
    if (capacity < 4) capacity = 4;
    if (capacity > TMEM_LIMIT) return nullptr;
    tbuffer* s = new_record(TBUFFER_MEMORY);
    if (!s) return nullptr;
    s->data = static_cast<uint8_t*>(tesk_malloc(capacity));
    if (!s->data) {
        tesk_free(s);
        return nullptr;
    }
    s->capacity = (int32_t)capacity;
    return s;
}

int tesk_fclose(tbuffer* stream) {
    if (!stream || vdisk_file_owned(stream)) return 0;
    if (stream->type == TBUFFER_FILE && stream->file) fclose(stream->file);
    if (stream->capacity) tesk_free(stream->data);
    tesk_free(stream);
    return 0;
}

int tesk_destroy_buffer(tbuffer* stream) {
    return tesk_fclose(stream);
}

void tesk_clear_buffer(tbuffer* stream) {
    if (!stream) return;
    stream->length = 0;
    stream->position = 0;
}

int tesk_allocate_buffer_size(tbuffer* stream, int32_t needed) {
    if (!is_memory(stream)) return 1;
    if (stream->capacity >= needed) return 0;
    if (!stream->capacity) return 1; // the caller's block never grows
    int64_t grown = 2 * (int64_t)needed;
    if (grown > TMEM_LIMIT) return 1;
    uint8_t* data = stream->data ? static_cast<uint8_t*>(tesk_realloc(stream->data, (int32_t)grown))
                                 : static_cast<uint8_t*>(tesk_malloc((uint32_t)grown));
    if (!data) return 1; // the old block stays
    memset(data + stream->capacity, 0, (size_t)(grown - stream->capacity));
    stream->data = data;
    stream->capacity = (int32_t)grown;
    return 0;
}

// ---- raw I/O ----

// Bytes between the position and the end of a memory stream, never negative.
static int64_t bytes_left(const tbuffer* s) {
    int64_t left = (int64_t)s->length - s->position;
    return left > 0 ? left : 0;
}

int64_t tesk_fbytes_left(tbuffer* s) {
    if (is_memory(s)) return bytes_left(s);
    if (!is_file(s)) return 0;
    long here = ftell(s->file);
    if (here < 0 || fseek(s->file, 0, SEEK_END) != 0) return 0;
    long end = ftell(s->file);
    fseek(s->file, here, SEEK_SET);
    return end < here ? 0 : (int64_t)end - here;
}

size_t tesk_fread(void* destination, size_t size, size_t count, tbuffer* stream) {
    if (is_file(stream)) return fread(destination, size, count, stream->file);
    if (!is_memory(stream) || !stream->data) return 0;
    uint64_t wanted = (uint64_t)size * count;
    uint64_t n = (uint64_t)bytes_left(stream);
    if (wanted < n) n = wanted;
    if (n) memcpy(destination, stream->data + stream->position, (size_t)n);
    stream->position += (int32_t)n;
    return (size_t)n;
}

size_t tesk_fwrite(const void* source, size_t size, size_t count, tbuffer* stream) {
    if (is_file(stream)) {
        if (source) return fwrite(source, size, count, stream->file);
        // Zeros, one element at a time, so the count means what stdio's would.
        static const uint8_t zeros[256] = {};
        size_t done = 0;
        for (; done < count; done++) {
            size_t left = size;
            while (left) {
                size_t n = left < sizeof zeros ? left : sizeof zeros;
                if (fwrite(zeros, 1, n, stream->file) != n) return done;
                left -= n;
            }
        }
        return done;
    }
    if (!is_memory(stream)) return 0;
    uint64_t n = (uint64_t)size * count;
    uint64_t room = (uint64_t)(INT32_MAX - stream->position);
    if (n > room) n = room;
    int64_t limit;
    if (stream->capacity) {
        tesk_allocate_buffer_size(stream, stream->position + (int32_t)n);
        limit = stream->capacity;
    } else {
        limit = stream->length; // the caller's block: only what it held at opening
    }
    int64_t fits = limit - stream->position;
    if (fits < 0 || !stream->data) fits = 0;
    if ((uint64_t)fits < n) n = (uint64_t)fits;
    if (n) {
        if (source)
            memcpy(stream->data + stream->position, source, (size_t)n);
        else
            memset(stream->data + stream->position, 0, (size_t)n);
    }
    stream->position += (int32_t)n;
    // Never past the block: a failed growth must not make unread memory look valid.
    if (stream->length < stream->position && stream->position <= limit) stream->length = stream->position;
    return (size_t)n;
}

int tesk_feof(tbuffer* stream) {
    if (is_file(stream)) return feof(stream->file);
    if (is_memory(stream)) return stream->position >= stream->length;
    return 0;
}

int tesk_fseek(tbuffer* stream, int32_t offset, int whence) {
    if (whence != SEEK_CUR) return 0;
    if (is_file(stream)) {
        fseek(stream->file, offset, SEEK_CUR);
    } else if (is_memory(stream)) {
        int64_t p = (int64_t)stream->position + offset;
        stream->position = p < 0 ? 0 : p > INT32_MAX ? INT32_MAX : (int32_t)p;
    }
    return 0;
}

int tesk_fgetc(tbuffer* stream) {
    if (is_file(stream)) return fgetc(stream->file);
    if (!is_memory(stream) || !stream->data || stream->position >= stream->length) return 0;
    return stream->data[stream->position++];
}

char* tesk_fgets(char* buffer, int size, tbuffer* stream) {
    if (is_file(stream)) return fgets(buffer, size, stream->file);
    return tesk_fgets_sensitive(buffer, size, stream);
}

// The next byte, or -1 at the end of either kind of stream.
static int next_byte(tbuffer* s) {
    if (s->type == TBUFFER_FILE) return fgetc(s->file);
    if (s->position >= s->length) return -1;
    return s->data[s->position++];
}

static void unread_byte(tbuffer* s, int c) {
    if (s->type == TBUFFER_FILE)
        ungetc(c, s->file);
    else
        s->position--;
}

// CRLF is one line end, for empty lines too: otherwise every blank line of a CRLF text
// would read as two. Called after a CR; any other byte stays unread.
static void take_line_feed_after_cr(tbuffer* s) {
    int after = next_byte(s);
    if (after >= 0 && after != '\n') unread_byte(s, after);
}

char* tesk_fgets_sensitive(char* buffer, int size, tbuffer* stream) {
    if (size < 1) return nullptr;
    buffer[0] = 0;
    // A one-byte buffer holds no character: reading on would return empty pieces forever.
    if (size < 2) return nullptr;
    if (!is_file(stream) && !(is_memory(stream) && stream->data)) return nullptr;
    if (tesk_feof(stream)) return nullptr;
    int c = next_byte(stream);
    // A host file learns of its end only by reading: there is no line left, as for a
    // memory stream, rather than one more empty line after the last line feed.
    if (c < 0) return nullptr;
    int n = 0;
    if (c != '\n' && c != '\r' && c != 255) {
        buffer[n++] = (char)c;
        c = 0;
        while (n < size - 1) {
            c = next_byte(stream);
            if (c < 0 || c == '\n' || c == '\r') break;
            buffer[n++] = (char)c;
        }
        buffer[n] = 0;
    }
    if (c == '\r') take_line_feed_after_cr(stream);
    return buffer;
}

// A read that filled its buffer (the terminator at the last byte) without a line feed
// before the terminator may not have reached the line's end. The last byte is marked
// beforehand, as a line holding a NUL has no other length to go by.
static bool filled_without_end(const char* buffer, int size) {
    return buffer[size - 1] == 0 && buffer[size - 2] != '\n';
}

// The rest of a line is not a line: it is skipped byte by byte to the line's end as the
// stream's reader ends lines (LF on a host file; LF, CR or CRLF in memory), whatever bytes
// it holds. Reading it again as lines would take a 0xFF in memory for a line end.
static void skip_rest_of_line(tbuffer* s) {
    bool file = is_file(s);
    int c;
    do
        c = next_byte(s);
    while (c >= 0 && c != '\n' && (file || c != '\r'));
    if (c == '\r') take_line_feed_after_cr(s);
}

char* tesk_fgets_cut(char* buffer, int size, tbuffer* stream) {
    if (size < 2) return tesk_fgets(buffer, size, stream);
    buffer[size - 1] = 1;
    if (!tesk_fgets(buffer, size, stream)) return nullptr;
    if (filled_without_end(buffer, size)) skip_rest_of_line(stream);
    return buffer;
}

void* tbuffer_add_data(tbuffer* stream, const void* source, int32_t size) {
    if (!is_memory(stream) || size < 0) return nullptr;
    int32_t at = stream->position;
    if (tesk_fwrite(source, (size_t)size, 1, stream) != (size_t)size) return nullptr;
    return stream->data + at;
}

void* tbuffer_add_string(tbuffer* stream, const char* text) {
    size_t n = strlen(text) + 1;
    if (n > INT32_MAX) return nullptr;
    return tbuffer_add_data(stream, text, (int32_t)n);
}

void tbuffer_add_uint8(tbuffer* stream, uint8_t value) {
    if (is_memory(stream)) tesk_fwrite(&value, 1, 1, stream);
}

uint8_t tbuffer_get_uint8(tbuffer* stream) {
    if (!is_memory(stream) || !stream->data || stream->position >= stream->length) return 0;
    return stream->data[stream->position++];
}

// ---- fixed-width values ----

template <typename T> static T read_value(tbuffer* stream) {
    T value;
    memset(&value, 0, sizeof value);
    tesk_fread(&value, sizeof value, 1, stream);
    return value;
}

template <typename T> static void write_value(tbuffer* stream, T value) {
    tesk_fwrite(&value, sizeof value, 1, stream);
}

uint8_t tesk_fread_uint8(tbuffer* stream) {
    return read_value<uint8_t>(stream);
}
int8_t tesk_fread_int8(tbuffer* stream) {
    return read_value<int8_t>(stream);
}
uint16_t tesk_fread_uint16(tbuffer* stream) {
    return tesk_fix_uint16(read_value<uint16_t>(stream));
}
int16_t tesk_fread_int16(tbuffer* stream) {
    return tesk_fix_int16(read_value<int16_t>(stream));
}
uint32_t tesk_fread_uint32(tbuffer* stream) {
    return tesk_fix_uint32(read_value<uint32_t>(stream));
}
int32_t tesk_fread_int32(tbuffer* stream) {
    return tesk_fix_int32(read_value<int32_t>(stream));
}
float tesk_fread_float(tbuffer* stream) {
    return read_value<float>(stream);
}
void tesk_fwrite_uint8(tbuffer* stream, uint8_t value) {
    write_value(stream, value);
}
void tesk_fwrite_int8(tbuffer* stream, int8_t value) {
    write_value(stream, value);
}
void tesk_fwrite_uint16(tbuffer* stream, uint16_t value) {
    write_value(stream, tesk_fix_uint16(value));
}
void tesk_fwrite_int16(tbuffer* stream, int16_t value) {
    write_value(stream, tesk_fix_int16(value));
}
void tesk_fwrite_uint32(tbuffer* stream, uint32_t value) {
    write_value(stream, tesk_fix_uint32(value));
}
void tesk_fwrite_int32(tbuffer* stream, int32_t value) {
    write_value(stream, tesk_fix_int32(value));
}
void tesk_fwrite_float(tbuffer* stream, float value) {
    write_value(stream, value);
}

size_t tesk_fread_int16s(tbuffer* stream, int16_t* values, int32_t n) {
    return n > 0 ? tesk_fread(values, 2, (size_t)n, stream) : 0;
}
size_t tesk_fread_int32s(tbuffer* stream, int32_t* values, int32_t n) {
    return n > 0 ? tesk_fread(values, 4, (size_t)n, stream) : 0;
}
size_t tesk_fwrite_int16s(tbuffer* stream, const int16_t* values, int32_t n) {
    return n > 0 ? tesk_fwrite(values, 2, (size_t)n, stream) : 0;
}
size_t tesk_fwrite_int32s(tbuffer* stream, const int32_t* values, int32_t n) {
    return n > 0 ? tesk_fwrite(values, 4, (size_t)n, stream) : 0;
}

// ---- whole files and formatted writes ----

constexpr size_t COPY_BLOCK = 65536;

tbuffer* tesk_load_file(const char* path) {
    if (!path) return nullptr;
    FILE* f = fopen(path, "rb");
    if (!f) return nullptr;
    tbuffer* s = tesk_create_buffer(1024);
    auto* block = static_cast<uint8_t*>(tesk_malloc_(COPY_BLOCK));
    bool ok = s && block;
    while (ok) {
        size_t n = fread(block, 1, COPY_BLOCK, f);
        if (n == 0) break;
        // A file that does not fit whole is not handed out in part.
        ok = tesk_fwrite(block, 1, n, s) == n;
    }
    if (ferror(f)) ok = false;
    fclose(f);
    tesk_free(block);
    if (!ok) {
        tesk_fclose(s);
        return nullptr;
    }
    return s;
}

int tesk_copy_file(const char* source, const char* destination) {
    tbuffer* in = tesk_fopen(source, "rb");
    if (!in) return 1;
    tbuffer* out = tesk_fopen(destination, "wb");
    if (!out) {
        tesk_fclose(in);
        return 2;
    }
    auto* block = static_cast<uint8_t*>(tesk_malloc_(COPY_BLOCK));
    int result = block ? 0 : 2;
    while (block) {
        size_t n = tesk_fread(block, 1, COPY_BLOCK, in);
        if (n == 0) break;
        if (tesk_fwrite(block, 1, n, out) != n) {
            result = 2; // a short copy must not look like success
            break;
        }
    }
    tesk_free(block);
    tesk_fclose(in);
    tesk_fclose(out);
    return result;
}

static void write_text(tbuffer* stream, const char* text) {
    tesk_fwrite(text, 1, strlen(text), stream);
}

void tesk_fprintf(tbuffer* stream, const char* format, ...) {
    char text[2048];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0) return;
    if ((size_t)n >= sizeof text) n = (int)sizeof text - 1;
    tesk_fwrite(text, 1, (size_t)n, stream);
}

void tesk_fprintf_1d(tbuffer* stream, const char* format, int value) {
    char text[1024];
    snprintf(text, sizeof text, format, value);
    write_text(stream, text);
}

void tesk_fprintf_4x(tbuffer* stream, const char* format, int a, int b, int c, int d) {
    char text[1024];
    snprintf(text, sizeof text, format, a, b, c, d);
    write_text(stream, text);
}

void tesk_fprintf_1s(tbuffer* stream, const char* format, const char* text) {
    size_t n = strlen(format) + strlen(text) + 16;
    if (n > TMEM_LIMIT) return;
    auto* out = static_cast<char*>(tesk_malloc((uint32_t)n));
    if (!out) return;
    snprintf(out, n, format, text);
    write_text(stream, out);
    tesk_free(out);
}
