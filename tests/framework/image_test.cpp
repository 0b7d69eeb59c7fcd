// Image files and zlib blocks: PNG, TGA and BMP round trips, the exact layouts written,
// and damaged files, which must fail cleanly.
#include "tesk.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#ifdef QUBI6_ASAN
// The sanitizers' allocation hook, which not every compiler's headers declare.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*on_malloc)(const volatile void*, size_t),
                                                         void (*on_free)(const volatile void*));
#endif

namespace {

// Owns one bitmap, whether created or adopted, and destroys it on scope exit, so a failing
// assertion leaks nothing.
struct bitmap_ptr {
    tbitmap* b;
    explicit bitmap_ptr(tbitmap* bitmap) : b(bitmap) {}
    bitmap_ptr(int w, int h, int bpp) : b(tesk_create_bitmap(w, h, bpp)) {}
    ~bitmap_ptr() { tesk_destroy_bitmap(b); }
};

uint32_t pixel32(tbitmap* b, int x, int y) {
    // Reads pixel x of row y as a 32-bit word, so it only means something for 32-bit bitmaps.
    return reinterpret_cast<uint32_t*>(b->rows[y])[x];
}

// A 32-bit picture whose every channel bit varies, so that any conversion shows.
void fill_pattern(tbitmap* b) {
    // The multiplied x term spreads bits into every channel, while the y and x + y terms make each
    // row differ.
    for (int y = 0; y < b->h; y++)
        for (int x = 0; x < b->w; x++)
            reinterpret_cast<uint32_t*>(b->rows[y])[x] = (uint32_t)(x * 2654435761u ^ y * 40503u ^ (x + y));
}

bool same_pixels(tbitmap* a, tbitmap* b) {
    // Null bitmaps, as a failed load gives, and any mismatch in size or depth count as different.
    if (!a || !b || a->w != b->w || a->h != b->h || a->bpp != b->bpp) return false;
    for (int y = 0; y < a->h; y++)
        if (memcmp(a->rows[y], b->rows[y], (size_t)a->w * (size_t)(a->bpp / 8)) != 0) return false;
    return true;
}

// PNG stores its integers big-endian, and this reads one at offset at.
uint32_t be32(const std::string& s, size_t at) {
    return (uint32_t)(uint8_t)s[at] << 24 | (uint32_t)(uint8_t)s[at + 1] << 16 |
           (uint32_t)(uint8_t)s[at + 2] << 8 | (uint8_t)s[at + 3];
}

// Overwrites four existing bytes with v, most significant byte first.
void put_be32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++)
        s[at + (size_t)i] = (char)(v >> (24 - 8 * i));
}

// A palette where entry i is (i, 255 - i, i ^ 0x5a), installed for one test.
struct test_palette {
    tpalette p = {};
    // The previous global palette is captured at construction and put back by the destructor, so p
    // must stay alive while it is installed.
    tpalette* old = tesk_palette;
    test_palette() {
        for (int i = 0; i < 256; i++) {
            p.rgb[i * 3] = (uint8_t)i;
            p.rgb[i * 3 + 1] = (uint8_t)(255 - i);
            p.rgb[i * 3 + 2] = (uint8_t)(i ^ 0x5a);
        }
        tesk_palette = &p;
    }
    ~test_palette() { tesk_palette = old; }
};

TEST(Png, RoundTripKeepsEveryBitThroughFilesAndMemory) {
    temp_dir dir;
    std::string path = dir / "p.png";
    bitmap_ptr original(37, 11, 32);
    fill_pattern(original.b);
    ASSERT_EQ(tesk_save_png(path.c_str(), original.b), 0);
    bitmap_ptr from_file(tesk_load_png(path.c_str()));
    EXPECT_TRUE(same_pixels(original.b, from_file.b));

    // A memory stream decodes from its first byte wherever it stands.
    std::string bytes = read_file(path);
    tbuffer* s = tesk_fopen_memory(reinterpret_cast<uint8_t*>(bytes.data()), (int32_t)bytes.size());
    s->position = (int32_t)bytes.size() / 2;
    bitmap_ptr from_memory(tesk_load_png_from_file(s));
    tesk_fclose(s);
    EXPECT_TRUE(same_pixels(original.b, from_memory.b));
}

TEST(Png, EightBitPicturesTakeThePaletteAndIndexZeroIsTransparent) {
    temp_dir dir;
    test_palette palette;
    bitmap_ptr b(4, 2, 8);
    for (int i = 0; i < 8; i++)
        b.b->rows[i / 4][i % 4] = (uint8_t)(i * 30);
    std::string path = dir / "p8.png";
    ASSERT_EQ(tesk_save_png(path.c_str(), b.b), 0);
    bitmap_ptr back(tesk_load_png(path.c_str()));
    ASSERT_NE(back.b, nullptr);
    ASSERT_EQ(back.b->bpp, 32);
    for (int i = 0; i < 8; i++) {
        uint32_t c = (uint32_t)(i * 30);
        // Index 0 has alpha 0 and every other index has 0xff. For i = 1, c = 30 gives 0xff1ee144,
        // with green 225 = 0xe1 and blue 30 ^ 0x5a = 0x44.
        uint32_t want = (i ? 0xff000000u : 0) | c << 16 | (255 - c) << 8 | (c ^ 0x5a);
        EXPECT_EQ(pixel32(back.b, i % 4, i / 4), want) << i;
    }
}

TEST(Png, OtherColourTypesArriveAsOpaqueRgba) {
    temp_dir dir;
    std::string path = dir / "grey.png";
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = 3;
    image.height = 1;
    image.format = PNG_FORMAT_GRAY;
    const uint8_t grey[3] = {0, 0x80, 0xff};
    // Written with libpng's simplified API, so the file does not depend on the saver under test.
    ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, grey, 0, nullptr));
    bitmap_ptr b(tesk_load_png(path.c_str()));
    ASSERT_NE(b.b, nullptr);
    EXPECT_EQ(pixel32(b.b, 0, 0), 0xff000000u);
    // Grey expands into all three channels with full alpha, so 0x80 gives 0xff808080.
    EXPECT_EQ(pixel32(b.b, 1, 0), 0xff808080u);
    EXPECT_EQ(pixel32(b.b, 2, 0), 0xffffffffu);
}

TEST(Png, SidesAboveTheLimitAreRefused) {
    temp_dir dir;
    struct {
        int w, h;
        bool loads;
    } cases[] = {{16384, 1, true}, {16385, 1, false}, {1, 16385, false}};
    for (auto c : cases) {
        std::string path = dir / "wide.png";
        bitmap_ptr b(c.w, c.h, 32);
        ASSERT_EQ(tesk_save_png(path.c_str(), b.b), 0);
        bitmap_ptr back(tesk_load_png(path.c_str()));
        EXPECT_EQ(back.b != nullptr, c.loads) << c.w << "x" << c.h;
    }
}

TEST(Png, DamagedFilesFailCleanly) {
    temp_dir dir;
    std::string path = dir / "good.png";
    bitmap_ptr original(23, 17, 32);
    fill_pattern(original.b);
    ASSERT_EQ(tesk_save_png(path.c_str(), original.b), 0);
    const std::string good = read_file(path);
    std::string damaged = dir / "damaged.png";

    // Every cut before the image data ends.
    for (size_t cut = 0; cut + 12 < good.size(); cut += 7) {
        write_file(damaged, good.substr(0, cut));
        bitmap_ptr b(tesk_load_png(damaged.c_str()));
        EXPECT_EQ(b.b, nullptr) << "cut at " << cut;
    }
    // A byte flipped anywhere before the end marker, which is not read: the checksums
    // catch it.
    for (size_t at = 0; at + 12 < good.size(); at += 5) {
        std::string bytes = good;
        // XOR with 0x41 always changes the byte, and stepping by 5 reaches the signature, the
        // header and the data.
        bytes[at] = (char)(bytes[at] ^ 0x41);
        write_file(damaged, bytes);
        bitmap_ptr b(tesk_load_png(damaged.c_str()));
        EXPECT_EQ(b.b, nullptr) << "flip at " << at;
    }
    // A header that claims a huge picture, with a correct checksum, over tiny data.
    std::string huge = good;
    // Width and height sit at offsets 16 and 20. They open the 13-byte IHDR data, which follows
    // the 8-byte signature and the chunk's length and type.
    put_be32(huge, 16, 16000);
    put_be32(huge, 20, 16000);
    // The CRC at offset 29 covers the type and data, 4 + 13 = 17 bytes from offset 12. The edit
    // therefore passes the checksum, and since 16000 is under the side limit, only the missing
    // data can refuse it.
    put_be32(huge, 29, (uint32_t)crc32(0, reinterpret_cast<const Bytef*>(huge.data() + 12), 17));
    ASSERT_EQ(be32(huge, 8), 13u); // IHDR length
    write_file(damaged, huge);
    bitmap_ptr b(tesk_load_png(damaged.c_str()));
    EXPECT_EQ(b.b, nullptr);

    // Neither text nor nothing is a picture.
    write_file(damaged, "hello, this is not a picture\n");
    EXPECT_EQ(tesk_load_png(damaged.c_str()), nullptr);
    EXPECT_EQ(tesk_load_png((dir / "missing.png").c_str()), nullptr);
    uint8_t* out = nullptr;
    uint32_t w = 0, h = 0;
    // A null stream is reported with its own error code.
    EXPECT_EQ(LodePNG_decode32_tesk_file(&out, &w, &h, nullptr), PNG_ERROR_NO_STREAM);
}

#ifdef QUBI6_ASAN
// Records the largest allocation made while watching is set. The hook sees every allocation in the
// process.
size_t largest_block = 0;
bool watching = false;
void note_block(const volatile void*, size_t size) {
    if (watching && size > largest_block) largest_block = size;
}
void ignore_free(const volatile void*) {}

// A text chunk that claims far more bytes than the file holds fails before anything of
// that size is allocated.
TEST(Png, ChunkLongerThanTheFileIsRefusedBeforeAllocating) {
    temp_dir dir;
    std::string path = dir / "good.png";
    bitmap_ptr original(4, 4, 32);
    ASSERT_EQ(tesk_save_png(path.c_str(), original.b), 0);
    // The first 33 bytes are the 8-byte signature plus the 25-byte IHDR chunk: length, type, 13
    // data bytes and CRC.
    std::string bytes = read_file(path).substr(0, 33); // signature and header
    bytes += std::string("\x34\x27\x0a\x00tEXtdate", 12);
    // The static local installs the hook only once, however many times the test runs.
    static const bool hooked = __sanitizer_install_malloc_and_free_hooks(note_block, ignore_free) != 0;
    ASSERT_TRUE(hooked);
    largest_block = 0;
    watching = true;
    tbuffer* stream = tesk_fopen_memory(reinterpret_cast<uint8_t*>(bytes.data()), (int32_t)bytes.size());
    bitmap_ptr b(tesk_load_png_from_file(stream));
    watching = false;
    tesk_fclose(stream);
    EXPECT_EQ(b.b, nullptr);
    // Staying under 1 MiB shows that the claimed length was never allocated.
    EXPECT_LT(largest_block, 1u << 20);
}
#endif

TEST(Png, SaveReportsFailure) {
    temp_dir dir;
    bitmap_ptr b(2, 2, 32);
    // A missing directory and a null bitmap both give a nonzero result.
    EXPECT_NE(tesk_save_png((dir / "no/such/folder/x.png").c_str(), b.b), 0);
    EXPECT_NE(tesk_save_png((dir / "x.png").c_str(), nullptr), 0);
}

TEST(Tga, EightBitLayoutAndRoundTrips) {
    temp_dir dir;
    test_palette palette;
    bitmap_ptr b8(5, 3, 8);
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 5; x++)
            b8.b->rows[y][x] = (uint8_t)(y * 10 + x);
    std::string path = dir / "a.tga";
    ASSERT_EQ(tesk_save_tga(path.c_str(), b8.b), 0);
    std::string bytes = read_file(path);
    // The file is an 18-byte header, 256 palette entries of 3 bytes (768), then 5 * 3 one-byte
    // pixels (15).
    ASSERT_EQ(bytes.size(), 18u + 768u + 15u);
    EXPECT_EQ(bytes.substr(0, 18), std::string("\0\1\1\0\0\0\1\x18\0\0\0\0\5\0\3\0\x08\0", 18));
    // Palette entries are stored blue first: entry 7 has blue 7 ^ 0x5a, and its red 7 sits at
    // offset +2.
    EXPECT_EQ((uint8_t)bytes[18 + 7 * 3], 7 ^ 0x5a); // entry 7 as B, G, R
    EXPECT_EQ((uint8_t)bytes[18 + 7 * 3 + 2], 7);
    // The first pixel byte is row 2, column 0, whose value is 2 * 10 + 0 = 20.
    EXPECT_EQ((uint8_t)bytes[18 + 768], 20); // the bottom row comes first

    bitmap_ptr back8(tesk_load_tga(path.c_str()));
    EXPECT_TRUE(same_pixels(b8.b, back8.b));
    // Loading also keeps the file's palette, readable afterwards through get_tga_palette, where
    // entry 9's green is 246.
    EXPECT_EQ(get_tga_palette()[9 * 3 + 1], 255 - 9);

    bitmap_ptr b32(6, 4, 32);
    fill_pattern(b32.b);
    ASSERT_EQ(tesk_save_tga(path.c_str(), b32.b), 0);
    // A 32-bit file has no palette: 18 + 6 * 4 * 4 = 114 bytes.
    EXPECT_EQ(read_file(path).size(), 18u + 6u * 4u * 4u);
    bitmap_ptr back32(tesk_load_tga(path.c_str()));
    EXPECT_TRUE(same_pixels(b32.b, back32.b));

    // Top-to-bottom files are read the right way up.
    std::string top_first = read_file(path);
    // Sets the top-to-bottom flag, bit 5 of descriptor byte 17.
    top_first[17] = 0x20;
    std::string swapped = top_first.substr(0, 18);
    // Reverses the four 24-byte rows (6 pixels * 4 bytes) so the data matches the flag.
    for (int row = 3; row >= 0; row--)
        swapped += top_first.substr(18 + (size_t)row * 24, 24);
    write_file(path, swapped);
    bitmap_ptr back_top(tesk_load_tga(path.c_str()));
    EXPECT_TRUE(same_pixels(b32.b, back_top.b));

    bitmap_ptr b16(2, 2, 16);
    // 16-bit and null bitmaps are refused with 1.
    EXPECT_EQ(tesk_save_tga(path.c_str(), b16.b), 1);
    EXPECT_EQ(tesk_save_tga(path.c_str(), nullptr), 1);
}

TEST(Bmp, RowsArePaddedAndAlphaDropped) {
    temp_dir dir;
    bitmap_ptr b(3, 2, 32);
    fill_pattern(b.b);
    std::string path = dir / "a.bmp";
    ASSERT_EQ(tesk_save_bmp(path.c_str(), b.b), 0);
    std::string bytes = read_file(path);
    // The file is a 54-byte header plus two rows of 3 * 3 = 9 pixel bytes, each row padded to 12.
    ASSERT_EQ(bytes.size(), 54u + 2u * 12u);
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    // Bytes 9 to 11 of the first stored row are padding and must be zero.
    EXPECT_EQ(bytes.substr(54 + 9, 3), std::string(3, '\0'));
    bitmap_ptr back(tesk_load_image(path.c_str()));
    ASSERT_NE(back.b, nullptr);
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 3; x++)
            EXPECT_EQ(pixel32(back.b, x, y), pixel32(b.b, x, y) & 0xffffff);

    bitmap_ptr b8(3, 2, 8);
    // An 8-bit bitmap is refused with 1.
    EXPECT_EQ(tesk_save_bmp(path.c_str(), b8.b), 1);
}

TEST(TgaBmp, DamagedFilesFailCleanly) {
    temp_dir dir;
    bitmap_ptr b(9, 7, 32);
    fill_pattern(b.b);
    std::string tga = dir / "a.tga", bmp = dir / "a.bmp", cut = dir / "cut";
    ASSERT_EQ(tesk_save_tga(tga.c_str(), b.b), 0);
    ASSERT_EQ(tesk_save_bmp(bmp.c_str(), b.b), 0);
    for (const std::string& good : {read_file(tga), read_file(bmp)})
        for (size_t n : std::initializer_list<size_t>{0, 2, 17, 30, good.size() - 1}) {
            write_file(cut, good.substr(0, n));
            EXPECT_EQ(tesk_load_image(cut.c_str()), nullptr) << n;
        }
    // A TGA header that claims 65535 x 65535 pixels over no data.
    std::string huge = read_file(tga).substr(0, 18);
    huge[12] = huge[13] = huge[14] = huge[15] = (char)0xff;
    write_file(cut, huge);
    EXPECT_EQ(tesk_load_tga(cut.c_str()), nullptr);
    EXPECT_EQ(tesk_load_image((dir / "missing").c_str()), nullptr);
}

TEST(Zlib, BlocksRoundTripAndDamageIsReported) {
    std::string text;
    for (int i = 0; i < 3000; i++)
        text += "line " + std::to_string(i * 7 % 13) + " of the text\n";
    // Each window size must round trip the same text.
    for (int window : {512, 32768}) {
        tesk_set_zlib_window_size(window);
        uint8_t* packed = nullptr;
        uint32_t packed_length = 0;
        ASSERT_EQ(tesk_compress(reinterpret_cast<const uint8_t*>(text.data()), (uint32_t)text.size(), &packed,
                                &packed_length),
                  0);
        // The text repeats only 13 distinct lines, so packing must beat 4:1.
        EXPECT_LT(packed_length, text.size() / 4);
        uint8_t* unpacked = nullptr;
        uint32_t unpacked_length = 0;
        ASSERT_EQ(tesk_decompress(packed, packed_length, &unpacked, &unpacked_length), 0);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(unpacked), unpacked_length), text);
        tesk_free(unpacked);

        // Half the packed bytes must fail and leave the output pointer null.
        EXPECT_NE(tesk_decompress(packed, packed_length / 2, &unpacked, &unpacked_length), 0);
        EXPECT_EQ(unpacked, nullptr);
        // Flipping bits in two middle bytes must also be caught.
        packed[packed_length / 2] ^= 0xff;
        packed[packed_length / 2 + 1] ^= 0x3c;
        EXPECT_NE(tesk_decompress(packed, packed_length, &unpacked, &unpacked_length), 0);
        EXPECT_EQ(unpacked, nullptr);
        tesk_free(packed);
    }
    // Leaves the window at 512 for later tests.
    tesk_set_zlib_window_size(512);
}

} // namespace
