// Placeholders until the stream module arrives: memory and host-file streams, line
// reading and SHA-1, as far as cartridge reading and writing need them.
#include "tesk.h"

#include <algorithm>
#include <cstring>

// Makes a memory stream that owns a zeroed buffer of at least 4 bytes, grown on writes; position
// and length start at zero. Returns null only when the record itself cannot be allocated.
tbuffer* tesk_create_buffer(uint32_t capacity) {
    auto* s = static_cast<tbuffer*>(tesk_calloc(sizeof(tbuffer)));
    if (!s) return nullptr;
    if (capacity < 4) capacity = 4;
    s->type = TBUFFER_MEMORY;
    s->data = static_cast<uint8_t*>(tesk_calloc(capacity));
    // When the data allocation fails, capacity stays 0, which tesk_fwrite treats as a fixed buffer
    // of the stream's length, so writes to it store nothing.
    s->capacity = s->data ? (int32_t)capacity : 0;
    return s;
}

void tesk_fclose(tbuffer* s) {
    // A stream with vdisk set is left open and its memory untouched.
    if (!s || s->vdisk) return;
    if (s->type == TBUFFER_FILE && s->file) fclose(s->file);
    // Only a stream with nonzero capacity frees its data; a memory stream of capacity 0 leaves its
    // data alone.
    if (s->capacity) tesk_free(s->data);
    tesk_free(s);
}

void tesk_destroy_buffer(tbuffer* s) {
    tesk_fclose(s);
}

// The file is closed again when its wrapper cannot be allocated, so a null result leaves nothing
// open.
tbuffer* tesk_fopen(const char* path, const char* mode) {
    FILE* f = fopen(path, mode);
    if (!f) return nullptr;
    auto* s = static_cast<tbuffer*>(tesk_calloc(sizeof(tbuffer)));
    if (!s) {
        fclose(f);
        return nullptr;
    }
    s->type = TBUFFER_FILE;
    s->file = f;
    return s;
}

// Grows to twice the size asked for and zeroes the new tail: capacity 4 and needed 10 give 20
// bytes, with bytes 4 to 19 cleared. Streams of capacity 0 never grow, and a failed realloc keeps
// the old buffer. The result is 0 in every case, so callers go by capacity.
int tesk_allocate_buffer_size(tbuffer* s, uint32_t needed) {
    if (!s || s->capacity <= 0 || (uint32_t)s->capacity >= needed) return 0;
    uint32_t grown = needed * 2;
    auto* d = static_cast<uint8_t*>(tesk_realloc(s->data, (int32_t)grown));
    if (!d) return 0;
    memset(d + s->capacity, 0, grown - (uint32_t)s->capacity);
    s->data = d;
    s->capacity = (int32_t)grown;
    return 0;
}

int32_t tesk_fwrite(const void* data, int32_t size, int32_t count, tbuffer* s) {
    if (!s || size <= 0 || count <= 0) return 0;
    // For a file, null data writes size times count zero bytes; the result counts items for files
    // but bytes for memory streams.
    if (s->type == TBUFFER_FILE) {
        if (data) return (int32_t)fwrite(data, (size_t)size, (size_t)count, s->file);
        for (int64_t i = 0; i < (int64_t)size * count; i++)
            fputc(0, s->file);
        return count;
    }
    if (s->type != TBUFFER_MEMORY) return 0;
    int64_t n = (int64_t)size * count;
    // A growable buffer is enlarged to cover the write and the write is then cut to the room left:
    // capacity 4, position 2 and 10 bytes grow it to 24 and store all 10, leaving position and
    // length at 12. A buffer of capacity 0 only overwrites up to its length.
    if (s->capacity) {
        tesk_allocate_buffer_size(s, (uint32_t)(s->position + n));
        n = std::min<int64_t>(n, s->capacity - s->position);
    } else {
        n = std::min<int64_t>(n, s->length - s->position);
    }
    if (n <= 0) return 0;
    if (data)
        memcpy(s->data + s->position, data, (size_t)n);
    else
        memset(s->data + s->position, 0, (size_t)n);
    s->position += (int32_t)n;
    // Length only moves forward, so writing after a seek back leaves later bytes in place.
    if (s->position > s->length) s->length = s->position;
    return (int32_t)n;
}

int32_t tesk_fread(void* data, int32_t size, int32_t count, tbuffer* s) {
    if (!s || size <= 0 || count <= 0) return 0;
    // As in tesk_fwrite, a file read counts items while a memory read counts bytes, cut to what
    // lies between position and length.
    if (s->type == TBUFFER_FILE) return (int32_t)fread(data, (size_t)size, (size_t)count, s->file);
    if (s->type != TBUFFER_MEMORY) return 0;
    int64_t n = std::min<int64_t>((int64_t)size * count, s->length - s->position);
    if (n <= 0) return 0;
    memcpy(data, s->data + s->position, (size_t)n);
    s->position += (int32_t)n;
    return (int32_t)n;
}

// A null stream counts as ended. A file reports its end only after a read has hit it, a memory
// stream as soon as position reaches length.
int tesk_feof(tbuffer* s) {
    if (!s) return 1;
    if (s->type == TBUFFER_FILE) return feof(s->file) != 0;
    if (s->type == TBUFFER_MEMORY) return s->position >= s->length;
    return 0;
}

// -1 at the end of the stream.
static int next_byte(tbuffer* s) {
    if (s->type == TBUFFER_FILE) return fgetc(s->file);
    if (s->position >= s->length) return -1;
    return s->data[s->position++];
}

// A -1 from the end of the stream is ignored; a memory stream simply steps its position back.
static void unread_byte(tbuffer* s, int c) {
    if (c < 0) return;
    if (s->type == TBUFFER_FILE)
        ungetc(c, s->file);
    else
        s->position--;
}

// Reads one line without its ending, taking "\n", "\r" or "\r\n" as one ending. Null comes back
// only when the stream was already at its end; an empty line or a first byte of 255 gives an empty
// string.
char* tesk_fgets_sensitive(char* buffer, int32_t size, tbuffer* s) {
    if (size > 0) buffer[0] = 0;
    if (!s || tesk_feof(s) || size <= 0) return nullptr;
    int c = next_byte(s);
    if (c == '\n' || c == '\r' || c == 255 || c < 0) {
        if (c == '\r') {
            int d = next_byte(s);
            if (d != '\n') unread_byte(s, d);
        }
        return buffer;
    }
    int32_t n = 0;
    for (;;) {
        buffer[n++] = (char)c;
        // At size - 1 characters the line is cut and the rest is left for the next call: with size
        // 4, "abcdef" reads as "abc", then "def".
        if (n >= size - 1) break;
        c = next_byte(s);
        if (c < 0 || c == '\n') break;
        if (c == '\r') {
            int d = next_byte(s);
            if (d != '\n') unread_byte(s, d);
            break;
        }
    }
    buffer[n] = 0;
    return buffer;
}

int tesk_fprintf_1d(tbuffer* s, const char* format, int32_t value) {
    char text[1024];
    snprintf(text, sizeof text, format, value);
    return tesk_fwrite(text, 1, (int32_t)strlen(text), s);
}

// ---- SHA-1 ----

static uint32_t rol(uint32_t v, int n) {
    return (v << n) | (v >> (32 - n));
}

static void sha1_block(uint32_t h[5], const uint8_t* p) {
    uint32_t w[80];
    for (int i = 0; i < 16; i++)
        w[i] = (uint32_t)p[i * 4] << 24 | (uint32_t)p[i * 4 + 1] << 16 | (uint32_t)p[i * 4 + 2] << 8 |
               p[i * 4 + 3];
    for (int i = 16; i < 80; i++)
        w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; i++) {
        uint32_t f, k;
        if (i < 20)
            f = (b & c) | (~b & d), k = 0x5A827999;
        else if (i < 40)
            f = b ^ c ^ d, k = 0x6ED9EBA1;
        else if (i < 60)
            f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
        else
            f = b ^ c ^ d, k = 0xCA62C1D6;
        uint32_t t = rol(a, 5) + f + e + k + w[i];
        e = d, d = c, c = rol(b, 30), b = a, a = t;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
}

// Writes the 40 hex digits of the SHA-1 digest plus a terminator, so out needs 41 bytes.
void tesk_sha1(const void* data, uint32_t length, char* out) {
    uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    auto* p = static_cast<const uint8_t*>(data);
    uint32_t i = 0;
    for (; i + 64 <= length; i += 64)
        sha1_block(h, p + i);
    uint8_t last[128] = {};
    uint32_t rest = length - i;
    if (rest) memcpy(last, p + i, rest);
    last[rest] = 0x80;
    // The padding needs nine bytes, the 0x80 marker and the 64-bit big-endian bit count: a 55-byte
    // tail fits one block, a 56-byte tail needs two, which is why last holds 128 bytes.
    uint32_t blocks = rest + 9 > 64 ? 2 : 1;
    uint64_t bits = (uint64_t)length * 8;
    for (int j = 0; j < 8; j++)
        last[blocks * 64 - 1 - j] = (uint8_t)(bits >> (j * 8));
    for (uint32_t b = 0; b < blocks; b++)
        sha1_block(h, last + b * 64);
    for (int j = 0; j < 20; j++)
        snprintf(out + j * 2, 3, "%02x", (h[j / 4] >> (24 - (j % 4) * 8)) & 0xff);
    out[40] = 0;
}
