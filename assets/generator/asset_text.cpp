// Readers of the palette table, the font's glyph sheet and the GUI pod's picture art.
#include "asset_text.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Walks a text line by line, counting lines for error messages.
struct line_reader {
    // The whole source text; the reader holds a view of it, so the text must outlive the reader
    // and every line it hands out.
    std::string_view text;
    // Offset of the next unread character; after the last line it may pass the text's size, which
    // next() treats as the end.
    size_t pos = 0;
    // Number of the line last returned, counted from 1, for "line N" messages.
    int line = 0;

    // Hands out the next line without its newline and with trailing '\r', blanks and tabs cut off,
    // so CRLF sources read like LF ones. A text ending in '\n' yields no empty last line: for
    // "a\n" the first call leaves pos at 2, the text's size, and the second call returns false.
    bool next(std::string_view& out) {
        if (pos >= text.size()) return false;
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        out = text.substr(pos, end - pos);
        pos = end + 1;
        line++;
        while (!out.empty() && (out.back() == '\r' || out.back() == ' ' || out.back() == '\t'))
            out.remove_suffix(1);
        return true;
    }
};

// Splits on runs of blanks and tabs, so "fill   a" gives two words and a blank line gives none.
std::vector<std::string_view> split_words(std::string_view s) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
            i++;
        size_t start = i;
        while (i < s.size() && s[i] != ' ' && s[i] != '\t')
            i++;
        if (i > start) words.push_back(s.substr(start, i - start));
    }
    return words;
}

// The text after the first `skip` words, blanks trimmed.
std::string_view rest_after(std::string_view s, int skip) {
    size_t i = 0;
    for (int k = 0; k < skip; k++) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
            i++;
        while (i < s.size() && s[i] != ' ' && s[i] != '\t')
            i++;
    }
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        i++;
    return s.substr(i);
}

bool is_comment_or_blank(std::string_view s) {
    size_t i = s.find_first_not_of(" \t");
    return i == std::string_view::npos || s[i] == '#';
}

// The whole word must be a number: from_chars must consume every character, so "12a", "+5" and an
// empty word are refused. A leading '-' parses, but lo then rejects it whenever lo is 0 or more.
// out is left untouched on failure.
bool parse_int(std::string_view s, int base, int lo, int hi, int& out) {
    int v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v, base);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || v < lo || v > hi) return false;
    out = v;
    return true;
}

// "#rrggbb" gives an opaque colour, "#rrggbbaa" one with its own alpha; 0xAARRGGBB.
bool parse_colour(std::string_view s, uint32_t& out) {
    if (s.size() != 7 && s.size() != 9) return false;
    if (s[0] != '#') return false;
    uint32_t v = 0;
    for (size_t i = 1; i < s.size(); i++) {
        char c = s[i];
        int d = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        if (d < 0) return false;
        v = v << 4 | (uint32_t)d;
    }
    out = s.size() == 7 ? 0xff000000u | v : (v >> 8) | (v & 0xffu) << 24;
    return true;
}

// Always returns false, so a parser can report and leave with one "return fail(...)".
bool fail(std::string& error, int line, const std::string& why) {
    error = "line " + std::to_string(line) + ": " + why;
    return false;
}

} // namespace

// Each line is "INDEX #rrggbb"; words after the colour are ignored. Entries may come in any order,
// and those never named stay as they were in out.
bool parse_palette(std::string_view text, asset_palette& out, std::string& error) {
    line_reader in{text};
    std::string_view line;
    while (in.next(line)) {
        if (is_comment_or_blank(line)) continue;
        auto words = split_words(line);
        int index = 0;
        uint32_t colour = 0;
        if (words.size() < 2 || !parse_int(words[0], 10, 0, 255, index))
            return fail(error, in.line, "expected an index 0..255 and a colour");
        // parse_colour also takes "#rrggbbaa", so the size test keeps the palette to opaque
        // six-digit colours.
        if (!parse_colour(words[1], colour) || words[1].size() != 7)
            return fail(error, in.line, "colour must be #rrggbb");
        if (out.listed[index])
            return fail(error, in.line, "entry " + std::to_string(index) + " listed twice");
        out.listed[index] = true;
        // Entry i fills rgb[3i..3i+2] as red, green, blue; entry 2 with #102030 sets rgb[6]=0x10,
        // rgb[7]=0x20, rgb[8]=0x30. The colour's top byte, 0xff from parse_colour, is dropped.
        out.rgb[index * 3] = (uint8_t)(colour >> 16);
        out.rgb[index * 3 + 1] = (uint8_t)(colour >> 8);
        out.rgb[index * 3 + 2] = (uint8_t)colour;
    }
    return true;
}

// Reads "height H" and "ink N" settings, then glyph rows: a header "@ 41 42" followed by H lines,
// each holding one cell per code, with '#' for ink and '.' for blank. Ink is applied as each row
// is read, so a later "ink" line recolours only the glyphs after it.
bool parse_font(std::string_view text, asset_font& out, std::string& error) {
    line_reader in{text};
    std::string_view line;
    int height = 0;
    while (in.next(line)) {
        if (is_comment_or_blank(line)) continue;
        auto words = split_words(line);
        // words is never empty here, because blank and comment lines were skipped above.
        if (words[0] == "height") {
            if (words.size() != 2 || !parse_int(words[1], 10, 1, 8, height))
                return fail(error, in.line, "height must be 1..8");
            continue;
        }
        if (words[0] == "ink") {
            int ink = 0;
            if (words.size() != 2 || !parse_int(words[1], 10, 1, 255, ink))
                return fail(error, in.line, "ink must be 1..255");
            out.ink = (uint32_t)ink;
            continue;
        }
        if (words[0] != "@")
            return fail(error, in.line, "expected height, ink or a glyph row header \"@ codes\"");
        // The header needs a height to know how many of the following lines belong to it.
        if (height == 0) return fail(error, in.line, "height must come before the glyphs");
        std::vector<int> codes;
        for (size_t i = 1; i < words.size(); i++) {
            int code = 0;
            if (words[i].size() != 2 || !parse_int(words[i], 16, 0, 255, code))
                return fail(error, in.line, "glyph codes are two hex digits");
            // A code may be defined once across the whole file: out.defined covers earlier rows,
            // the count covers earlier codes in this header.
            if (out.defined[code] || std::count(codes.begin(), codes.end(), code))
                return fail(error, in.line, "glyph " + std::string(words[i]) + " defined twice");
            codes.push_back(code);
        }
        if (codes.empty()) return fail(error, in.line, "a glyph row header needs codes");
        // Later messages about the glyph cells point at this header or at header_line + 1 + r, the
        // r-th row below it.
        int header_line = in.line;
        std::vector<std::vector<std::string_view>> rows;
        for (int r = 0; r < height; r++) {
            // The H lines are taken raw: a blank or '#' comment line in the middle counts as a row
            // and then fails the cell count.
            if (!in.next(line)) return fail(error, header_line, "the glyph row ends early");
            auto cells = split_words(line);
            if (cells.size() != codes.size())
                return fail(error, in.line,
                            "expected " + std::to_string(codes.size()) + " glyphs on this row");
            rows.push_back(cells);
        }
        for (size_t g = 0; g < codes.size(); g++) {
            asset_image& glyph = out.glyphs[codes[g]];
            // The first row's cell sets the glyph's width; every later row must match it, and at
            // most 8 is allowed.
            glyph.w = (int32_t)rows[0][g].size();
            glyph.h = height;
            glyph.bpp = 8;
            if (glyph.w > 8) return fail(error, header_line, "glyphs are at most 8 wide");
            glyph.pixels.assign((size_t)glyph.w * height, 0);
            for (int r = 0; r < height; r++) {
                std::string_view cell = rows[r][g];
                if ((int32_t)cell.size() != glyph.w)
                    return fail(error, header_line + 1 + r, "glyph rows differ in width");
                for (int x = 0; x < glyph.w; x++) {
                    if (cell[x] != '#' && cell[x] != '.')
                        return fail(error, header_line + 1 + r, "glyph pixels are # or .");
                    glyph.pixels[(size_t)r * glyph.w + x] = cell[x] == '#' ? out.ink : 0;
                }
            }
            // A glyph is marked defined only once all of its rows have passed, so a failed glyph
            // can be written again without the "defined twice" fault.
            out.defined[codes[g]] = true;
        }
    }
    return true;
}

namespace {

// The picture being built by one item block.
struct picture_state {
    // Points into the item vector; it is set again after each push_back, which may move the
    // vector's elements.
    asset_gui_item* item = nullptr;
    // w stays 0 until a "size" line; depth defaults to 8 and can change only before the canvas
    // exists.
    int w = 0, h = 0, depth = 8;
    bool canvas = false;
    // Legend values are kept as text per character and parsed only when a pixel uses them, so
    // their meaning follows the depth in force at drawing time.
    std::array<std::string, 256> legend;

    // Allocates the zero-filled canvas once, on the first drawing command, and fixes the item's
    // size and depth. Only a missing "size" makes it fail.
    bool start_canvas(std::string& why) {
        if (canvas) return true;
        if (w == 0) {
            why = "size must come before drawing";
            return false;
        }
        item->kind = ASSET_IMAGE;
        item->image.w = w;
        item->image.h = h;
        item->image.bpp = depth;
        item->image.pixels.assign((size_t)w * h, 0);
        canvas = true;
        return true;
    }

    // In a 32-bit picture legend values are colours as parse_colour reads them, so "#ff0000"
    // becomes 0xffff0000. In an 8-bit picture they are palette indices 0..255.
    bool value_of(unsigned char c, uint32_t& v, std::string& why) const {
        const std::string& s = legend[c];
        if (s.empty()) {
            why = std::string("character '") + (char)c + "' is not in the legend";
            return false;
        }
        if (depth == 32) {
            if (!parse_colour(s, v)) {
                why = "legend value " + s + " is not #rrggbb or #rrggbbaa";
                return false;
            }
            return true;
        }
        int n = 0;
        if (!parse_int(s, 10, 0, 255, n)) {
            why = "legend value " + s + " is not a colour number 0..255";
            return false;
        }
        v = (uint32_t)n;
        return true;
    }

    // No bounds check: rect ranges and the art limits keep x and y inside the canvas before any
    // put.
    void put(int x, int y, uint32_t v) { item->image.pixels[(size_t)y * w + x] = v; }
};

} // namespace

// Items from several sources share one vector, so the duplicate checks and "copy" reach items from
// earlier files too. A block runs from its "item" line to the next one or the end of the text.
bool parse_gui_items(std::string_view text, std::vector<asset_gui_item>& items, std::string& error) {
    line_reader in{text};
    std::string_view line;
    picture_state pic;
    // SIZE_MAX marks that no "item" line has been read yet.
    size_t current = SIZE_MAX;
    std::string why;

    // Closes the block being read: a picture with a size but no drawing is blank.
    auto finish = [&]() {
        // A block with a size but no drawing still gets a zero-filled canvas. start_canvas cannot
        // fail here, since pic.w > 0 is tested first. A block with neither size nor text stays a
        // placeholder.
        if (current != SIZE_MAX && pic.w > 0 && !pic.canvas) pic.start_canvas(why);
        current = SIZE_MAX;
    };

    while (in.next(line)) {
        if (is_comment_or_blank(line)) continue;
        auto words = split_words(line);
        std::string_view cmd = words[0];
        if (cmd == "item") {
            finish();
            int index = 0;
            if (words.size() < 2 || !parse_int(words[1], 10, 0, 65535, index))
                return fail(error, in.line, "expected \"item N name\"");
            for (const auto& it : items)
                if (it.index == index)
                    return fail(error, in.line, "item " + std::to_string(index) + " defined twice");
            asset_gui_item item;
            item.index = index;
            // The name is everything after "item N", inner blanks kept.
            item.name = std::string(rest_after(line, 2));
            items.push_back(std::move(item));
            current = items.size() - 1;
            pic = picture_state();
            pic.item = &items[current];
            continue;
        }
        if (current == SIZE_MAX) return fail(error, in.line, "expected \"item N name\" first");
        pic.item = &items[current];
        asset_gui_item& item = items[current];

        if (cmd == "text") {
            if (pic.w > 0) return fail(error, in.line, "an item is either a picture or a text");
            item.kind = ASSET_TEXT;
            item.text = std::string(rest_after(line, 1));
            continue;
        }
        if (item.kind == ASSET_TEXT) return fail(error, in.line, "an item is either a picture or a text");
        if (cmd == "size") {
            if (pic.canvas || pic.w > 0) return fail(error, in.line, "size given twice");
            if (words.size() != 3 || !parse_int(words[1], 10, 1, 4096, pic.w) ||
                !parse_int(words[2], 10, 1, 4096, pic.h))
                return fail(error, in.line, "expected \"size W H\" with sides 1..4096");
        } else if (cmd == "depth") {
            if (pic.canvas) return fail(error, in.line, "depth must come before drawing");
            if (words.size() != 2 || (words[1] != "8" && words[1] != "32"))
                return fail(error, in.line, "depth is 8 or 32");
            pic.depth = words[1] == "8" ? 8 : 32;
        } else if (cmd == "legend") {
            for (size_t i = 1; i < words.size(); i++) {
                std::string_view t = words[i];
                if (t.size() < 3 || t[1] != '=') return fail(error, in.line, "legend entries are c=value");
                // "c=value" sets the value of character c, and a later entry for the same
                // character replaces the earlier one. The size test needs a non-empty value.
                pic.legend[(unsigned char)t[0]] = std::string(t.substr(2));
            }
        } else if (cmd == "copy") {
            int from = 0;
            if (words.size() != 2 || !parse_int(words[1], 10, 0, 65535, from))
                return fail(error, in.line, "expected \"copy N\"");
            const asset_gui_item* src = nullptr;
            // Only an image that is already complete or in progress counts; indices are unique, so
            // at most one item matches.
            for (const auto& it : items)
                if (it.index == from && it.kind == ASSET_IMAGE) src = &it;
            if (!src)
                return fail(error, in.line,
                            "copy of item " + std::to_string(from) + ", which is not a picture above");
            // The copy's size and depth must be set before "copy"; the source's pixels then
            // replace the whole canvas, and later drawing paints over them.
            if (!pic.start_canvas(why)) return fail(error, in.line, why);
            if (src->image.w != pic.w || src->image.h != pic.h || src->image.bpp != pic.depth)
                return fail(error, in.line, "copy of a picture of another size or depth");
            std::vector<uint32_t> pixels = src->image.pixels;
            item.image.pixels = std::move(pixels);
        } else if (cmd == "fill" || cmd == "rect") {
            // The defaults cover the whole canvas, which is what "fill" uses.
            int x0 = 0, y0 = 0, x1 = pic.w - 1, y1 = pic.h - 1;
            // cw is the position of the colour character: word 1 for "fill c", word 5 for "rect x0
            // y0 x1 y1 c".
            size_t cw = cmd == "fill" ? 1 : 5;
            if (words.size() != cw + 1 || words[cw].size() != 1)
                return fail(error, in.line,
                            cmd == "fill" ? "expected \"fill c\"" : "expected \"rect x0 y0 x1 y1 c\"");
            if (!pic.start_canvas(why)) return fail(error, in.line, why);
            // Passing x0 and y0 as the lower bounds forces x1 >= x0 and y1 >= y0. "rect 2 3 5 4 a"
            // on an 8x8 picture fills columns 2..5 of rows 3..4, which is 8 pixels.
            if (cmd == "rect" &&
                (!parse_int(words[1], 10, 0, pic.w - 1, x0) || !parse_int(words[2], 10, 0, pic.h - 1, y0) ||
                 !parse_int(words[3], 10, x0, pic.w - 1, x1) || !parse_int(words[4], 10, y0, pic.h - 1, y1)))
                return fail(error, in.line,
                            "rectangle corners must lie inside the picture, first corner top-left");
            uint32_t v = 0;
            if (!pic.value_of((unsigned char)words[cw][0], v, why)) return fail(error, in.line, why);
            for (int y = y0; y <= y1; y++)
                for (int x = x0; x <= x1; x++)
                    pic.put(x, y, v);
        } else if (cmd == "art") {
            // Without X Y the art starts at the top-left corner; each art character becomes a
            // scale-by-scale block.
            int ax = 0, ay = 0, scale = 1;
            if ((words.size() != 1 && words.size() != 3 && words.size() != 4) ||
                (words.size() >= 3 &&
                 (!parse_int(words[1], 10, 0, 4095, ax) || !parse_int(words[2], 10, 0, 4095, ay))) ||
                (words.size() == 4 && !parse_int(words[3], 10, 1, 64, scale)))
                return fail(error, in.line, "expected \"art\", \"art X Y\" or \"art X Y SCALE\"");
            if (!pic.start_canvas(why)) return fail(error, in.line, why);
            int art_line = in.line, row = 0, width = -1;
            bool ended = false;
            // Art rows are taken raw until a line reading exactly "end". Blank and '#' lines are
            // not skipped: a blank row fails the width test, and a row starting with '#' is read
            // as pixels.
            while (in.next(line)) {
                if (line == "end") {
                    ended = true;
                    break;
                }
                if (width < 0) width = (int)line.size();
                if ((int)line.size() != width || width == 0)
                    return fail(error, in.line, "art rows must all have the same width");
                // Checked before each row is drawn. With "art 2 1 3" and 4-wide rows on a 16x10
                // picture, 2+4*3=14 fits. Row 2 needs 1+3*3=10 and fits; row 3 would need 13 and
                // fails. Rows drawn before a fault stay in the canvas.
                if (ax + width * scale > pic.w || ay + (row + 1) * scale > pic.h)
                    return fail(error, in.line, "art reaches outside the picture");
                for (int x = 0; x < width; x++) {
                    uint32_t v = 0;
                    if (!pic.value_of((unsigned char)line[x], v, why)) return fail(error, in.line, why);
                    for (int sy = 0; sy < scale; sy++)
                        for (int sx = 0; sx < scale; sx++)
                            pic.put(ax + x * scale + sx, ay + row * scale + sy, v);
                }
                row++;
            }
            // A missing "end" is reported at the "art" line, not at the end of the text.
            if (!ended) return fail(error, art_line, "art without \"end\"");
        } else {
            return fail(error, in.line, "unknown command \"" + std::string(cmd) + "\"");
        }
    }
    // Closes the last block, which has no following "item" line to do it.
    finish();
    return true;
}

namespace {

bool read_file(const std::filesystem::path& path, std::string& out) {
    // Binary mode keeps '\r' bytes; line_reader strips them.
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::ostringstream s;
    s << f.rdbuf();
    out = s.str();
    return true;
}

} // namespace

bool load_asset_set(const std::string& root, asset_set& out, std::string& error) {
    namespace fs = std::filesystem;
    fs::path base(root);
    std::string text, why;
    // Cleared first, so a failed load leaves nothing from an earlier set.
    out = asset_set();
    auto refuse = [&](const fs::path& path, const std::string& reason) {
        error = path.string() + ": " + reason;
        return false;
    };

    fs::path palette_path = base / "palette.txt";
    if (!read_file(palette_path, text)) return refuse(palette_path, "cannot read");
    if (!parse_palette(text, out.palette, why)) return refuse(palette_path, why);

    fs::path font_path = base / "font.txt";
    if (!read_file(font_path, text)) return refuse(font_path, "cannot read");
    if (!parse_font(text, out.font, why)) return refuse(font_path, why);

    std::vector<fs::path> sources;
    std::error_code ec;
    // With an error code the iterator ends at once instead of throwing; the failure is checked
    // after the loop.
    for (const auto& entry : fs::directory_iterator(base / "gui", ec))
        if (entry.path().extension() == ".txt") sources.push_back(entry.path());
    if (ec) return refuse(base / "gui", "cannot list");
    // Sorting the paths fixes the reading order, and with it which source a "defined twice" fault
    // names.
    std::sort(sources.begin(), sources.end());

    std::vector<asset_gui_item> items;
    asset_gui_item palette_item;
    // The palette is seeded as item 1 before any source is read, so a source that defines item 1
    // fails as a duplicate.
    palette_item.index = 1;
    palette_item.kind = ASSET_PALETTE;
    palette_item.name = "palette";
    items.push_back(palette_item);
    for (const auto& path : sources) {
        if (!read_file(path, text)) return refuse(path, "cannot read");
        if (!parse_gui_items(text, items, why)) return refuse(path, why);
    }

    // highest is at least 1 because of the palette item, so gui has at least two slots, and slot 0
    // is a placeholder unless a source defines item 0.
    int highest = 0;
    for (const auto& it : items)
        highest = std::max(highest, it.index);
    out.gui.assign((size_t)highest + 1, asset_gui_item());
    for (int i = 0; i <= highest; i++)
        out.gui[i].index = i;
    // Indices are unique, so each item lands in its own slot and overwrites only a placeholder.
    for (auto& it : items)
        out.gui[it.index] = std::move(it);
    return true;
}

std::vector<uint8_t> asset_image_bytes(const asset_image& image) {
    std::vector<uint8_t> bytes;
    // A 32-bit pixel 0xAARRGGBB becomes the bytes BB, GG, RR, AA, low byte first. An 8-bit pixel
    // keeps only its low byte.
    bytes.reserve(image.pixels.size() * (image.bpp == 32 ? 4 : 1));
    for (uint32_t p : image.pixels) {
        if (image.bpp == 32) {
            for (int k = 0; k < 4; k++)
                bytes.push_back((uint8_t)(p >> (8 * k)));
        } else {
            bytes.push_back((uint8_t)p);
        }
    }
    return bytes;
}
