// A model's skeleton: bone parents and their parent-first order, rest poses, one matrix per
// bone from a bone-parameter block, and the skinning of every vertex between two bones.
#include "tesk.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

static int32_t joint(const tmodel* m, int32_t bone) {
    return m->polys[bone].indices[0];
}
static int32_t tip(const tmodel* m, int32_t bone) {
    return m->polys[bone].indices[1];
}

static bool bone_arrays_current(const tmodel* m) {
    return m->num_bones > 0 && m->bone_parents && m->bone_order && m->bone_dat_size == m->num_bones * 16 + 16;
}

// Bones are placed in passes over the index order: a bone is placed once its parent is,
// so within a pass it follows a parent of lower index, and a parent of higher index puts
// it one pass later. The pass of every bone is worked out along its parent chain instead
// of by repeated passes, which a long chain listed backwards would make quadratic. Bones
// on or below a cycle of parents are never placed; they go last, in index order, so that
// the order stays a permutation.
static void order_bones(tmodel* m) {
    const int32_t n = m->num_bones;
    constexpr int32_t UNKNOWN = -1, VISITING = -2, CYCLE = INT32_MAX;
    std::vector<int32_t> pass((size_t)n, UNKNOWN), chain;
    for (int32_t j = 0; j < n; j++) {
        int32_t k = j;
        while (k >= 0 && pass[(size_t)k] == UNKNOWN) {
            pass[(size_t)k] = VISITING;
            chain.push_back(k);
            k = m->bone_parents[k];
        }
        while (!chain.empty()) {
            int32_t c = chain.back(), parent = m->bone_parents[c];
            chain.pop_back();
            if (parent < 0)
                pass[(size_t)c] = 0;
            else if (pass[(size_t)parent] == CYCLE || pass[(size_t)parent] == VISITING)
                pass[(size_t)c] = CYCLE;
            else
                pass[(size_t)c] = pass[(size_t)parent] + (parent < c ? 0 : 1);
        }
    }
    for (int32_t j = 0; j < n; j++)
        m->bone_order[j] = j;
    std::stable_sort(m->bone_order, m->bone_order + n,
                     [&](int32_t a, int32_t b) { return pass[(size_t)a] < pass[(size_t)b]; });
    if (n > 0 && pass[(size_t)m->bone_order[n - 1]] == CYCLE)
        tesk_debug("tmodel_calculate_bone_parents: bones in a cycle of parents\n");
}

void tmodel_calculate_bone_parents(tmodel* m) {
    if (!m) return;
    m->bone_dat_size = 0;
    if (m->num_bones <= 0) {
        tesk_free(m->bone_parents);
        tesk_free(m->bone_order);
        m->bone_parents = m->bone_order = nullptr;
        return;
    }
    uint32_t bytes = (uint32_t)m->num_bones * sizeof(int32_t);
    tesk_free(m->bone_parents);
    tesk_free(m->bone_order);
    m->bone_parents = static_cast<int32_t*>(tesk_malloc(bytes));
    m->bone_order = static_cast<int32_t*>(tesk_malloc(bytes));
    if (!m->bone_parents || !m->bone_order) return;
    // A bone's parent is the bone whose tip is its joint, the last such bone when several.
    std::unordered_map<int32_t, int32_t> bone_by_tip;
    for (int32_t j = 0; j < m->num_bones; j++)
        bone_by_tip[tip(m, j)] = j;
    for (int32_t i = 0; i < m->num_bones; i++) {
        auto found = bone_by_tip.find(joint(m, i));
        m->bone_parents[i] = found == bone_by_tip.end() ? -1 : found->second;
    }
    m->bone_dat_size = m->num_bones * 16 + 16;
    order_bones(m);
}

static void set_root(float* block, int32_t num_bones, tvector position, int32_t bone) {
    float* root = block + tmodel_get_bone_dat_index(num_bones);
    root[0] = position.x, root[1] = position.y, root[2] = position.z;
    memcpy(&root[3], &bone, sizeof bone);
}

void tmodel_calculate_bone_vertices(tmodel* m, float* out) {
    if (!m) return;
    if (m->num_bones <= 0) {
        tesk_free(m->bone_vertices);
        m->bone_vertices = nullptr;
        return;
    }
    if (!bone_arrays_current(m)) tmodel_calculate_bone_parents(m);
    if (!bone_arrays_current(m)) return;
    // Kept at the vertex capacity, so that vertices appended later have their records.
    tmodel_max_vertices(m, m->max_vertices);
    std::vector<float> block((size_t)m->bone_dat_size / sizeof(float), 0.0f);
    for (int32_t i = 0; i < m->num_bones; i++) {
        tvector j = tmodel_vertex_at(m, joint(m, i)), t = tmodel_vertex_at(m, tip(m, i));
        tvector d = {t.x - j.x, t.y - j.y, t.z - j.z};
        float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        tesk_normalize(&d);
        double yaw = std::atan2((double)d.z, (double)d.x);
        double h = std::sqrt((double)d.x * d.x + (double)d.z * d.z);
        double pitch = h != 0 ? std::atan((double)d.y / h) : d.y >= 0 ? M_PI / 2 : -M_PI / 2;
        if (d.z < 0) {
            yaw += M_PI;
            pitch = d.y >= 0 ? M_PI - pitch : -M_PI - pitch;
        }
        float* entry = &block[(size_t)tmodel_get_bone_dat_index(i)];
        entry[0] = (float)yaw, entry[1] = (float)pitch, entry[2] = 0, entry[3] = length;
    }
    for (int32_t i = 0; i < m->num_bones; i++)
        if (m->bone_parents[i] < 0) set_root(block.data(), m->num_bones, tmodel_vertex_at(m, joint(m, i)), i);
    if (out) {
        memcpy(out, block.data(), (size_t)m->bone_dat_size);
        return;
    }
    tmodel_calculate_matrices(m, block.data());
    if (!m->bone_vertices) return;
    for (int32_t v = 0; v < m->num_vertices; v++) {
        tbone_vertex& b = m->bone_vertices[v];
        if (b.bone_a < m->num_bone_matrices)
            tesk_apply_matrix_inverse(&m->bone_matrices[b.bone_a], &m->vertices[v], &b.rest_a);
        if (b.bone_b < m->num_bone_matrices)
            tesk_apply_matrix_inverse(&m->bone_matrices[b.bone_b], &m->vertices[v], &b.rest_b);
    }
}

static tvector column0(const tmatrix& k) {
    return {k.m[0], k.m[3], k.m[6]};
}
static tvector translation(const tmatrix& k) {
    return {k.m[9], k.m[10], k.m[11]};
}
static void set_translation(tmatrix& k, tvector t) {
    k.m[9] = t.x, k.m[10] = t.y, k.m[11] = t.z;
}

void tmodel_calculate_matrices(tmodel* m, const float* block) {
    if (!m || !block || m->num_bones <= 0) return;
    if (!bone_arrays_current(m)) tmodel_calculate_bone_parents(m);
    if (!bone_arrays_current(m)) return;
    if (m->num_bone_matrices != m->num_bones) {
        tesk_free(m->bone_matrices);
        m->num_bone_matrices = 0;
        m->bone_matrices =
            static_cast<tmatrix*>(tesk_malloc((uint32_t)((size_t)m->num_bones * sizeof(tmatrix))));
        if (!m->bone_matrices) return;
        m->num_bone_matrices = m->num_bones;
    }
    for (int32_t i = 0; i < m->num_bones; i++) {
        const float* e = block + tmodel_get_bone_dat_index(i);
        double sy = std::sin((double)e[0]), cy = std::cos((double)e[0]);
        double sp = std::sin((double)e[1]), cp = std::cos((double)e[1]);
        double sr = std::sin((double)e[2]), cr = std::cos((double)e[2]);
        double s = e[3];
        double r0[3] = {cy * cp, sp, sy * cp};
        double r1[3] = {-(sp * sr) * cy - sy * cr, cp * sr, cy * cr - (sp * sr) * sy};
        double r2[3] = {r0[1] * r1[2] - r0[2] * r1[1], r0[2] * r1[0] - r0[0] * r1[2],
                        r0[0] * r1[1] - r0[1] * r1[0]};
        // Transposed: column 0 is the bone's direction times its length.
        tmatrix& k = m->bone_matrices[i];
        for (int row = 0; row < 3; row++) {
            k.m[row * 3 + 0] = (float)(r0[row] * s);
            k.m[row * 3 + 1] = (float)(r1[row] * s);
            k.m[row * 3 + 2] = (float)(r2[row] * s);
        }
        set_translation(k, {0, 0, 0});
    }
    // Parent first, every joint sits on its parent's tip.
    for (int32_t p = 0; p < m->num_bones; p++) {
        int32_t i = m->bone_order[p], parent = m->bone_parents[i];
        if (parent < 0) continue;
        const tmatrix& up = m->bone_matrices[parent];
        tvector t = translation(up), c = column0(up);
        set_translation(m->bone_matrices[i], {t.x + c.x, t.y + c.y, t.z + c.z});
    }
    // The root entry moves the skeleton so that the root bone's joint (its tip when the
    // index is negative) lands on the root position. An index outside the bones moves
    // nothing.
    const float* root = block + tmodel_get_bone_dat_index(m->num_bones);
    int32_t index;
    memcpy(&index, &root[3], sizeof index);
    int64_t b = index < 0 ? -(int64_t)index : index;
    if (b >= m->num_bones) return;
    tvector reference = translation(m->bone_matrices[b]);
    if (index < 0) {
        tvector c = column0(m->bone_matrices[b]);
        reference = {reference.x + c.x, reference.y + c.y, reference.z + c.z};
    }
    tvector shift = {root[0] - reference.x, root[1] - reference.y, root[2] - reference.z};
    for (int32_t i = 0; i < m->num_bones; i++) {
        tvector t = translation(m->bone_matrices[i]);
        set_translation(m->bone_matrices[i], {t.x + shift.x, t.y + shift.y, t.z + shift.z});
    }
}

// A vertex bound to a bone that has no matrix (bones added since the last pose) keeps its
// own position.
void tmodel_evaluate_bone_vertices(tmodel* m, tvector* out) {
    if (!m || !out || !m->bone_vertices) return;
    for (int32_t v = 0; v < m->num_vertices; v++) {
        const tbone_vertex& b = m->bone_vertices[v];
        if (b.bone_a >= m->num_bone_matrices || b.bone_b >= m->num_bone_matrices) {
            out[v] = m->vertices[v];
            continue;
        }
        tvector a, c;
        tesk_apply_matrix(&m->bone_matrices[b.bone_a], &b.rest_a, &a);
        tesk_apply_matrix(&m->bone_matrices[b.bone_b], &b.rest_b, &c);
        float w = b.weight, rest = 1.0f - w;
        out[v] = {w * a.x + rest * c.x, w * a.y + rest * c.y, w * a.z + rest * c.z};
    }
}

void tmodel_decorate(tmodel* m) {
    tmodel_calculate_normals(m);
    tmodel_calculate_bone_parents(m);
    tmodel_calculate_bone_vertices(m, nullptr);
}
