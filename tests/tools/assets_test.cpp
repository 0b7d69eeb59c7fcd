// The asset text sources: every source parses, and the palette, font and GUI pictures have
// the sizes and properties the player relies on; malformed sources are refused with a line.
#include "asset_text.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <set>
#include <string>
#include <vector>

namespace {

const asset_set& assets() {
    static asset_set set;
    static bool loaded = false;
    if (!loaded) {
        std::string error;
        loaded = load_asset_set(std::string(QUBI6_SOURCE_DIR) + "/assets", set, error);
        EXPECT_TRUE(loaded) << error;
    }
    return set;
}

uint32_t rgb_of(const asset_palette& p, int i) {
    return (uint32_t)p.rgb[i * 3] << 16 | (uint32_t)p.rgb[i * 3 + 1] << 8 | p.rgb[i * 3 + 2];
}

TEST(AssetPalette, ListsTheConsoleColoursAndTheSpecialEntries) {
    const asset_palette& p = assets().palette;
    for (int i = 0; i < 256; i++) {
        bool expected = i < 18 || (i >= 128 && i < 144) || i == 255;
        EXPECT_EQ(p.listed[i], expected) << "entry " << i;
    }
    EXPECT_EQ(rgb_of(p, 16), rgb_of(p, 0));
    EXPECT_EQ(rgb_of(p, 255), 0x49333bu);

    // The 32 console colours are told apart by nearest-colour matching, and the
    // transparent marker must not be mistaken for any of them.
    std::set<uint32_t> colours;
    for (int i = 0; i < 16; i++) {
        colours.insert(rgb_of(p, i));
        colours.insert(rgb_of(p, 128 + i));
    }
    EXPECT_EQ(colours.size(), 32u);
    EXPECT_EQ(colours.count(rgb_of(p, 17)), 0u);
}

TEST(AssetPalette, BrightnessOrderMatchesTheMenuDarkeningRanks) {
    // Rank of each colour from darkest (0) to brightest (15), as the adaptive tint uses it.
    const int col_to_b[16] = {0, 1, 3, 5, 4, 2, 11, 15, 7, 12, 13, 9, 8, 6, 10, 14};
    const asset_palette& p = assets().palette;
    std::vector<std::pair<int, int>> luma;
    for (int i = 0; i < 16; i++) {
        const uint8_t* c = &p.rgb[i * 3];
        luma.push_back({299 * c[0] + 587 * c[1] + 114 * c[2], i});
    }
    std::sort(luma.begin(), luma.end());
    for (int rank = 0; rank < 16; rank++) {
        EXPECT_EQ(col_to_b[luma[rank].second], rank) << "colour " << luma[rank].second;
        if (rank > 0) {
            EXPECT_GT(luma[rank].first, luma[rank - 1].first);
        }
    }
}

bool has_ink(const asset_image& g) {
    return std::any_of(g.pixels.begin(), g.pixels.end(), [](uint32_t v) { return v != 0; });
}

int ink_count(const asset_image& g) {
    return (int)std::count_if(g.pixels.begin(), g.pixels.end(), [](uint32_t v) { return v != 0; });
}

TEST(AssetFont, HasAllGlyphsAtTheAdvanceTheTextCodeExpects) {
    const asset_font& f = assets().font;
    ASSERT_NE(f.ink, 0u);
    for (int c = 0; c < 256; c++) {
        ASSERT_TRUE(f.defined[c]) << "glyph " << c;
        const asset_image& g = f.glyphs[c];
        // One pixel of spacing follows each glyph: 4 and 8 pixel advances, 6 pixel lines.
        EXPECT_EQ(g.w, c < 128 ? 3 : 7) << "glyph " << c;
        EXPECT_EQ(g.h, 5) << "glyph " << c;
        EXPECT_EQ(g.bpp, 8);
        EXPECT_EQ(g.pixels.size(), (size_t)g.w * g.h);
    }
}

TEST(AssetFont, GlyphsThePlayerReadsSpecially) {
    const asset_font& f = assets().font;
    // Rows 5-7 of glyph 0 become the flags, tab width and spare byte of the built-in
    // font's header: they must be empty.
    const asset_image& g0 = f.glyphs[0];
    for (int y = 5; y < std::min(g0.h, 8); y++)
        for (int x = 0; x < std::min(g0.w, 8); x++)
            EXPECT_EQ(g0.pixels[(size_t)y * g0.w + x], 0u);

    // The "&" option swaps pixels 0 and 2 of its first five rows; that must show.
    asset_image amp = f.glyphs[38];
    asset_image flipped = amp;
    for (int y = 0; y < 5; y++)
        std::swap(flipped.pixels[(size_t)y * amp.w], flipped.pixels[(size_t)y * amp.w + 2]);
    EXPECT_NE(amp.pixels, flipped.pixels);

    // Volume bar: 16 is a full cell, 18 the hollow cell shown while the sound is off.
    EXPECT_TRUE(has_ink(f.glyphs[18]));
    EXPECT_GT(ink_count(f.glyphs[16]), ink_count(f.glyphs[18]));
    EXPECT_NE(f.glyphs[16].pixels, f.glyphs['-'].pixels);

    // Text drawn with the font pod draws a line feed as a glyph before breaking the
    // line; tab and carriage return may ride along in the same texts.
    for (int c : {9, 10, 13})
        EXPECT_FALSE(has_ink(f.glyphs[c])) << "glyph " << c;
}

TEST(AssetFont, PrintableGlyphsAreDrawnAndDistinct) {
    const asset_font& f = assets().font;
    std::vector<std::pair<int, int>> ranges = {{33, 127}, {128, 256}, {16, 32}};
    for (auto [lo, hi] : ranges) {
        std::set<std::vector<uint32_t>> seen;
        for (int c = lo; c < hi; c++) {
            EXPECT_TRUE(has_ink(f.glyphs[c])) << "glyph " << c;
            EXPECT_TRUE(seen.insert(f.glyphs[c].pixels).second) << "glyph " << c << " repeats another";
        }
    }
    EXPECT_FALSE(has_ink(f.glyphs[' ']));
}

struct item_size {
    int first, last, w, h, bpp;
};

// Every GUI item the player draws or reads, with its size.
const item_size gui_items[] = {
    {2, 2, 40, 10, 8},        // logo
    {6, 6, 128, 128, 32},     // window and package icon
    {89, 89, 7, 7, 8},        // mouse pointer of the controls screen
    {145, 145, 160, 205, 32}, // PNG cartridge template
    {168, 175, 48, 32, 8},    // key configuration pictures
    {188, 188, 7, 7, 8},      // heart
    {212, 223, 12, 12, 8},    // loading spinner
    {226, 226, 15, 15, 8},    // devkit mouse icon
    {227, 227, 17, 15, 8},    // devkit keyboard icon
    {229, 244, 12, 12, 8},    // download spinner
    {245, 245, 7, 7, 8},      // menu pointer
    {246, 246, 100, 88, 8},   // controls picture
    {247, 248, 7, 7, 8},      // button indicator, up and held
    {249, 249, 144, 136, 32}, // TV frame
    {267, 267, 7, 5, 8},      // sound-off icon
};

TEST(AssetGui, EveryUsedItemIsPresentWithItsSize) {
    const auto& gui = assets().gui;
    ASSERT_EQ(gui.size(), 268u);
    std::set<int> drawn = {1, 4};
    for (const item_size& s : gui_items) {
        for (int i = s.first; i <= s.last; i++) {
            drawn.insert(i);
            const asset_gui_item& it = gui[i];
            ASSERT_EQ(it.kind, ASSET_IMAGE) << "item " << i;
            EXPECT_EQ(it.image.w, s.w) << "item " << i;
            EXPECT_EQ(it.image.h, s.h) << "item " << i;
            EXPECT_EQ(it.image.bpp, s.bpp) << "item " << i;
            EXPECT_EQ(it.image.pixels.size(), (size_t)s.w * s.h);
            EXPECT_TRUE(has_ink(it.image)) << "item " << i << " is blank";
        }
    }
    EXPECT_EQ(gui[1].kind, ASSET_PALETTE);
    EXPECT_EQ(gui[4].kind, ASSET_TEXT);
    EXPECT_FALSE(gui[4].text.empty());
    for (int i = 0; i < (int)gui.size(); i++) {
        EXPECT_EQ(gui[i].index, i);
        if (!drawn.count(i)) {
            EXPECT_EQ(gui[i].kind, ASSET_PLACEHOLDER) << "item " << i;
        }
    }
}

TEST(AssetGui, PicturesUseColoursThePlayerCanShow) {
    const auto& gui = assets().gui;
    ASSERT_EQ(gui.size(), 268u);
    for (const auto& it : gui) {
        if (it.kind != ASSET_IMAGE || it.image.bpp != 8) continue;
        for (uint32_t v : it.image.pixels)
            ASSERT_TRUE(v < 16 || (v >= 128 && v < 144)) << "item " << it.index << " uses colour " << v;
    }
    // The logo is drawn on the console page, whose pixels keep only the first 16 colours.
    for (uint32_t v : gui[2].image.pixels)
        EXPECT_LT(v, 16u);
    // The PNG cartridge template hides data in the low bits of every channel: it must be opaque.
    for (uint32_t v : gui[145].image.pixels)
        ASSERT_EQ(v >> 24, 0xffu);
}

TEST(AssetGui, AnimationFramesDiffer) {
    const auto& gui = assets().gui;
    ASSERT_EQ(gui.size(), 268u);
    const std::pair<int, int> runs[] = {{212, 223}, {229, 244}, {168, 175}};
    for (auto [first, last] : runs)
        for (int i = first; i < last; i++)
            EXPECT_NE(gui[i].image.pixels, gui[i + 1].image.pixels) << "items " << i << " and " << i + 1;
    EXPECT_NE(gui[247].image.pixels, gui[248].image.pixels);
}

TEST(AssetText, PicturesParseLegendsRectanglesArtAndCopies) {
    std::vector<asset_gui_item> items;
    std::string error;
    const char* src = "# two pictures\n"
                      "item 3 small\n"
                      "size 4 3\n"
                      "legend .=0 #=7 o=12\n"
                      "fill .\n"
                      "rect 1 1 3 2 o\n"
                      "art 0 0\n"
                      "#.#\n"
                      "end\n"
                      "item 5 big\n"
                      "size 4 4\n"
                      "depth 32\n"
                      "legend a=#102030 b=#40506080\n"
                      "art 0 0 2\n"
                      "ab\n"
                      "ba\n"
                      "end\n"
                      "item 7 copied\n"
                      "size 4 3\n"
                      "copy 3\n"
                      "item 9 title\n"
                      "text hello there\n";
    ASSERT_TRUE(parse_gui_items(src, items, error)) << error;
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].image.pixels, (std::vector<uint32_t>{7, 0, 7, 0, 0, 12, 12, 12, 0, 12, 12, 12}));
    EXPECT_EQ(items[1].image.pixels[0], 0xff102030u);
    EXPECT_EQ(items[1].image.pixels[2], 0x80405060u);
    EXPECT_EQ(items[1].image.pixels[5], 0xff102030u);
    EXPECT_EQ(items[2].image.pixels, items[0].image.pixels);
    EXPECT_EQ(items[3].kind, ASSET_TEXT);
    EXPECT_EQ(items[3].text, "hello there");
    EXPECT_EQ(asset_image_bytes(items[1].image)[0], 0x30);
    EXPECT_EQ(asset_image_bytes(items[1].image)[3], 0xff);
}

struct bad_source {
    const char* kind;
    const char* text;
    const char* error;
};

TEST(AssetText, MalformedSourcesAreRefusedWithTheirLine) {
    const bad_source cases[] = {
        {"palette", "0 #000000 black\n0 #ffffff white\n", "line 2: entry 0 listed twice"},
        {"palette", "256 #000000\n", "line 1: expected an index"},
        {"palette", "3 #12345\n", "line 1: colour must be"},
        {"font", "@ 41\n###\n", "line 1: height must come before"},
        {"font", "height 2\n@ 41 42\n### ###\n###\n", "line 4: expected 2 glyphs"},
        {"font", "height 2\n@ 41\n###\n##\n", "line 4: glyph rows differ"},
        {"font", "height 1\n@ 41\n#x#\n", "line 3: glyph pixels are"},
        {"font", "height 1\n@ 41\n###\n@ 41\n###\n", "line 4: glyph 41 defined twice"},
        {"font", "height 1\n@ 41\n", "line 2: the glyph row ends early"},
        {"gui", "size 3 3\n", "line 1: expected \"item N name\" first"},
        {"gui", "item 2 a\nfill .\n", "line 2: size must come before drawing"},
        {"gui", "item 2 a\nsize 2 2\nlegend .=0\nart 1 0\n..\nend\n", "line 5: art reaches outside"},
        {"gui", "item 2 a\nsize 2 2\nlegend .=0\nart\n..\n.\nend\n", "line 6: art rows must all have"},
        {"gui", "item 2 a\nsize 2 2\nart\n.x\nend\n", "line 4: character '.' is not in the legend"},
        {"gui", "item 2 a\nsize 2 2\nlegend .=300\nfill .\n", "line 4: legend value 300"},
        {"gui", "item 2 a\nsize 2 2\nlegend .=0\nart\n..\n", "line 4: art without \"end\""},
        {"gui", "item 2 a\nsize 2 2\nlegend .=0\nrect 1 1 0 0 .\n", "line 4: rectangle corners"},
        {"gui", "item 2 a\nsize 2 2\nitem 2 b\n", "line 3: item 2 defined twice"},
        {"gui", "item 2 a\nsize 2 2\ncopy 9\n", "line 3: copy of item 9"},
        {"gui", "item 2 a\nsize 2 2\nblink\n", "line 3: unknown command \"blink\""},
        {"gui", "item 2 a\ntext hi\nsize 2 2\n", "line 3: an item is either"},
    };
    for (const bad_source& c : cases) {
        std::string error;
        bool ok = true;
        std::string kind = c.kind;
        if (kind == "palette") {
            asset_palette p;
            ok = parse_palette(c.text, p, error);
        } else if (kind == "font") {
            asset_font f;
            ok = parse_font(c.text, f, error);
        } else {
            std::vector<asset_gui_item> items;
            ok = parse_gui_items(c.text, items, error);
        }
        EXPECT_FALSE(ok) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " gave: " << error;
    }
}

TEST(AssetText, LoadingNamesTheFileAtFault) {
    namespace fs = std::filesystem;
    fs::path root = fs::temp_directory_path() / ("qubi6_assets_" + std::to_string(getpid()));
    fs::remove_all(root);
    asset_set set;
    std::string error;
    EXPECT_FALSE(load_asset_set(root.string(), set, error));
    EXPECT_NE(error.find("palette.txt: cannot read"), std::string::npos) << error;

    fs::create_directories(root / "gui");
    std::ofstream(root / "palette.txt") << "0 #000000\n";
    std::ofstream(root / "font.txt") << "height 1\n@ 41\n#\n";
    std::ofstream(root / "gui" / "a.txt") << "item 3 fine\nsize 1 1\n";
    std::ofstream(root / "gui" / "b.txt") << "item 5 broken\nsize 1\n";
    EXPECT_FALSE(load_asset_set(root.string(), set, error));
    EXPECT_NE(error.find("b.txt: line 2: expected \"size W H\""), std::string::npos) << error;

    // The palette is item 1 and may not be drawn over by a picture.
    std::ofstream(root / "gui" / "b.txt") << "item 1 clash\nsize 1 1\n";
    EXPECT_FALSE(load_asset_set(root.string(), set, error));
    EXPECT_NE(error.find("b.txt: line 1: item 1 defined twice"), std::string::npos) << error;

    std::ofstream(root / "gui" / "b.txt") << "item 5 fine\nsize 1 1\n";
    ASSERT_TRUE(load_asset_set(root.string(), set, error)) << error;
    ASSERT_EQ(set.gui.size(), 6u);
    EXPECT_EQ(set.gui[0].kind, ASSET_PLACEHOLDER);
    EXPECT_EQ(set.gui[1].kind, ASSET_PALETTE);
    EXPECT_EQ(set.gui[3].kind, ASSET_IMAGE);
    EXPECT_EQ(set.gui[4].kind, ASSET_PLACEHOLDER);
    fs::remove_all(root);
}

} // namespace
