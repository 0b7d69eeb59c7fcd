// The face of a PNG cartridge: the template, the label window, the comment lines and the
// caption, with the data still readable under them; and labels read back from files.
#include "shell.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>

namespace {

constexpr uint32_t TEMPLATE = 0xff336699u;
constexpr uint32_t SEEN = 0xfcfcfcu; // the bits of each colour left visible

// Console colour k of 32: the screen's 0-15, then the second palette's 128-143.
uint8_t console_colour(int k) {
    return (uint8_t)(k < 16 ? k : 128 + k - 16);
}

struct CartPicture : ::testing::Test {
    temp_dir dir;
    tpalette* saved_palette = nullptr;
    tpalette* palette = nullptr;
    tpod* gui = nullptr;
    tpod* font = nullptr;
    qubi6_cart* cart = nullptr;

    void SetUp() override {
        saved_palette = tesk_palette;
        palette = tesk_create_palette();
        // The 32 console colours (0-15 and 128-143) far apart from each other.
        for (int k = 0; k < 32; k++) {
            uint8_t* e = palette->rgb + console_colour(k) * 3;
            e[0] = (uint8_t)(k * 8);
            e[1] = (uint8_t)(255 - k * 8);
            e[2] = (uint8_t)((k & 1) * 200);
        }
        tesk_palette = palette;
        gui = tesk_create_pod(146);
        for (int i = 0; i < 146; i++) {
            tbitmap* b = tesk_create_bitmap(i == 145 ? CART_PNG_W : 1, i == 145 ? CART_PNG_H : 1, 32);
            if (i == 145) tesk_rectfill(b, 0, 0, CART_PNG_W - 1, CART_PNG_H - 1, TEMPLATE);
            tpod_add_item(gui, TPOD_BITMAP, b);
        }
        qubi6_gui_pod = gui;
        // 3x5 blocks for every printable code.
        font = tesk_create_pod(256);
        for (int n = 0; n < 256; n++) {
            tbitmap* g = tesk_create_bitmap(3, 5, 8);
            if (n > 32) memset(g->pixels, 1, 15);
            tpod_add_item(font, TPOD_BITMAP, g);
        }
        qubi6_font_pod = font;
        cart = tesk_create_qubi6_cart();
        cart->label = tesk_create_bitmap(128, 128, 8);
        for (int y = 0; y < 128; y++)
            for (int x = 0; x < 128; x++)
                cart->label->rows[y][x] = console_colour((x / 4 + y) % 32);
        for (int32_t a = 0; a < CART_ROM_SIZE; a += 31)
            qubi6_poke(nullptr, cart, a, a & 0xff);
    }
    void TearDown() override {
        tesk_destroy_qubi6_cart(cart);
        qubi6_gui_pod = nullptr;
        qubi6_font_pod = nullptr;
        tesk_destroy_pod(gui);
        tesk_destroy_pod(font);
        tesk_palette = saved_palette;
        tesk_destroy_palette(palette);
    }

    uint32_t colour(int i) const {
        const uint8_t* e = palette->rgb + i * 3;
        return (uint32_t)e[0] << 16 | (uint32_t)e[1] << 8 | e[2];
    }
    // Saves the cartridge with the code and returns the picture of the file.
    tbitmap* saved(const char* code, const std::string& name = "c.q6.png") {
        strcpy(cart->code, code);
        std::string path = dir / name;
        EXPECT_EQ(save_qubi6_cart_png(cart, path.c_str()), 0);
        return tesk_load_png(path.c_str());
    }
    static uint32_t seen(tbitmap* b, int x, int y) { return tesk_getpixel(b, x, y) & SEEN; }
};

TEST_F(CartPicture, TemplateLabelCommentsAndCaption) {
    tbitmap* picture = saved("-- space game\n--by me\nx=1\n");
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(seen(picture, 0, 0), TEMPLATE & SEEN);
    EXPECT_EQ(seen(picture, 159, 204), TEMPLATE & SEEN);
    // The label fills its window and nothing beyond it.
    for (int y : {0, 77, 127})
        for (int x : {0, 50, 127})
            EXPECT_EQ(seen(picture, 16 + x, 24 + y), colour(console_colour((x / 4 + y) % 32)) & SEEN)
                << x << "," << y;
    EXPECT_EQ(seen(picture, 15, 24), TEMPLATE & SEEN);
    EXPECT_EQ(seen(picture, 16, 152), TEMPLATE & SEEN);
    // "space game" and "by me": the blank after "--" is dropped, ink starts at x = 18.
    EXPECT_EQ(seen(picture, 18, 167), 0xfff8f0u & SEEN);
    EXPECT_EQ(seen(picture, 18 + 5 * 4, 167), TEMPLATE & SEEN) << "the blank in the text";
    EXPECT_EQ(seen(picture, 18, 175), 0xfff8f0u & SEEN);
    EXPECT_EQ(seen(picture, 18 + 5 * 4, 175), TEMPLATE & SEEN) << "the end of the line";
    EXPECT_EQ(seen(picture, 18, 187), 0xa0a0a0u & SEEN);
    EXPECT_EQ(seen(picture, 17, 187), TEMPLATE & SEEN);
    tesk_destroy_bitmap(picture);

    // The data reads back under the picture, the label with it.
    qubi6_cart* back = load_qubi6_cart_png((dir / "c.q6.png").c_str());
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->code, cart->code);
    for (int32_t a = 0; a < CART_ROM_SIZE; a += 31)
        EXPECT_EQ(qubi6_peek(nullptr, back, a), a & 0xff) << a;
    ASSERT_NE(back->label, nullptr);
    int differ = 0;
    for (int y = 0; y < 128; y++)
        differ += memcmp(back->label->rows[y], cart->label->rows[y], 128) != 0;
    EXPECT_EQ(differ, 0);
    tesk_destroy_qubi6_cart(back);
}

TEST_F(CartPicture, OnlyCommentLinesAreShownAndLongOnesAreCut) {
    // A first line of code shows nothing; the second line's comment is cut at 31.
    tbitmap* picture = saved(("x=1\n-- " + std::string(40, 'w')).c_str());
    ASSERT_NE(picture, nullptr);
    for (int x = 18; x < 150; x++)
        EXPECT_EQ(seen(picture, x, 167), TEMPLATE & SEEN) << x;
    EXPECT_EQ(seen(picture, 18 + 30 * 4, 175), 0xfff8f0u & SEEN);
    EXPECT_EQ(seen(picture, 18 + 31 * 4, 175), TEMPLATE & SEEN);
    tesk_destroy_bitmap(picture);
}

TEST_F(CartPicture, WithoutTheTemplateTheCartridgeStillSavesAndLoads) {
    qubi6_gui_pod = nullptr;
    tbitmap* picture = saved("-- plain\n");
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(seen(picture, 0, 0), 0x202020u & SEEN);
    tesk_destroy_bitmap(picture);
    qubi6_cart* back = load_qubi6_cart_png((dir / "c.q6.png").c_str());
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->code, "-- plain\n");
    tesk_destroy_qubi6_cart(back);
}

TEST_F(CartPicture, LabelsFromFiles) {
    tesk_destroy_bitmap(saved("x=1\n", "l.q6.png"));
    tbitmap* label = create_label_from_file((dir / "l.q6.png").c_str());
    ASSERT_NE(label, nullptr);
    // Every pixel reads back, the second palette's colours as 128-143.
    int differ = 0;
    for (int y = 0; y < 128; y++)
        differ += memcmp(label->rows[y], cart->label->rows[y], 128) != 0;
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(label->rows[20][0], 132);
    tesk_destroy_bitmap(label);

    // A picture that is not a cartridge, a missing file and no name give no label.
    tbitmap* other = tesk_create_bitmap(20, 20, 32);
    std::string path = dir / "other.png";
    tesk_save_png(path.c_str(), other);
    tesk_destroy_bitmap(other);
    EXPECT_EQ(create_label_from_file(path.c_str()), nullptr);
    EXPECT_EQ(create_label_from_file((dir / "none.png").c_str()), nullptr);
    EXPECT_EQ(create_label_from_file(""), nullptr);

    // A text cartridge gives a copy of its label.
    std::string text = dir / "t.q6";
    ASSERT_EQ(tesk_save_qubi6_cart(cart, text.c_str()), 0);
    label = create_label_from_file(text.c_str());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->rows[100][3], cart->label->rows[100][3]);
    tesk_destroy_bitmap(label);
}

} // namespace
