// File items for the pods and data files that tests build: named bytes, and a pod
// serialised into an item.
#pragma once

#include "tesk.h"

#include <cstring>

inline tbuffer* named_buffer(const char* name, const void* data, int32_t length) {
    tbuffer* f = tesk_create_buffer((uint32_t)(length > 0 ? length : 1));
    if (length > 0) memcpy(f->data, data, (size_t)length);
    f->length = length;
    tesk_strlcpy(f->name, name, sizeof f->name);
    return f;
}

// Frees the pod.
inline tbuffer* pod_buffer(tpod* pod) {
    tbuffer* out = tesk_create_buffer(256);
    tesk_save_pod_file(pod, out);
    tesk_destroy_pod(pod);
    out->position = 0;
    return out;
}
