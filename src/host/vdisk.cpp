// The virtual disk: a flat table of in-memory files, keyed by name and extension, that
// live for the whole run and open like host files.
#include "host.h"

#include <cstring>

tbuffer* vdisk_file[VDISK_MAX_FILES];
int32_t vdisk_files = 0;

tbuffer* tesk_fopen_vdisk(const char* path, const char* mode) {
    if (!path || !mode) return nullptr;
    char name[1024], extension[1024];
    tesk_split_filename(path, nullptr, name, extension);
    // A key cut to fit would alias another file; an empty one names none.
    size_t name_length = strlen(name), length = name_length + strlen(extension);
    if (length == 0 || length >= sizeof(tbuffer::name)) return nullptr;
    char key[sizeof(tbuffer::name)];
    memcpy(key, name, name_length);
    memcpy(key + name_length, extension, length - name_length + 1);

    for (int32_t i = 0; i < vdisk_files; i++) {
        tbuffer* f = vdisk_file[i];
        if (strcmp(f->name, key) != 0) continue;
        if (mode[0] == 'r') {
            f->position = 0;
            return f;
        }
        if (mode[0] == 'w') {
            f->length = 0;
            f->position = 0;
            return f;
        }
        return nullptr;
    }
    if (mode[0] != 'w' || vdisk_files >= VDISK_MAX_FILES) return nullptr;
    tbuffer* f = tesk_create_buffer(0);
    if (!f) return nullptr;
    f->vdisk = 1;
    memcpy(f->name, key, length + 1);
    vdisk_file[vdisk_files++] = f;
    return f;
}

int vdisk_file_owned(const tbuffer* stream) {
    if (!stream) return 0;
    for (int32_t i = 0; i < vdisk_files; i++)
        if (vdisk_file[i] == stream) return 1;
    return 0;
}
