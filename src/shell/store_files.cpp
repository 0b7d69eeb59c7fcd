// The files behind a running cartridge's reload and cstore with a file name: a packaged
// cartridge's sandboxed store file, or a file of the cartridge's choosing kept inside the
// store folder.
#include "serial.h"
#include "shell.h"

#include <cstring>

namespace {

// The store folder's file for a name the cartridge chose, into out (1024 bytes); null
// when the name would reach outside the folder.
const char* chosen_store_file(const char* name, char* out) {
    if (name[0] == '/') name++;
    if (name[0] == '/' || strstr(name, "..")) return nullptr;
    return qubi6_prefix_with_cstore_path(name, "", out);
}

int32_t reload_from_file(const char* name, int32_t dest, int32_t src, int32_t len) {
    char path[1024];
    const char* base = nullptr;
    if (const embedded_cart_entry* e = get_embedded_cart_hash_for_filename(name, 1)) {
        tesk_strlcpy(path, get_sandboxed_cstore_filename(e->hash), sizeof path);
        if (tbuffer* f = tesk_fopen(path, "r")) {
            tesk_fclose(f);
            base = e->name;
        } else {
            tesk_debugf("sandboxed_cstore file not found: %s\n", path);
            tesk_debugf("  --> using internal file: %s\n", e->name);
            tesk_strlcpy(path, e->name, sizeof path);
        }
    } else if (!chosen_store_file(name, path)) {
        return -1;
    }
    return reload_cart_partial(path, dest, src, len, base) == 0 ? 0 : 1;
}

int32_t cstore_to_file(const char* name, int32_t dest, int32_t src, int32_t len) {
    char path[1024];
    int32_t also_working = 0, sandboxed = 1;
    if (!name) {
        // The running cartridge's own store file, also written into the working cartridge.
        if (!qstore.saved_hash[0]) return 1;
        tesk_strlcpy(path, get_sandboxed_cstore_filename(qstore.saved_hash), sizeof path);
        also_working = 1;
    } else if (const embedded_cart_entry* e = get_embedded_cart_hash_for_filename(name, 1)) {
        tesk_strlcpy(path, get_sandboxed_cstore_filename(e->hash), sizeof path);
    } else {
        if (!chosen_store_file(name, path)) return -1;
        sandboxed = 0;
    }
    return cstore_cart_partial(path, dest, src, len, also_working, sandboxed) == 0 ? 0 : 1;
}

} // namespace

void install_store_file_hooks() {
    reload_file_hook = reload_from_file;
    cstore_file_hook = cstore_to_file;
}
