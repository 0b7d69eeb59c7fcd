// PNG files through libpng: decoding whole streams to RGBA and writing RGBA pictures.
// Files are outside input, so every size is checked before pixels are allocated and
// every libpng error comes back as an error code.
#include "tesk.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

namespace {

// The decoder's own errors beside PNG_ERROR_NO_STREAM and PNG_ERROR_TOO_LARGE.
constexpr int32_t PNG_ERROR_SIGNATURE = 28;
constexpr int32_t PNG_ERROR_DAMAGED = 30;
constexpr int32_t PNG_ERROR_SIZE = 31;
constexpr int32_t PNG_ERROR_MEMORY = 83;
constexpr int32_t PNG_ERROR_READ = 78;
constexpr int32_t PNG_ERROR_FORMAT = 77;
constexpr int32_t PNG_ERROR_OPEN = 79;
constexpr int32_t PNG_ERROR_WRITE = 80;

// Deflate expands a block by at most 1032 times, and one bit of a file's pixel becomes at
// most 32 bits of RGBA, so a picture larger than this cannot come from `length` bytes.
constexpr uint64_t MAX_EXPANSION = 1032 * 32;

struct png_source {
    const uint8_t* data;
    size_t length;
    size_t position;
};

void read_source(png_structp png, png_bytep out, size_t count) {
    auto* source = static_cast<png_source*>(png_get_io_ptr(png));
    if (count > source->length - source->position) png_error(png, "truncated");
    memcpy(out, source->data + source->position, count);
    source->position += count;
}

[[noreturn]] void fail(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void quiet(png_structp, png_const_charp) {}

// Whether every chunk but the streamed image data fits in the file. libpng reads such a
// chunk whole, and fails when its data runs out, but only after it has allocated and
// cleared a buffer of the length the chunk claims: up to 2 GiB for a file of a few bytes.
bool chunks_fit(const uint8_t* data, size_t length) {
    for (size_t at = 8; at + 8 <= length;) {
        const uint8_t* c = data + at;
        size_t n = (size_t)c[0] << 24 | (size_t)c[1] << 16 | (size_t)c[2] << 8 | c[3];
        bool image_data = memcmp(c + 4, "IDAT", 4) == 0;
        if (memcmp(c + 4, "IEND", 4) == 0) break;
        if (n > length - at - 8) return image_data;
        at += 12 + n;
    }
    return true;
}

// No C++ objects with destructors live in these two functions: libpng leaves them by
// longjmp.
int32_t decode_rgba(const uint8_t* data, size_t length, uint8_t** out, uint32_t* out_w, uint32_t* out_h) {
    if (length < 8 || png_sig_cmp(data, 0, 8)) return PNG_ERROR_SIGNATURE;
    if (!chunks_fit(data, length)) return PNG_ERROR_DAMAGED;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, fail, quiet);
    if (!png) return PNG_ERROR_MEMORY;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return PNG_ERROR_MEMORY;
    }
    png_source source = {data, length, 0};
    uint8_t* volatile pixels = nullptr;
    png_bytep* volatile rows = nullptr;
    volatile int32_t error = PNG_ERROR_DAMAGED;
    if (setjmp(png_jmpbuf(png))) {
        tesk_free(pixels);
        tesk_free(rows);
        png_destroy_read_struct(&png, &info, nullptr);
        return error;
    }
    png_set_read_fn(png, &source, read_source);
    png_read_info(png, info);
    uint32_t w = png_get_image_width(png, info);
    uint32_t h = png_get_image_height(png, info);
    if (w < 1 || h < 1 || w > (uint32_t)PNG_MAX_SIDE || h > (uint32_t)PNG_MAX_SIDE) {
        error = PNG_ERROR_SIZE;
        png_error(png, "size");
    }
    uint64_t bytes = (uint64_t)w * h * 4;
    if (bytes > (uint64_t)length * MAX_EXPANSION) png_error(png, "size"); // damaged header
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != (size_t)w * 4) png_error(png, "format");
    error = PNG_ERROR_MEMORY;
    pixels = static_cast<uint8_t*>(tesk_malloc_((uint32_t)bytes));
    rows = static_cast<png_bytep*>(tesk_malloc_(h * (uint32_t)sizeof(png_bytep)));
    if (!pixels || !rows) png_error(png, "memory");
    for (uint32_t y = 0; y < h; y++)
        rows[y] = pixels + (size_t)y * w * 4;
    error = PNG_ERROR_DAMAGED;
    png_read_image(png, rows);
    png_destroy_read_struct(&png, &info, nullptr);
    tesk_free(rows);
    *out = pixels;
    *out_w = w;
    *out_h = h;
    return 0;
}

int32_t encode_rgba(const char* path, const uint8_t* pixels, uint32_t w, uint32_t h) {
    FILE* file = fopen(path, "wb");
    if (!file) return PNG_ERROR_OPEN;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, fail, quiet);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        fclose(file);
        return PNG_ERROR_MEMORY;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(file);
        return PNG_ERROR_WRITE;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < h; y++)
        png_write_row(png, pixels + (size_t)y * w * 4);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return fclose(file) == 0 ? 0 : PNG_ERROR_WRITE;
}

void swap_red_blue(uint8_t* pixels, size_t count) {
    for (size_t i = 0; i < count; i++) {
        uint8_t* p = pixels + i * 4;
        uint8_t t = p[0];
        p[0] = p[2];
        p[2] = t;
    }
}

} // namespace

int32_t LodePNG_decode_tesk_file(uint8_t** out, uint32_t* w, uint32_t* h, tbuffer* stream,
                                 int32_t colour_type, int32_t bit_depth) {
    *out = nullptr;
    *w = *h = 0;
    if (!stream) return PNG_ERROR_NO_STREAM;
    if (colour_type != 6 || bit_depth != 8) return PNG_ERROR_FORMAT;
    if (stream->type == TBUFFER_MEMORY) {
        stream->position = 0;
        if (!stream->data) return PNG_ERROR_SIGNATURE;
        return decode_rgba(stream->data, (size_t)stream->length, out, w, h);
    }
    if (stream->type != TBUFFER_FILE) return 0;
    FILE* f = stream->file;
    if (!f || fseek(f, 0, SEEK_END) != 0) return PNG_ERROR_READ;
    long size = ftell(f);
    if (size < 0) return PNG_ERROR_READ;
    if (size > PNG_MAX_FILE_SIZE) return PNG_ERROR_TOO_LARGE;
    rewind(f);
    if (size == 0) return PNG_ERROR_SIGNATURE;
    auto* block = static_cast<uint8_t*>(tesk_malloc_((uint32_t)size));
    if (!block) return PNG_ERROR_MEMORY;
    int32_t error = PNG_ERROR_READ;
    if (fread(block, 1, (size_t)size, f) == (size_t)size) error = decode_rgba(block, (size_t)size, out, w, h);
    tesk_free(block);
    return error;
}

int32_t LodePNG_decode32_tesk_file(uint8_t** out, uint32_t* w, uint32_t* h, tbuffer* stream) {
    return LodePNG_decode_tesk_file(out, w, h, stream, 6, 8);
}

tbitmap* tesk_load_png_from_file(tbuffer* stream) {
    uint8_t* pixels = nullptr;
    uint32_t w = 0, h = 0;
    if (LodePNG_decode32_tesk_file(&pixels, &w, &h, stream) != 0 || !pixels) return nullptr;
    tbitmap* b = nullptr;
    if (w >= 1 && h >= 1 && w <= (uint32_t)PNG_MAX_SIDE && h <= (uint32_t)PNG_MAX_SIDE)
        b = tesk_create_bitmap((int32_t)w, (int32_t)h, 32);
    if (b) {
        for (uint32_t y = 0; y < h; y++)
            memcpy(b->rows[y], pixels + (size_t)y * w * 4, (size_t)w * 4);
        for (uint32_t y = 0; y < h; y++)
            swap_red_blue(b->rows[y], w);
    }
    tesk_free(pixels);
    return b;
}

tbitmap* tesk_load_png(const char* path) {
    tbuffer* stream = tesk_fopen(path, "rb");
    if (!stream) return nullptr;
    tbitmap* b = tesk_load_png_from_file(stream);
    tesk_fclose(stream);
    return b;
}

int32_t tesk_save_png(const char* path, tbitmap* bitmap) {
    int32_t result = PNG_ERROR_FORMAT;
    if (path && bitmap && bitmap->pixels && (bitmap->bpp == 8 || bitmap->bpp == 32)) {
        tbitmap* copy = tesk_create_bitmap(bitmap->w, bitmap->h, 32);
        result = PNG_ERROR_MEMORY;
        if (copy) {
            if (bitmap->bpp == 32)
                tesk_blit(bitmap, copy, 0, 0, 0, 0, bitmap->w, bitmap->h);
            else
                tesk_convert_bitmap(bitmap, copy, tesk_palette);
            // The rows of a fresh bitmap are one contiguous block.
            swap_red_blue(copy->pixels, (size_t)copy->w * (size_t)copy->h);
            result = encode_rgba(path, copy->pixels, (uint32_t)copy->w, (uint32_t)copy->h);
            tesk_destroy_bitmap(copy);
        }
    }
    tesk_debugf("tesk_save_png result: %d  file: %s\n", result, path ? path : "");
    return result;
}
