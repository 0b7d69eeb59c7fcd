// Pods and the pod file format: slots and their order, exact chunk layouts, round trips,
// and damaged files that must end the pod, never crash or hang.
#include "tesk.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

// A 2x2 bitmap of 8 bits per pixel with pixels 1 to 4 and the given flags, which tell bitmaps
// apart after a load.
tbitmap* bitmap_2x2(int32_t flags) {
    tbitmap* b = tesk_create_bitmap(2, 2, 8);
    const uint8_t pixels[4] = {1, 2, 3, 4};
    memcpy(b->pixels, pixels, 4);
    b->flags = flags;
    return b;
}

// Saves into a memory buffer that starts at 16 bytes and must grow, then copies the bytes out
// before the buffer is closed.
std::vector<uint8_t> saved(tpod* pod) {
    tbuffer* out = tesk_create_buffer(16);
    tesk_save_pod_file(pod, out);
    std::vector<uint8_t> bytes(out->data, out->data + out->length);
    tesk_fclose(out);
    return bytes;
}

// Loads from a memory view of the vector; the result is null where the tests expect a load to
// fail.
tpod* loaded(std::vector<uint8_t>& bytes) {
    tbuffer* in = tesk_fopen_memory(bytes.data(), (int32_t)bytes.size());
    tpod* pod = tesk_load_pod_file(in);
    tesk_fclose(in);
    return pod;
}

// Reads four bytes at any offset through memcpy, so an unaligned offset needs no aligned access;
// the value is in host byte order.
uint32_t u32_at(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v;
    memcpy(&v, b.data() + at, 4);
    return v;
}

// The first add to an empty pod allocates 8 slots; the ninth grows it to 20 and the 21st to 38.
TEST(Pod, GrowthReuseAndTypes) {
    tpod* pod = tesk_create_pod(0);
    int block = 0;
    EXPECT_EQ(tpod_add_item(pod, TPOD_RECORD, &block), 0);
    EXPECT_EQ(pod->capacity, 8);
    for (int i = 1; i < 9; i++)
        tpod_add_item(pod, TPOD_RECORD, &block);
    EXPECT_EQ(pod->capacity, 20);
    for (int i = 9; i < 21; i++)
        tpod_add_item(pod, TPOD_RECORD, &block);
    EXPECT_EQ(pod->capacity, 38);
    tesk_destroy_pod(pod);

    pod = tesk_create_pod(4);
    int a = 1, b = 2, c = 3, d = 4;
    tpod_add_item(pod, TPOD_RECORD, &a);
    tpod_add_item(pod, TPOD_RECORD, &b);
    tpod_add_item(pod, TPOD_RECORD, &c);
    // Deleting slot 0 lowers the count to 2 but leaves c in slot 2.
    tpod_delete_item(pod, 0);
    EXPECT_EQ(pod->count, 2);
    EXPECT_EQ(tpod_get_item(pod, 2, 0), nullptr); // slot 2 is past the count
    // The next add reuses the freed slot 0 and brings the count back to 3, after which slot 2
    // reads again.
    EXPECT_EQ(tpod_add_item(pod, TPOD_RECORD, &d), 0);
    EXPECT_EQ(tpod_get_item(pod, 2, TPOD_RECORD), &c);
    // Asking for an item under the wrong type gives null.
    EXPECT_EQ(tpod_get_item(pod, 2, TPOD_BITMAP), nullptr);
    tesk_destroy_pod(pod);
}

TEST(Pod, PeaPodRefusesWhenFullAndIterates) {
    tpod* pea = tesk_create_pea_pod(4, 12);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(tpod_get_free_item(pea), i);
    EXPECT_EQ(tpod_get_free_item(pea), -1);
    // Iteration runs from the highest slot down: first is slot 3, next of slot 3 is slot 2, and
    // next of slot 0 is null.
    EXPECT_EQ(tpod_first(pea), pea->items[3]);
    EXPECT_EQ(tpod_next(pea, pea->items[3]), pea->items[2]);
    EXPECT_EQ(tpod_next(pea, pea->items[0]), nullptr);
    // tpod_get_item_index maps an item pointer back to its slot.
    EXPECT_EQ(tpod_get_item_index(pea, pea->items[2]), 2);
    tesk_destroy_pod(pea);
}

TEST(PodFile, BitmapChunkLayout) {
    int32_t created = tesk_items_created;
    tpod* pod = tesk_create_pod(0);
    tpod_add_item(pod, TPOD_BITMAP, bitmap_2x2(5));
    std::vector<uint8_t> bytes = saved(pod);
    // A 76-byte pod header plus one bitmap chunk of 8 bytes of tag and length and a 24-byte body:
    // 76 + 8 + 24 = 108.
    ASSERT_EQ(bytes.size(), 108u);
    EXPECT_EQ(memcmp(bytes.data(), "TPOD", 4), 0);
    // The header's length, 68, is its 76 bytes without the tag and the length field.
    EXPECT_EQ(u32_at(bytes, 4), 68u);
    EXPECT_EQ(u32_at(bytes, 44), 1u);
    EXPECT_EQ(memcmp(bytes.data() + 76, "TBMP", 4), 0);
    EXPECT_EQ(u32_at(bytes, 80), 24u);
    // The flags sit 12 bytes into the bitmap body, 84 + 12 = 96.
    EXPECT_EQ(u32_at(bytes, 96), 5u);

    tpod* back = loaded(bytes);
    ASSERT_NE(back, nullptr);
    auto* b = static_cast<tbitmap*>(tpod_get_item(back, 0, TPOD_BITMAP));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->flags, 5);
    EXPECT_EQ(b->pixels[3], 4);
    tesk_destroy_pod(back);

    // tconfig is global, so compression is on for this one save only.
    tconfig.compress_pods = 1;
    std::vector<uint8_t> packed = saved(pod);
    tconfig.compress_pods = 0;
    // A compressed chunk has its tag's first letter in lower case; its length field still reads
    // 24.
    EXPECT_EQ(memcmp(packed.data() + 76, "tBMP", 4), 0);
    EXPECT_EQ(u32_at(packed, 80), 24u);
    back = loaded(packed);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(static_cast<tbitmap*>(tpod_get_item(back, 0, TPOD_BITMAP))->pixels[2], 3);
    tesk_destroy_pod(back);
    tesk_destroy_pod(pod);
    // Saving and loading must leave no counted allocation behind.
    EXPECT_EQ(tesk_items_created, created);
}

TEST(PodFile, EveryItemKindRoundTrips) {
    // The whole round trip runs once without and once with compression.
    for (int compress = 0; compress < 2; compress++) {
        tconfig.compress_pods = compress;
        tpod* pod = tesk_create_pod(0);
        strcpy(pod->name, "kinds");
        tpod_add_item(pod, TPOD_BITMAP, bitmap_2x2(1));
        tvoxmap* v = tesk_create_voxmap(2, 3, 4);
        // Index 23 is the last voxel of 2 x 3 x 4.
        v->voxels[23] = 9;
        v->flags = 3;
        tpod_add_item(pod, TPOD_VOXMAP, v);
        tpalette* pal = tesk_create_palette();
        pal->rgb[767] = 77;
        tpod_add_item(pod, TPOD_PALETTE, pal);
        tsound* sound = tesk_create_sound(3, 16);
        sound->samples[2] = -5;
        sound->frequency = 11025;
        tpod_add_item(pod, TPOD_SOUND, sound);
        tsynth* synth = tesk_create_synth(10);
        synth->seed = 42;
        synth->nodes[1].kind = 1;
        synth->nodes[1].table_length = 3;
        synth->nodes[1].table[2] = -7;
        synth->nodes[1].params[7].mode = 2;
        tpod_add_item(pod, TPOD_SYNTH, synth);
        tmaterial* material = tesk_create_material();
        // Only tail[13] is set; colour_a is checked after the load against a value the test never
        // sets, so it comes from tesk_create_material.
        material->tail[13] = 8;
        tpod_add_item(pod, TPOD_MATERIAL, material);
        tbuffer* file = tesk_create_buffer(8);
        strcpy(file->name, "game.q6");
        tesk_fwrite("hello", 1, 5, file);
        tpod_add_item(pod, TPOD_FILE, file);
        // A zero-capacity buffer with nothing written must come back as a named file of length 0.
        tbuffer* empty = tesk_create_buffer(0);
        strcpy(empty->name, "empty.txt");
        tpod_add_item(pod, TPOD_FILE, empty);

        std::vector<uint8_t> bytes = saved(pod);
        tpod* back = loaded(bytes);
        ASSERT_NE(back, nullptr);
        EXPECT_STREQ(back->name, "kinds");
        // Eight items, in the slots they were added to.
        ASSERT_EQ(back->count, 8);
        auto* v2 = static_cast<tvoxmap*>(tpod_get_item(back, 1, TPOD_VOXMAP));
        EXPECT_EQ(v2->voxels[23], 9);
        EXPECT_EQ(v2->flags, 3);
        EXPECT_EQ(static_cast<tpalette*>(tpod_get_item(back, 2, TPOD_PALETTE))->rgb[767], 77);
        auto* s2 = static_cast<tsound*>(tpod_get_item(back, 3, TPOD_SOUND));
        EXPECT_EQ(s2->samples[2], -5);
        EXPECT_EQ(s2->frequency, 11025);
        auto* y2 = static_cast<tsynth*>(tpod_get_item(back, 4, TPOD_SYNTH));
        EXPECT_EQ(y2->length, 40);
        EXPECT_EQ(y2->seed, 42);
        EXPECT_EQ(y2->nodes[1].table[2], -7);
        EXPECT_EQ(y2->nodes[1].params[7].mode, 2);
        auto* m2 = static_cast<tmaterial*>(tpod_get_item(back, 5, TPOD_MATERIAL));
        EXPECT_EQ(m2->colour_a, 0xFF336699u);
        EXPECT_EQ(m2->tail[13], 8u);
        auto* f2 = static_cast<tbuffer*>(tpod_get_item(back, 6, TPOD_FILE));
        EXPECT_STREQ(f2->name, "game.q6");
        EXPECT_EQ(std::string((char*)f2->data, (size_t)f2->length), "hello");
        auto* e2 = static_cast<tbuffer*>(tpod_get_item(back, 7, TPOD_FILE));
        EXPECT_STREQ(e2->name, "empty.txt");
        EXPECT_EQ(e2->length, 0);
        tesk_destroy_pod(back);
        tesk_destroy_pod(pod);
    }
    // Leaves compression off for the tests that follow.
    tconfig.compress_pods = 0;
}

// A model with two bones (one of them a child), a five-vertex polygon with texture
// coordinates and attributes, and bone records that weigh two bones.
tmodel* small_model() {
    tmodel* m = tesk_create_model();
    const float at[5][3] = {{0, 0, 0}, {0, 1, 0}, {1, 2, 0}, {2, 0, 1}, {-1, 0.5f, 2}};
    for (const auto& v : at)
        tmodel_new_vertex(m, v[0], v[1], v[2]);
    // Five indices, beyond the four the inline arrays hold, set in reverse with distinct uv pairs,
    // plus two attributes.
    int32_t p = tmodel_new_polygon(m, 5);
    for (int32_t k = 0; k < 5; k++) {
        m->polys[p].indices[k] = 4 - k;
        m->polys[p].uv[k] = {0.25f * (float)k, 1 - 0.125f * (float)k};
    }
    m->polys[p].attr_a = -3;
    m->polys[p].attr_b = 1234;
    tmodel_new_triangle(m, 0, 2, 4);
    // b0 runs from vertex 0, its untouched first index, to 1, and b1 from 1 to 2, so b1's joint is
    // b0's tip.
    int32_t b0 = tmodel_new_polygon(m, 2), b1 = tmodel_new_polygon(m, 2);
    m->polys[b0].indices[1] = 1;
    m->polys[b1].indices[0] = 1;
    m->polys[b1].indices[1] = 2;
    // Vertex 3 gives bone 1 a 0.75 share against bone 0; vertex 4 splits evenly between bones 0
    // and 1.
    m->bone_vertices[3] = {1, 0, 0.75f, {}, {}};
    m->bone_vertices[4] = {0, 1, 0.5f, {}, {}};
    tmodel_decorate(m);
    return m;
}

// Inserts a state at the given time, sets its kind and copies the floats into its slot; the list
// must hold no more than state_size / 4 floats.
void set_state(tanim_channel* c, int32_t time, int32_t kind, std::initializer_list<float> values) {
    int32_t at = tanim_channel_insert_state(c, time);
    c->kinds[at] = kind;
    memcpy(c->states + (size_t)at * (size_t)c->state_size, values.begin(), values.size() * 4);
}

// Two actors: the first with keyframes in every kind of channel, the second empty.
tanim* small_anim() {
    tanim* anim = tesk_create_anim();
    anim->word1 = 11;
    anim->word2 = -12;
    int32_t a = tanim_new_actor(anim);
    tanim_new_actor(anim);
    tactor& actor = anim->actors[a];
    strcpy(actor.second_name, "walk");
    actor.word1 = 5, actor.word2 = 6, actor.word3 = 7, actor.word4 = 8, actor.word5 = 9;
    set_state(actor.vectors[0], 0, 0, {1, 2, 3});
    set_state(actor.vectors[0], 30, 0, {4, 5, 6});
    set_state(actor.vectors[2], 7, 0, {-1, -2, -3});
    // Two bone channel slots from zeroed memory; slot 0 stays null and slot 1 gets 16-byte states
    // of four floats.
    actor.bones = static_cast<tanim_channel**>(tesk_calloc(2 * sizeof(tanim_channel*)));
    actor.num_bone_channels = 2;
    actor.bones[1] = tesk_create_anim_channel(16);
    set_state(actor.bones[1], 0, TANIM_HOLD, {0.5f, 0.25f, 0, 2});
    set_state(actor.bones[1], 20, 0, {1, 0, 0, 3});
    // A 24-byte command of six int32 words: the kind, 1 and 0, then the three position floats
    // copied into words 3 to 5.
    int32_t words[6] = {TANIM_ROOT_POSITION, 1, 0, 0, 0, 0};
    float position[3] = {4, 5, 6};
    memcpy(&words[3], position, 12);
    int32_t at = tanim_channel_insert_state(actor.commands, 3);
    // Command states are 24 bytes apart, so the inserted slot starts at at * 24.
    memcpy(actor.commands->states + (size_t)at * 24, words, 24);
    return anim;
}

// A null expected channel counts as zero states, but the loaded one must exist; states, times and
// kinds are compared byte for byte.
void expect_same_channel(const tanim_channel* a, const tanim_channel* b) {
    ASSERT_NE(b, nullptr);
    int32_t n = a ? a->num_states : 0;
    ASSERT_EQ(b->num_states, n);
    if (n == 0) return;
    EXPECT_EQ(memcmp(a->states, b->states, (size_t)(n * a->state_size)), 0);
    EXPECT_EQ(memcmp(a->times, b->times, (size_t)n * 4), 0);
    EXPECT_EQ(memcmp(a->kinds, b->kinds, (size_t)n * 4), 0);
}

TEST(PodFile, ModelAndAnimationRoundTrip) {
    int32_t created = tesk_items_created;
    tpod* pod = tesk_create_pod(0);
    tmodel* model = small_model();
    tanim* anim = small_anim();
    tpod_add_item(pod, TPOD_MODEL, model);
    tpod_add_item(pod, TPOD_ANIM, anim);
    tpod_add_item(pod, TPOD_BITMAP, bitmap_2x2(3));
    std::vector<uint8_t> bytes = saved(pod);
    // The model chunk follows the header; 84, 88 and 92 hold 5 vertices, 4 polygons (two of them
    // bones) and 2 bones, and 80 holds 0 where the bitmap chunk kept its length.
    EXPECT_EQ(memcmp(bytes.data() + 76, "TMOD", 4), 0);
    EXPECT_EQ(u32_at(bytes, 80), 0u);
    EXPECT_EQ(u32_at(bytes, 84), 5u);
    EXPECT_EQ(u32_at(bytes, 88), 4u);
    EXPECT_EQ(u32_at(bytes, 92), 2u);

    tpod* back = loaded(bytes);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->count, 3);
    auto* m = static_cast<tmodel*>(tpod_get_item(back, 0, TPOD_MODEL));
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->num_vertices, 5);
    ASSERT_EQ(m->num_polys, 4);
    ASSERT_EQ(m->num_bones, 2);
    // Vertices, polygon arrays and normals are compared bit for bit, so the load must keep every
    // float exactly.
    EXPECT_EQ(memcmp(m->vertices, model->vertices, 5 * sizeof(tvector)), 0);
    for (int32_t p = 0; p < 4; p++) {
        const tpoly &want = model->polys[p], &got = m->polys[p];
        ASSERT_EQ(got.num_vertices, want.num_vertices);
        EXPECT_EQ(got.attr_a, want.attr_a);
        EXPECT_EQ(got.attr_b, want.attr_b);
        EXPECT_EQ(memcmp(got.indices, want.indices, (size_t)want.num_vertices * 4), 0);
        EXPECT_EQ(memcmp(got.uv, want.uv, (size_t)want.num_vertices * sizeof(tuv)), 0);
        EXPECT_EQ(memcmp(&got.normal, &want.normal, sizeof(tvector)), 0);
    }
    // Bone 1's joint is bone 0's tip, so its parent comes back as 0.
    EXPECT_EQ(m->bone_parents[1], 0);
    for (int32_t v = 0; v < 5; v++) {
        EXPECT_EQ(m->bone_vertices[v].bone_a, model->bone_vertices[v].bone_a);
        EXPECT_EQ(m->bone_vertices[v].bone_b, model->bone_vertices[v].bone_b);
        EXPECT_EQ(m->bone_vertices[v].weight, model->bone_vertices[v].weight);
        EXPECT_EQ(memcmp(&m->bone_vertices[v].rest_a, &model->bone_vertices[v].rest_a, sizeof(tvector)), 0);
    }

    auto* a = static_cast<tanim*>(tpod_get_item(back, 1, TPOD_ANIM));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->word1, 11);
    EXPECT_EQ(a->word2, -12);
    ASSERT_EQ(a->num_actors, 2);
    for (int32_t i = 0; i < 2; i++) {
        const tactor &want = anim->actors[i], &got = a->actors[i];
        EXPECT_STREQ(got.name, want.name);
        EXPECT_STREQ(got.second_name, want.second_name);
        EXPECT_EQ(got.word0, -1); // not stored
        EXPECT_EQ(got.word1, want.word1);
        EXPECT_EQ(got.word3, want.word3);
        EXPECT_EQ(got.word4, want.word4);
        EXPECT_EQ(got.word5, want.word5);
        ASSERT_EQ(got.num_bone_channels, want.num_bone_channels);
        for (int c = 0; c < 3; c++)
            expect_same_channel(want.vectors[c], got.vectors[c]);
        for (int32_t c = 0; c < want.num_bone_channels; c++)
            expect_same_channel(want.bones[c], got.bones[c]); // a null channel comes back empty
        expect_same_channel(want.commands, got.commands);
    }
    EXPECT_EQ(static_cast<tbitmap*>(tpod_get_item(back, 2, TPOD_BITMAP))->flags, 3);

    // Saved again, the pod gives the same bytes.
    EXPECT_EQ(saved(back), bytes);
    tesk_destroy_pod(back);
    tesk_destroy_pod(pod);
    // Both pods, with their models and animations, must give back every counted allocation.
    EXPECT_EQ(tesk_items_created, created);
}

TEST(PodFile, ModelIndicesOutOfRangeRefuseTheModel) {
    struct Case {
        const char* what;
        size_t field; // offset of an int32 in the model chunk
        int32_t value;
        bool kept;
    } cases[] = {
        {"a vertex index past the vertices", 8 + 12 + 3 * 12 + 6, 3, false},
        {"a negative vertex index", 8 + 12 + 3 * 12 + 6, -1, false},
        {"the last vertex index", 8 + 12 + 3 * 12 + 6, 2, true},
        {"more bones than polygons", 8 + 8, 2, false},
    };
    // Offsets count from the chunk tag: 8 + 8 is the bone count, and 8 + 12 + 3 * 12 passes the
    // three counts and three 12-byte vertices, with 6 more reaching a vertex index of the bone; 2
    // is the last valid vertex, 3 and -1 are not.
    for (const Case& c : cases) {
        tpod* pod = tesk_create_pod(0);
        tmodel* m = tesk_create_model();
        for (int32_t v = 0; v < 3; v++)
            tmodel_new_vertex(m, (float)v, 0, 0);
        tmodel_new_polygon(m, 2); // one bone, from vertex 0 to 0
        tpod_add_item(pod, TPOD_MODEL, m);
        tpod_add_item(pod, TPOD_BITMAP, bitmap_2x2(4));
        std::vector<uint8_t> bytes = saved(pod);
        // The model chunk starts at 76, so its offsets are added to that.
        memcpy(bytes.data() + 76 + c.field, &c.value, 4);
        tpod* back = loaded(bytes);
        // A refused model leaves the bitmap after it readable; a broken layout ends the pod.
        if (c.field == 16) {
            EXPECT_EQ(back, nullptr) << c.what;
        } else {
            ASSERT_NE(back, nullptr) << c.what;
            // A refused model drops out and the bitmap takes slot 0, leaving a count of 1; a kept
            // model leaves 2.
            EXPECT_EQ(back->count, c.kept ? 2 : 1) << c.what;
            auto* b = static_cast<tbitmap*>(tpod_get_item(back, back->count - 1, TPOD_BITMAP));
            ASSERT_NE(b, nullptr) << c.what;
            EXPECT_EQ(b->flags, 4);
        }
        tesk_destroy_pod(back);
        tesk_destroy_pod(pod);
    }

    // Bone numbers of the vertex records are held below the bone count.
    tpod* pod = tesk_create_pod(0);
    tpod_add_item(pod, TPOD_MODEL, small_model());
    std::vector<uint8_t> bytes = saved(pod);
    // The bone records close the chunk, 8 bytes for each of the five vertices, so this is the
    // first record's bone_a.
    size_t records = bytes.size() - 5 * 8;
    uint16_t bone = 7;
    memcpy(bytes.data() + records, &bone, 2);
    tpod* back = loaded(bytes);
    ASSERT_NE(back, nullptr);
    // With two bones, 7 loads as 1, the last bone.
    EXPECT_EQ(static_cast<tmodel*>(tpod_get_item(back, 0, TPOD_MODEL))->bone_vertices[0].bone_a, 1);
    tesk_destroy_pod(back);
    tesk_destroy_pod(pod);
}

// Every cut and every flipped bit of the model and animation chunks, read under the
// sanitizers: the pod may end early but nothing crashes, leaks or hangs.
TEST(PodFile, DamagedModelAndAnimationChunks) {
    int32_t created = tesk_items_created;
    tpod* pod = tesk_create_pod(0);
    tpod_add_item(pod, TPOD_MODEL, small_model());
    tpod_add_item(pod, TPOD_ANIM, small_anim());
    std::vector<uint8_t> whole = saved(pod);
    tesk_destroy_pod(pod);
    for (size_t n = 0; n < whole.size(); n++) {
        // Every prefix of the file, from empty to one byte short.
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + (long)n);
        tesk_destroy_pod(loaded(cut));
    }
    // Flips start at bit 76 * 8, past the pod header, so only the chunks are damaged.
    for (size_t bit = 76 * 8; bit < whole.size() * 8; bit++) {
        std::vector<uint8_t> bad = whole;
        bad[bit / 8] ^= (uint8_t)(1u << (bit % 8));
        tesk_destroy_pod(loaded(bad));
    }
    // Four-byte overwrites at every even offset in the chunks: all ones, the largest and smallest
    // int32 and a NaN pattern.
    for (size_t at = 76; at + 4 <= whole.size(); at += 2) {
        for (uint32_t value : {0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 0x7FC00000u /* NaN */}) {
            std::vector<uint8_t> bad = whole;
            memcpy(bad.data() + at, &value, 4);
            tpod* back = loaded(bad);
            // A model that survives the load is also evaluated, so damaged counts, bone numbers or
            // weights that pass the load reach the skinning code.
            if (auto* m = static_cast<tmodel*>(tpod_get_item(back, 0, TPOD_MODEL))) {
                std::vector<tvector> out((size_t)m->num_vertices);
                tmodel_evaluate_bone_vertices(m, out.data());
            }
            tesk_destroy_pod(back);
        }
    }
    // Whatever a damaged load allocates must be given back.
    EXPECT_EQ(tesk_items_created, created);
}

TEST(PodFile, SavingAfterDeletionKeepsLiveItems) {
    tpod* pod = tesk_create_pod(0);
    for (int32_t f = 0; f < 3; f++)
        tpod_add_item(pod, TPOD_BITMAP, bitmap_2x2(f));
    // The count drops to 2 while the bitmaps with flags 1 and 2 stay in slots 1 and 2.
    tpod_delete_item(pod, 0); // slot 2 stays in use, beyond the count
    std::vector<uint8_t> bytes = saved(pod);
    tpod* back = loaded(bytes);
    ASSERT_NE(back, nullptr);
    // The load packs the two live items into slots 0 and 1, in slot order.
    ASSERT_EQ(back->count, 2);
    EXPECT_EQ(static_cast<tbitmap*>(tpod_get_item(back, 0, TPOD_BITMAP))->flags, 1);
    EXPECT_EQ(static_cast<tbitmap*>(tpod_get_item(back, 1, TPOD_BITMAP))->flags, 2);
    tesk_destroy_pod(back);
    tesk_destroy_pod(pod);
}

TEST(PodFile, UnknownChunkSkippedAndOnlyUnstoredItemsReadAsNull) {
    tpod* pod = tesk_create_pod(0);
    tpod_add_item(pod, TPOD_BLOCK, tesk_malloc(4));
    // A block item is not stored, leaving only the 76-byte header, and a pod file with no chunk
    // loads as null.
    std::vector<uint8_t> header_only = saved(pod);
    EXPECT_EQ(header_only.size(), 76u);
    EXPECT_EQ(loaded(header_only), nullptr);

    std::vector<uint8_t> bytes = header_only;
    // A 20-byte chunk of an unknown tag: 4 bytes of tag, a length of 12 and 12 bytes of payload.
    const char unknown[] = "XYZW\x0c\0\0\0abcdefghijkl";
    bytes.insert(bytes.end(), unknown, unknown + 20);
    tpod_delete_item(pod, 0);
    tpod_add_item(pod, TPOD_BITMAP, bitmap_2x2(6));
    std::vector<uint8_t> with_bitmap = saved(pod);
    // The bitmap chunk of a second save goes after the unknown one, without its header, so the
    // loader must skip the unknown chunk by its length to reach it.
    bytes.insert(bytes.end(), with_bitmap.begin() + 76, with_bitmap.end());
    tpod* back = loaded(bytes);
    ASSERT_NE(back, nullptr);
    // Only the bitmap becomes an item.
    EXPECT_EQ(back->count, 1);
    EXPECT_EQ(static_cast<tbitmap*>(tpod_get_item(back, 0, TPOD_BITMAP))->flags, 6);
    tesk_destroy_pod(back);
    tesk_destroy_pod(pod);
}

TEST(PodFile, PodSetWithGaps) {
    temp_dir dir;
    tpod_set set;
    // A set holds 256 pods, set to null here; only slots 0 and 2 get a one-bitmap pod.
    tpod_set_init(set);
    set[0] = tesk_create_pod(0);
    tpod_add_item(set[0], TPOD_BITMAP, bitmap_2x2(1));
    set[2] = tesk_create_pod(0);
    tpod_add_item(set[2], TPOD_BITMAP, bitmap_2x2(2));
    std::string path = dir / "set.pod";
    EXPECT_EQ(tesk_save_pod_set(path.c_str(), set), 0);
    std::string bytes = read_file(path);
    // Each one-bitmap pod takes 108 bytes and each of the other 254 slots an 8-byte TNOP record:
    // slot 1's at 108, slot 2's pod from 116, and slot 255's closing the file.
    ASSERT_EQ(bytes.size(), 108u * 2 + 8u * 254);
    EXPECT_EQ(bytes.substr(108, 4), "TNOP");
    EXPECT_EQ(bytes.substr(116, 4), "TPOD");
    EXPECT_EQ(bytes.substr(bytes.size() - 8, 4), "TNOP");

    tpod_set back;
    tpod_set_init(back);
    EXPECT_EQ(tesk_load_pod_set(path.c_str(), back), 0);
    ASSERT_NE(back[0], nullptr);
    // A TNOP record loads back as a null slot.
    EXPECT_EQ(back[1], nullptr);
    ASSERT_NE(back[2], nullptr);
    EXPECT_EQ(static_cast<tbitmap*>(tpod_get_item(back[2], 0, TPOD_BITMAP))->flags, 2);
    for (int i = 3; i < 256; i++)
        EXPECT_EQ(back[i], nullptr);
    tpod_set_clear(back);
    tpod_set_clear(set);

    // Saving into a folder that does not exist returns non-zero.
    EXPECT_NE(tesk_save_pod((dir / "no/such/folder.pod").c_str(), set[0]), 0);
}

TEST(PodFile, DamagedFilesEndThePodWithoutCrashing) {
    tpod* pod = tesk_create_pod(0);
    tpod_add_item(pod, TPOD_BITMAP, bitmap_2x2(1));
    tbuffer* file = tesk_create_buffer(8);
    strcpy(file->name, "a.q6");
    tesk_fwrite("payload!", 1, 8, file);
    tpod_add_item(pod, TPOD_FILE, file);
    tsound* sound = tesk_create_sound(4, 8);
    tpod_add_item(pod, TPOD_SOUND, sound);
    tpod_add_item(pod, TPOD_SYNTH, tesk_create_synth(1));
    // Each damage pass runs on both the plain and the compressed file.
    for (int compress = 0; compress < 2; compress++) {
        tconfig.compress_pods = compress;
        std::vector<uint8_t> whole = saved(pod);
        // Every truncation.
        for (size_t n = 0; n < whole.size(); n++) {
            std::vector<uint8_t> cut(whole.begin(), whole.begin() + (long)n);
            tesk_destroy_pod(loaded(cut));
        }
        // Length and count fields set to huge or negative values, one at a time.
        for (size_t at = 76; at + 4 <= whole.size(); at += 4) {
            for (uint32_t value : {0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u}) {
                std::vector<uint8_t> bad = whole;
                memcpy(bad.data() + at, &value, 4);
                tesk_destroy_pod(loaded(bad));
            }
        }
    }
    // Leaves compression off for the tests that follow.
    tconfig.compress_pods = 0;
    tesk_destroy_pod(pod);
}

} // namespace
