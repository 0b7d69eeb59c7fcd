// The undo stack: pushes that record or not, undo and redo over snapshots of any
// length, the kept tail, and the patch layout.
#include "tesk.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>

namespace {

tbuffer* snap(const std::string& s) {
    tbuffer* b = tesk_create_buffer((uint32_t)s.size());
    tesk_fwrite(s.data(), 1, (int32_t)s.size(), b);
    return b;
}

std::string text(const tbuffer* b) {
    return b ? std::string((const char*)b->data, (size_t)b->length) : "<null>";
}

TEST(UndoStack, PushUndoRedo) {
    undo_stack* u = tesk_create_undo_stack();
    EXPECT_EQ(tesk_undo(u), nullptr);
    EXPECT_EQ(tesk_push_undo_state(snap("first version"), u, 0), 0); // the first push records nothing
    EXPECT_EQ(tesk_push_undo_state(snap("first version"), u, 0), 0);
    EXPECT_EQ(tesk_push_undo_state(snap("first versioX"), u, -1), 0); // only the last byte differs
    EXPECT_EQ(tesk_push_undo_state(snap("first versioY"), u, 5), 0);
    EXPECT_EQ(text(u->current), "first version");
    EXPECT_EQ(tesk_push_undo_state(snap("second, longer version"), u, 0), 1);
    EXPECT_EQ(tesk_push_undo_state(snap("3rd"), u, 0), 1);
    EXPECT_EQ(text(tesk_undo(u)), "second, longer version");
    EXPECT_EQ(text(tesk_undo(u)), "first version");
    EXPECT_EQ(tesk_undo(u), nullptr);
    EXPECT_EQ(text(tesk_redo(u)), "second, longer version");
    EXPECT_GT(u->last_patch->length, 0);
    EXPECT_EQ(text(tesk_redo(u)), "3rd");
    EXPECT_EQ(tesk_redo(u), nullptr);
    EXPECT_EQ(text(tesk_undo(u)), "second, longer version");
    EXPECT_EQ(tesk_push_undo_state(snap("another"), u, 0), 1);
    EXPECT_EQ(tesk_redo(u), nullptr);
    EXPECT_EQ(u->redo->length, 0);
    tesk_clear_undo_stack(u);
    EXPECT_EQ(tesk_undo(u), nullptr);
    EXPECT_EQ(u->current->length, 0);
    tesk_destroy_undo_stack(u);
    tesk_destroy_undo_stack(nullptr);
    tesk_clear_undo_stack(nullptr);
}

TEST(UndoStack, TailAndInsertedRuns) {
    undo_stack* u = tesk_create_undo_stack();
    u->tail = 24;
    const std::string tails[3] = {std::string(24, 'a'), std::string(24, 'b'), std::string(24, 'c')};
    const std::string bodies[3] = {"local x = 1\nprint(x)\n", "local x = 1\n-- inserted line\nprint(x)\n",
                                   "print(x)\n"};
    for (int i = 0; i < 3; i++)
        tesk_push_undo_state(snap(bodies[i] + tails[i]), u, 0);
    EXPECT_EQ(text(tesk_undo(u)), bodies[1] + tails[1]);
    EXPECT_EQ(text(tesk_undo(u)), bodies[0] + tails[0]);
    EXPECT_EQ(text(tesk_redo(u)), bodies[1] + tails[1]);
    EXPECT_EQ(text(tesk_redo(u)), bodies[2] + tails[2]);
    tesk_destroy_undo_stack(u);
}

TEST(UndoStack, PatchLayout) {
    tbuffer* a = snap("0123456789");
    tbuffer* b = snap("0123456789");
    tbuffer* p = generate_patch(a, b, 0);
    ASSERT_EQ(p->length, 16); // L, P, S, no mask, no bytes, T
    uint32_t f[4];
    memcpy(f, p->data, 16);
    EXPECT_EQ(f[0], 10u);
    EXPECT_EQ(f[1], 10u);
    EXPECT_EQ(f[2], 5u);
    EXPECT_EQ(f[3], 0u);
    tesk_destroy_buffer(p);

    tesk_destroy_buffer(b);
    b = snap("0123x56789ab");
    p = generate_patch(a, b, 0);
    memcpy(f, p->data, 12);
    EXPECT_EQ(f[0], 12u);
    EXPECT_EQ(f[1], 4u);
    EXPECT_EQ(p->data[12], 0b11000001); // position 4 changed, 10 and 11 beyond the source
    tbuffer* r = apply_patch(p, a);
    EXPECT_EQ(text(r), "0123x56789ab");
    for (tbuffer* x : {a, b, p, r})
        tesk_destroy_buffer(x);
}

} // namespace
