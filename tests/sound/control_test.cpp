// Sound-effect and song control: starting, choosing channels, stopping and releasing
// effects, songs played through the mixer with their pattern flags and fades, and the
// snapshot of what is heard.
#include "sound_fixture.h"

#include <cstdlib>

namespace {

class ControlTest : public MixerTest {
  protected:
    static inline int32_t mask = 0;
    void SetUp() override {
        MixerTest::SetUp();
        mask = 0;
        tesk_set_music_mask_func([] { return mask; });
    }
    // Renders k whole ticks on every channel (a fresh channel first hands out its empty tick).
    static std::vector<int16_t> render_ticks(int k) { return render(k * TICK_SAMPLES); }
    static sfx_record* fx(int n) { return &test_tables.sfx[n]; }
};

TEST_F(ControlTest, StartFromANoteForACount) {
    effect(1, 33, 2, 5, 10);
    EXPECT_EQ(tesk_play_sfx_ex(fx(1), 4, 2, test_cart, -1), 0);
    mixer_channel& c = ms0[0];
    EXPECT_EQ(c.tick, 40);
    EXPECT_EQ(c.looping, 1);
    EXPECT_EQ(c.song, 0);
    EXPECT_EQ(tesk_get_sfx_playing_note(fx(1)), 4);
    render_ticks(20);
    EXPECT_EQ(c.sfx, fx(1));
    EXPECT_EQ(tesk_get_sfx_playing_note(fx(1)), 5);
    render_ticks(1);
    EXPECT_EQ(c.sfx, nullptr);
    EXPECT_EQ(c.ticks_played, 20);
    EXPECT_EQ(tesk_get_sfx_playing_note(fx(1)), -1);

    // Without a count the effect has no limit; a channel on console channel 2 reads its bits.
    EXPECT_EQ(tesk_play_sfx_ex(fx(1), 0, 0, test_cart, 14), 14);
    EXPECT_EQ(ms0[14].ticks_left, -10);
    EXPECT_EQ(ms0[14].index, 2);
}

TEST_F(ControlTest, RefusedAndStoppingCalls) {
    effect(1, 33, 2, 5);
    EXPECT_EQ(tesk_play_sfx_ex(fx(1), 0, 0, test_cart, 16), -1);
    EXPECT_EQ(tesk_play_sfx_ex(fx(1), 0, 0, test_cart, -2), -1);
    EXPECT_EQ(tesk_play_sfx_ex(fx(1), 0, 0, nullptr, 0), -1);
    EXPECT_EQ(tesk_any_sound_is_playing(), 0);

    for (int ch : {0, 3, 4, 9})
        tesk_play_sfx_ex(fx(1), 0, 0, test_cart, ch);
    EXPECT_EQ(tesk_play_sfx_ex(nullptr, 0, 0, test_cart, 9), -1);
    EXPECT_EQ(ms0[9].sfx, nullptr);
    // A null effect on the automatic channel stops the console's effect channels only.
    tesk_play_sfx_ex(nullptr, 0, 0, test_cart, -1);
    EXPECT_EQ(ms0[0].sfx, nullptr);
    EXPECT_EQ(ms0[3].sfx, nullptr);
    EXPECT_EQ(ms0[4].sfx, fx(1));
    EXPECT_EQ(tesk_get_qubi6_channel_sfx(4), fx(1));
    EXPECT_EQ(tesk_get_qubi6_channel_sfx(16), nullptr);
    EXPECT_EQ(tesk_sfx_is_playing(fx(1)), 1);
    tesk_stop_all_sounds();
    EXPECT_EQ(tesk_sfx_is_playing(fx(1)), 0);
    EXPECT_EQ(tesk_any_sound_is_playing(), 0);

    // A framework sound destroyed while attached leaves its channel first.
    tsound* s = tesk_create_sound(100, 16);
    ms0[10].sound = s;
    s->channel = 10;
    EXPECT_EQ(tesk_any_sound_is_playing(), 1);
    tesk_destroy_sound(s);
    EXPECT_EQ(ms0[10].sound, nullptr);
    render(64);
}

TEST_F(ControlTest, AutomaticChannelsInTheConsoleLayout) {
    for (int n = 1; n < 8; n++)
        effect(n, 33, 2, 5, 10 + n);
    for (int p = 0; p < 4; p++)
        test_tables.patterns[p] = {{1, 1, 1, 1}};

    // A song that keeps channels 0 and 1: effects take 2, then 3, then replace the faster
    // of those two, never 0 or 1.
    tesk_play_qubi6_song(test_cart, 0, 0);
    mask = 3;
    effect(2, 33, 2, 5, 9);
    effect(3, 33, 2, 5, 7);
    EXPECT_EQ(tesk_play_sfx_ex(fx(2), 0, 0, test_cart, -1), 2);
    EXPECT_EQ(tesk_play_sfx_ex(fx(3), 0, 0, test_cart, -1), 3);
    EXPECT_EQ(tesk_play_sfx_ex(fx(4), 0, 0, test_cart, -1), 3);
    EXPECT_EQ(tesk_play_sfx_ex(fx(5), 0, 0, test_cart, -1), 2);
    // Without the mask the idle channel 0 is taken over the song.
    mask = 0;
    EXPECT_EQ(tesk_play_sfx_ex(fx(6), 0, 0, test_cart, -1), 0);

    // A song channel without an effect is preferred to one playing.
    tesk_stop_sfx(nullptr);
    test_tables.patterns[0] = {{1, 65, 1, 1}};
    tesk_play_qubi6_song(test_cart, 0, 0);
    EXPECT_EQ(tesk_play_sfx_ex(fx(2), 0, 0, test_cart, -1), 1);
    // Free channels with free partners come first.
    tesk_stop_all_sounds();
    tesk_play_sfx_ex(fx(1), 0, 0, test_cart, 4);
    EXPECT_EQ(tesk_play_sfx_ex(fx(2), 0, 0, test_cart, -1), 1);

    // All four busy: the fastest effect is replaced, the higher channel on a tie.
    tesk_stop_all_sounds();
    effect(1, 33, 2, 5, 12);
    effect(2, 33, 2, 5, 8);
    for (int ch = 0; ch < 4; ch++)
        tesk_play_sfx_ex(fx(ch % 2 ? 2 : 1), 0, 0, test_cart, ch);
    EXPECT_EQ(tesk_play_sfx_ex(fx(5), 0, 0, test_cart, -1), 3);
}

TEST_F(ControlTest, AutomaticChannelsOtherwise) {
    tconfig.console_channels = 0;
    for (int n = 0; n < 8; n++)
        effect(n + 1, 33, 2, 5, 20 - (n & 1));
    for (int n = 0; n < 8; n++)
        EXPECT_EQ(tesk_play_sfx_ex(fx(n + 1), 0, 0, test_cart, -1), 8 + n);
    // The fastest effect is replaced, the lower channel on a tie.
    EXPECT_EQ(tesk_play_sfx_ex(fx(20), 0, 0, test_cart, -1), 9);
    ms0[11].song = 1;
    ms0[9].sfx = fx(30);
    test_tables.sfx[30].speed = 50;
    EXPECT_EQ(tesk_play_sfx_ex(fx(21), 0, 0, test_cart, -1), 13);
    // A null effect on the automatic channel stops every channel.
    tesk_play_sfx_ex(nullptr, 0, 0, test_cart, -1);
    EXPECT_EQ(tesk_any_sound_is_playing(), 0);
}

TEST_F(ControlTest, PlayStopAndReleaseEffects) {
    sfx_record& looping = effect(1, 33, 2, 5, 4);
    looping.loop_start = 2;
    looping.loop_end = 4;
    sfx_record& short_one = effect(2, 33, 2, 5, 4);
    short_one.loop_start = 8;
    EXPECT_EQ(tesk_play_sfx(fx(1), test_cart), 0);
    EXPECT_EQ(ms0[0].ticks_left, -4);
    EXPECT_EQ(tesk_play_sfx(fx(2), test_cart), 1);
    EXPECT_EQ(ms0[1].ticks_left, 32);
    // Played again, an effect moves rather than doubles.
    EXPECT_EQ(tesk_play_sfx(fx(1), test_cart), 0);
    EXPECT_EQ(tesk_sfx_is_playing(fx(1)), 1);
    EXPECT_EQ(ms0[2].sfx, nullptr);

    render_ticks(40);
    EXPECT_LT(ms0[0].tick, 16);
    tesk_release_looping_qubi6_channel(5);
    EXPECT_EQ(ms0[0].looping, 1);
    tesk_release_looping_qubi6_channel(-1);
    EXPECT_EQ(ms0[0].looping, 0);
    render_ticks(40);
    EXPECT_GE(ms0[0].tick, 40);

    // Stopping everything but the song: a framework sound goes too.
    test_tables.patterns[0] = {{3, 3, 65, 65}};
    effect(3, 40, 2, 5);
    tesk_play_qubi6_song(test_cart, 0, 0);
    tsound* s = tesk_create_sound(100, 16);
    ms0[9].sound = s;
    tesk_stop_sfx(nullptr);
    EXPECT_EQ(ms0[0].sfx, nullptr);
    EXPECT_EQ(ms0[9].sound, nullptr);
    EXPECT_EQ(tesk_qubi6_song_is_playing(nullptr), 0);
    // Stopping one effect stops it on song channels too.
    tesk_stop_sfx(fx(3));
    EXPECT_EQ(ms0[4].sfx, nullptr);
    EXPECT_EQ(tesk_qubi6_song_is_playing(nullptr), 0); // the silent channels still hold it
    tesk_destroy_sound(s);
}

TEST_F(ControlTest, PatternLengths) {
    sfx_record& looping = effect(1, 33, 2, 5, 3);
    looping.loop_end = 5;
    effect(2, 33, 2, 5, 4).loop_start = 3;
    effect(3, 33, 2, 5, 10);
    effect(4, 33, 2, 5, 0);
    struct Case {
        pattern_record pattern;
        int32_t ticks;
    } cases[] = {
        {{{1, 2, 3, 65}}, 12},    {{{1, 3, 2, 65}}, 320}, {{{65, 1, 66, 67}}, 96},
        {{{64, 65, 66, 127}}, 0}, {{{4, 1, 1, 1}}, 32},   {{{-1, 2, 3, 3}}, 12},
    };
    for (const Case& k : cases) {
        test_tables.patterns[7] = k.pattern;
        EXPECT_EQ(get_pattern_ticks_length(test_cart, 7), k.ticks) << k.pattern.sfx[0] << k.pattern.sfx[1];
    }
    EXPECT_EQ(get_pattern_ticks_length(test_cart, 64), 0);
    EXPECT_EQ(get_pattern_ticks_length(nullptr, 7), 0);
}

TEST_F(ControlTest, SongPatternsMoveTogetherThroughTheMixer) {
    effect(10, 33, 2, 5, 16);
    effect(11, 40, 2, 5, 2).loop_start = 4;
    test_tables.patterns[0] = {{10, 65, 66, 67}};
    test_tables.patterns[1] = {{11, 11, 66, 11}};
    test_tables.patterns[2] = {{11, 11, 11, 11}};
    test_tables.pattern_flags[1] = PATTERN_LOOP_START;
    test_tables.pattern_flags[2] = PATTERN_LOOP_BACK;
    tesk_play_qubi6_song(test_cart, 0, 0);
    EXPECT_EQ(fade_vol, 0x10000);
    EXPECT_EQ(tesk_qubi6_song_is_playing(test_cart), 0);
    EXPECT_EQ(tesk_qubi6_song_is_playing(reinterpret_cast<qubi6_cart*>(&mask)), -1);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(ms0[4 + i].ticks_left, 512) << i;
        EXPECT_EQ(ms0[4 + i].song, 1);
        EXPECT_EQ(ms0[4 + i].index, i);
    }
    EXPECT_EQ(ms0[5].sfx, nullptr);

    render_ticks(512);
    EXPECT_EQ(tesk_state.song_pattern, 0);
    EXPECT_EQ(tesk_get_qubi6_song_ticks(), 511);
    render_ticks(1);
    // All four channels moved on in the same tick, and the count went up once.
    EXPECT_EQ(tesk_state.song_pattern, 1);
    EXPECT_EQ(tesk_state.song_pattern_count, 1);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(ms0[4 + i].pattern, 1) << i;
        EXPECT_EQ(ms0[4 + i].ticks_left, 8) << i;
    }
    EXPECT_EQ(ms0[5].sfx, fx(11));
    EXPECT_EQ(ms0[6].sfx, nullptr);

    // Pattern 2 loops back to pattern 1, which starts the loop.
    std::vector<int> seen;
    for (int t = 0; t < 40; t++) {
        render_ticks(1);
        if (seen.empty() || seen.back() != tesk_state.song_pattern) seen.push_back(tesk_state.song_pattern);
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 1, 2, 1, 2}));
    EXPECT_EQ(tesk_state.song_pattern_count, 6);

    // A stop flag ends the song after its pattern.
    test_tables.pattern_flags[2] = PATTERN_STOP;
    render_ticks(16);
    EXPECT_EQ(tesk_state.song_pattern, -1);
    EXPECT_EQ(tesk_qubi6_song_is_playing(nullptr), -1);
    EXPECT_EQ(tesk_any_sound_is_playing(), 0);
}

// The largest magnitude in the plateau of a square wave (after the first tick's fade).
int plateau(const std::vector<int16_t>& out, size_t from = 2 * TICK_SAMPLES + 64) {
    int top = 0;
    for (size_t k = from; k < out.size(); k++)
        top = std::max(top, std::abs((int)out[k]));
    return top;
}

TEST_F(ControlTest, SongVolumeAndTheEffectOverIt) {
    effect(1, 33, 3, 7);
    effect(2, 45, 3, 7);
    test_tables.patterns[0] = {{1, 65, 66, 67}};
    tesk_play_qubi6_song(test_cart, 0, 0);
    EXPECT_EQ(plateau(render_ticks(6)), 8062);
    tconfig.music_volume = 128;
    EXPECT_EQ(plateau(render_ticks(6)), 4031);
    // An effect on console channel 0 silences the song's channel 4 while it plays.
    tesk_play_sfx_ex(fx(2), 0, 2, test_cart, 0);
    // Summed with the song its peaks would pass 8062.
    EXPECT_EQ(plateau(render_ticks(10)), 8062);
    std::vector<int16_t> out = render_ticks(40);
    EXPECT_EQ(plateau(out, out.size() - 3 * TICK_SAMPLES), 4031);
}

TEST_F(ControlTest, FadesStartAndEndSongs) {
    effect(1, 33, 3, 7);
    test_tables.patterns[0] = {{1, 65, 65, 65}};
    test_tables.patterns[1] = {{65, 66, 67, 68}};
    // A fade-in starts silent and is half way after half its time (the clock may move a
    // millisecond meanwhile).
    tesk_play_qubi6_song(test_cart, 0, 1000);
    EXPECT_LT(fade_vol, 0x100);
    EXPECT_EQ(tesk_music_is_playing(), 1);
    EXPECT_EQ(tesk_music_get_fading_state(), 1);
    EXPECT_EQ(plateau(render_ticks(6)), 0);
    fade_start_t = tesk_get_time() - 500;
    tesk_update_music_fading();
    EXPECT_NEAR(fade_vol, 0x8000, 0x10000 / 100);
    EXPECT_NEAR(plateau(render_ticks(6)), 8062 * fade_vol / 0x10000, 64);
    fade_start_t -= 500;
    tesk_update_music_fading();
    EXPECT_EQ(fade_vol, 0x10000);

    // A pattern of silent ids starts nothing and leaves the fade alone.
    tesk_play_qubi6_song(test_cart, 1, 0);
    EXPECT_EQ(tesk_qubi6_song_is_playing(nullptr), -1);
    tmusic_stop(nullptr, 0);
    EXPECT_EQ(fade_vol, 0);
    tesk_play_qubi6_song(test_cart, 1, 1000);
    EXPECT_EQ(fade_vol, 0);

    // A fade-out lets the song play until a step at or after its end.
    tesk_play_qubi6_song(test_cart, 0, 0);
    EXPECT_EQ(fade_vol, 0x10000);
    tmusic_stop(nullptr, 500);
    EXPECT_EQ(tesk_qubi6_song_is_playing(test_cart), 0);
    fade_start_t = tesk_get_time() - 250;
    tesk_update_music_fading();
    EXPECT_NEAR(fade_vol, 0x8000, 0x10000 / 100);
    EXPECT_EQ(tesk_qubi6_song_is_playing(test_cart), 0);
    EXPECT_EQ(tesk_music_get_fading_state(), 2);
    fade_start_t -= 250;
    tesk_update_music_fading();
    EXPECT_EQ(fade_vol, 0);
    EXPECT_EQ(tesk_qubi6_song_is_playing(test_cart), -1);
    EXPECT_EQ(ms0[4].cart, nullptr);
    EXPECT_EQ(tesk_music_is_playing(), 0);
    EXPECT_EQ(tesk_music_get_fading_state(), 0);

    // Without a fade the stop is immediate; effects outside the song play on.
    tesk_play_qubi6_song(test_cart, 0, 0);
    tesk_play_sfx_ex(fx(1), 0, 0, test_cart, 0);
    tmusic_stop(nullptr, 0);
    EXPECT_EQ(tesk_qubi6_song_is_playing(nullptr), -1);
    EXPECT_EQ(ms0[0].sfx, fx(1));
    // A null cart stops every song and starts none.
    tesk_play_qubi6_song(test_cart, 0, 0);
    tesk_play_qubi6_song(nullptr, 0, 0);
    EXPECT_EQ(tesk_qubi6_song_is_playing(nullptr), -1);
}

TEST_F(ControlTest, SnapshotHeardAtATime) {
    effect(1, 33, 3, 7, 2);
    effect(2, 40, 3, 7, 2);
    tesk_play_sfx_ex(fx(1), 0, 0, test_cart, 0);
    render(1024);
    const mixer_channel& c = ms0[0];
    const int k = c.history_count;
    ASSERT_GT(k, 2);
    EXPECT_EQ(tesk_get_qubi6_mixer_state(0, c.time - 1000)->tick, c.bufs().history[0].tick);
    EXPECT_EQ(tesk_get_qubi6_mixer_state(0, c.time + 100000)->tick, c.bufs().history[k - 1].tick);
    // 1024 samples last 46 ms: half way gives the middle snapshot.
    EXPECT_EQ(tesk_get_qubi6_mixer_state(0, c.time + 23)->tick, c.bufs().history[23 * (k - 1) / 46].tick);
    EXPECT_EQ(tesk_get_qubi6_mixer_state(0, c.time)->note, c.bufs().history[0].note);
    EXPECT_EQ(tesk_get_qubi6_mixer_state(1, c.time)->sfx, nullptr);
    EXPECT_EQ(tesk_get_qubi6_mixer_state(-1, c.time)->sfx, nullptr);

    // The song channel furthest on; the later channel on a tie.
    test_tables.patterns[0] = {{1, 2, 2, 65}};
    tesk_play_qubi6_song(test_cart, 0, 0);
    render(1024);
    EXPECT_EQ(tesk_get_qubi6_mixer_state(-1, 0)->sfx, fx(2));
    ms0[4].ticks_played += 100;
    EXPECT_EQ(tesk_get_qubi6_mixer_state(-1, 0)->sfx, fx(1));
    EXPECT_EQ(tesk_get_qubi6_mixer_state(-1, 0)->pattern, 0);
}

} // namespace
