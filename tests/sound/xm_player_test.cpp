// The module player: pitch steps from the period table, ticks and rows at the module's
// tempo and BPM, the effects, envelopes, sample ends and the song's end.
#include "xm_fixture.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int TICK = 441; // samples per tick at 22050 Hz and BPM 125
constexpr int LEVEL = 16384;

// One channel of a looping constant sample at full volume and gain: a held note sums
// to LEVEL / 3.
class XmPlayerTest : public ::testing::Test {
  protected:
    static inline xm_playstate ps;
    txm* m = nullptr;

    void SetUp() override {
        memset(&ps, 0, sizeof ps);
        m = make_module(1, 3, 4, {0, 1, 2});
        set_sample(m, 1, std::vector<int16_t>(64, LEVEL), 0, 64);
    }
    void TearDown() override { tesk_destroy_xm(m); }

    void start() {
        tesk_mix_xm_init(m, &ps, 22050);
        sound_store(ps.playing, 1);
    }
    // The next n samples of the song.
    std::vector<int16_t> play(int n) {
        std::vector<int16_t> out((size_t)n);
        tesk_mix_xm_chunk(&ps, out.data(), n);
        return out;
    }
    xm_channel& channel() { return ps.channels[0]; }
};

TEST(XmPitch, PeriodTable) {
    EXPECT_EQ(ptab[0], 907);
    EXPECT_EQ(ptab[1], 900);
    EXPECT_EQ(ptab[2], 894);
    EXPECT_EQ(ptab[3], 887);
    EXPECT_EQ(ptab[8], 856);
    EXPECT_EQ(ptab[92], 467);
    EXPECT_EQ(ptab[93], 463);
    EXPECT_EQ(ptab[94], 460);
    EXPECT_EQ(ptab[95], 457);
    // Periods fall with every finetune step across the octave.
    for (int k = 1; k < 96; k++)
        EXPECT_LT(ptab[k], ptab[k - 1]) << k;
}

TEST(XmPitch, StepOfANote) {
    EXPECT_EQ(get_delta(49, 0), 6271863);
    // A fine pitch below 0 is the note below with fine 255.
    EXPECT_EQ(get_delta(49, -1), get_delta(48, 255));
    EXPECT_EQ(get_delta(49, 512), get_delta(51, 0));
    // One octave up doubles the step.
    EXPECT_NEAR(get_delta(61, 0), 2 * get_delta(49, 0), 1);
    EXPECT_EQ(get_delta(-1, 0), 1);
    EXPECT_EQ(get_delta(0, -300), 1);
    EXPECT_EQ(get_delta(100000, 0), INT32_MAX);
    EXPECT_EQ(get_delta(INT32_MAX, INT32_MAX), 1);
    EXPECT_GT(get_delta(800, 0), 0);
}

TEST_F(XmPlayerTest, ChunksRunInTicks) {
    start();
    EXPECT_EQ(ps.samples_per_tick, TICK);
    EXPECT_EQ(ps.sample_index, TICK);
    play(1000);
    EXPECT_EQ(ps.tick, 3);
    EXPECT_EQ(ps.sample_index, 118);
    EXPECT_EQ(ps.row, 0);
    // Six ticks make a row.
    play(3 * TICK - 118 + 1);
    EXPECT_EQ(ps.row, 1);
    EXPECT_EQ(ps.tick, 0);
}

TEST_F(XmPlayerTest, NoteSoundsAfterTheCrossFade) {
    set_cell(m, 0, 0, 0, {49, 1});
    start();
    std::vector<int16_t> out = play(TICK * 2);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[64], LEVEL * 64 / 128 / 3);
    EXPECT_EQ(out[200], LEVEL / 3);
    EXPECT_EQ(out[TICK + 10], LEVEL / 3);
    EXPECT_EQ(channel().step, get_delta(49, 128));
    EXPECT_EQ(channel().volume, 64);
}

TEST_F(XmPlayerTest, EffectColumns) {
    struct tick_check {
        int tick; // ticks run from the start
        int note, fine, volume, effect, parameter;
    };
    struct scenario {
        const char* what;
        std::vector<std::vector<int>> rows; // cells of channel 0, row by row
        std::vector<tick_check> checks;
    };
    const scenario scenarios[] = {
        {"effect memory: a zero effect byte keeps the effect",
         {{49, 1, 0, 1, 2}, {0, 0, 0, 0, 0x37}},
         {{7, 49, 5 * 32, 64, 1, 0x37}}},
        {"an empty cell ends the effect", {{49, 1, 0, 1, 2}, {0}}, {{7, 49, 5 * 32, 64, 0, 0}}},
        {"porta up slides from the second tick",
         {{49, 1, 0, 1, 2}},
         {{1, 49, 0, 64, 1, 2}, {3, 49, 64, 64, 1, 2}}},
        {"porta down carries into the note below", {{49, 1, 0, 2, 4}}, {{2, 48, 192, 64, 2, 4}}},
        {"note off silences", {{49, 1}, {97}}, {{7, 49, 0, 0, 0, 0}}},
        {"volume column", {{49, 1, 0x30}}, {{1, 49, 0, 32, 0, 0}}},
        {"volume slide by the whole parameter, not below 0",
         {{49, 1, 0, 10, 0x10}},
         {{1, 49, 0, 64, 10, 0x10},
          {2, 49, 0, 48, 10, 0x10},
          {5, 49, 0, 0, 10, 0x10},
          {6, 49, 0, 0, 10, 0x10}}},
        {"volume slide keeps below 64", {{49, 1, 0, 10, 1}}, {{2, 49, 0, 63, 10, 1}}},
        {"tone portamento stops on its target",
         {{49, 1}, {61, 0, 0, 3, 0x40}},
         {{7, 49, 0, 64, 3, 0x40},
          {8, 53, 0, 64, 3, 0x40},
          {10, 61, 0, 64, 3, 0x40},
          {12, 61, 0, 64, 3, 0x40}}},
        {"tone portamento down", {{61, 1}, {49, 0, 0, 3, 0xff}}, {{8, 49, 0, 64, 3, 0xff}}},
        {"no instrument yet: the row is skipped", {{49, 0, 0x20, 1, 2}}, {{2, 0, 0, 0, 0, 0}}},
    };
    for (const scenario& s : scenarios) {
        SCOPED_TRACE(s.what);
        memset(m->patterns[0].cells, 0, sizeof m->patterns[0].cells);
        for (size_t r = 0; r < s.rows.size(); r++)
            for (size_t k = 0; k < s.rows[r].size(); k++)
                cell(m, 0, 0, (int)r)[k] = (uint8_t)s.rows[r][k];
        start();
        int ticks = 0;
        for (const tick_check& c : s.checks) {
            play((c.tick - ticks) * TICK);
            ticks = c.tick;
            SCOPED_TRACE(c.tick);
            EXPECT_EQ(channel().note, c.note);
            EXPECT_EQ(channel().fine, c.fine);
            EXPECT_EQ(channel().volume, c.volume);
            EXPECT_EQ(channel().effect, c.effect);
            EXPECT_EQ(channel().parameter, c.parameter);
        }
    }
}

// The step heard on each tick of a row: slides and arpeggios show in the pitch of the tick.
TEST_F(XmPlayerTest, PitchOfEachTick) {
    struct scenario {
        const char* what;
        std::vector<int> cell;
        std::vector<int> fine_by_tick; // in 1/256 semitone above note 49, finetune included
    };
    const scenario scenarios[] = {
        {"arpeggio", {49, 1, 0, 0, 0x37}, {128, 128 + 3 * 256, 128 + 7 * 256, 128, 128 + 3 * 256}},
        {"porta up is heard from the tick after", {49, 1, 0, 1, 2}, {128, 128, 128 + 32, 128 + 64}},
        {"vibrato swings down first",
         {49, 1, 0, 4, 0x48},
         {128 - 64, 128 - 128, 128 - 192, 128 - 256, 128 - 192}},
    };
    for (const scenario& s : scenarios) {
        SCOPED_TRACE(s.what);
        for (size_t k = 0; k < s.cell.size(); k++)
            cell(m, 0, 0, 0)[k] = (uint8_t)s.cell[k];
        start();
        for (size_t t = 0; t < s.fine_by_tick.size(); t++) {
            play(TICK);
            EXPECT_EQ(channel().step, get_delta(49, s.fine_by_tick[t])) << "tick " << t;
        }
    }
}

TEST_F(XmPlayerTest, VolumeEnvelope) {
    txm_instrument& in = m->instruments[1];
    in.volume_points = 3;
    in.settings[XM_SETTING_VOLUME_TYPE] = 1;
    in.volume_x[0] = 0, in.volume_y[0] = 64;
    in.volume_x[1] = 4, in.volume_y[1] = 0;
    in.volume_x[2] = 4, in.volume_y[2] = 32;
    set_cell(m, 0, 0, 0, {49, 1});
    start();
    const int expected[] = {64, 48, 32, 16, 32, 32};
    for (int t = 0; t < 6; t++) {
        std::vector<int16_t> out = play(TICK);
        EXPECT_EQ(channel().envelope_volume, expected[t]) << t;
        EXPECT_EQ(out[TICK - 1], LEVEL * expected[t] / 64 / 3) << t;
    }
    // Off when the type bit is clear.
    in.settings[XM_SETTING_VOLUME_TYPE] = 0;
    start();
    play(TICK * 2);
    EXPECT_EQ(channel().envelope_volume, 64);
}

TEST_F(XmPlayerTest, SampleEndsMidTick) {
    // 100 samples at 0.38 of a sample per output sample last about 260 output samples.
    set_sample(m, 1, std::vector<int16_t>(100, LEVEL));
    set_cell(m, 0, 0, 0, {49, 1});
    start();
    std::vector<int16_t> out = play(TICK * 3);
    EXPECT_EQ(out[240], LEVEL / 3);
    EXPECT_TRUE(std::all_of(out.begin() + 270, out.end(), [](int16_t v) { return v == 0; }));
    EXPECT_EQ(channel().volume, 0);
}

TEST_F(XmPlayerTest, PositionJumpAtTheNextRow) {
    set_cell(m, 0, 0, 0, {49, 1, 0, 11, 2});
    set_cell(m, 2, 0, 0, {60, 1});
    start();
    play(6 * TICK);
    EXPECT_EQ(ps.position, 0);
    EXPECT_EQ(ps.row, 1);
    play(TICK);
    EXPECT_EQ(ps.position, 2);
    EXPECT_EQ(ps.row, 0);
    EXPECT_EQ(ps.tick, 1);
    EXPECT_EQ(channel().note, 60);
    EXPECT_EQ(channel().effect, 0);
}

TEST_F(XmPlayerTest, SongEnd) {
    // One row of one tick per order.
    m->tempo = 1;
    for (int p = 0; p < 3; p++)
        m->patterns[p].rows = 1;
    set_cell(m, 0, 0, 0, {49, 1});

    // Without loop: silence from the end on, and playing cleared.
    start();
    std::vector<int16_t> out = play(TICK * 5);
    EXPECT_EQ(out[TICK * 3 - 1], LEVEL / 3);
    EXPECT_TRUE(std::all_of(out.begin() + TICK * 3, out.end(), [](int16_t v) { return v == 0; }));
    EXPECT_EQ(sound_load(ps.playing), 0);

    // With loop: back to the first order.
    start();
    ps.loop = 1;
    out = play(TICK * 4);
    EXPECT_EQ(sound_load(ps.playing), 1);
    EXPECT_EQ(ps.position, 1);
    EXPECT_EQ(out[TICK * 4 - 1], LEVEL / 3);

    // A channel still holding a position jump gives the restart, loop or not.
    set_cell(m, 2, 0, 0, {0, 1, 0, 11, 1});
    m->song_length = 3;
    start();
    play(TICK * 4);
    EXPECT_EQ(sound_load(ps.playing), 1);
    EXPECT_EQ(ps.position, 2);
}

TEST_F(XmPlayerTest, ModulesBeyondTheModelStaySilentAndInBounds) {
    // An instrument the module does not have, an order past the patterns, a huge tempo
    // and BPM 0: nothing is read outside the module.
    set_cell(m, 0, 0, 0, {49, 9});
    m->orders[1] = 200;
    m->bpm = 0;
    start();
    EXPECT_EQ(ps.samples_per_tick, XM_CHANNEL_SAMPLES);
    std::vector<int16_t> out = play(XM_CHANNEL_SAMPLES * 2);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t v) { return v == 0; }));
    m->bpm = 3000;
    m->patterns[0].rows = 200;
    set_cell(m, 0, 0, 0, {49, 1, 0xff, 0, 0xff});
    start();
    EXPECT_EQ(ps.samples_per_tick, 18);
    play(18 * 6 * 400);
}

TEST_F(XmPlayerTest, WholeModuleIntoASound) {
    set_cell(m, 0, 0, 0, {49, 1});
    tsound* s = tesk_create_sound(tesk_calculate_xm_length(m), 16);
    tesk_mix_xm(m, s);
    // The estimate counts 64 rows an order; the song's three orders of 4 rows end sooner.
    EXPECT_EQ(s->length, 3 * 64 * 6 * TICK);
    EXPECT_EQ(s->samples[TICK], LEVEL / 3);
    EXPECT_EQ(s->samples[3 * 4 * 6 * TICK - 1], LEVEL / 3);
    EXPECT_EQ(s->samples[3 * 4 * 6 * TICK], 0);
    EXPECT_EQ(s->samples[s->length - 1], 0);
    tesk_destroy_sound(s);
}

} // namespace
