// The editors' hooks as the player carries them: the editors are switched off, so these
// keep no state and do nothing.
#include "shell.h"

// The console record keeps no editor fields in the player: only the hooks run.
void init_editor_state() {
    invalidate_capacity_cache();
    invalidate_ttext_colors();
}

void invalidate_capacity_cache() {}
void invalidate_ttext_colors() {}
void calculate_dormant_tokens() {}
void set_view(int32_t view) {}
void set_code_tab(int32_t tab) {}
void update_window_title() {}
