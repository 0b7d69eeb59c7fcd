// The editors' hooks as the player carries them: the editors are switched off, so the
// hooks do nothing, and only the editors' view words are reset with the machine.
#include "shell.h"

#include <cstring>

void init_editor_state() {
    qstate.current_sfx = 0;
    memset(qstate.sfx_editor, 0, sizeof qstate.sfx_editor);
    qstate.music_editor = qstate.current_pattern = qstate.editor_view = 0;
    memset(qstate.editor_extra, 0, sizeof qstate.editor_extra);
    memset(qstate.shared_editor, 0, sizeof qstate.shared_editor);
    qstate.current_sprite = qstate.gfx_view_x = qstate.gfx_view_y = 0;
    qstate.gfx_sel_w = qstate.gfx_sel_h = 0;
    qstate.gfx_zoom = qstate.gfx_editor_word = qstate.gfx_mode = 0;
    qstate.map_view_x = qstate.map_view_y = qstate.map_zoom = qstate.map_editor_word = 0;
    // A move marked in another cartridge must not clear this one's effects.
    qstate.move_pending = 0;
    qstate.move_first = qstate.move_last = -1;
    invalidate_capacity_cache(2);
    invalidate_ttext_colors(2);
}

void invalidate_capacity_cache(int32_t what) {}
void invalidate_ttext_colors(int32_t what) {}
void calculate_dormant_tokens(int32_t what) {}
void set_view(int32_t view) {}
void set_code_tab(int32_t tab) {}
void move_keyboard_cursor() {}
void draw_code_tab_preview(int32_t flag) {}
void update_window_title() {}
