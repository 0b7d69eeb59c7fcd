// Readers of the text sources under assets/: the palette table, the glyph sheet of the
// console font and the picture art of the GUI pod, turned into plain pixel arrays that
// the data-file generator packs into pods.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// 256 RGB entries; `listed` marks the entries the table names (the rest stay black).
struct asset_palette {
    std::array<uint8_t, 768> rgb{};
    std::array<bool, 256> listed{};
};

// A picture: 8-bit pixels hold palette indices, 32-bit pixels 0xAARRGGBB.
struct asset_image {
    int32_t w = 0;
    int32_t h = 0;
    int32_t bpp = 8;
    std::vector<uint32_t> pixels;
};

// Glyphs of the font pod, by character code. Ink pixels hold `ink`, the rest 0.
struct asset_font {
    std::array<asset_image, 256> glyphs;
    std::array<bool, 256> defined{};
    uint32_t ink = 7;
};

enum asset_item_kind { ASSET_PLACEHOLDER, ASSET_IMAGE, ASSET_TEXT, ASSET_PALETTE };

// One slot of the GUI pod. Placeholders fill the indices nothing draws, because the
// pod's reader stops at a missing item.
struct asset_gui_item {
    int32_t index = -1;
    asset_item_kind kind = ASSET_PLACEHOLDER;
    std::string name;
    asset_image image;
    std::string text;
};

// Everything the data file's GUI and font pods are made from.
struct asset_set {
    asset_palette palette;
    asset_font font;
    std::vector<asset_gui_item> gui; // indexed by item number, 0 .. highest used
};

// Each parser reads one source text; on a fault it returns false with "line N: why" in
// `error` and leaves the output partly filled.
bool parse_palette(std::string_view text, asset_palette& out, std::string& error);
bool parse_font(std::string_view text, asset_font& out, std::string& error);
// Appends the items of one GUI source to `items`; a picture may start as a copy of any
// item already in `items`.
bool parse_gui_items(std::string_view text, std::vector<asset_gui_item>& items, std::string& error);

// Reads assets/palette.txt, assets/font.txt and every assets/gui/*.txt below `root`; the
// palette becomes GUI item 1 and unused indices become placeholders. Errors name the file.
bool load_asset_set(const std::string& root, asset_set& out, std::string& error);

// The pixel bytes as a bitmap stores them: one byte per 8-bit pixel, or each 32-bit
// pixel as a little-endian word.
std::vector<uint8_t> asset_image_bytes(const asset_image& image);
