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

std::string hex(const tbuffer* b) {
    std::string out;
    char two[3];
    for (int32_t i = 0; i < b->length; i++) {
        snprintf(two, sizeof two, "%02x", b->data[i]);
        out += two;
    }
    return out;
}

TEST(UndoStack, RecordStream) {
    // "hello" then "hallo": the record rebuilds "hello" from "hallo": L 5, P 1, S 3, the
    // mask 01, the changed byte "e", no tail, T 0, then the record's length 18.
    undo_stack* u = tesk_create_undo_stack();
    tesk_push_undo_state(snap("hello"), u, 0);
    EXPECT_EQ(tesk_push_undo_state(snap("hallo"), u, 0), 1);
    EXPECT_EQ(hex(u->undo), "05000000"
                            "01000000"
                            "03000000"
                            "01"
                            "65"
                            "00000000"
                            "12000000");
    tbuffer* peek = tesk_undo_peek_patch(u->undo);
    EXPECT_EQ(peek->length, 18);
    EXPECT_EQ(u->undo->length, 22); // left as it was
    tesk_destroy_buffer(peek);
    EXPECT_EQ(tesk_undo_peek_patch(u->redo), nullptr);
    EXPECT_EQ(tesk_undo_peek_patch(nullptr), nullptr);
    tesk_destroy_undo_stack(u);
}

// A record whose lengths do not add up, or that would take bytes the current snapshot
// lacks, changes nothing.
TEST(UndoStack, DamagedRecordsAreRefused) {
    tbuffer* a = snap("0123456789");
    tbuffer* b = snap("0123x56789ab");
    tbuffer* good = generate_patch(a, b, 0);
    struct {
        const char* what;
        int32_t at;
        uint32_t value;
        int32_t cut;
    } damage[] = {
        {"prefix beyond the source", 4, 11, 0},
        {"suffix beyond the length", 8, 13, 0},
        {"length far beyond the bytes", 0, 0x7fffffff, 0},
        {"a changed byte missing", 0, 12, 1},
        {"a tail longer than the patch", -1, 100, 0},
        {"a mask longer than the bytes", 0, 13, 0},
    };
    for (auto d : damage) {
        tbuffer* p = tesk_create_buffer(64);
        tesk_fwrite(good->data, 1, (size_t)good->length, p);
        int32_t at = d.at < 0 ? p->length - 4 : d.at;
        if (d.cut) {
            // Drop the last changed byte but keep the tail size at the end.
            memmove(p->data + p->length - 5, p->data + p->length - 4, 4);
            p->length--;
        } else {
            memcpy(p->data + at, &d.value, 4);
        }
        EXPECT_EQ(apply_patch(p, a), nullptr) << d.what;

        undo_stack* u = tesk_create_undo_stack();
        tesk_push_undo_state(snap("0123456789"), u, 0);
        u->undo->position = 0;
        tesk_fwrite(p->data, 1, (size_t)p->length, u->undo);
        tesk_fwrite_int32(u->undo, p->length);
        int32_t before = u->undo->length;
        EXPECT_EQ(tesk_undo(u), nullptr) << d.what;
        EXPECT_EQ(u->undo->length, before);
        EXPECT_EQ(text(u->current), "0123456789");
        tesk_destroy_undo_stack(u);
        tesk_destroy_buffer(p);
    }
    // A byte marked unchanged must come from the source: position 10 of a 10-byte source.
    tbuffer* beyond = tesk_create_buffer(32);
    const uint32_t head[3] = {11, 10, 0};
    tesk_fwrite(head, 4, 3, beyond);
    tesk_fwrite_uint8(beyond, 0);
    tesk_fwrite_int32(beyond, 0);
    EXPECT_EQ(apply_patch(beyond, a), nullptr);
    tesk_destroy_buffer(beyond);

    // A record length beyond the stream is no record.
    undo_stack* u = tesk_create_undo_stack();
    tesk_push_undo_state(snap("abc"), u, 0);
    tesk_fwrite_int32(u->undo, 1000);
    EXPECT_EQ(tesk_undo(u), nullptr);
    tesk_destroy_undo_stack(u);
    for (tbuffer* x : {a, b, good})
        tesk_destroy_buffer(x);
}

} // namespace
