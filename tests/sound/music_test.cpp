// Framework sounds on channels 8..15, the music stream with its fade and volume, and the
// recording of the mixed output.
#include "sound_fixture.h"
#include "xm_fixture.h"

#include <algorithm>

namespace {

constexpr int TICK = 441;
constexpr int LEVEL = 16384; // the stream's channel sum is LEVEL / 3

class MusicTest : public MixerTest {
  protected:
    tmusic* music = nullptr;

    void SetUp() override {
        MixerTest::SetUp();
        music = tesk_create_music();
        music->module = make_module(1, 1, 4, {0});
        set_sample(music->module, 1, std::vector<int16_t>(64, LEVEL), 0, 64);
        set_cell(music->module, 0, 0, 0, {49, 1});
    }
    void TearDown() override {
        tesk_destroy_music(music);
        MixerTest::TearDown();
    }
    // The level of the mix at the end of n samples.
    static int level_after(int n) { return render(n).back(); }
    static void fade_elapsed(int ms) {
        fade_start_t = tesk_get_time() - ms;
        tesk_update_music_fading();
    }
};

TEST_F(MusicTest, StreamFadesInAtTheMusicVolume) {
    tmusic_play(music, 1000, 0, 1);
    EXPECT_EQ(tesk_get_current_music(), music);
    EXPECT_EQ(tesk_get_xm_playstate(), &ps0);
    EXPECT_LT(fade_vol, 0x100);
    EXPECT_EQ(tesk_music_is_playing(), 1);
    EXPECT_EQ(tesk_music_get_fading_state(), 1);
    fade_elapsed(500);
    EXPECT_NEAR(fade_vol, 0x8000, 0x10000 / 100);
    const int v = fade_vol * 256 >> 16;
    EXPECT_EQ(level_after(2 * TICK), (LEVEL / 3 * v) >> 8);
    fade_elapsed(1000);
    EXPECT_EQ(fade_vol, 0x10000);
    EXPECT_EQ(tesk_music_get_fading_state(), 0);
    EXPECT_EQ(level_after(TICK), LEVEL / 3);
    tconfig.music_volume = 128;
    EXPECT_EQ(level_after(TICK), LEVEL / 3 / 2);
    // A level outside 0..256 plays held within it.
    tconfig.music_volume = 1000;
    EXPECT_EQ(level_after(TICK), LEVEL / 3);
    tconfig.music_volume = -5;
    EXPECT_EQ(level_after(TICK), 0);
}

TEST_F(MusicTest, PlayWithoutFadeAndTheStartPosition) {
    tmusic_play(music, 0, 0, 0);
    EXPECT_EQ(fade_vol, 0x10000);
    // Positions past the song start at its last order.
    music->module->orders[1] = 0;
    music->module->song_length = 2;
    tmusic_play(music, 0, 99, 0);
    EXPECT_EQ(ps0.position, 1);
    tmusic_play(music, 0, -5, 0);
    EXPECT_EQ(ps0.position, 0);
}

TEST_F(MusicTest, FadeOutStopsTheStreamAtItsEnd) {
    tmusic_play(music, 0, 0, 1);
    tmusic_stop(nullptr, 500);
    fade_elapsed(250);
    EXPECT_NEAR(fade_vol, 0x8000, 0x10000 / 100);
    EXPECT_EQ(sound_load(ps0.playing), 1);
    EXPECT_EQ(tesk_music_get_fading_state(), 2);
    fade_elapsed(500);
    EXPECT_EQ(fade_vol, 0);
    EXPECT_EQ(sound_load(ps0.playing), 0);
    EXPECT_EQ(tesk_music_is_playing(), 0);
    EXPECT_EQ(level_after(TICK), 0);
}

TEST_F(MusicTest, SongEndWithoutLoopEndsTheStream) {
    tmusic_play(music, 0, 0, 0);
    // Four rows of six ticks.
    render(24 * TICK);
    EXPECT_EQ(tesk_music_is_playing(), 1);
    render(TICK);
    EXPECT_EQ(tesk_music_is_playing(), 0);
    EXPECT_EQ(level_after(TICK), 0);
}

TEST_F(MusicTest, LoadingReplacesTheModule) {
    std::vector<uint8_t> good = save_module(music->module);
    tmusic_play(music, 0, 0, 1);
    // A failed load leaves the music without a module and stops the stream it fed.
    uint8_t junk[40] = {1, 2, 3};
    tbuffer* s = tesk_fopen_memory(junk, sizeof junk);
    EXPECT_EQ(tmusic_load_from_file(music, s), 1);
    tesk_fclose(s);
    EXPECT_EQ(music->module, nullptr);
    EXPECT_EQ(sound_load(ps0.playing), 0);
    EXPECT_EQ(ps0.module, nullptr);
    tmusic_play(music, 0, 0, 1);
    EXPECT_EQ(sound_load(ps0.playing), 0);
    EXPECT_EQ(tmusic_load(music, "/tmp/qubi6_no_such_dir/song.xm"), 1);
    EXPECT_EQ(tmusic_load(nullptr, "x"), 1);
    EXPECT_EQ(tmusic_load_from_file(music, nullptr), 1);

    s = tesk_fopen_memory(good.data(), (int32_t)good.size());
    EXPECT_EQ(tmusic_load_from_file(music, s), 0);
    tesk_fclose(s);
    tmusic_play(music, 0, 0, 1);
    EXPECT_EQ(level_after(2 * TICK), LEVEL / 3);
}

TEST_F(MusicTest, DisablingAndDestroyingStopTheStream) {
    tmusic_play(music, 0, 0, 1);
    tmusic* other = tesk_create_music();
    disable_music(other);
    EXPECT_EQ(sound_load(ps0.playing), 1);
    disable_music(nullptr);
    EXPECT_EQ(sound_load(ps0.playing), 0);
    tmusic_play(music, 0, 0, 1);
    tesk_destroy_music(other);
    EXPECT_EQ(sound_load(ps0.playing), 1);
    tesk_destroy_music(music);
    music = nullptr;
    EXPECT_EQ(tesk_get_current_music(), nullptr);
    EXPECT_EQ(ps0.module, nullptr);
    EXPECT_EQ(level_after(TICK), 0);
}

TEST_F(MusicTest, Recording) {
    tesk_play_sfx_ex(&effect(1, 33, 3, 5), 0, 0, test_cart, 0);
    EXPECT_EQ(tesk_audio_end(), nullptr);
    tesk_audio_rec();
    render(1000);
    EXPECT_EQ(tesk_audio_buffer->length, 2000);
    // A second start begins again from empty.
    tesk_audio_rec();
    EXPECT_EQ(tesk_audio_buffer->length, 0);
    std::vector<int16_t> heard = render(500);
    tbuffer* b = tesk_audio_end();
    ASSERT_EQ(b, tesk_audio_buffer);
    ASSERT_EQ(b->length, 1000);
    EXPECT_EQ((int16_t)(b->data[998] | b->data[999] << 8), heard[499]);
    EXPECT_EQ(tesk_audio_end(), nullptr);
    render(100);
    EXPECT_EQ(b->length, 1000);

    // Ten seconds grow the buffer past its first size.
    tesk_audio_rec();
    for (int k = 0; k < 50; k++)
        render(4410);
    EXPECT_EQ(tesk_audio_end()->length, 441000);
    EXPECT_GT(tesk_audio_buffer->capacity, 352000);
    tesk_destroy_buffer(tesk_audio_buffer);
    tesk_audio_buffer = nullptr;
}

TEST_F(MusicTest, FrameworkSoundsTakeChannelsEightToFifteen) {
    std::vector<tsound*> sounds;
    for (int k = 0; k < 11; k++)
        sounds.push_back(tesk_create_sound(100 + k, 16));
    // Nothing plays before audio started.
    tesk_play_sound(sounds[0]);
    EXPECT_EQ(tesk_sound_is_playing(sounds[0]), 0);
    const int32_t inited = tesk_sound_inited;
    tesk_sound_inited = 1;

    for (int k = 0; k < 8; k++) {
        tesk_play_sound(sounds[k]);
        EXPECT_EQ(sounds[k]->channel, 8 + k);
        EXPECT_EQ(tesk_sound_is_playing(sounds[k]), 1);
    }
    // All busy: the shortest sound of 12..15 gives way.
    tesk_play_sound(sounds[8]);
    EXPECT_EQ(sounds[8]->channel, 12);
    EXPECT_EQ(tesk_sound_is_playing(sounds[4]), 0);
    // Playing a sound again moves it to a channel of its own choice.
    tesk_play_sound(sounds[8]);
    EXPECT_EQ(sounds[8]->channel, 12);
    // A looping shortest sound is never replaced.
    sounds[5]->looping = 1;
    tesk_play_sound(sounds[9]);
    EXPECT_EQ(tesk_sound_is_playing(sounds[9]), 0);
    EXPECT_EQ(ms0[13].sound, sounds[5]);

    tesk_stop_sound(sounds[0]);
    EXPECT_EQ(ms0[8].sound, nullptr);
    EXPECT_EQ(sounds[0]->channel, -1);
    tesk_play_sound(sounds[10]);
    EXPECT_EQ(sounds[10]->channel, 8);
    // Destroying a playing sound frees its channel first.
    tesk_destroy_sound(sounds[10]);
    EXPECT_EQ(ms0[8].sound, nullptr);
    sounds.pop_back();

    tsound_set_volume(sounds[1], 99);
    EXPECT_EQ(sounds[1]->volume, 99);
    EXPECT_EQ(tesk_sound_is_playing(nullptr), 0);
    tesk_stop_all_sounds();
    tesk_sound_inited = inited;
    for (tsound* s : sounds)
        tesk_destroy_sound(s);
}

} // namespace
