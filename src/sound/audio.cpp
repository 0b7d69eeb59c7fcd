// Sound engine entry points that the framework calls: start and stop, master volumes,
// the audio lock, and framework sounds on channels 8..15.
#include "sound.h"

#include <cstring>

int32_t tesk_sound_inited = 0;

int tesk_sound_init(int32_t rate, int32_t channels) {
    memset(xmbuf, 0, sizeof xmbuf);
    ps0.module = nullptr;
    memset(ms0, 0, sizeof ms0);
    memset(ms0_buffers, 0, sizeof ms0_buffers);
    // Each console channel's bit in the audio registers; songs and framework sounds on
    // channels 4..15 share the bits of 0..3.
    for (int k = 0; k < MIX_CHANNELS; k++)
        ms0[k].index = k & 3;
    tesk_debugf("tesk_sound_init mix_buffer_size: %d\n", tconfig.mix_buffer_size);
    if (tconfig.headless) return 0;
    tesk_state.audio_freq = rate;
    tesk_state.audio_channels = channels;
    // The host opens the device with tesk_mixer_callback and sets tesk_sound_inited.
    int result = tesk_sound_init_plat(rate, channels);
    if (result != 0) {
        tesk_state.audio_freq = 0;
        tesk_state.audio_channels = 0;
    }
    return result;
}

int tesk_sound_init_console() {
    int result = tesk_sound_init(22050, 1);
    // The device may already be calling back: the mixer reads the layout on its thread.
    tesk_lock_audio();
    sound_store(tconfig.console_channels, 1);
    tesk_unlock_audio();
    return result;
}

int tesk_sound_exit() {
    return 0;
}

void tesk_lock_audio() {
    tesk_lock_audio_plat();
}
void tesk_unlock_audio() {
    tesk_unlock_audio_plat();
}

void tesk_set_sound_volume(int32_t volume) {
    if (tesk_sound_inited) sound_store(tconfig.sound_volume, volume);
}
void tesk_set_music_volume(int32_t volume) {
    sound_store(tconfig.music_volume, volume);
}

tsound* tesk_create_sound(int32_t samples, int32_t bits) {
    auto* s = static_cast<tsound*>(tesk_malloc(sizeof(tsound)));
    if (!s) return nullptr;
    s->length = samples;
    s->bits = bits;
    s->frequency = 22050;
    s->channels = 1;
    s->data = tesk_malloc((uint32_t)samples * (uint32_t)(bits / 8));
    s->samples = static_cast<int16_t*>(s->data);
    s->volume = 256;
    s->channel = -1;
    tesk_items_created++;
    return s;
}

static inline bool plays_on_channel(const tsound* sound) {
    return sound->channel >= 0 && sound->channel < MIX_CHANNELS && ms0[sound->channel].sound == sound;
}

// Takes a sound off its channel, so the mixer never copies from a freed buffer.
static void detach_sound(tsound* sound) {
    tesk_lock_audio();
    if (plays_on_channel(sound)) {
        clear_mix_channel(&ms0[sound->channel]);
        sound->channel = -1;
    }
    tesk_unlock_audio();
}

void tesk_destroy_sound(tsound* sound) {
    if (!sound) return;
    // Detached before audio started too, when an offline render may have it attached.
    detach_sound(sound);
    tesk_free(sound->data);
    tesk_free(sound);
    tesk_items_created--;
}

void tesk_stop_sound(tsound* sound) {
    if (sound && tesk_sound_inited) detach_sound(sound);
}

// The lowest free framework channel, else the one of 12..15 with the shortest sound
// (unless that sound loops); -1 when none.
static int32_t sound_channel() {
    for (int i = 8; i < MIX_CHANNELS; i++)
        if (!ms0[i].sound && !ms0[i].sfx && !ms0[i].song) return i;
    int32_t best = -1;
    for (int i = 12; i < MIX_CHANNELS; i++)
        if (ms0[i].sound && (best < 0 || ms0[i].sound->length < ms0[best].sound->length)) best = i;
    return best >= 0 && !ms0[best].sound->looping ? best : -1;
}

void tesk_play_sound(tsound* sound) {
    if (!sound || !tesk_sound_inited) return;
    tesk_lock_audio();
    detach_sound(sound);
    int32_t channel = sound_channel();
    if (channel >= 0) {
        ms0[channel].sound = sound;
        ms0[channel].sound_pos = 0;
        sound->channel = channel;
    }
    tesk_unlock_audio();
}

int32_t tesk_sound_is_playing(tsound* sound) {
    if (!sound) return 0;
    // The mixer takes a sound off its channel when it has played it out.
    tesk_lock_audio();
    int32_t playing = plays_on_channel(sound);
    tesk_unlock_audio();
    return playing;
}

void tsound_set_volume(tsound* sound, int32_t volume) {
    if (sound && tesk_sound_inited) sound->volume = volume;
}

int32_t tesk_get_sound_position() {
    return 0;
}
void tesk_set_sound_position(int32_t position) {}
int32_t tesk_sound_status() {
    return 0;
}

void* tesk_sound_lock(tsound* sound) {
    return sound ? sound->data : nullptr;
}
void tesk_sound_release(tsound* sound) {}
void tsound_set_frequency(tsound* sound, int32_t frequency) {
    if (sound) sound->frequency = frequency;
}
