// The node synthesiser: a framework sound rendered from up to 32 oscillator and filter nodes
// whose parameters may follow other nodes' output column by column, at four columns per
// sample, one node per call so that a caller can spread the work over frames.
#include "sound.h"

#include <algorithm>
#include <cmath>

namespace {

// Active nodes in evaluate_node are tracked as bits of one uint32_t, so this count cannot pass 32
// without widening that mask; is_node bounds every node index by it.
constexpr int32_t SYNTH_NODES = 32;
constexpr int32_t VOICES = 16;
constexpr int32_t NOISE_TABLE = 4096;
constexpr int32_t CYCLE = 0x10000000; // one oscillator cycle in phase units
// Fixed point with 65536 as 1.0, used for parameters, waveform values and column values alike.
constexpr int32_t ONE = 0x10000;
// Number of samples faded in and out at each end by write_sound.
constexpr int32_t FADE = 256;

enum { NODE_EMPTY, NODE_OSCILLATOR, NODE_FILTER };
enum { WAVE_TRIANGLE = 1, WAVE_PULSE, WAVE_SINE, WAVE_NOISE, WAVE_TABLE, WAVE_NOTES, WAVE_RESAMPLE };
enum { FILTER_LPHP = 1, FILTER_DELAY, FILTER_REDUCE, FILTER_MIX };

// Keeps the low 32 bits of a 64-bit result as a signed value, so overflow wraps as in two's
// complement instead of being undefined; 0x80000000 becomes INT32_MIN.
inline int32_t wrap(int64_t v) {
    return (int32_t)(uint32_t)(uint64_t)v;
}

inline bool is_node(int32_t n) {
    return n >= 0 && n < SYNTH_NODES;
}

// A node's buffer of `length` columns, zeroed; null when there is no room (the node then
// has no output).
int32_t* new_buffer(const tsynth* s) {
    // The buffer holds `length` int32 columns of four bytes each; the size is checked in 64 bits
    // so the product cannot overflow before the comparison.
    if (s->length <= 0 || (uint64_t)s->length * 4 > TMEM_LIMIT) return nullptr;
    return static_cast<int32_t*>(tesk_calloc((uint32_t)s->length * 4));
}

// A null buffer is also what marks a node as not yet rendered for evaluate_node and
// apply_synth_filter.
void free_node_buffers(tsynth* s) {
    for (tsynth_node& n : s->nodes) {
        tesk_free(n.buffer);
        n.buffer = nullptr;
    }
}

// Parameter values of the current column, read once per column.
struct node_values {
    int32_t p[8];
};

// evaluate_all_p writes the column's values into the node's params[k].value fields before they are
// copied out, so those fields always hold the last column read.
node_values values_at(tsynth* s, int32_t node, int32_t column) {
    evaluate_all_p(s, node, column);
    node_values v;
    for (int k = 0; k < 8; k++)
        v.p[k] = s->nodes[node].params[k].value;
    return v;
}

// The running state of one oscillator node while its columns are computed.
struct oscillator_run {
    tsynth* synth;
    tsynth_node* node;
    int32_t* noise;
    // Set when the pitch parameter has base 0 and mode 0; the pitch is then forced to one cycle
    // over the whole buffer.
    bool automatic;
    // Width of one table cell in J units, 65536 / table_length.
    int32_t cell;
    // Accumulated pitch slide in phase units, kept within one cycle either way.
    int64_t slide;
    // Last random_walk value, from which the next step starts.
    int32_t walk;
};

// Each entry is a draw below 0x20000 shifted down by 65536. A null table, from a failed
// allocation, is left alone and the noise then reads 0.
void fill_noise(int32_t* table) {
    if (!table) return;
    for (int32_t k = 0; k < NOISE_TABLE; k++)
        table[k] = (int32_t)tesk_random(0x20000) - 65536;
}

// Noise that wanders: each value drifts from the last by an amount that grows with the
// pitch, pulled back toward 0.
int32_t random_walk(oscillator_run& o, const node_values& v) {
    // Worked example: pitch plus slide of 0x10000 gives u = 128, uu = 16384 and a spread of 4096;
    // d is then 64, so after its random step each value keeps 63/64 of itself. A spread above
    // 0x40000 makes d zero and the walk resets to 0.
    const int64_t u = std::max<int64_t>((int64_t)v.p[0] + o.slide, 0) >> 9;
    const uint32_t uu = (uint32_t)(uint64_t)(u * u), spread = uu >> 2;
    const uint32_t up = tesk_random(spread), down = tesk_random(spread);
    const int32_t a = (int32_t)(up + (uint32_t)o.walk - down);
    // Here spread is 0 and the division below would divide by zero, so the value is returned
    // without the pull.
    if (uu < 4) return o.walk = a;
    const uint32_t d = 0x40000 / spread;
    return o.walk = d ? (int32_t)((int64_t)a * (d - 1) / d) : 0;
}

int32_t wavetable(const oscillator_run& o, int32_t J) {
    const tsynth_node& nd = *o.node;
    const int32_t n = nd.table_length;
    if (n <= 0 || n > 64) return 0;
    // i is the cell under J and f the distance into it: with n = 4 and J = 20000, J*n = 80000, so
    // i = 1 and f = 20000 - 16384 = 3616. The result blends table[i] and the next entry by f/cell,
    // scaled by n/120.
    const int32_t i = J * n / 65536;
    int32_t f = J - (int32_t)((uint32_t)(J * n) & 0xffff0000u) / n;
    // In the last cell an automatic or one-shot oscillator does not blend back into table[0], so
    // the cycle ends on the last entry.
    if ((o.automatic || nd.flags == 0) && i >= n - 1) f = 0;
    return wrap(((int64_t)(o.cell - f) * nd.table[i] + (int64_t)f * nd.table[(i + 1) % n]) * n / 120);
}

int32_t note_ratio(oscillator_run& o, int32_t J, const node_values& v) {
    tsynth_node& nd = *o.node;
    int32_t scale = v.p[2];
    // An out-of-range scale becomes 1 and is written back into the parameter's value as well.
    if (scale < 1 || scale > 30) scale = nd.params[2].value = 1;
    const int32_t n = std::clamp(nd.table_length, 0, 64);
    // The entry, in steps of scale, is added to note 49, and the ratio against note 49 comes back
    // in 16.16, so an entry of 0 gives ONE.
    const int32_t note = scale * nd.table[(J * n) >> 16] + 49;
    return tesk_fdiv(get_delta(note, 0), get_delta(49, 0));
}

int32_t resample(const oscillator_run& o, int32_t phase, int32_t cycles) {
    const tsynth_param& q = o.node->params[2];
    const int32_t* src = is_node(q.source) ? o.synth->nodes[q.source].buffer : nullptr;
    if (!src) return 0;
    const int64_t last = o.synth->length - 1;
    // phase stays below CYCLE, so phase >> 20 is 0..255: each completed cycle moves 256 columns
    // along the source, and bits 8..19 give the 12-bit blend between neighbouring columns. Both
    // indices are clamped to the source's columns.
    const int64_t p = (phase >> 20) + (int64_t)cycles * 256;
    const int64_t i0 = std::clamp<int64_t>(p, 0, last), i1 = std::clamp<int64_t>(p + 1, 0, last);
    const int32_t f = (phase >> 8) & 0xfff;
    return wrap(((int64_t)(4096 - f) * src[i0] + (int64_t)f * src[i1]) >> 12);
}

// The waveform at J (0..65535 of a cycle), 1.0 = 65536.
int32_t waveform(oscillator_run& o, int32_t J, int32_t phase, int32_t cycles, const node_values& v) {
    // p[2] shapes each waveform: the triangle's peak, the pulse's width, the noise's choice
    // between the table and random_walk, the notes' scale.
    const int32_t shape = v.p[2];
    switch (o.node->type) {
    case WAVE_TRIANGLE: {
        // A skew of 1..3 leaves the rising side no width: it reads 0.
        if (J < shape) {
            const int64_t d = shape / 4;
            return d ? wrap((int64_t)J * 32768 / d - 65536) : 0;
        }
        // Falling side: from +1.0 at shape down to -1.0 at J = 65536; with shape 0 it spans the
        // whole cycle, and with shape 32768 the rising side gives 0 at J = 16384.
        const int64_t d = (65539 - (int64_t)shape) / 4;
        return d ? wrap((int64_t)(65536 - J) * 32768 / d - 65536) : 0;
    }
    // +1.0 before J reaches shape and -1.0 after, so shape sets the duty.
    case WAVE_PULSE: return J < shape ? ONE : -ONE;
    case WAVE_SINE: return (int32_t)(std::sin(J * 3.1415 * 2 * (1.0 / 65536)) * 65536);
    case WAVE_NOISE:
        if (shape != 0) return random_walk(o, v);
        // J >> 7 reads one of the first 512 entries, so the table noise repeats every cycle.
        return o.noise ? o.noise[J >> 7] : 0;
    case WAVE_TABLE: return wavetable(o, J);
    case WAVE_NOTES: return note_ratio(o, J, v);
    case WAVE_RESAMPLE: return resample(o, phase, cycles);
    default: return 0;
    }
}

void run_oscillator(tsynth* s, int32_t node) {
    tsynth_node& nd = s->nodes[node];
    nd.buffer = new_buffer(s);
    if (!nd.buffer) return;
    node_values v = values_at(s, node, 0);
    oscillator_run o = {s, &nd, nullptr, false, ONE, 0, 0};
    if (nd.type == WAVE_NOISE) {
        o.noise = static_cast<int32_t*>(tesk_calloc(NOISE_TABLE * 4));
        fill_noise(o.noise);
    }
    // The voice count comes from column 0 only and stays fixed for the render, as do the noise
    // table and the cell width set below.
    const int32_t voices = std::clamp(v.p[3], 1, VOICES);
    int32_t phase[VOICES] = {}, cycles[VOICES] = {};
    if (nd.type == WAVE_TABLE && nd.table_length == 0) nd.table_length = 64;
    o.cell = nd.table_length > 0 ? 65536 / nd.table_length : 65536;
    o.automatic = nd.params[0].base == 0 && nd.params[0].mode == 0;

    for (int32_t c = 0; c < s->length; c++) {
        v = values_at(s, node, c);
        // With automatic pitch the step per column is CYCLE / length, so the buffer holds exactly
        // one cycle.
        if (o.automatic) v.p[0] = CYCLE / s->length;
        // Odd voices spread upward in pitch, even ones downward, each step away quieter.
        int32_t freq[VOICES], amp[VOICES];
        freq[0] = amp[0] = ONE;
        freq[1] = v.p[4];
        amp[1] = v.p[6];
        // With p[4] = 2.0 the voice pitches are 1, 2, 0.5, 4, 0.25 and so on, and the amplitudes
        // 1, p[6], p[6], p[6]², p[6]².
        for (int k = 2; k < voices; k++) {
            amp[k] = tesk_fmul(amp[k - 2], v.p[6]);
            freq[k] = k & 1 ? tesk_fmul(freq[k - 2], v.p[4]) : tesk_fdiv(freq[k - 2], v.p[4]);
        }
        int32_t column = 0;
        for (int j = 0; j < voices; j++) {
            // The voice's 28-bit phase cut to 16 bits, offset by p[5] for each voice index.
            const int32_t J =
                (int32_t)(((uint32_t)j * (uint32_t)v.p[5] + (uint32_t)(phase[j] >> 12)) & 0xffff);
            // Waveform and volume p[1] are both cut to 12 bits before multiplying, so 1.0 × 1.0 is
            // 2^24; voice 0 shifts by 8, the others by 12 and then by amp, so each adds 65536 to
            // the column at full level.
            const int32_t w = wrap((int64_t)(waveform(o, J, phase[j], cycles[j], v) >> 4) * (v.p[1] >> 4));
            int32_t step;
            if (j == 0) {
                column = wrap((int64_t)column + (w >> 8));
                step = v.p[0];
            } else {
                column = wrap((int64_t)column + (((int64_t)(w >> 12) * (amp[j] >> 4)) >> 8));
                step = tesk_fmul(v.p[0], freq[j]);
            }
            // The slide never turns the phase back.
            const int64_t next = phase[j] + (int64_t)step + std::max(o.slide, -(int64_t)step);
            // On every 256th column each voice that runs adds p[7] to the shared slide.
            if (c % 256 == 0) o.slide = std::clamp<int64_t>(o.slide + v.p[7], -CYCLE, CYCLE);
            // A noise node with flags 1 gets a fresh table each time voice 0 completes a cycle.
            if (j == 0 && nd.type == WAVE_NOISE && nd.flags == 1 && next >= CYCLE) fill_noise(o.noise);
            // next >> 28 is the number of cycles completed by this step, which resample uses to
            // choose source columns.
            cycles[j] = wrap((int64_t)cycles[j] + (next >> 28));
            // A one-shot oscillator stops at the end of its first cycle.
            phase[j] = nd.flags ? (int32_t)(next & (CYCLE - 1)) : (int32_t)std::min<int64_t>(next, CYCLE - 1);
        }
        nd.buffer[c] = column;
    }
    tesk_free(o.noise);
}

// ---- filters ----

void filter_lphp(tsynth* s, int32_t node, const int32_t* x, int32_t* y) {
    const int32_t n = s->length;
    // First pass, a high-pass: the factor is (0x40000 - k²) / 0x40000, so k = 0 makes y reproduce
    // x and k = 1.0 gives 0.75.
    y[0] = x[0];
    for (int32_t i = 1; i < n; i++) {
        const node_values v = values_at(s, node, i);
        const int32_t k = std::clamp(v.p[2], 0, ONE), k2 = tesk_fmul(k, k);
        y[i] = wrap((((int64_t)y[i - 1] + x[i] - x[i - 1]) * ((0x40000 - k2) >> 4)) >> 14);
    }
    // Second pass, a one-pole low-pass: p[1] = 1.0 makes g 0 and passes y, p[1] = 0 makes g 0x4000
    // and holds y[0], and p[1] = 0.5 gives e = 16384 and g = 14336, so each new value counts 1/8.
    int64_t b = y[0];
    for (int32_t i = 0; i < n; i++) {
        const node_values v = values_at(s, node, i);
        const int64_t e = std::clamp(v.p[1], 0, ONE) >> 1;
        const int64_t g = (ONE - ((e * ((e * e) >> 15)) >> 14)) >> 2;
        b = ((0x4000 - g) * y[i] + g * b) / 0x4000;
        y[i] = wrap(b);
    }
}

void filter_delay(tsynth* s, int32_t node, const int32_t* x, int32_t* y) {
    const int32_t n = s->length;
    for (int32_t i = 0; i < n; i++) {
        const node_values v = values_at(s, node, i);
        // p[1] has already been halved by evaluate_all_p; taps are at least one column apart.
        const int64_t d = std::max(v.p[1], 1);
        const int64_t feedback = std::clamp(v.p[2], 0, 0xffff);
        const int32_t taps = v.p[3], ratio = v.p[4];
        const bool plain = ratio == 0 || ratio == ONE;
        // Tap weights start at 1.0 (0x4000) and shrink by feedback/65536 per tap until the next
        // would be 64 or less: feedback 0x8000 sums eight taps, the last at weight 128.
        int64_t sum = 0, weight = 0x4000;
        int32_t scale = ONE;
        for (int32_t j = 0; j < taps; j++) {
            const int64_t at = i - j * d;
            if (plain) {
                if (at < 0) break;
                sum += weight * x[at] / 0x4000;
            } else {
                // With a ratio other than 0 or 1.0 each later tap's distance is stretched by a
                // further factor of ratio, and taps outside the buffer are skipped rather than
                // ending the loop.
                const int64_t pos = (at * scale) >> 16;
                if (pos >= 0 && pos < n) sum += weight * x[pos] / 0x4000;
                scale = tesk_fmul(scale, ratio);
            }
            const int64_t next = weight * feedback / 0x10000;
            if (next <= 64) break;
            weight = next;
        }
        y[i] = wrap(sum);
    }
}

void filter_reduce(tsynth* s, int32_t node, const int32_t* x, int32_t* y) {
    for (int32_t i = 0; i < s->length; i++) {
        const node_values v = values_at(s, node, i);
        // Clamps to the ceiling p[1] and then the floor p[2], so a floor above the ceiling wins.
        int32_t r = std::max(std::min(x[i], v.p[1]), v.p[2]);
        if (v.p[3] < -3 || v.p[3] > 3) {
            // Quantises to steps of 0x4000 / (p[3]/4), truncating toward zero: p[3] = 64 gives
            // steps of 1024, so 5000 becomes 4096.
            const int64_t q = v.p[3] / 4;
            r = wrap(q * r / 0x4000 * 0x4000 / q);
        }
        y[i] = r;
    }
}

// With the loop switch the two halves are windowed and folded onto each other, so the
// sound repeats without a seam.
void filter_mix(tsynth* s, int32_t node, int32_t* y) {
    const int32_t n = s->length;
    for (int32_t i = 0; i < n; i++) {
        const node_values v = values_at(s, node, i);
        // The input buffer is not read: the output is the sum of p[0]..p[3], each of which can
        // follow a node, times p[4] with 1.0 = 65536.
        y[i] = wrap(((int64_t)v.p[0] + v.p[1] + v.p[2] + v.p[3]) * (v.p[4] >> 4) / 4096);
    }
    if (s->nodes[node].params[6].base == 0) return;
    // Columns are weighted by min(j, n - j) / h, a triangle peaking mid-buffer, with shift keeping
    // the divisor at 4096 or less. With n = 8 the weights are 0, 1/4, 2/4, 3/4, 1, 3/4, 2/4, 1/4,
    // so for even n the weights of j and j + h sum to 1 when folded.
    const int32_t h = n / 2;
    int32_t shift = 0;
    while ((h >> shift) > 4096)
        shift++;
    if ((h >> shift) > 0)
        for (int32_t j = 0; j < n; j++)
            y[j] = wrap((int64_t)(std::min(j, n - j) >> shift) * y[j] / (h >> shift));
    for (int32_t j = 0; j < h; j++)
        y[j] = wrap((int64_t)y[j] + y[j + h]);
    for (int32_t j = h; j < n; j++)
        y[j] = y[j - h];
}

// Nodes being evaluated, so that a cycle of nodes is entered only once: a node met again
// on its own path has no output yet.
int32_t evaluate_node(tsynth* s, int32_t node, uint32_t* active) {
    if (!is_node(node)) return 0;
    tsynth_node& nd = s->nodes[node];
    // An empty node, one already rendered, or one already on the current path returns 0 without
    // work.
    if (nd.kind == NODE_EMPTY || nd.buffer || (*active & (1u << node))) return 0;
    *active |= 1u << node;
    // Each parameter's source is rendered first so its columns exist; a parameter with no valid
    // source is reset to mode 0 and reads its base only.
    for (tsynth_param& q : nd.params) {
        if (q.mode != 0 && is_node(q.source)) {
            if (q.source != node) evaluate_node(s, q.source, active);
        } else {
            q.mode = 0;
        }
    }
    if (nd.kind == NODE_FILTER)
        apply_synth_filter(s, node);
    else if (nd.kind == NODE_OSCILLATOR)
        run_oscillator(s, node);
    *active &= ~(1u << node);
    // 1 means this call rendered the node.
    return 1;
}

// Writes the result node's columns into the sound, four to a sample, with fades at both
// ends unless the node was made to loop.
void write_sound(tsynth* s, tsound* target) {
    const tsynth_node& result = s->nodes[s->result_node];
    const int32_t* y = result.buffer;
    auto* samples = static_cast<int16_t*>(tesk_sound_lock(target));
    // The lock is released on this path as well as at the end.
    if (!y || !samples || target->bits != 16) {
        tesk_sound_release(target);
        return;
    }
    // Only whole groups of four columns are written, never more than the sound holds; each sample
    // is their average clipped to ±32767.
    const int32_t n = std::min(target->length, s->length / 4);
    for (int32_t i = 0; i < n; i++) {
        const int64_t sum = (int64_t)y[4 * i] + y[4 * i + 1] + y[4 * i + 2] + y[4 * i + 3];
        samples[i] = (int16_t)std::clamp<int64_t>(sum / 4, -32767, 32767);
    }
    // A looping mix node keeps its ends unfaded so its join stays seamless; otherwise the first
    // and last 256 samples are scaled by i/256.
    const bool loops = result.kind == NODE_FILTER && result.type == FILTER_MIX && result.params[6].base != 0;
    if (n > FADE && !loops) {
        for (int32_t i = 0; i < FADE; i++) {
            samples[i] = (int16_t)(samples[i] * i / FADE);
            samples[n - 1 - i] = (int16_t)(samples[n - 1 - i] * i / FADE);
        }
    }
    tesk_sound_release(target);
}

} // namespace

int32_t fmul_i(int32_t a, int32_t b) {
    // The unsigned shift changes only bits above 47, and wrap keeps bits 16..47, so the result
    // matches an arithmetic shift: -1.0 × 1.0 gives -65536.
    return wrap((int64_t)((uint64_t)((int64_t)a * b) >> 16));
}

void* synth_tesk_calloc(uint32_t n) {
    return tesk_calloc(n);
}

tsynth* tesk_create_synth(int32_t length) {
    auto* s = static_cast<tsynth*>(tesk_calloc(sizeof(tsynth)));
    if (!s) return nullptr;
    // The length passed is in samples, each taking four columns; the multiply is unsigned so a
    // large length wraps instead of overflowing.
    s->length = (int32_t)((uint32_t)length * 4u);
    tesk_items_created++;
    return s;
}

void tesk_synth_clear_buffers(tsynth* s) {
    if (!s) return;
    // The sound is stopped before it is destroyed, and the node buffers go too, so a later render
    // starts from nothing.
    tesk_stop_sound(s->sound);
    tesk_destroy_sound(s->sound);
    s->sound = nullptr;
    free_node_buffers(s);
}

void tesk_destroy_synth(tsynth* s) {
    if (!s) return;
    tesk_synth_clear_buffers(s);
    tesk_free(s);
    tesk_items_created--;
}

void evaluate_all_p(tsynth* s, int32_t node, int32_t column) {
    if (!s || !is_node(node)) return;
    tsynth_node& nd = s->nodes[node];
    for (int k = 0; k < 8; k++) {
        tsynth_param& q = nd.params[k];
        // Each column starts from base; mode 1 adds the source's column, mode 2 multiplies it by
        // base in 16.16 after cutting both to 12 bits, and a missing buffer or column out of range
        // leaves base.
        q.value = q.base;
        if (q.mode == 0 || !is_node(q.source)) continue;
        const int32_t* src = s->nodes[q.source].buffer;
        if (!src || column < 0 || column >= s->length) continue;
        if (q.mode == 1) q.value = wrap((int64_t)q.base + src[column]);
        if (q.mode == 2) q.value = wrap(((int64_t)(src[column] >> 4) * (q.base >> 4)) >> 8);
    }
    // Oscillators double pitch p[0] and slide p[7]; delay filters halve their tap distance p[1].
    if (nd.kind == NODE_OSCILLATOR) {
        nd.params[0].value = wrap((int64_t)nd.params[0].value * 2);
        nd.params[7].value = wrap((int64_t)nd.params[7].value * 2);
    } else if (nd.kind == NODE_FILTER && nd.type == FILTER_DELAY) {
        nd.params[1].value /= 2;
    }
}

void apply_synth_filter(tsynth* s, int32_t node) {
    tsynth_node& nd = s->nodes[node];
    // The buffer is allocated before the input is checked, so a filter whose params[0] source has
    // no output stays zeroed; this holds for the mix filter too, though it reads only its
    // parameters.
    if (nd.buffer) return;
    nd.buffer = new_buffer(s);
    const int32_t input = nd.params[0].source;
    const int32_t* x = is_node(input) ? s->nodes[input].buffer : nullptr;
    if (!nd.buffer || !x) return;
    switch (nd.type) {
    case FILTER_LPHP: filter_lphp(s, node, x, nd.buffer); break;
    case FILTER_DELAY: filter_delay(s, node, x, nd.buffer); break;
    case FILTER_REDUCE: filter_reduce(s, node, x, nd.buffer); break;
    case FILTER_MIX: filter_mix(s, node, nd.buffer); break;
    default: break;
    }
}

int32_t evaluate_synth_node(tsynth* s, int32_t node) {
    // Each top-level call starts with no node marked active.
    uint32_t active = 0;
    return evaluate_node(s, node, &active);
}

void tesk_synth_generate_slice(tsynth* s, tsound* sound, int32_t flags) {
    if (!s || !s->generating) return;
    // The shared generator is seeded for the render and given back as it was.
    tesk_random_save();
    // Every slice reseeds with the same seed, so each slice's draws start from the same state
    // however the slices are spread over frames.
    tesk_srand((uint32_t)s->seed);
    // Slice 0 starts a render: no result yet and every buffer freed, so every node is rendered
    // again.
    if (s->current_node == 0) {
        s->result_node = -1;
        free_node_buffers(s);
    }
    if (is_node(s->current_node)) {
        // One node index per call; the sources it depends on are rendered with it.
        const int32_t n = s->current_node++;
        // A node that an earlier one used as an input is not the result.
        if (s->nodes[n].kind != NODE_EMPTY && !s->nodes[n].buffer) s->result_node = n;
        evaluate_synth_node(s, n);
        // Returns early after every node but the last, so a full render takes 32 calls.
        if (n != SYNTH_NODES - 1) {
            tesk_random_restore();
            return;
        }
    } else if (s->current_node < INT32_MAX) {
        s->current_node++;
    }

    s->generating = 0;
    tsound* target = sound ? sound : s->sound;
    // With no sound passed or kept, one of length/4 16-bit samples is made and kept in s->sound,
    // which tesk_synth_clear_buffers later destroys.
    if (!target) target = s->sound = tesk_create_sound(std::max(s->length / 4, 0), 16);
    if (is_node(s->result_node) && target) write_sound(s, target);
    // Flag bit 0 keeps the node buffers after the render.
    if (!(flags & 1)) free_node_buffers(s);
    tesk_random_restore();
}

void tesk_synth_generate(tsynth* s, tsound* sound, int32_t flags) {
    if (!s) return;
    s->generating = 1;
    s->current_node = 0;
    // generate_slice clears generating after the last node, ending the loop.
    while (s->generating)
        tesk_synth_generate_slice(s, sound, flags);
}
