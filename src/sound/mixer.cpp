// The mixer: the sixteen channels summed pairwise with a soft clip, the master volume and
// music stream, the device formats, the post-mix hook and the recording. Runs on the
// audio thread; the main thread changes channels only under the audio lock.
#include "sound.h"

#include <algorithm>
#include <cstring>

mixer_channel ms0[MIX_CHANNELS];
mixer_channel_buffers ms0_buffers[MIX_CHANNELS];
int32_t last_callback_len = 0;
int32_t advanced_pattern = 0;
int16_t xmbuf[MIX_BUFFER_SAMPLES];
tbuffer* tesk_audio_buffer = nullptr;

static std::atomic<tesk_post_mix_hook> tesk_post_mix_func{nullptr};
static std::atomic<tesk_audio_fx_hook> audio_fx_func{nullptr};
static std::atomic<tesk_cart_sound_hook> cart_sound_func{nullptr};

void tesk_set_post_mix_func(tesk_post_mix_hook hook) {
    tesk_post_mix_func = hook;
}
void tesk_set_audio_fx_func(tesk_audio_fx_hook hook) {
    audio_fx_func = hook;
}
void tesk_set_cart_sound_func(tesk_cart_sound_hook hook) {
    cart_sound_func = hook;
}

int32_t tesk_audio_fx(int32_t reg) {
    tesk_audio_fx_hook hook = audio_fx_func.load(std::memory_order_relaxed);
    return hook ? hook(reg) : 0;
}

cart_sound_tables tesk_cart_sound(qubi6_cart* cart) {
    tesk_cart_sound_hook hook = cart_sound_func.load(std::memory_order_relaxed);
    if (!cart || !hook) return {nullptr, nullptr, nullptr};
    return hook(cart);
}

// Sums above +-0x5fff are compressed to a fifth, so two full-scale samples still fit.
int32_t soft_clip(int32_t s) {
    if (s > 0x5fff) return (s - 0x6000) / 5 + 0x6000;
    if (s < -0x5fff) return (s + 0x6000) / 5 - 0x6000;
    return s;
}

void mix_down(int16_t* destination, const int16_t* source, int count) {
    for (int i = 0; i < count; i++)
        destination[i] = (int16_t)soft_clip(destination[i] + source[i]);
}

static bool is_silent(const int16_t* samples, int count) {
    int16_t any = 0;
    for (int i = 0; i < count; i++)
        any |= samples[i];
    return any == 0;
}

void mix_in_xm(int16_t* buffer, int count) {
    int32_t fade = fade_vol;
    if (!sound_load(ps0.playing) || !ps0.module || fade == 0 || !tesk_current_music) return;
    tesk_mix_xm_chunk(&ps0, xmbuf, count);
    int32_t v = (int32_t)(((int64_t)fade * sound_level(tconfig.music_volume)) >> 16);
    for (int i = 0; i < count; i++)
        xmbuf[i] = (int16_t)(((int64_t)v * xmbuf[i]) >> 8);
    mix_down(buffer, xmbuf, count);
}

// The format to render in. Without a device (headless, or none opened) only the offline
// export calls the mixer, and it wants the console's own 22050 Hz mono.
static void render_format(int32_t* rate, int32_t* channels) {
    *rate = tesk_state.audio_freq;
    *channels = tesk_state.audio_channels;
    if (*channels <= 0) {
        *rate = 22050;
        *channels = 1;
    }
}

// Renders one part of a device buffer: at most the channels' 4096 samples.
static void render_part(uint8_t* out, int length) {
    int32_t rate, channels;
    render_format(&rate, &channels);
    last_callback_len = length;
    int n = length / (2 * channels);
    if (rate == 44100) n /= 2;
    n = std::clamp(n, 0, MIX_BUFFER_SAMPLES);
    advanced_pattern = 0;

    for (mixer_channel& c : ms0)
        update_mix_channel(&c, n);
    if (advanced_pattern) tesk_state.song_pattern_count++;

    int summed = MIX_CHANNELS;
    if (sound_load(tconfig.console_channels)) {
        // A sound effect silences the song on the same console channel.
        for (int k = 0; k < 4; k++)
            if (ms0[k].sfx) memset(ms0[k + 4].bufs().buffer, 0, (size_t)n * sizeof(int16_t));
        summed = 8;
    }
    // Most channels are silent most of the time, and a silent pair sums to silence: only
    // pairs with something in them are mixed. A pair with one silent side still is, as the
    // soft clip may change the other.
    bool silent[MIX_CHANNELS];
    for (int k = 0; k < summed; k++)
        silent[k] = is_silent(ms0[k].bufs().buffer, n);
    for (int g = 2; g <= summed; g *= 2)
        for (int h = 0; h < summed; h += g) {
            if (silent[h] && silent[h + g / 2]) continue;
            mix_down(ms0[h].bufs().buffer, ms0[h + g / 2].bufs().buffer, n);
            silent[h] = false;
        }

    int16_t* mix = ms0[0].bufs().buffer;
    int32_t volume = sound_level(tconfig.sound_volume);
    if (volume != 256)
        for (int i = 0; i < n; i++)
            mix[i] = (int16_t)(((int64_t)volume * mix[i]) >> 8);

    mix_in_xm(mix, n);

    auto* samples = reinterpret_cast<int16_t*>(out);
    const bool mono = rate == 22050 && channels == 1;
    if (mono) {
        memcpy(samples, mix, (size_t)n * sizeof(int16_t));
    } else if (rate == 44100 && channels == 2) {
        for (int i = 0; i < n; i++)
            for (int j = 0; j < 4; j++)
                samples[4 * i + j] = mix[i];
    } else {
        // No other format is ever asked of the device.
        memset(out, 0, (size_t)length);
    }

    if (tesk_post_mix_hook hook = tesk_post_mix_func.load(std::memory_order_relaxed))
        hook(samples, length / 2);
    // The flag is set after the buffer is made ready, so its load orders what follows.
    if (mono && std::atomic_ref<int32_t>(tesk_state.recording).load(std::memory_order_acquire))
        if (tbuffer* b = tesk_audio_buffer) tesk_fwrite_int16s(b, samples, n);
}

void tesk_mixer_callback_0(void* user, uint8_t* out, int length) {
    int32_t rate, channels;
    render_format(&rate, &channels);
    // Bytes that one 22050 Hz sample takes in the device buffer; a buffer longer than the
    // channels hold is rendered in parts.
    int per_sample = 2 * channels;
    if (rate == 44100) per_sample *= 2;
    const int part = MIX_BUFFER_SAMPLES * per_sample;
    for (int done = 0; done < length; done += part)
        render_part(out + done, std::min(part, length - done));
}

void tesk_mixer_callback(void* user, uint8_t* out, int length) {
    if (length <= 0) return;
    if (sound_load(tesk_state.paused) || sound_load(tesk_state.audio_hold)) {
        memset(out, 0, (size_t)length);
        return;
    }
    if (tesk_state.audio_freq_got != (uint32_t)tesk_state.audio_freq ||
        tesk_state.audio_channels_got != (uint32_t)tesk_state.audio_channels) {
        memset(out, 0, (size_t)length);
        return;
    }
    tesk_mixer_callback_0(user, out, length);
}
