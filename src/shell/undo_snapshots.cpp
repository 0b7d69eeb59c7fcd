// Undo snapshots of the editors: all sound effects and patterns with the sound editors'
// words, and the sprite sheet or map with its editor's selection and words, restored
// pixel by pixel from the patch the undo stack just applied. Also the small bitmap
// record they carry.
#include "shell.h"

#include <algorithm>
#include <cstring>

namespace {

// The selection mask is always stored as 128 rows of 128 bytes, whatever its real size, so that
// part of a snapshot has a fixed length.
constexpr int32_t SELECTION_SIZE = 128;

// Fields are visited in one fixed order. Snapshot and restore both go through this helper, so
// their layouts cannot drift apart.
template <typename F> void each_word(sfx_record& s, F f) {
    f(s.filters);
    f(s.editor_mode);
    f(s.speed);
    f(s.loop_start);
    f(s.loop_end);
    for (sfx_note& n : s.notes) {
        f(n.pitch);
        f(n.waveform);
        f(n.volume);
        f(n.effect);
        f(n.custom);
    }
}

// The editors' words in snapshot order. The sound editors' current view is not stored
// back: it goes to set_view.
int32_t* const sound_words[13] = {&qstate.current_sfx,     &qstate.sfx_editor[0], &qstate.sfx_editor[1],
                                  &qstate.sfx_editor[2],   &qstate.sfx_editor[3], &qstate.sfx_editor[4],
                                  &qstate.sfx_editor[5],   &qstate.sfx_editor[6], &qstate.music_editor,
                                  &qstate.current_pattern, &qstate.editor_view,   &qstate.editor_extra[0],
                                  &qstate.editor_extra[1]};
// The index of editor_view in sound_words: current_sfx is 0, sfx_editor 1 to 7, music_editor 8,
// current_pattern 9.
constexpr int32_t VIEW_WORD = 10;
// The array order is the order written to and read from the snapshot.
int32_t* const gfx_words[8] = {&qstate.current_sprite,  &qstate.gfx_view_x, &qstate.gfx_view_y,
                               &qstate.gfx_sel_w,       &qstate.gfx_sel_h,  &qstate.gfx_zoom,
                               &qstate.gfx_editor_word, &qstate.gfx_mode};
int32_t* const map_words[6] = {&qstate.shared_editor[0], &qstate.shared_editor[1], &qstate.map_view_x,
                               &qstate.map_view_y,       &qstate.map_zoom,         &qstate.map_editor_word};

// A null bitmap counts as zero pixels.
int64_t pixel_count(const tbitmap* b) {
    return b ? (int64_t)b->w * b->h : 0;
}

// Pixels are counted row by row across the bitmap. For example, with w 128, index 130 is row 1,
// column 2.
uint8_t* pixel(tbitmap* b, int64_t i) {
    return b->rows[i / b->w] + i % b->w;
}

qubi6_cart* working_cart() {
    return qitem.cart;
}

// The sprite editor's selection mask as 128 x 128 bytes; zeros where there is none.
void write_selection_mask(tbuffer* s) {
    // With no mask, zero rows are written. A mask larger than 128 is clipped, and a smaller one is
    // padded with zeros.
    tbitmap* mask = qstate.gfx_dbmp ? qstate.gfx_dbmp->selection : nullptr;
    for (int32_t y = 0; y < SELECTION_SIZE; y++) {
        uint8_t row[SELECTION_SIZE] = {};
        if (mask && y < mask->h) memcpy(row, mask->rows[y], (size_t)std::min(mask->w, SELECTION_SIZE));
        tesk_fwrite(row, 1, SELECTION_SIZE, s);
    }
}

void read_selection_mask(tbuffer* s) {
    tbitmap* mask = qstate.gfx_dbmp ? qstate.gfx_dbmp->selection : nullptr;
    for (int32_t y = 0; y < SELECTION_SIZE; y++) {
        uint8_t row[SELECTION_SIZE] = {};
        // Every row is read even when there is no mask, so the fields that follow stay in place.
        tesk_fread(row, 1, SELECTION_SIZE, s);
        if (mask && y < mask->h) memcpy(mask->rows[y], row, (size_t)std::min(mask->w, SELECTION_SIZE));
    }
}

// The bytes a memory stream holds after its position.
int64_t bytes_left(const tbuffer* s) {
    // Streams that are not in memory report INT32_MAX, so read_bitmap's size check does not stop
    // them.
    return s->type == TBUFFER_MEMORY ? std::max<int64_t>((int64_t)s->length - s->position, 0) : INT32_MAX;
}

} // namespace

void write_bitmap(tbitmap* b, tbuffer* s) {
    // A missing or empty bitmap is written as a single zero width. Otherwise the record is width,
    // height, then the rows.
    if (!b || b->w <= 0 || b->h <= 0) {
        tesk_fwrite_int32(s, 0);
        return;
    }
    tesk_fwrite_int32(s, b->w);
    tesk_fwrite_int32(s, b->h);
    for (int32_t y = 0; y < b->h; y++)
        tesk_fwrite(b->rows[y], 1, (size_t)b->w, s);
}

tbitmap* read_bitmap(tbuffer* s) {
    int32_t w = tesk_fread_int32(s);
    if (w == 0) return nullptr;
    int32_t h = tesk_fread_int32(s);
    // A record that claims more pixels than follow was not written by write_bitmap.
    if (w < 0 || h <= 0 || (int64_t)w * h > bytes_left(s)) return nullptr;
    tbitmap* b = tesk_create_bitmap(w, h, 8);
    if (!b) return nullptr;
    for (int32_t y = 0; y < h; y++) {
        // Each row is zeroed first, so a short read leaves zeros rather than stale bytes.
        memset(b->rows[y], 0, (size_t)w);
        tesk_fread(b->rows[y], 1, (size_t)w, s);
    }
    return b;
}

tbuffer* create_undo_sfx64_state(qubi6_cart* c) {
    tbuffer* s = tesk_create_buffer(8192);
    // A null cart gives back the empty buffer.
    if (!s || !c) return s;
    for (sfx_record& e : c->sfx)
        each_word(e, [&](int32_t& w) { tesk_fwrite_int32(s, w); });
    for (pattern_record& p : c->patterns)
        tesk_fwrite_int32s(s, p.sfx, 4);
    tesk_fwrite_int32s(s, c->pattern_flags, 64);
    tesk_fwrite(nullptr, 1, 16, s); // the 16 spare bytes after the pattern flags
    for (int32_t* w : sound_words)
        tesk_fwrite_int32(s, *w);
    return s;
}

int32_t restore_undo_sfx64_state(tbuffer* s, qubi6_cart* c) {
    if (!s) return 0;
    // The position is reset to the start. A null cart counts as restored without any reading.
    s->position = 0;
    if (!c) return 1;
    // The mixer may be reading these tables: each word is stored whole.
    for (sfx_record& e : c->sfx)
        each_word(e, [&](int32_t& w) { sound_store(w, tesk_fread_int32(s)); });
    for (pattern_record& p : c->patterns)
        for (int32_t& w : p.sfx)
            sound_store(w, tesk_fread_int32(s));
    for (int32_t& w : c->pattern_flags)
        sound_store(w, tesk_fread_int32(s));
    uint8_t spare[16];
    tesk_fread(spare, 1, sizeof spare, s);
    int32_t view = 0;
    // All 13 words are read in order. editor_view is passed to set_view only after the others are
    // assigned.
    for (int32_t i = 0; i < 13; i++) {
        int32_t w = tesk_fread_int32(s);
        if (i == VIEW_WORD)
            view = w;
        else
            *sound_words[i] = w;
    }
    set_view(view);
    return 1;
}

tbuffer* create_undo_bmp_state(tbitmap* bitmap, int32_t value) {
    int64_t n = pixel_count(bitmap);
    // Layout: n pixel bytes, then a kind word, the kind's own fields, the two shared_editor words,
    // and value.
    tbuffer* s = tesk_create_buffer((uint32_t)(2 * n + 1024));
    if (!s) return nullptr;
    for (int32_t y = 0; bitmap && y < bitmap->h; y++)
        tesk_fwrite(bitmap->rows[y], 1, (size_t)bitmap->w, s);
    qubi6_cart* c = working_cart();
    // Kind 1 is chosen when the bitmap is the working cart's map; any other bitmap takes the
    // sprite-sheet branch.
    int32_t kind = c && bitmap && bitmap == c->map ? 1 : 0;
    tesk_fwrite_int32(s, kind);
    if (kind == 0) {
        uint8_t flags[256] = {};
        // Each gfx flag is stored as one byte.
        for (int32_t i = 0; c && i < 256; i++)
            flags[i] = (uint8_t)c->gfx_flags[i];
        tesk_fwrite(flags, 1, sizeof flags, s);
        write_selection_mask(s);
        for (int32_t* w : gfx_words)
            tesk_fwrite_int32(s, *w);
    } else {
        dbmp* set = qstate.map_dbmp;
        write_bitmap(set ? set->selection : nullptr, s);
        write_bitmap(set ? set->extra : nullptr, s);
        tesk_fwrite_int32(s, set ? set->extra_x : 0);
        tesk_fwrite_int32(s, set ? set->extra_y : 0);
        for (int32_t* w : map_words)
            tesk_fwrite_int32(s, *w);
    }
    tesk_fwrite_int32(s, qstate.shared_editor[0]);
    tesk_fwrite_int32(s, qstate.shared_editor[1]);
    // This value comes back as restore_undo_bmp_state's result.
    tesk_fwrite_int32(s, value);
    return s;
}

int32_t restore_undo_bmp_state(tbuffer* s, tbitmap* bitmap, undo_stack* stack) {
    if (!s) return 0;
    s->position = 0;
    int64_t n = pixel_count(bitmap);

    // Only the pixels the applied patch marked as changed are copied, and only those the
    // patch and the snapshot really hold.
    tbuffer* patch = stack ? stack->last_patch : nullptr;
    // Patch layout: three uint32 values (length, prefix, suffix), then a bit mask from byte 12.
    // Bit (i - prefix) marks pixel i as changed. For example, with prefix 100, pixel 109 is byte
    // 13, bit 1. The end is clipped to the bitmap and to the snapshot's length.
    if (patch && patch->type == TBUFFER_MEMORY && patch->length >= 12 && s->type == TBUFFER_MEMORY) {
        patch->position = 0;
        int64_t length = tesk_fread_uint32(patch);
        int64_t prefix = tesk_fread_uint32(patch);
        int64_t suffix = tesk_fread_uint32(patch);
        int64_t end = std::min({length - suffix, n, (int64_t)s->length});
        for (int64_t i = prefix; i < end; i++) {
            int64_t at = 12 + (i - prefix) / 8;
            if (at >= patch->length) break;
            if ((patch->data[at] >> ((i - prefix) % 8)) & 1) *pixel(bitmap, i) = s->data[i];
        }
    }

    // The pixel area is skipped, clipped to the buffer's length.
    s->position = (int32_t)std::min<int64_t>(n, s->length);
    int32_t kind = tesk_fread_int32(s);
    // A kind other than 0 or 1 restores no editor fields.
    if (kind == 0) {
        uint8_t flags[256] = {};
        tesk_fread(flags, 1, sizeof flags, s);
        if (qubi6_cart* c = working_cart())
            for (int32_t i = 0; i < 256; i++)
                c->gfx_flags[i] = flags[i];
        read_selection_mask(s);
        for (int32_t* w : gfx_words)
            *w = tesk_fread_int32(s);
    } else if (kind == 1) {
        // Both bitmaps are read even without a map set, so the stream advances the same way.
        tbitmap* selection = read_bitmap(s);
        tbitmap* extra = read_bitmap(s);
        if (dbmp* set = qstate.map_dbmp) {
            // The old selection and extra are destroyed, and the set takes ownership of the ones
            // just read.
            tesk_destroy_bitmap(set->selection);
            tesk_destroy_bitmap(set->extra);
            set->selection = selection;
            set->extra = extra;
            set->extra_x = tesk_fread_int32(s);
            set->extra_y = tesk_fread_int32(s);
        } else {
            tesk_destroy_bitmap(selection);
            tesk_destroy_bitmap(extra);
            tesk_fread_int32(s);
            tesk_fread_int32(s);
        }
        for (int32_t* w : map_words)
            *w = tesk_fread_int32(s);
    }
    qstate.shared_editor[0] = tesk_fread_int32(s);
    qstate.shared_editor[1] = tesk_fread_int32(s);
    // Returns the value given to create_undo_bmp_state.
    return tesk_fread_int32(s);
}
