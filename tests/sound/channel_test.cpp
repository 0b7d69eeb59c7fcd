// Channel rendering: ticks handed out piecewise, snapshots, half rate, distortion and
// low-pass, effect ends and loops, and song pattern advance.
#include "sound_fixture.h"

#include <algorithm>
#include <cstdlib>

namespace {

using ChannelTest = MixerTest;

// A channel whose effect is silent but echoes: every rendered sample is half of the echo
// ring row two ticks back, so a tick can be filled with chosen values.
void prime_echo(mixer_channel& c, const std::vector<int32_t>& values) {
    sfx_record& e = test_tables.sfx[9];
    e.speed = 16;
    e.filters = 3 << 3; // echo digit 1
    c.cart = test_cart;
    c.sfx = &e;
    c.ticks_left = -1;
    c.osc.reverb = 1; // the cross-fade's previous state echoes too
    c.tick_pos = TICK_SAMPLES;
    for (auto& row : c.bufs().echo)
        for (int k = 0; k < TICK_SAMPLES; k++)
            row[k] = (int16_t)(2 * values[(size_t)k % values.size()]);
}

TEST_F(ChannelTest, TicksAreHandedOutPiecewise) {
    start(0, effect(1, 33, 3, 5));
    mixer_channel& c = ms0[0];
    c.tick_pos = 100;
    update_mix_channel(&c, 1024);
    // 83 samples of the old tick, five whole ticks, 26 of a sixth.
    EXPECT_EQ(c.tick_pos, 26);
    EXPECT_EQ(c.tick, 6);
    EXPECT_EQ(c.history_count, 8);
    EXPECT_EQ(c.bufs().history[0].tick, 0);
    EXPECT_EQ(c.bufs().history[7].tick, 6);
    EXPECT_EQ(c.bufs().history[7].sfx, &test_tables.sfx[1]);
    EXPECT_EQ(c.echo_pos, 6);
}

TEST_F(ChannelTest, SquareStartsAfterOneSilentTickAndReachesItsPlateau) {
    start(0, effect(1, 33, 3, 7));
    auto out = render(4 * TICK_SAMPLES);
    for (int k = 0; k < TICK_SAMPLES; k++)
        ASSERT_EQ(out[k], 0) << k;
    EXPECT_EQ(ms0[0].osc.dx, 1307);
    // After the 64-sample cross-fade the wave sits on +-8062, half a cycle of 65536 / 1307
    // samples each.
    int flips = 0;
    for (int k = TICK_SAMPLES + 64; k < 4 * TICK_SAMPLES; k++) {
        ASSERT_TRUE(out[k] == 8062 || out[k] == -8062) << k << " " << out[k];
        if (k > TICK_SAMPLES + 64 && out[k] != out[k - 1]) flips++;
    }
    int samples = 3 * TICK_SAMPLES - 64;
    EXPECT_NEAR(flips, samples * 2 * 1307 / 65536, 1);
    // The fade rises through the plateau's fraction k / 64.
    EXPECT_EQ(std::abs(out[TICK_SAMPLES + 32]), 8062 * 32 / 64);
}

TEST_F(ChannelTest, NoteStepsOfTheScale) {
    struct Case {
        int note;
        int32_t dx;
    } cases[] = {{33, 1307}, {36, 1554}, {45, 2615}, {21, 653}};
    for (const Case& k : cases)
        EXPECT_EQ(get_dx_for_note_fine(k.note << 16), k.dx) << k.note;
    EXPECT_GE(get_dx_for_note_fine(-12 << 16), 8);
    EXPECT_EQ(get_dx_for_note_fine(0x7fff << 16), 0x8000);
}

TEST_F(ChannelTest, HalfRatePlaysEverySampleTwice) {
    start(0, effect(1, 40, 1, 6));
    test_audio_fx[0] = 1;
    mixer_channel& c = ms0[0];
    update_mix_channel(&c, 1024);
    // 513 samples rendered from a fresh channel: one silent tick, one whole, 147 of the next.
    EXPECT_EQ(c.tick_pos, 513 - 2 * TICK_SAMPLES);
    for (int k = 0; k < 1024; k += 2)
        ASSERT_EQ(c.bufs().buffer[k], c.bufs().buffer[k + 1]) << k;
    EXPECT_NE(c.bufs().buffer[2 * 300], 0);
}

TEST_F(ChannelTest, DistortionCutsToMultiplesOf4096) {
    struct Case {
        int32_t in, sign_magnitude, masked;
    } cases[] = {
        {5000, 4096, 5000 & 0xf007},    {-5000, -4096, (int16_t)(0xec78 & 0xf007)},
        {4095, 0, 4095 & 0xf007},       {-4095, 0, (int16_t)(0xf001 & 0xf007)},
        {12345, 12288, 12345 & 0xf007},
    };
    std::vector<int32_t> values;
    for (const Case& k : cases)
        values.push_back(k.in);
    for (int bits : {0x1, 0x10}) {
        SetUp();
        test_audio_fx[2] = bits;
        prime_echo(ms0[0], values);
        update_mix_channel(&ms0[0], TICK_SAMPLES);
        for (int k = 0; k < TICK_SAMPLES; k++) {
            const Case& want = cases[(size_t)k % values.size()];
            ASSERT_EQ(ms0[0].bufs().tick_buffer[k], bits == 1 ? want.sign_magnitude : want.masked)
                << bits << " " << k;
        }
    }
}

TEST_F(ChannelTest, LowPassStrengthFromRegisters) {
    // A step from 0 to 16000 keeps 16 - v sixteenths of the new sample.
    struct Case {
        int32_t fx3, first;
    } cases[] = {{0x11, 1000}, {0x01, 4000}, {0x10, 8000}, {0x00, 16000}};
    for (const Case& k : cases) {
        SetUp();
        test_audio_fx[3] = k.fx3;
        prime_echo(ms0[0], {16000});
        update_mix_channel(&ms0[0], TICK_SAMPLES);
        EXPECT_EQ(ms0[0].bufs().tick_buffer[0], k.first) << k.fx3;
        int v = 16 - 16 * k.first / 16000;
        EXPECT_EQ(ms0[0].bufs().tick_buffer[1], (16000 * (16 - v) + k.first * v) / 16) << k.fx3;
    }
}

// Ticks an effect plays on a channel outside a song before it stops.
int ticks_until_stopped(mixer_channel& c, int limit = 1000) {
    int16_t out[TICK_SAMPLES];
    for (int t = 1; t <= limit; t++) {
        mix_sfx_tick(&c, out);
        if (!c.sfx) return t;
    }
    return -1;
}

TEST_F(ChannelTest, EffectsEndWhenNothingIsLeftToHear) {
    sfx_record& e = effect(1, 30, 2, 0, 4);
    for (int n = 0; n < 3; n++)
        e.notes[n].volume = 5;
    start(0, e);
    EXPECT_EQ(ticks_until_stopped(ms0[0]), 12);

    // With echo on the effect runs its full 32 notes.
    start(1, e);
    ms0[1].reverb = 1;
    EXPECT_EQ(ticks_until_stopped(ms0[1]), 128);

    // A silent note that slides still sounds.
    e.notes[3].effect = 1;
    start(2, e);
    EXPECT_EQ(ticks_until_stopped(ms0[2]), 16);

    // An effect of 8 notes ends at its length; a note count ends it sooner.
    sfx_record& f = effect(2, 30, 2, 5, 4);
    f.loop_start = 8;
    start(3, f);
    EXPECT_EQ(ticks_until_stopped(ms0[3]), 32);
    start(3, f, 10);
    EXPECT_EQ(ticks_until_stopped(ms0[3]), 10);
}

TEST_F(ChannelTest, ReleasedLoopPlaysOnSilently) {
    sfx_record& e = effect(1, 30, 2, 5, 2);
    e.loop_start = 2;
    e.loop_end = 4;
    start(0, e);
    mixer_channel& c = ms0[0];
    c.looping = 1;
    int16_t out[TICK_SAMPLES];
    for (int t = 0; t < 100; t++) {
        mix_sfx_tick(&c, out);
        ASSERT_LT(c.tick, 8);
        ASSERT_GE(c.tick, 1);
    }
    c.looping = 0;
    for (int t = 0; t < 200; t++)
        mix_sfx_tick(&c, out);
    EXPECT_EQ(c.sfx, &e);
    EXPECT_GT(c.tick / 2, 31);
    EXPECT_EQ(c.osc.volume, 0);
    EXPECT_EQ(c.ticks_played, 300);
}

TEST_F(ChannelTest, NoteBoundaryKeepsThePreviousNote) {
    sfx_record& e = effect(1, 30, 2, 5, 2);
    e.notes[1] = {40, 3, 6, 0, 0};
    start(0, e);
    int16_t out[TICK_SAMPLES];
    for (int t = 0; t < 3; t++)
        mix_sfx_tick(&ms0[0], out);
    EXPECT_EQ(ms0[0].prev_note.pitch, 30);
    EXPECT_EQ(ms0[0].prev_note.waveform, 2);
    EXPECT_EQ(ms0[0].prev_note.volume, 5);
    EXPECT_EQ(ms0[0].osc.note_pitch, 40);
}

TEST_F(ChannelTest, EndedEffectFadesItsLastNote) {
    start(0, effect(1, 33, 3, 7));
    render(3 * TICK_SAMPLES);
    ms0[0].sfx = nullptr;
    auto out = render(2 * TICK_SAMPLES);
    // The next tick fades the note out over 64 samples; everything after is silent.
    EXPECT_EQ(std::abs(out[0]), 8062);
    EXPECT_EQ(std::abs(out[32]), 8062 * 32 / 64);
    for (int k = 64; k < 2 * TICK_SAMPLES; k++)
        ASSERT_EQ(out[k], 0) << k;
    EXPECT_EQ(ms0[0].osc.volume, 0);
    EXPECT_EQ(ms0[0].inst_tick, 1);
}

TEST_F(ChannelTest, SongPatternsFollowTheirFlags) {
    struct Case {
        int flags5, flags2, next;
    } cases[] = {
        {PATTERN_LOOP_BACK, PATTERN_LOOP_START, 2},
        {PATTERN_LOOP_BACK, 0, 0},
        {PATTERN_LOOP_BACK | PATTERN_LOOP_START, 0, 5},
        {0, 0, 6},
    };
    for (const Case& k : cases) {
        SetUp();
        for (int p = 0; p < 64; p++)
            test_tables.patterns[p] = {{1, 65, 66, 67}};
        effect(1, 30, 2, 5, 2).loop_start = 3; // six ticks a pattern
        test_tables.pattern_flags[5] = k.flags5;
        test_tables.pattern_flags[2] = k.flags2;
        mixer_channel& c = ms0[4];
        start(4, test_tables.sfx[1], 1);
        c.song = 1;
        c.pattern = 5;
        int16_t out[TICK_SAMPLES];
        mix_sfx_tick(&c, out);
        EXPECT_EQ(c.pattern, k.next) << k.flags5;
        EXPECT_EQ(tesk_state.song_pattern, k.next);
        EXPECT_EQ(advanced_pattern, 1);
        EXPECT_EQ(c.sfx, &test_tables.sfx[1]);
        EXPECT_EQ(c.tick, 0);
        EXPECT_EQ(c.ticks_left, 6);
    }
}

TEST_F(ChannelTest, SongEnds) {
    for (int p = 0; p < 64; p++)
        test_tables.patterns[p] = {{1, 65, 66, 67}};
    effect(1, 30, 2, 5, 2);
    test_tables.patterns[8] = {{64, 65, 66, 67}};
    test_tables.pattern_flags[3] = PATTERN_STOP;
    struct Case {
        int pattern, song_pattern, index;
    } cases[] = {{3, -1, 0}, {63, 64, 0}, {7, 8, 0}, {20, 21, 1}};
    for (const Case& k : cases) {
        mixer_channel& c = ms0[4 + k.index];
        start(4 + k.index, test_tables.sfx[1], 1);
        c.song = 1;
        c.pattern = k.pattern;
        int16_t out[TICK_SAMPLES];
        mix_sfx_tick(&c, out);
        EXPECT_EQ(tesk_state.song_pattern, k.song_pattern) << k.pattern;
        EXPECT_EQ(c.sfx, nullptr) << k.pattern;
        // A channel whose id is above 63 keeps time with the others; an ended song frees it.
        EXPECT_EQ(c.cart != nullptr, k.index == 1) << k.pattern;
    }
}

TEST_F(ChannelTest, FrameworkSoundReplacesTheSamples) {
    tsound* s = tesk_create_sound(300, 16);
    for (int k = 0; k < 300; k++)
        s->samples[k] = (int16_t)(k + 1);
    mixer_channel& c = ms0[8];
    c.sound = s;
    update_mix_channel(&c, 256);
    EXPECT_EQ(c.bufs().buffer[0], 1);
    EXPECT_EQ(c.bufs().buffer[255], 256);
    // Ending exactly with the buffer, the sound is detached by the next one.
    update_mix_channel(&c, 44);
    EXPECT_EQ(c.bufs().buffer[43], 300);
    EXPECT_EQ(c.sound, s);
    update_mix_channel(&c, 44);
    EXPECT_EQ(c.sound, nullptr);
    EXPECT_EQ(c.bufs().buffer[0], 0);

    s->looping = 1;
    c.sound = s;
    c.sound_pos = 250;
    update_mix_channel(&c, 100);
    EXPECT_EQ(c.bufs().buffer[49], 300);
    EXPECT_EQ(c.bufs().buffer[50], 1);
    EXPECT_EQ(c.sound_pos, 50);
    tesk_destroy_sound(s);
}

TEST_F(ChannelTest, EightBitSoundStaysInsideItsBuffer) {
    tsound* s = tesk_create_sound(10, 8);
    static_cast<int8_t*>(s->data)[9] = -2;
    mixer_channel& c = ms0[9];
    c.sound = s;
    update_mix_channel(&c, 64);
    EXPECT_EQ(c.bufs().buffer[9], -512);
    EXPECT_EQ(c.bufs().buffer[10], 0);
    tesk_destroy_sound(s);
}

} // namespace
