// Models as meshes: vertices, polygons with their inline or heap index arrays, capacity
// growth and deletion, materials, and polygon and vertex normals. The skeleton lives in
// skeleton.cpp.
#include "tesk.h"

#include <cmath>
#include <cstring>

// Builds meshes as growable arrays of vertices and polygons, where each polygon keeps up to four
// indices and UVs inline and moves to heap arrays beyond that. The first num_bones polygons are
// two-vertex bones, kept as one block ahead of the others through insertion and deletion. Polygon
// records point into themselves, so every copy, move or array reallocation re-points them. Normals
// come per polygon from its first three vertices, then are summed per vertex.
static void assertion_failed(const char* what) {
    tesk_debugf("\nAssertion failed: %s\n", what);
}

// ---- polygons ----

static void poly_init(tpoly* p) {
    memset(p, 0, sizeof *p);
    // Capacity 4 means the inline arrays; above 4, indices and uv are heap blocks this polygon
    // owns.
    p->indices = p->inline_indices;
    p->uv = p->inline_uv;
    p->capacity = 4;
    p->normal = {0, 0, 1};
}

// A polygon record was copied to a new place: inline storage must be its own again.
static void poly_moved(tpoly* p) {
    // A copied record still points at the source's inline arrays; heap pointers are kept as they
    // are.
    if (p->capacity <= 4) {
        p->indices = p->inline_indices;
        p->uv = p->inline_uv;
    }
}

static void poly_free_arrays(tpoly* p) {
    if (p->capacity > 4) {
        tesk_free(p->indices);
        tesk_free(p->uv);
    }
    p->capacity = 4;
    p->indices = p->inline_indices;
    p->uv = p->inline_uv;
    // Clamped so the count fits the inline room.
    if (p->num_vertices > 4) p->num_vertices = 4;
}

void tpoly_set_num_vertices(tpoly* p, int32_t n) {
    // The cap keeps the rounded capacity within int16: 32766 stays 32766, while 32767 would round
    // to 32768.
    if (!p || n < 0 || n > 32766) return;
    // Rounds up to even: 5 gives 6, while 3 gives 4 and stays inline. Arrays only grow.
    int32_t c = (n + 1) & ~1;
    if (c > 4 && p->capacity < c) {
        auto* indices = static_cast<int32_t*>(tesk_malloc((uint32_t)c * sizeof(int32_t)));
        auto* uv = static_cast<tuv*>(tesk_malloc((uint32_t)c * sizeof(tuv)));
        // On failure the polygon keeps its old arrays and count.
        if (!indices || !uv) {
            tesk_free(indices);
            tesk_free(uv);
            assertion_failed("Could not allocate poly");
            return;
        }
        memcpy(indices, p->indices, (size_t)p->capacity * sizeof(int32_t));
        memcpy(uv, p->uv, (size_t)p->capacity * sizeof(tuv));
        if (p->capacity > 4) {
            tesk_free(p->indices);
            tesk_free(p->uv);
        }
        p->indices = indices;
        p->uv = uv;
        p->capacity = (int16_t)c;
    }
    // Entries past the old count start as index 0 and UV 0,0.
    for (int32_t i = p->num_vertices; i < n; i++) {
        p->indices[i] = 0;
        p->uv[i] = {0, 0};
    }
    p->num_vertices = (int16_t)n;
}

// The destination's own heap arrays are not freed: it is expected to be fresh.
void tpoly_copy(tpoly* destination, const tpoly* source, int32_t share) {
    if (!destination || !source) return;
    *destination = *source;
    // Inline polygons need only re-pointing; with share the destination uses the source's heap
    // arrays.
    if (source->capacity <= 4 || share) {
        poly_moved(destination);
        return;
    }
    size_t c = (size_t)source->capacity;
    auto* indices = static_cast<int32_t*>(tesk_malloc((uint32_t)(c * sizeof(int32_t))));
    auto* uv = static_cast<tuv*>(tesk_malloc((uint32_t)(c * sizeof(tuv))));
    if (!indices || !uv) {
        tesk_free(indices);
        tesk_free(uv);
        assertion_failed("Could not allocate poly");
        // After a failed allocation the destination becomes an empty polygon instead of sharing
        // the source's arrays.
        poly_init(destination);
        return;
    }
    memcpy(indices, source->indices, c * sizeof(int32_t));
    memcpy(uv, source->uv, c * sizeof(tuv));
    destination->indices = indices;
    destination->uv = uv;
}

tpoly* tesk_create_poly(int32_t n) {
    auto* p = static_cast<tpoly*>(tesk_calloc(sizeof(tpoly)));
    if (!p) return nullptr;
    poly_init(p);
    tpoly_set_num_vertices(p, n);
    tesk_items_created++;
    return p;
}

void tesk_destroy_tpoly(tpoly* p) {
    if (!p) return;
    poly_free_arrays(p);
    tesk_free(p);
    tesk_items_created--;
}

// ---- materials ----

tmaterial* tesk_create_material() {
    static_assert(sizeof(tmaterial) == TPOD_MATERIAL_SIZE, "pods store the record as it is");
    auto* m = static_cast<tmaterial*>(tesk_calloc(sizeof(tmaterial)));
    if (!m) return nullptr;
    m->colour_a = 0xFF336699;
    m->colour_b = 0xFF606060;
    tesk_items_created++;
    return m;
}

void tesk_destroy_material(tmaterial* material) {
    if (!material) return;
    tesk_free(material);
    tesk_items_created--;
}

// ---- models ----

tmodel* tesk_create_model() {
    auto* m = static_cast<tmodel*>(tesk_calloc(sizeof(tmodel)));
    if (m) tesk_items_created++;
    return m;
}

// Slots past num_polys always hold fresh polygons without heap arrays, so that only the
// live polygons own anything.
static void free_polys(tmodel* m) {
    for (int32_t i = 0; i < m->num_polys; i++)
        poly_free_arrays(&m->polys[i]);
}

void tesk_destroy_model(tmodel* m) {
    if (!m) return;
    free_polys(m);
    // tesk_free ignores null, so arrays never made are skipped.
    tesk_free(m->vertices);
    tesk_free(m->polys);
    tesk_free(m->bone_vertices);
    tesk_free(m->vertex_normals);
    tesk_free(m->bone_parents);
    tesk_free(m->bone_order);
    tesk_free(m->bone_matrices);
    tesk_free(m);
    tesk_items_created--;
}

void tmodel_clear(tmodel* m) {
    if (!m) return;
    free_polys(m);
    // Live slots become fresh; capacities and arrays stay for reuse.
    for (int32_t i = 0; i < m->num_polys; i++)
        poly_init(&m->polys[i]);
    m->num_polys = m->num_vertices = m->num_bones = 0;
}

// One more than the capacity grows by a quarter, so that appending one at a time does not
// reallocate every time.
static int64_t grown_capacity(int32_t capacity, int32_t n) {
    // Capacity 8 with n 9 gives 11; capacity 0 with n 1 gives 1; any other n is used as is.
    return n == capacity + 1 ? (int64_t)n * 5 / 4 : n;
}

static bool fits(int64_t n, size_t record) {
    // Checks the byte size against TMEM_LIMIT before it is narrowed to the int32 length
    // tesk_realloc takes.
    return n >= 0 && (uint64_t)n * record <= TMEM_LIMIT;
}

static void default_bone_vertices(tbone_vertex* records, int32_t from, int32_t to) {
    for (int32_t i = from; i < to; i++)
        records[i] = {0, 0, 1.0f, {0, 0, 0}, {0, 0, 0}};
}

// The bone-vertex array follows the vertex capacity once the model has bones; it is kept
// (and grown) while it exists, so that every allocated vertex always has its record.
void tmodel_max_vertices(tmodel* m, int32_t n) {
    if (!m) return;
    // Runs even when no growth is asked for, making default records for every vertex slot when
    // bones first appear.
    if (m->num_bones > 0 && !m->bone_vertices && m->max_vertices > 0) {
        auto* records = static_cast<tbone_vertex*>(
            tesk_malloc((uint32_t)((size_t)m->max_vertices * sizeof(tbone_vertex))));
        if (!records) {
            assertion_failed("Could not allocate bone_vertex");
            return;
        }
        default_bone_vertices(records, 0, m->max_vertices);
        m->bone_vertices = records;
    }
    if (n <= m->max_vertices) return;
    int64_t want = grown_capacity(m->max_vertices, n);
    if (!fits(want, sizeof(tbone_vertex))) {
        assertion_failed("Could not allocate vertex");
        return;
    }
    // Bone records grow first; defaults fill from the old capacity, or from 0 for a new array.
    if (m->num_bones > 0 || m->bone_vertices) {
        auto* records = static_cast<tbone_vertex*>(
            tesk_realloc(m->bone_vertices, (int32_t)(want * (int64_t)sizeof(tbone_vertex))));
        if (!records) {
            assertion_failed("Could not allocate bone_vertex");
            return;
        }
        default_bone_vertices(records, m->bone_vertices ? m->max_vertices : 0, (int32_t)want);
        m->bone_vertices = records;
    }
    auto* vertices =
        static_cast<tvector*>(tesk_realloc(m->vertices, (int32_t)(want * (int64_t)sizeof(tvector))));
    if (!vertices) {
        assertion_failed("Could not allocate vertex");
        return;
    }
    for (int32_t i = m->max_vertices; i < want; i++)
        vertices[i] = {0, 0, 0};
    m->vertices = vertices;
    m->max_vertices = (int32_t)want;
}

void tmodel_max_polygons(tmodel* m, int32_t n) {
    if (!m || n <= m->max_polys) return;
    int64_t want = grown_capacity(m->max_polys, n);
    if (!fits(want, sizeof(tpoly))) {
        assertion_failed("Could not allocate poly");
        return;
    }
    auto* polys = static_cast<tpoly*>(tesk_realloc(m->polys, (int32_t)(want * (int64_t)sizeof(tpoly))));
    if (!polys) {
        assertion_failed("Could not allocate poly");
        return;
    }
    // realloc may move the array, so every old record, live or fresh, re-points its inline arrays.
    for (int32_t i = 0; i < m->max_polys; i++)
        poly_moved(&polys[i]);
    for (int32_t i = m->max_polys; i < want; i++)
        poly_init(&polys[i]);
    m->polys = polys;
    m->max_polys = (int32_t)want;
}

int32_t tmodel_new_vertex(tmodel* m, float x, float y, float z) {
    // The guard keeps num_vertices + 1 from overflowing; -1 also means growth failed.
    if (!m || m->num_vertices == INT32_MAX) return -1;
    tmodel_max_vertices(m, m->num_vertices + 1);
    if (m->num_vertices >= m->max_vertices) return -1;
    m->vertices[m->num_vertices] = {x, y, z};
    return m->num_vertices++;
}

// Moves a polygon record from one slot to another; the source slot is left fresh.
static void move_poly(tmodel* m, int32_t from, int32_t to) {
    if (from == to) return;
    // The destination is overwritten, so it must own no heap arrays.
    m->polys[to] = m->polys[from];
    poly_moved(&m->polys[to]);
    poly_init(&m->polys[from]);
}

int32_t tmodel_new_polygon(tmodel* m, int32_t n) {
    if (!m || n < 0 || n > 32766 || m->num_polys == INT32_MAX) return -1;
    tmodel_max_polygons(m, m->num_polys + 1);
    if (m->num_polys >= m->max_polys) return -1;
    if (n != 2) {
        tpoly* p = &m->polys[m->num_polys];
        poly_init(p);
        tpoly_set_num_vertices(p, n);
        // A failed heap allocation leaves the count short, and the slot is not counted.
        if (p->num_vertices != n) return -1;
        return m->num_polys++;
    }
    // Bones stay in front of the other polygons: the first of those moves to the end.
    if (m->num_polys > m->num_bones) move_poly(m, m->num_bones, m->num_polys);
    tpoly* bone = &m->polys[m->num_bones];
    poly_init(bone);
    tpoly_set_num_vertices(bone, 2);
    m->num_bones++;
    m->num_polys++;
    // Called at the current capacity, so its only effect is making bone records for the first
    // bone.
    tmodel_max_vertices(m, m->max_vertices);
    return m->num_bones - 1;
}

int32_t tmodel_new_triangle(tmodel* m, int32_t a, int32_t b, int32_t c) {
    int32_t i = tmodel_new_polygon(m, 3);
    if (i < 0) return -1;
    // Vertex indices are stored as given.
    int32_t* v = m->polys[i].indices;
    v[0] = a, v[1] = b, v[2] = c;
    return i;
}

int32_t tmodel_new_quad(tmodel* m, int32_t a, int32_t b, int32_t c, int32_t d) {
    int32_t i = tmodel_new_polygon(m, 4);
    if (i < 0) return -1;
    int32_t* v = m->polys[i].indices;
    v[0] = a, v[1] = b, v[2] = c, v[3] = d;
    return i;
}

void tmodel_delete_polygon(tmodel* m, int32_t i) {
    if (!m || i < 0 || i >= m->num_polys) return;
    poly_free_arrays(&m->polys[i]);
    poly_init(&m->polys[i]);
    int32_t fill = i;
    // The last bone fills the hole, then the last polygon fills the bone block's freed end: 3
    // bones in 6, deleting 1, moves bone 2 to 1 and polygon 5 to 2.
    if (i < m->num_bones) {
        m->num_bones--;
        move_poly(m, m->num_bones, i);
        fill = m->num_bones;
    }
    m->num_polys--;
    move_poly(m, m->num_polys, fill);
}

void tmodel_delete_vertex(tmodel* m, int32_t i) {
    if (!m || i < 0 || i >= m->num_vertices) return;
    int32_t last = m->num_vertices - 1;
    // The last vertex takes slot i; indices to i become -1 and indices to the last become i, or
    // just -1 when i is the last.
    m->vertices[i] = m->vertices[last];
    for (int32_t p = 0; p < m->num_polys; p++) {
        tpoly* poly = &m->polys[p];
        for (int32_t k = 0; k < poly->num_vertices; k++) {
            if (poly->indices[k] == i)
                poly->indices[k] = -1;
            else if (poly->indices[k] == last)
                poly->indices[k] = i;
        }
    }
    m->num_vertices--;
}

// ---- normals ----

tvector tmodel_vertex_at(const tmodel* m, int32_t index) {
    // Out-of-range indices, such as the -1 a vertex deletion leaves, read as the origin.
    if (index < 0 || index >= m->num_vertices) return {0, 0, 0};
    return m->vertices[index];
}

static tvector minus(tvector a, tvector b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

void tmodel_calculate_normals(tmodel* m) {
    if (!m) return;
    for (int32_t i = 0; i < m->num_polys; i++) {
        tpoly* p = &m->polys[i];
        // Bones and other polygons under three vertices get a fixed up normal.
        if (p->num_vertices < 3) {
            p->normal = {0, 1, 0};
            continue;
        }
        tvector a = tmodel_vertex_at(m, p->indices[0]), b = tmodel_vertex_at(m, p->indices[1]),
                c = tmodel_vertex_at(m, p->indices[2]);
        tvector u = minus(b, a), v = minus(b, c);
        tesk_cross_product(&u, &v, &p->normal);
        tesk_normalize(&p->normal);
    }
}

void tmodel_calculate_vertex_normals(tmodel* m) {
    if (!m) return;
    // Rebuilt at num_vertices each call; with no vertices it stays null and only polygon normals
    // are computed.
    tesk_free(m->vertex_normals);
    m->vertex_normals = nullptr;
    if (m->num_vertices > 0)
        m->vertex_normals =
            static_cast<tvector*>(tesk_calloc((uint32_t)((size_t)m->num_vertices * sizeof(tvector))));
    tmodel_calculate_normals(m);
    tvector* sums = m->vertex_normals;
    if (!sums) return;
    for (int32_t i = 0; i < m->num_polys; i++) {
        const tpoly* p = &m->polys[i];
        for (int32_t k = 0; k < p->num_vertices; k++) {
            int32_t v = p->indices[k];
            // Indices left at -1 or past the vertices are skipped.
            if (v < 0 || v >= m->num_vertices) continue;
            sums[v].x += p->normal.x;
            sums[v].y += p->normal.y;
            sums[v].z += p->normal.z;
        }
    }
    for (int32_t v = 0; v < m->num_vertices; v++) {
        tvector& n = sums[v];
        // Sums near zero length, as for unused vertices, become up before normalizing.
        if (std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z) < 0.001f) n = {0, 1, 0};
        tesk_normalize(&n);
    }
}
