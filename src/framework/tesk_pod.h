// Pods: the framework's typed item containers, pea pods and pod sets, and the pod file
// format they are stored in.
#pragma once

#include <cstdint>

struct tbuffer;

enum tpod_item_type : int32_t {
    TPOD_FREE = 0,
    TPOD_RECORD = 1,
    TPOD_BLOCK = 2,
    TPOD_POD = 3,
    TPOD_BITMAP = 4,
    TPOD_PALETTE = 5,
    TPOD_MODEL = 6,
    TPOD_MATERIAL = 7,
    TPOD_ANIM = 8,
    TPOD_SOUND = 9,
    TPOD_VOXMAP = 10,
    TPOD_SYNTH = 11,
    TPOD_FILE = 12,
    TPOD_APPLICATION = 100,
};

// A material is kept as its 96-byte record.
constexpr uint32_t TPOD_MATERIAL_SIZE = 96;

struct tpod {
    void** items;
    int32_t* types;
    // A permutation of the slots: the first `count` are in use, the rest free, next free first.
    int32_t* order;
    int32_t* positions;
    int32_t count;
    int32_t capacity;
    int32_t pea;
    int32_t record_size;
    char name[32];
};

typedef tpod* tpod_set[256];

typedef void (*tesk_destroy_item_hook)(void* item, int32_t type);
typedef int (*tesk_load_item_hook)(tbuffer* stream, tpod* pod, uint32_t tag);
typedef void (*tesk_save_item_hook)(tbuffer* stream, tpod* pod, int32_t slot);

tpod* tesk_create_pod(int32_t capacity);
tpod* tesk_create_pea_pod(int32_t records, int32_t record_size);
void tpod_set_size(tpod* pod, int32_t capacity);
int32_t tpod_add_item(tpod* pod, int32_t type, void* item);
int32_t tpod_get_free_item(tpod* pod);
void* tpod_get_item(tpod* pod, int32_t slot, int32_t type);
int32_t tpod_get_item_index(tpod* pod, void* record);
void tpod_delete_item(tpod* pod, int32_t slot);
void tpod_delete_item_soft(tpod* pod, int32_t slot);
void tpod_clear(tpod* pod);
void tesk_destroy_pod(tpod* pod);
void* tpod_first(tpod* pod);
void* tpod_next(tpod* pod, void* record);
void tesk_set_destroy_item_func(tesk_destroy_item_hook hook);
void tpod_set_init(tpod_set set);
void tpod_set_clear(tpod_set set);

// ---- pod files ----

tpod* tesk_load_pod_file(tbuffer* stream);
int tesk_save_pod_file(tpod* pod, tbuffer* stream);
tpod* tesk_load_pod(const char* path);
// Non-zero when the file cannot be written.
int tesk_save_pod(const char* path, tpod* pod);
int tesk_load_pod_set(const char* path, tpod_set set);
int tesk_load_pod_set_from_memory(const uint8_t* block, int32_t length, tpod_set set);
int tesk_save_pod_set(const char* path, tpod_set set);
int tesk_load_pod_set_from_text_file(const char* path, tpod_set set);
uint32_t tesk_fwrite_lz4(const void* data, uint32_t length, tbuffer* stream);
// Returns 0, or 1 when the block is damaged or does not fit the bytes left.
int tesk_fread_lz4(void* destination, uint32_t length, tbuffer* stream);
void tesk_set_load_item_func(tesk_load_item_hook hook);
void tesk_set_save_item_func(tesk_save_item_hook hook);
