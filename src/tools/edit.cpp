// The editors' data rules as the player carries them: backup and restore of bitmaps and
// sound data, copy and paste of notes, whole sound effects and patterns with the
// renumbering they need, and the selected area of the sprite and map editors.
#include "tools.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int32_t MESSAGE_MS = 2000;
// Clipboard cells holding this value were not copied, and do_paste_sfx skips them, so a paste
// changes only the fields that were selected.
constexpr uint8_t NOT_COPIED = 255;
constexpr pattern_record EMPTY_PATTERN = {{65, 66, 67, 68}};

// Editor words are plain integers: sums wrap rather than overflow.
int32_t add(int32_t a, int32_t b) {
    // For example add(INT32_MAX, 1) gives INT32_MIN instead of undefined behaviour.
    return (int32_t)((uint32_t)a + (uint32_t)b);
}

// Callers check this before reading rows, so a null, empty or non-8-bit bitmap becomes a no-op.
bool is_8bit(const tbitmap* b) {
    return b && b->bpp == 8 && b->rows && b->w > 0 && b->h > 0;
}

// Calls f (row of a, row of b, width) for the rows both bitmaps have, at most w x h.
template <typename F> void each_shared_row(tbitmap* a, tbitmap* b, int32_t w, int32_t h, F f) {
    // The area is the overlap of both bitmaps and the limit: a 128x128 and a 64x128 bitmap with no
    // limit give 64 columns by 128 rows.
    if (!is_8bit(a) || !is_8bit(b)) return;
    w = std::min({w, a->w, b->w});
    h = std::min({h, a->h, b->h});
    for (int32_t y = 0; y < h; y++)
        f(a->rows[y], b->rows[y], (size_t)w);
}

void clear_pixels(tbitmap* b) {
    if (is_8bit(b)) tesk_clear_bitmap(b);
}

// Byte-wise, so two effects match only when every byte of the record is equal.
bool same_sfx(const sfx_record& a, const sfx_record& b) {
    return !memcmp(&a, &b, sizeof a);
}

// An effect whose every note has volume 0 counts as a free slot for do_paste_patterns.
bool is_silent(const sfx_record& s) {
    return std::all_of(std::begin(s.notes), std::end(s.notes),
                       [](const sfx_note& n) { return n.volume == 0; });
}

// How many slots first..last names, at most 64.
int32_t range_count(int32_t first, int32_t last) {
    // Inclusive and done in 64 bits so extreme ends cannot overflow: 3..5 gives 3, 5..3 gives 0,
    // 0..100 gives 64.
    int64_t n = (int64_t)last - first + 1;
    return n <= 0 ? 0 : (int32_t)std::min<int64_t>(n, 64);
}

// Clips keep their effect count in gfx_flags[0] and their pattern count in gfx_flags[1]; clamping
// keeps the loops inside the 64-entry arrays.
int32_t clip_count(const qubi6_cart* clip, int32_t slot) {
    return std::clamp(clip->gfx_flags[slot], 0, 64);
}

// Columns 0 and 1 split pitch into note and octave: pitch 27 gives 3 and 2.
int32_t note_field(const sfx_note& note, int32_t column) {
    switch (column) {
    case 0: return note.pitch % 12;
    case 1: return note.pitch / 12;
    case 2: return note.waveform;
    case 3: return note.volume;
    case 4: return note.effect;
    default: return note.custom;
    }
}

void set_note_field(sfx_note& note, int32_t column, int32_t value) {
    switch (column) {
    // Column 0 keeps the octave: pitch 27 with 5 gives 29; column 1 keeps the note: pitch 27 with
    // 4 gives 3 + 48 = 51.
    case 0: note.pitch = add(note.pitch - note.pitch % 12, value % 12); break;
    case 1: note.pitch = note.pitch % 12 + 12 * value; break;
    case 2: note.waveform = value; break;
    case 3: note.volume = value; break;
    case 4: note.effect = value; break;
    default: note.custom = value; break;
    }
}

// Does no checks itself; the caller has already checked the bitmap and that n is below its height.
bool row_selected(const tbitmap* selection, int32_t n) {
    const uint8_t* row = selection->rows[n];
    return std::any_of(row, row + selection->w, [](uint8_t v) { return v != 0; });
}

} // namespace

// ---- bitmaps ----

void backup_bmp(tbitmap* bitmap, dbmp* set) {
    // Copies the bitmap into the backup, the selection into selection_copy (at most 128x128), and
    // for the sprite set the cart's sprite flags too.
    if (!set) return;
    each_shared_row(bitmap, set->backup, INT32_MAX, INT32_MAX,
                    [](uint8_t* from, uint8_t* to, size_t w) { memcpy(to, from, w); });
    each_shared_row(set->selection, set->selection_copy, 128, 128,
                    [](uint8_t* from, uint8_t* to, size_t w) { memcpy(to, from, w); });
    if (set == qstate.gfx_dbmp && qitem.cart)
        memcpy(set->flag_backup, qitem.cart->gfx_flags, sizeof set->flag_backup);
}

// Swaps instead of copying, so the backup then holds the state just replaced and a second restore
// brings it back; selection_copy is not put back, the selection is cleared.
void restore_bmp(tbitmap* bitmap, dbmp* set) {
    if (!set) return;
    each_shared_row(bitmap, set->backup, INT32_MAX, INT32_MAX,
                    [](uint8_t* a, uint8_t* b, size_t w) { std::swap_ranges(a, a + w, b); });
    if (set == qstate.gfx_dbmp && qitem.cart) std::swap(set->flag_backup, qitem.cart->gfx_flags);
    clear_pixels(set->selection);
}

// ---- sound data ----

void backup_audio(qubi6_cart* cart, qubi6_cart* store) {
    // The whole store is zeroed first, so only its effects, patterns and pattern flags carry data.
    if (!cart || !store) return;
    memset((void*)store, 0, sizeof *store);
    std::copy(std::begin(cart->sfx), std::end(cart->sfx), store->sfx);
    std::copy(std::begin(cart->patterns), std::end(cart->patterns), store->patterns);
    std::copy(std::begin(cart->pattern_flags), std::end(cart->pattern_flags), store->pattern_flags);
}

// Swaps like restore_bmp, so calling it again returns to the state before the restore.
void restore_audio(qubi6_cart* cart, qubi6_cart* store) {
    if (!cart || !store) return;
    std::swap(cart->sfx, store->sfx);
    std::swap(cart->patterns, store->patterns);
    std::swap(cart->pattern_flags, store->pattern_flags);
}

void backup_sfx() {}

void restore_sfx(sfx_record* sfx, dbmp* set) {
    tbitmap* backup = set ? set->backup : nullptr;
    // Needs a backup at least six columns wide; at most 32 rows are read, one note per row.
    if (!sfx || !is_8bit(backup) || backup->w < 6) return;
    for (int32_t n = 0; n < 32 && n < backup->h; n++) {
        const uint8_t* row = backup->rows[n];
        sfx_note& note = sfx->notes[n];
        note.pitch = 12 * row[0] + row[1] % 12;
        note.waveform = row[2];
        note.volume = row[3];
        note.effect = row[4];
        note.custom = row[5];
    }
    // The backup is cleared once read, so a later call reads zeros.
    clear_pixels(backup);
}

// ---- notes ----

void do_copy_sfx(const sfx_record* sfx, tbitmap* selection) {
    tesk_set_clipboard_text("");
    qstate.clip_kind = 1;
    tesk_destroy_bitmap(qstate.note_clip_bmp);
    // A 6x32 grid, one row per note and one column per field, reset to NOT_COPIED; if it cannot be
    // made, nothing is copied and no message shows.
    tbitmap* clip = qstate.note_clip_bmp = tesk_create_bitmap(6, 32, 8);
    if (!clip) return;
    for (int32_t y = 0; y < clip->h; y++)
        memset(clip->rows[y], NOT_COPIED, (size_t)clip->w);
    int32_t first = -1, count = 0;
    for (int32_t n = 0; sfx && is_8bit(selection) && n < 32 && n < selection->h; n++) {
        if (!row_selected(selection, n)) continue;
        if (first < 0) first = n;
        count++;
        // Rows keep their spacing but start at the first selected one: selected notes 4 and 7 land
        // in clip rows 0 and 3, with rows 1 and 2 left NOT_COPIED.
        uint8_t* out = clip->rows[n - first];
        const uint8_t* selected = selection->rows[n];
        for (int32_t c = 0; c < 5 && c < selection->w; c++) {
            if (!selected[c]) continue;
            out[c] = (uint8_t)note_field(sfx->notes[n], c);
            // The waveform travels with its custom-instrument flag.
            if (c == 2) out[5] = (uint8_t)note_field(sfx->notes[n], 5);
        }
    }
    show_message_2("copied %d notes", MESSAGE_MS, count, 0);
}

void do_paste_sfx(sfx_record* sfx, int32_t first_note, int32_t unused) {
    tbitmap* clip = qstate.note_clip_bmp;
    if (!sfx || !is_8bit(clip) || clip->w < 6) return;
    int32_t count = 0;
    // Clip row r lands on note first_note + r; rows before note 0 are skipped and the loop stops
    // at note 32, and a note counts as pasted when at least one field was written.
    for (int32_t r = 0; r < clip->h && (int64_t)first_note + r < 32; r++) {
        int64_t n = (int64_t)first_note + r;
        if (n < 0) continue;
        bool changed = false;
        for (int32_t c = 0; c < 6; c++) {
            uint8_t value = clip->rows[r][c];
            if (value == NOT_COPIED) continue;
            set_note_field(sfx->notes[n], c, value);
            changed = true;
        }
        count += changed;
    }
    show_message_2("pasted %d notes", MESSAGE_MS, count, 0);
}

// ---- whole sound effects ----

void do_copy_sfxes(qubi6_cart* cart, qubi6_cart* clip, int32_t first, int32_t last, int32_t move) {
    if (!cart || !clip) return;
    qstate.clip_kind = 2;
    // Sources outside 0..63 leave their clip slot zeroed; the count goes in gfx_flags[0] and a
    // pattern count of 0 in gfx_flags[1].
    memset((void*)clip, 0, sizeof *clip);
    int32_t count = range_count(first, last);
    for (int32_t i = 0; i < count; i++) {
        int64_t from = (int64_t)first + i;
        if (from >= 0 && from < 64) clip->sfx[i] = cart->sfx[from];
    }
    clip->gfx_flags[0] = count;
    clip->gfx_flags[1] = 0;
    convert_sfxes_to_bbs_code(clip, count, nullptr, 0);
    // A move only records the range here; the effects stay in place until do_paste_sfxes.
    if (move) {
        qstate.move_pending = 1;
        qstate.move_first = first;
        qstate.move_last = last;
        show_message_2("marked %d sfx to move", MESSAGE_MS, count, 0);
        return;
    }
    qstate.move_pending = 0;
    qstate.move_first = qstate.move_last = -1;
    if (first == last)
        show_message_2("copied sfx %d", MESSAGE_MS, first, 0);
    else
        show_message_2("copied sfxes %d..%d", MESSAGE_MS, first, last);
}

void do_paste_sfxes(qubi6_cart* clip, qubi6_cart* cart, int32_t at) {
    if (!clip || !cart) return;
    int32_t count = clip_count(clip, 0);
    // Sources are cleared before the paste writes, so overlapping ranges keep the pasted data:
    // moving 2..4 to 3 clears 2, 3 and 4, then writes 3, 4 and 5.
    if (qstate.move_pending)
        for (int32_t i = 0; i < count; i++) {
            int64_t source = (int64_t)qstate.move_first + i;
            if (source >= 0 && source < 64) cart->sfx[source] = {};
        }
    int32_t pasted = 0;
    for (int32_t i = 0; i < count && (int64_t)at + i < 64; i++) {
        if ((int64_t)at + i < 0) continue;
        cart->sfx[at + i] = clip->sfx[i];
        pasted++;
    }
    if (!qstate.move_pending) {
        show_message_2("pasted %d sfx", MESSAGE_MS, pasted, 0);
        qstate.move_pending = 0;
        return;
    }
    // What played the moved effects follows them, where the new number still fits.
    const int64_t first = qstate.move_first, last = qstate.move_last;
    // A number inside the moved range maps to its new place: range 10..12 moved to 20 turns 11
    // into 21; a result past limit keeps the old number.
    auto moved = [&](int64_t n, int64_t limit, int32_t& out) {
        if (n < first || n > last) return false;
        int64_t to = at + n - first;
        if (to < 0 || to > limit) return false;
        out = (int32_t)to;
        return true;
    };
    for (pattern_record& p : cart->patterns)
        for (int32_t& channel : p.sfx) {
            int32_t to;
            // Only the low six bits name the effect; higher bits of the channel are kept.
            if (moved(channel & 63, 63, to)) channel = (channel & ~63) | to;
        }
    for (sfx_record& s : cart->sfx)
        for (sfx_note& note : s.notes) {
            int32_t to;
            // Only notes with the custom flag use waveform as an effect number, and only effects
            // 0..7 fit there.
            if (note.custom && moved(note.waveform, 7, to)) note.waveform = to;
        }
    show_message_2("moved %d sfx", MESSAGE_MS, pasted, 0);
    qstate.move_pending = 0;
}

// ---- patterns ----

void do_copy_patterns(qubi6_cart* cart, qubi6_cart* clip, int32_t first, int32_t last, int32_t cut) {
    if (!cart || !clip) return;
    qstate.clip_kind = 3;
    // Every effect goes with the patterns so a paste can find the ones they play; gfx_flags[0]
    // records all 64.
    std::copy(std::begin(cart->sfx), std::end(cart->sfx), clip->sfx);
    int32_t count = range_count(first, last);
    for (int32_t i = 0; i < count; i++) {
        int64_t from = (int64_t)first + i;
        if (from < 0 || from >= 64) continue;
        clip->patterns[i] = cart->patterns[from];
        clip->pattern_flags[i] = cart->pattern_flags[from];
        if (cut) {
            // A cut leaves EMPTY_PATTERN with flags 0 at each source.
            cart->patterns[from] = EMPTY_PATTERN;
            cart->pattern_flags[from] = 0;
        }
    }
    clip->gfx_flags[0] = 64;
    clip->gfx_flags[1] = count;
    convert_patterns_to_bbs_code(clip, count, nullptr, 0);
    show_message_2(cut ? "cut %d patterns" : "copied %d patterns", MESSAGE_MS, count, 0);
}

void do_paste_patterns(qubi6_cart* clip, qubi6_cart* cart, int32_t at) {
    if (!clip || !cart) return;
    // For each channel naming an effect that has changed since the copy, an identical effect
    // elsewhere in the cart is used, else the first silent slot receives it (counted as added),
    // else the channel becomes 128. E.g. channel 5, cart effect 5 edited, clip effect 5 equal to
    // cart effect 12: channel becomes 12.
    int32_t count = clip_count(clip, 1), pasted = 0, added = 0;
    for (int32_t i = 0; i < count && (int64_t)at + i <= 63; i++) {
        if ((int64_t)at + i < 0) continue;
        pattern_record& p = cart->patterns[at + i];
        p = clip->patterns[i];
        cart->pattern_flags[at + i] = clip->pattern_flags[i];
        pasted++;
        for (int32_t& channel : p.sfx) {
            int32_t m = channel;
            if (m < 0 || m >= 64 || same_sfx(cart->sfx[m], clip->sfx[m])) continue;
            const sfx_record& wanted = clip->sfx[m];
            auto* end = std::end(cart->sfx);
            auto* found = std::find_if(std::begin(cart->sfx), end,
                                       [&](const sfx_record& s) { return same_sfx(s, wanted); });
            if (found == end) {
                found = std::find_if(std::begin(cart->sfx), end, is_silent);
                if (found != end) {
                    *found = wanted;
                    added++;
                }
            }
            channel = found == end ? 128 : (int32_t)(found - std::begin(cart->sfx));
        }
    }
    show_message_2("pasted %d patterns, added %d sfx", MESSAGE_MS, pasted, added);
}

// ---- selections ----

int32_t selection_active(tbitmap* bitmap) {
    if (!is_8bit(bitmap)) return 0;
    for (int32_t y = 0; y < bitmap->h; y++)
        if (std::any_of(bitmap->rows[y], bitmap->rows[y] + bitmap->w, [](uint8_t v) { return v != 0; }))
            return 1;
    return 0;
}

int32_t get_selected_area(dbmp* set, selection_rect* area) {
    if (!set || !area) return 0;
    selection_rect& a = *area;
    tbitmap* selection = set->selection;
    if (selection_active(selection)) {
        // Starts from an inverted box so the first set cell sets all four bounds; returns 1 for a
        // drawn selection.
        a = {selection->w, selection->h, -1, -1};
        for (int32_t y = 0; y < selection->h; y++)
            for (int32_t x = 0; x < selection->w; x++)
                if (selection->rows[y][x]) {
                    a.x0 = std::min(a.x0, x), a.x1 = std::max(a.x1, x);
                    a.y0 = std::min(a.y0, y), a.y1 = std::max(a.y1, y);
                }
        return 1;
    }
    if (set == qstate.map_dbmp) {
        // Zoom 0..3 gives steps 8, 4, 2, 1; at zoom 0 the map area is vx..vx+15 wide and, for the
        // short view, vy..vy+8 tall.
        int32_t step = 8 >> std::clamp(qstate.map_zoom, 0, 3);
        // The map editor's own word says whether it shows a short view; the first shared
        // word chooses between the two taller ones.
        int32_t h = qstate.map_editor_word == 0 ? 67 : qstate.shared_editor[0] ? 127 : 111;
        int32_t vx = qstate.map_view_x, vy = qstate.map_view_y;
        a = {vx, vy, add(vx, 127 / step), add(vy, h / step)};
    } else {
        int32_t step = 8 >> std::clamp(qstate.gfx_zoom, 0, 3);
        int32_t n = qstate.current_sprite, vx = qstate.gfx_view_x, vy = qstate.gfx_view_y;
        // Sprite n's pixel origin on a 16-wide sheet: n = 17 gives (8, 8); a selection 2 sprites
        // wide spans 16 pixels.
        int32_t sx = n % 16 * 8, sy = n / 16 * 8;
        a = {sx, sy, add(sx, (int32_t)((uint32_t)qstate.gfx_sel_w * 8u - 1u)),
             add(sy, (int32_t)((uint32_t)qstate.gfx_sel_h * 8u - 1u))};
        if (qstate.gfx_mode == 1)
            a = {vx, vy, add(vx, 127 / step), add(vy, 111 / step)};
        else if (qstate.gfx_mode == 3)
            a = {vx, vy, add(vx, 127 / step), add(vy, 127 / step)};
        else if (vx != sx || vy != sy)
            a = {vx, vy, add(vx, 63 / step), add(vy, 63 / step)};
    }
    // A zero selection size gives x1 = sx - 1, which the swap turns into sx - 1..sx.
    if (a.x0 > a.x1) std::swap(a.x0, a.x1);
    if (a.y0 > a.y1) std::swap(a.y0, a.y1);
    // 0 tells callers the area is the view or sprite fallback, not a drawn selection.
    return 0;
}
