// Sound-effect and song control on the main thread: start, stop and release effects on a
// chosen or automatic channel, start and stop songs, and report what plays. Channels are
// only changed under the audio lock; the audio thread does the rest.
#include "sound.h"

#include <algorithm>
#include <cstring>

static std::atomic<tesk_music_mask_hook> music_mask_func{nullptr};
static mixer_state_record hist0;

void tesk_set_music_mask_func(tesk_music_mask_hook hook) {
    music_mask_func = hook;
}

static int32_t music_channel_mask() {
    tesk_music_mask_hook hook = music_mask_func.load(std::memory_order_relaxed);
    return hook ? hook() : 0;
}

static inline int32_t speed_of(const sfx_record* e) {
    return std::max(sound_load(e->speed), 1);
}

// Notes of an effect: loop_start when it alone is set, else all 32.
static int32_t effect_notes(const sfx_record& e) {
    int32_t start = sound_load(e.loop_start), end = sound_load(e.loop_end);
    return end == 0 && start > 0 ? start : 32;
}
static int32_t effect_ticks(const sfx_record& e) {
    return speed_of(&e) * effect_notes(e);
}

static inline bool idle(const mixer_channel& c) {
    return !c.sound && !c.sfx && !c.song;
}

// The console layout: effects on 0..3, each over the song channel four above it.
static int32_t console_channel() {
    const int32_t mask = music_channel_mask();
    for (int i = 0; i < 4; i++)
        if (idle(ms0[i]) && idle(ms0[i + 4])) return i;
    for (int i = 0; i < 4; i++)
        if (idle(ms0[i]) && !ms0[i + 4].sound && !ms0[i + 4].sfx && !(mask & (1 << i))) return i;
    for (int i = 0; i < 4; i++)
        if (idle(ms0[i]) && !(mask & (1 << i))) return i;
    // Take over the fastest effect; the later channel wins a tie.
    int32_t best = -1, best_speed = 0;
    for (int i = 0; i < 4; i++) {
        if (!ms0[i].sfx || ((mask & (1 << i)) && !idle(ms0[i + 4]))) continue;
        int32_t s = sound_load(ms0[i].sfx->speed);
        if (best < 0 || s <= best_speed) {
            best = i;
            best_speed = s;
        }
    }
    return best;
}

static int32_t framework_channel() {
    for (int i = 8; i < MIX_CHANNELS; i++)
        if (idle(ms0[i])) return i;
    // Take over the fastest effect; the earlier channel wins a tie.
    int32_t best = -1, best_speed = 0;
    for (int i = 8; i < MIX_CHANNELS; i++) {
        if (!ms0[i].sfx || ms0[i].song) continue;
        int32_t s = sound_load(ms0[i].sfx->speed);
        if (best < 0 || s < best_speed) {
            best = i;
            best_speed = s;
        }
    }
    return best;
}

int32_t tesk_play_sfx_ex(const sfx_record* effect, int32_t from, int32_t count, qubi6_cart* cart,
                         int32_t channel) {
    if (channel < -1 || channel >= MIX_CHANNELS) return -1;
    tesk_lock_audio();
    if (!effect) {
        int n = channel >= 0 ? 1 : sound_load(tconfig.console_channels) ? 4 : MIX_CHANNELS;
        for (int i = 0; i < n; i++)
            clear_mix_channel(&ms0[channel >= 0 ? channel : i]);
        tesk_unlock_audio();
        return -1;
    }
    // The custom instruments are read from the cartridge, so an effect needs one.
    if (!cart) {
        tesk_unlock_audio();
        return -1;
    }
    if (channel < 0) channel = sound_load(tconfig.console_channels) ? console_channel() : framework_channel();
    if (channel >= 0) {
        const int32_t s = speed_of(effect);
        mixer_channel& c = ms0[channel];
        c.sfx = effect;
        c.cart = cart;
        c.index = channel & 3;
        c.tick = (int32_t)((int64_t)from * s);
        c.ticks_played = 0;
        c.looping = 1;
        // A negative count never reaches 0: no limit.
        c.ticks_left = count != 0 ? (int32_t)((int64_t)count * s) : -s;
        c.song = 0;
    }
    tesk_unlock_audio();
    return channel;
}

void tesk_stop_sfx(const sfx_record* effect) {
    tesk_lock_audio();
    for (mixer_channel& c : ms0)
        if (effect ? c.sfx == effect : !c.song) clear_mix_channel(&c);
    tesk_unlock_audio();
}

int32_t tesk_play_sfx(const sfx_record* effect, qubi6_cart* cart) {
    if (!effect) return -1;
    tesk_stop_sfx(effect);
    int32_t count =
        sound_load(effect->loop_start) < sound_load(effect->loop_end) ? -1 : effect_notes(*effect);
    return tesk_play_sfx_ex(effect, 0, count, cart, -1);
}

int32_t tesk_sfx_is_playing(const sfx_record* effect) {
    tesk_lock_audio();
    int32_t playing = 0;
    for (const mixer_channel& c : ms0)
        if (c.sfx == effect) playing = 1;
    tesk_unlock_audio();
    return playing;
}

int32_t tesk_get_sfx_playing_note(const sfx_record* effect) {
    int32_t note = -1;
    tesk_lock_audio();
    for (const mixer_channel& c : ms0)
        if (effect && c.sfx == effect) {
            note = c.tick / speed_of(effect);
            break;
        }
    tesk_unlock_audio();
    return note;
}

const sfx_record* tesk_get_qubi6_channel_sfx(int32_t channel) {
    if (channel < 0 || channel >= MIX_CHANNELS) return nullptr;
    tesk_lock_audio();
    const sfx_record* e = ms0[channel].sfx;
    tesk_unlock_audio();
    return e;
}

void tesk_release_looping_qubi6_channel(int32_t channel) {
    if (channel < -1 || channel >= MIX_CHANNELS) return;
    tesk_lock_audio();
    for (int i = 0; i < MIX_CHANNELS; i++)
        if (channel == -1 || channel == i) ms0[i].looping = 0;
    tesk_unlock_audio();
}

int32_t get_pattern_ticks_length(qubi6_cart* cart, int32_t pattern) {
    cart_sound_tables t = tesk_cart_sound(cart);
    if (!t.sfx || !t.patterns || pattern < 0 || pattern > 63) return 0;
    const pattern_record& pr = t.patterns[pattern];
    int32_t longest = 0;
    for (int k = 0; k < 4; k++) {
        int32_t id = sound_load(pr.sfx[k]);
        if ((uint32_t)id > 63) continue;
        const sfx_record& e = t.sfx[id];
        // The first effect that ends by itself sets the pattern's length.
        if (sound_load(e.loop_start) >= sound_load(e.loop_end)) return effect_ticks(e);
        longest = std::max(longest, effect_ticks(e));
    }
    return longest;
}

void tesk_stop_qubi6_song(qubi6_cart* cart) {
    tesk_lock_audio();
    for (mixer_channel& c : ms0)
        if (c.song && (!cart || c.cart == cart)) clear_mix_channel(&c);
    tesk_unlock_audio();
}

void tesk_play_qubi6_song(qubi6_cart* cart, int32_t pattern, int32_t fade_ms) {
    // One lock across the start, so that the four channels begin in the same tick.
    tesk_lock_audio();
    tesk_stop_qubi6_song(cart);
    cart_sound_tables t = tesk_cart_sound(cart);
    const int32_t length = get_pattern_ticks_length(cart, pattern);
    if (!cart || !t.sfx || !t.patterns || length == 0) {
        tesk_unlock_audio();
        return;
    }
    tesk_state.song_pattern_count = 0;
    tesk_state.song_pattern = pattern;
    for (int i = 0; i < 4; i++) {
        int32_t id = sound_load(t.patterns[pattern].sfx[i]);
        tesk_play_sfx_ex(&t.sfx[std::clamp(id, 0, 63)], 0, 32, cart, 4 + i);
        mixer_channel& c = ms0[4 + i];
        // A channel without an effect stays silent but keeps the pattern's time.
        if (id < 0 || id > 63) c.sfx = nullptr;
        c.song = 1;
        c.pattern = pattern;
        c.cart = cart;
        c.index = i;
        c.ticks_left = length;
        c.history_count = 0;
    }
    start_music_fade(0, 0x10000, fade_ms);
    tesk_update_music_fading();
    tesk_unlock_audio();
}

int32_t tesk_qubi6_song_is_playing(qubi6_cart* cart) {
    int32_t pattern = -1;
    tesk_lock_audio();
    for (const mixer_channel& c : ms0)
        if (c.song && c.cart && (!cart || c.cart == cart)) {
            pattern = c.pattern;
            break;
        }
    tesk_unlock_audio();
    return pattern;
}

int32_t tesk_get_qubi6_song_ticks() {
    int32_t ticks = 0;
    tesk_lock_audio();
    for (const mixer_channel& c : ms0)
        if (c.sfx && c.song) ticks = std::max(ticks, c.tick);
    tesk_unlock_audio();
    return ticks;
}

const mixer_state_record* tesk_get_qubi6_mixer_state(int32_t channel, int32_t time_ms) {
    tesk_lock_audio();
    memset(&hist0, 0, sizeof hist0);
    if (channel == -1) {
        // The song channel that is furthest on; the later channel wins a tie.
        for (int i = 0; i < MIX_CHANNELS; i++)
            if (ms0[i].sfx && ms0[i].song &&
                (channel < 0 || ms0[i].ticks_played >= ms0[channel].ticks_played))
                channel = i;
    }
    if (channel >= 0 && channel < MIX_CHANNELS && ms0[channel].history_count > 0) {
        const mixer_channel& c = ms0[channel];
        const int64_t k = std::min(c.history_count, HISTORY_SIZE);
        // Without a device the mixer renders the console's own 22050 Hz mono.
        int64_t channels = tesk_state.audio_channels, rate = tesk_state.audio_freq;
        if (channels <= 0 || rate <= 0) {
            channels = 1;
            rate = 22050;
        }
        const int64_t d = (int64_t)last_callback_len / (2 * channels) * 1000 / rate;
        // A callback shorter than a millisecond: its last snapshot is as good as any.
        int64_t j = k - 1;
        if (d > 0) j = std::min(std::max<int64_t>((int64_t)time_ms - c.time, 0) * (k - 1) / d, k - 1);
        hist0 = c.bufs().history[j];
    }
    tesk_unlock_audio();
    return &hist0;
}

void tesk_stop_all_sounds() {
    tesk_lock_audio();
    for (mixer_channel& c : ms0)
        clear_mix_channel(&c);
    tesk_unlock_audio();
}

int32_t tesk_any_sound_is_playing() {
    int32_t playing = 0;
    tesk_lock_audio();
    for (const mixer_channel& c : ms0)
        if (c.sfx || c.sound) playing = 1;
    tesk_unlock_audio();
    return playing;
}
