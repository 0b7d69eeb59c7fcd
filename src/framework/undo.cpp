// The undo stack's life: making, emptying and freeing its four streams.
#include "tesk.h"

undo_stack* tesk_create_undo_stack() {
    auto* s = static_cast<undo_stack*>(tesk_calloc(sizeof(undo_stack)));
    if (!s) return nullptr;
    s->redo = tesk_create_buffer(0);
    s->undo = tesk_create_buffer(0);
    s->current = tesk_create_buffer(0);
    s->last_patch = tesk_create_buffer(0);
    return s;
}

void tesk_destroy_undo_stack(undo_stack* s) {
    if (!s) return;
    tesk_destroy_buffer(s->redo);
    tesk_destroy_buffer(s->undo);
    tesk_destroy_buffer(s->current);
    tesk_destroy_buffer(s->last_patch);
    tesk_free(s);
}

void tesk_clear_undo_stack(undo_stack* s) {
    if (!s) return;
    for (tbuffer* b : {s->redo, s->undo, s->current, s->last_patch}) {
        if (!b) continue;
        b->length = 0;
        b->position = 0;
    }
}
