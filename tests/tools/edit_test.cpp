// The editors' data rules: copy and paste of note fields, whole sound effects with a
// move that renumbers what played them, patterns whose effects are found or added,
// bitmap and sound backups that swap, and the selected area of the map and sprite editors.
#include "shell_fixture.h"
#include "tools.h"

#include <memory>

namespace {

struct Edit : ShellMachine {
    // Clip records hold sound data only; they own nothing.
    std::unique_ptr<qubi6_cart> clip = std::make_unique<qubi6_cart>();
    qubi6_cart* cart = nullptr;

    void SetUp() override {
        ShellMachine::SetUp();
        create_editor_bitmaps();
        cart = qitem.cart;
    }
    void TearDown() override {
        tesk_destroy_bitmap(qstate.note_clip_bmp);
        ShellMachine::TearDown();
    }
    // An effect that is not silent and differs from any other made with another seed.
    static sfx_record effect(int32_t seed) {
        sfx_record s{};
        s.speed = 16;
        for (int32_t n = 0; n < 32; n++)
            s.notes[n] = {(seed + n) % 64, seed % 8, 1 + (seed + n) % 7, seed % 8, 0};
        return s;
    }
};

TEST_F(Edit, NoteVolumesCopiedAndPastedNearTheEnd) {
    sfx_record& s = cart->sfx[1];
    s = effect(5);
    tbitmap* selection = qstate.sfx_dbmp[1]->selection;
    for (int32_t n = 4; n <= 6; n++)
        selection->rows[n][3] = 1;
    do_copy_sfx(&s, selection);
    EXPECT_EQ(qstate.clip_kind, 1);
    EXPECT_STREQ(app.message, "copied 3 notes");
    tbitmap* clip_bmp = qstate.note_clip_bmp;
    ASSERT_NE(clip_bmp, nullptr);
    for (int32_t r = 0; r < 32; r++)
        for (int32_t c = 0; c < 6; c++)
            EXPECT_EQ(clip_bmp->rows[r][c], r < 3 && c == 3 ? s.notes[4 + r].volume : 255) << r << " " << c;

    sfx_record& target = cart->sfx[2];
    target = effect(11);
    sfx_record before = target;
    do_paste_sfx(&target, 30, 0);
    EXPECT_STREQ(app.message, "pasted 2 notes");
    for (int32_t n = 0; n < 32; n++) {
        sfx_note want = before.notes[n];
        if (n >= 30) want.volume = s.notes[n - 26].volume;
        EXPECT_EQ(target.notes[n].volume, want.volume) << n;
        EXPECT_EQ(target.notes[n].pitch, want.pitch) << n;
        EXPECT_EQ(target.notes[n].waveform, want.waveform) << n;
    }
}

// Semitone and octave replace their part of the pitch; the waveform brings its custom flag.
TEST_F(Edit, NoteFieldsReplaceTheirPartOfTheNote) {
    struct {
        int32_t columns; // bit c selects column c
        int32_t pitch, waveform, custom;
    } cases[] = {
        {0b00001, 39, 1, 0}, // semitone 3 into octave 3
        {0b00010, 28, 1, 0}, // octave 2 keeps semitone 4
        {0b00011, 27, 1, 0}, // both: the copied pitch
        {0b00100, 40, 6, 1}, // waveform with its custom flag
    };
    for (auto c : cases) {
        sfx_record from{}, to{};
        from.notes[0] = {27, 6, 5, 2, 1};
        to.notes[7] = {40, 1, 3, 0, 0};
        tbitmap* selection = qstate.sfx_dbmp[0]->selection;
        tesk_clear_bitmap(selection);
        for (int32_t col = 0; col < 5; col++)
            selection->rows[0][col] = (c.columns >> col) & 1;
        do_copy_sfx(&from, selection);
        do_paste_sfx(&to, 7, 0);
        EXPECT_EQ(to.notes[7].pitch, c.pitch) << c.columns;
        EXPECT_EQ(to.notes[7].waveform, c.waveform) << c.columns;
        EXPECT_EQ(to.notes[7].custom, c.custom) << c.columns;
        EXPECT_EQ(to.notes[7].volume, 3) << c.columns;
    }
}

TEST_F(Edit, PasteWithoutNotesOrOutsideTheEffectChangesNothing) {
    sfx_record s = effect(3), before = s;
    do_paste_sfx(&s, 0, 0);
    EXPECT_EQ(memcmp(&s, &before, sizeof s), 0);

    tbitmap* selection = qstate.sfx_dbmp[0]->selection;
    selection->rows[0][3] = 1;
    sfx_record other = effect(9);
    do_copy_sfx(&other, selection);
    for (int32_t at : {32, 1000, -40, INT32_MIN, INT32_MAX}) {
        do_paste_sfx(&s, at, 0);
        EXPECT_EQ(memcmp(&s, &before, sizeof s), 0) << at;
    }
}

TEST_F(Edit, MovingEffectsRenumbersWhatPlayedThem) {
    for (int32_t i = 0; i < 64; i++)
        cart->sfx[i] = effect(i);
    sfx_record eight = cart->sfx[8], nine = cart->sfx[9];
    cart->patterns[0] = {{8, 9, 10, 65}};
    cart->patterns[1] = {{72, 9, 128, 7}}; // 72: bit 6 set (silent) over effect 8
    do_copy_sfxes(cart, clip.get(), 8, 9, 1);
    EXPECT_EQ(qstate.clip_kind, 2);
    EXPECT_STREQ(app.message, "marked 2 sfx to move");
    EXPECT_EQ(clip->gfx_flags[0], 2);
    EXPECT_EQ(clip->gfx_flags[1], 0);

    do_paste_sfxes(clip.get(), cart, 20);
    EXPECT_STREQ(app.message, "moved 2 sfx");
    EXPECT_EQ(qstate.move_pending, 0);
    EXPECT_EQ(memcmp(&cart->sfx[20], &eight, sizeof eight), 0);
    EXPECT_EQ(memcmp(&cart->sfx[21], &nine, sizeof nine), 0);
    sfx_record empty{};
    EXPECT_EQ(memcmp(&cart->sfx[8], &empty, sizeof empty), 0);
    EXPECT_EQ(memcmp(&cart->sfx[9], &empty, sizeof empty), 0);
    int32_t want0[4] = {20, 21, 10, 65}, want1[4] = {84, 21, 128, 7};
    for (int32_t ch = 0; ch < 4; ch++) {
        EXPECT_EQ(cart->patterns[0].sfx[ch], want0[ch]) << ch;
        EXPECT_EQ(cart->patterns[1].sfx[ch], want1[ch]) << ch;
    }
}

// Custom-instrument notes follow a move only when their new number is still an
// instrument (7 or less); other notes keep their waveform.
TEST_F(Edit, MovedInstrumentsRenumberOnlyUpToSeven) {
    sfx_record& user = cart->sfx[30];
    user = effect(1);
    user.notes[0].waveform = 6, user.notes[0].custom = 1;
    user.notes[1].waveform = 7, user.notes[1].custom = 1;
    user.notes[2].waveform = 6, user.notes[2].custom = 0;
    do_copy_sfxes(cart, clip.get(), 6, 7, 1);
    do_paste_sfxes(clip.get(), cart, 7);
    EXPECT_EQ(user.notes[0].waveform, 7);
    EXPECT_EQ(user.notes[1].waveform, 7); // 8 would not be an instrument
    EXPECT_EQ(user.notes[2].waveform, 6);
}

TEST_F(Edit, CopiedEffectsPasteUpToTheLastSlot) {
    cart->sfx[3] = effect(3);
    cart->sfx[4] = effect(4);
    do_copy_sfxes(cart, clip.get(), 3, 4, 0);
    EXPECT_STREQ(app.message, "copied sfxes 3..4");
    EXPECT_EQ(qstate.move_first, -1);
    do_paste_sfxes(clip.get(), cart, 63);
    EXPECT_STREQ(app.message, "pasted 1 sfx");
    EXPECT_EQ(memcmp(&cart->sfx[63], &cart->sfx[3], sizeof(sfx_record)), 0);
    EXPECT_EQ(memcmp(&cart->sfx[4], &clip->sfx[1], sizeof(sfx_record)), 0); // the source stays

    do_copy_sfxes(cart, clip.get(), 5, 5, 0);
    EXPECT_STREQ(app.message, "copied sfx 5");
    do_copy_sfxes(cart, clip.get(), 9, 2, 0);
    EXPECT_EQ(clip->gfx_flags[0], 0);
    // A clip whose count says more than it can hold pastes at most 64.
    clip->gfx_flags[0] = 1000;
    do_paste_sfxes(clip.get(), cart, 0);
    EXPECT_STREQ(app.message, "pasted 64 sfx");
}

TEST_F(Edit, PatternsFindOrAddTheirEffects) {
    qubi6_cart* source = tesk_create_qubi6_cart();
    source->sfx[3] = effect(3); // found elsewhere in the target
    source->sfx[4] = effect(4); // same number and content in the target
    source->sfx[5] = effect(5); // new: goes to the first silent slot
    source->patterns[10] = {{3, 4, 5, 66}};
    source->pattern_flags[10] = PATTERN_LOOP_START;
    do_copy_patterns(source, clip.get(), 10, 10, 1);
    EXPECT_EQ(qstate.clip_kind, 3);
    EXPECT_STREQ(app.message, "cut 1 patterns");
    EXPECT_EQ(clip->gfx_flags[0], 64);
    EXPECT_EQ(clip->gfx_flags[1], 1);
    int32_t emptied[4] = {65, 66, 67, 68};
    for (int32_t ch = 0; ch < 4; ch++)
        EXPECT_EQ(source->patterns[10].sfx[ch], emptied[ch]);
    EXPECT_EQ(source->pattern_flags[10], 0);
    tesk_destroy_qubi6_cart(source);

    for (int32_t i = 0; i < 64; i++)
        cart->sfx[i] = effect(40 + i);
    cart->sfx[3] = effect(77);
    cart->sfx[12] = effect(3);
    cart->sfx[4] = effect(4);
    cart->sfx[20] = {};
    do_paste_patterns(clip.get(), cart, 2);
    EXPECT_STREQ(app.message, "pasted 1 patterns, added 1 sfx");
    int32_t want[4] = {12, 4, 20, 66};
    for (int32_t ch = 0; ch < 4; ch++)
        EXPECT_EQ(cart->patterns[2].sfx[ch], want[ch]) << ch;
    EXPECT_EQ(cart->pattern_flags[2], PATTERN_LOOP_START);
    EXPECT_EQ(memcmp(&cart->sfx[20], &clip->sfx[5], sizeof(sfx_record)), 0);

    // No silent slot left: the channel that cannot get its effect is silenced.
    cart->sfx[20] = effect(99);
    cart->sfx[12] = effect(98);
    do_paste_patterns(clip.get(), cart, 63);
    EXPECT_STREQ(app.message, "pasted 1 patterns, added 0 sfx");
    EXPECT_EQ(cart->patterns[63].sfx[0], 128);
    EXPECT_EQ(cart->patterns[63].sfx[2], 128);
}

TEST_F(Edit, CopiedPatternsStayAndPasteStopsAtTheLast) {
    for (int32_t p = 0; p < 3; p++)
        cart->patterns[p] = {{65, 66, 67, 68}};
    do_copy_patterns(cart, clip.get(), 0, 2, 0);
    EXPECT_STREQ(app.message, "copied 3 patterns");
    EXPECT_EQ(cart->patterns[1].sfx[0], 65);
    do_paste_patterns(clip.get(), cart, 62);
    EXPECT_STREQ(app.message, "pasted 2 patterns, added 0 sfx");
    clip->gfx_flags[1] = -5;
    do_paste_patterns(clip.get(), cart, 0);
    EXPECT_STREQ(app.message, "pasted 0 patterns, added 0 sfx");
}

TEST_F(Edit, SelectedAreaOfTheMapAndSpriteEditors) {
    struct {
        bool map;
        int32_t zoom, word, shared, mode, sprite, view_x, view_y;
        selection_rect area;
    } cases[] = {
        {true, 0, 0, 0, 0, 0, 10, 20, {10, 20, 25, 28}},  // step 8: 127/8, 67/8
        {true, 3, 0, 0, 0, 0, 10, 20, {10, 20, 137, 87}}, // step 1
        {true, 3, 1, 1, 0, 0, 0, 0, {0, 0, 127, 127}},    {true, 3, 1, 0, 0, 0, 0, 0, {0, 0, 127, 111}},
        {true, 9, 0, 0, 0, 0, 0, 0, {0, 0, 127, 67}}, // zoom shift held to 3
        {false, 0, 0, 0, 1, 0, 8, 16, {8, 16, 23, 29}},   {false, 2, 0, 0, 3, 0, 8, 16, {8, 16, 71, 79}},
        {false, 0, 0, 0, 0, 18, 16, 8, {16, 8, 31, 23}}, // view on the sprite: the sprite
        {false, 1, 0, 0, 0, 18, 0, 0, {0, 0, 15, 15}},   // elsewhere: 63 / step
    };
    for (auto c : cases) {
        init_editor_state();
        qstate.map_zoom = qstate.gfx_zoom = c.zoom;
        qstate.map_editor_word = c.word;
        qstate.shared_editor[0] = c.shared;
        qstate.gfx_mode = c.mode;
        qstate.current_sprite = c.sprite;
        qstate.gfx_sel_w = qstate.gfx_sel_h = 2;
        qstate.map_view_x = qstate.gfx_view_x = c.view_x;
        qstate.map_view_y = qstate.gfx_view_y = c.view_y;
        selection_rect a{};
        EXPECT_EQ(get_selected_area(c.map ? qstate.map_dbmp : qstate.gfx_dbmp, &a), 0);
        EXPECT_EQ(a.x0, c.area.x0) << c.map << c.zoom << c.mode;
        EXPECT_EQ(a.y0, c.area.y0) << c.map << c.zoom << c.mode;
        EXPECT_EQ(a.x1, c.area.x1) << c.map << c.zoom << c.mode;
        EXPECT_EQ(a.y1, c.area.y1) << c.map << c.zoom << c.mode;
    }

    tbitmap* selection = qstate.map_dbmp->selection;
    EXPECT_EQ(selection_active(selection), 0);
    selection->rows[40][7] = 1;
    selection->rows[12][90] = 1;
    EXPECT_EQ(selection_active(selection), 1);
    selection_rect a{};
    EXPECT_EQ(get_selected_area(qstate.map_dbmp, &a), 1);
    EXPECT_EQ(a.x0, 7);
    EXPECT_EQ(a.y0, 12);
    EXPECT_EQ(a.x1, 90);
    EXPECT_EQ(a.y1, 40);
    EXPECT_EQ(selection_active(nullptr), 0);
}

// Undo and redo alternate: each restore swaps the bitmap (and sprite flags) with the
// backup, and drops the selection.
TEST_F(Edit, BitmapBackupSwaps) {
    dbmp* set = qstate.gfx_dbmp;
    tbitmap* sheet = cart->gfx;
    sheet->rows[1][2] = 5;
    cart->gfx_flags[3] = 7;
    set->selection->rows[4][4] = 1;
    backup_bmp(sheet, set);
    EXPECT_EQ(set->selection_copy->rows[4][4], 1);
    sheet->rows[1][2] = 9;
    cart->gfx_flags[3] = 1;
    restore_bmp(sheet, set);
    EXPECT_EQ(sheet->rows[1][2], 5);
    EXPECT_EQ(cart->gfx_flags[3], 7);
    EXPECT_EQ(set->selection->rows[4][4], 0);
    restore_bmp(sheet, set);
    EXPECT_EQ(sheet->rows[1][2], 9);
    EXPECT_EQ(cart->gfx_flags[3], 1);

    // The map (128 x 64) swaps with the top of the map set's 128 x 128 backup; its
    // flags are not the sprite set's business.
    cart->map->rows[63][127] = 3;
    backup_bmp(cart->map, qstate.map_dbmp);
    cart->map->rows[63][127] = 4;
    restore_bmp(cart->map, qstate.map_dbmp);
    EXPECT_EQ(cart->map->rows[63][127], 3);
    EXPECT_EQ(cart->gfx_flags[3], 1);
}

TEST_F(Edit, SoundBackupAndNoteRestore) {
    cart->sfx[7] = effect(7);
    cart->patterns[5] = {{1, 2, 3, 4}};
    cart->pattern_flags[5] = 6;
    backup_audio(cart, clip.get());
    cart->sfx[7] = effect(8);
    cart->patterns[5] = {{9, 9, 9, 9}};
    restore_audio(cart, clip.get());
    sfx_record seven = effect(7);
    EXPECT_EQ(memcmp(&cart->sfx[7], &seven, sizeof seven), 0);
    EXPECT_EQ(cart->patterns[5].sfx[0], 1);
    EXPECT_EQ(cart->pattern_flags[5], 6);
    EXPECT_EQ(clip->patterns[5].sfx[0], 9);

    tbitmap* rows = qstate.sfx_dbmp[7]->backup;
    uint8_t note[6] = {2, 15, 6, 4, 3, 1}; // octave 2, semitone 15 mod 12
    memcpy(rows->rows[9], note, sizeof note);
    backup_sfx();
    restore_sfx(&cart->sfx[7], qstate.sfx_dbmp[7]);
    const sfx_note& n = cart->sfx[7].notes[9];
    EXPECT_EQ(n.pitch, 27);
    EXPECT_EQ(n.waveform, 6);
    EXPECT_EQ(n.volume, 4);
    EXPECT_EQ(n.effect, 3);
    EXPECT_EQ(n.custom, 1);
    EXPECT_EQ(cart->sfx[7].notes[8].volume, 0); // a zero row is a silent note
    EXPECT_EQ(selection_active(rows), 0);
}

} // namespace
