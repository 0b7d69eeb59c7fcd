// The clipboard text codes both ways: "[sfx]" of effects and of patterns with the effects
// they play, "[gfx]" of bitmaps, "[cart]" of files; the label grab; texts that are cut
// short or malformed.
#include "capture_fixture.h"

#include <gtest/gtest.h>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Hands the writer a zero-filled 64 KiB buffer and returns its text up to the first NUL, so a
// writer that writes nothing gives an empty string.
std::string code_of(void (*writer)(qubi6_cart*, int32_t, char*, int32_t), qubi6_cart* cart, int32_t n) {
    std::vector<char> text(0x10000);
    writer(cart, n, text.data(), 0);
    return text.data();
}

// The 136 digits of an effect as console memory holds it.
std::string effect_digits(qubi6_cart* cart, int32_t index) {
    // Reads the effect through qubi6_peek at ADDR_SFX + SFX_BYTES * index, two lowercase hex
    // digits per byte; for example, effect 3 starts at ADDR_SFX + 3 * SFX_BYTES.
    std::string digits;
    char two[3];
    for (int32_t b = 0; b < SFX_BYTES; b++) {
        snprintf(two, sizeof two, "%02x", qubi6_peek(nullptr, cart, ADDR_SFX + SFX_BYTES * index + b));
        digits += two;
    }
    return digits;
}

// Fills all 64 effects with values built from their index so that effects can be told apart after
// a round trip.
struct ClipCodes : CaptureMachine {
    qubi6_cart* cart = nullptr;
    void SetUp() override {
        CaptureMachine::SetUp();
        cart = qitem.cart;
        // For example, effect 1 gets speed 2 and loop start 1, and its note 4 is {5, 4, 5, 1, 0}.
        for (int32_t i = 0; i < 64; i++) {
            cart->sfx[i].speed = 1 + i;
            cart->sfx[i].loop_start = i & 7;
            for (int32_t n = 0; n < 32; n++)
                cart->sfx[i].notes[n] = {(i + n) & 63, n & 7, (i + 3 * n) & 7, i & 7, 0};
        }
    }
};

TEST_F(ClipCodes, EffectsAsSfxCodeAndBack) {
    std::string code = code_of(convert_sfxes_to_bbs_code, cart, 8);
    // The length is "[sfx]" (5) plus the header (4) plus 8 blocks of 2 index digits and 136 effect
    // digits plus "[/sfx]" (6), which gives 1119.
    ASSERT_EQ(code.size(), 5u + 4 + 8 * 138 + 6);
    EXPECT_EQ(code.substr(0, 9), "[sfx]0800");
    EXPECT_EQ(code.substr(9, 2 + 136), "00" + effect_digits(cart, 0));
    EXPECT_EQ(code.substr(code.size() - 6), "[/sfx]");

    // Effects 3 and 7 alone: a header of two effects, no patterns, each block after its index.
    std::string two =
        "[sfx]0200" + std::string("03") + effect_digits(cart, 3) + "07" + effect_digits(cart, 7) + "[/sfx]";
    // The leading "forum text " shows that the reader finds the tag inside other text.
    qubi6_cart* read = convert_bbs_code_to_song(("forum text " + two).c_str());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(effect_digits(read, 3), effect_digits(cart, 3));
    EXPECT_EQ(effect_digits(read, 7), effect_digits(cart, 7));
    EXPECT_EQ(read->sfx[4].speed, 16); // untouched
    EXPECT_EQ(read->gfx_flags[0], 2);
    EXPECT_EQ(read->gfx_flags[1], 0);
    tesk_destroy_qubi6_cart(read);
}

TEST_F(ClipCodes, PatternsListTheirInstrumentsFirst) {
    // Channels 65 and 66 are written as plain hex bytes 41 and 42 and are not listed as effects;
    // only 1 and 2 are.
    cart->patterns[0] = {{1, 2, 65, 66}};
    cart->pattern_flags[0] = 5;
    // Because this note's last field is 1, effect 5 is pulled in, and the expected code lists it
    // ahead of effects 1 and 2.
    cart->sfx[1].notes[4] = {30, 5, 4, 0, 1};
    std::string code = code_of(convert_patterns_to_bbs_code, cart, 1);
    // The header 0301 means three effects and one pattern, followed by the four channel bytes and
    // the flag digit 5.
    std::string want = "[sfx]0301" + std::string("05") + effect_digits(cart, 5) + "01" +
                       effect_digits(cart, 1) + "02" + effect_digits(cart, 2) + "01024142" + "5" + "[/sfx]";
    EXPECT_EQ(code, want);

    qubi6_cart* read = convert_bbs_code_to_song(code.c_str());
    ASSERT_NE(read, nullptr);
    for (int32_t c = 0; c < 4; c++)
        EXPECT_EQ(read->patterns[0].sfx[c], cart->patterns[0].sfx[c]) << c;
    EXPECT_EQ(read->pattern_flags[0], 5);
    EXPECT_EQ(effect_digits(read, 5), effect_digits(cart, 5));
    EXPECT_EQ(read->gfx_flags[0], 64);
    EXPECT_EQ(read->gfx_flags[1], 1);
    tesk_destroy_qubi6_cart(read);
}

TEST_F(ClipCodes, CutShortOrMalformedSfxCodes) {
    EXPECT_EQ(convert_bbs_code_to_song("no code here"), nullptr);
    EXPECT_EQ(convert_bbs_code_to_song(nullptr), nullptr);
    // Each of these has the tag but is cut short or holds non-hex digits, and each must still
    // yield a cart.
    const char* texts[] = {"[sfx]", "[sfx]ff", "[sfx]ff40", "[sfx]01000", "[sfx]0100zz", "[sfx]0040ffffffff"};
    for (const char* text : texts) {
        qubi6_cart* read = convert_bbs_code_to_song(text);
        ASSERT_NE(read, nullptr) << text;
        tesk_destroy_qubi6_cart(read);
    }
    // What the text gives before it breaks off is kept.
    qubi6_cart* read = convert_bbs_code_to_song("[sfx]0002ffff00004zz");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->patterns[0].sfx[0], 0xff);
    EXPECT_EQ(read->patterns[0].sfx[3], 0);
    EXPECT_EQ(read->pattern_flags[0], 4);
    EXPECT_EQ(read->patterns[1].sfx[0], 65);
    tesk_destroy_qubi6_cart(read);
}

TEST_F(ClipCodes, BitmapsAsGfxCode) {
    // A 2x1 bitmap codes as width 02, height 01, then one hex digit per pixel, so 0x1f becomes "f"
    // and the code is "[gfx]02011f[/gfx]".
    tbitmap* b = tesk_create_bitmap(2, 1, 8);
    b->rows[0][0] = 1;
    b->rows[0][1] = 0x1f;
    std::vector<char> text(0x10000);
    convert_bmp_to_bbs_code(b, text.data(), 0);
    EXPECT_STREQ(text.data(), "[gfx]02011f[/gfx]");
    tesk_destroy_bitmap(b);

    // An 8x8 sprite comes back as it was.
    tbitmap* sprite = tesk_create_bitmap(8, 8, 8);
    for (int32_t i = 0; i < 64; i++)
        sprite->rows[i / 8][i % 8] = uint8_t((i * 7) & 15);
    // With a null buffer, the code goes to the clipboard, which the next line reads.
    convert_bmp_to_bbs_code(sprite, nullptr, 0);
    char* clip = tesk_get_clipboard_text();
    ASSERT_NE(clip, nullptr);
    // 5 + 4 + 64 + 6 gives 79, one digit for each of the 64 pixels.
    EXPECT_EQ(strlen(clip), 5u + 4 + 64 + 6);
    tbitmap* back = convert_bbs_code_to_bmp(clip);
    tesk_free(clip);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->w, 8);
    ASSERT_EQ(back->h, 8);
    for (int32_t i = 0; i < 64; i++)
        EXPECT_EQ(back->rows[i / 8][i % 8], sprite->rows[i / 8][i % 8]) << i;
    tesk_destroy_bitmap(back);
    tesk_destroy_bitmap(sprite);

    struct tcase {
        const char* text;
        int32_t w, h;
        const char* pixels;
    };
    // In "a-F9zz1", '-' and 'z' read as 0 and uppercase F as 15, and only w*h = 6 digits are used,
    // so the final 1 is ignored. A 1x1 bitmap with no digits is 0. A zero size, a missing height,
    // bad width digits or no opening tag each give null.
    const tcase cases[] = {
        {"[gfx]0302a-F9zz1[/gfx]", 3, 2, "\x0a\x00\x0f\x09\x00\x00"},
        {"x[gfx]0101", 1, 1, "\x00"},
        {"[gfx]0000", 0, 0, nullptr},
        {"[gfx]01", 0, 0, nullptr},
        {"[gfx]zz01", 0, 0, nullptr},
        {"[/gfx]", 0, 0, nullptr},
    };
    for (const tcase& c : cases) {
        tbitmap* read = convert_bbs_code_to_bmp(c.text);
        if (!c.pixels) {
            EXPECT_EQ(read, nullptr) << c.text;
            continue;
        }
        ASSERT_NE(read, nullptr) << c.text;
        EXPECT_EQ(read->w, c.w);
        EXPECT_EQ(read->h, c.h);
        for (int32_t i = 0; i < c.w * c.h; i++)
            EXPECT_EQ(read->rows[i / c.w][i % c.w], uint8_t(c.pixels[i])) << c.text << " " << i;
        tesk_destroy_bitmap(read);
    }
}

TEST_F(ClipCodes, FilesAsCartCode) {
    std::string input = dir / "cart.png", hex = dir / "cart.hex", back = dir / "back.bin";
    std::string bytes;
    for (int32_t i = 0; i < 300; i++)
        bytes += char(i * 7);
    write_file(input, bytes);
    ASSERT_EQ(convert_binary_file_to_hex(input.c_str(), hex.c_str()), 0);
    std::string text = read_file(hex);
    // The first two bytes, i*7 for i = 0 and 1, are 00 and 07.
    EXPECT_EQ(text.substr(0, 10), "[cart]0007");
    // The length is "[cart]" (6) plus two digits for each of 300 bytes plus "[/cart]" (7), which
    // gives 613, all on one line.
    EXPECT_EQ(text.size(), 6u + 600 + 7);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    ASSERT_EQ(convert_hex_to_binary_file(text.c_str(), back.c_str()), 0);
    EXPECT_EQ(read_file(back), bytes);

    // The last of an odd number of digits is dropped.
    ASSERT_EQ(convert_hex_to_binary_file("[cart]41424[/cart]", back.c_str()), 0);
    EXPECT_EQ(read_file(back), "AB");
    ASSERT_EQ(convert_hex_to_binary_file("[cart]414", back.c_str()), 0);
    EXPECT_EQ(read_file(back), "A");

    // The missing input returns 1 and creates no output, an unmakeable output path returns 2, and
    // the reverse direction reports an unwritable file as 1.
    EXPECT_EQ(convert_binary_file_to_hex((dir / "missing").c_str(), (dir / "made.hex").c_str()), 1);
    EXPECT_FALSE(fs::exists(dir / "made.hex"));
    EXPECT_EQ(convert_binary_file_to_hex(input.c_str(), (dir / "no/such/folder.hex").c_str()), 2);
    EXPECT_EQ(convert_hex_to_binary_file("[cart]41", (dir / "no/such/file").c_str()), 1);
}

TEST_F(ClipCodes, LabelIsACopyOfTheDisplay) {
    // Filling with x ^ y gives each checked pixel a known value, such as 5 ^ 9 = 12.
    for (int32_t y = 0; y < 128; y++)
        for (int32_t x = 0; x < 128; x++)
            qstate.display_bitmap->rows[y][x] = uint8_t(x ^ y);
    EXPECT_EQ(set_cart_label(nullptr), 0);
    tbitmap* label = cart->label;
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->rows[5][9], 5 ^ 9);
    // After the display changes, a second grab replaces the label with a fresh copy that reads 0.
    qstate.display_bitmap->rows[5][9] = 0;
    EXPECT_EQ(set_cart_label(nullptr), 0);
    EXPECT_EQ(cart->label->rows[5][9], 0);
}

} // namespace

namespace {

// Copies the clipboard text and frees it, giving an empty string when there is none.
std::string clipboard() {
    char* text = tesk_get_clipboard_text();
    std::string copy = text ? text : "";
    tesk_free(text);
    return copy;
}

// A cartridge saved to the clipboard travels as "[cart]" text of its PNG file, or as a
// web-player link, and reads back whole.
TEST_F(ClipCodes, SavingToTheClipboardAndAsALink) {
    run_cart_file(cart_file("link.q6", "save('@url')"), 5);
    std::string link = clipboard();
    // The "@url" save leaves a link that starts with the web player address followed by "?c=".
    EXPECT_EQ(link.rfind(std::string(app.web_player_url) + "?c=", 0), 0u) << link;

    run_cart_file(cart_file("clip.q6", "save('@clip')"), 5);
    std::string text = clipboard();
    // After "[cart]" come the eight bytes of the PNG file signature.
    ASSERT_EQ(text.substr(0, 22), "[cart]89504e470d0a1a0a");
    std::string png = dir / "back.q6.png";
    ASSERT_EQ(convert_hex_to_binary_file(text.c_str(), png.c_str()), 0);
    qubi6_cart* back = load_qubi6_cart_png(png.c_str());
    ASSERT_NE(back, nullptr);
    // The cart's code text survives the path through hex, file and PNG load.
    EXPECT_STREQ(back->code, "save('@clip')");
    tesk_destroy_qubi6_cart(back);
}

} // namespace
