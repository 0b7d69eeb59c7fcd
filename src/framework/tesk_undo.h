// The undo stack: the newest snapshot of an object whole, and older and undone ones as
// byte-level patches against their neighbours.
#pragma once

#include <cstdint>

struct tbuffer;

struct undo_stack {
    tbuffer* redo;       // patches for redo, newest last, each followed by its int32 length
    tbuffer* undo;       // patches for undo, the same way
    tbuffer* current;    // the current snapshot, whole; empty before the first push
    tbuffer* last_patch; // the patch applied by the last undo or redo
    int32_t tail;        // bytes at the end of every snapshot that each patch keeps whole
};

undo_stack* tesk_create_undo_stack();
void tesk_destroy_undo_stack(undo_stack* stack);
void tesk_clear_undo_stack(undo_stack* stack);
// Takes over the snapshot (a memory stream). Returns 1 when a patch was recorded; a
// snapshot equal to the current one under the compare length (the first n bytes, or all
// but the last -n) is dropped.
int32_t tesk_push_undo_state(tbuffer* snapshot, undo_stack* stack, int32_t compare_length);
// The previous or next snapshot (owned by the stack), or null when there is none or the
// newest patch does not fit the current snapshot.
tbuffer* tesk_undo(undo_stack* stack);
tbuffer* tesk_redo(undo_stack* stack);
// A copy of the newest patch of a patch stream, which stays as it was; null when empty.
tbuffer* tesk_undo_peek_patch(tbuffer* stream);
// The patch that rebuilds target from source, as a new memory stream: L, P, S, the change
// mask, the changed bytes, the tail bytes and the tail size.
tbuffer* generate_patch(const tbuffer* source, const tbuffer* target, int32_t tail);
// The rebuilt target, or null when the patch's lengths do not fit it and the source.
tbuffer* apply_patch(const tbuffer* patch, const tbuffer* source);
