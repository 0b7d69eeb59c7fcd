// Image files and byte-block compression: PNG through libpng, TGA and BMP readers and
// writers, and zlib compression of memory blocks.
#pragma once

#include "tesk_bitmap.h"
#include "tesk_stream.h"

#include <cstdint>

// Errors of the PNG decoder beside the codec's own: no stream, and a file too large.
constexpr int32_t PNG_ERROR_NO_STREAM = 100;
constexpr int32_t PNG_ERROR_TOO_LARGE = 333;
constexpr int32_t PNG_MAX_FILE_SIZE = 0x10000000;
// Decoded pictures larger than this on either side are refused before any pixel is
// allocated.
constexpr int32_t PNG_MAX_SIDE = 16384;

struct tesk_zlib_settings_record {
    int32_t block_type; // 2: dynamic Huffman
    int32_t use_lz77;
    int32_t window_size;
};

extern tesk_zlib_settings_record tesk_zlib_settings;
// The colour map of the last TGA read, as R, G, B.
extern uint8_t tga_palette_0[768];

// ---- PNG ----

// Decodes a whole stream (a host file from its first byte, a memory stream from its
// first byte whatever its position) into a new tesk_malloc block. Colour type 6 and bit
// depth 8 (RGBA) is the only conversion offered. Returns 0 or an error code.
int32_t LodePNG_decode_tesk_file(uint8_t** out, uint32_t* w, uint32_t* h, tbuffer* stream,
                                 int32_t colour_type, int32_t bit_depth);
int32_t LodePNG_decode32_tesk_file(uint8_t** out, uint32_t* w, uint32_t* h, tbuffer* stream);
// Null on any failure: missing file, damaged data, a side outside 1..16384.
tbitmap* tesk_load_png(const char* path);
tbitmap* tesk_load_png_from_file(tbuffer* stream);
// 8-bit bitmaps take their colours from tesk_palette. Returns 0, or the codec's error.
int32_t tesk_save_png(const char* path, tbitmap* bitmap);

// ---- TGA and BMP ----

// 0 written, 1 for a null bitmap, a depth other than 8 or 32, or a file that does not open.
int32_t tesk_save_tga(const char* path, tbitmap* bitmap);
tbitmap* tesk_load_tga(const char* path);
uint8_t* get_tga_palette();
// Writes a 24-bit BMP of a 32-bit bitmap; 0, or 1 when it cannot start.
int32_t tesk_save_bmp(const char* path, tbitmap* bitmap);
tbitmap* tesk_load_bmp(const char* path);
tbitmap* tesk_load_image(const char* path);

// ---- zlib blocks ----

// Both hand out a new tesk_malloc block through `out` (null on failure) and return 0 or
// a non-zero error.
int32_t tesk_compress(const uint8_t* data, uint32_t length, uint8_t** out, uint32_t* out_length);
int32_t tesk_decompress(const uint8_t* data, uint32_t length, uint8_t** out, uint32_t* out_length);
void tesk_set_zlib_window_size(int32_t size);
