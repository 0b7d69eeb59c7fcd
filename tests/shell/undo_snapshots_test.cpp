// Undo snapshots of the editors: the sprite-sheet and map snapshots with their selection,
// flags and words through a real undo stack, the pixel-by-pixel restore from the applied
// patch, the sound snapshot, and the bitmap record.
#include "shell_fixture.h"

namespace {

struct Snapshots : ShellMachine {
    undo_stack* stack = nullptr;
    void SetUp() override {
        ShellMachine::SetUp();
        qstate.gfx_dbmp = create_dbmp(128, 128);
        qstate.map_dbmp = create_dbmp(128, 128);
        stack = tesk_create_undo_stack();
    }
    void TearDown() override {
        tesk_destroy_undo_stack(stack);
        destroy_dbmp(qstate.gfx_dbmp);
        destroy_dbmp(qstate.map_dbmp);
        qstate.gfx_dbmp = qstate.map_dbmp = nullptr;
        ShellMachine::TearDown();
    }
    // As the sprite editor backs up: all but the trailing value compared.
    void push(tbitmap* b, int32_t value) { tesk_push_undo_state(create_undo_bmp_state(b, value), stack, -4); }
    int32_t undo(tbitmap* b) { return restore_undo_bmp_state(tesk_undo(stack), b, stack); }
};

TEST_F(Snapshots, SpriteSheetRoundTrip) {
    tbitmap* gfx = qitem.cart->gfx;
    tbuffer* s = create_undo_bmp_state(gfx, 7);
    EXPECT_EQ(s->length, 16384 + 4 + 256 + 16384 + 32 + 8 + 4);
    tesk_destroy_buffer(s);

    gfx->rows[3][5] = 9;
    qitem.cart->gfx_flags[2] = 0x81;
    qstate.gfx_dbmp->selection->rows[1][1] = 1;
    qstate.current_sprite = 12;
    qstate.shared_editor[1] = 4;
    push(gfx, 5);
    gfx->rows[3][5] = 1;
    gfx->rows[127][127] = 2;
    qitem.cart->gfx_flags[2] = 0;
    qstate.gfx_dbmp->selection->rows[1][1] = 0;
    qstate.current_sprite = 40;
    qstate.shared_editor[1] = 0;
    push(gfx, 6);

    EXPECT_EQ(undo(gfx), 5);
    EXPECT_EQ(gfx->rows[3][5], 9);
    EXPECT_EQ(gfx->rows[127][127], 0);
    EXPECT_EQ(qitem.cart->gfx_flags[2], 0x81);
    EXPECT_EQ(qstate.gfx_dbmp->selection->rows[1][1], 1);
    EXPECT_EQ(qstate.current_sprite, 12);
    EXPECT_EQ(qstate.shared_editor[1], 4);
    EXPECT_EQ(restore_undo_bmp_state(tesk_redo(stack), gfx, stack), 6);
    EXPECT_EQ(gfx->rows[127][127], 2);
    EXPECT_EQ(qstate.current_sprite, 40);
    EXPECT_EQ(restore_undo_bmp_state(nullptr, gfx, stack), 0);
}

// Only the pixels the patch changed are copied: a pixel drawn since the last snapshot
// stays when the undone step changed flags and words alone.
TEST_F(Snapshots, FlagsOnlyPatchChangesNoPixel) {
    tbitmap* gfx = qitem.cart->gfx;
    push(gfx, 0);
    qitem.cart->gfx_flags[200] = 3;
    qstate.gfx_zoom = 2;
    push(gfx, 0);
    gfx->rows[0][0] = 15;
    EXPECT_EQ(undo(gfx), 0);
    EXPECT_EQ(gfx->rows[0][0], 15);
    EXPECT_EQ(qitem.cart->gfx_flags[200], 0);
    EXPECT_EQ(qstate.gfx_zoom, 0);
}

TEST_F(Snapshots, MapSnapshotsKeepTheSelectionAndExtra) {
    tbitmap* map = qitem.cart->map;
    dbmp* set = qstate.map_dbmp;
    set->selection->rows[2][3] = 1;
    qstate.map_view_x = 16;
    tbuffer* s = create_undo_bmp_state(map, 3);
    // Taken without an extra bitmap: restoring gives none again.
    set->extra = tesk_create_bitmap(4, 4, 8);
    set->extra_x = 9;
    set->selection->rows[2][3] = 0;
    qstate.map_view_x = 0;
    EXPECT_EQ(restore_undo_bmp_state(s, map, nullptr), 3);
    EXPECT_EQ(set->extra, nullptr);
    EXPECT_EQ(set->extra_x, 0);
    ASSERT_NE(set->selection, nullptr);
    EXPECT_EQ(set->selection->rows[2][3], 1);
    EXPECT_EQ(qstate.map_view_x, 16);
    tesk_destroy_buffer(s);
}

TEST_F(Snapshots, SoundEffectsAndPatterns) {
    qubi6_cart* c = qitem.cart;
    c->sfx[63].notes[31].volume = 5;
    c->patterns[10].sfx[2] = 7;
    c->pattern_flags[63] = 4;
    qstate.current_sfx = 3;
    qstate.current_pattern = 9;
    qstate.editor_view = 5;
    tbuffer* s = create_undo_sfx64_state(c);
    EXPECT_EQ(s->length, 42240 + 1296 + 13 * 4);
    c->sfx[63].notes[31].volume = 0;
    c->patterns[10].sfx[2] = 65;
    c->pattern_flags[63] = 0;
    c->gfx_flags[0] = 77; // follows the pattern flags in the object; not part of the snapshot
    qstate.current_sfx = qstate.current_pattern = qstate.editor_view = 0;
    EXPECT_EQ(restore_undo_sfx64_state(s, c), 1);
    EXPECT_EQ(c->sfx[63].notes[31].volume, 5);
    EXPECT_EQ(c->patterns[10].sfx[2], 7);
    EXPECT_EQ(c->pattern_flags[63], 4);
    EXPECT_EQ(c->gfx_flags[0], 77);
    EXPECT_EQ(qstate.current_sfx, 3);
    EXPECT_EQ(qstate.current_pattern, 9);
    EXPECT_EQ(qstate.editor_view, 0); // handed to set_view instead
    EXPECT_EQ(restore_undo_sfx64_state(nullptr, c), 0);
    tesk_destroy_buffer(s);
}

TEST_F(Snapshots, BitmapRecords) {
    tbuffer* s = tesk_create_buffer(64);
    write_bitmap(nullptr, s);
    EXPECT_EQ(s->length, 4);
    tbitmap* b = tesk_create_bitmap(3, 2, 8);
    b->rows[1][2] = 6;
    write_bitmap(b, s);
    s->position = 0;
    EXPECT_EQ(read_bitmap(s), nullptr);
    tbitmap* back = read_bitmap(s);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->w, 3);
    EXPECT_EQ(back->h, 2);
    EXPECT_EQ(back->rows[1][2], 6);
    tesk_destroy_bitmap(back);
    // A record claiming more pixels than follow is refused.
    s->position = 4;
    s->length -= 1;
    EXPECT_EQ(read_bitmap(s), nullptr);
    tesk_destroy_bitmap(b);
    tesk_destroy_buffer(s);
}

} // namespace
