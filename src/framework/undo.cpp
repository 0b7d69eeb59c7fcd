// The undo stack: pushing snapshots as patches against the current one, undo and redo,
// and the byte-level patches themselves, checked against their own lengths before use.
#include "tesk.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

undo_stack* tesk_create_undo_stack() {
    auto* s = static_cast<undo_stack*>(tesk_calloc(sizeof(undo_stack)));
    if (!s) return nullptr;
    s->redo = tesk_create_buffer(0);
    s->undo = tesk_create_buffer(0);
    s->current = tesk_create_buffer(0);
    s->last_patch = tesk_create_buffer(0);
    return s;
}

void tesk_destroy_undo_stack(undo_stack* s) {
    if (!s) return;
    tesk_destroy_buffer(s->redo);
    tesk_destroy_buffer(s->undo);
    tesk_destroy_buffer(s->current);
    tesk_destroy_buffer(s->last_patch);
    tesk_free(s);
}

static void empty_stream(tbuffer* b) {
    if (!b) return;
    b->length = 0;
    b->position = 0;
}

void tesk_clear_undo_stack(undo_stack* s) {
    if (!s) return;
    for (tbuffer* b : {s->redo, s->undo, s->current, s->last_patch})
        empty_stream(b);
}

static void put_u32(tbuffer* b, uint32_t v) {
    tesk_fwrite(&v, 4, 1, b);
}

static uint32_t get_u32(const tbuffer* b, int32_t at) {
    uint32_t v = 0;
    if (at >= 0 && at <= b->length - 4) memcpy(&v, b->data + at, 4);
    return v;
}

tbuffer* generate_patch(const tbuffer* a, const tbuffer* b, int32_t tail) {
    tbuffer* patch = tesk_create_buffer(64);
    if (!patch || !a || !b || tail < 0) return patch;
    int32_t common = std::min(a->length, b->length) - tail;
    if (common < 0) return patch;
    const uint8_t* A = a->data;
    const uint8_t* B = b->data;
    int32_t body_a = a->length - tail, body_b = b->length - tail;
    int32_t prefix = 0;
    while (prefix < common && A[prefix] == B[prefix])
        prefix++;
    // The suffix is counted up to half the common length, so that a long run of equal
    // bytes is not counted twice.
    int32_t suffix = 0;
    while (common > 0 && A[body_a - 1 - suffix] == B[body_b - 1 - suffix]) {
        suffix++;
        if (2 * suffix >= common) break;
    }
    put_u32(patch, (uint32_t)body_b);
    put_u32(patch, (uint32_t)prefix);
    put_u32(patch, (uint32_t)suffix);
    int32_t span = body_b - prefix - suffix;
    if (span > 0) {
        std::vector<uint8_t> mask((size_t)(span + 7) / 8, 0);
        std::vector<uint8_t> changed;
        for (int32_t i = 0; i < span; i++) {
            int32_t pos = prefix + i;
            if (pos >= body_a || A[pos] != B[pos]) {
                mask[(size_t)i / 8] |= (uint8_t)(1 << (i % 8));
                changed.push_back(B[pos]);
            }
        }
        tesk_fwrite(mask.data(), 1, mask.size(), patch);
        if (!changed.empty()) tesk_fwrite(changed.data(), 1, changed.size(), patch);
    }
    if (tail > 0) tesk_fwrite(B + body_b, 1, (size_t)tail, patch);
    put_u32(patch, (uint32_t)tail);
    return patch;
}

namespace {

// A patch's fields once they were found to fit its bytes and its source.
struct patch_view {
    int64_t length, prefix, suffix, span;
    int32_t tail;
    const uint8_t* mask;
    const uint8_t* changed;
    const uint8_t* tail_bytes;
};

bool mask_bit(const uint8_t* mask, int64_t i) {
    return (mask[i / 8] >> (i % 8)) & 1;
}

// Reads the patch against source a; false when its lengths do not add up, or when it
// would take a byte the source does not have.
bool read_patch(const tbuffer* patch, const tbuffer* a, patch_view* v) {
    int64_t n = patch->length;
    if (n < 16) return false;
    auto tail = (int32_t)get_u32(patch, (int32_t)n - 4);
    if (tail < 0 || tail > n - 16) return false;
    int64_t body_a = (int64_t)a->length - tail;
    v->tail = tail;
    v->length = get_u32(patch, 0);
    v->prefix = get_u32(patch, 4);
    v->suffix = get_u32(patch, 8);
    if (body_a < 0 || v->prefix > v->length || v->suffix > v->length || v->prefix > body_a ||
        v->suffix > body_a)
        return false;
    v->span = std::max<int64_t>(v->length - v->prefix - v->suffix, 0);
    int64_t mask_bytes = (v->span + 7) / 8;
    int64_t changed = n - 16 - tail - mask_bytes;
    if (changed < 0) return false;
    v->mask = patch->data + 12;
    v->changed = v->mask + mask_bytes;
    v->tail_bytes = patch->data + n - 4 - tail;
    int64_t ones = 0;
    for (int64_t i = 0; i < mask_bytes; i++) {
        uint8_t m = v->mask[i];
        if (i == mask_bytes - 1 && v->span % 8) m &= (uint8_t)((1u << (v->span % 8)) - 1);
        ones += std::popcount(m);
    }
    if (ones != changed) return false;
    // An unchanged byte is taken from the source at the same position, so it must be there.
    for (int64_t i = 0; i < v->span; i++)
        if (!mask_bit(v->mask, i) && v->prefix + i >= body_a) return false;
    return v->length + tail <= INT32_MAX;
}

} // namespace

tbuffer* apply_patch(const tbuffer* patch, const tbuffer* a) {
    if (!patch || !a) return nullptr;
    // A zero-length record stands for a snapshot shorter than the tail: an empty one.
    if (patch->length == 0) return tesk_create_buffer(64);
    patch_view v;
    if (!read_patch(patch, a, &v)) return nullptr;
    auto length = (int32_t)v.length;
    int32_t body_a = a->length - v.tail;
    tbuffer* out = tesk_create_buffer((uint32_t)(length + v.tail));
    if (!out) return nullptr;
    uint8_t* o = out->data;
    const uint8_t* next = v.changed;
    for (int32_t pos = 0; pos < length; pos++) {
        if (pos < v.prefix)
            o[pos] = a->data[pos];
        else if (pos < length - v.suffix)
            o[pos] = mask_bit(v.mask, pos - v.prefix) ? *next++ : a->data[pos];
        else
            o[pos] = a->data[body_a - (length - pos)];
    }
    if (v.tail > 0) memcpy(o + length, v.tail_bytes, (size_t)v.tail);
    out->length = length + v.tail;
    out->position = out->length;
    return out;
}

static void append_record(tbuffer* stream, tbuffer* patch) {
    stream->position = stream->length;
    if (patch->length > 0) tesk_fwrite(patch->data, 1, (size_t)patch->length, stream);
    put_u32(stream, (uint32_t)patch->length);
}

// Where the newest record of a patch stream starts, or -1 when it holds none.
static int32_t newest_record(const tbuffer* stream, int32_t* length) {
    if (!stream || stream->length < 4) return -1;
    auto n = (int32_t)get_u32(stream, stream->length - 4);
    if (n < 0 || n > stream->length - 4) return -1;
    *length = n;
    return stream->length - 4 - n;
}

tbuffer* tesk_undo_peek_patch(tbuffer* stream) {
    int32_t n = 0;
    int32_t start = newest_record(stream, &n);
    if (start < 0) return nullptr;
    tbuffer* patch = tesk_create_buffer((uint32_t)n);
    if (patch && n > 0) tesk_fwrite(stream->data + start, 1, (size_t)n, patch);
    return patch;
}

int32_t tesk_push_undo_state(tbuffer* snapshot, undo_stack* s, int32_t n) {
    if (!s || !snapshot) {
        tesk_destroy_buffer(snapshot);
        return 0;
    }
    int32_t recorded = 0;
    if (s->current && s->current->length > 0) {
        int32_t compared = n > 0 ? std::min(n, snapshot->length) : snapshot->length + n;
        if (snapshot->length == s->current->length &&
            (compared <= 0 || memcmp(snapshot->data, s->current->data, (size_t)compared) == 0)) {
            tesk_destroy_buffer(snapshot);
            return 0;
        }
        tbuffer* patch = generate_patch(snapshot, s->current, s->tail);
        append_record(s->undo, patch);
        tesk_destroy_buffer(patch);
        empty_stream(s->redo);
        recorded = 1;
    }
    tesk_destroy_buffer(s->current);
    s->current = snapshot;
    return recorded;
}

// One step: rebuild the neighbour from the newest patch of one stream, record the way
// back on the other. A patch that does not fit the current snapshot changes nothing.
static tbuffer* step(undo_stack* s, tbuffer* from, tbuffer* to) {
    int32_t n = 0;
    int32_t start = newest_record(from, &n);
    if (start < 0 || !s->current) return nullptr;
    tbuffer* patch = tesk_undo_peek_patch(from);
    tbuffer* rebuilt = patch ? apply_patch(patch, s->current) : nullptr;
    if (!rebuilt) {
        tesk_destroy_buffer(patch);
        return nullptr;
    }
    from->length = start;
    from->position = start;
    tesk_destroy_buffer(s->last_patch);
    s->last_patch = patch;
    tbuffer* back = generate_patch(rebuilt, s->current, s->tail);
    append_record(to, back);
    tesk_destroy_buffer(back);
    tesk_destroy_buffer(s->current);
    s->current = rebuilt;
    return rebuilt;
}

tbuffer* tesk_undo(undo_stack* s) {
    return s ? step(s, s->undo, s->redo) : nullptr;
}
tbuffer* tesk_redo(undo_stack* s) {
    return s ? step(s, s->redo, s->undo) : nullptr;
}
