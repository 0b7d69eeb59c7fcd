// The console synthesiser's note logic: once per tick it turns the current note of a
// channel's effect (its note effect, custom instrument, filter byte, the audio registers
// and the song fade) into the oscillator settings. Runs on the audio thread.
#include "sound.h"

#include <algorithm>
#include <cstdio>

// One octave from C; B is 984 and the 13th entry, the next C, is there to interpolate to.
static constexpr int32_t note_dx[13] = {523, 554, 587, 622, 659, 698, 740, 784, 831, 880, 932, 984, 1046};

// The table index of a note, 0..11 for negative notes too.
static inline int32_t note_in_octave(int32_t n) {
    int32_t i = n % 12;
    return i < 0 ? i + 12 : i;
}

// Doubles or halves f until the octave reaches 3.
static int64_t octave_rule(int64_t f, int32_t octave) {
    // Past the clamp of the callers further doubling changes nothing, so stop there.
    for (; octave > 3 && f > 0 && f <= 0x10000000; octave--)
        f *= 2;
    for (; octave < 3 && f > 0; octave++)
        f /= 2;
    return f;
}

int32_t get_dx_for_note_fine(int32_t pitch) {
    int32_t n = pitch >> 16;
    int32_t i = note_in_octave(n);
    int64_t fraction = pitch & 0xffff;
    int64_t f = ((0x10000 - fraction) * note_dx[i] + fraction * note_dx[i + 1]) / 22050;
    f = octave_rule(f, (n + 48) / 12 - 4);
    return (int32_t)std::clamp<int64_t>(f, 8, 0x8000);
}

int32_t get_dx_for_note(int32_t n) {
    int64_t f = (int64_t)note_dx[note_in_octave(n)] * 65536 / 22050;
    return (int32_t)std::min<int64_t>(octave_rule(f, n / 12), INT32_MAX);
}

static inline int32_t speed_of(const sfx_record& e) {
    return std::max(sound_load(e.speed), 1);
}
static inline bool loops(const sfx_record& e) {
    return sound_load(e.loop_start) < sound_load(e.loop_end);
}
// Ticks between arpeggio steps, from the raw speed.
static inline int32_t arpeggio_rate(const sfx_record& e, int32_t effect) {
    bool fast = sound_load(e.speed) < 9;
    return effect == 6 ? (fast ? 2 : 4) : (fast ? 4 : 8);
}
static inline int32_t shl16(int32_t v) {
    return (int32_t)((uint32_t)v << 16);
}

// The custom instrument a note names: one of the cartridge's effects 0..7.
static const sfx_record* instrument_of(const mixer_channel* c, int32_t waveform) {
    cart_sound_tables t = tesk_cart_sound(c->cart);
    return t.sfx ? &t.sfx[std::clamp(waveform, 0, 7)] : nullptr;
}

// Moves the instrument's tick back into its loop and returns it.
static int32_t instrument_tick(mixer_channel* c, const sfx_record& inst, int32_t s) {
    int32_t t = c->inst_tick;
    if (loops(inst) && (int64_t)t >= (int64_t)s * sound_load(inst.loop_end)) {
        t = s * sound_load(inst.loop_start);
        c->inst_tick = t;
    }
    return t;
}

static inline bool instrument_ended(const sfx_record& inst, int32_t k) {
    int32_t start = sound_load(inst.loop_start);
    return k > 31 || (sound_load(inst.loop_end) == 0 && start > 0 && k >= start);
}

void apply_meta_instrument(mixer_channel* c, const sfx_note& note, osc_state* o) {
    if (!c->cart) return;
    const sfx_record* ip = instrument_of(c, sound_load(note.waveform));
    if (!ip) return;
    const sfx_record& inst = *ip;
    const int32_t s = speed_of(inst);
    const int32_t t = instrument_tick(c, inst, s);
    const int32_t k = t / s;
    if (t < 0 || instrument_ended(inst, k)) {
        o->volume = 0;
        o->waveform = 0;
        return;
    }
    const sfx_note& m = inst.notes[k];
    const int32_t mp = sound_load(m.pitch), mw = sound_load(m.waveform), mv = sound_load(m.volume),
                  me = sound_load(m.effect);
    const int32_t on = t % s, r = s - on;
    if (on == s - 1) c->inst_prev_note = {mp, mw, mv};

    int64_t p = shl16(mp), v = (int64_t)mv << 8;
    switch (me) {
    case 1: {
        int64_t pp = 24 << 16, pv = v;
        if (k > 0) {
            pp = shl16(c->inst_prev_note.pitch);
            pv = (int64_t)c->inst_prev_note.volume << 8;
        }
        p = (r * pp + on * p) / s;
        v = (v * on + r * pv) / s;
        break;
    }
    case 3: o->inst_drop = r * 256 / s; break;
    case 4: v = v * on / s; break;
    case 5: v = v * r / s; break;
    case 6:
    case 7: p = shl16(sound_load(inst.notes[(k & 0x1c) + (t / arpeggio_rate(inst, me)) % 4].pitch)); break;
    default: break;
    }
    o->waveform = mw & 7;
    // Instrument pitch 24 plays at the note's own pitch.
    o->pitch = (int32_t)((uint32_t)o->pitch + (uint32_t)(p - (24 << 16)));
    o->pitch_int += mp - 24;
    o->spike = (int32_t)(v * 7 / std::max(mv, 1));
    o->volume = (int32_t)(v * o->volume / 1792);
    o->inst_effect = me;
    o->inst_filters = sound_load(inst.filters);
}

sfx_note generate_sfx_inst_note(mixer_channel* c, const sfx_note& note, int32_t base) {
    int32_t* slot = c->inst_notes[c->tick & 1];
    std::fill(slot, slot + 5, 0);
    const sfx_record* ip = c->cart ? instrument_of(c, sound_load(note.waveform)) : nullptr;
    if (!ip) {
        printf("no cart!\n");
        return note;
    }
    const sfx_record& inst = *ip;
    const int32_t s = speed_of(inst);
    const int32_t t = instrument_tick(c, inst, s);
    const int32_t k = t / s;
    if (t < 0 || k > 31) return {0, 0, 0, 0, 0};
    const sfx_note& m = inst.notes[k];
    int32_t effect = sound_load(m.effect), pitch = sound_load(m.pitch);
    if (effect == 6 || effect == 7)
        pitch = sound_load(inst.notes[(k & 0x1c) + (t / arpeggio_rate(inst, effect)) % 4].pitch);
    int64_t w = 256;
    if (effect == 4) w = (int64_t)(t % s + 1) * 256 / s;
    if (effect == 5) w = (int64_t)(s - t % s) * 256 / s;
    sfx_note out = {pitch + base - 24, sound_load(m.waveform),
                    (int32_t)(sound_load(note.volume) * sound_load(m.volume) * w), effect,
                    sound_load(m.custom)};
    slot[0] = out.pitch;
    slot[1] = out.waveform;
    slot[2] = out.volume;
    slot[3] = out.effect;
    slot[4] = out.custom;
    return out;
}

// On the first tick of a custom note: whether the instrument starts again from its first
// note. A legato note (a slide, or the same pitch again) lets a running instrument go on.
static bool instrument_restarts(const mixer_channel* c, int32_t note, int32_t pitch, int32_t waveform,
                                int32_t effect) {
    const sfx_record* inst = instrument_of(c, waveform);
    if (!inst) return true;
    int32_t start = sound_load(inst->loop_start), end = sound_load(inst->loop_end);
    int32_t notes = end == 0 && start > 0 ? start : 32;
    int64_t length = start < end ? 16777216 : (int64_t)speed_of(*inst) * notes;
    bool same_instrument = waveform == c->prev_note.waveform;
    bool legato = effect == 1 || (pitch == c->prev_note.pitch && note > 0);
    if (legato && c->inst_tick < length) return effect == 3 || effect == 4 || !same_instrument;
    return !(effect == 3 && same_instrument);
}

// Vibrato depth by the position in its 16-tick cycle, in 128ths of the step.
static constexpr int32_t vibrato_wide[8] = {128, 130, 132, 130, 128, 126, 124, 126};
static constexpr int32_t vibrato_narrow[8] = {128, 129, 130, 129, 128, 127, 126, 127};

void calculate_osc_state(mixer_channel* c, osc_state* o) {
    const sfx_record* e = c->sfx;
    const int32_t s = e ? speed_of(*e) : 1;
    // A tick before the start (only a negative first note gives one) is silent too.
    const int32_t note = e && c->tick >= 0 ? c->tick / s : -1;
    if (note < 0 || note > 31) {
        o->volume = o->waveform = o->dx = 0;
        return;
    }
    const sfx_note& n = e->notes[note];
    const int32_t pitch = sound_load(n.pitch), waveform = sound_load(n.waveform),
                  volume = sound_load(n.volume), effect = sound_load(n.effect), custom = sound_load(n.custom);
    const int32_t on = c->tick % s, r = s - on;

    o->waveform = waveform & 7;
    o->note_pitch = pitch;
    o->note_waveform = waveform;
    o->note_volume = volume;
    int64_t v = (int64_t)volume << 8, p = shl16(pitch);
    switch (effect) {
    case 1: {
        int64_t pp = 24, pv = v;
        if (note > 0) {
            pp = c->prev_note.pitch;
            pv = (int64_t)c->prev_note.volume << 8;
        }
        p = (r * pp * 65536 + p * on) / s;
        v = (v * on + r * pv) / s;
        break;
    }
    case 4: v = v * on / s; break;
    case 5: v = v * r / s; break;
    case 6:
    case 7:
        p = shl16(sound_load(e->notes[(note & 0x1c) + (c->tick / arpeggio_rate(*e, effect)) % 4].pitch));
        break;
    default: break;
    }
    o->volume = (int32_t)v;
    o->pitch = (int32_t)p;
    o->pitch_int = pitch;
    o->spike = (int32_t)v;
    o->inst_effect = 0;
    o->inst_filters = 0;

    if (custom) {
        if (on == 0 && instrument_restarts(c, note, pitch, waveform, effect)) c->inst_tick = 0;
        apply_meta_instrument(c, n, o);
    } else {
        c->inst_tick = 0;
    }
    int32_t pt = o->pitch;

    const int32_t bit = 1 << (c->index & 3);
    if (tesk_audio_fx(0) & (bit << 4)) pt = (int32_t)((uint32_t)pt - (12u << 16));
    o->pitch = pt;
    int64_t dx = get_dx_for_note_fine(pt);

    const int32_t k = (c->tick >> 1) & 7;
    if (effect == 2 && o->inst_effect == 2) {
        dx = dx * vibrato_wide[k] >> 7;
    } else {
        if (effect == 2 || o->inst_effect == 2) dx = dx * vibrato_narrow[k] >> 7;
        // The pitch falls to nothing over the note.
        if (effect == 3 && !custom) dx = dx * r / s;
        if (o->inst_effect == 3) dx = dx * o->inst_drop / 256;
    }
    o->dx = (int32_t)dx;

    if (c->song) {
        int64_t fade = fade_vol >> 8;
        o->volume = (int32_t)(fade * o->volume / 256 * sound_level(tconfig.music_volume) / 256);
    }

    const int32_t f1 = sound_load(e->filters) & 0xff, f2 = o->inst_filters & 0xff;
    o->detune = std::max((f1 >> 3) % 3, (f2 >> 3) % 3);
    o->buzz = ((f1 | f2) >> 2) & 1;
    o->noiz = ((f1 | f2) >> 1) & 1;

    o->dx2 = o->detune == 0 ? o->dx : (int32_t)((int64_t)o->dx * 255 / 256);
    const int32_t w = o->waveform;
    if (w == 6 && o->noiz && c->dampen >= 12) {
        // The smooth noise stands in for the low-pass filter this tick.
        o->noiz = 2;
        c->dampen = 0;
    }
    static constexpr int32_t phaser[3] = {254, 250, 508};
    if (w == 7) o->dx2 = (int32_t)((int64_t)o->dx * phaser[std::clamp(o->detune, 0, 2)] / 256);
    if (w == 0 && o->detune == 1) o->dx2 = (int32_t)((int64_t)o->dx * 193 / 256);
    if (w == 0 && o->detune == 2) o->dx2 = (int32_t)((int64_t)o->dx * 384 / 256);
    if (w <= 5 && o->detune > 0) o->volume = (int32_t)((int64_t)o->volume * 5 / 4);

    const int32_t fx1 = tesk_audio_fx(1);
    o->reverb = std::max(((f1 >> 3) / 3) % 3, ((f2 >> 3) / 3) % 3);
    if (fx1 & (bit << 4)) o->reverb = std::max(o->reverb, 1);
    if (fx1 & bit) o->reverb = 2;
}
