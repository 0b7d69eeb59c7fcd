// TGA and BMP files: the TGA writer used for video frames, and the TGA and BMP readers
// and BMP writer that the framework offers beside it.
#include "tesk.h"

#include <cstring>

// The RGB colour map of the most recent TGA read with 24-bit map entries, three bytes per entry;
// entries the file did not supply keep their earlier values.
uint8_t tga_palette_0[768];

namespace {

// Destroys any partly built bitmap and closes the stream, then returns null so that each reader
// can fail in a single return.
tbitmap* reader_failed(tbuffer* s, tbitmap* b) {
    tesk_destroy_bitmap(b);
    tesk_fclose(s);
    tesk_debug("failed\n");
    return nullptr;
}

} // namespace

int32_t tesk_save_tga(const char* path, tbitmap* bitmap) {
    tesk_debugf("tesk_save_tga %s\n", path ? path : "");
    if (!bitmap || !bitmap->pixels || (bitmap->bpp != 8 && bitmap->bpp != 32)) return 1;
    tbuffer* s = tesk_fopen(path, "wb");
    if (!s) return 1;
    // 8-bit bitmaps are written as colour-mapped images (type 1) with a 256-entry, 24-bit map, and
    // 32-bit ones as true-colour images (type 2); both are uncompressed.
    bool mapped = bitmap->bpp == 8;
    tesk_fwrite_uint8(s, 0);
    tesk_fwrite_uint8(s, mapped ? 1 : 0);
    tesk_fwrite_uint8(s, mapped ? 1 : 2);
    tesk_fwrite_uint16(s, 0);
    tesk_fwrite_uint16(s, mapped ? 256 : 0);
    tesk_fwrite_uint8(s, mapped ? 24 : 0);
    tesk_fwrite_uint16(s, 0);
    tesk_fwrite_uint16(s, 0);
    tesk_fwrite_uint16(s, (uint16_t)bitmap->w);
    tesk_fwrite_uint16(s, (uint16_t)bitmap->h);
    tesk_fwrite_uint8(s, (uint8_t)bitmap->bpp);
    // Descriptor 0 means bottom-up row order, which is why the rows are written from h - 1 down to
    // 0.
    tesk_fwrite_uint8(s, 0);
    if (mapped) {
        uint8_t map[768] = {};
        // TGA map entries are stored blue first, so each tesk_palette entry is swapped; with no
        // palette, every map entry stays black.
        if (tesk_palette)
            for (int i = 0; i < 256; i++) {
                map[i * 3 + 0] = tesk_palette->rgb[i * 3 + 2];
                map[i * 3 + 1] = tesk_palette->rgb[i * 3 + 1];
                map[i * 3 + 2] = tesk_palette->rgb[i * 3 + 0];
            }
        tesk_fwrite(map, 1, sizeof map, s);
    }
    // 0xAARRGGBB words are B, G, R, A in memory, as TGA stores them.
    size_t row_bytes = (size_t)bitmap->w * (size_t)(bitmap->bpp / 8);
    for (int32_t y = bitmap->h - 1; y >= 0; y--)
        tesk_fwrite(bitmap->rows[y], 1, row_bytes, s);
    tesk_fclose(s);
    tesk_debugf("saved %s\n", path);
    return 0;
}

tbitmap* tesk_load_tga(const char* path) {
    tesk_debugf("tesk_load_tga %s ", path ? path : "");
    tbuffer* s = tesk_fopen(path, "rb");
    if (!s) {
        tesk_debug("not found\n");
        return nullptr;
    }
    int32_t id_length = tesk_fread_uint8(s);
    int32_t map_type = tesk_fread_uint8(s);
    int32_t image_type = tesk_fread_uint8(s);
    tesk_debugf("[%d %d]", image_type, map_type);
    if (image_type != 1 && image_type != 2) return reader_failed(s, nullptr);
    tesk_fread_uint16(s); // first colour-map entry
    int32_t map_length = tesk_fread_uint16(s);
    int32_t entry_size = tesk_fread_uint8(s);
    tesk_fread_uint16(s);
    tesk_fread_uint16(s);
    int32_t w = tesk_fread_uint16(s);
    int32_t h = tesk_fread_uint16(s);
    int32_t bpp = tesk_fread_uint8(s);
    int32_t descriptor = tesk_fread_uint8(s);
    // Skips the image ID field, which is id_length bytes long and lies between the header and the
    // colour map.
    tesk_fseek(s, id_length, 1);
    if ((bpp != 8 && bpp != 32) || w <= 0 || h <= 0) return reader_failed(s, nullptr);
    // Map size in bytes, with entry bits rounded up to whole bytes: 256 entries of 24 bits give
    // 768 bytes, and 256 entries of 15 bits give 512.
    int64_t map_bytes = map_type ? (int64_t)map_length * ((entry_size + 7) / 8) : 0;
    // A damaged header must not make us allocate for pixels the file does not hold.
    if (tesk_fbytes_left(s) < map_bytes + (int64_t)w * h * (bpp / 8)) return reader_failed(s, nullptr);
    tbitmap* b = tesk_create_bitmap(w, h, bpp);
    if (!b) return reader_failed(s, nullptr);
    // Only 24-bit entries are kept, turned into RGB in tga_palette_0; entries past 256 are still
    // read so that the pixels start in the right place.
    if (map_type && entry_size == 24) {
        for (int32_t i = 0; i < map_length; i++) {
            uint8_t bgr[3] = {};
            tesk_fread(bgr, 1, 3, s);
            if (i >= 256) continue;
            tga_palette_0[i * 3 + 0] = bgr[2];
            tga_palette_0[i * 3 + 1] = bgr[1];
            tga_palette_0[i * 3 + 2] = bgr[0];
        }
    } else if (map_bytes) {
        // Maps of other entry sizes are not kept, but the pixels start after them.
        tesk_fseek(s, (int32_t)map_bytes, 1);
    }
    // Bit 0x20 of the descriptor marks the first stored row as the top; otherwise the first row
    // read is the bottom row, y = h - 1.
    bool top_first = descriptor & 0x20;
    for (int32_t i = 0; i < h; i++) {
        int32_t y = top_first ? i : h - 1 - i;
        // 8-bit rows are palette indices copied straight into the bitmap row; 32-bit pixels go
        // through tesk_putpixel one word at a time.
        if (bpp == 8) {
            tesk_fread(b->rows[y], 1, (size_t)w, s);
            continue;
        }
        for (int32_t x = 0; x < w; x++)
            tesk_putpixel(b, x, y, tesk_fread_uint32(s));
    }
    tesk_fclose(s);
    tesk_debug("ok\n");
    return b;
}

// The pointer stays the same across loads, so each tesk_load_tga with a 24-bit map changes what
// earlier callers see.
uint8_t* get_tga_palette() {
    return tga_palette_0;
}

int32_t tesk_save_bmp(const char* path, tbitmap* bitmap) {
    tesk_debugf("tesk_save_bmp %s\n", path ? path : "");
    if (!bitmap || !bitmap->pixels || bitmap->bpp != 32) return 1;
    tbuffer* s = tesk_fopen(path, "wb");
    if (!s) return 1;
    // Each 24-bit row is padded to a multiple of 4 bytes: w = 5 gives 15 bytes of pixels in a
    // 16-byte row, so the padding is 1.
    uint32_t row_bytes = ((uint32_t)bitmap->w * 3 + 3) & ~3u;
    uint32_t image_bytes = row_bytes * (uint32_t)bitmap->h;
    tesk_fwrite("BM", 1, 2, s);
    tesk_fwrite_uint32(s, image_bytes + 54);
    tesk_fwrite_uint16(s, 0);
    tesk_fwrite_uint16(s, 0);
    tesk_fwrite_uint32(s, 54);
    tesk_fwrite_uint32(s, 40);
    tesk_fwrite_int32(s, bitmap->w);
    tesk_fwrite_int32(s, bitmap->h);
    tesk_fwrite_uint16(s, 1);
    tesk_fwrite_uint16(s, 24);
    tesk_fwrite_uint32(s, 0);
    tesk_fwrite_uint32(s, image_bytes);
    tesk_fwrite_uint32(s, 2834);
    tesk_fwrite_uint32(s, 2834);
    tesk_fwrite_uint32(s, 0);
    tesk_fwrite_uint32(s, 0);
    uint32_t padding = row_bytes - (uint32_t)bitmap->w * 3;
    for (int32_t y = bitmap->h - 1; y >= 0; y--) {
        for (int32_t x = 0; x < bitmap->w; x++) {
            uint32_t c = tesk_getpixel(bitmap, x, y);
            // The low three bytes of the pixel are written blue first, and the top byte is
            // dropped.
            uint8_t bgr[3] = {(uint8_t)c, (uint8_t)(c >> 8), (uint8_t)(c >> 16)};
            tesk_fwrite(bgr, 1, 3, s);
        }
        // A null source makes tesk_fwrite write zeros, which here fill the row's padding bytes.
        tesk_fwrite(nullptr, 1, padding, s);
    }
    tesk_fclose(s);
    return 0;
}

tbitmap* tesk_load_bmp(const char* path) {
    tesk_debugf("tesk_load_bmp %s ", path ? path : "");
    tbuffer* s = tesk_fopen(path, "rb");
    if (!s) {
        tesk_debug("not found\n");
        return nullptr;
    }
    char magic[2] = {};
    tesk_fread(magic, 1, 2, s);
    if (magic[0] != 'B' || magic[1] != 'M') return reader_failed(s, nullptr);
    // Skips the rest of the file header and the info header's size field, landing on the width.
    tesk_fseek(s, 16, 1);
    int32_t w = tesk_fread_int32(s);
    int32_t h = tesk_fread_int32(s);
    tesk_fread_uint16(s);
    int32_t bpp = tesk_fread_uint16(s);
    uint32_t compression = tesk_fread_uint32(s);
    tesk_fseek(s, 12, 1);
    uint32_t colours = tesk_fread_uint32(s);
    tesk_fseek(s, 4, 1);
    // Only uncompressed 24-bit files with no palette count and positive sizes are read, and their
    // pixels are taken from directly after the 54 header bytes.
    if (bpp != 24 || compression != 0 || colours != 0 || w <= 0 || h <= 0) return reader_failed(s, nullptr);
    int64_t row_bytes = ((int64_t)w * 3 + 3) & ~(int64_t)3;
    if (tesk_fbytes_left(s) < row_bytes * h) return reader_failed(s, nullptr);
    tbitmap* b = tesk_create_bitmap(w, h, 32);
    if (!b) return reader_failed(s, nullptr);
    int32_t padding = (int32_t)(row_bytes - (int64_t)w * 3);
    for (int32_t y = h - 1; y >= 0; y--) {
        for (int32_t x = 0; x < w; x++) {
            uint8_t bgr[3] = {};
            tesk_fread(bgr, 1, 3, s);
            // The bytes come blue first and are packed as 0x00RRGGBB, so the top byte is 0.
            tesk_putpixel(b, x, y, (uint32_t)bgr[2] << 16 | (uint32_t)bgr[1] << 8 | bgr[0]);
        }
        tesk_fseek(s, padding, 1);
    }
    tesk_fclose(s);
    tesk_debug("ok\n");
    return b;
}

// Tries BMP first; any file that does not start with "BM" fails there and is opened again as a
// TGA.
tbitmap* tesk_load_image(const char* path) {
    tbitmap* b = tesk_load_bmp(path);
    return b ? b : tesk_load_tga(path);
}
