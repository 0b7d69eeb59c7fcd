// The Extended Module player: order table, rows and ticks at the module's tempo and BPM,
// the tracker effects, sample playback with interpolation and a volume envelope, and a
// cross-fade at every tick. Runs on the audio thread for the music stream; it never reads
// outside the order table, the pattern array or a sample, whatever the module holds.
#include "sound.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

// The Amiga period table of the module format: 12 notes from C, 8 finetune steps each.
// clang-format off
const int32_t ptab[96] = {
    907, 900, 894, 887, 881, 875, 868, 862,
    856, 850, 844, 838, 832, 826, 820, 814,
    808, 802, 796, 791, 785, 779, 774, 768,
    762, 757, 752, 746, 741, 736, 730, 725,
    720, 715, 709, 704, 699, 694, 689, 684,
    678, 675, 670, 665, 660, 655, 651, 646,
    640, 636, 632, 628, 623, 619, 614, 610,
    604, 601, 597, 592, 588, 584, 580, 575,
    570, 567, 563, 559, 555, 551, 547, 543,
    538, 535, 532, 528, 524, 520, 516, 513,
    508, 505, 502, 498, 494, 491, 487, 484,
    480, 477, 474, 470, 467, 463, 460, 457,
};
// clang-format on

enum {
    FX_ARPEGGIO = 0,
    FX_PORTA_UP = 1,
    FX_PORTA_DOWN = 2,
    FX_TONE_PORTA = 3,
    FX_VIBRATO = 4,
    FX_VOLUME_SLIDE = 10,
    FX_POSITION_JUMP = 11,
};
constexpr int32_t NOTE_OFF = 97;
constexpr int32_t CROSS_FADE = 128;
constexpr size_t CHANNEL_STATE = offsetof(xm_channel, buffer);

static inline int32_t wrap_add(int32_t a, int32_t b) {
    return (int32_t)((uint32_t)a + (uint32_t)b);
}

// Fine pitch into 0..255, the whole semitones carried into the note.
static void normalise(int32_t* note, int32_t* fine) {
    int32_t carry = *fine >= 0 ? *fine / 256 : -((255 - (int64_t)*fine) / 256);
    *note = wrap_add(*note, carry);
    *fine = (int32_t)((uint32_t)*fine - (uint32_t)carry * 256u);
}

void unify_note_identity(xm_channel* c) {
    normalise(&c->note, &c->fine);
}

int32_t get_delta(int32_t note, int32_t fine) {
    normalise(&note, &fine);
    if (note < 0) return 1;
    // Far above hearing the step is as large as it can be; the sample ends at once.
    const int32_t octave = note / 12;
    if (octave > 40) return INT32_MAX;
    double x = (double)(ptab[(note % 12) * 8 + fine / 32] * 16) * 64.0 / std::ldexp(1.0, octave);
    double step = 916317184.0 / x / 44742.0 * 65536.0 * 256.0 + 0.5;
    return (int32_t)std::clamp(step, 1.0, (double)INT32_MAX);
}

static int32_t module_channels(const txm* m) {
    return m ? std::clamp(m->channels, 0, XM_CHANNELS) : 0;
}

static const txm_pattern* current_pattern(const xm_playstate* ps) {
    const txm* m = ps->module;
    if (!m || !m->patterns || ps->position < 0 || ps->position >= XM_ORDERS) return nullptr;
    int32_t p = m->orders[ps->position];
    return p < m->pattern_count ? &m->patterns[p] : nullptr;
}

// The channel's cell in the current row; an empty cell outside the module.
static const uint8_t* current_cell(const xm_playstate* ps, const xm_channel* c) {
    static const uint8_t empty[5] = {};
    const txm_pattern* p = current_pattern(ps);
    if (!p || ps->row < 0 || ps->row >= XM_ROWS || c->index < 0 || c->index >= XM_CHANNELS) return empty;
    return p->cells[c->index * XM_ROWS + ps->row];
}

// The channel's instrument record, null when it names none of the module's.
static const txm_instrument* instrument_of(const xm_playstate* ps, const xm_channel* c) {
    const txm* m = ps->module;
    if (!m || !m->instruments || c->instrument < 1 || c->instrument > m->instrument_count) return nullptr;
    return &m->instruments[c->instrument];
}

void update_channel_row(xm_playstate* ps, xm_channel* c) {
    c->previous_effect = c->effect;
    c->previous_parameter = c->parameter;
    const uint8_t* cell = current_cell(ps, c);
    const int32_t note = cell[XM_NOTE], effect = cell[XM_EFFECT], parameter = cell[XM_PARAMETER];

    // A channel that never had an instrument only follows position jumps.
    if (cell[XM_INSTRUMENT])
        c->instrument = cell[XM_INSTRUMENT];
    else if (c->instrument == 0 && effect != FX_POSITION_JUMP)
        return;

    if (effect || parameter) {
        if (effect) c->effect = effect;
        if (parameter) c->parameter = parameter;
    } else {
        c->effect = 0;
        c->parameter = 0;
    }

    if (note >= NOTE_OFF) {
        c->volume = 0;
    } else if (note) {
        if (c->effect == FX_TONE_PORTA) {
            c->portamento_target = note;
            c->envelope_point = 0;
            c->envelope_tick = 0;
        } else {
            c->note = note;
            if (c->instrument) {
                const txm_instrument* in = instrument_of(ps, c);
                c->fine = 0;
                c->position = 0;
                c->fraction = 0;
                // An instrument the module does not have plays silence.
                c->volume = in ? in->volume : 0;
                c->envelope_point = 0;
                c->envelope_tick = 0;
                c->vibrato_phase = 0;
            }
        }
    }

    if (cell[XM_VOLUME]) c->volume = cell[XM_VOLUME] - 16;

    if (c->previous_effect == FX_POSITION_JUMP) {
        ps->jump_target = c->previous_parameter;
        c->effect = 0;
        c->previous_effect = 0;
        c->previous_parameter = 0;
    }
}

// Tone portamento: the channel's pitch moves toward the target and stops on it.
static void tone_portamento(xm_channel* c, int32_t n, int32_t f) {
    const int32_t amount = c->parameter * 16;
    if (n < c->portamento_target) {
        c->fine = wrap_add(f, amount);
        unify_note_identity(c);
        if (c->note >= c->portamento_target) {
            c->note = c->portamento_target;
            c->fine = 0;
        }
    } else if (n > c->portamento_target || f != 0) {
        c->fine = wrap_add(f, -amount);
        unify_note_identity(c);
        if (c->note <= c->portamento_target) {
            c->note = c->portamento_target;
            c->fine = 0;
        }
    }
}

// Vibrato offset in 1/256 semitone: a triangle that starts at 0 and swings down first.
static int32_t vibrato(xm_channel* c) {
    if (c->effect != FX_VIBRATO) return 0;
    c->vibrato_phase = (c->vibrato_phase + (c->parameter & 0xf0) * 2) & 0x7ff;
    const int32_t p = (c->vibrato_phase + 0x200) & 0x7ff;
    const int32_t t = p < 0x400 ? p : 0x800 - p;
    return ((c->parameter & 15) * (0x200 - t)) / 16;
}

// Volume envelope: linear between points; sustain, loops and fadeout are not applied.
static void volume_envelope(xm_channel* c, const txm_instrument& in) {
    const int32_t count = std::clamp(in.volume_points, 0, XM_ENVELOPE_POINTS);
    if (count == 0 || !(in.settings[XM_SETTING_VOLUME_TYPE] & 1)) {
        c->envelope_volume = 64;
        return;
    }
    if (c->envelope_point < count - 1 && c->envelope_tick >= in.volume_x[c->envelope_point + 1])
        c->envelope_point++;
    c->envelope_point = std::clamp(c->envelope_point, 0, count - 1);
    const int32_t p = c->envelope_point;
    int64_t v = in.volume_y[p];
    if (p + 1 < count) {
        const int64_t x0 = in.volume_x[p], x1 = in.volume_x[p + 1], t = (int64_t)c->envelope_tick - x0;
        // Two points at one x: the later point holds.
        v = x1 == x0 ? in.volume_y[p + 1]
                     : ((x1 - x0 - t) * in.volume_y[p] + t * in.volume_y[p + 1]) / (x1 - x0);
    }
    // Points outside the format's 0..64 would only make the gain overflow.
    c->envelope_volume = (int32_t)std::clamp<int64_t>(v, 0, 64);
    c->envelope_tick = wrap_add(c->envelope_tick, 1);
}

void update_channel_tick(xm_playstate* ps, xm_channel* c) {
    int32_t n = c->note, f = c->fine;
    if (ps->tick != 0) {
        switch (c->effect) {
        case FX_ARPEGGIO:
            if (ps->tick % 3 == 1) n = wrap_add(n, c->parameter >> 4);
            if (ps->tick % 3 == 2) n = wrap_add(n, c->parameter & 15);
            break;
        case FX_PORTA_UP:
            c->fine = wrap_add(c->fine, c->parameter * 16);
            unify_note_identity(c);
            break;
        case FX_PORTA_DOWN:
            c->fine = wrap_add(c->fine, -c->parameter * 16);
            unify_note_identity(c);
            break;
        case FX_TONE_PORTA: tone_portamento(c, n, f); break;
        case FX_VOLUME_SLIDE: c->volume = std::clamp(c->volume - c->parameter, 0, 63); break;
        default: break;
        }
    }
    const txm_instrument* in = instrument_of(ps, c);
    if (!in) return;
    const int32_t offset = vibrato(c);
    n = wrap_add(n, in->relative_note);
    f = wrap_add(f, wrap_add(-(in->finetune / 2), offset));
    c->step = get_delta(n, f);
    volume_envelope(c, *in);
}

void mix_channel(xm_playstate* ps, xm_channel* c, int16_t* out, int count) {
    if (!out) out = c->buffer;
    count = std::clamp(count, 0, XM_CHANNEL_SAMPLES);
    const int32_t gain = c->envelope_volume * c->volume;
    const txm_instrument* in = instrument_of(ps, c);
    if (gain == 0 || !in || (in->sample_count == 0 && !in->generator)) {
        memset(out, 0, (size_t)count * sizeof(int16_t));
        return;
    }
    if (in->generator) {
        in->generator(ps, c, out, count, gain);
        return;
    }
    const bool noise = in->bits == 8;
    const bool loops = in->loop_length > 0 && (in->type & 3) != 0;
    const int64_t loop_end = (int64_t)in->loop_start + in->loop_length;
    int k = 0;
    for (; k < count; k++) {
        // The guard sample after the last makes position + 1 readable.
        if (c->position < 0 || c->position >= in->length || !in->data) {
            c->volume = 0;
            break;
        }
        int32_t s;
        if (noise) {
            s = (int32_t)tesk_random(32000);
        } else {
            const int32_t w = c->fraction >> 16;
            s = ((256 - w) * in->data[c->position] + w * in->data[c->position + 1]) >> 8;
        }
        out[k] = (int16_t)(((int64_t)s * gain) >> 12);
        const uint64_t fraction = (uint32_t)c->fraction + (uint64_t)(uint32_t)c->step;
        int64_t position = c->position + (int64_t)(fraction >> 24);
        c->fraction = (int32_t)(fraction & 0xffffff);
        if (loops && position >= loop_end) position -= in->loop_length;
        c->position = (int32_t)std::min<int64_t>(position, INT32_MAX);
    }
    if (k < count) memset(out + k, 0, (size_t)(count - k) * sizeof(int16_t));
}

void mix_channels_to_target(xm_playstate* ps, int16_t* out, int first, int n) {
    const int32_t channels = module_channels(ps->module);
    first = std::clamp(first, 0, XM_CHANNEL_SAMPLES);
    n = std::clamp(n, 0, XM_CHANNEL_SAMPLES - first);
    for (int i = 0; i < n; i++) {
        int32_t sum = 0;
        for (int ch = 0; ch < channels; ch++)
            sum += ps->channels[ch].buffer[first + i];
        out[i] = (int16_t)std::clamp(sum / 3, -32767, 32767);
    }
}

// Samples per tick: a tick lasts 2.5 / BPM seconds. A BPM below the channel buffer's reach
// (or none) is held at the longest tick the buffers take.
static int32_t samples_per_tick(int32_t rate, int32_t bpm) {
    if (bpm <= 0) return XM_CHANNEL_SAMPLES;
    return (int32_t)std::clamp<int64_t>((int64_t)rate * 5 / ((int64_t)bpm * 2), 1, XM_CHANNEL_SAMPLES);
}

void tesk_mix_xm_init(txm* m, xm_playstate* ps, int32_t rate) {
    ps->module = m;
    if (!m) return;
    for (int ch = 0; ch < module_channels(m); ch++) {
        memset(&ps->channels[ch], 0, sizeof ps->channels[ch]);
        ps->channels[ch].index = ch;
    }
    ps->tempo = m->tempo;
    ps->samples_per_tick = samples_per_tick(rate, m->bpm);
    ps->position = 0;
    ps->row = 0;
    ps->tick = 0;
    ps->sample_index = ps->samples_per_tick;
    ps->loop = 0;
}

// At the song's end: a channel still holding a position jump gives the restart, else the
// song loops or stops. False when it stopped.
static bool song_end(xm_playstate* ps) {
    const txm* m = ps->module;
    for (int ch = 0; ch < module_channels(m); ch++) {
        xm_channel& c = ps->channels[ch];
        if (c.effect != FX_POSITION_JUMP) continue;
        ps->position = c.parameter < m->song_length ? c.parameter : 0;
        c.effect = 0;
        c.previous_effect = 0;
        c.previous_parameter = 0;
        ps->row = 0;
        ps->tick = 0;
        return true;
    }
    if (!ps->loop) {
        sound_store(ps->playing, 0);
        return false;
    }
    ps->position = 0;
    return true;
}

static void update_rows(xm_playstate* ps) {
    for (int ch = 0; ch < module_channels(ps->module); ch++)
        update_channel_row(ps, &ps->channels[ch]);
}

static void process_tick(xm_playstate* ps) {
    const int32_t channels = module_channels(ps->module);
    for (int ch = 0; ch < channels; ch++)
        memcpy(&ps->shadows[ch], &ps->channels[ch], CHANNEL_STATE);

    ps->jump_target = -1;
    if (ps->tick == 0) {
        update_rows(ps);
        if (ps->jump_target != -1) {
            ps->position = ps->jump_target;
            ps->row = 0;
            ps->tick = 0;
            update_rows(ps);
        }
    }

    for (int ch = 0; ch < channels; ch++) {
        xm_channel& c = ps->channels[ch];
        xm_channel& shadow = ps->shadows[ch];
        update_channel_tick(ps, &c);
        mix_channel(ps, &c, nullptr, ps->samples_per_tick);
        // The old sound fades out under the new one, so no tick boundary clicks.
        mix_channel(ps, &shadow, nullptr, CROSS_FADE);
        for (int k = 0; k < CROSS_FADE; k++)
            c.buffer[k] = (int16_t)((c.buffer[k] * k + shadow.buffer[k] * (CROSS_FADE - k)) >> 7);
    }

    ps->sample_index = 0;
    if (++ps->tick >= ps->tempo) {
        ps->tick = 0;
        const txm_pattern* p = current_pattern(ps);
        if (++ps->row >= (p ? p->rows : XM_ROWS)) {
            ps->row = 0;
            ps->position++;
        }
    }
}

void tesk_mix_xm_chunk(xm_playstate* ps, int16_t* out, int n) {
    if (n <= 0) return;
    const txm* m = ps->module;
    if (!m) {
        memset(out, 0, (size_t)n * sizeof(int16_t));
        return;
    }
    const int32_t per_tick = std::clamp(ps->samples_per_tick, 1, XM_CHANNEL_SAMPLES);
    while (n > 0) {
        if (ps->sample_index < 0) ps->sample_index = 0;
        if (ps->sample_index < per_tick) {
            int k = std::min(n, per_tick - ps->sample_index);
            mix_channels_to_target(ps, out, ps->sample_index, k);
            ps->sample_index += k;
            out += k;
            n -= k;
            continue;
        }
        if (ps->position >= m->song_length && !song_end(ps)) {
            memset(out, 0, (size_t)n * sizeof(int16_t));
            return;
        }
        process_tick(ps);
    }
}

void tesk_mix_xm(txm* m, tsound* sound) {
    if (!m || !sound) return;
    auto* samples = static_cast<int16_t*>(tesk_sound_lock(sound));
    auto* ps = static_cast<xm_playstate*>(tesk_calloc(sizeof(xm_playstate)));
    if (samples && ps && sound->bits == 16) {
        tesk_mix_xm_init(m, ps, sound->frequency);
        int32_t n = std::min(tesk_calculate_xm_length(m), std::max(sound->length, 0));
        for (int32_t done = 0; done < n;) {
            int k = std::min(n - done, XM_CHANNEL_SAMPLES);
            tesk_mix_xm_chunk(ps, samples + done, k);
            done += k;
        }
    }
    tesk_free(ps);
    tesk_sound_release(sound);
}
