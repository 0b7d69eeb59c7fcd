// Skeletal animation: actors with their keyframe channels, keyframe search, insertion and
// deletion, and evaluation into vectors or a model's bone-parameter block.
#include "tesk.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// ---- channels ----

tanim_channel* tesk_create_anim_channel(int32_t state_size) {
    // state_size is the byte size of one keyframe's state. The three arrays stay null until the
    // first grow.
    if (state_size <= 0) return nullptr;
    auto* c = static_cast<tanim_channel*>(tesk_calloc(sizeof(tanim_channel)));
    if (c) c->state_size = state_size;
    return c;
}

void tesk_destroy_anim_channel(tanim_channel* c) {
    if (!c) return;
    tesk_free(c->states);
    tesk_free(c->times);
    tesk_free(c->kinds);
    tesk_free(c);
}

// Grows the three arrays to exactly n keyframes; false when they cannot (the arrays that
// did grow are simply larger than needed).
// New keyframes read as zeros until they are written.
template <typename T> static bool grow(T*& array, int32_t from, int32_t to, size_t size) {
    // Resizes to exactly `to` elements and zeros only the new ones, from index `from` up. On
    // failure, array is not replaced.
    auto* grown = static_cast<T*>(tesk_realloc(array, (int32_t)((size_t)to * size)));
    if (!grown) return false;
    memset(reinterpret_cast<uint8_t*>(grown) + (size_t)from * size, 0, (size_t)(to - from) * size);
    array = grown;
    return true;
}

// Grows the three arrays to exactly n keyframes; false when they cannot (the arrays that
// did grow are simply larger than needed).
static bool grow_states(tanim_channel* c, int32_t n) {
    // Never shrinks, and refuses more than TMEM_LIMIT bytes of states. max_states rises only after
    // all three arrays have grown, so a retry zeros again from the old size.
    if (n < c->max_states || (uint64_t)n * (uint64_t)c->state_size > TMEM_LIMIT) return false;
    if (!grow(c->states, c->max_states, n, (size_t)c->state_size) ||
        !grow(c->times, c->max_states, n, sizeof(int32_t)) ||
        !grow(c->kinds, c->max_states, n, sizeof(int32_t)))
        return false;
    c->max_states = n;
    return true;
}

void tanim_channel_set_num_states(tanim_channel* c, int32_t n) {
    if (!c || n < 0) return;
    // Shrinking keeps the arrays. Growing past max_states grows them to exactly n; if that fails,
    // num_states stays as it was.
    if (n > c->max_states && !grow_states(c, n)) return;
    c->num_states = n;
}

static uint8_t* state_at(const tanim_channel* c, int32_t index) {
    return c->states + (size_t)index * (size_t)c->state_size;
}

int32_t tanim_channel_index_for_t(const tanim_channel* c, int32_t time) {
    // Binary search for the last keyframe whose time is at or below time; it needs ascending
    // times. With times {0, 10, 20}, time 15 gives 1, time 20 gives 2 and time -5 gives 0. Empty
    // and one-keyframe channels give 0 without reading times.
    if (!c || c->num_states <= 1 || time <= c->times[0]) return 0;
    int32_t low = 0, high = c->num_states;
    while (high - low > 1) {
        int32_t probe = low + (high - low) / 2;
        if (time < c->times[probe])
            high = probe;
        else
            low = probe;
    }
    return low;
}

int32_t tanim_channel_insert_state(tanim_channel* c, int32_t time) {
    if (!c || c->num_states == INT32_MAX) return -1;
    // A new keyframe goes after every keyframe at or before its time, so times stay ascending.
    // With times {0, 10}, time 10 gives index 2, time 5 gives 1 and time -5 gives 0.
    int32_t at = c->num_states == 0 || time < c->times[0] ? 0 : tanim_channel_index_for_t(c, time) + 1;
    if (c->num_states >= c->max_states && !grow_states(c, c->max_states + 1)) return -1;
    size_t later = (size_t)(c->num_states - at);
    // Later keyframes move up one. The state bytes at the new index keep what was there, so the
    // caller must write the state; only the time and kind are set here.
    memmove(state_at(c, at + 1), state_at(c, at), later * (size_t)c->state_size);
    memmove(c->times + at + 1, c->times + at, later * sizeof(int32_t));
    memmove(c->kinds + at + 1, c->kinds + at, later * sizeof(int32_t));
    c->times[at] = time;
    c->kinds[at] = 0;
    c->num_states++;
    return at;
}

void tanim_channel_delete(tanim_channel* c, int32_t index) {
    if (!c || index < 0 || index >= c->num_states) return;
    size_t later = (size_t)(c->num_states - index - 1);
    memmove(state_at(c, index), state_at(c, index + 1), later * (size_t)c->state_size);
    memmove(c->times + index, c->times + index + 1, later * sizeof(int32_t));
    memmove(c->kinds + index, c->kinds + index + 1, later * sizeof(int32_t));
    c->num_states--;
}

void tanim_channel_clear(tanim_channel* c) {
    if (c) c->num_states = 0;
}

static int32_t command_at(const tanim_channel* c, int32_t index) {
    int32_t command;
    // The first four bytes of a state, read through memcpy, so states need no alignment.
    memcpy(&command, state_at(c, index), sizeof command);
    return command;
}

int32_t tanim_channel_index_for_command(const tanim_channel* c, int32_t time, int32_t command) {
    if (!c || c->num_states <= 0 || c->state_size < 4) return -1;
    int32_t k = tanim_channel_index_for_t(c, time);
    // Searches back from the keyframe in force, then forward. The nearest match at or before it
    // wins; otherwise the first match after it.
    for (int32_t i = k; i >= 0; i--)
        if (command_at(c, i) == command) return i;
    for (int32_t i = k; i < c->num_states; i++)
        if (command_at(c, i) == command) return i;
    return -1;
}

// The keyframe in force at a time, and whether the value moves on towards the next one,
// with the fraction of the way there. Times are subtracted wide: a file may hold any.
static bool keyframe_span(const tanim_channel* c, int32_t time, int32_t* k, float* f) {
    *k = tanim_channel_index_for_t(c, time);
    // There is no span at the last keyframe, or before the first (k is then 0 and its value
    // holds), or when the next keyframe has the same time, which would divide by zero. With times
    // {0, 10}, time 4 gives k 0 and f 0.4.
    if (*k == c->num_states - 1 || time < c->times[0] || c->times[*k] == c->times[*k + 1]) return false;
    *f = (float)((int64_t)time - c->times[*k]) / (float)((int64_t)c->times[*k + 1] - c->times[*k]);
    return true;
}

static void floats_at(const tanim_channel* c, int32_t index, float* out, int n) {
    memcpy(out, state_at(c, index), (size_t)n * sizeof(float));
}

// Linear interpolation of the first n floats of keyframes k and k + 1.
static void interpolate(const tanim_channel* c, int32_t k, float f, float* out, int n) {
    float a[4], b[4];
    floats_at(c, k, a, n);
    floats_at(c, k + 1, b, n);
    for (int i = 0; i < n; i++)
        out[i] = a[i] * (1 - f) + b[i] * f;
}

void tanim_channel_evaluate(const tanim_channel* c, int32_t time, tvector* out) {
    // Needs states of at least three floats. An empty channel, a shorter state or a null out leave
    // *out unwritten.
    if (!c || c->num_states <= 0 || c->state_size < 12 || !out) return;
    int32_t k;
    float f, v[3];
    if (keyframe_span(c, time, &k, &f))
        interpolate(c, k, f, v, 3);
    else
        floats_at(c, k, v, 3);
    *out = {v[0], v[1], v[2]};
}

// A cosine window over four keyframes around the span.
static double window(double x) {
    // window(0) is 1, window(1) and window(2) are 0, window(0.5) is about 0.53 and window(1.5)
    // about -0.18.
    return (2 - std::fabs(x)) * std::cos(x * M_PI / 2) / 2;
}

void tanim_channel_evaluate_nonlinear(const tanim_channel* c, int32_t time, tvector* out) {
    if (!c || c->num_states <= 0 || c->state_size < 12 || !out) return;
    int32_t k;
    float f, v[3];
    bool moving = keyframe_span(c, time, &k, &f);
    floats_at(c, k, v, 3);
    if (moving) {
        // Neighbours beyond either end of the channel are clamped to the first or last keyframe.
        const int32_t keys[4] = {k > 0 ? k - 1 : 0, k, k + 1,
                                 k + 2 < c->num_states ? k + 2 : c->num_states - 1};
        double sum[3] = {0, 0, 0}, weights = 0;
        for (int i = 0; i < 4; i++) {
            // Keyframe i sits at i - 1 relative to k. At f 0 the weights are 0, 1, 0, 0, so the
            // value is exactly keyframe k.
            double w = window(i - 1 - (double)f);
            float p[3];
            floats_at(c, keys[i], p, 3);
            for (int j = 0; j < 3; j++)
                sum[j] += w * p[j];
            weights += std::fabs(w);
        }
        // Positive for every fraction in 0..1; times out of order could bring others.
        if (weights > 0)
            for (int j = 0; j < 3; j++)
                v[j] = (float)(sum[j] / weights);
    }
    *out = {v[0], v[1], v[2]};
}

// ---- actors ----

void tactor_evaluate(const tactor* actor, int32_t time, tvector* a, tvector* b, tvector* c) {
    *a = {1, 1, 1};
    *b = {0, 0, 0};
    *c = {0, 0, 0};
    // These defaults stand when there is no actor, and for any channel that evaluation leaves
    // unwritten.
    if (!actor) return;
    tanim_channel_evaluate(actor->vectors[0], time, a);
    tanim_channel_evaluate(actor->vectors[1], time, b);
    tanim_channel_evaluate(actor->vectors[2], time, c);
}

void tactor_evaluate_bones(const tactor* actor, int32_t time, float* block, int32_t block_size) {
    if (!actor || !block || block_size <= 0) return;
    // One entry per 16 of block_size. Bone channels beyond that many entries are skipped.
    int32_t entries = block_size / 16;
    for (int32_t i = 0; i < actor->num_bone_channels && i < entries; i++) {
        const tanim_channel* c = actor->bones[i];
        // Null or empty channels, and states shorter than four floats, leave their entry
        // untouched.
        if (!c || c->num_states <= 0 || c->state_size < 16) continue;
        float* entry = block + tmodel_get_bone_dat_index(i);
        int32_t k;
        float f;
        // A TANIM_HOLD keyframe keeps its value until the next keyframe instead of moving towards
        // it.
        if (keyframe_span(c, time, &k, &f) && c->kinds[k] != TANIM_HOLD)
            interpolate(c, k, f, entry, 4);
        else
            floats_at(c, k, entry, 4);
    }
    const tanim_channel* commands = actor->commands;
    // The root entry follows the bones at index num_bone_channels, so it is written only when that
    // entry fits. Bytes 12 to 23 of the command state hold its three position floats.
    if (!commands || commands->state_size < 24 || actor->num_bone_channels >= entries) return;
    int32_t k = tanim_channel_index_for_command(commands, time, TANIM_ROOT_POSITION);
    if (k < 0) return;
    const uint8_t* words = state_at(commands, k);
    float* root = block + tmodel_get_bone_dat_index(actor->num_bone_channels);
    memcpy(&root[0], words + 12, 12); // the position
    memcpy(&root[3], words + 4, 4);   // the root bone's index, as its bit pattern
}

// ---- animations ----

tanim* tesk_create_anim() {
    auto* a = static_cast<tanim*>(tesk_calloc(sizeof(tanim)));
    if (a) tesk_items_created++;
    return a;
}

void tanim_destroy_actor(tanim* anim, int32_t index) {
    if (!anim || index < 0 || index >= anim->num_actors) return;
    tactor& actor = anim->actors[index];
    // Each pointer is nulled after its channel is freed, so destroying the same actor twice frees
    // nothing twice. num_actors is left to the caller.
    for (tanim_channel*& c : actor.vectors) {
        tesk_destroy_anim_channel(c);
        c = nullptr;
    }
    tesk_destroy_anim_channel(actor.commands);
    actor.commands = nullptr;
    for (int32_t i = 0; i < actor.num_bone_channels; i++)
        tesk_destroy_anim_channel(actor.bones[i]);
    tesk_free(actor.bones);
    actor.bones = nullptr;
    actor.num_bone_channels = 0;
}

void tesk_clear_anim(tanim* anim) {
    if (!anim) return;
    for (int32_t i = anim->num_actors - 1; i >= 0; i--)
        tanim_destroy_actor(anim, i);
    anim->num_actors = 0;
}

void tesk_destroy_anim(tanim* anim) {
    if (!anim) return;
    tesk_clear_anim(anim);
    tesk_free(anim->actors);
    tesk_free(anim);
    tesk_items_created--;
}

int32_t tanim_new_actor(tanim* anim) {
    if (!anim || anim->num_actors == INT32_MAX) return -1;
    if (anim->num_actors >= anim->max_actors) {
        // Capacity grows by half plus four: 0, 4, 10, 19, 32.
        int64_t want = (int64_t)anim->max_actors + anim->max_actors / 2 + 4;
        if ((uint64_t)want * sizeof(tactor) > TMEM_LIMIT) return -1;
        auto* actors =
            static_cast<tactor*>(tesk_realloc(anim->actors, (int32_t)(want * (int64_t)sizeof(tactor))));
        if (!actors) return -1;
        anim->actors = actors;
        anim->max_actors = (int32_t)want;
    }
    int32_t index = anim->num_actors;
    tactor& actor = anim->actors[index];
    // The slot past num_actors may still hold pointers copied by tanim_delete_actor. Zeroing drops
    // them without freeing, since another actor now owns them.
    memset(&actor, 0, sizeof actor);
    snprintf(actor.name, sizeof actor.name, "actor%d", index);
    // Names are "actor" plus the index, for example "actor3".
    actor.word0 = actor.word1 = actor.word2 = actor.word3 = -1;
    for (tanim_channel*& c : actor.vectors)
        c = tesk_create_anim_channel(12);
    actor.commands = tesk_create_anim_channel(24);
    // The count is raised before the check so that tanim_destroy_actor's bounds test accepts this
    // index when a channel fails to allocate.
    anim->num_actors++;
    if (!actor.vectors[0] || !actor.vectors[1] || !actor.vectors[2] || !actor.commands) {
        tanim_destroy_actor(anim, index);
        anim->num_actors--;
        return -1;
    }
    return index;
}

void tanim_delete_actor(tanim* anim, int32_t index) {
    if (!anim || index < 0 || index >= anim->num_actors) return;
    tanim_destroy_actor(anim, index);
    anim->num_actors--;
    // The last actor moves into the gap, channel pointers and all. Actor order is therefore not
    // kept, and the last actor's index changes.
    if (index != anim->num_actors) anim->actors[index] = anim->actors[anim->num_actors];
}
