// The undo stack: pushing snapshots as patches against the current one, undo and redo,
// and the byte-level patches themselves.
#include "tesk.h"

#include <algorithm>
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
    if (at >= 0 && at + 4 <= b->length) memcpy(&v, b->data + at, 4);
    return v;
}

tbuffer* generate_patch(const tbuffer* a, const tbuffer* b, int32_t tail) {
    tbuffer* patch = tesk_create_buffer(64);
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
        tesk_fwrite(mask.data(), 1, (int32_t)mask.size(), patch);
        if (!changed.empty()) tesk_fwrite(changed.data(), 1, (int32_t)changed.size(), patch);
    }
    if (tail > 0) tesk_fwrite(B + body_b, 1, tail, patch);
    put_u32(patch, (uint32_t)tail);
    return patch;
}

tbuffer* apply_patch(const tbuffer* patch, const tbuffer* a) {
    tbuffer* out = tesk_create_buffer(64);
    if (!patch || patch->length < 16) return out;
    auto tail = (int32_t)get_u32(patch, patch->length - 4);
    auto length = (int32_t)get_u32(patch, 0);
    auto prefix = (int32_t)get_u32(patch, 4);
    auto suffix = (int32_t)get_u32(patch, 8);
    if (tail < 0 || length < 0 || tail > patch->length) return out;
    int32_t body_a = a->length - tail;
    int32_t span = length - prefix - suffix;
    int32_t mask_at = 12;
    int32_t next = mask_at + (span > 0 ? (span + 7) / 8 : 0);
    auto byte_of_a = [&](int32_t pos) -> uint8_t { return pos >= 0 && pos < a->length ? a->data[pos] : 0; };
    tesk_allocate_buffer_size(out, (uint32_t)(length + tail));
    for (int32_t pos = 0; pos < length; pos++) {
        uint8_t v;
        if (pos < prefix) {
            v = byte_of_a(pos);
        } else if (pos < length - suffix) {
            int32_t i = pos - prefix;
            bool set = mask_at + i / 8 < patch->length && (patch->data[mask_at + i / 8] >> (i % 8)) & 1;
            v = set && next < patch->length ? patch->data[next++] : byte_of_a(pos);
        } else {
            v = byte_of_a(body_a - (length - pos));
        }
        tesk_fwrite(&v, 1, 1, out);
    }
    if (tail > 0) tesk_fwrite(patch->data + patch->length - 4 - tail, 1, tail, out);
    return out;
}

static void append_record(tbuffer* stream, tbuffer* patch) {
    stream->position = stream->length;
    if (patch->length > 0) tesk_fwrite(patch->data, 1, patch->length, stream);
    put_u32(stream, (uint32_t)patch->length);
}

// Takes the newest patch off a patch stream, or null when it holds none.
static tbuffer* pop_record(tbuffer* stream) {
    if (!stream || stream->length < 4) return nullptr;
    auto n = (int32_t)get_u32(stream, stream->length - 4);
    if (n < 0 || n > stream->length - 4) return nullptr;
    tbuffer* patch = tesk_create_buffer((uint32_t)n);
    int32_t start = stream->length - 4 - n;
    if (n > 0) tesk_fwrite(stream->data + start, 1, n, patch);
    stream->length = start;
    stream->position = start;
    return patch;
}

int32_t tesk_push_undo_state(tbuffer* snapshot, undo_stack* s, int32_t n) {
    if (!s) {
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

// One step: take a patch from one stream, rebuild the neighbour, record the way back.
static tbuffer* step(undo_stack* s, tbuffer* from, tbuffer* to) {
    tbuffer* patch = pop_record(from);
    if (!patch) return nullptr;
    tbuffer* rebuilt = apply_patch(patch, s->current);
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
