// Streams: the one stream record over host files and memory, and its I/O helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr int32_t TBUFFER_FILE = 0;
constexpr int32_t TBUFFER_MEMORY = 1;

struct tbuffer {
    int32_t type;
    int32_t vdisk;
    FILE* file;
    uint8_t* data;
    int32_t length;
    int32_t position;
    char name[64];
    int32_t capacity; // 0: the caller's block, never grown nor freed
};

// ---- opening and closing ----

// Refuses reserved device names; a failed open for reading falls back to the virtual disk.
tbuffer* tesk_fopen(const char* path, const char* mode);
tbuffer* tesk_fopen_memory(uint8_t* block, int32_t length);
tbuffer* tesk_create_buffer(uint32_t capacity);
// Streams of the virtual disk belong to it and survive every close.
int tesk_fclose(tbuffer* stream);
int tesk_destroy_buffer(tbuffer* stream);
void tesk_clear_buffer(tbuffer* stream);
// Grows an owned memory stream to at least `needed` bytes (twice that, zero-filled).
// Returns 0, or 1 when the stream cannot grow; it then keeps its old block.
int tesk_allocate_buffer_size(tbuffer* stream, int32_t needed);

// ---- raw I/O ----

// Memory streams count bytes; host files count elements, as stdio does.
size_t tesk_fread(void* destination, size_t size, size_t count, tbuffer* stream);
// A null source writes zeros. A memory stream that cannot grow writes what fits.
size_t tesk_fwrite(const void* source, size_t size, size_t count, tbuffer* stream);
int tesk_feof(tbuffer* stream);
// Bytes from the position to the end (files are measured); readers of outside bytes check
// a length against it before they allocate.
int64_t tesk_fbytes_left(tbuffer* stream);
// Only whence 1 (relative to the current position) moves anything.
int tesk_fseek(tbuffer* stream, int32_t offset, int whence);
int tesk_fgetc(tbuffer* stream);
char* tesk_fgets(char* buffer, int size, tbuffer* stream);
// One line without its end: LF, CR and CRLF all end a line.
char* tesk_fgets_sensitive(char* buffer, int size, tbuffer* stream);
// One line as tesk_fgets reads it, cut to what the buffer holds: the rest of a longer
// line is passed over rather than read as the next line.
char* tesk_fgets_cut(char* buffer, int size, tbuffer* stream);
// Write and return the address of the copy inside the stream's block (null when it did
// not fit whole).
void* tbuffer_add_data(tbuffer* stream, const void* source, int32_t size);
void* tbuffer_add_string(tbuffer* stream, const char* text);
void tbuffer_add_uint8(tbuffer* stream, uint8_t value);
uint8_t tbuffer_get_uint8(tbuffer* stream);

// ---- little-endian values; missing bytes read as 0 ----

inline uint32_t tesk_fix_uint32(uint32_t v) {
    return v;
}
inline int32_t tesk_fix_int32(int32_t v) {
    return v;
}
inline uint16_t tesk_fix_uint16(uint16_t v) {
    return v;
}
inline int16_t tesk_fix_int16(int16_t v) {
    return v;
}

uint8_t tesk_fread_uint8(tbuffer* stream);
int8_t tesk_fread_int8(tbuffer* stream);
uint16_t tesk_fread_uint16(tbuffer* stream);
int16_t tesk_fread_int16(tbuffer* stream);
uint32_t tesk_fread_uint32(tbuffer* stream);
int32_t tesk_fread_int32(tbuffer* stream);
float tesk_fread_float(tbuffer* stream);
void tesk_fwrite_uint8(tbuffer* stream, uint8_t value);
void tesk_fwrite_int8(tbuffer* stream, int8_t value);
void tesk_fwrite_uint16(tbuffer* stream, uint16_t value);
void tesk_fwrite_int16(tbuffer* stream, int16_t value);
void tesk_fwrite_uint32(tbuffer* stream, uint32_t value);
void tesk_fwrite_int32(tbuffer* stream, int32_t value);
void tesk_fwrite_float(tbuffer* stream, float value);
size_t tesk_fread_int16s(tbuffer* stream, int16_t* values, int32_t n);
size_t tesk_fread_int32s(tbuffer* stream, int32_t* values, int32_t n);
size_t tesk_fwrite_int16s(tbuffer* stream, const int16_t* values, int32_t n);
size_t tesk_fwrite_int32s(tbuffer* stream, const int32_t* values, int32_t n);

// ---- whole files and formatted writes ----

// A host file (no virtual disk) read into a new memory stream, positioned at its end.
tbuffer* tesk_load_file(const char* path);
// 0 copied, 1 the source does not open, 2 the destination does not open (or a write
// failed).
int tesk_copy_file(const char* source, const char* destination);
void tesk_fprintf_1d(tbuffer* stream, const char* format, int value);
void tesk_fprintf_4x(tbuffer* stream, const char* format, int a, int b, int c, int d);
void tesk_fprintf_1s(tbuffer* stream, const char* format, const char* text);
// Formatted text of up to 2047 bytes (longer output is cut there).
void tesk_fprintf(tbuffer* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
