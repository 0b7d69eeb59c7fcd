// Channel rendering: a mixer channel's samples for one device buffer, made in ticks of 183
// samples that are rendered one ahead and handed out piecewise, with the per-tick
// distortion, low-pass and echo ring, effect loops and ends, and song pattern advance.
#include "sound.h"

#include <algorithm>
#include <cstring>

int16_t ramp_buf[64];

static inline int32_t wrap_add(int32_t a, int32_t b) {
    return (int32_t)((uint32_t)a + (uint32_t)b);
}

static inline int32_t speed_of(const sfx_record* e) {
    return std::max(sound_load(e->speed), 1);
}

void clear_mix_channel(mixer_channel* c) {
    c->cart = nullptr;
    c->sfx = nullptr;
    c->song = 0;
    c->sound = nullptr;
    c->looping = 0;
    c->ticks_played = 0;
}

void add_mixer_state_history_record(mixer_channel* c) {
    if (c->history_count >= HISTORY_SIZE) return;
    mixer_state_record& r = c->bufs().history[c->history_count++];
    r.tick = c->tick;
    r.ticks_played = c->ticks_played;
    r.sfx = c->sfx;
    r.note = c->sfx ? c->tick / speed_of(c->sfx) : 0;
    r.pattern = c->pattern;
    r.song_pattern_count = tesk_state.song_pattern_count;
}

// Echo and low-pass digits of a filter byte: three base-3 digits above bit 3.
static inline int32_t reverb_digit(int32_t filters) {
    return ((filters >> 3) / 3) % 3;
}
static inline int32_t dampen_digit(int32_t filters) {
    return ((filters >> 3) / 9) % 3;
}

// Whether an effect that reached its next note should go on: something is still to be
// heard, or an echo has to ring out over its silent notes.
static bool effect_continues(const mixer_channel* c, int32_t note) {
    const sfx_record* e = c->sfx;
    if (sound_load(e->loop_start) < sound_load(e->loop_end)) return true;
    int32_t length =
        sound_load(e->loop_end) == 0 && sound_load(e->loop_start) > 0 ? sound_load(e->loop_start) : 32;
    if (note >= length) return false;
    for (int32_t k = std::max(note, 0); k < 32; k++)
        if (sound_load(e->notes[k].volume) >= 1) return true;
    if (note >= 0 && note < 31 && sound_load(e->notes[note].effect) == 1) return true;
    return c->reverb != 0;
}

// A song channel whose pattern ran out moves to the next pattern by the flags.
static void advance_song_pattern(mixer_channel* c) {
    cart_sound_tables t = tesk_cart_sound(c->cart);
    if (!t.sfx || !t.patterns || !t.pattern_flags) return;
    advanced_pattern = 1;
    int32_t flags = sound_load(t.pattern_flags[c->pattern]);
    int32_t next;
    if (flags & PATTERN_STOP) {
        c->pattern = -1;
        tesk_state.song_pattern = -1;
        clear_mix_channel(c);
        return;
    } else if (flags & PATTERN_LOOP_BACK) {
        if (c->pattern > 0 && !(flags & PATTERN_LOOP_START)) {
            int32_t p = c->pattern - 1;
            while (p > 0 && !(sound_load(t.pattern_flags[p]) & PATTERN_LOOP_START))
                p--;
            c->pattern = p;
        }
        next = c->pattern;
        tesk_state.song_pattern = next;
    } else {
        int32_t old = c->pattern;
        next = old + 1;
        c->pattern = next;
        tesk_state.song_pattern = next;
        if (old == 63) {
            clear_mix_channel(c);
            return;
        }
    }
    const pattern_record& pr = t.patterns[next];
    bool any = false;
    for (int k = 0; k < 4; k++)
        any |= (uint32_t)sound_load(pr.sfx[k]) <= 63;
    if (!any) {
        clear_mix_channel(c);
        return;
    }
    int32_t id = sound_load(pr.sfx[c->index & 3]);
    c->sfx = (uint32_t)id <= 63 ? &t.sfx[id] : nullptr;
    c->tick = 0;
    c->ticks_played = 0;
    c->ticks_left = get_pattern_ticks_length(c->cart, next);
}

void mix_sfx_tick(mixer_channel* c, int16_t* out) {
    memset(out, 0, TICK_SAMPLES * sizeof(int16_t));
    if (const sfx_record* e = c->sfx) {
        const int32_t s = speed_of(e);
        osc_state before = c->osc;
        if (c->tick % s == 0) c->prev_note = {c->osc.note_pitch, c->osc.note_waveform, c->osc.note_volume};
        calculate_osc_state(c, &c->osc);
        mix_osc_tick_new(&c->osc, out, TICK_SAMPLES, c);

        // Every tick starts with the previous state fading into the new one, so changes of
        // pitch, volume or waveform never click.
        memset(ramp_buf, 0, sizeof ramp_buf);
        mix_osc_tick_new(&before, ramp_buf, 64, c);
        for (int k = 0; k < 64; k++)
            out[k] = (int16_t)((ramp_buf[k] * (64 - k) + out[k] * k) / 64);

        c->ticks_left = wrap_add(c->ticks_left, -1);
        c->inst_tick = wrap_add(c->inst_tick, 1);
        c->ticks_played = wrap_add(c->ticks_played, 1);
        c->tick = wrap_add(c->tick, 1);
        int32_t note = c->tick / s;

        int32_t loop_start = sound_load(e->loop_start), loop_end = sound_load(e->loop_end);
        if (c->looping && loop_start < loop_end && c->tick >= s * loop_end) c->tick = s * loop_start;

        if (!c->song) {
            if (c->ticks_left == 0 || !effect_continues(c, note)) c->sfx = nullptr;
        }
    } else {
        if (c->osc.dx != 0 && c->osc.volume != 0) {
            // The last note dies away over 64 samples; the rest of the tick is silent.
            mix_osc_tick_new(&c->osc, out, 64, c);
            for (int k = 0; k < 64; k++)
                out[k] = (int16_t)(out[k] * (64 - k) / 64);
        }
        c->tick = wrap_add(c->tick, 1);
        c->ticks_left = wrap_add(c->ticks_left, -1);
        c->ticks_played = wrap_add(c->ticks_played, 1);
        c->osc.volume = 0;
        c->inst_tick = 1;
    }
    if (c->cart && c->song && c->ticks_left == 0 && c->pattern >= 0 && c->pattern <= 63)
        advance_song_pattern(c);
}

// The time at which this buffer's audio starts: three quarters prediction, one quarter
// clock, never more than 200 ms behind.
static void estimate_time(mixer_channel* c, int n) {
    int32_t channels = tesk_state.audio_channels;
    int32_t rate = tesk_state.audio_freq;
    int64_t e = (int64_t)n * 2 / (channels ? channels * 2 : 1) * 1000;
    // Offline rendering has no device rate; the console's own rate stands in for it.
    e /= rate > 0 ? rate : 22050;
    int64_t now = tesk_get_time();
    int64_t t = (2 * now + 6 * ((int64_t)c->time + e)) / 8;
    c->time = (int32_t)std::max(t, now - 200);
}

void mix_sfx_channel(mixer_channel* c, int n) {
    estimate_time(c, n);
    mixer_channel_buffers& b = c->bufs();
    c->history_count = 0;
    memset(b.history, 0, sizeof b.history);

    const int32_t bit = 1 << (c->index & 3), high = bit << 4;
    int filled = 0;
    for (;;) {
        if (c->tick_pos < TICK_SAMPLES) {
            int m = std::min(n - filled, TICK_SAMPLES - c->tick_pos);
            memcpy(b.buffer + filled, b.tick_buffer + c->tick_pos, (size_t)m * sizeof(int16_t));
            c->tick_pos = (int16_t)(c->tick_pos + m);
            filled += m;
        }
        add_mixer_state_history_record(c);
        if (filled >= n) break;

        int32_t last = b.tick_buffer[TICK_SAMPLES - 1];
        int32_t f1 = c->sfx ? sound_load(c->sfx->filters) : 0, f2 = c->osc.inst_filters;
        int32_t fx1 = tesk_audio_fx(1), fx2 = tesk_audio_fx(2), fx3 = tesk_audio_fx(3);

        int32_t r = std::max(reverb_digit(f1), reverb_digit(f2));
        if (fx1 & high) r = std::max(r, 1);
        if (fx1 & bit) r = 2;
        c->reverb = r;

        static constexpr int32_t dampen_of_digit[3] = {0, 8, 12};
        int32_t d = std::max(dampen_digit(f1), dampen_digit(f2));
        d = d >= 0 && d <= 2 ? dampen_of_digit[d] : 0;
        if ((fx3 & high) && d < 8) d = 8;
        if (fx3 & bit) d = (fx3 & high) ? 15 : 12;
        c->dampen = d;

        int16_t* tb = b.tick_buffer;
        mix_sfx_tick(c, tb);

        if (fx2 & bit) {
            // Sign and magnitude cut to multiples of 0x1000.
            for (int k = 0; k < TICK_SAMPLES; k++) {
                int32_t v = tb[k];
                tb[k] = (int16_t)(v >= 0 ? v & 0xf000 : -((-v) & 0xf000));
            }
        } else if (fx2 & high) {
            for (int k = 0; k < TICK_SAMPLES; k++)
                tb[k] = (int16_t)((uint16_t)tb[k] & 0xf007);
        }

        int32_t v = c->dampen;
        if (v > 0) {
            tb[0] = (int16_t)((tb[0] * (16 - v) + last * v) / 16);
            for (int k = 1; k < TICK_SAMPLES; k++)
                tb[k] = (int16_t)((tb[k] * (16 - v) + tb[k - 1] * v) / 16);
        }

        c->tick_pos = 0;
        memcpy(b.echo[c->echo_pos & 7], tb, sizeof b.echo[0]);
        c->echo_pos = (c->echo_pos + 1) & 7;
    }
    add_mixer_state_history_record(c);
}

// Samples of a framework sound in 16-bit form; an 8-bit sound's bytes are widened, so
// nothing is read past its buffer.
static int32_t sound_samples(const tsound* s) {
    return s->bits == 8 ? s->length : s->length * (s->bits / 16);
}

static void copy_sound(mixer_channel* c, int n) {
    int16_t* buffer = c->bufs().buffer;
    int filled = 0;
    while (c->sound && filled < n) {
        tsound* s = c->sound;
        int32_t m = std::min(n - filled, sound_samples(s) - c->sound_pos);
        if (m < 1 || c->sound_pos < 0) {
            clear_mix_channel(c);
            return;
        }
        if (s->bits == 8) {
            const int8_t* src = static_cast<const int8_t*>(s->data) + c->sound_pos;
            for (int32_t k = 0; k < m; k++)
                buffer[filled + k] = (int16_t)(src[k] * 256);
        } else {
            memcpy(buffer + filled, s->samples + c->sound_pos, (size_t)m * sizeof(int16_t));
        }
        c->sound_pos += m;
        filled += m;
        if (s->looping && c->sound_pos >= sound_samples(s)) c->sound_pos = 0;
    }
}

void update_mix_channel(mixer_channel* c, int n) {
    n = std::clamp(n, 0, MIX_BUFFER_SAMPLES);
    int16_t(&buffer)[MIX_BUFFER_SAMPLES] = c->bufs().buffer;
    memset(buffer, 0, sizeof buffer);
    if (tesk_audio_fx(0) & (1 << (c->index & 3))) {
        // Half rate: render half as many samples and play each twice.
        mix_sfx_channel(c, n / 2 + 1);
        for (int k = n - 1; k >= 0; k--)
            buffer[k] = buffer[k / 2];
    } else {
        mix_sfx_channel(c, n);
    }
    copy_sound(c, n);
}
