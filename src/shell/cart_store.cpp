// The cartridge store (reload and cstore through cartridge files, sandboxed store files),
// the table of embedded cartridges and the console's path helpers.
#include "shell.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// gscf_buffer is the shared result buffer of get_sandboxed_cstore_filename, and rthf_buffer that
// of resolve_to_host_filename. Each call overwrites its buffer, so a caller must copy the result
// before calling again.
char gscf_buffer[1024];
char rthf_buffer[1024];
// Only the first embedded_carts entries are valid; mount_embedded_cart fills them in order.
embedded_cart_entry hash_to_filename[EMBEDDED_CART_MAX];
int32_t embedded_carts = 0;

const char* get_sandboxed_cstore_filename(const char* hash) {
    gscf_buffer[0] = 0;
    char name[1024];
    snprintf(name, sizeof name, "cstore/__%s.q6", hash ? hash : "");
    tesk_prefix_with_appdata_path(name, gscf_buffer);
    return gscf_buffer;
}

// A name taken from a cartridge stays below the store folder: no absolute name and no
// ".." component.
static bool is_contained_name(const char* name) {
    if (!name || name[0] == '/' || name[0] == '\\') return false;
    const char* p = name;
    while (*p) {
        size_t n = strcspn(p, "/\\");
        // Components are the runs between '/' or '\'. Only a component that is exactly ".." is
        // refused, so "saves/../x" fails while "a..b" and "..." pass.
        if (n == 2 && p[0] == '.' && p[1] == '.') return false;
        p += n;
        if (*p) p++;
    }
    return true;
}

char* qubi6_prefix_with_cstore_path(const char* name, const char* prefix, char* out) {
    out[0] = 0;
    char joined[1024];
    int n = snprintf(joined, sizeof joined, "%s%s", prefix ? prefix : "", name ? name : "");
    // The check runs on prefix and name joined together. A joined name that is too long, or that
    // escapes the folder, gives null and leaves out empty.
    if (n < 0 || n >= (int)sizeof joined || !is_contained_name(joined)) return nullptr;
    char relative[1024];
    n = snprintf(relative, sizeof relative, "cstore/%s", joined);
    if (n < 0 || n >= (int)sizeof relative) return nullptr;
    return tesk_prefix_with_appdata_path(relative, out);
}

int32_t reload_cart_partial(const char* path, int32_t dest, int32_t src, int32_t count, const char* base) {
    if (!path) return 1;
    // Only a change of store file resets the timing. For example, a countdown of 10 gives a wait
    // of 20, a countdown of 0 gives 30, and a countdown of 40 gives -10, which is clamped to 2.
    if (strcmp(path, qstate.last_store_file_name) != 0) {
        tesk_strlcpy(qstate.last_store_file_name, path, sizeof qstate.last_store_file_name);
        qstate.load_wait = std::clamp(30 - qstate.reload_countdown, 2, 30);
        qstate.reload_countdown = 150;
    }
    qubi6_cart* file = load_qubi6_cart_any_format(path);
    if (!file) return 1;
    // A store file holds only the bytes a cartridge stored, marked in its change mask; the
    // rest are the packaged cartridge's own, not the zeros of a blank cartridge.
    qubi6_cart* under = base ? load_qubi6_cart_any_format(base) : nullptr;
    for (int32_t i = 0; i < count; i++) {
        // Addresses wrap at 0x10000: src 0xfffe with count 4 reads 0xfffe, 0xffff, 0 and 1.
        int32_t a = (src + i) & 0xffff;
        // The change mask has one bit per byte: address 0x13 is bit 3 of mask byte 2. Addresses at
        // or above 0x4300 always come from the file, and so does every byte when no base was
        // given.
        bool stored = a >= 0x4300 || (file->change_mask[a >> 3] & (1 << (a & 7)));
        qubi6_poke(&qstate, qstate.ram_cart, (dest + i) & 0xffff,
                   qubi6_peek(nullptr, stored || !under ? file : under, a));
    }
    tesk_destroy_qubi6_cart(under);
    tesk_destroy_qubi6_cart(file);
    return 0;
}

void reset_cstore_rate_limit() {
    // Emptying the list lets cstore_cart_partial accept new paths again, since the limit counts
    // paths in this list.
    qstore.cstore_list[0] = 0;
}

int32_t cstore_cart_partial(const char* path, int32_t dest, int32_t src, int32_t count, int32_t also_working,
                            int32_t sandboxed) {
    if (!path) return 2;
    char entry[1100];
    // Each path is kept as "|path", so the count of '|' characters is the number of paths already
    // written.
    snprintf(entry, sizeof entry, "|%s", path);
    if (!strstr(qstore.cstore_list, entry)) {
        int32_t entries =
            (int32_t)std::count(qstore.cstore_list, qstore.cstore_list + strlen(qstore.cstore_list), '|');
        // The list is bounded by its buffer as well as by the count.
        if (entries >= 64 || strlen(qstore.cstore_list) + strlen(entry) >= sizeof qstore.cstore_list)
            return 3;
        strcat(qstore.cstore_list, entry);
    }
    tesk_strlcpy(qstate.last_store_file_name, path, sizeof qstate.last_store_file_name);
    // Unlike reload_cart_partial, a store always sets the wait to 30, whether or not the file
    // changed.
    qstate.load_wait = 30;

    qubi6_cart* target = load_qubi6_cart_any_format(path);
    // A missing file starts from a new cartridge. For a sandboxed store its change mask is
    // cleared, so only the bytes written below get marked.
    if (!target) {
        target = tesk_create_qubi6_cart();
        if (!target) return 2;
        if (sandboxed) memset(target->change_mask, 0, sizeof target->change_mask);
    }
    qubi6_cart* working = also_working ? qitem.cart : nullptr;
    for (int32_t i = 0; i < count; i++) {
        int32_t d = (dest + i) & 0xffff;
        int32_t b = qubi6_peek(&qstate, qstate.ram_cart, (src + i) & 0xffff);
        // Destinations at or above 0x4300 are skipped; the source address is still read first.
        if (d >= 0x4300) continue;
        qubi6_poke(nullptr, target, d, b);
        if (working) qubi6_poke(nullptr, working, d, b);
        // Marking each written byte makes reload_cart_partial take it from this file rather than
        // from the base cartridge.
        if (sandboxed) target->change_mask[d >> 3] |= (uint8_t)(1 << (d & 7));
    }
    int32_t result = write_cart_replacing(target, path, cart_writer_for_name(path));
    tesk_destroy_qubi6_cart(target);
    // The result is 0 on success, 2 when the cartridge can't be made or written, and 3 (above)
    // when the path limit is reached.
    return result ? 2 : 0;
}

// ---- embedded cartridges ----

void clear_embedded_carts() {
    // Only the count is reset; the entries are overwritten by later mounts.
    embedded_carts = 0;
}

void mount_embedded_cart(qubi6_cart* cart, const char* name) {
    if (!cart || !name || embedded_carts >= EMBEDDED_CART_MAX) return;
    // The entry is counted before the virtual-disk write, so a mount whose file fails to open
    // still stays in the table.
    embedded_cart_entry& e = hash_to_filename[embedded_carts++];
    tesk_strlcpy(e.name, name, sizeof e.name);
    hash_cart(cart, e.hash);
    tesk_debugf("mount_embedded_cart: %s (%d chars) %s\n", e.name, (int)strlen(cart->code), e.hash);
    tbuffer* stream = tesk_fopen_vdisk(e.name, "w");
    if (!stream) {
        tesk_debugf("** mount_embedded_cart: failed to mount\n");
        return;
    }
    tesk_save_qubi6_cart_to_file(cart, stream, 0);
    tesk_fclose(stream);
}

const char* get_embedded_cart_filename_for_hash(const char* hash) {
    for (int32_t i = 0; hash && i < embedded_carts; i++)
        if (strcmp(hash_to_filename[i].hash, hash) == 0) return hash_to_filename[i].name;
    return nullptr;
}

const embedded_cart_entry* get_embedded_cart_hash_for_filename(const char* name, int32_t loose) {
    if (!name) return nullptr;
    char with_extension[1024], with_png[1024];
    // With loose matching, each entry is also compared with the name given the extension by
    // inject_q6_extention, and with that name plus ".png". The exact name is tried first for each
    // entry.
    inject_q6_extention(name, with_extension);
    int n = snprintf(with_png, sizeof with_png, "%s.png", with_extension);
    if (n < 0 || n >= (int)sizeof with_png) with_png[0] = 0;
    for (int32_t i = 0; i < embedded_carts; i++) {
        const char* entry = hash_to_filename[i].name;
        if (strcmp(entry, name) == 0) return &hash_to_filename[i];
        if (loose && (strcmp(entry, with_extension) == 0 || strcmp(entry, with_png) == 0))
            return &hash_to_filename[i];
    }
    return nullptr;
}

// ---- console paths ----

void normalise_qubi6_path(const char* src, char* dst) {
    char path[2048];
    if (!src) src = "";
    if (src[0] == '/')
        snprintf(path, sizeof path, "%s", src);
    else
        snprintf(path, sizeof path, "/%s%s", qstore.current_folder, src);
    if (strcmp(path, "/") == 0) {
        strcpy(dst, "/");
        return;
    }
    char result[1024] = "";
    size_t length = 0;
    const char* p = path;
    while (*p) {
        // Runs of slashes are skipped, so "//a///b" reads as "/a/b".
        p += strspn(p, "/");
        size_t n = strcspn(p, "/");
        if (n == 0) break;
        if (n == 1 && p[0] == '.') {
        } else if (n == 2 && p[0] == '.' && p[1] == '.') {
            // ".." drops the last component, and at the root it leaves the root: "/a/b/../c" gives
            // "/a/c", and "/../x" gives "/x".
            if (length > 1) {
                char* slash = strrchr(result, '/');
                length = slash ? (size_t)(slash - result) : 0;
                result[length] = 0;
            } else {
                length = 0;
                result[0] = 0;
            }
        } else {
            // A component is cut to 255 characters, and it is left out entirely when it would not
            // fit in the 1024-byte result.
            size_t take = std::min<size_t>(n, 255);
            if (length + 1 + take < sizeof result) {
                result[length++] = '/';
                memcpy(result + length, p, take);
                length += take;
                result[length] = 0;
            }
        }
        p += n;
    }
    tesk_strlcpy(dst, result, 1024);
}

const char* resolve_to_host_filename(const char* path) {
    // A non-empty path is normalised again, so that no ".." can reach above the root.
    char normal[1024] = "";
    if (path && path[0]) normalise_qubi6_path(path, normal);
    tesk_strlcpy(rthf_buffer, qstore.root_path, sizeof rthf_buffer);
    size_t n = strlen(rthf_buffer);
    // The root's last character is dropped, and the normalised path, which starts with '/', takes
    // its place: root "r/" with "/a/b" gives "r/a/b".
    if (n > 0) rthf_buffer[n - 1] = 0, n--;
    tesk_strlcpy(rthf_buffer + n, normal, sizeof rthf_buffer - n);
    return rthf_buffer;
}
