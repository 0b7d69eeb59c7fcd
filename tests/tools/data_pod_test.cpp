// The generated "data.pod", read back through the player's own readers: every item the
// player uses is present with its type and size, and the pictures, glyphs and colours are
// the ones the asset sources describe.
#include "asset_text.h"
#include "shell.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct pod_ptr {
    tpod* p;
    explicit pod_ptr(tpod* pod) : p(pod) {}
    ~pod_ptr() { tesk_destroy_pod(p); }
};

struct cart_ptr {
    qubi6_cart* c;
    explicit cart_ptr(qubi6_cart* cart) : c(cart) {}
    ~cart_ptr() { tesk_destroy_qubi6_cart(c); }
};

// Loads the asset sources once for the whole test binary through function-local statics; a failed
// load is reported as a test failure and leaves loaded false, so the next call tries again.
const asset_set& sources() {
    static asset_set set;
    static bool loaded = false;
    if (!loaded) {
        std::string error;
        loaded = load_asset_set(std::string(QUBI6_SOURCE_DIR) + "/assets", set, error);
        EXPECT_TRUE(loaded) << error;
    }
    return set;
}

// Rewinds the buffer to position 0, so a reader starts at the beginning even when an earlier read
// in the same test moved it; a null result from tpod_get_item is passed through unchanged.
tbuffer* file_at(tpod* pod, int32_t index) {
    auto* f = static_cast<tbuffer*>(tpod_get_item(pod, index, TPOD_FILE));
    if (f) f->position = 0;
    return f;
}

class DataPod : public ::testing::Test {
  protected:
    void SetUp() override {
        data.p = tesk_load_pod(QUBI6_DATA_POD);
        ASSERT_NE(data.p, nullptr) << QUBI6_DATA_POD;
    }
    // Opens a pod stored inside a file item of data.pod; the caller owns the result and wraps it
    // in pod_ptr.
    tpod* nested(int32_t index) {
        tbuffer* f = file_at(data.p, index);
        return f ? tesk_load_pod_file(f) : nullptr;
    }
    // Starts null and is filled by SetUp; its destructor releases the pod after each test, even
    // when an ASSERT ends the test early.
    pod_ptr data{nullptr};
};

TEST_F(DataPod, EveryItemIsAFileItem) {
    // The tests below expect the boot cartridge at 0, the GUI pod at 1, the font pod at 2 and
    // cartridges from 3 onward.
    ASSERT_GE(data.p->count, 4);
    for (int32_t i = 0; i < data.p->count; i++)
        EXPECT_EQ(data.p->types[i], TPOD_FILE) << "item " << i;
}

TEST_F(DataPod, BootCartridgeCarriesTheChime) {
    tbuffer* f = file_at(data.p, 0);
    ASSERT_NE(f, nullptr);
    cart_ptr boot(tesk_load_qubi6_cart_from_file(f, 0));
    ASSERT_NE(boot.c, nullptr);
    // Counts the notes of effect 0 that have a nonzero volume; at least three of them must be
    // audible.
    int audible = 0;
    for (const sfx_note& n : boot.c->sfx[0].notes)
        audible += n.volume > 0;
    EXPECT_GE(audible, 3);
    EXPECT_GT(boot.c->sfx[0].speed, 0);
}

// Covers the inclusive index range first..last; w, h and bpp apply only to bitmaps and are zero
// otherwise.
struct gui_case {
    int32_t first, last;
    int32_t type;
    int32_t w, h, bpp;
};

// The items the shell draws or reads, with the sizes it draws them at.
constexpr gui_case gui_cases[] = {
    {1, 1, TPOD_PALETTE, 0, 0, 0},      {2, 2, TPOD_BITMAP, 40, 10, 8},
    {4, 4, TPOD_FILE, 0, 0, 0},         {6, 6, TPOD_BITMAP, 128, 128, 32},
    {89, 89, TPOD_BITMAP, 7, 7, 8},     {145, 145, TPOD_BITMAP, 160, 205, 32},
    {168, 175, TPOD_BITMAP, 48, 32, 8}, {188, 188, TPOD_BITMAP, 7, 7, 8},
    {212, 223, TPOD_BITMAP, 12, 12, 8}, {226, 226, TPOD_BITMAP, 15, 15, 8},
    {227, 227, TPOD_BITMAP, 17, 15, 8}, {229, 244, TPOD_BITMAP, 12, 12, 8},
    {245, 245, TPOD_BITMAP, 7, 7, 8},   {246, 246, TPOD_BITMAP, 100, 88, 8},
    {247, 248, TPOD_BITMAP, 7, 7, 8},   {249, 249, TPOD_BITMAP, 144, 136, 32},
    {267, 267, TPOD_BITMAP, 7, 5, 8},
};

TEST_F(DataPod, GuiPodHoldsEveryItemTheShellUses) {
    pod_ptr gui(nested(1));
    ASSERT_NE(gui.p, nullptr);
    // Every index up to the highest one is there, so none shifts the ones after it.
    ASSERT_EQ(gui.p->count, (int32_t)sources().gui.size());
    for (const gui_case& c : gui_cases) {
        // A range such as {168, 175} checks eight items, each 48 x 32 at 8 bpp.
        for (int32_t i = c.first; i <= c.last; i++) {
            SCOPED_TRACE("GUI item " + std::to_string(i));
            // The type is asserted first, so the cast below never runs on an item of another type.
            ASSERT_EQ(gui.p->types[i], c.type);
            if (c.type != TPOD_BITMAP) continue;
            auto* b = static_cast<tbitmap*>(gui.p->items[i]);
            EXPECT_EQ(b->w, c.w);
            EXPECT_EQ(b->h, c.h);
            EXPECT_EQ(b->bpp, c.bpp);
        }
    }

    auto* palette = static_cast<tpalette*>(tpod_get_item(gui.p, 1, TPOD_PALETTE));
    ASSERT_NE(palette, nullptr);
    // 768 bytes are 256 colours of three RGB bytes each.
    EXPECT_EQ(0, memcmp(palette->rgb, sources().palette.rgb.data(), 768));

    tbuffer* title = file_at(gui.p, 4);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(std::string((char*)title->data, (size_t)title->length), sources().gui[4].text);
    // Rules out the case where an empty source and an empty item would compare equal.
    EXPECT_FALSE(sources().gui[4].text.empty());

    // The PNG cartridge template keeps the image's bits only when every pixel is opaque.
    auto* frame = static_cast<tbitmap*>(gui.p->items[145]);
    // Checks the fourth byte of each 4-byte pixel; item 145 is 160 x 205, so there are 32800
    // pixels.
    for (int32_t i = 0; i < frame->w * frame->h; i++)
        ASSERT_EQ(frame->pixels[i * 4 + 3], 0xff) << "pixel " << i;

    // Pictures arrive with the pixels the sources draw.
    for (int32_t i = 0; i < gui.p->count; i++) {
        // Indexing the sources by pod index relies on the count check above, which makes the two
        // lists the same length.
        const asset_gui_item& item = sources().gui[(size_t)i];
        if (item.kind != ASSET_IMAGE) continue;
        auto* b = static_cast<tbitmap*>(gui.p->items[i]);
        std::vector<uint8_t> bytes = asset_image_bytes(item.image);
        // The expected size is w * h * bpp / 8; for item 145 that is 160 * 205 * 32 / 8 = 131200
        // bytes, and for a 12 x 12 glyph at 8 bpp it is 144 bytes.
        ASSERT_EQ(bytes.size(), (size_t)(b->w * b->h * b->bpp / 8)) << "GUI item " << i;
        EXPECT_EQ(0, memcmp(b->pixels, bytes.data(), bytes.size())) << "GUI item " << i;
    }
}

TEST_F(DataPod, FontPodHoldsAllGlyphs) {
    pod_ptr font(nested(2));
    ASSERT_NE(font.p, nullptr);
    // One glyph for each of the 256 byte values.
    ASSERT_EQ(font.p->count, 256);
    for (int32_t c = 0; c < 256; c++) {
        auto* g = static_cast<tbitmap*>(tpod_get_item(font.p, c, TPOD_BITMAP));
        ASSERT_NE(g, nullptr) << "glyph " << c;
        const asset_image& source = sources().font.glyphs[(size_t)c];
        EXPECT_EQ(g->bpp, 8) << "glyph " << c;
        // Width and height are asserted before the memcmp, so the comparison covers a glyph of the
        // size the source gives.
        ASSERT_EQ(g->w, source.w) << "glyph " << c;
        ASSERT_EQ(g->h, source.h) << "glyph " << c;
        std::vector<uint8_t> bytes = asset_image_bytes(source);
        EXPECT_EQ(0, memcmp(g->pixels, bytes.data(), bytes.size())) << "glyph " << c;
    }
    // The shell draws "&" from item 38 when the ampersand is flipped.
    auto* amp = static_cast<tbitmap*>(font.p->items[38]);
    // Counts the nonzero pixels; more than four shows that the glyph is not blank.
    int ink = 0;
    for (int32_t i = 0; i < amp->w * amp->h; i++)
        ink += amp->pixels[i] != 0;
    EXPECT_GT(ink, 4);
}

TEST_F(DataPod, CartridgesArePackedAsNamedImages) {
    // Every item from 3 onward has to be a full cartridge image whose name contains ".q6" and
    // whose code does not start with a zero byte.
    for (int32_t i = 3; i < data.p->count; i++) {
        SCOPED_TRACE("item " + std::to_string(i));
        tbuffer* f = file_at(data.p, i);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->length, CART_IMAGE_SIZE);
        EXPECT_NE(std::string(f->name).find(".q6"), std::string::npos);
        cart_ptr cart(tesk_create_qubi6_cart());
        load_qubi6_cart_32k(cart.c, f->data);
        EXPECT_NE(cart.c->code[0], 0);
    }

    tbuffer* head = file_at(data.p, 3);
    EXPECT_STREQ(head->name, "moth.q6");
    cart_ptr cart(tesk_create_qubi6_cart());
    load_qubi6_cart_32k(cart.c, head->data);
    EXPECT_NE(strstr(cart.c->code, "function _draw()"), nullptr);
    EXPECT_NE(strstr(cart.c->code, "spr(1+"), nullptr);
    // Sprite 1, which the code draws, is not blank.
    int ink = 0;
    // With 8 x 8 sprites, sprite 1 covers columns 8..15 of rows 0..7, which is 64 pixels, and more
    // than 20 of them must be inked.
    for (int32_t y = 0; y < 8; y++)
        for (int32_t x = 8; x < 16; x++)
            ink += cart.c->gfx->rows[y][x] != 0;
    EXPECT_GT(ink, 20);
}

} // namespace
