// A mixer at 22050 Hz mono in the console layout, started as the player starts it, with
// audio registers and a cartridge's sound tables that the test owns.
#pragma once

#include "sound.h"

#include <gtest/gtest.h>
#include <cstring>
#include <vector>

struct test_cart_tables {
    sfx_record sfx[64];
    pattern_record patterns[64];
    int32_t pattern_flags[64];
};

inline int32_t test_audio_fx[4];
inline test_cart_tables test_tables;
// Any non-null pointer names the test cartridge; the lookup never dereferences it.
inline qubi6_cart* const test_cart = reinterpret_cast<qubi6_cart*>(&test_tables);

inline int32_t read_test_audio_fx(int32_t reg) {
    return reg >= 0 && reg < 4 ? test_audio_fx[reg] : 0;
}
inline cart_sound_tables test_cart_sound(qubi6_cart* cart) {
    return {test_tables.sfx, test_tables.patterns, test_tables.pattern_flags};
}

class MixerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        tconfig.headless = 1;
        tesk_sound_init_console();
        tesk_state.audio_freq = 22050;
        tesk_state.audio_channels = 1;
        tesk_state.audio_freq_got = 22050;
        tesk_state.audio_channels_got = 1;
        tesk_state.paused = 0;
        tesk_state.audio_hold = 0;
        tesk_state.recording = 0;
        tesk_state.song_pattern = 0;
        tesk_state.song_pattern_count = 0;
        tconfig.sound_volume = 256;
        tconfig.music_volume = 256;
        memset(test_audio_fx, 0, sizeof test_audio_fx);
        memset(&test_tables, 0, sizeof test_tables);
        tesk_set_audio_fx_func(read_test_audio_fx);
        tesk_set_cart_sound_func(test_cart_sound);
        tesk_set_post_mix_func(nullptr);
        tesk_set_music_mask_func(nullptr);
        fade_vol = fade0 = fade1 = fade_start_t = fade_len = 0;
        tesk_srand(1);
    }
    void TearDown() override {
        tesk_set_audio_fx_func(nullptr);
        tesk_set_cart_sound_func(nullptr);
        tesk_set_post_mix_func(nullptr);
        tesk_set_music_mask_func(nullptr);
    }

    // Effect n of the test tables: every note the same, unless changed afterwards.
    static sfx_record& effect(int n, int pitch, int waveform, int volume, int speed = 16, int filters = 0) {
        sfx_record& e = test_tables.sfx[n];
        e.speed = speed;
        e.filters = filters;
        for (sfx_note& note : e.notes)
            note = {pitch, waveform, volume, 0, 0};
        return e;
    }

    // Starts an effect on a channel as the control functions do.
    static void start(int channel, const sfx_record& e, int ticks_left = -1) {
        mixer_channel& c = ms0[channel];
        c.cart = test_cart;
        c.sfx = &e;
        c.tick = 0;
        c.ticks_played = 0;
        c.ticks_left = ticks_left;
    }

    // n samples of the mixed output at 22050 Hz mono.
    static std::vector<int16_t> render(int n) {
        std::vector<int16_t> out((size_t)n);
        tesk_mixer_callback(nullptr, reinterpret_cast<uint8_t*>(out.data()), n * 2);
        return out;
    }
};
