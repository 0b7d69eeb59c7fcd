// The channel oscillator: eight waveforms from a main and a second phase, buzz, detune,
// brown and sample-and-hold noise, and the echo of an earlier tick.
#include "sound.h"

// Every division truncates toward zero and every shift of a negative value is arithmetic,
// as the console's sound has always been computed; products go through 64 bits so that
// no volume the note logic sets can overflow.

static inline int32_t tri(int32_t x) {
    // A triangle over a 16-bit phase: -0x4000 at 0, rising to 0x4000 at 0x8000 and back down.
    return (x & 0x8000) ? 0xc000 - x : x - 0x4000;
}

// Rises from 0 to about 24572 over the first 7/8 of the phase and falls back over the last 1/8;
// the f000 form rises over 15/16 and falls over 1/16. Callers subtract 12286 to centre it.
static inline int32_t tsaw_e000(int32_t x) {
    return x < 0xe000 ? x * 6143 / 0x3800 : (0xffff - x) * 6143 / 2048;
}
static inline int32_t tsaw_f000(int32_t x) {
    return x < 0xf000 ? x * 6143 / 15360 : (0xffff - x) * 6143 / 1024;
}

// Lower half: a triangle from 0 up to 0x4000 and back; upper half: the same shape at two thirds of
// that height.
static inline int32_t organ(int32_t x) {
    if (x & 0x8000) return (((x & 0x4000) ? 0x10000 - x : x - 0x8000) * 2) / 3;
    return (x & 0x4000) ? 0x8000 - x : x;
}

static inline int32_t bsaw(int32_t x) {
    return (int16_t)(x - 0x8000) / 4 + (x / 2 - 0x8000) / 4;
}

// The organ shape centred by subtracting 8192.
int32_t inst5(int32_t phase) {
    return organ(phase) - 8192;
}

// f is 3/2 of the volume, so dividing by 3072 gives about volume × shape / 2048.
static inline int16_t scaled(int64_t f, int64_t shape) {
    return (int16_t)(f * shape / 3072);
}

// Period of the sample-and-hold noise: 64 samples at pitch 0, longer below, one at 63.
static int32_t hold_period(int32_t pitch) {
    int32_t p = 64 - (pitch >> 16);
    if (p < 1) p = 1;
    // Below pitch 0 the period grows by four samples per unit: pitch -1 gives 68.
    if (p >= 64) p = 4 * p - 192;
    return p;
}

static void render_hold_noise(osc_state* o, int16_t* out, int n, int64_t f) {
    int32_t p = hold_period(o->pitch);
    for (int k = 0; k < n; k++) {
        int64_t v;
        // At each period start a new target is drawn and the old one becomes the start; noiz 1
        // holds the start for the whole period, other modes glide linearly toward the target.
        if (o->hold == 0) {
            o->noise_prev = o->noise_next;
            o->noise_next = (int32_t)tesk_random(12286) - 6143;
            v = f * o->noise_prev / 2048;
        } else if (o->noiz == 1) {
            v = f * o->noise_prev / 2048;
        } else {
            v = (f * (p - o->hold) / p * o->noise_prev + f * o->hold / p * o->noise_next) / 2048;
        }
        out[k] = (int16_t)v;
        o->hold = (o->hold + 1) % p;
    }
}

static void render_brown_noise(osc_state* o, int16_t* out, int n, int64_t f) {
    int32_t dx = o->dx;
    // Step size from dx: 0 up to dx 49, then 60 per unit, then 8 per unit from 79 (1692 at 78,
    // 1752 at 79).
    int32_t m = dx < 79 ? dx * 60 - 2988 : dx * 8 + 1120;
    if (m < 0) m = 0;
    // Spikes need no buzz and a nonzero strength; a hash of the phase below (dx + 500) / 3 then
    // adds a random kick scaled by spike / 1792.
    bool spikes = o->buzz == 0 && o->spike != 0;
    int32_t spike_below = (dx + 500) / 3;
    int32_t gain = 80;
    // Gain is 80 below pitch 49, then 2048 / (pitch + 16) + 48, with a floor of 64 from pitch 113.
    if (o->pitch_int >= 48) {
        int32_t q = 2048 / (o->pitch_int + 16);
        gain = q < 16 ? 64 : q + 48;
    }
    uint32_t e = (uint32_t)o->phase;
    for (int k = 0; k < n; k++) {
        // The walk steps only every second sample and is kept within ±6143; a spike both sounds
        // and moves the walk.
        if (o->noise_toggle == 0) o->noise += (int32_t)tesk_random((uint32_t)m) - (m >> 1);
        o->noise_toggle ^= 1;
        int32_t g = o->noise;
        if (spikes && (int32_t)(((e + 101) * (e + 317)) & 0x1fff) < spike_below)
            g = o->noise + (int32_t)((int64_t)o->spike * ((int32_t)tesk_random(12286) - 6143) / 1792);
        o->noise = g < -6143 ? -6143 : g > 6143 ? 6143 : g;
        out[k] = (int16_t)(f * (g >> 6) * gain / 2048);
        e = (e + (uint32_t)dx) & 0xffff;
    }
    o->phase = (int32_t)e;
}

// Half of the final output of two (mode 1) or four (mode 2) ticks ago; the ring holds
// finished ticks, so the echo feeds back on itself.
static void add_echo(const osc_state* o, int16_t* out, int n, const mixer_channel* c) {
    if (o->reverb != 1 && o->reverb != 2) return;
    // The index is masked to the ring's 8 rows, so it wraps from 0 back to 6 or 4.
    const int16_t* row = c->bufs().echo[(c->echo_pos - (o->reverb == 1 ? 2 : 4)) & 7];
    for (int k = 0; k < n && k < TICK_SAMPLES; k++)
        out[k] = (int16_t)((4 * out[k] + 2 * row[k]) / 4);
}

void mix_osc_tick_new(osc_state* o, int16_t* out, int n, const mixer_channel* c) {
    // With no channel reverb, silence restarts the phase at 0 so the next note begins at the start
    // of its wave.
    if (o->volume == 0 && c->reverb == 0) {
        o->phase = 0;
        for (int k = 0; k < n; k++)
            out[k] = 0;
        return;
    }
    const int64_t f = (int64_t)o->volume * 3 / 2;
    // Detune 2 doubles the second phase, an octave above.
    const int d = o->detune == 2 ? 1 : 0;
    const bool buzz = o->buzz != 0;
    const int32_t dx = o->dx, dx2 = o->dx2;
    int32_t h = o->phase & 0xffff;
    // The second phase runs in 17 bits; when both steps are equal it starts from the main phase.
    int32_t u = (dx2 == dx ? o->phase : o->phase2) & 0x1ffff;
#define STEP_PHASES                                                                                          \
    h = (int32_t)(((uint32_t)h + (uint32_t)dx) & 0xffff);                                                    \
    u = (int32_t)(((uint32_t)u + (uint32_t)dx2) & 0x1ffff)

    switch (o->waveform) {
    case 0:
    case 7:
        for (int k = 0; k < n; k++) {
            // Triangle at 3/4 level plus the second voice at half that; buzz mixes in a quarter of
            // the centred sawtooth.
            int32_t a = tri(h) * 3 / 4, b = tri(u & 0xffff) * 3 / 4;
            if (buzz) {
                a = (3 * a + tsaw_e000(h) - 12286) / 4;
                b = (3 * b + tsaw_e000(u & 0xffff) - 12286) / 4;
            }
            out[k] = scaled(f, a + b / 2);
            STEP_PHASES;
        }
        break;
    case 1:
        for (int k = 0; k < n; k++) {
            int32_t u2 = (u << d) & 0xffff;
            int32_t a = buzz ? tsaw_f000(h) : tsaw_e000(h);
            int32_t b = buzz ? tsaw_f000(u2) : tsaw_e000(u2);
            out[k] = scaled(f, (a - 12286) + (b - 12286) / 2);
            STEP_PHASES;
        }
        break;
    case 2:
        for (int k = 0; k < n; k++) {
            if (buzz)
                out[k] = scaled(f, bsaw(h) / 2 + bsaw(u << d) / 4);
            else
                out[k] = scaled(f, (h - 0x8000) / 4 + (int16_t)(((u << d) & 0xffff) - 0x8000) / 8);
            STEP_PHASES;
        }
        break;
    case 3:
    case 4: {
        // Switch points: 3 is a square (0x8000, 0x9800 with buzz) and 4 a narrower pulse (0xb000,
        // 0xc800); the second voice adds half the height.
        int32_t q = o->waveform == 3 ? (buzz ? 0x9800 : 0x8000) : (buzz ? 0xc800 : 0xb000);
        for (int k = 0; k < n; k++) {
            int32_t u2 = (u << d) & 0xffff;
            out[k] = scaled(f, (h < q ? -6143 : 6143) + (u2 < q ? -3071 : 3071));
            STEP_PHASES;
        }
        break;
    }
    case 5:
        for (int k = 0; k < n; k++) {
            int32_t u2 = (u << d) & 0xffff;
            if (buzz)
                out[k] = scaled(f, organ(h) + ((u2 & 0x8000) ? 1535 : -1535) - 8192);
            else
                out[k] = scaled(f, organ(h) + (organ(u2) - 8192) / 2 - 8192);
            STEP_PHASES;
        }
        break;
    case 6:
        // The noise renderers keep o->phase themselves, so this path returns before the write-back
        // below.
        if (o->noiz)
            render_hold_noise(o, out, n, f);
        else
            render_brown_noise(o, out, n, f);
        add_echo(o, out, n, c);
        return;
    default:
        // Waveforms come from 3-bit fields; anything else is silence that keeps time.
        for (int k = 0; k < n; k++) {
            out[k] = 0;
            STEP_PHASES;
        }
        break;
    }
#undef STEP_PHASES
    o->phase = h;
    o->phase2 = u;
    add_echo(o, out, n, c);
}

// One phase only, with no second voice, buzz, detune or echo; waveform 7 mixes in a folded copy of
// phase2, which advances by the same step.
void mix_osc_tick_old(osc_state* o, int16_t* out, int n) {
    if (o->volume == 0) {
        o->phase = 0;
        for (int k = 0; k < n; k++)
            out[k] = 0;
        return;
    }
    const int64_t f = (int64_t)o->volume * 3 / 2;
    int32_t gain = 80;
    if (o->pitch_int >= 48) {
        int32_t q = 2048 / (o->pitch_int + 16);
        gain = q < 16 ? 64 : q + 48;
    }
    // Same noise step and gain as render_brown_noise, computed whatever the waveform.
    int32_t m = o->dx < 79 ? o->dx * 60 - 2988 : o->dx * 8 + 1120;
    if (m < 0) m = 0;
    for (int k = 0; k < n; k++) {
        int32_t h = o->phase & 0xffff;
        int32_t shape = 0;
        switch (o->waveform) {
        case 0: shape = tri(h) * 3 / 4; break;
        case 1: shape = tsaw_e000(h) - 12286; break;
        case 2: shape = (h - 0x8000) / 4; break;
        case 3: shape = (h & 0x8000) ? 6143 : -6143; break;
        case 4: shape = h < 0xb000 ? -6143 : 6143; break;
        case 5: shape = organ(h) - 8192; break;
        case 6: {
            if (o->noise_toggle == 0) o->noise += (int32_t)tesk_random((uint32_t)m) - (m >> 1);
            o->noise_toggle ^= 1;
            uint32_t e = (uint32_t)h;
            int32_t g = o->noise;
            // Spikes whatever buzz and spike are: the draw happens even at strength 0.
            if ((int32_t)(((e + 101) * (e + 317)) & 0x1fff) < (o->dx + 500) / 3)
                g = o->noise + (int32_t)((int64_t)o->spike * ((int32_t)tesk_random(12286) - 6143) / 1792);
            o->noise = g < -6143 ? -6143 : g > 6143 ? 6143 : g;
            out[k] = (int16_t)(f * (g >> 6) * gain / 2048);
            o->phase = (int32_t)(((uint32_t)o->phase + (uint32_t)o->dx) & 0xffff);
            continue;
        }
        case 7: {
            int32_t y = (int32_t)((int64_t)127 * o->phase2 / 128);
            int32_t t = ((y & 0x8000) ? ~(y >> 2) : (y >> 2)) & 0x3fff;
            shape = (((h & 0x8000) ? 0xffff - h : h) >> 1) + t - 0x4000;
            o->phase2 = (int32_t)((uint32_t)o->phase2 + (uint32_t)o->dx);
            break;
        }
        }
        // Here the shape is scaled by volume × 3/2 / 2048.
        out[k] = (int16_t)(f * shape / 2048);
        o->phase = (int32_t)(((uint32_t)o->phase + (uint32_t)o->dx) & 0xffff);
    }
}
