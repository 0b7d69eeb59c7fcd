// The packaged program's icon: the sprite area and its margins, transparency, the label,
// the drop shadow, the macOS icon file and the Windows program's placeholder.
#include "tools.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Owns one bitmap for the length of a scope and destroys it when the owner goes out of scope.
struct bitmap_ptr {
    tbitmap* b;
    explicit bitmap_ptr(tbitmap* bitmap) : b(bitmap) {}
    ~bitmap_ptr() { tesk_destroy_bitmap(b); }
};

// Reads pixel (x, y) as four bytes at offset 4 * x in row y; memcpy means the row pointer needs no
// particular alignment.
uint32_t pixel(const tbitmap* b, int32_t x, int32_t y) {
    uint32_t v;
    memcpy(&v, b->rows[y] + 4 * x, 4);
    return v;
}

// Writes v as the four bytes of pixel (x, y), the counterpart of pixel().
void set_pixel(tbitmap* b, int32_t x, int32_t y, uint32_t v) {
    memcpy(b->rows[y] + 4 * x, &v, 4);
}

// Colour k shows as (k, 2k, 3k) + 1, so that every colour, 0 included, is told apart.
tpalette test_palette() {
    tpalette p{};
    for (int32_t k = 0; k < 256; k++) {
        p.rgb[k * 3] = (uint8_t)(k + 1);
        p.rgb[k * 3 + 1] = (uint8_t)(2 * k + 1);
        p.rgb[k * 3 + 2] = (uint8_t)(3 * k + 1);
    }
    return p;
}

// Builds the expected icon pixel for palette colour c: alpha 0xff, then red c+1, green 2c+1 and
// blue 3c+1. For example, opaque(7) is 0xff080f16. The shifts are not masked to 8 bits, so this
// matches test_palette only while 3c+1 stays below 256. That holds for every colour used here,
// which are at most 15.
uint32_t opaque(int32_t colour) {
    return 0xff000000u | (uint32_t)(colour + 1) << 16 | (uint32_t)(2 * colour + 1) << 8 |
           (uint32_t)(3 * colour + 1);
}

// Each test gets a fresh cartridge, a 32-bit square icon and the distinguishable palette. The
// destructor frees the cartridge, and bitmap_ptr frees the icon.
struct Icon : ::testing::Test {
    qubi6_cart* cart = tesk_create_qubi6_cart();
    bitmap_ptr icon{tesk_create_bitmap(EXPORT_ICON_SIZE, EXPORT_ICON_SIZE, 32)};
    tpalette palette = test_palette();
    ~Icon() override { tesk_destroy_qubi6_cart(cart); }

    void make(const char* parameters) {
        // A failing ASSERT inside a helper returns only from make, so the test goes on running
        // without drawing.
        param_list* list = extract_parameters(parameters);
        ASSERT_NE(list, nullptr);
        // Every call draws into the same icon. Tests that call make twice rely on the second call
        // rewriting the pixels they sample.
        make_export_icon(icon.b, cart, list, &palette);
    }
    void fill_sheet(int32_t colour) {
        // Sets every byte of the 128x128 sheet to one colour, giving a known background.
        for (int32_t y = 0; y < 128; y++)
            memset(cart->gfx->rows[y], colour, 128);
    }
};

TEST_F(Icon, SpriteAreaIsStretchedIntoTheMargin) {
    // -i 1 -s 2: the 16x16 area at (8, 0), each pixel becoming 7x7 of a 112x112 square at (8, 8).
    fill_sheet(15);
    for (int32_t b = 0; b < 16; b++)
        for (int32_t a = 0; a < 16; a++)
            cart->gfx->rows[b][8 + a] = (uint8_t)((a + b) % 14 + 1);
    make("game -i 1 -s 2");
    for (int32_t b = 0; b < 16; b++)
        for (int32_t a = 0; a < 16; a++)
            ASSERT_EQ(pixel(icon.b, 8 + 7 * a + 3, 8 + 7 * b + 3), opaque((a + b) % 14 + 1)) << a << "," << b;
    // Rows and columns 7 and 120 lie just outside the square, which covers 8 to 119, so they must
    // stay clear.
    for (int32_t i = 0; i < 128; i++) {
        EXPECT_EQ(pixel(icon.b, i, 7), 0u);
        EXPECT_EQ(pixel(icon.b, 7, i), 0u);
        EXPECT_EQ(pixel(icon.b, i, 120), 0u);
        EXPECT_EQ(pixel(icon.b, 120, i), 0u);
    }
    EXPECT_NE(pixel(icon.b, 119, 119), 0u);
}

struct margin_case {
    const char* parameters;
    int32_t margin;
};

// Pairs each -s value with the margin it gives on every side. For example, -s 3 expects 4, so (4,
// 4) and (123, 123) show colour 7 while (3, 4) stays clear.
constexpr margin_case margin_cases[] = {
    {"g -i 0", 8},      {"g -i 0 -s 1", 8}, {"g -i 0 -s 2", 8}, {"g -i 0 -s 3", 4},
    {"g -i 0 -s 4", 0}, {"g -i 0 -s 5", 4}, {"g -i 0 -s 6", 8}, {"g -i 0 -s 40", 8},
};

TEST_F(Icon, SizeGivesTheMargin) {
    fill_sheet(7);
    for (const margin_case& c : margin_cases) {
        SCOPED_TRACE(c.parameters);
        make(c.parameters);
        int32_t m = c.margin, last = 127 - m;
        EXPECT_EQ(pixel(icon.b, m, m), opaque(7));
        EXPECT_EQ(pixel(icon.b, last, last), opaque(7));
        EXPECT_EQ(pixel(icon.b, m, last), opaque(7));
        // With a margin of 0 the square fills the icon, so no outside pixel exists to check.
        if (m > 0) {
            EXPECT_EQ(pixel(icon.b, m - 1, m), 0u);
            EXPECT_EQ(pixel(icon.b, m, last + 1), 0u);
        }
    }
}

TEST_F(Icon, TransparentColour) {
    fill_sheet(0);
    cart->gfx->rows[0][1] = 7;
    // Colour 0 is transparent unless -c names another.
    // Each sheet pixel becomes 14x14; sample their middles.
    make("g -i 0 -s 1");
    // 8 + 14 + 7 = 29 is the middle of sheet pixel (1, 0)'s block. (15, 15) is the middle of pixel
    // (0, 0)'s block.
    EXPECT_EQ(pixel(icon.b, 8 + 21, 15), opaque(7));
    EXPECT_EQ(pixel(icon.b, 15, 15), 0u);
    make("g -i 0 -s 1 -c 7");
    EXPECT_EQ(pixel(icon.b, 8 + 21, 15), 0u);
    EXPECT_EQ(pixel(icon.b, 15, 15), opaque(0));
}

TEST_F(Icon, LabelWhenNoSprite) {
    // Label pixel (x, y) holds colour (x + y) % 4. With no -i the icon copies the label one to
    // one, so icon pixel (3, 0) is colour 3.
    cart->label = tesk_create_bitmap(128, 128, 8);
    for (int32_t y = 0; y < 128; y++)
        for (int32_t x = 0; x < 128; x++)
            cart->label->rows[y][x] = (uint8_t)((x + y) % 4);
    // Without -c nothing is transparent, colour 0 included.
    make("g");
    EXPECT_EQ(pixel(icon.b, 0, 0), opaque(0));
    EXPECT_EQ(pixel(icon.b, 3, 0), opaque(3));
    make("g -c 3");
    EXPECT_EQ(pixel(icon.b, 3, 0), 0u);
    EXPECT_EQ(pixel(icon.b, 2, 0), opaque(2));
    // A size that is not a sprite size falls back to the label.
    make("g -i 4 -s 0");
    // (127 + 127) % 4 = 2.
    EXPECT_EQ(pixel(icon.b, 127, 127), opaque(2));
}

TEST_F(Icon, ShadowOfOnePixel) {
    tesk_clear_bitmap(icon.b);
    set_pixel(icon.b, 60, 60, 0xff123456u);
    set_pixel(icon.b, 40, 40, 0x00ffffffu);
    generate_shadow(icon.b);
    // The shadow only fills in behind: the opaque source pixel keeps its value.
    EXPECT_EQ(pixel(icon.b, 60, 60), 0xff123456u);
    // 2048 x 80 / 30660 two pixels down and right.
    EXPECT_EQ(pixel(icon.b, 62, 62), 5u << 24);
    EXPECT_EQ(pixel(icon.b, 64, 62), 1u << 24);
    EXPECT_EQ(pixel(icon.b, 68, 62), 0u);
    // The shadow casts nothing up and to the left of the source.
    EXPECT_EQ(pixel(icon.b, 55, 55), 0u);
    // Colour bits of a transparent pixel keep only 0x100820.
    EXPECT_EQ(pixel(icon.b, 40, 40), 0x00100820u);
}

TEST_F(Icon, FullyOpaqueIconCastsTheMostShadow) {
    tesk_clear_bitmap(icon.b);
    for (int32_t y = 0; y < 64; y++)
        for (int32_t x = 0; x < 64; x++)
            set_pixel(icon.b, x, y, 0xff000000u);
    generate_shadow(icon.b);
    // Inside the opaque square's reach every weight counts: alpha 80 at most.
    uint32_t most = 0;
    // Only pixels outside the opaque 64x64 square are scanned, so the maximum is the shadow's own
    // alpha.
    for (int32_t y = 0; y < 128; y++)
        for (int32_t x = 0; x < 128; x++)
            if (x >= 64 || y >= 64) most = std::max(most, pixel(icon.b, x, y) >> 24);
    EXPECT_LE(most, 80u);
    EXPECT_GT(most, 30u);
}

// Reads four bytes starting at at as a big-endian value. Each char passes through uint8_t so that
// bytes above 0x7f are not sign-extended.
uint32_t be32(const std::string& s, size_t at) {
    return (uint32_t)(uint8_t)s[at] << 24 | (uint32_t)(uint8_t)s[at + 1] << 16 |
           (uint32_t)(uint8_t)s[at + 2] << 8 | (uint8_t)s[at + 3];
}

TEST_F(Icon, IcnsFile) {
    temp_dir dir;
    tesk_clear_bitmap(icon.b);
    set_pixel(icon.b, 0, 0, 0xff102030u);
    set_pixel(icon.b, 127, 127, 0x01405060u);
    ASSERT_EQ(save_icns(icon.b, (dir / "a.icns").c_str()), 0);
    std::string f = read_file(dir / "a.icns");
    // 65948 = 8 (file header) + 8 (it32 header) + 4 zero bytes + 3 x 128 x 129 (channel data) + 8
    // (t8mk header) + 16384 (mask bytes).
    ASSERT_EQ(f.size(), 65948u);
    EXPECT_EQ(f.substr(0, 4), "icns");
    EXPECT_EQ(be32(f, 4), 65948u);
    EXPECT_EQ(f.substr(8, 4), "it32");
    EXPECT_EQ(be32(f, 12), 49548u);
    EXPECT_EQ(be32(f, 16), 0u);
    // Each of the 128 rows is a count byte of 127 followed by 128 literal bytes. Channel data
    // begins at byte 20.
    const size_t channel = 128 * 129;
    for (int32_t c = 0; c < 3; c++) {
        size_t start = 20 + c * channel;
        EXPECT_EQ((uint8_t)f[start], 127);
        EXPECT_EQ((uint8_t)f[start + 129], 127);
        // Byte 1 of each channel is pixel (0, 0), holding 0x10, 0x20 and 0x30. The channel's last
        // byte is pixel (127, 127), holding 0x40, 0x50 and 0x60.
        EXPECT_EQ((uint8_t)f[start + 1], 0x10 * (c + 1));
        EXPECT_EQ((uint8_t)f[start + channel - 1], 0x40 + 0x10 * c);
    }
    // The mask chunk starts at 8 + 49548 = 49556. Its data starts at 49564, one byte per pixel in
    // row order, so byte 65947 is pixel (127, 127).
    EXPECT_EQ(f.substr(49556, 4), "t8mk");
    EXPECT_EQ(be32(f, 49560), 16392u);
    EXPECT_EQ((uint8_t)f[49564], 255);
    EXPECT_EQ((uint8_t)f[49565], 0);
    EXPECT_EQ((uint8_t)f[65947], 255);

    EXPECT_EQ(save_icns(icon.b, (dir / "missing/a.icns").c_str()), 1);
}

const uint8_t placeholder[16] = {0xE8, 0xF1, 0xFF, 0xFF, 0xE8, 0xF1, 0xFF, 0xFF,
                                 0x9C, 0x76, 0x83, 0xFF, 0x9C, 0x76, 0x83, 0xFF};

// Holds a buffer with a copy of the given bytes, written in through tesk_fwrite and freed at scope
// end.
struct program_ptr {
    tbuffer* s;
    explicit program_ptr(const std::vector<uint8_t>& bytes) : s(tesk_create_buffer((uint32_t)bytes.size())) {
        tesk_fwrite(bytes.data(), 1, bytes.size(), s);
    }
    ~program_ptr() { tesk_destroy_buffer(s); }
};

TEST_F(Icon, WindowsProgramPlaceholder) {
    tesk_clear_bitmap(icon.b);
    // (0, 127), the bottom-left pixel, is the block's first; (127, 0), the top-right pixel, is its
    // last.
    set_pixel(icon.b, 0, 127, 0x11223344u);
    set_pixel(icon.b, 127, 0, 0x55667788u);
    std::vector<uint8_t> bytes(100000, 0xAA);
    // A match too near the start to hold the block before it is passed over.
    memcpy(&bytes[100], placeholder, 16);
    memcpy(&bytes[30000], placeholder, 16);
    program_ptr program(bytes);
    ASSERT_EQ(inject_windows_icon(icon.b, program.s), 0);
    // The block starts 14632 bytes before the accepted match and spans 128 x 128 x 4 = 65536
    // bytes.
    const uint8_t* block = program.s->data + 30000 - 14632;
    // Bottom row first, blue, green, red, alpha.
    EXPECT_EQ(0, memcmp(block, "\x44\x33\x22\x11", 4));
    EXPECT_EQ(0, memcmp(block + 65536 - 4, "\x88\x77\x66\x55", 4));
    // block[4] is pixel (1, 127), which was cleared.
    EXPECT_EQ(block[4], 0);
    EXPECT_EQ(program.s->data[30000 - 14632 - 1], 0xAA);
    EXPECT_EQ(program.s->data[30000 - 14632 + 65536], 0xAA);
    EXPECT_EQ(0, memcmp(program.s->data + 100, placeholder, 16));
    EXPECT_EQ(program.s->length, 100000);
}

TEST_F(Icon, WindowsProgramWithoutRoomIsLeftAlone) {
    // Offsets 0 and 14631 are less than 14632 bytes from the start. At 60000 the block would end
    // at 60000 - 14632 + 65536 = 110904, past the end of the 70000-byte program.
    for (size_t at : {size_t(0), size_t(14631), size_t(60000)}) {
        SCOPED_TRACE(at);
        std::vector<uint8_t> bytes(70000, 0xAA);
        memcpy(&bytes[at], placeholder, 16);
        program_ptr program(bytes);
        EXPECT_EQ(inject_windows_icon(icon.b, program.s), 1);
        EXPECT_EQ(0, memcmp(program.s->data, bytes.data(), bytes.size()));
    }
    // Fifteen bytes are one short of the 16-byte pattern, so nothing can match.
    program_ptr tiny(std::vector<uint8_t>(placeholder, placeholder + 15));
    EXPECT_EQ(inject_windows_icon(icon.b, tiny.s), 1);
}

} // namespace
