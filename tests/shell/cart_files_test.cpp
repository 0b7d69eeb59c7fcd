// Binary cartridge files: the image's code limit, ROM files, PNG cartridges and their
// footer checks, the text and Lua imports, the order formats are tried in, and the
// ".q6" extension rule.
#include "shell.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct cart_ptr {
    qubi6_cart* c;
    explicit cart_ptr(qubi6_cart* cart = tesk_create_qubi6_cart()) : c(cart) {}
    ~cart_ptr() { tesk_destroy_qubi6_cart(c); }
};

struct bitmap_ptr {
    tbitmap* b;
    explicit bitmap_ptr(tbitmap* bitmap) : b(bitmap) {}
    ~bitmap_ptr() { tesk_destroy_bitmap(b); }
};

// Bytes that the compressor cannot shorten, so they are stored as they are.
std::string noise(size_t length) {
    std::string text;
    uint32_t x = 12345;
    while (text.size() < length) {
        x = x * 1103515245u + 12345u;
        text += (char)(1 + (x >> 16) % 255);
    }
    return text;
}

// A cartridge with something in every part of the ROM, and code.
void fill(qubi6_cart* c, const char* code) {
    strcpy(c->code, code);
    for (int32_t a = 0; a < CART_ROM_SIZE; a += 97)
        qubi6_poke(nullptr, c, a, (a * 7 + 3) & 0xff);
}

std::vector<uint8_t> rom_of(qubi6_cart* c) {
    std::vector<uint8_t> rom(CART_ROM_SIZE);
    for (int32_t a = 0; a < CART_ROM_SIZE; a++)
        rom[(size_t)a] = (uint8_t)qubi6_peek(nullptr, c, a);
    return rom;
}

// The data byte that pixel i of a PNG cartridge carries, read and written.
uint8_t data_byte(tbitmap* b, int32_t i) {
    const uint8_t* p = b->rows[i / CART_PNG_W] + (i % CART_PNG_W) * 4;
    return (uint8_t)((p[0] & 3) | (p[1] & 3) << 2 | (p[2] & 3) << 4 | (p[3] & 3) << 6);
}

void set_data_byte(tbitmap* b, int32_t i, uint8_t v) {
    uint8_t* p = b->rows[i / CART_PNG_W] + (i % CART_PNG_W) * 4;
    for (int k = 0; k < 4; k++)
        p[k] = (uint8_t)((p[k] & 0xfc) | ((v >> (2 * k)) & 3));
}

TEST(CartImage, CodeFillsTheAreaToTheLastByte) {
    temp_dir dir;
    for (size_t length : {(size_t)CART_CODE_AREA, (size_t)CART_CODE_AREA + 1}) {
        cart_ptr cart;
        std::string code = noise(length);
        strcpy(cart.c->code, code.c_str());
        std::vector<uint8_t> image(CART_IMAGE_SIZE, 0xee);
        int32_t result = save_qubi6_cart_32k_ex(cart.c, image.data(), 0);
        EXPECT_EQ(last_save_qubi6_cart_32k_ex_comp_len, (int32_t)length);
        bool fits = length == (size_t)CART_CODE_AREA;
        EXPECT_EQ(result, fits ? 0 : 1);
        EXPECT_EQ(image[CART_ROM_SIZE], fits ? (uint8_t)code[0] : 0);

        // The writers refuse and write nothing when the code does not fit.
        std::string rom = dir / "a.q6.rom", png = dir / "a.q6.png";
        EXPECT_EQ(save_qubi6_cart_rom(cart.c, rom.c_str()), fits ? 0 : 1);
        EXPECT_EQ(save_qubi6_cart_png(cart.c, png.c_str()), fits ? 0 : 2);
        EXPECT_EQ(std::filesystem::exists(rom), fits);
        EXPECT_EQ(std::filesystem::exists(png), fits);
        if (fits) {
            cart_ptr back(load_qubi6_cart_rom(rom.c_str()));
            EXPECT_EQ(std::string(back.c->code), code);
        }
        std::filesystem::remove(rom);
        std::filesystem::remove(png);
    }
}

TEST(CartImage, IncludeLinesRefuseTheFlattenedImage) {
    cart_ptr cart;
    strcpy(cart.c->code, "a=1\nb=2\n  #include other.lua\n");
    std::vector<uint8_t> image(CART_IMAGE_SIZE);
    EXPECT_EQ(save_qubi6_cart_32k_ex(cart.c, image.data(), 1), 2);
    EXPECT_EQ(save_qubi6_cart_32k_ex(cart.c, image.data(), 0), 0);
}

TEST(CartRom, ImagesAndCodeOnlyFiles) {
    temp_dir dir;
    cart_ptr cart;
    fill(cart.c, "-- rom test\nprint(\"hello\")\nprint(\"hello\")\n");
    std::string full = dir / "full.q6.rom", code = dir / "code.q6.rom";
    ASSERT_EQ(save_qubi6_cart_rom_ex(cart.c, full.c_str(), 0), 0);
    ASSERT_EQ(save_qubi6_cart_rom_ex(cart.c, code.c_str(), 1), 0);
    EXPECT_EQ(read_file(full).size(), (size_t)CART_IMAGE_SIZE);
    EXPECT_EQ(read_file(code).size(), (size_t)last_save_qubi6_cart_32k_ex_comp_len);

    cart_ptr from_full(load_qubi6_cart_rom(full.c_str()));
    EXPECT_EQ(rom_of(from_full.c), rom_of(cart.c));
    EXPECT_STREQ(from_full.c->code, cart.c->code);
    EXPECT_EQ(from_full.c->cart_version, CART_VERSION);
    cart_ptr from_code(load_qubi6_cart_rom(code.c_str()));
    EXPECT_STREQ(from_code.c->code, cart.c->code);
    EXPECT_EQ(rom_of(from_code.c), std::vector<uint8_t>(CART_ROM_SIZE));

    // 0x3d00 bytes are code only; one more is the start of an image.
    for (size_t length : {(size_t)CART_CODE_AREA, (size_t)CART_CODE_AREA + 1}) {
        std::string bytes = noise(length);
        write_file(code, bytes);
        cart_ptr back(load_qubi6_cart_rom(code.c_str()));
        ASSERT_NE(back.c, nullptr);
        if (length == (size_t)CART_CODE_AREA) {
            EXPECT_EQ(std::string(back.c->code), bytes);
            EXPECT_EQ(qubi6_peek(nullptr, back.c, 0), 0);
        } else {
            EXPECT_EQ(qubi6_peek(nullptr, back.c, 0x10), (uint8_t)bytes[0x10]);
            EXPECT_EQ(back.c->code[0], 0);
        }
    }
    EXPECT_EQ(load_qubi6_cart_rom((dir / "missing.rom").c_str()), nullptr);
    EXPECT_EQ(save_qubi6_cart_rom(cart.c, (dir / "no/folder/x.rom").c_str()), 1);
}

TEST(CartRom, ClipboardTakesTheCodeAsHexLines) {
    // Every 32nd byte ends its line, also the last one; a shorter last line has no line feed.
    struct {
        size_t length;
        std::vector<size_t> line_bytes;
        bool final_feed;
    } cases[] = {
        {1, {1}, false}, {31, {31}, false}, {32, {32}, true}, {64, {32, 32}, true}, {70, {32, 32, 6}, false},
    };
    for (const auto& c : cases) {
        cart_ptr cart;
        std::string code = noise(c.length);
        strcpy(cart.c->code, code.c_str());
        ASSERT_EQ(save_qubi6_cart_rom(cart.c, "@clip"), 0);
        char* clip = tesk_get_clipboard_text();
        ASSERT_NE(clip, nullptr);
        std::string text = clip;
        tesk_free(clip);
        EXPECT_EQ(!text.empty() && text.back() == '\n', c.final_feed) << c.length;
        std::string digits;
        char pair[3];
        for (char ch : code) {
            snprintf(pair, sizeof pair, "%02x", (uint8_t)ch);
            digits += pair;
        }
        std::string expected;
        size_t at = 0;
        for (size_t i = 0; i < c.line_bytes.size(); i++) {
            expected += digits.substr(at, c.line_bytes[i] * 2);
            at += c.line_bytes[i] * 2;
            if (c.line_bytes[i] == 32) expected += '\n';
        }
        EXPECT_EQ(text, expected) << c.length;
    }
}

TEST(CartImports, WebPageNumbers) {
    temp_dir dir;
    cart_ptr cart;
    fill(cart.c, "print(7)\n");
    std::vector<uint8_t> image(CART_IMAGE_SIZE);
    ASSERT_EQ(save_qubi6_cart_32k(cart.c, image.data()), 0);
    std::string page = "<script>var _cartdat=[";
    for (uint8_t b : image)
        page += std::to_string(b + 256) + ", "; // only the low 8 bits count
    page += "];</script>";
    std::string path = dir / "game.html";
    write_file(path, page);
    cart_ptr back(load_qubi6_cart_js(path.c_str()));
    ASSERT_NE(back.c, nullptr);
    EXPECT_EQ(rom_of(back.c), rom_of(cart.c));
    EXPECT_STREQ(back.c->code, cart.c->code);
    EXPECT_EQ(back.c->cart_version, CART_VERSION);
    write_file(path, "no numbers here");
    EXPECT_EQ(load_qubi6_cart_js(path.c_str()), nullptr);
}

TEST(CartPng, RoundTripCarriesTheImageAndTheLabel) {
    temp_dir dir;
    cart_ptr cart;
    fill(cart.c, "-- a title\n-- by someone\nprint(1)\n");
    cart.c->label = tesk_create_bitmap(128, 128, 8);
    std::string path = dir / "game.q6.png";
    ASSERT_EQ(save_qubi6_cart_png(cart.c, path.c_str()), 0);

    bitmap_ptr picture(tesk_load_png(path.c_str()));
    ASSERT_NE(picture.b, nullptr);
    EXPECT_EQ(picture.b->w, CART_PNG_W);
    EXPECT_EQ(picture.b->h, CART_PNG_H);
    EXPECT_EQ(data_byte(picture.b, CART_IMAGE_SIZE), CART_VERSION);
    EXPECT_EQ(data_byte(picture.b, CART_IMAGE_SIZE + 4), (uint8_t)get_platform_char());

    cart_ptr back(load_qubi6_cart_png(path.c_str()));
    ASSERT_NE(back.c, nullptr);
    EXPECT_EQ(app.png_error, CART_PNG_READ);
    EXPECT_EQ(rom_of(back.c), rom_of(cart.c));
    EXPECT_STREQ(back.c->code, cart.c->code);
    EXPECT_EQ(back.c->cart_version, CART_VERSION);
    ASSERT_NE(back.c->label, nullptr);
    EXPECT_EQ(back.c->label->w, 128);

    cart_ptr any(load_qubi6_cart_any_format(path.c_str()));
    ASSERT_NE(any.c, nullptr);
    EXPECT_STREQ(any.c->code, cart.c->code);
}

TEST(CartPng, FooterChecks) {
    temp_dir dir;
    cart_ptr cart;
    fill(cart.c, "print(2)\n");
    std::string path = dir / "c.q6.png";
    ASSERT_EQ(save_qubi6_cart_png(cart.c, path.c_str()), 0);
    struct {
        const char* name;
        bool change_data;
        int hash_bytes_kept; // -1 all, 0 none, n: only byte n-1 set
        int version;
        int accept_future;
        int32_t code;
    } cases[] = {
        {"untouched", false, -1, 41, 0, CART_PNG_READ},
        {"changed data", true, -1, 41, 0, CART_PNG_CORRUPTED},
        {"unsigned, changed data", true, 0, 41, 0, CART_PNG_READ},
        {"one hash byte, changed data", true, 5, 41, 0, CART_PNG_CORRUPTED},
        {"future version", false, -1, 42, 0, CART_PNG_FUTURE},
        {"future version accepted", false, -1, 42, 1, CART_PNG_READ},
    };
    for (auto& c : cases) {
        bitmap_ptr picture(tesk_load_png(path.c_str()));
        ASSERT_NE(picture.b, nullptr);
        if (c.change_data) set_data_byte(picture.b, 0x100, (uint8_t)(data_byte(picture.b, 0x100) ^ 0x81));
        for (int i = 0; i < 20 && c.hash_bytes_kept >= 0; i++)
            if (i != c.hash_bytes_kept - 1) set_data_byte(picture.b, CART_IMAGE_SIZE + 6 + i, 0);
        set_data_byte(picture.b, CART_IMAGE_SIZE, (uint8_t)c.version);
        std::string changed = dir / "changed.png";
        ASSERT_EQ(tesk_save_png(changed.c_str(), picture.b), 0);
        tconfig.accept_future = c.accept_future;
        cart_ptr back(load_qubi6_cart_png(changed.c_str()));
        tconfig.accept_future = 0;
        EXPECT_EQ(app.png_error, c.code) << c.name;
        EXPECT_EQ(back.c != nullptr, c.code == CART_PNG_READ) << c.name;
        if (!back.c) continue;
        EXPECT_EQ(back.c->cart_version, c.version) << c.name;
        if (c.change_data) {
            EXPECT_EQ(qubi6_peek(nullptr, back.c, 0x100), qubi6_peek(nullptr, cart.c, 0x100) ^ 0x81);
        }
    }
}

TEST(CartPng, PicturesThatAreNotCartridges) {
    temp_dir dir;
    std::string path = dir / "x.png";
    bitmap_ptr wide(tesk_create_bitmap(CART_PNG_W + 1, CART_PNG_H, 32));
    ASSERT_EQ(tesk_save_png(path.c_str(), wide.b), 0);
    cart_ptr a(load_qubi6_cart_png(path.c_str()));
    EXPECT_EQ(a.c, nullptr);
    EXPECT_EQ(app.png_error, CART_PNG_WRONG_SIZE);

    write_file(path, "lamp = 1\nprint(lamp)\n");
    cart_ptr b(load_qubi6_cart_png(path.c_str()));
    EXPECT_EQ(b.c, nullptr);
    EXPECT_EQ(app.png_error, CART_PNG_NOT_PNG);

    EXPECT_EQ(load_qubi6_cart_png_from_file(nullptr), nullptr);
    EXPECT_EQ(app.png_error, CART_PNG_NO_FILE);

    // A cartridge cut short anywhere fails as a damaged picture.
    cart_ptr cart;
    fill(cart.c, "print(3)\n");
    ASSERT_EQ(save_qubi6_cart_png(cart.c, path.c_str()), 0);
    std::string good = read_file(path);
    for (size_t cut : {(size_t)0, (size_t)20, (size_t)100, good.size() / 2, good.size() - 13}) {
        write_file(path, good.substr(0, cut));
        cart_ptr c(load_qubi6_cart_any_format(path.c_str()));
        EXPECT_EQ(c.c, nullptr) << cut;
    }
}

TEST(CartImports, HexText) {
    temp_dir dir;
    std::string path = dir / "rom.txt";
    write_file(path, "0aff10");
    cart_ptr cart(load_qubi6_cart_hex(path.c_str()));
    ASSERT_NE(cart.c, nullptr);
    EXPECT_EQ(qubi6_peek(nullptr, cart.c, 0), 0x0a);
    EXPECT_EQ(qubi6_peek(nullptr, cart.c, 1), 0xff);
    EXPECT_EQ(qubi6_peek(nullptr, cart.c, 2), 0x10);
    EXPECT_EQ(qubi6_peek(nullptr, cart.c, 3), 0);
    EXPECT_EQ(cart.c->code[0], 0);
}

TEST(CartImports, LuaSourceInEachEncoding) {
    temp_dir dir;
    std::string path = dir / "game.lua";
    struct {
        std::string bytes;
        std::string code;
    } cases[] = {
        {"x=1\r\ny=2", "x=1\ny=2\n\n"},
        {"\xef\xbb\xbfx=1", "x=1\n\n"},
        {std::string("\xff\xfe"
                     "a\0\x4e\x4e",
                     6),
         "a_x4e4e\n\n"},
        {std::string("\xfe\xff\0a\0b", 6), "ab\n\n"},
        {std::string("\xff\xfe\0\0a\0\0\0", 8), "a\n\n"},
        {std::string("\0\0\xfe\xff\0\0\0a", 8), "a\n\n"},
    };
    for (auto& c : cases) {
        write_file(path, c.bytes);
        cart_ptr cart(load_qubi6_cart_lua(path.c_str()));
        ASSERT_NE(cart.c, nullptr);
        EXPECT_EQ(std::string(cart.c->code), c.code);
        EXPECT_EQ(cart.c->cart_version, 0);
    }
    // A character beyond one byte: U+00E9 stays one byte for the converter, U+4E00
    // becomes an escape.
    write_file(path, std::string("\xff\xfe"
                                 "a\0\xe9\0\0\x4e",
                                 8));
    cart_ptr wide(load_qubi6_cart_lua(path.c_str()));
    char expected[64];
    convert_escaped_to_glyphs("a\xe9_x004e\n", expected);
    EXPECT_EQ(std::string(wide.c->code), std::string(expected) + "\n");
    EXPECT_EQ(load_qubi6_cart_lua((dir / "missing.lua").c_str()), nullptr);
}

TEST(CartImports, AnyFormatTriesEachReaderInTurn) {
    temp_dir dir;
    cart_ptr cart;
    fill(cart.c, "print(4)\n");
    std::string text = dir / "t.q6", rom = dir / "r.ROM", lua = dir / "s.Lua", other = dir / "o.txt";
    ASSERT_EQ(tesk_save_qubi6_cart(cart.c, text.c_str()), 0);
    ASSERT_EQ(save_qubi6_cart_rom(cart.c, rom.c_str()), 0);
    write_file(lua, "print(5)");
    write_file(other, "print(6)");
    cart_ptr from_text(load_qubi6_cart_any_format(text.c_str()));
    ASSERT_NE(from_text.c, nullptr);
    EXPECT_EQ(rom_of(from_text.c), rom_of(cart.c));
    cart_ptr from_rom(load_qubi6_cart_any_format(rom.c_str()));
    ASSERT_NE(from_rom.c, nullptr);
    EXPECT_EQ(rom_of(from_rom.c), rom_of(cart.c));
    cart_ptr from_lua(load_qubi6_cart_any_format(lua.c_str()));
    ASSERT_NE(from_lua.c, nullptr);
    EXPECT_STREQ(from_lua.c->code, "print(5)\n\n");
    EXPECT_EQ(load_qubi6_cart_any_format(other.c_str()), nullptr);
    EXPECT_EQ(load_qubi6_cart_any_format((dir / "missing.q6").c_str()), nullptr);
}

TEST(CartNames, InjectExtension) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"a", "a.q6"},         {"a.png", "a.q6.png"},         {"game.rom", "game.q6.rom"}, {"X.Q6", "X.Q6"},
        {"a.txt", "a.txt.q6"}, {"dir/b.PNG", "dir/b.q6.PNG"}, {"c.q6.png", "c.q6.png"},
    };
    char out[1024];
    for (auto& c : cases) {
        inject_q6_extention(c.in, out);
        EXPECT_STREQ(out, c.out) << c.in;
    }
}

} // namespace
