// The editors' bitmap sets made by the first backup, the sprite sheet's undo step before a
// dropped image (one step however often the same sheet is backed up), and the reset of
// the editors' words.
#include "shell_fixture.h"

namespace {

struct EditorBitmaps : ShellMachine {
    void SetUp() override {
        ShellMachine::SetUp();
        create_editor_bitmaps();
    }
    static undo_stack* sheet_stack() { return qitem.cart->undo[0]; }
};

TEST_F(EditorBitmaps, SetsAreMadeEmpty) {
    struct {
        dbmp* set;
        int32_t w, h;
    } sets[] = {{qstate.map_dbmp, 128, 128},
                {qstate.gfx_dbmp, 128, 128},
                {qstate.sfx_dbmp[0], 8, 32},
                {qstate.sfx_dbmp[63], 8, 32}};
    for (auto s : sets) {
        ASSERT_NE(s.set, nullptr);
        EXPECT_EQ(s.set->extra, nullptr);
        for (tbitmap* b : {s.set->selection, s.set->scratch, s.set->backup, s.set->selection_copy}) {
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->w, s.w);
            EXPECT_EQ(b->h, s.h);
            for (int32_t y = 0; y < b->h; y++)
                for (int32_t x = 0; x < b->w; x++)
                    ASSERT_EQ(b->rows[y][x], 0);
        }
    }
    EXPECT_EQ(qstate.move_first, -1);
    EXPECT_EQ(qstate.move_last, -1);
    EXPECT_EQ(create_dbmp(0, 4), nullptr);
    destroy_dbmp(nullptr);
}

// Start-up makes no sets: the first backup makes them all, and they are made only once.
TEST_F(EditorBitmaps, TheFirstBackupMakesTheSetsOnce) {
    destroy_dbmp(qstate.gfx_dbmp);
    destroy_dbmp(qstate.map_dbmp);
    for (dbmp*& set : qstate.sfx_dbmp) {
        destroy_dbmp(set);
        set = nullptr;
    }
    qstate.gfx_dbmp = qstate.map_dbmp = nullptr;
    qitem.cart->gfx->rows[4][5] = 7;
    backup_gfx();
    ASSERT_NE(qstate.gfx_dbmp, nullptr);
    EXPECT_NE(qstate.map_dbmp, nullptr);
    EXPECT_NE(qstate.sfx_dbmp[63], nullptr);
    EXPECT_EQ(qstate.gfx_dbmp->backup->rows[4][5], 7);
    dbmp* gfx = qstate.gfx_dbmp;
    int32_t items = tesk_items_created;
    create_editor_bitmaps();
    backup_gfx();
    EXPECT_EQ(qstate.gfx_dbmp, gfx);
    EXPECT_EQ(tesk_items_created, items);
}

TEST_F(EditorBitmaps, BackingUpAnUnchangedSheetTakesOneStep) {
    tbitmap* sheet = qitem.cart->gfx;
    sheet->rows[2][3] = 8;
    backup_gfx();
    backup_gfx();
    EXPECT_EQ(qstate.gfx_dbmp->backup->rows[2][3], 8);
    EXPECT_EQ(tesk_undo(sheet_stack()), nullptr); // one snapshot, nothing before it

    sheet->rows[2][3] = 9;
    backup_gfx();
    EXPECT_EQ(qstate.gfx_dbmp->backup->rows[2][3], 9);
    tbuffer* previous = tesk_undo(sheet_stack());
    ASSERT_NE(previous, nullptr);
    EXPECT_EQ(previous->data[2 * 128 + 3], 8);
    EXPECT_EQ(tesk_undo(sheet_stack()), nullptr);
}

// With nothing to redo every word counts; once something can be redone, a snapshot that
// differs only in the editors' words is dropped and the redo kept.
TEST_F(EditorBitmaps, EditorWordsCountOnlyWithNothingToRedo) {
    tbitmap* sheet = qitem.cart->gfx;
    backup_gfx();
    qstate.current_sprite = 5;
    backup_gfx();
    ASSERT_NE(tesk_undo(sheet_stack()), nullptr);
    ASSERT_GT(sheet_stack()->redo->length, 0);

    qstate.current_sprite = 9;
    backup_gfx();
    EXPECT_GT(sheet_stack()->redo->length, 0);
    EXPECT_NE(tesk_redo(sheet_stack()), nullptr);

    ASSERT_NE(tesk_undo(sheet_stack()), nullptr);
    sheet->rows[0][0] = 1;
    backup_gfx();
    EXPECT_EQ(sheet_stack()->redo->length, 0);
}

TEST_F(EditorBitmaps, EditorStateResetKeepsTheSets) {
    dbmp* gfx = qstate.gfx_dbmp;
    qstate.current_sfx = 3;
    qstate.gfx_zoom = 2;
    qstate.map_view_x = 40;
    qstate.shared_editor[1] = 1;
    qstate.move_pending = 1;
    qstate.move_first = 4;
    qstate.clip_kind = 2;
    init_editor_state();
    EXPECT_EQ(qstate.current_sfx, 0);
    EXPECT_EQ(qstate.gfx_zoom, 0);
    EXPECT_EQ(qstate.map_view_x, 0);
    EXPECT_EQ(qstate.shared_editor[1], 0);
    EXPECT_EQ(qstate.move_pending, 0);
    EXPECT_EQ(qstate.move_first, -1);
    EXPECT_EQ(qstate.clip_kind, 2); // what was copied survives a new cartridge
    EXPECT_EQ(qstate.gfx_dbmp, gfx);
}

} // namespace
