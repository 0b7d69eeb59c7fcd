// 3-D models with skeletons and skinning, materials, and keyframed skeletal animation of
// actors. Pod files carry them as model, material and animation chunks.
#pragma once

#include <cstdint>

#include "tesk_math.h"

// ---- models ----

struct tuv {
    float u, v;
};

struct tpoly {
    int32_t inline_indices[4];
    tuv inline_uv[4];
    // The inline storage while the capacity is 4, else heap arrays the polygon owns.
    int32_t* indices;
    tuv* uv;
    int16_t num_vertices;
    int16_t capacity;
    tvector normal;
    int16_t attr_a, attr_b;
};

// A vertex bound between two bones: bone B gets 1 - weight.
struct tbone_vertex {
    uint16_t bone_a, bone_b;
    float weight;
    tvector rest_a; // the vertex in bone A's rest frame
    tvector rest_b;
};

struct tmodel {
    tvector* vertices;
    int32_t num_vertices, max_vertices;
    tpoly* polys;
    int32_t num_polys, max_polys;
    // The first num_bones polygons are the bones: vertex 0 the joint, vertex 1 the tip.
    int32_t num_bones;
    tbone_vertex* bone_vertices; // one per allocated vertex while the model has bones
    tvector* vertex_normals;
    int32_t* bone_parents;
    int32_t* bone_order; // bones parent first
    int32_t bone_dat_size;
    tmatrix* bone_matrices;
    int32_t num_bone_matrices;
};

// A bone-parameter block holds per bone four floats (yaw, pitch, roll, length), then the
// root entry: position x, y, z and the root bone's index as an int32 bit pattern (negative:
// the root is placed by its tip).
inline int32_t tmodel_get_bone_dat_index(int32_t bone) {
    return bone * 4;
}

// Pods store and restore it byte for byte; the framework does not read it.
struct tmaterial {
    uint32_t head[8];
    uint32_t colour_a; // 0xFF336699 on creation
    uint32_t colour_b; // 0xFF606060 on creation
    uint32_t tail[14];
};

tmodel* tesk_create_model();
void tesk_destroy_model(tmodel* model);
void tmodel_clear(tmodel* model);
void tmodel_max_vertices(tmodel* model, int32_t n);
void tmodel_max_polygons(tmodel* model, int32_t n);
int32_t tmodel_new_vertex(tmodel* model, float x, float y, float z);
// n = 2 inserts a bone after the other bones. -1 when there is no room.
int32_t tmodel_new_polygon(tmodel* model, int32_t n);
int32_t tmodel_new_triangle(tmodel* model, int32_t a, int32_t b, int32_t c);
int32_t tmodel_new_quad(tmodel* model, int32_t a, int32_t b, int32_t c, int32_t d);
void tmodel_delete_polygon(tmodel* model, int32_t index);
void tmodel_delete_vertex(tmodel* model, int32_t index);
// Counts outside 0..32766 (the capacity is an even int16) are refused.
void tpoly_set_num_vertices(tpoly* poly, int32_t n);
void tpoly_copy(tpoly* destination, const tpoly* source, int32_t share);
tpoly* tesk_create_poly(int32_t n);
void tesk_destroy_tpoly(tpoly* poly);
tmaterial* tesk_create_material();
void tesk_destroy_material(tmaterial* material);

// The vertex at an index; an index left dangling (-1 after a vertex was deleted) reads as
// the origin.
tvector tmodel_vertex_at(const tmodel* model, int32_t index);
void tmodel_calculate_normals(tmodel* model);
void tmodel_calculate_vertex_normals(tmodel* model);
void tmodel_calculate_bone_parents(tmodel* model);
// Rest-pose bone parameters into `block` (bone_dat_size bytes); with null, also the rest
// matrices and every bone vertex's rest-frame positions.
void tmodel_calculate_bone_vertices(tmodel* model, float* block);
void tmodel_calculate_matrices(tmodel* model, const float* block);
void tmodel_evaluate_bone_vertices(tmodel* model, tvector* out);
void tmodel_decorate(tmodel* model);

// ---- skeletal animation ----

// A keyframe track: num_states values of state_size bytes, ascending times, and kinds.
struct tanim_channel {
    int32_t num_states;
    int32_t max_states;
    int32_t state_size;
    uint8_t* states;
    int32_t* times;
    int32_t* kinds; // TANIM_HOLD: the value does not move towards the next keyframe
};

constexpr int32_t TANIM_HOLD = 1;
constexpr int32_t TANIM_ROOT_POSITION = 2; // command: word 1 root bone, words 3-5 position

struct tactor {
    char name[32];
    char second_name[32];
    int32_t word0;
    int32_t word1, word2, word3;
    tanim_channel* vectors[3]; // three floats per keyframe
    tanim_channel** bones;     // per bone: yaw, pitch, roll, length; entries may be null
    tanim_channel* commands;   // six words per keyframe, word 0 the command
    int32_t word4;
    int32_t num_bone_channels;
    int32_t word5;
};

struct tanim {
    int32_t num_actors;
    tactor* actors;
    int32_t word1, word2;
    int32_t max_actors; // actor records allocated
};

tanim* tesk_create_anim();
void tesk_destroy_anim(tanim* anim);
void tesk_clear_anim(tanim* anim);
// -1 when the actor cannot be made.
int32_t tanim_new_actor(tanim* anim);
void tanim_delete_actor(tanim* anim, int32_t index);
void tanim_destroy_actor(tanim* anim, int32_t index);
tanim_channel* tesk_create_anim_channel(int32_t state_size);
void tesk_destroy_anim_channel(tanim_channel* channel);
// Leaves the channel as it was when the arrays cannot grow.
void tanim_channel_set_num_states(tanim_channel* channel, int32_t n);
// The new keyframe's index, or -1 when the channel cannot grow.
int32_t tanim_channel_insert_state(tanim_channel* channel, int32_t time);
void tanim_channel_delete(tanim_channel* channel, int32_t index);
void tanim_channel_clear(tanim_channel* channel);
int32_t tanim_channel_index_for_t(const tanim_channel* channel, int32_t time);
int32_t tanim_channel_index_for_command(const tanim_channel* channel, int32_t time, int32_t command);
void tanim_channel_evaluate(const tanim_channel* channel, int32_t time, tvector* out);
void tanim_channel_evaluate_nonlinear(const tanim_channel* channel, int32_t time, tvector* out);
void tactor_evaluate(const tactor* actor, int32_t time, tvector* a, tvector* b, tvector* c);
// Writes only the entries that fit in block_size bytes (a model's bone_dat_size).
void tactor_evaluate_bones(const tactor* actor, int32_t time, float* block, int32_t block_size);
