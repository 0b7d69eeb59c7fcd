// The oscillator: waveform amplitudes and shapes, noise models, the echo of earlier ticks.
#include "sound_fixture.h"

#include <algorithm>
#include <set>

namespace {

using OscTest = MixerTest;

// Builds an oscillator with every field zeroed except the waveform, the volume and the two steps.
// Phases, detune, buzz and noise state all start at 0, so each test sets only the fields it
// checks.
osc_state tone(int waveform, int32_t volume, int32_t dx, int32_t dx2) {
    osc_state o{};
    o.waveform = waveform;
    o.volume = volume;
    o.dx = dx;
    o.dx2 = dx2;
    return o;
}

// Renders n samples of o through the new oscillator into a fresh vector. o is taken by reference
// so its phases and noise fields can be inspected after the call. The channel defaults to ms0[0],
// and its echo rows matter only when reverb is on.
std::vector<int16_t> run(osc_state& o, int n, const mixer_channel& c = ms0[0]) {
    std::vector<int16_t> out((size_t)n);
    mix_osc_tick_new(&o, out.data(), n, &c);
    return out;
}

TEST_F(OscTest, AmplitudesOfVolumeSeven) {
    // Every phase of one cycle, both oscillators in step; volume 7 is 1792, f = 2688.
    struct Case {
        int waveform;
        int16_t high, low;
    } cases[] = {
        {0, 16128, -16128}, // triangle: 2688 x (12288 + 6144) / 3072
        {1, 16123, -16125}, // tilted saw: (24571 - 12286) x 3 / 2 at the top, -12286 x 3 / 2 at 0
        {2, 10750, -10752}, // saw: 8191 + 4095 and -8192 - 4096
        {3, 8062, -8062},   // square: 2688 x 9214 / 3072
        {4, 8062, -8062},   {5, 10752, -10752}, // organ: 16384 + 4096 - 8192 and -4096 - 8192
    };
    for (const Case& k : cases) {
        // Steps of 1 over 0x10000 samples move the phase through every 16-bit value exactly once.
        // The maximum and minimum therefore cover the whole cycle for both oscillators together.
        osc_state o = tone(k.waveform, 1792, 1, 1);
        auto out = run(o, 0x10000);
        EXPECT_EQ(*std::max_element(out.begin(), out.end()), k.high) << k.waveform;
        EXPECT_EQ(*std::min_element(out.begin(), out.end()), k.low) << k.waveform;
    }
}

TEST_F(OscTest, SquareOutOfPhaseKeepsTheDifference) {
    // The steps 256 and 255 differ by one unit per sample, so over 64 samples the gap between the
    // phases grows only from 0x8000 to 0x8040. The test expects every sample at the single level
    // the trailing comment derives.
    osc_state o = tone(3, 1792, 256, 255);
    o.phase2 = 0x8000;
    auto out = run(o, 64);
    for (int16_t v : out)
        ASSERT_EQ(v, -2688); // -6143 + 3071 = -3072 of 3072
}

TEST_F(OscTest, DetuneTwoRunsTheSecondOscillatorAnOctaveUp) {
    // With detune 2 and dx 256, the first oscillator completes one cycle in 256 samples and the
    // second completes two. Each 64-sample quarter therefore pairs one half of the first square
    // with one half of the second, which gives four distinct levels.
    osc_state o = tone(3, 1792, 256, 256);
    o.detune = 2;
    auto out = run(o, 256);
    const int16_t quarters[4] = {-8062, -2688, 2688, 8062};
    for (int k = 0; k < 256; k++)
        ASSERT_EQ(out[k], quarters[k / 64]) << k;
    // The phaser with equal steps is the triangle doubled at half strength.
    osc_state a = tone(0, 1792, 700, 700), b = tone(7, 1792, 700, 700);
    EXPECT_EQ(run(a, 183), run(b, 183));
}

TEST_F(OscTest, PulseDutyCycles) {
    // High part of one 256-sample cycle: pulse 0x5000, with buzz 0x3800; square half, with
    // buzz 0x6800.
    struct Case {
        int waveform, buzz, high_samples;
    } cases[] = {{3, 0, 128}, {3, 1, 0x6800 / 256}, {4, 0, 0x5000 / 256}, {4, 1, 0x3800 / 256}};
    for (const Case& k : cases) {
        osc_state o = tone(k.waveform, 1792, 256, 256);
        o.buzz = k.buzz;
        auto out = run(o, 256);
        EXPECT_EQ(std::count(out.begin(), out.end(), 8062), k.high_samples) << k.waveform << " " << k.buzz;
    }
}

TEST_F(OscTest, PhaseCarriesOverAndSilenceResetsIt) {
    osc_state o = tone(2, 1792, 1307, 1307);
    run(o, 183);
    // 183 × 1307 = 239181. The first phase keeps 16 bits, giving 239181 − 3 × 65536 = 42573. The
    // second phase keeps 17 bits, giving 239181 − 131072 = 108109.
    EXPECT_EQ(o.phase, 183 * 1307 & 0xffff);
    EXPECT_EQ(o.phase2, 183 * 1307 & 0x1ffff);
    // Dropping the volume to 0 must silence every sample and return the phase to 0.
    o.volume = 0;
    auto out = run(o, 183);
    EXPECT_EQ(o.phase, 0);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0), 183);
}

TEST_F(OscTest, EchoRingsOnAfterTheNoteEnds) {
    // Volume 0 with echo on: half of the tick two (mode 1) or four (mode 2) ticks back.
    mixer_channel& c = ms0[0];
    // Each echo row is filled with 1000 × row + k, so the output shows which row and which sample
    // were read. From position 5, mode 1 reads row 3 and mode 2 reads row 1, both at half
    // strength. For example, row 3 at sample 10 gives 3010 / 2 = 1505.
    c.echo_pos = 5;
    for (int row = 0; row < 8; row++)
        for (int k = 0; k < TICK_SAMPLES; k++)
            c.bufs().echo[row][k] = (int16_t)(1000 * row + k);
    for (int mode : {1, 2}) {
        c.reverb = mode;
        osc_state o = tone(3, 0, 1307, 1307);
        o.reverb = mode;
        auto out = run(o, TICK_SAMPLES, c);
        int row = mode == 1 ? 3 : 1;
        for (int k = 0; k < TICK_SAMPLES; k++)
            ASSERT_EQ(out[k], (1000 * row + k) / 2) << mode << " " << k;
    }
}

TEST_F(OscTest, SampleAndHoldPeriodFollowsPitch) {
    struct Case {
        int pitch, period;
    } cases[] = {{63, 1}, {40, 24}, {0, 64}};
    for (const Case& k : cases) {
        osc_state o = tone(6, 1792, 1307, 1307);
        o.noiz = 1;
        o.pitch = k.pitch << 16;
        auto out = run(o, TICK_SAMPLES);
        std::set<int> changes;
        for (int i = 1; i < TICK_SAMPLES; i++)
            if (out[i] != out[i - 1]) changes.insert(i);
        // Every change must fall on a multiple of the period. A minimum count is also required,
        // with 2 changes of slack for a random value that happens to repeat the one before it.
        for (int i : changes)
            EXPECT_EQ(i % k.period, 0) << k.pitch;
        EXPECT_GE((int)changes.size(), (TICK_SAMPLES - 1) / k.period - 2) << k.pitch;
        EXPECT_EQ(o.phase, 0); // the phases do not move
    }
}

TEST_F(OscTest, InterpolatedNoiseMovesInQuarters) {
    osc_state o = tone(6, 2048, 1307, 1307);
    o.noiz = 2;
    o.pitch = 60 << 16; // period 4
    auto out = run(o, 4);
    // The output must be a linear blend of the previous and next noise values in quarters. At k =
    // 1 it is (2304 × a + 768 × b) / 2048, with the full-scale factor 3072 split 3 : 1.
    int64_t f = 3072, a = o.noise_prev, b = o.noise_next;
    ASSERT_NE(a, b);
    for (int k = 0; k < 4; k++)
        EXPECT_EQ(out[k], (f * (4 - k) / 4 * a + f * k / 4 * b) / 2048) << k;
}

TEST_F(OscTest, SlowBrownNoiseLeavesTheGeneratorAlone) {
    // The generator is seeded with 7 and one draw is recorded before reseeding. After the
    // oscillator runs, the same draw must come out again, which shows the slow brown noise took no
    // random numbers during the tick.
    tesk_srand(7);
    uint32_t expected = tesk_random(100000);
    tesk_srand(7);
    osc_state o = tone(6, 1792, 49, 49);
    o.buzz = 1; // no spikes
    run(o, TICK_SAMPLES);
    EXPECT_EQ(tesk_random(100000), expected);
    EXPECT_EQ(o.noise, 0);
    // The phase advances by 183 × 49 = 8967 in one tick, which is less than 0x10000, so no wrap
    // occurs.
    EXPECT_EQ(o.phase, 183 * 49);
}

TEST_F(OscTest, BrownNoiseStaysWithinItsRange) {
    osc_state o = tone(6, 1792, 2000, 2000);
    o.spike = 1792;
    o.pitch_int = 60;
    // Fifty ticks with spikes enabled must keep the brown noise value within ±6143.
    for (int t = 0; t < 50; t++) {
        run(o, TICK_SAMPLES);
        ASSERT_LE(std::abs(o.noise), 6143);
    }
}

TEST_F(OscTest, OlderOscillatorAndOrganShape) {
    EXPECT_EQ(inst5(0x4000), 0x4000 - 8192);
    // 0x4000 × 2 / 3 truncates to 10922, so the expected value is 10922 − 8192 = 2730.
    EXPECT_EQ(inst5(0xc000), 0x4000 * 2 / 3 - 8192);
    EXPECT_EQ(inst5(0), -8192);
    osc_state o = tone(3, 1792, 256, 256);
    std::vector<int16_t> out(256);
    // The older oscillator takes no channel argument. The high level is 2688 × 6143 / 2048 = 8062
    // after truncation, and the low level lasts half of the 256-sample cycle.
    mix_osc_tick_old(&o, out.data(), 256);
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 2688 * 6143 / 2048);
    EXPECT_EQ(std::count(out.begin(), out.end(), -2688 * 6143 / 2048), 128);
}

} // namespace
