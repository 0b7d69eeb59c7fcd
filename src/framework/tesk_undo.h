// The undo stack: the newest snapshot of an object whole, and older and undone ones as
// byte-level patches against their neighbours.
#pragma once

#include <cstdint>

struct tbuffer;

struct undo_stack {
    tbuffer* redo;
    tbuffer* undo;
    tbuffer* current;
    tbuffer* last_patch;
    int32_t tail;
};

undo_stack* tesk_create_undo_stack();
void tesk_destroy_undo_stack(undo_stack* stack);
void tesk_clear_undo_stack(undo_stack* stack);
