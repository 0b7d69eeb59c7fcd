// The editors' bitmap sets, made by the first editor step that needs them and kept for
// the run, and the one editor step the player takes: the sprite sheet's undo snapshot
// before a dropped image.
#include "shell.h"

#include <algorithm>
#include <cstring>

dbmp* create_dbmp(int32_t w, int32_t h) {
    auto* set = static_cast<dbmp*>(tesk_calloc(sizeof(dbmp)));
    if (!set) return nullptr;
    set->selection = tesk_create_bitmap(w, h, 8);
    set->scratch = tesk_create_bitmap(w, h, 8);
    set->backup = tesk_create_bitmap(w, h, 8);
    set->selection_copy = tesk_create_bitmap(w, h, 8);
    if (!set->selection || !set->scratch || !set->backup || !set->selection_copy) {
        destroy_dbmp(set);
        return nullptr;
    }
    return set;
}

void destroy_dbmp(dbmp* set) {
    if (!set) return;
    // extra is freed too: a map snapshot may have put one there.
    for (tbitmap* b : {set->selection, set->extra, set->scratch, set->backup, set->selection_copy})
        tesk_destroy_bitmap(b);
    tesk_free(set);
}

void create_editor_bitmaps() {
    if (qstate.map_dbmp && qstate.gfx_dbmp && qstate.sfx_dbmp[63]) return;
    qstate.map_dbmp = create_dbmp(128, 128);
    qstate.gfx_dbmp = create_dbmp(128, 128);
    bool made = qstate.map_dbmp && qstate.gfx_dbmp;
    for (dbmp*& set : qstate.sfx_dbmp) {
        set = create_dbmp(8, 32);
        made = made && set;
    }
    if (!made) tesk_fatal_error("out of memory for the editor bitmaps");
    qstate.move_first = qstate.move_last = -1;
}

void backup_gfx() {
    qubi6_cart* cart = qitem.cart;
    if (!cart || !cart->gfx || !cart->undo[0]) return;
    create_editor_bitmaps();
    undo_stack* stack = cart->undo[0];
    tbitmap* sheet = cart->gfx;
    // With nothing to redo, everything but the trailing value decides whether the sheet
    // changed; otherwise the editors' words are left out of the comparison too.
    int32_t compare = stack->redo && stack->redo->length > 0 ? 2 * sheet->w * sheet->h + 260 : -4;
    tesk_push_undo_state(create_undo_bmp_state(sheet, 0), stack, compare);
    tbitmap* backup = qstate.gfx_dbmp ? qstate.gfx_dbmp->backup : nullptr;
    if (!backup) return;
    int32_t w = std::min({sheet->w, backup->w, 128}), h = std::min({sheet->h, backup->h, 128});
    for (int32_t y = 0; y < h; y++)
        memcpy(backup->rows[y], sheet->rows[y], (size_t)w);
}
