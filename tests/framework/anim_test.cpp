// Skeletal animation: keyframe search, interpolation, hold keys, the command search,
// insertion and deletion of keyframes, actors, and posing a model from an actor.
#include "tesk.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace {

// A channel of three-float keyframes at the given times, keyframe i holding (i, 2i, 3i)
// times ten.
tanim_channel* vector_channel(std::initializer_list<int32_t> times) {
    // Twelve bytes per keyframe, the three floats of a tvector.
    tanim_channel* c = tesk_create_anim_channel(12);
    for (int32_t t : times) {
        // The returned index, not the loop count, picks both the slot and the stored value. A time
        // equal to an earlier one goes after it, so for {0, 10, 10, 20} the keys hold 0, 10, 20
        // and 30 in x.
        int32_t i = tanim_channel_insert_state(c, t);
        float v[3] = {10.0f * (float)i, 20.0f * (float)i, 30.0f * (float)i};
        // Keyframe states sit back to back, one state size apart.
        memcpy(c->states + (size_t)i * 12, v, 12);
    }
    return c;
}

void expect_vector(const tvector& got, tvector want) {
    EXPECT_FLOAT_EQ(got.x, want.x);
    EXPECT_FLOAT_EQ(got.y, want.y);
    EXPECT_FLOAT_EQ(got.z, want.z);
}

TEST(Anim, KeyframeInForceAndLinearEvaluation) {
    tanim_channel* c = vector_channel({0, 10, 20});
    // The index is the last keyframe at or before the time, and 0 before the first. Linear values
    // clamp at both ends. At 5 they lie halfway between keys 0 and 1, so (0,0,0) and (10,20,30)
    // give (5,10,15). The extreme times check that the search stays inside the array.
    struct Case {
        int32_t time, index;
        tvector value;
    } cases[] = {
        {-5, 0, {0, 0, 0}},    {0, 0, {0, 0, 0}},     {5, 0, {5, 10, 15}},          {10, 1, {10, 20, 30}},
        {15, 1, {15, 30, 45}}, {25, 2, {20, 40, 60}}, {INT32_MAX, 2, {20, 40, 60}}, {INT32_MIN, 0, {0, 0, 0}},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(tanim_channel_index_for_t(c, k.time), k.index) << k.time;
        // Preset to -1 so that a call which writes nothing fails the comparison.
        tvector out = {-1, -1, -1};
        tanim_channel_evaluate(c, k.time, &out);
        expect_vector(out, k.value);
        // Only finiteness is checked in the loop; exact cosine values are checked below.
        tanim_channel_evaluate_nonlinear(c, k.time, &out);
        EXPECT_TRUE(std::isfinite(out.x)) << k.time;
    }
    // The cosine window passes through its keyframes and stays between them.
    tvector out;
    tanim_channel_evaluate_nonlinear(c, 10, &out);
    expect_vector(out, {10, 20, 30});
    tanim_channel_evaluate_nonlinear(c, 7, &out);
    EXPECT_GT(out.x, 0.0f);
    EXPECT_LT(out.x, 10.0f);
    tesk_destroy_anim_channel(c);

    // With no keyframes neither evaluation touches the output, and the command search gives -1.
    tanim_channel* empty = tesk_create_anim_channel(12);
    out = {7, 7, 7};
    tanim_channel_evaluate(empty, 3, &out);
    tanim_channel_evaluate_nonlinear(empty, 3, &out);
    expect_vector(out, {7, 7, 7});
    EXPECT_EQ(tanim_channel_index_for_command(empty, 3, 2), -1);
    tesk_destroy_anim_channel(empty);
}

TEST(Anim, KeyframesSharingOneTime) {
    tanim_channel* c = vector_channel({0, 10, 10, 20}); // inserted as 0, 10, 10', 20
    // Of two keys at one time the later one wins: index 2, with its value (20, 40, 60).
    EXPECT_EQ(tanim_channel_index_for_t(c, 10), 2);
    tvector out;
    tanim_channel_evaluate(c, 10, &out);
    expect_vector(out, {20, 40, 60});
    tanim_channel_evaluate_nonlinear(c, 10, &out);
    expect_vector(out, {20, 40, 60});
    // Halfway from key 2 (20, 40, 60) to key 3 (30, 60, 90).
    tanim_channel_evaluate(c, 15, &out);
    expect_vector(out, {25, 50, 75});
    tesk_destroy_anim_channel(c);

    // Times far apart are subtracted without overflow.
    c = vector_channel({INT32_MIN, INT32_MAX});
    // The span is 2^32 - 1 and 0 lies 2^31 past the start, a fraction of about one half, so x
    // comes out near 5.
    tanim_channel_evaluate(c, 0, &out);
    EXPECT_NEAR(out.x, 5.0f, 1e-3);
    tanim_channel_evaluate_nonlinear(c, 0, &out);
    EXPECT_TRUE(std::isfinite(out.x));
    tesk_destroy_anim_channel(c);
}

TEST(Anim, InsertingAndDeletingKeyframes) {
    tanim_channel* c = tesk_create_anim_channel(12);
    EXPECT_EQ(tanim_channel_insert_state(c, 10), 0);
    EXPECT_EQ(tanim_channel_insert_state(c, 20), 1);
    // An earlier time shifts the existing keys up by one.
    EXPECT_EQ(tanim_channel_insert_state(c, 0), 0);
    EXPECT_EQ(c->max_states, 3); // grown one at a time
    c->kinds[1] = TANIM_HOLD;
    // A second key at time 10 goes after the first, and the hold kind stays with the key it was
    // set on.
    EXPECT_EQ(tanim_channel_insert_state(c, 10), 2);
    const int32_t times[] = {0, 10, 10, 20}, kinds[] = {0, TANIM_HOLD, 0, 0};
    ASSERT_EQ(c->num_states, 4);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(c->times[i], times[i]);
        EXPECT_EQ(c->kinds[i], kinds[i]);
    }
    tanim_channel_delete(c, 1);
    // Indices outside 0..num_states-1 are ignored, so the count stays 3.
    tanim_channel_delete(c, 7);
    tanim_channel_delete(c, -1);
    ASSERT_EQ(c->num_states, 3);
    // Deleting the hold key moves the plain key at time 10 into slot 1.
    EXPECT_EQ(c->times[1], 10);
    EXPECT_EQ(c->kinds[1], 0);
    EXPECT_EQ(c->times[2], 20);

    tanim_channel_set_num_states(c, 9);
    EXPECT_EQ(c->max_states, 9);
    // Capacity only grows: asking for 2 after 9 keeps 9.
    tanim_channel_set_num_states(c, 2);
    EXPECT_EQ(c->max_states, 9);
    tanim_channel_clear(c);
    EXPECT_EQ(c->num_states, 0);
    tesk_destroy_anim_channel(c);
}

TEST(Anim, CommandSearchGoesBackwardsFirst) {
    tanim_channel* c = tesk_create_anim_channel(24);
    // These are 24-byte states whose first int32 is the command word. Keys 1 and 6 (times 10 and
    // 60) carry TANIM_ROOT_POSITION and the rest carry 7.
    for (int32_t i = 0; i < 8; i++) {
        int32_t at = tanim_channel_insert_state(c, i * 10);
        int32_t word = i == 1 || i == 6 ? TANIM_ROOT_POSITION : 7;
        memcpy(c->states + (size_t)at * 24, &word, 4);
    }
    // At 35 the search starts at key 3 (time 30) and finds key 1 going back before key 6 going
    // forward.
    EXPECT_EQ(tanim_channel_index_for_command(c, 35, TANIM_ROOT_POSITION), 1);
    EXPECT_EQ(tanim_channel_index_for_command(c, 5, 7), 0);
    // At 65 the starting key 6 matches itself.
    EXPECT_EQ(tanim_channel_index_for_command(c, 65, TANIM_ROOT_POSITION), 6);
    EXPECT_EQ(tanim_channel_index_for_command(c, 35, 9), -1);
    int32_t seven = 7;
    memcpy(c->states + 24, &seven, 4); // keyframe 1 no longer carries it
    // With no match behind key 3, the search turns forward and finds key 6.
    EXPECT_EQ(tanim_channel_index_for_command(c, 35, TANIM_ROOT_POSITION), 6);
    tesk_destroy_anim_channel(c);
}

TEST(Anim, ActorsAreMadeNamedAndDeleted) {
    // The global item count is compared at the end to show that every create was matched by a
    // destroy.
    int32_t created = tesk_items_created;
    tanim* anim = tesk_create_anim();
    EXPECT_EQ(tanim_new_actor(anim), 0);
    EXPECT_EQ(tanim_new_actor(anim), 1);
    EXPECT_EQ(tanim_new_actor(anim), 2);
    const tactor& actor = anim->actors[2];
    // The default name follows the actor's index.
    EXPECT_STREQ(actor.name, "actor2");
    EXPECT_STREQ(actor.second_name, "");
    EXPECT_EQ(actor.word0, -1);
    EXPECT_EQ(actor.word3, -1);
    EXPECT_EQ(actor.word4, 0);
    EXPECT_EQ(actor.word5, 0);
    EXPECT_EQ(actor.bones, nullptr);
    EXPECT_EQ(actor.vectors[1]->state_size, 12);
    EXPECT_EQ(actor.commands->state_size, 24);

    tvector a, b, c;
    // With empty channels the first output defaults to (1, 1, 1) and the second to (0, 0, 0).
    tactor_evaluate(&anim->actors[0], 5, &a, &b, &c);
    expect_vector(a, {1, 1, 1});
    expect_vector(b, {0, 0, 0});

    tanim_delete_actor(anim, 0); // the last moves into its slot
    // An out-of-range index is ignored.
    tanim_delete_actor(anim, 5);
    ASSERT_EQ(anim->num_actors, 2);
    EXPECT_STREQ(anim->actors[0].name, "actor2");
    tesk_clear_anim(anim);
    EXPECT_EQ(anim->num_actors, 0);
    // Clearing resets the count, so indices start again at 0.
    EXPECT_EQ(tanim_new_actor(anim), 0);
    tesk_destroy_anim(anim);
    tesk_destroy_anim(nullptr);
    EXPECT_EQ(tesk_items_created, created);
}

// An actor with one bone channel and a root command, posing a one-bone model.
TEST(Anim, BonesHoldInterpolateAndPlaceTheRoot) {
    tanim* anim = tesk_create_anim();
    int32_t made = tanim_new_actor(anim);
    tactor& actor = anim->actors[made];
    // The zeroed allocation leaves the second bone pointer null.
    actor.bones = static_cast<tanim_channel**>(tesk_calloc(2 * sizeof(tanim_channel*)));
    actor.num_bone_channels = 2; // the second stays null: its entry is left alone
    // Sixteen-byte states of four floats; the test reads the first as yaw and the fourth as
    // length.
    tanim_channel* bone = actor.bones[0] = tesk_create_anim_channel(16);
    const float keys[3][4] = {{0, 0, 0, 1}, {(float)M_PI / 2, 0, 0, 3}, {0, 0, 0, 5}};
    for (int32_t i = 0; i < 3; i++) {
        int32_t at = tanim_channel_insert_state(bone, i * 10);
        memcpy(bone->states + (size_t)at * 16, keys[i], 16);
    }
    // Key 1 holds, so from time 10 up to 20 its value (pi/2, length 3) stays instead of moving
    // towards key 2.
    bone->kinds[1] = TANIM_HOLD;
    int32_t root = tanim_channel_insert_state(actor.commands, 0);
    const int32_t words[6] = {TANIM_ROOT_POSITION, 0, 0, 0, 0, 0};
    memcpy(actor.commands->states + (size_t)root * 24, words, 24);
    const float position[3] = {4, 5, 6};
    // The root position floats start at byte 12 of the 24-byte command state, after three int32
    // words.
    memcpy(actor.commands->states + (size_t)root * 24 + 12, position, 12);

    // At 5 the values lie halfway from key 0 to key 1 (yaw pi/4, length 2). At 19 the hold keeps
    // key 1. Before 0 and after 20 the values clamp to the end keys.
    struct Case {
        int32_t time;
        float yaw, length;
    } cases[] = {
        {-3, 0, 1}, {5, (float)M_PI / 4, 2}, {10, (float)M_PI / 2, 3}, {19, (float)M_PI / 2, 3}, {30, 0, 5}};
    for (const Case& k : cases) {
        float block[12];
        for (float& f : block)
            f = -9;
        // The block size is given in bytes. Floats 0-3 take bone 0, 4-7 take bone 1, and 8-11 take
        // the root entry: the position and then an int32 0.
        tactor_evaluate_bones(&actor, k.time, block, sizeof block);
        EXPECT_FLOAT_EQ(block[0], k.yaw) << k.time;
        EXPECT_FLOAT_EQ(block[3], k.length) << k.time;
        EXPECT_EQ(block[4], -9.0f); // the null channel
        EXPECT_EQ(block[8], 4.0f);
        EXPECT_EQ(block[10], 6.0f);
        int32_t index;
        memcpy(&index, &block[11], 4);
        EXPECT_EQ(index, 0);
    }
    // A block too small for the root entry is not written past its end.
    std::vector<float> small(8, -9);
    // Eight floats cover only the two bone entries and leave no room for the root entry.
    tactor_evaluate_bones(&actor, 5, small.data(), 8 * 4);
    EXPECT_EQ(small[7], -9.0f);

    // Posing a one-bone model: its tip goes where the bone points, from the root.
    tmodel* m = tesk_create_model();
    tmodel_new_vertex(m, 0, 0, 0);
    tmodel_new_vertex(m, 1, 0, 0);
    int32_t b = tmodel_new_polygon(m, 2);
    m->polys[b].indices[1] = 1;
    // Decorating gives the model its bone data size, which sizes the pose below.
    tmodel_decorate(m);
    // Only one bone entry is written for the one-bone model, and the count is set back to 2
    // afterwards.
    actor.num_bone_channels = 1;
    std::vector<float> pose((size_t)m->bone_dat_size / 4);
    tactor_evaluate_bones(&actor, 10, pose.data(), m->bone_dat_size);
    actor.num_bone_channels = 2;
    tmodel_calculate_matrices(m, pose.data());
    tvector out[2];
    tmodel_evaluate_bone_vertices(m, out);
    // At time 10 the bone has yaw pi/2 and length 3, and the tip lands 3 along z from the root (4,
    // 5, 6).
    EXPECT_NEAR(out[1].x, 4, 1e-5);
    EXPECT_NEAR(out[1].y, 5, 1e-5);
    EXPECT_NEAR(out[1].z, 9, 1e-5);
    tesk_destroy_model(m);
    tesk_destroy_anim(anim);
}

} // namespace
