// Module files: what the writer stores reads back unchanged, the packed cells and sample
// coding of the format, the length estimate, and the refusal of files that do not fit.
#include "xm_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Patterns start here: the header-size field read at offset 60 is 276, and 60 + 276 = 336.
constexpr size_t HEADER_BYTES = 336;

// A module with something in every field the file carries.
txm* full_module() {
    // On reading back, this module has 3 channels, 2 patterns of 5 rows, 3 orders and 2
    // instruments.
    txm* m = make_module(3, 2, 5, {1, 0, 1}, 2);
    m->restart_position = 1;
    m->flags = 1;
    m->tempo = 4;
    m->bpm = 150;
    set_cell(m, 0, 0, 0, {49, 1, 0x40, 1, 2});
    // Note 97 is the format's key-off note.
    set_cell(m, 0, 2, 4, {97});
    set_cell(m, 1, 1, 2, {0, 2, 0, 11, 1});
    txm_instrument& in = set_sample(m, 1, {0, 1000, -1000, 32767, -32768, 7}, 1, 3);
    strcpy(in.name, "lead");
    strcpy(in.sample_name, "square");
    in.volume = 40;
    in.finetune = -200;
    in.relative_note = -12;
    in.panning = 99;
    in.fadeout = 512;
    // The 14 settings bytes are compared byte for byte after the round trip.
    const uint8_t settings[14] = {3, 2, 1, 0, 2, 1, 0, 1, 1, 0, 1, 2, 3, 4};
    memcpy(in.settings, settings, sizeof settings);
    in.volume_points = 3;
    in.panning_points = 2;
    for (int i = 0; i < XM_ENVELOPE_POINTS; i++) {
        in.volume_x[i] = i * 10;
        in.volume_y[i] = 64 - i;
        in.panning_x[i] = i * 3;
        in.panning_y[i] = i;
    }
    strcpy(m->instruments[2].name, "no sample");
    return m;
}

TEST(XmFile, WrittenModuleReadsBackUnchanged) {
    txm* m = full_module();
    std::vector<uint8_t> bytes = save_module(m);
    txm* r = load_module(bytes);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->name, "test module");
    EXPECT_EQ(r->song_length, 3);
    EXPECT_EQ(r->restart_position, 1);
    EXPECT_EQ(r->channels, 3);
    EXPECT_EQ(r->flags, 1);
    EXPECT_EQ(r->tempo, 4);
    EXPECT_EQ(r->bpm, 150);
    EXPECT_EQ(r->pattern_count, 2);
    EXPECT_EQ(r->instrument_count, 2);
    EXPECT_EQ(memcmp(r->orders, m->orders, XM_ORDERS), 0);
    for (int p = 0; p < 2; p++) {
        EXPECT_EQ(r->patterns[p].rows, 5);
        EXPECT_EQ(memcmp(r->patterns[p].cells, m->patterns[p].cells, sizeof m->patterns[p].cells), 0);
    }
    const txm_instrument &a = m->instruments[1], &b = r->instruments[1];
    EXPECT_STREQ(b.name, "lead");
    EXPECT_STREQ(b.sample_name, "square");
    EXPECT_EQ(b.sample_count, 1);
    ASSERT_EQ(b.length, 6);
    // The comparison runs to data[6], one slot past the six samples, so that extra slot must also
    // survive the write and read.
    for (int k = 0; k <= 6; k++)
        EXPECT_EQ(b.data[k], a.data[k]) << k;
    EXPECT_EQ(b.loop_start, 1);
    EXPECT_EQ(b.loop_length, 3);
    EXPECT_EQ(b.volume, 40);
    EXPECT_EQ(b.finetune, -200);
    EXPECT_EQ(b.relative_note, -12);
    EXPECT_EQ(b.panning, 99);
    EXPECT_EQ(b.type, 0x11);
    EXPECT_EQ(b.bits, 16);
    EXPECT_EQ(b.fadeout, 512);
    EXPECT_EQ(memcmp(b.settings, a.settings, 14), 0);
    EXPECT_EQ(b.volume_points, 3);
    EXPECT_EQ(b.panning_points, 2);
    for (int i = 0; i < XM_ENVELOPE_POINTS; i++) {
        EXPECT_EQ(b.volume_x[i], a.volume_x[i]);
        EXPECT_EQ(b.volume_y[i], a.volume_y[i]);
        EXPECT_EQ(b.panning_x[i], a.panning_x[i]);
        EXPECT_EQ(b.panning_y[i], a.panning_y[i]);
    }
    EXPECT_STREQ(r->instruments[2].name, "no sample");
    EXPECT_EQ(r->instruments[2].sample_count, 0);
    EXPECT_EQ(r->instruments[2].data, nullptr);
    // The placeholder is a second of silence.
    EXPECT_EQ(r->instruments[0].length, 1024);
    EXPECT_EQ(r->instruments[0].data[1024], 0);
    // And the read module writes the same bytes again.
    EXPECT_EQ(save_module(r), bytes);
    tesk_destroy_xm(r);
    tesk_destroy_xm(m);
}

TEST(XmFile, HeaderAndPackedCells) {
    txm* m = make_module(2, 1, 1, {0}, 0);
    set_cell(m, 0, 0, 0, {49});
    set_cell(m, 0, 1, 0, {0xc1, 1, 0x20, 4, 0x35});
    std::vector<uint8_t> b = save_module(m);
    // These check the fixed header fields of the format: the 17-byte signature, 0x1a at 37, the
    // 20-byte tracker name at 38, version 0x0104 at 58 and header size 276 at 60.
    EXPECT_EQ(std::string(b.begin(), b.begin() + 17), "Extended Module: ");
    EXPECT_EQ(b[37], 0x1a);
    EXPECT_EQ(std::string(b.begin() + 38, b.begin() + 58), "MilkyTracker        ");
    EXPECT_EQ(b[58] | b[59] << 8, 0x104);
    EXPECT_EQ(b[60] | b[61] << 8, 276);
    // Pattern header: length 9, packing 0, one row and 7 packed bytes. 0x81 flags a note-only
    // cell. Note 0xc1 has its top bit set and would be taken as a flag byte, so it goes out as a
    // plain 5-byte cell with that bit cleared: 0x41.
    const std::vector<uint8_t> pattern(b.begin() + HEADER_BYTES, b.end());
    // Header 9, 0; one row; 7 packed bytes: the note alone, then five plain bytes (the
    // note's top bit cleared).
    const std::vector<uint8_t> expected = {9, 0, 0, 0, 0, 1, 0, 7, 0, 0x81, 49, 0x41, 1, 0x20, 4, 0x35};
    EXPECT_EQ(pattern, expected);
    tesk_destroy_xm(m);

    // An empty cell is one flag byte; flagged cells carry only their set columns.
    xm_bytes f;
    // The arguments are song length, channels, patterns, instruments and orders, as the refusal
    // cases show.
    f.header(1, 2, 1, 0, {0});
    // 0x80 flags an empty cell. 0x9a sets the instrument, effect and parameter bits, which carry
    // 2, 7 and 0x50. A first byte without bit 7, 0x1 or 9, begins a plain 5-byte cell.
    f.pattern(2, {0x80, 0x9a, 2, 7, 0x50, 0x1, 5, 6, 7, 8, 9, 0, 0, 0, 0});
    txm* r = load_module(f.b);
    ASSERT_NE(r, nullptr);
    const uint8_t empty[5] = {}, flagged[5] = {0, 2, 0, 7, 0x50}, plain[5] = {1, 5, 6, 7, 8};
    EXPECT_EQ(memcmp(cell(r, 0, 0, 0), empty, 5), 0);
    EXPECT_EQ(memcmp(cell(r, 0, 1, 0), flagged, 5), 0);
    EXPECT_EQ(memcmp(cell(r, 0, 0, 1), plain, 5), 0);
    EXPECT_EQ(cell(r, 0, 1, 1)[XM_NOTE], 9);
    tesk_destroy_xm(r);
}

TEST(XmFile, SampleCoding) {
    // 8-bit deltas 1, 1, 1 widen to 16 bits, and go out as 16-bit deltas.
    xm_bytes f;
    f.header(1, 1, 1, 1, {0});
    f.pattern(1, {});
    // The 8-bit deltas 1, 1, 1 accumulate to 1, 2, 3, and widening by 256 gives 256, 512 and 768.
    // Type 1 with loop 1 and 2 reads back as type 0x11, 16 bits.
    f.instrument({1, 1, 1}, 1, 1, 2);
    txm* r = load_module(f.b);
    ASSERT_NE(r, nullptr);
    const txm_instrument& in = r->instruments[1];
    ASSERT_EQ(in.length, 3);
    EXPECT_EQ(in.data[0], 256);
    EXPECT_EQ(in.data[1], 512);
    EXPECT_EQ(in.data[2], 768);
    EXPECT_EQ(in.data[3], 256);
    EXPECT_EQ(in.bits, 16);
    EXPECT_EQ(in.type, 0x11);
    EXPECT_EQ(in.loop_start, 1);
    EXPECT_EQ(in.loop_length, 2);
    EXPECT_EQ(in.finetune, -256);
    std::vector<uint8_t> out = save_module(r);
    const std::vector<uint8_t> deltas = {0, 1, 0, 1, 0, 1};
    // Re-saved as 16-bit little-endian deltas: 256 three times is bytes 0, 1 repeated.
    EXPECT_EQ(std::vector<uint8_t>(out.end() - 6, out.end()), deltas);
    // Sample header: length and loop in bytes of 16-bit data, finetune byte 0, type 0x11.
    const uint8_t* header = out.data() + out.size() - 6 - 40;
    EXPECT_EQ(header[0], 6);
    EXPECT_EQ(header[4], 2);
    EXPECT_EQ(header[8], 4);
    EXPECT_EQ(header[13], 0);
    EXPECT_EQ(header[14], 0x11);
    tesk_destroy_xm(r);

    // 16-bit data of 7 bytes is 3 samples; the 8-bit sums wrap.
    xm_bytes g;
    g.header(1, 1, 1, 2, {0});
    g.pattern(1, {});
    // Seven bytes of 16-bit data give 3 samples, and the odd ninth byte is dropped. The deltas 16,
    // −16 and 2 accumulate to 16, 0 and 2. The loop start of 6 bytes becomes sample 3.
    g.instrument({0x10, 0, 0xf0, 0xff, 2, 0, 9}, 0x10, 6, 1);
    // The 8-bit sums wrap: 127 + 1 wraps to −128, and −128 + (−128) wraps to 0, each then widened
    // by 256.
    g.instrument({0x7f, 1, 0x80}, 0);
    r = load_module(g.b);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->instruments[1].length, 3);
    EXPECT_EQ(r->instruments[1].data[0], 16);
    EXPECT_EQ(r->instruments[1].data[1], 0);
    EXPECT_EQ(r->instruments[1].data[2], 2);
    EXPECT_EQ(r->instruments[1].data[3], 16);
    EXPECT_EQ(r->instruments[1].loop_start, 3);
    EXPECT_EQ(r->instruments[1].loop_length, 0);
    EXPECT_EQ(r->instruments[2].data[0], 127 * 256);
    EXPECT_EQ(r->instruments[2].data[1], -128 * 256);
    EXPECT_EQ(r->instruments[2].data[2], 0);
    tesk_destroy_xm(r);
}

TEST(XmFile, LoopPointsAreClampedIntoTheSample) {
    xm_bytes f;
    f.header(1, 1, 1, 1, {0});
    f.pattern(1, {});
    // Loop start 3 in a 4-sample sample leaves 1 sample, so a loop length of 0xffffffff is clamped
    // to 1.
    f.instrument({1, 2, 3, 4}, 1, 3, 0xffffffff);
    txm* r = load_module(f.b);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->instruments[1].loop_start, 3);
    EXPECT_EQ(r->instruments[1].loop_length, 1);
    tesk_destroy_xm(r);
}

TEST(XmFile, RowsPastSixtyFourAreDropped) {
    // 70 rows of one channel, each a note-only cell holding its row number, then an instrument
    // that must still be found.
    xm_bytes f;
    f.header(1, 1, 1, 1, {0});
    std::vector<uint8_t> packed;
    for (int row = 0; row < 70; row++)
        packed.insert(packed.end(), {0x81, (uint8_t)(row + 1)});
    f.pattern(70, packed);
    f.instrument({5}, 0);
    txm* r = load_module(f.b);
    ASSERT_NE(r, nullptr);
    // Only 64 rows are kept, with row 63 holding note 64. The instrument that follows still loads,
    // so the six dropped rows were consumed from the file.
    EXPECT_EQ(r->patterns[0].rows, 64);
    EXPECT_EQ(cell(r, 0, 0, 63)[XM_NOTE], 64);
    EXPECT_EQ(r->instruments[1].data[0], 5 * 256);
    tesk_destroy_xm(r);
}

TEST(XmFile, PatternHeaderOfAnotherSizeIsLoggedAndRead) {
    xm_bytes f;
    f.header(1, 1, 1, 0, {0});
    // The pattern header's length field says 7, although the fields after it fill 5 bytes. The
    // reader still finds the single note 12.
    f.u32(7);
    f.u8(0);
    f.u16(1);
    f.u16(2);
    f.u8(0x81);
    f.u8(12);
    txm* r = load_module(f.b);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(cell(r, 0, 0, 0)[XM_NOTE], 12);
    tesk_destroy_xm(r);
}

TEST(XmFile, ModulesOutsideTheLimitsAreRefused) {
    struct refusal {
        const char* what;
        xm_bytes file;
    };
    std::vector<refusal> cases;
    // Appends a case and returns its file, so the header call can chain on it.
    auto add = [&](const char* what) -> xm_bytes& { return cases.push_back({what, {}}), cases.back().file; };
    add("nine channels").header(1, 9, 1, 0, {0});
    cases.back().file.pattern(0, {});
    add("a song of 257 orders").header(257, 1, 1, 0, {0});
    cases.back().file.pattern(0, {});
    add("an order naming no pattern").header(2, 1, 1, 0, {0, 1});
    cases.back().file.pattern(0, {});
    add("257 patterns").header(1, 1, 257, 0, {0});
    for (int p = 0; p < 257; p++)
        cases.back().file.pattern(0, {});
    add("more instruments than bytes").header(1, 1, 1, 400, {0});
    cases.back().file.pattern(0, {});
    add("a pattern cut short").header(1, 1, 1, 0, {0});
    cases.back().file.pattern(4, {0x81, 1, 0x81});
    add("a header cut short").header(1, 1, 1, 0, {0});
    // 200 bytes stops inside the 336-byte header.
    cases.back().file.b.resize(200);
    add("a sample longer than the file").header(1, 1, 1, 1, {0});
    cases.back().file.pattern(0, {});
    cases.back().file.instrument({1, 2}, 0);
    // This is the length field of the 40-byte sample header before the 2 data bytes, set to 200.
    cases.back().file.b[cases.back().file.b.size() - 2 - 40] = 200;
    add("more samples than bytes").header(1, 1, 1, 1, {0});
    cases.back().file.pattern(0, {});
    cases.back().file.instrument({}, 0);
    // After the 9-byte header of the empty pattern, offset 27 of the instrument header is its
    // sample-count field, set to 40.
    cases.back().file.b[HEADER_BYTES + 9 + 27] = 40;
    for (refusal& c : cases)
        EXPECT_EQ(load_module(c.file.b), nullptr) << c.what;

    // Eight channels and 256 orders are within the limits.
    xm_bytes ok;
    ok.header(256, 8, 1, 0, {0});
    ok.pattern(0, {});
    txm* r = load_module(ok.b);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->channels, 8);
    EXPECT_EQ(r->song_length, 256);
    tesk_destroy_xm(r);
}

TEST(XmFile, LengthEstimate) {
    txm* m = make_module(1, 1, 64, {0, 0});
    // 338688 = 2 orders × 64 rows × 2646 samples per row.
    EXPECT_EQ(tesk_calculate_xm_length(m), 338688);
    m->song_length = 0;
    // A song length of 0, a bpm of 0, or no module at all each give 0.
    EXPECT_EQ(tesk_calculate_xm_length(m), 0);
    m->song_length = 1;
    m->bpm = 0;
    EXPECT_EQ(tesk_calculate_xm_length(m), 0);
    EXPECT_EQ(tesk_calculate_xm_length(nullptr), 0);
    tesk_destroy_xm(m);
}

TEST(XmFile, FilesOnDisk) {
    char path[] = "/tmp/qubi6_xm_XXXXXX";
    // mkstemp creates a unique file. It is closed at once so the saver can open the path by name.
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    txm* m = full_module();
    EXPECT_EQ(tesk_save_xm(m, path), 0);
    txm* r = tesk_load_xm(path);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(save_module(r), save_module(m));
    tesk_destroy_xm(r);
    // A path in a missing directory makes loading return null and saving return 1.
    EXPECT_EQ(tesk_load_xm("/tmp/qubi6_no_such_dir/none.xm"), nullptr);
    EXPECT_EQ(tesk_save_xm(m, "/tmp/qubi6_no_such_dir/none.xm"), 1);
    tesk_destroy_xm(m);
    remove(path);
}

// Every prefix and many single-bit changes of a module: the reader refuses or loads, and
// what it loads plays and writes without a fault.
TEST(XmFile, TruncatedAndBitFlippedModules) {
    txm* m = full_module();
    set_cell(m, 0, 1, 3, {60, 2, 0x30, 3, 8});
    set_cell(m, 1, 0, 4, {0, 0, 0, 11, 7});
    std::vector<uint8_t> bytes = save_module(m);
    tesk_destroy_xm(m);
    // Loads one byte image. A refused image counts 0. A loaded one is initialised for playing at
    // 22050, looped, mixed for three chunks of 2000 samples, saved again and freed, counting 1.
    // The playstate is static, so one object serves every call.
    auto exercise = [](const std::vector<uint8_t>& b) {
        txm* r = load_module(b);
        if (!r) return 0;
        static xm_playstate ps;
        tesk_mix_xm_init(r, &ps, 22050);
        ps.loop = 1;
        int16_t out[2000];
        for (int k = 0; k < 3; k++)
            tesk_mix_xm_chunk(&ps, out, 2000);
        save_module(r);
        tesk_destroy_xm(r);
        return 1;
    };
    int loaded = 0;
    for (size_t n = 0; n <= bytes.size(); n++)
        loaded += exercise(std::vector<uint8_t>(bytes.begin(), bytes.begin() + n));
    // Of all the prefixes, only the complete file may load.
    EXPECT_EQ(loaded, 1);
    tesk_srand(7);
    // Seed 7 makes the 1500 variants repeatable. Each variant flips 1 to 3 random bits, and the
    // test passes as long as none faults.
    for (int k = 0; k < 1500; k++) {
        std::vector<uint8_t> b = bytes;
        for (int flips = 1 + k % 3; flips > 0; flips--)
            b[tesk_random((uint32_t)b.size())] ^= (uint8_t)(1 << tesk_random(8));
        exercise(b);
    }
}

} // namespace
