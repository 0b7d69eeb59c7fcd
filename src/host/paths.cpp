// Per-user paths (data folder, desktop, program and current folder), folder listing and
// the existence tests.
#include "host.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

constexpr size_t PATH_SIZE = 1024;

// A path setting counts as set when it begins with something other than a blank.
static bool setting_is_set(const char* setting) {
    return setting[0] != 0 && setting[0] != ' ';
}

// out = folder, a "/" when it lacks one, and the name. A path that does not fit the
// 1024-byte buffer comes out empty: cut short, it would name another file.
static char* join(const char* folder, const char* name, char* out) {
    size_t n = strlen(folder);
    const char* slash = n > 0 && folder[n - 1] == '/' ? "" : "/";
    int written = snprintf(out, PATH_SIZE, "%s%s%s", folder, slash, name);
    if (written < 0 || (size_t)written >= PATH_SIZE) out[0] = 0;
    return out;
}

char* tesk_prefix_with_appdata_path(const char* name, char* out) {
    if (setting_is_set(tconfig.home_path)) {
        tesk_mkdir(tconfig.home_path);
        return join(tconfig.home_path, name, out);
    }
    const char* home = getenv("HOME");
    if (!home || !*home) {
        snprintf(out, PATH_SIZE, "%s", name);
        return out;
    }
    char folder[PATH_SIZE];
    snprintf(folder, sizeof folder, "%s/.hollowmere", home);
    tesk_mkdir(folder);
    size_t n = strlen(folder);
    snprintf(folder + n, sizeof folder - n, "/%s", tesk_state.title);
    tesk_mkdir(folder);
    return join(folder, name, out);
}

char* tesk_prefix_with_desktop_path(const char* name, char* out) {
    if (setting_is_set(tconfig.desktop_path)) {
        tesk_mkdir(tconfig.desktop_path);
        return join(tconfig.desktop_path, name, out);
    }
    const char* home = getenv("HOME");
    if (!home || !*home) {
        snprintf(out, PATH_SIZE, "%s", name);
        return out;
    }
    snprintf(out, PATH_SIZE, "%s/Desktop/%s", home, name);
    return out;
}

char* tesk_prefix_with_program_path(const char* name, char* out) {
    char program[512];
    ssize_t n = readlink("/proc/self/exe", program, sizeof program - 1);
    program[n > 0 ? n : 0] = 0;
    if (n <= 0) {
        tesk_debug("** ERROR: tesk_prefix_with_program_path failed.\n");
        snprintf(program, sizeof program, "./");
    } else {
        char* slash = strrchr(program, '/');
        if (slash) slash[1] = 0;
    }
    snprintf(out, PATH_SIZE, "%s%s", program, name);
    return out;
}

char* tesk_prefix_with_current_path(const char* name, char* out) {
    char folder[PATH_SIZE];
    if (!getcwd(folder, sizeof folder)) {
        snprintf(out, PATH_SIZE, "%s", name);
        return out;
    }
    return join(folder, name, out);
}

int tesk_mkdir(const char* path) {
    return mkdir(path, 0755);
}
int tesk_remove(const char* path) {
    return remove(path);
}

// ---- folder listing ----

int tesk_find_first(const char* folder, const char* pattern, tfind* find, int32_t type_mask) {
    memset(find, 0, sizeof *find);
    const char* ext = pattern && pattern[0] == '*' ? pattern + 1 : "";
    // A folder or filter that does not fit the record lists nothing rather than
    // something else.
    if (strlen(folder) >= sizeof find->path || strlen(ext) >= sizeof find->ext) return 1;
    tesk_strlcpy(find->path, folder, sizeof find->path);
    tesk_strlcpy(find->ext, ext, sizeof find->ext);
    find->ext_len = (int32_t)strlen(find->ext);
    find->type_mask = type_mask;
    find->dir = opendir(folder);
    return tesk_find_next(find);
}

int tesk_find_next(tfind* find) {
    DIR* dir = static_cast<DIR*>(find->dir);
    if (!dir) return 1;
    while (dirent* entry = readdir(dir)) {
        tesk_strlcpy(find->name, entry->d_name, sizeof find->name);
        char path[PATH_SIZE + 256];
        snprintf(path, sizeof path, "%s/%s", find->path, find->name);
        struct stat info;
        if (stat(path, &info) == 0) {
            find->mode = (int32_t)info.st_mode;
            find->size = info.st_size > INT32_MAX ? INT32_MAX : (int32_t)info.st_size;
            find->mtime = (int32_t)info.st_mtime;
        } else {
            find->mode = find->size = find->mtime = 0;
        }
        size_t length = strlen(find->name);
        if (length < (size_t)find->ext_len) continue;
        if (find->ext_len && strcasecmp(find->name + length - find->ext_len, find->ext) != 0) continue;
        // The mask picks entry types; the permission bits beside them must not let a
        // folder through a mask that excludes folders.
        if ((find->mode & S_IFMT & find->type_mask) == 0) continue;
        return 0;
    }
    return 1;
}

void tesk_find_close(tfind* find) {
    if (find->dir) closedir(static_cast<DIR*>(find->dir));
    find->dir = nullptr;
}

int tesk_file_exists(const char* path) {
    tbuffer* f = tesk_fopen(path, "rb");
    if (!f) return 0;
    tesk_fclose(f);
    return 1;
}

int tesk_directory_exists(const char* path) {
    DIR* dir = opendir(path);
    if (!dir) return 0;
    bool any = readdir(dir) != nullptr;
    closedir(dir);
    return any ? 1 : 0;
}
