// Models: capacity growth, polygons and their arrays, deletion, normals, bone order, and
// skinning between bones from rest and posed matrices.
#include "tesk.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Compares each of the three components on its own within the tolerance, so a failure names the
// axis that is off.
void expect_vector(const tvector& got, tvector want, float tolerance = 1e-5f) {
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

// A polygon of two indices, joint then tip, is a bone; the returned slot is where the model placed
// it, which the deletion test shows is in front of the ordinary polygons.
int32_t new_bone(tmodel* m, int32_t joint, int32_t tip) {
    int32_t b = tmodel_new_polygon(m, 2);
    m->polys[b].indices[0] = joint;
    m->polys[b].indices[1] = tip;
    return b;
}

// Each case first fixes both capacities at 8 and then asks again: 9 grows to 11, more than asked;
// 20 is given exactly; 8 and 3 leave the capacity at 8, so asking for less never shrinks it.
TEST(Model, CapacityGrowth) {
    struct Case {
        int32_t asked, allocated;
    } cases[] = {{9, 11}, {20, 20}, {8, 8}, {3, 8}};
    for (const Case& c : cases) {
        tmodel* m = tesk_create_model();
        tmodel_max_polygons(m, 8);
        tmodel_max_vertices(m, 8);
        tmodel_max_polygons(m, c.asked);
        tmodel_max_vertices(m, c.asked);
        EXPECT_EQ(m->max_polys, c.allocated) << c.asked;
        EXPECT_EQ(m->max_vertices, c.allocated) << c.asked;
        tesk_destroy_model(m);
    }

    // Appending one at a time keeps inline polygons pointing at their own storage.
    int32_t created = tesk_items_created;
    tmodel* m = tesk_create_model();
    // Forty triangles make the polygon array grow several times; with no bones each triangle lands
    // in the next free slot.
    for (int32_t i = 0; i < 40; i++) {
        int32_t p = tmodel_new_triangle(m, i, i + 1, i + 2);
        ASSERT_EQ(p, i);
    }
    for (int32_t i = 0; i < 40; i++) {
        // After each reallocation of the polygon array, a triangle's indices must still point into
        // the inline storage of the same element, not into where the element was before the move.
        EXPECT_EQ(m->polys[i].indices, m->polys[i].inline_indices);
        EXPECT_EQ(m->polys[i].indices[2], i + 2);
    }
    tesk_destroy_model(m);
    // Destroying the model must give back every counted allocation, so the counter returns to its
    // value from before the model was made.
    EXPECT_EQ(tesk_items_created, created);
}

TEST(Model, PolygonArraysGrowAndKeepTheirCapacity) {
    tpoly* p = tesk_create_poly(4);
    EXPECT_EQ(p->capacity, 4);
    for (int32_t i = 0; i < 4; i++) {
        p->indices[i] = i + 1;
        p->uv[i] = {(float)i, 0.5f};
    }
    // Going from 4 to 5 moves the arrays to heap storage of capacity 6, copies the first four
    // entries and zeroes the new one in both the index and uv arrays.
    tpoly_set_num_vertices(p, 5);
    EXPECT_EQ(p->capacity, 6);
    EXPECT_NE(p->indices, p->inline_indices);
    for (int32_t i = 0; i < 4; i++) {
        EXPECT_EQ(p->indices[i], i + 1);
        EXPECT_EQ(p->uv[i].u, (float)i);
    }
    EXPECT_EQ(p->indices[4], 0);
    EXPECT_EQ(p->uv[4].v, 0.0f);
    // Shrinking only lowers the count; the capacity and the heap storage stay.
    tpoly_set_num_vertices(p, 3);
    EXPECT_EQ(p->num_vertices, 3);
    EXPECT_EQ(p->capacity, 6);
    p->indices[3] = 99;
    tpoly_set_num_vertices(p, 4); // entries past the old count start at zero
    EXPECT_EQ(p->indices[3], 0);

    tpoly owned, shared;
    // With 0 the copy gets arrays of its own, which the test then frees with tesk_free; with 1 it
    // shares the source's arrays, so shared is not freed and p still owns them.
    tpoly_copy(&owned, p, 0);
    tpoly_copy(&shared, p, 1);
    EXPECT_NE(owned.indices, p->indices);
    EXPECT_EQ(owned.indices[2], 3);
    EXPECT_EQ(shared.indices, p->indices);
    tesk_free(owned.indices);
    tesk_free(owned.uv);

    // Both requests are refused: the count set before them, 4, stays.
    tpoly_set_num_vertices(p, 32767); // past what an even int16 capacity holds
    tpoly_set_num_vertices(p, -1);
    EXPECT_EQ(p->num_vertices, 4);
    tesk_destroy_tpoly(p);
}

TEST(Model, DeletingPolygonsAndVertices) {
    tmodel* m = tesk_create_model();
    for (int32_t i = 0; i < 4; i++)
        tmodel_new_polygon(m, 5 + i); // heap arrays, so a bad move would double free
    // Deleting slot 1 fills it with the last polygon rather than shifting the rest: vertex counts
    // go from 5, 6, 7, 8 to 5, 8, 7.
    tmodel_delete_polygon(m, 1);
    ASSERT_EQ(m->num_polys, 3);
    EXPECT_EQ(m->polys[1].num_vertices, 8);
    EXPECT_EQ(m->polys[2].num_vertices, 7);
    tesk_destroy_model(m);

    // A bone goes in front of the other polygons; deleting the only one moves the last
    // polygon into slot 0.
    m = tesk_create_model();
    tmodel_new_triangle(m, 0, 1, 2);
    tmodel_new_quad(m, 0, 1, 2, 3);
    // The bone takes slot 0 and the triangle that held it moves to the end, giving bone, quad,
    // triangle.
    EXPECT_EQ(new_bone(m, 0, 1), 0);
    EXPECT_EQ(m->num_bones, 1);
    EXPECT_EQ(m->polys[1].num_vertices, 4);
    EXPECT_EQ(m->polys[2].num_vertices, 3);
    // Deleting the bone lowers num_bones and moves the last polygon, the triangle, into slot 0,
    // whose indices must then point at the inline storage of that slot.
    tmodel_delete_polygon(m, 0);
    EXPECT_EQ(m->num_bones, 0);
    ASSERT_EQ(m->num_polys, 2);
    EXPECT_EQ(m->polys[0].num_vertices, 3);
    EXPECT_EQ(m->polys[0].indices, m->polys[0].inline_indices);
    tesk_destroy_model(m);

    m = tesk_create_model();
    for (int32_t i = 0; i < 5; i++)
        tmodel_new_vertex(m, (float)i, 0, 0);
    tmodel_new_quad(m, 0, 2, 4, 1);
    // The last vertex (x = 4) moves into slot 2 and the quad's indices are rewritten: 0 stays, the
    // deleted 2 becomes -1, the moved 4 becomes 2 and 1 stays.
    tmodel_delete_vertex(m, 2);
    EXPECT_EQ(m->num_vertices, 4);
    EXPECT_EQ(m->vertices[2].x, 4.0f);
    const int32_t want[4] = {0, -1, 2, 1};
    for (int32_t k = 0; k < 4; k++)
        EXPECT_EQ(m->polys[0].indices[k], want[k]);
    tmodel_calculate_vertex_normals(m); // the dangling index reads as the origin
    tesk_destroy_model(m);
}

TEST(Model, Normals) {
    tmodel* m = tesk_create_model();
    tmodel_new_vertex(m, 0, 0, 0);
    tmodel_new_vertex(m, 1, 0, 0);
    tmodel_new_vertex(m, 0, 1, 0);
    // Vertices lie at the origin, (1,0,0) and (0,1,0); the polygon is cut to two indices, both
    // vertex 0, only after it is made.
    int32_t two = tmodel_new_polygon(m, 3); // made with 3, so that it is no bone
    tpoly_set_num_vertices(&m->polys[two], 2);
    int32_t triangle = tmodel_new_triangle(m, 0, 1, 2);
    // A new triangle starts with normal (0,0,1); the calculation below gives (0,0,-1) for this
    // winding.
    expect_vector(m->polys[triangle].normal, {0, 0, 1}); // fresh
    tmodel_calculate_vertex_normals(m);
    expect_vector(m->polys[two].normal, {0, 1, 0});
    expect_vector(m->polys[triangle].normal, {0, 0, -1});
    // Vertex 0 is in the triangle and twice in the two-vertex polygon: the normalised sum.
    float r = 1 / std::sqrt(5.0f);
    // The triangle's (0,0,-1) plus twice the two-vertex polygon's (0,1,0) is (0,2,-1), of length
    // sqrt 5, hence (0, 2r, -r).
    expect_vector(m->vertex_normals[0], {0, 2 * r, -r});
    // Vertex 2 is only in the triangle, so it takes the triangle's normal unchanged.
    expect_vector(m->vertex_normals[2], {0, 0, -1});
    tesk_destroy_model(m);

    tmaterial* material = tesk_create_material();
    const auto* bytes = reinterpret_cast<const uint8_t*>(material);
    const uint8_t want[8] = {0x99, 0x66, 0x33, 0xFF, 0x60, 0x60, 0x60, 0xFF};
    // The first 96 bytes of a new material are zero except the eight at offsets 32 to 39, which
    // must equal want.
    for (int i = 0; i < 96; i++)
        EXPECT_EQ(bytes[i], i >= 32 && i < 40 ? want[i - 32] : 0) << i;
    tesk_destroy_material(material);
}

// A bone's parent is the bone whose tip is its joint, or -1 when none is; bone_order lists parents
// before their children.
TEST(Model, BonesAreOrderedParentFirst) {
    struct Case {
        const char* what;
        std::vector<std::pair<int32_t, int32_t>> bones; // joint, tip
        std::vector<int32_t> parents, order;
    } cases[] = {
        {"chain listed in reverse", {{2, 3}, {1, 2}, {0, 1}}, {1, 2, -1}, {2, 1, 0}},
        {"chain in order", {{0, 1}, {1, 2}, {2, 3}}, {-1, 0, 1}, {0, 1, 2}},
        {"two children, the last tip match wins",
         {{1, 2}, {0, 1}, {5, 1}, {1, 4}},
         {2, -1, -1, 2},
         {1, 2, 3, 0}},
        {"a cycle goes last", {{1, 2}, {2, 1}, {0, 3}}, {1, 0, -1}, {2, 0, 1}},
    };
    for (const Case& c : cases) {
        tmodel* m = tesk_create_model();
        for (int32_t v = 0; v < 6; v++)
            tmodel_new_vertex(m, (float)v, (float)(v * v), 0);
        for (auto [joint, tip] : c.bones)
            new_bone(m, joint, tip);
        // decorate works out the parents, the order and the size of the pose data.
        tmodel_decorate(m);
        int32_t n = (int32_t)c.bones.size();
        // 16 bytes per bone plus one more 16-byte entry, the one the skinning test uses as the
        // root.
        EXPECT_EQ(m->bone_dat_size, n * 16 + 16) << c.what;
        for (int32_t i = 0; i < n; i++) {
            // In the two-children case bones 0 and 3 both have joint 1, the tip of bones 1 and 2,
            // and the later one, 2, becomes their parent; in the cycle case bones 0 and 1 are each
            // other's parent and follow the root bone 2.
            EXPECT_EQ(m->bone_parents[i], c.parents[(size_t)i]) << c.what << " bone " << i;
            EXPECT_EQ(m->bone_order[i], c.order[(size_t)i]) << c.what << " position " << i;
        }
        tesk_destroy_model(m);
    }
}

// Bone 0 from (0,0,0) to (1,0,0), bone 1 on to (2,0,0); vertex 2 sits on bone 1's tip.
tmodel* two_bone_arm(float weight) {
    tmodel* m = tesk_create_model();
    tmodel_new_vertex(m, 0, 0, 0);
    tmodel_new_vertex(m, 1, 0, 0);
    tmodel_new_vertex(m, 2, 0, 0);
    new_bone(m, 0, 1);
    new_bone(m, 1, 2);
    // Vertex 2 takes bone 1 as bone_a and bone 0 as bone_b; the weight is bone_a's share, as the
    // skinning cases show.
    m->bone_vertices[2] = {1, 0, weight, {}, {}};
    tmodel_decorate(m);
    return m;
}

TEST(Model, SkinningFollowsBonesByWeight) {
    struct Case {
        float weight;
        tvector want;
    } cases[] = {
        {1.0f, {1, 0, 1}},       // bone 1 turned to +z carries its tip along
        {0.5f, {1.5f, 0, 0.5f}}, // halfway to where bone 0 keeps it
        {0.0f, {2, 0, 0}},
    };
    for (const Case& c : cases) {
        tmodel* m = two_bone_arm(c.weight);
        // One float for every 4 bytes of bone data.
        std::vector<float> pose((size_t)m->bone_dat_size / 4);
        tmodel_calculate_bone_vertices(m, pose.data());
        // A quarter turn of bone 1 swings its tip from (2,0,0) to (1,0,1); weight 1 follows bone 1
        // there, 0 stays where bone 0 leaves it at (2,0,0), and 0.5 lands midway at (1.5,0,0.5).
        pose[(size_t)tmodel_get_bone_dat_index(1)] = (float)(M_PI / 2); // yaw
        tmodel_calculate_matrices(m, pose.data());
        tvector out[3];
        tmodel_evaluate_bone_vertices(m, out);
        expect_vector(out[2], c.want);
        // Vertex 0 sits at the first joint and stays at the origin in every case.
        expect_vector(out[0], {0, 0, 0});
        tesk_destroy_model(m);
    }

    // The root entry places the skeleton: by its tip when the index is negative.
    tmodel* m = two_bone_arm(1.0f);
    std::vector<float> pose((size_t)m->bone_dat_size / 4);
    tmodel_calculate_bone_vertices(m, pose.data());
    float* root = &pose[(size_t)tmodel_get_bone_dat_index(2)];
    root[0] = 5;
    int32_t joint_of_bone_0 = 0;
    // root[3] holds an int32 bit pattern in the float array, so it goes in through memcpy; with 0
    // the joint of bone 0 is put at x = 5, and vertex 2, two units further along, comes out at 7.
    memcpy(&root[3], &joint_of_bone_0, 4);
    tmodel_calculate_matrices(m, pose.data());
    tvector out[3];
    tmodel_evaluate_bone_vertices(m, out);
    expect_vector(out[2], {7, 0, 0});
    int32_t tip_of_bone_1 = -1;
    // With -1 the tip of bone 1, where vertex 2 sits, is put at x = 5 instead.
    memcpy(&root[3], &tip_of_bone_1, 4);
    tmodel_calculate_matrices(m, pose.data());
    tmodel_evaluate_bone_vertices(m, out);
    expect_vector(out[2], {5, 0, 0});
    // An index far out of range; the call runs without its result being checked.
    int32_t outside = INT32_MIN;
    memcpy(&root[3], &outside, 4);
    tmodel_calculate_matrices(m, pose.data());
    tesk_destroy_model(m);
}

TEST(Model, RestPoseGivesBackTheLoadedVertices) {
    tmodel* m = tesk_create_model();
    const tvector joints[] = {{0, 0, 0}, {1, 2, -3}, {1, 5, -3}, {-2, 1, -4}, {0.5f, -1, 2}};
    for (const tvector& j : joints)
        tmodel_new_vertex(m, j.x, j.y, j.z);
    new_bone(m, 0, 1); // towards -z
    new_bone(m, 1, 2); // straight up: no horizontal part
    new_bone(m, 1, 3); // -x and -z
    new_bone(m, 0, 4);
    // The triangle names vertices 5 to 7 before they exist; the skin vertices added next fill
    // those numbers.
    tmodel_new_triangle(m, 5, 6, 7);
    const tvector skin[] = {{3, 1, 1}, {-1, -2, 0.25f}, {0, 4, -6}};
    for (const tvector& v : skin)
        tmodel_new_vertex(m, v.x, v.y, v.z);
    tmodel_decorate(m);
    for (int32_t v = 0; v < m->num_vertices; v++)
        m->bone_vertices[v] = {(uint16_t)(v % 4), (uint16_t)((v + 1) % 4), 0.3f, {}, {}};
    // Decorating again after the records change; with no pose calculated, evaluation must give
    // back each loaded vertex within 1e-4.
    tmodel_decorate(m);
    std::vector<tvector> out((size_t)m->num_vertices);
    tmodel_evaluate_bone_vertices(m, out.data());
    for (int32_t v = 0; v < m->num_vertices; v++)
        expect_vector(out[(size_t)v], m->vertices[v], 1e-4f);

    // A vertex added later has its record; a bone added since the pose has no matrix yet.
    int32_t added = tmodel_new_vertex(m, 9, 9, 9);
    // A vertex added after decoration still gets a record, with weight 1.
    EXPECT_EQ(m->bone_vertices[added].weight, 1.0f);
    // The new bone has no matrix from the last decorate, yet the vertex it carries must come back
    // at its own position.
    m->bone_vertices[added].bone_a = (uint16_t)new_bone(m, 2, 3);
    out.resize((size_t)m->num_vertices);
    tmodel_evaluate_bone_vertices(m, out.data());
    expect_vector(out[(size_t)added], {9, 9, 9});
    tesk_destroy_model(m);
}

// NaN and infinite coordinates pass through decorate, normals and evaluation; only that the calls
// finish is checked, not their outputs.
TEST(Model, NonFiniteVerticesStayDefined) {
    tmodel* m = tesk_create_model();
    tmodel_new_vertex(m, NAN, 0, 0);
    tmodel_new_vertex(m, INFINITY, -INFINITY, 0);
    tmodel_new_vertex(m, 0, 0, 0);
    new_bone(m, 0, 1);
    new_bone(m, 1, 2);
    tmodel_new_triangle(m, 0, 1, 2);
    tmodel_decorate(m);
    tmodel_calculate_vertex_normals(m);
    tvector out[3];
    tmodel_evaluate_bone_vertices(m, out);
    tesk_destroy_model(m);
}

} // namespace
