// The build-time generator of the help pages: reads the page sources under assets/help/
// (in name order) and writes them as the C++ table that the tools library prints from.
//
// usage: make_help_pages OUT.cpp HELP_FOLDER
//
// A source is a list of pages. Blank lines and lines starting with ";" are skipped.
//   page WORD [WORD ...]   starts a page reached by each of its words (case matters)
//   h TEXT                 heading (colour 14): the first gets the glyph 0x80 and a
//                          blank in front, further ones three blanks
//   s TEXT                 sub-heading (colour 6) with the glyph 0x80 and a blank in front
//   t TEXT / c / l / n     body text (6), code (7), topic lists (12), notes (13)
//   draw NAME              a picture here: circle, atan2, palette, fillp or glyphs
// The text starts after exactly one blank, so code keeps its indentation; a tag alone
// is an empty line. Texts are UTF-8: glyphs become the console's characters, and every
// line must fit the console's 32 columns (glyphs take two).
#include "tesk.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// The conversion writes into the buffer it is given, so it never allocates here; this
// stands in for the framework's allocator, which the generator does not link.
void* tesk_malloc(uint32_t size) {
    return malloc(size);
}

namespace {

struct page_line {
    std::string text;
    int colour = 6;
    int drawing = 0;
};

struct page {
    std::vector<std::string> words;
    std::vector<page_line> lines;
    int headings = 0;
};

constexpr int COLUMNS = 32;
const char* const drawing_names[] = {"", "circle", "atan2", "palette", "fillp", "glyphs"};

int columns_of(const std::string& text) {
    int n = 0;
    for (unsigned char c : text)
        n += c >= 0x80 ? 2 : 1;
    return n;
}

std::string console_text(const std::string& utf8) {
    std::string out(utf8.size() + 1, '\0');
    convert_escaped_to_glyphs_ex(utf8.c_str(), out.data(), 1);
    out.resize(strlen(out.c_str()));
    return out;
}

// Adds the pages of one source; false with a reason in error.
bool parse(const std::string& name, const std::string& text, std::vector<page>& pages, std::string& error) {
    std::istringstream in(text);
    std::string line;
    int number = 0;
    auto fail = [&](const std::string& why) {
        error = name + " line " + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        number++;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';') continue;
        std::string tag = line.substr(0, line.find(' '));
        std::string rest = line.size() > tag.size() ? line.substr(tag.size() + 1) : "";
        if (tag == "page") {
            page p;
            std::istringstream words(rest);
            for (std::string w; words >> w;)
                p.words.push_back(console_text(w));
            if (p.words.empty()) return fail("a page needs at least one word");
            pages.push_back(p);
            continue;
        }
        if (pages.empty()) return fail("text before the first page");
        page& p = pages.back();
        page_line out;
        if (tag == "draw") {
            auto* found = std::find(std::begin(drawing_names) + 1, std::end(drawing_names), rest);
            if (found == std::end(drawing_names)) return fail("unknown drawing \"" + rest + "\"");
            out.drawing = int(found - std::begin(drawing_names));
            out.colour = 0;
            p.lines.push_back(out);
            continue;
        }
        out.text = console_text(rest);
        if (tag == "h") {
            out.colour = 14;
            out.text = (p.headings++ ? "   " : "\x80 ") + out.text;
        } else if (tag == "s") {
            out.text = "\x80 " + out.text;
        } else if (tag == "c") {
            out.colour = 7;
        } else if (tag == "l") {
            out.colour = 12;
        } else if (tag == "n") {
            out.colour = 13;
        } else if (tag != "t") {
            return fail("unknown tag \"" + tag + "\"");
        }
        if (columns_of(out.text) > COLUMNS) return fail("longer than 32 columns: " + rest);
        p.lines.push_back(out);
    }
    return true;
}

// A C++ string literal: octal escapes for everything but plain printable characters,
// since they never run into the digits that follow.
std::string literal(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c >= 32 && c < 127 && c != '"' && c != '\\' && c != '?') {
            out += char(c);
        } else {
            char e[8];
            snprintf(e, sizeof e, "\\%03o", c);
            out += e;
        }
    }
    return out + "\"";
}

std::string generate(const std::vector<page>& pages) {
    std::string out = "// The help pages, generated from assets/help/ by make_help_pages: edit those.\n"
                      "#include \"tools.h\"\n\nnamespace {\n\n";
    for (size_t i = 0; i < pages.size(); i++) {
        out += "const char* const words_" + std::to_string(i) + "[] = {";
        for (size_t w = 0; w < pages[i].words.size(); w++)
            out += (w ? ", " : "") + literal(pages[i].words[w]);
        out += "};\n";
        if (pages[i].lines.empty()) continue;
        out += "const help_line lines_" + std::to_string(i) + "[] = {\n";
        for (const page_line& l : pages[i].lines)
            out += "    {" + literal(l.text) + ", " + std::to_string(l.colour) + ", " +
                   std::to_string(l.drawing) + "},\n";
        out += "};\n";
    }
    out += "\n} // namespace\n\nconst help_page help_pages[] = {\n";
    for (size_t i = 0; i < pages.size(); i++) {
        std::string n = std::to_string(i);
        out += "    {words_" + n + ", " + std::to_string(pages[i].words.size()) + ", " +
               (pages[i].lines.empty() ? "nullptr" : "lines_" + n) + ", " +
               std::to_string(pages[i].lines.size()) + "},\n";
    }
    out += "};\nconst int32_t help_page_count = " + std::to_string(pages.size()) + ";\n";
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: make_help_pages OUT.cpp HELP_FOLDER\n");
        return 2;
    }
    std::vector<std::filesystem::path> sources;
    for (const auto& entry : std::filesystem::directory_iterator(argv[2]))
        if (entry.path().extension() == ".txt") sources.push_back(entry.path());
    std::sort(sources.begin(), sources.end());

    std::vector<page> pages;
    for (const auto& path : sources) {
        std::ifstream f(path, std::ios::binary);
        std::stringstream text;
        text << f.rdbuf();
        std::string error;
        if (!f || !parse(path.filename().string(), text.str(), pages, error)) {
            fprintf(stderr, "make_help_pages: %s\n", error.empty() ? path.c_str() : error.c_str());
            return 1;
        }
    }
    if (pages.empty()) {
        fprintf(stderr, "make_help_pages: no pages under %s\n", argv[2]);
        return 1;
    }
    std::string code = generate(pages);
    // Written only when it changed, so that an unchanged table is not compiled again.
    std::ifstream old(argv[1], std::ios::binary);
    std::stringstream previous;
    previous << old.rdbuf();
    if (old && previous.str() == code) return 0;
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << code;
    return out ? 0 : 1;
}
