// Pods: numbered slots with stable numbers, O(1) add and delete through the order and
// positions permutation, destruction of items by type; pea pods and pod sets.
#include "tesk.h"

#include <cstring>

// Destroys items of types at TPOD_APPLICATION or above; while no hook is set such items are left
// alone.
static tesk_destroy_item_hook tesk_destroy_item_func = nullptr;

void tesk_set_destroy_item_func(tesk_destroy_item_hook hook) {
    tesk_destroy_item_func = hook;
}

// Only logs: the caller carries on after a failed check.
static void assertion_failed(const char* what) {
    tesk_debugf("\nAssertion failed: %s\n", what);
}

// tesk_items_created counts live pods; tesk_destroy_pod takes it back down.
tpod* tesk_create_pod(int32_t capacity) {
    auto* pod = static_cast<tpod*>(tesk_calloc(sizeof(tpod)));
    if (!pod) return nullptr;
    tpod_set_size(pod, capacity);
    tesk_items_created++;
    return pod;
}

// All records share one block, with items[i] pointing at record i and items[0] at the block's
// start, which tesk_destroy_pod frees. Records start free, tpod_get_free_item hands them out, and
// the pod never grows past records.
tpod* tesk_create_pea_pod(int32_t records, int32_t record_size) {
    if (records < 0 || record_size < 0) return nullptr;
    uint64_t bytes = (uint64_t)records * (uint64_t)record_size;
    if (bytes > TMEM_LIMIT) return nullptr;
    auto* block = static_cast<uint8_t*>(tesk_malloc((uint32_t)bytes));
    if (!block) return nullptr;
    tpod* pod = tesk_create_pod(records);
    if (!pod || pod->capacity < records) {
        tesk_destroy_pod(pod);
        tesk_free(block);
        return nullptr;
    }
    for (int32_t i = 0; i < records; i++)
        pod->items[i] = block + (size_t)i * (size_t)record_size;
    if (records == 0) tesk_free(block); // no record holds it
    pod->pea = 1;
    pod->record_size = record_size;
    return pod;
}

template <typename T> static bool grow(T*& array, int32_t n) {
    auto* grown = static_cast<T*>(tesk_realloc(array, (int32_t)(sizeof(T) * (size_t)n)));
    if (!grown) return false;
    array = grown;
    return true;
}

// Only grows. Across all slots, order lists the count slots in use first, then the free ones in
// the order they will be handed out, and positions is its inverse; new slots join as free with
// order[i] = positions[i] = i. If any array fails to grow, capacity stays as it was.
void tpod_set_size(tpod* pod, int32_t capacity) {
    if (!pod || pod->capacity >= capacity) return;
    // Arrays of pointers and ints stay within the allocator's limit.
    if ((uint64_t)capacity * sizeof(void*) > TMEM_LIMIT) return;
    if (!grow(pod->items, capacity) || !grow(pod->types, capacity) || !grow(pod->order, capacity) ||
        !grow(pod->positions, capacity))
        return; // the arrays that grew are simply larger than needed
    for (int32_t i = pod->capacity; i < capacity; i++) {
        pod->items[i] = nullptr;
        pod->types[i] = TPOD_FREE;
        pod->order[i] = i;
        pod->positions[i] = i;
    }
    pod->capacity = capacity;
}

// Room for one more slot: a pea pod never grows.
static bool make_room(tpod* pod) {
    if (pod->count < pod->capacity) return true;
    if (pod->pea) return false;
    // Each growth adds half the capacity plus 8 slots: 0 becomes 8, 8 becomes 20, 20 becomes 38.
    tpod_set_size(pod, pod->capacity + pod->capacity / 2 + 8);
    return pod->count < pod->capacity;
}

int32_t tpod_add_item(tpod* pod, int32_t type, void* item) {
    if (!pod) return -1;
    if (type == TPOD_FREE) assertion_failed("Bad tpod_add_item type");
    if (!item) assertion_failed("Bad tpod_add_item");
    if (!make_room(pod)) return -1;
    // The slot is the first free one in order, so the most recently deleted slot is reused first;
    // its number stays valid until it is deleted.
    int32_t slot = pod->order[pod->count++];
    pod->items[slot] = item;
    pod->types[slot] = type;
    return slot;
}

int32_t tpod_get_free_item(tpod* pod) {
    if (!pod || !make_room(pod)) return -1;
    // items[slot] is left as it is; in a pea pod that is the slot's record.
    int32_t slot = pod->order[pod->count++];
    pod->types[slot] = TPOD_RECORD;
    return slot;
}

void* tpod_get_item(tpod* pod, int32_t slot, int32_t type) {
    if (!pod || slot < 0 || slot >= pod->count) return nullptr;
    // A type of 0 accepts any type.
    if (type != 0 && pod->types[slot] != type) return nullptr;
    return pod->items[slot];
}

// Works out the slot from the record's offset in the block: with record_size 16, a record 48 bytes
// past items[0] is slot 3.
int32_t tpod_get_item_index(tpod* pod, void* record) {
    if (!pod || !pod->pea || pod->record_size <= 0 || pod->capacity <= 0) return -1;
    return (int32_t)((static_cast<uint8_t*>(record) - static_cast<uint8_t*>(pod->items[0])) /
                     pod->record_size);
}

static void destroy_item(void* item, int32_t type) {
    switch (type) {
    case TPOD_BLOCK: tesk_free(item); break;
    case TPOD_MODEL: tesk_destroy_model(static_cast<tmodel*>(item)); break;
    case TPOD_MATERIAL: tesk_destroy_material(static_cast<tmaterial*>(item)); break;
    case TPOD_ANIM: tesk_destroy_anim(static_cast<tanim*>(item)); break;
    case TPOD_POD: tesk_destroy_pod(static_cast<tpod*>(item)); break;
    case TPOD_BITMAP: tesk_destroy_bitmap(static_cast<tbitmap*>(item)); break;
    case TPOD_PALETTE: tesk_destroy_palette(static_cast<tpalette*>(item)); break;
    case TPOD_SOUND: tesk_destroy_sound(static_cast<tsound*>(item)); break;
    case TPOD_VOXMAP: tesk_destroy_voxmap(static_cast<tvoxmap*>(item)); break;
    case TPOD_SYNTH: tesk_destroy_synth(static_cast<tsynth*>(item)); break;
    case TPOD_FILE: tesk_fclose(static_cast<tbuffer*>(item)); break;
    default:
        if (type >= TPOD_APPLICATION && tesk_destroy_item_func) tesk_destroy_item_func(item, type);
        break;
    }
}

// Frees the slot without destroying its item: it trades places in order with the last slot in use
// and becomes the first free one. With slots 0, 1, 2 in use, deleting 0 makes order 2, 1, 0 with
// count 2, so the next add gets slot 0 back. items[slot] keeps its old pointer.
void tpod_delete_item_soft(tpod* pod, int32_t slot) {
    if (!pod || slot < 0 || slot >= pod->capacity || pod->types[slot] == TPOD_FREE) return;
    pod->types[slot] = TPOD_FREE;
    pod->count--;
    int32_t p = pod->positions[slot];
    int32_t last = pod->order[pod->count];
    pod->order[p] = last;
    pod->positions[last] = p;
    pod->order[pod->count] = slot;
    pod->positions[slot] = pod->count;
}

void tpod_delete_item(tpod* pod, int32_t slot) {
    if (!pod || slot < 0 || slot >= pod->capacity || pod->types[slot] == TPOD_FREE) return;
    // Pea records live in the shared block and are never destroyed one by one.
    if (!pod->pea) destroy_item(pod->items[slot], pod->types[slot]);
    tpod_delete_item_soft(pod, slot);
}

static void delete_all(tpod* pod) {
    // Deleting from the back of order makes each swap a swap with itself; n bounds the loop to the
    // starting count. Afterwards every slot is free and the permutation is back to identity.
    for (int32_t n = pod->count; n > 0 && pod->count > 0; n--)
        tpod_delete_item(pod, pod->order[pod->count - 1]);
    for (int32_t i = 0; i < pod->capacity; i++) {
        pod->types[i] = TPOD_FREE;
        pod->order[i] = i;
        pod->positions[i] = i;
    }
    pod->count = 0;
}

void tpod_clear(tpod* pod) {
    if (pod) delete_all(pod);
}

void tesk_destroy_pod(tpod* pod) {
    if (!pod) return;
    if (pod->pea) {
        if (pod->capacity > 0) tesk_free(pod->items[0]);
    } else {
        delete_all(pod);
        if (pod->count != 0) tesk_debug("tesk_destroy_pod: tpod->items != 0\n");
    }
    tesk_free(pod->items);
    tesk_free(pod->types);
    tesk_free(pod->order);
    tesk_free(pod->positions);
    tesk_free(pod);
    tesk_items_created--;
}

void* tpod_first(tpod* pod) {
    // Walks the in-use records of a pea pod from the back of order to its front, tpod_next giving
    // null after the front; a delete during the walk reorders it.
    if (!pod || !pod->pea || pod->count <= 0) return nullptr;
    return pod->items[pod->order[pod->count - 1]];
}

void* tpod_next(tpod* pod, void* record) {
    int32_t slot = tpod_get_item_index(pod, record);
    if (slot < 0 || slot >= pod->capacity) return nullptr;
    int32_t p = pod->positions[slot];
    return p <= 0 ? nullptr : pod->items[pod->order[p - 1]];
}

void tpod_set_init(tpod_set set) {
    for (int i = 0; i < 256; i++)
        set[i] = nullptr;
}

// Destroys each of the 256 pods; tesk_destroy_pod skips null entries.
void tpod_set_clear(tpod_set set) {
    for (int i = 0; i < 256; i++) {
        tesk_destroy_pod(set[i]);
        set[i] = nullptr;
    }
}
