// The mixer callback: soft clip, volume, console layout, device formats, silence, the
// post-mix hook, the recording and buffers larger than the channels.
#include "sound_fixture.h"

#include <algorithm>

namespace {

// Framework sounds give channels exact sample values without the synthesiser.
struct constant_sound {
    tsound* sound;
    // Fills a looping sound with one value, so a channel reading it gives the same level at any
    // position and past its end; the default 8192 samples outlast the 512-sample renders below.
    constant_sound(int16_t value, int32_t length = 8192) {
        sound = tesk_create_sound(length, 16);
        sound->looping = 1;
        for (int k = 0; k < length; k++)
            sound->samples[k] = value;
    }
    // The sound lives only as long as this object, so a channel pointed at it must not be rendered
    // after the object leaves scope.
    ~constant_sound() { tesk_destroy_sound(sound); }
};

// Points a mixer channel at the sound from its first sample; the constant_sound must outlive every
// render that uses this channel.
void attach(int channel, const constant_sound& s) {
    ms0[channel].sound = s.sound;
    ms0[channel].sound_pos = 0;
}

// Sums up to 0x6000 in size pass unchanged, and the excess above it shrinks: 0x6005 gives 0x6001,
// but 0x6004 gives 0x6000, and the largest sums of two full-scale samples land exactly on the
// int16 limits.
TEST(SoftClip, ExactValues) {
    struct Case {
        int32_t sum, clipped;
    } cases[] = {
        {0x5fff, 0x5fff},   {0x6000, 0x6000}, {0x6005, 0x6001}, {0x6004, 0x6000}, {-0x6000, -0x6000},
        {-0x6005, -0x6001}, {65534, 32767},   {-65536, -32768}, {0, 0},           {-0x5fff, -0x5fff},
    };
    for (const Case& k : cases)
        EXPECT_EQ(soft_clip(k.sum), k.clipped) << k.sum;
    // mix_down writes into its first array: 32767 + 32767 = 65534 clips to 32767 and -65536 clips
    // to -32768, so nothing wraps.
    int16_t a[2] = {32767, -32768}, b[2] = {32767, -32768};
    mix_down(a, b, 2);
    EXPECT_EQ(a[0], 32767);
    EXPECT_EQ(a[1], -32768);
}

using MixerCallbackTest = MixerTest;

// Each case checks the first and last of 512 samples. 0x3000 + 0x3000 = 0x6000 passes; 0x3000 at
// volume 64 gives 0x3000 * 64 / 256 = 0xc00; at volume 128, -1 stays -1 while 1 becomes 0, so
// scaling rounds down.
TEST_F(MixerCallbackTest, ChannelsSumPairwiseWithClipAndVolume) {
    constant_sound big(0x3000), big5(0x3005), minus(-1), one(1), loud(0x7000);
    struct Case {
        int32_t volume;
        std::vector<std::pair<int, const constant_sound*>> channels;
        int16_t expected;
    } cases[] = {
        {256, {{0, &big}, {1, &big}}, 0x6000},
        // Every level of the pairing clips again, so the last pair shows the rule exactly.
        {256, {{0, &big}, {4, &big5}}, 0x6001},
        {256, {{0, &big5}, {1, &big}}, 0x6000},
        // A loud channel beside silent ones is still clipped at each of the three levels.
        {256, {{0, &loud}}, 0x6020},
        {128, {{3, &minus}}, -1},
        {128, {{5, &one}}, 0},
        {64, {{0, &big}}, 0xc00},
        // A level that a switch left outside 0..256 plays held within it, never wrapped.
        {1000, {{0, &big}}, 0x3000},
        {-5, {{0, &big}}, 0},
        // Console layout: channel 8 is rendered but not heard.
        {256, {{8, &big}, {7, &one}}, 1},
    };
    for (const Case& k : cases) {
        // SetUp runs again so the channels and config of the previous case do not carry over.
        SetUp();
        tconfig.sound_volume = k.volume;
        for (auto& [channel, sound] : k.channels)
            attach(channel, *sound);
        auto out = render(512);
        EXPECT_EQ(out[0], k.expected) << k.volume;
        EXPECT_EQ(out[511], k.expected) << k.volume;
    }
    // With console_channels cleared, channel 8 is heard too: 0x3000 plus the 1 from channel 15
    // gives 0x3001.
    SetUp();
    tconfig.console_channels = 0;
    attach(8, big);
    attach(15, one);
    EXPECT_EQ(render(64)[10], 0x3001);
}

// The effect on channel 2 mutes the song sound on channel 6 but not the one on channel 5, so only
// 7 is heard.
TEST_F(MixerCallbackTest, EffectSilencesTheSongOnItsConsoleChannel) {
    constant_sound song(1000), other(7);
    attach(6, song);
    attach(5, other);
    sfx_record& e = effect(1, 0, 0, 0);
    e.loop_end = 4; // a silent looping effect holds channel 2
    start(2, e);
    auto out = render(256);
    EXPECT_EQ(out[100], 7);
    // Once channel 2 has no effect, channel 6 is heard again and the mix is 1000 + 7 = 1007.
    ms0[2].sfx = nullptr;
    out = render(256);
    EXPECT_EQ(out[100], 1007);
}

// Three cases must each give silence: paused, audio_hold set, and a device rate other than 22050.
TEST_F(MixerCallbackTest, SilenceWhilePausedOrInAnotherFormat) {
    constant_sound s(1234);
    attach(0, s);
    for (int which = 0; which < 3; which++) {
        SetUp();
        attach(0, s);
        if (which == 0) tesk_set_paused(1);
        if (which == 1) tesk_state.audio_hold = 1;
        if (which == 2) tesk_state.audio_freq_got = 44100;
        // The buffer starts at 99, so a count of 256 zeros shows the callback wrote all 512 bytes,
        // that is 256 samples.
        std::vector<int16_t> out(256, 99);
        tesk_mixer_callback(nullptr, reinterpret_cast<uint8_t*>(out.data()), 512);
        EXPECT_EQ(std::count(out.begin(), out.end(), 0), 256) << which;
        // The channels did not move on, so sound resumes where it stopped.
        EXPECT_EQ(ms0[0].sound_pos, 0) << which;
        // The pause of the first case is lifted before the next one.
        tesk_set_paused(0);
    }
}

// At 44100 stereo each mixed sample fills two frames of two channels: 4096 bytes are 2048 values
// from 512 mixed samples, which is why sound_pos ends at 512 and out[k] equals k / 4 on the ramp.
TEST_F(MixerCallbackTest, StereoAt44100WritesEachSampleFourTimes) {
    tesk_state.audio_freq = tesk_state.audio_freq_got = 44100;
    tesk_state.audio_channels = tesk_state.audio_channels_got = 2;
    tsound* ramp = tesk_create_sound(1000, 16);
    for (int k = 0; k < 1000; k++)
        ramp->samples[k] = (int16_t)k;
    ms0[1].sound = ramp;
    std::vector<int16_t> out(2048);
    tesk_mixer_callback(nullptr, reinterpret_cast<uint8_t*>(out.data()), 4096);
    EXPECT_EQ(ms0[1].sound_pos, 512);
    for (int k = 0; k < 2048; k++)
        ASSERT_EQ(out[k], k / 4) << k;
    tesk_destroy_sound(ramp);
}

// Starting with tick_pos at TICK_SAMPLES, one export call moves tick to 1 and leaves tick_pos at
// TICK_SAMPLES again, so a whole tick was rendered whatever byte length was passed.
TEST_F(MixerCallbackTest, ExportTickRendersOneTick) {
    start(0, effect(1, 33, 3, 7));
    ms0[0].tick_pos = TICK_SAMPLES;
    std::vector<int16_t> out(TICK_SAMPLES);
    tesk_mixer_callback_0(nullptr, reinterpret_cast<uint8_t*>(out.data()), 366);
    EXPECT_EQ(last_callback_len, 366);
    EXPECT_EQ(ms0[0].tick, 1);
    EXPECT_EQ(ms0[0].tick_pos, TICK_SAMPLES);
}

// With rate and channels at zero, each export call fills TICK_SAMPLES samples, and three calls
// match a render of three ticks; the tick counter then reads 2.
TEST_F(MixerCallbackTest, WithoutADeviceTheExportGetsConsoleSamples) {
    start(0, effect(1, 33, 3, 7));
    auto expected = render(3 * TICK_SAMPLES);
    SetUp();
    tesk_state.audio_freq = tesk_state.audio_channels = 0; // headless: no device
    start(0, effect(1, 33, 3, 7));
    std::vector<int16_t> out(3 * TICK_SAMPLES);
    for (int t = 0; t < 3; t++)
        tesk_mixer_callback_0(nullptr, reinterpret_cast<uint8_t*>(out.data() + t * TICK_SAMPLES), 366);
    EXPECT_EQ(out, expected);
    EXPECT_EQ(ms0[0].tick, 2);
}

TEST_F(MixerCallbackTest, TimeEstimateFollowsTheClock) {
    // Never more than 200 ms behind the clock; otherwise mostly its own prediction.
    struct Case {
        int32_t rate, channels, offset;
    } cases[] = {{22050, 1, -100000}, {0, 0, -100000}, {22050, 1, 0}};
    // Cases: a stamp far behind the clock with a device, the same with no device, and a stamp
    // equal to now.
    for (const Case& k : cases) {
        SetUp();
        tesk_state.audio_freq = k.rate;
        tesk_state.audio_channels = k.channels;
        int32_t now = tesk_get_time();
        ms0[0].time = now + k.offset;
        std::vector<int16_t> out(2205);
        tesk_mixer_callback_0(nullptr, reinterpret_cast<uint8_t*>(out.data()), 4410);
        int32_t later = tesk_get_time();
        // A stamp more than 200 ms behind is pulled up to 200 ms behind the clock, so it must lie
        // between now - 200 and later - 200.
        if (k.offset < -200) {
            EXPECT_GE(ms0[0].time, now - 200);
            EXPECT_LE(ms0[0].time, later - 200);
        } else {
            // 100 ms of audio, three quarters of it predicted.
            EXPECT_GE(ms0[0].time, now + 75);
            EXPECT_LE(ms0[0].time, later + 75);
        }
    }
}

// The samples the hook last received, kept to show it sees the mix before its own change.
std::vector<int16_t> hook_seen;
// Post-mix hook: it records its input, then adds 10 in place, so a channel at -300 reaches the
// recording as -290.
void add_ten(int16_t* samples, int count) {
    hook_seen.assign(samples, samples + count);
    for (int k = 0; k < count; k++)
        samples[k] = (int16_t)(samples[k] + 10);
}

// Three 1000-sample renders while recording give 6000 bytes of int16 values; the fourth render,
// after recording stops, adds none, yet the hook still sees its 1000 samples.
TEST_F(MixerCallbackTest, RecordingHoldsWhatThePostMixHookLeft) {
    constant_sound s(-300);
    attach(0, s);
    tesk_set_post_mix_func(add_ten);
    tesk_audio_buffer = tesk_create_buffer(16);
    tesk_state.recording = 1;
    for (int k = 0; k < 3; k++)
        render(1000);
    tesk_state.recording = 0;
    render(1000);
    ASSERT_EQ(hook_seen.size(), 1000u);
    EXPECT_EQ(hook_seen[0], -300);
    EXPECT_EQ(tesk_audio_buffer->length, 6000);
    EXPECT_GE(tesk_audio_buffer->capacity, 6000);
    const uint8_t* b = tesk_audio_buffer->data;
    // Bytes are assembled low byte first; the recorded value is the hook's output, -300 + 10.
    EXPECT_EQ((int16_t)(b[0] | b[1] << 8), -290);
    EXPECT_EQ((int16_t)(b[5998] | b[5999] << 8), -290);
    tesk_destroy_buffer(tesk_audio_buffer);
    tesk_audio_buffer = nullptr;
}

TEST_F(MixerCallbackTest, LargeBuffersRenderInParts) {
    // 6000 samples in one call match 4096 followed by 1904.
    auto play = [] {
        start(0, effect(1, 33, 3, 7));
        start(1, effect(2, 40, 6, 5, 3));
        start(2, effect(3, 20, 0, 6, 5, 24));
    };
    play();
    // The same seed before each render makes the noise identical in the two runs.
    tesk_srand(3);
    auto whole = render(6000);
    SetUp();
    play();
    tesk_srand(3);
    auto first = render(4096), second = render(1904);
    first.insert(first.end(), second.begin(), second.end());
    EXPECT_EQ(whole, first);
    // last_callback_len counts bytes: 1904 samples at two bytes each.
    EXPECT_EQ(last_callback_len, 1904 * 2);
}

// Two runs from a fresh fixture must give identical output, and more than 10000 of the 20000
// samples must be non-zero so the match does not rest on silence.
TEST_F(MixerCallbackTest, FixedEffectRendersTheSameEveryRun) {
    auto run = [this] {
        SetUp();
        sfx_record& e = effect(1, 30, 6, 6, 3, 2 | (4 << 3));
        for (int n = 0; n < 32; n++)
            e.notes[n].pitch = 20 + n;
        start(0, e);
        start(1, effect(2, 40, 6, 5, 2, 4));
        test_audio_fx[1] = 0x10;
        test_audio_fx[3] = 0x22;
        return render(20000);
    };
    auto a = run(), b = run();
    EXPECT_EQ(a, b);
    EXPECT_GT(std::count_if(a.begin(), a.end(), [](int16_t v) { return v != 0; }), 10000);
}

} // namespace
