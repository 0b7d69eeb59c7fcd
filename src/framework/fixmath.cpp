// The framework's maths kit: 16.16 helpers, table trigonometry, the integer hash, float
// vectors and matrices, and the one shared random generator.
#include "tesk.h"

#include <atomic>
#include <cmath>

int32_t tesk_fmul(int32_t a, int32_t b) {
    // The product wraps to 32 bits; e.g. 1.5 × 2.0 is 98304 × 131072 >> 16 = 196608, which is 3.0.
    return (int32_t)(uint32_t)(uint64_t)(((int64_t)a * (int64_t)b) >> 16);
}

static int32_t bounded(int64_t q) {
    // Saturates symmetrically, so -0x80000000 is never returned.
    if (q > 0x7FFFFFFF) return 0x7FFFFFFF;
    if (q < -0x7FFFFFFF) return -0x7FFFFFFF;
    return (int32_t)q;
}

int32_t tesk_fdiv(int32_t a, int32_t b) {
    // Division by zero saturates with the sign of a, zero counting as positive; e.g. 1.0 / 2.0
    // gives 65536 × 65536 / 131072 = 32768.
    if (b == 0) return a < 0 ? -0x7FFFFFFF : 0x7FFFFFFF;
    return bounded((int64_t)a * 65536 / b);
}

int32_t fcos(int32_t angle) {
    // A full turn is 65536 angle units, mapped onto 16384 steps of four units; the + 2 rounds to
    // the nearest step.
    int32_t i = (int32_t)((((uint32_t)angle + 2) >> 2) & 0x3FFF);
    // Folding at the half turn uses cosine's symmetry, and the second quarter is read backwards
    // and negated, so only cos_val[0..4096] is read; e.g. a half turn of 32768 gives i = 8192 and
    // reads -cos_val[0].
    if (i > 8191) i = 16384 - i;
    return i < 4096 ? cos_val[i] : -cos_val[8192 - i];
}

int32_t fsin(int32_t angle) {
    // Reads the cosine routine a quarter turn, 16384 units, further on.
    return fcos((int32_t)((uint32_t)angle + 16384));
}

static int32_t atan_core(int32_t c) {
    uint32_t e = c < 0 ? 0u - (uint32_t)c : (uint32_t)c;
    bool mirrored = false;
    // Ratios above 1.0 use the reciprocal 2^32 / e, which is 1/ratio in 16.16, and mirror the
    // angle from a quarter turn; e.g. c = 2.0 gives e = 32768, k = 1024 and 16384 -
    // atan_val[1024].
    if (e >= 65537) {
        uint64_t r = 0x100000000ULL / e;
        e = (uint32_t)(r > 0x7FFFFFFF ? 0x7FFFFFFF : r);
        mirrored = true;
    }
    // Each table step covers 32 units of the 16.16 ratio, and the cap keeps the index within
    // 0..2048.
    uint32_t k = e >> 5;
    if (k > 2048) k = 2048;
    int32_t g = atan_val[k];
    if (mirrored) g = 16384 - g;
    return c < 0 ? -g : g;
}

int32_t ftan(int32_t x) {
    return atan_core(x);
}

int32_t ftan2(int32_t dx, int32_t dy) {
    int32_t c;
    // When dx is 0, the ratio is the largest value, signed by -dy, with dy = 0 counting as
    // positive.
    if (dx == 0)
        c = dy <= 0 ? 0x7FFFFFFF : -0x7FFFFFFF;
    else
        c = bounded(-(int64_t)dy * 65536 / dx);
    int32_t a = atan_core(c);
    // A negative dx adds a half turn, and the mask keeps the result in 0..65535.
    if (dx < 0) a += 32768;
    return a & 0xFFFF;
}

int32_t fdist(int32_t a, int32_t b) {
    // The length is approximated as the larger magnitude plus half the smaller, e.g. (3, 4) gives
    // 4 + 1 = 5; 64-bit abs keeps INT32_MIN from overflowing.
    int64_t x = std::llabs((int64_t)a), y = std::llabs((int64_t)b);
    int64_t big = x > y ? x : y, small = x > y ? y : x;
    return (int32_t)(uint32_t)(uint64_t)(big + small / 2);
}

int32_t tesk_mangle_int32(int32_t n) {
    // Every step wraps in 32 bits, and each >> 8 acts on the signed value, so it copies the sign
    // bit.
    uint32_t v = ((uint32_t)n ^ 0x158) * ((uint32_t)n ^ 0x59C);
    v += (uint32_t)((int32_t)v >> 8);
    v = (v ^ 0x52D) * (v ^ 0x59C);
    v += (uint32_t)((int32_t)v >> 8);
    return (int32_t)(v + (uint32_t)((int32_t)v >> 8));
}

// ---- vectors and matrices ----

void tesk_normalize(tvector* v) {
    float len = std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
    // A zero vector becomes the unit y vector instead of being divided by zero.
    if (len == 0) {
        *v = {0, 1, 0};
        return;
    }
    v->x /= len;
    v->y /= len;
    v->z /= len;
}

void tesk_cross_product(const tvector* a, const tvector* b, tvector* out) {
    // Built in a temporary, so out may be the same object as a or b.
    tvector r = {a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x};
    *out = r;
}

void tesk_apply_matrix(const tmatrix* m, const tvector* v, tvector* out) {
    const float* k = m->m;
    // m[0..8] is the row-major 3 × 3 part and m[9..11] the translation added after it; the
    // temporary lets out be v.
    tvector r = {k[0] * v->x + k[1] * v->y + k[2] * v->z + k[9],
                 k[3] * v->x + k[4] * v->y + k[5] * v->z + k[10],
                 k[6] * v->x + k[7] * v->y + k[8] * v->z + k[11]};
    *out = r;
}

void tesk_matrix_mul(const tmatrix* a, const tmatrix* b, tmatrix* out) {
    // out(v) = B(A(v)): the 3 x 3 part is B x A, the translation B's part applied to A's.
    const float* p = a->m;
    const float* q = b->m;
    tmatrix r;
    for (int row = 0; row < 3; row++) {
        for (int col = 0; col < 3; col++)
            r.m[row * 3 + col] =
                q[row * 3] * p[col] + q[row * 3 + 1] * p[3 + col] + q[row * 3 + 2] * p[6 + col];
        r.m[9 + row] = q[row * 3] * p[9] + q[row * 3 + 1] * p[10] + q[row * 3 + 2] * p[11] + q[9 + row];
    }
    *out = r;
}

void tesk_apply_matrix_inverse(const tmatrix* m, const tvector* v, tvector* out) {
    const float* k = m->m;
    // Applies the transpose, scaled by 1 over the squared length of the first column; this is the
    // exact inverse when the 3 × 3 part is a rotation times one uniform scale.
    float s = 1.0f / (k[0] * k[0] + k[3] * k[3] + k[6] * k[6]);
    float dx = v->x - k[9], dy = v->y - k[10], dz = v->z - k[11];
    tvector r = {(k[0] * dx + k[3] * dy + k[6] * dz) * s, (k[1] * dx + k[4] * dy + k[7] * dz) * s,
                 (k[2] * dx + k[5] * dy + k[8] * dz) * s};
    *out = r;
}

void tesk_get_identity_matrix(tmatrix* m) {
    *m = {};
    m->m[0] = m->m[4] = m->m[8] = 1;
}

void tesk_get_transformation_matrix(tmatrix* m, const tvector* k, const tvector* r, const tvector* p) {
    // Angles are in radians; the work is done in double and stored as float, and k's three factors
    // scale columns 0, 1 and 2.
    double cX = std::cos((double)r->x), sX = std::sin((double)r->x);
    double cY = std::cos((double)r->y), sY = std::sin((double)r->y);
    double cZ = std::cos((double)r->z), sZ = std::sin((double)r->z);
    double v[12] = {cY * cZ * k->x,
                    cY * sZ * k->y,
                    -sY * k->z,
                    (sX * sY * cZ - cX * sZ) * k->x,
                    (cX * cZ + sX * sY * sZ) * k->y,
                    sX * cY * k->z,
                    (sX * sZ + cX * sY * cZ) * k->x,
                    (cX * sY * sZ - sX * cZ) * k->y,
                    cX * cY * k->z,
                    p->x,
                    p->y,
                    p->z};
    for (int i = 0; i < 12; i++)
        m->m[i] = (float)v[i];
}

void tesk_get_vector_rotation_matrix(tmatrix* m, tvector* axis, float angle) {
    // The caller's axis is normalized in place and so is changed; a zero axis becomes (0, 1, 0).
    tesk_normalize(axis);
    double x = axis->x, y = axis->y, z = axis->z;
    double c = std::cos((double)angle), s = std::sin((double)angle), l = 1 - c;
    double v[12] = {c + l * x * x,
                    l * x * y + s * z,
                    l * x * z - s * y,
                    l * x * y - s * z,
                    c + l * y * y,
                    l * y * z + s * x,
                    l * x * z + s * y,
                    l * y * z - s * x,
                    c + l * z * z,
                    0,
                    0,
                    0};
    for (int i = 0; i < 12; i++)
        m->m[i] = (float)v[i];
}

// ---- the random generator ----

// Shared with the audio thread without a lock: both sides only advance it, so relaxed
// atomics are enough (an interleaving only changes who sees which value).
static std::atomic<uint32_t> m_high{0xDEADBEEF}, m_low{0x01234567};
static std::atomic<uint32_t> m_high_backup{0xDEADBEEF}, m_low_backup{0x01234567};

void tesk_srand(uint32_t seed) {
    // Seed 0 is replaced, so seeds 0 and 0xDEADBEEF give the same sequence.
    uint32_t s = seed == 0 ? 0xDEADBEEF : seed;
    m_low.store(s, std::memory_order_relaxed);
    m_high.store(s ^ 0xBEAD29BA, std::memory_order_relaxed);
}

uint32_t tesk_rand() {
    uint32_t h = m_high.load(std::memory_order_relaxed);
    uint32_t l = m_low.load(std::memory_order_relaxed);
    // High is rotated by 16 bits and has low added, then low adds the new high; both wrap, and the
    // new high is returned.
    h = ((h << 16) | (h >> 16)) + l;
    l += h;
    m_high.store(h, std::memory_order_relaxed);
    m_low.store(l, std::memory_order_relaxed);
    return h;
}

uint32_t tesk_random(uint32_t n) {
    // n = 0 returns 0 without advancing the generator.
    if (n == 0) return 0;
    return tesk_rand() % n;
}

void tesk_random_save() {
    // There is one backup slot: each save replaces the last, and restore can be repeated to replay
    // the same values. The backups start equal to the initial state, so a restore before any save
    // returns to that state.
    m_high_backup.store(m_high.load(std::memory_order_relaxed), std::memory_order_relaxed);
    m_low_backup.store(m_low.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

void tesk_random_restore() {
    m_high.store(m_high_backup.load(std::memory_order_relaxed), std::memory_order_relaxed);
    m_low.store(m_low_backup.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

void tesk_random_get_seeds(uint32_t* high, uint32_t* low) {
    *high = m_high.load(std::memory_order_relaxed);
    *low = m_low.load(std::memory_order_relaxed);
}

void tesk_random_set_seeds(uint32_t high, uint32_t low) {
    m_high.store(high, std::memory_order_relaxed);
    m_low.store(low, std::memory_order_relaxed);
}
