// Placeholders until the synthesiser's note logic and song control arrive: plain notes
// (waveform, pitch, volume, filter byte, audio registers) without note effects, custom
// instruments or the song fade, the pitch-to-step rule and the pattern length.
#include "sound.h"

#include <algorithm>

// Step sizes for one octave from C; the 13th entry is the next C, so that index i + 1 stays in
// range for B.
static constexpr int32_t note_dx[13] = {523, 554, 587, 622, 659, 698, 740, 784, 831, 880, 932, 984, 1046};

int32_t get_dx_for_note_fine(int32_t pitch) {
    int32_t n = pitch >> 16;
    int32_t i = n % 12;
    if (i < 0) i += 12;
    int64_t fraction = pitch & 0xffff;
    // Blends neighbouring entries by the 16-bit fraction, then divides by 22050. Example: A (i =
    // 9, fraction 0) gives 880 * 65536 / 22050 = 2615.
    int64_t f = ((0x10000 - fraction) * note_dx[i] + fraction * note_dx[i + 1]) / 22050;
    // The +48 keeps the division from rounding towards zero for notes down to -48; octave 3 needs
    // no scaling.
    int32_t octave = (n + 48) / 12 - 4;
    // Past the clamp further doubling or halving changes nothing.
    for (; octave > 3 && f > 0 && f <= 0x8000; octave--)
        f *= 2;
    // Each octave below 3 halves f: note 9 has octave 0, so 2615 becomes 326.
    for (; octave < 3 && f > 0; octave++)
        f /= 2;
    return (int32_t)std::clamp<int64_t>(f, 8, 0x8000);
}

void calculate_osc_state(mixer_channel* c, osc_state* o) {
    const sfx_record* e = c->sfx;
    // A speed below 1 counts as 1, so the division cannot be by zero.
    int32_t note = e ? c->tick / std::max(sound_load(e->speed), 1) : -1;
    if (!e || note < 0 || note > 31) {
        o->volume = o->waveform = o->dx = 0;
        return;
    }
    const sfx_note& nn = e->notes[note];
    int32_t pitch = sound_load(nn.pitch), waveform = sound_load(nn.waveform) & 7,
            volume = sound_load(nn.volume);
    o->waveform = waveform;
    o->note_pitch = pitch;
    o->note_waveform = waveform;
    o->note_volume = volume;
    // Note volume 0..7 scaled by 256; the spike starts equal to it.
    o->volume = o->spike = volume << 8;
    o->pitch_int = pitch;
    o->inst_effect = o->inst_filters = 0;
    c->inst_tick = 0;

    // The channel's bit among 0..3; its copy in the high nibble of register 0 drops the note one
    // octave (12 << 16).
    const int32_t bit = 1 << (c->index & 3);
    int32_t p = (int32_t)((uint32_t)pitch << 16);
    if (tesk_audio_fx(0) & (bit << 4)) p = (int32_t)((uint32_t)p - (12u << 16));
    o->pitch = p;
    o->dx = get_dx_for_note_fine(p);

    int32_t filters = sound_load(e->filters) & 0xff;
    // Above bit 2 the filter byte holds two base-3 digits: detune, then reverb.
    o->detune = (filters >> 3) % 3;
    o->buzz = (filters >> 2) & 1;
    o->noiz = (filters >> 1) & 1;
    o->dx2 = o->detune == 0 ? o->dx : o->dx * 255 / 256;
    // Smooth noise (noiz 2) is allowed at most once per 12 counts of dampen, which restarts here.
    if (waveform == 6 && o->noiz && c->dampen >= 12) {
        o->noiz = 2;
        c->dampen = 0;
    }
    static constexpr int32_t phaser[3] = {254, 250, 508};
    if (waveform == 7) o->dx2 = o->dx * phaser[o->detune] / 256;
    if (waveform == 0 && o->detune == 1) o->dx2 = o->dx * 193 / 256;
    if (waveform == 0 && o->detune == 2) o->dx2 = o->dx * 384 / 256;
    if (waveform <= 5 && o->detune > 0) o->volume = o->volume * 5 / 4;

    int32_t fx1 = tesk_audio_fx(1);
    o->reverb = ((filters >> 3) / 3) % 3;
    // A high-nibble bit in register 1 lifts reverb to at least 1; a low-nibble bit forces 2.
    if (fx1 & (bit << 4)) o->reverb = std::max(o->reverb, 1);
    if (fx1 & bit) o->reverb = 2;
}

// Ticks of an effect: speed times its notes; a looping one counts all 32.
static int32_t effect_ticks(const sfx_record& e) {
    int32_t start = sound_load(e.loop_start), end = sound_load(e.loop_end);
    int32_t notes = end == 0 && start > 0 ? start : 32;
    return std::max(sound_load(e.speed), 1) * notes;
}

int32_t get_pattern_ticks_length(qubi6_cart* cart, int32_t pattern) {
    cart_sound_tables t = tesk_cart_sound(cart);
    if (!t.sfx || !t.patterns || pattern < 0 || pattern > 63) return 0;
    const pattern_record& pr = t.patterns[pattern];
    int32_t longest = 0;
    for (int k = 0; k < 4; k++) {
        int32_t id = sound_load(pr.sfx[k]);
        // The unsigned cast also skips negative ids.
        if ((uint32_t)id > 63) continue;
        const sfx_record& e = t.sfx[id];
        // An effect that does not loop decides alone, e.g. speed 16 over 32 notes gives 512 ticks.
        if (sound_load(e.loop_start) >= sound_load(e.loop_end)) return effect_ticks(e);
        longest = std::max(longest, effect_ticks(e));
    }
    return longest;
}
