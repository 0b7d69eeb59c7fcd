// Stream, bitmap and SHA-1 calls that the cartridge code needs before the full stream
// and bitmap modules arrive; their real versions replace pending_streams.cpp and
// pending_bitmaps.cpp.
#pragma once

#include <cstdint>

struct tbuffer;
struct tbitmap;

tbuffer* tesk_create_buffer(uint32_t capacity);
void tesk_destroy_buffer(tbuffer* stream);
void tesk_fclose(tbuffer* stream);
tbuffer* tesk_fopen(const char* path, const char* mode);
int tesk_allocate_buffer_size(tbuffer* stream, uint32_t needed);
int32_t tesk_fwrite(const void* data, int32_t size, int32_t count, tbuffer* stream);
int32_t tesk_fread(void* data, int32_t size, int32_t count, tbuffer* stream);
int tesk_feof(tbuffer* stream);
char* tesk_fgets_sensitive(char* buffer, int32_t size, tbuffer* stream);
int tesk_fprintf_1d(tbuffer* stream, const char* format, int32_t value);
void tesk_sha1(const void* data, uint32_t length, char* out);

tbitmap* tesk_create_bitmap(int32_t w, int32_t h, int32_t bpp);
void tesk_destroy_bitmap(tbitmap* bitmap);
void tesk_reset_clip(tbitmap* bitmap);
void tesk_set_clip(tbitmap* bitmap, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
