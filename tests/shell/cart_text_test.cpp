// The text cartridge format: exact header, section line layouts, round trips, the
// reader's error codes and its tolerance of old and short input.
#include "shell.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string write_cart(qubi6_cart* c) {
    tbuffer* s = tesk_create_buffer(0);
    EXPECT_EQ(tesk_save_qubi6_cart_to_file(c, s, 0), 0);
    std::string text((const char*)s->data, (size_t)s->length);
    tesk_destroy_buffer(s);
    return text;
}

qubi6_cart* read_cart(const std::string& text) {
    tbuffer* s = tesk_create_buffer((uint32_t)text.size());
    tesk_fwrite(text.data(), 1, (int32_t)text.size(), s);
    s->position = 0;
    qubi6_cart* c = tesk_load_qubi6_cart_from_file(s, 0);
    tesk_destroy_buffer(s);
    return c;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

const std::string header = "qubi-6 cartridge // qubi6.example.org\nversion 41\n";

// Every field that the format carries, compared.
void expect_same_cart(const qubi6_cart* a, const qubi6_cart* b) {
    EXPECT_STREQ(a->code, b->code);
    for (int y = 0; y < 128; y++)
        ASSERT_EQ(memcmp(a->gfx->rows[y], b->gfx->rows[y], 128), 0) << "gfx row " << y;
    for (int y = 0; y < 32; y++)
        ASSERT_EQ(memcmp(a->map->rows[y], b->map->rows[y], 128), 0) << "map row " << y;
    ASSERT_EQ(!a->label, !b->label);
    for (int y = 0; a->label && y < 128; y++)
        ASSERT_EQ(memcmp(a->label->rows[y], b->label->rows[y], 128), 0) << y;
    EXPECT_EQ(memcmp(a->gfx_flags, b->gfx_flags, sizeof a->gfx_flags), 0);
    EXPECT_EQ(memcmp(a->sfx, b->sfx, sizeof a->sfx), 0);
    EXPECT_EQ(memcmp(a->patterns, b->patterns, sizeof a->patterns), 0);
    EXPECT_EQ(memcmp(a->pattern_flags, b->pattern_flags, sizeof a->pattern_flags), 0);
    EXPECT_EQ(memcmp(a->change_mask, b->change_mask, sizeof a->change_mask), 0);
    ASSERT_EQ(a->num_meta, b->num_meta);
    for (int i = 0; i < a->num_meta; i++) {
        ASSERT_EQ(a->meta[i]->length, b->meta[i]->length);
        EXPECT_EQ(memcmp(a->meta[i]->data, b->meta[i]->data, (size_t)a->meta[i]->length), 0);
    }
}

qubi6_cart* full_cart() {
    qubi6_cart* c = tesk_create_qubi6_cart();
    const char code[] = "-- hi\n\x80\x9a\xcc\xfe A=1\n\x10\x1f\x7f\x01\x0f\n\tprint(\"ok\")\n";
    strcpy(c->code, code);
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++)
            c->gfx->rows[y][x] = (uint8_t)((x * 7 + y) & 15);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 128; x++)
            c->map->rows[y][x] = (uint8_t)(x + y * 3);
    c->label = tesk_create_bitmap(128, 128, 8);
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++)
            c->label->rows[y][x] = (uint8_t)((x & 16 ? 128 : 0) + ((x + y) & 15));
    for (int i = 0; i < 256; i++)
        c->gfx_flags[i] = (i * 37) & 0xff;
    for (int i = 0; i < 64; i++) {
        sfx_record& s = c->sfx[i];
        s.filters = (i * 6) & 0xfe;
        s.editor_mode = i & 1;
        s.speed = i + 1;
        s.loop_start = i / 2;
        s.loop_end = i;
        for (int n = 0; n < 32; n++) {
            s.notes[n] = {(i + n) & 63, n & 7, (n + 1) & 7, (i + 2 * n) & 7, (n % 3 == 0) ? 0x80 : 0};
        }
        for (int ch = 0; ch < 4; ch++)
            c->patterns[i].sfx[ch] = (i + ch * 20) & 127;
        c->pattern_flags[i] = i & 15;
    }
    for (int i = 0; i < CHANGE_MASK_SIZE; i++)
        c->change_mask[i] = (uint8_t)(i * 13);
    return c;
}

TEST(CartText, NewObjectIsTheHeaderAlone) {
    qubi6_cart* c = tesk_create_qubi6_cart();
    std::string text = write_cart(c);
    EXPECT_EQ(text, header);
    qubi6_cart* back = read_cart(text);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(qstate.cart_load_error, 0);
    EXPECT_EQ(back->cart_version, 41);
    expect_same_cart(c, back);
    tesk_destroy_qubi6_cart(c);
    tesk_destroy_qubi6_cart(back);
}

TEST(CartText, EverySectionRoundTrips) {
    qubi6_cart* c = full_cart();
    std::string text = write_cart(c);
    // Section layouts: header line, then the rows and their widths.
    std::vector<std::string> lines = lines_of(text);
    struct {
        const char* name;
        size_t rows, width;
    } sections[] = {{"__gfx__", 128, 128},       {"__label__", 128, 128}, {"__gff__", 2, 256},
                    {"__map__", 32, 256},        {"__sfx__", 64, 168},    {"__music__", 64, 11},
                    {"__change_mask__", 1, 4288}};
    for (auto s : sections) {
        auto at = std::find(lines.begin(), lines.end(), s.name);
        ASSERT_NE(at, lines.end()) << s.name;
        for (size_t r = 1; r <= s.rows; r++)
            ASSERT_EQ(at[(long)r].size(), s.width) << s.name << " row " << r;
    }
    EXPECT_EQ(text.compare(0, header.size(), header), 0);

    qubi6_cart* back = read_cart(text);
    ASSERT_NE(back, nullptr);
    expect_same_cart(c, back);
    EXPECT_EQ(write_cart(back), text);
    tesk_destroy_qubi6_cart(c);
    tesk_destroy_qubi6_cart(back);
}

TEST(CartText, OnlyTheLastSoundEffectChanged) {
    qubi6_cart* c = tesk_create_qubi6_cart();
    c->sfx[63].filters = 0x1a;
    std::string text = write_cart(c);
    std::vector<std::string> lines = lines_of(text);
    ASSERT_EQ(lines.size(), 2u + 1u + 64u);
    EXPECT_EQ(lines[2], "__sfx__");
    EXPECT_EQ(lines[3].substr(0, 8), "00010000");
    EXPECT_EQ(lines[4].substr(0, 8), "00100000");
    EXPECT_EQ(lines[66].substr(0, 8), "1a100000");
    qubi6_cart* back = read_cart(text);
    EXPECT_EQ(back->sfx[63].filters, 0x1a);
    expect_same_cart(c, back);
    tesk_destroy_qubi6_cart(c);
    tesk_destroy_qubi6_cart(back);
}

TEST(CartText, ShortOddAndOldInput) {
    std::string gfx =
        header + "__gfx__\n" + std::string(128, '1') + "\n" + "2f\n" + std::string(128, 'A') + "\n";
    std::string map = "__map__\n";
    for (int r = 0; r < 70; r++)
        map += std::string(256, r < 64 ? '0' : '3') + "\n";
    qubi6_cart* c = read_cart(gfx + map + "##end_q6\n__gff__\n" + std::string(256, '1') + "\n");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->gfx->rows[0][127], 1);
    EXPECT_EQ(c->gfx->rows[1][0], 2);
    EXPECT_EQ(c->gfx->rows[1][1], 15);
    EXPECT_EQ(c->gfx->rows[1][2], 0);
    EXPECT_EQ(c->gfx->rows[2][5], 0); // upper-case digits
    EXPECT_EQ(c->gfx->rows[3][0], 0);
    EXPECT_EQ(c->map->rows[63][0], 0); // rows past 63 ignored
    EXPECT_EQ(c->gfx_flags[0], 0);     // after the end marker
    tesk_destroy_qubi6_cart(c);

    // Version 2: one digit a flag, no flag column in the music, 0 ids silent.
    std::string old = "qubi-6 cartridge\nversion 2\n__gff__\n";
    for (int i = 0; i < 128; i++)
        old += "0123456789abcdef"[i & 15];
    old += "\n__music__\n00410243\n01\n";
    c = read_cart(old);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->cart_version, 2);
    EXPECT_EQ(c->gfx_flags[15], 15);
    EXPECT_EQ(c->gfx_flags[17], 1);
    EXPECT_EQ(c->pattern_flags[0], 0);
    EXPECT_EQ(c->patterns[0].sfx[0], 65);
    EXPECT_EQ(c->patterns[0].sfx[1], 0x41);
    EXPECT_EQ(c->patterns[0].sfx[2], 0x02);
    EXPECT_EQ(c->patterns[0].sfx[3], 0x43);
    EXPECT_EQ(c->patterns[1].sfx[0], 1);
    EXPECT_EQ(c->patterns[1].sfx[1], 66); // short line: the rest stays
    tesk_destroy_qubi6_cart(c);

    // Short sound-effect line, custom bits, and the change mask line left empty.
    c = read_cart(header + "__sfx__\n0120\n010203040c3d\n__change_mask__\n\n");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->sfx[0].speed, 0x20);
    EXPECT_EQ(c->sfx[0].loop_start, 0);
    EXPECT_EQ(c->sfx[0].filters, 0);
    EXPECT_EQ(c->sfx[0].editor_mode, 1);
    EXPECT_EQ(c->sfx[1].notes[0].pitch, 0x0c);
    EXPECT_EQ(c->sfx[1].notes[0].waveform, 3);
    EXPECT_EQ(c->sfx[1].notes[0].custom, 0);
    EXPECT_EQ(c->sfx[2].speed, 16);
    for (uint8_t b : c->change_mask)
        ASSERT_EQ(b, 0);
    tesk_destroy_qubi6_cart(c);
    c = read_cart(header + "__sfx__\n00000000" + "3b9c0\n");
    EXPECT_EQ(c->sfx[0].notes[0].pitch, 0x3b);
    EXPECT_EQ(c->sfx[0].notes[0].waveform, 1);
    EXPECT_EQ(c->sfx[0].notes[0].volume, 4);
    EXPECT_EQ(c->sfx[0].notes[0].effect, 0);
    EXPECT_EQ(c->sfx[0].notes[0].custom, 0x80);
    tesk_destroy_qubi6_cart(c);
}

TEST(CartText, ErrorCodes) {
    struct {
        std::string text;
        bool read;
        int32_t code;
    } cases[] = {
        {"qubi-6 cartridge // x\nversion 42\n", false, 1},
        {"qubi-6 cartridge // x\nversion 41\n", true, 0},
        {"cartridge\nversion 1\n", false, 0},
        {"   qubi-6 cartridge\nversion 5\n", true, 0},
        {"", false, 0},
    };
    for (auto& t : cases) {
        qstate.cart_load_error = 7;
        qubi6_cart* c = read_cart(t.text);
        EXPECT_EQ(c != nullptr, t.read) << t.text;
        EXPECT_EQ(qstate.cart_load_error, t.code) << t.text;
        tesk_destroy_qubi6_cart(c);
    }
    tconfig.accept_future = 1;
    qubi6_cart* c = read_cart("qubi-6 cartridge\nversion 42\n");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->cart_version, 42);
    tesk_destroy_qubi6_cart(c);
    tconfig.accept_future = 0;

    // 65535 characters of code, counting the line feeds between lines, read; one more does not.
    std::string code;
    while (code.size() < 65535)
        code += std::string(99, 'x') + "\n";
    code.resize(65535);
    c = read_cart(header + "__lua__\n" + code + "\n");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(strlen(c->code), 65535u);
    EXPECT_EQ(c->code, code);
    tesk_destroy_qubi6_cart(c);
    c = read_cart(header + "__lua__\n" + code + "y\n");
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(qstate.cart_load_error, 2);

    // Headerless streams are sections from the first line on.
    tbuffer* s = tesk_create_buffer(0);
    std::string bare = "__lua__\nprint(2)\n";
    tesk_fwrite(bare.data(), 1, (int32_t)bare.size(), s);
    s->position = 0;
    c = tesk_load_qubi6_cart_from_file(s, 1);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->code, "print(2)");
    EXPECT_EQ(c->cart_version, 41);
    tesk_destroy_qubi6_cart(c);
    tesk_destroy_buffer(s);
}

TEST(CartText, MetadataBlocksSurvive) {
    std::string text = header + "__lua__\nx=1\n__meta:one\nfirst\n\nthird\n__meta:two\nlast";
    qubi6_cart* c = read_cart(text);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->num_meta, 2);
    EXPECT_EQ(std::string((char*)c->meta[0]->data, (size_t)c->meta[0]->length),
              std::string("__meta:one\0first\n\nthird\n", 24));
    EXPECT_EQ(std::string((char*)c->meta[1]->data, (size_t)c->meta[1]->length),
              std::string("__meta:two\0last", 15));
    EXPECT_EQ(write_cart(c), text);
    tesk_destroy_qubi6_cart(c);
}

TEST(CartText, CodeAsLastSectionOnFilesAndMemory) {
    auto dir = std::filesystem::temp_directory_path() / ("qubi6_cart_text_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    struct {
        std::string body, code;
    } cases[] = {{"a=1\nb=2", "a=1\nb=2"},
                 {"a=1\nb=2\n", "a=1\nb=2"},
                 {"a=1\nb=2\n\n", "a=1\nb=2\n"},
                 {"a=1\r\nb=2\r\n", "a=1\nb=2"}};
    for (auto& t : cases) {
        std::string text = header + "__lua__\n" + t.body;
        qubi6_cart* m = read_cart(text);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->code, t.code);
        std::string path = (dir / "c.q6").string();
        std::ofstream(path, std::ios::binary) << text;
        qubi6_cart* f = tesk_load_qubi6_cart(path.c_str());
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->code, t.code);
        tesk_destroy_qubi6_cart(m);
        tesk_destroy_qubi6_cart(f);
    }
    // A code that ends with a line break keeps it through a write and a read.
    qubi6_cart* c = full_cart();
    std::string path = (dir / "full.q6").string();
    EXPECT_EQ(tesk_save_qubi6_cart(c, path.c_str()), 0);
    qubi6_cart* back = tesk_load_qubi6_cart(path.c_str());
    ASSERT_NE(back, nullptr);
    expect_same_cart(c, back);
    strcpy(c->code, "only code\n");
    tesk_save_qubi6_cart(c, path.c_str());
    tesk_destroy_qubi6_cart(back);
    back = tesk_load_qubi6_cart(path.c_str());
    EXPECT_STREQ(back->code, "only code\n");
    tesk_destroy_qubi6_cart(c);
    tesk_destroy_qubi6_cart(back);

    EXPECT_EQ(tesk_load_qubi6_cart((dir / "missing.q6").string().c_str()), nullptr);
    EXPECT_EQ(tesk_save_qubi6_cart(c, (dir / "no" / "such" / "x.q6").string().c_str()), 1);
    std::filesystem::remove_all(dir);
}

} // namespace
