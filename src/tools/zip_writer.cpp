// The packager's zip writer on minizip: entries with Unix attributes and the version made
// by Unix, the two one-shot flags, folder trees, and archives that replace the old one
// only once complete.
#include "tools.h"
#include "host.h"

#include <zip.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>

namespace {

// One-shot flags: the next call to zip_add_mem_to_archive_file_in_place reads and clears both,
// even when it then fails.
bool executable_next = false;
bool force_new_next = false;

bool file_exists(const char* path) {
    struct stat info;
    return stat(path, &info) == 0;
}

void set_entry_time(zip_fileinfo& info) {
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    info.tmz_date.tm_sec = (uInt)local.tm_sec;
    info.tmz_date.tm_min = (uInt)local.tm_min;
    info.tmz_date.tm_hour = (uInt)local.tm_hour;
    info.tmz_date.tm_mday = (uInt)local.tm_mday;
    info.tmz_date.tm_mon = (uInt)local.tm_mon;
    // tm_year counts years from 1900, so 1900 is added to get the full year.
    info.tmz_date.tm_year = (uInt)local.tm_year + 1900;
}

// An archive with no entries: only the end record.
int32_t write_empty_archive(const char* path) {
    // Creating the archive uses up a pending force-new request.
    force_new_next = false;
    zipFile zip = zipOpen64(path, APPEND_STATUS_CREATE);
    if (!zip) return 1;
    return zipClose(zip, nullptr) == ZIP_OK ? 0 : 1;
}

} // namespace

void mz_set_executable_bit_on_next_file() {
    executable_next = true;
}

void mz_set_force_create_new_file() {
    force_new_next = true;
}

int32_t zip_add_mem_to_archive_file_in_place(const char* path, const char* name, const void* data,
                                             size_t size, int32_t level) {
    bool executable = executable_next;
    executable_next = false;
    // Forced or absent archives are created from scratch; otherwise the entry is appended to the
    // existing one.
    int mode = force_new_next || !file_exists(path) ? APPEND_STATUS_CREATE : APPEND_STATUS_ADDINZIP;
    force_new_next = false;
    // A missing or empty name is rejected, which also keeps name[length - 1] in range. Sizes above
    // 32 bits are rejected because the write takes an unsigned count.
    if (!name || !name[0] || size > 0xffffffffu) return 1;

    size_t length = strlen(name);
    bool folder = name[length - 1] == '/';
    zip_fileinfo info{};
    set_entry_time(info);
    info.external_fa = folder       ? ZIP_ATTRIBUTES_FOLDER | ZIP_DOS_FOLDER
                       : executable ? ZIP_ATTRIBUTES_PROGRAM
                                    : ZIP_ATTRIBUTES_FILE;

    zipFile zip = zipOpen64(path, mode);
    if (!zip) return 1;
    // Empty entries (folders among them) are stored; everything else deflated.
    int method = size > 0 ? Z_DEFLATED : 0;
    int ok = zipOpenNewFileInZip4_64(zip, name, &info, nullptr, 0, nullptr, 0, nullptr, method,
                                     size > 0 ? level : 0, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                     nullptr, 0, ZIP_VERSION_MADE_BY, 0, 0) == ZIP_OK;
    if (ok && size > 0) ok = zipWriteInFileInZip(zip, data, (unsigned)size) == ZIP_OK;
    if (ok) ok = zipCloseFileInZip(zip) == ZIP_OK;
    // The archive is closed even when the entry failed, and the call succeeds only when both steps
    // did.
    ok = zipClose(zip, nullptr) == ZIP_OK && ok;
    return ok ? 0 : 1;
}

int32_t add_to_zip_file(const char* path, const char* folder, const char* prefix, int32_t depth) {
    // Nested folders are cut off past ZIP_MAX_DEPTH levels. An entry that fails sets the result to
    // 1, but the rest of the folder is still added.
    if (depth > ZIP_MAX_DEPTH) return 1;
    tfind find;
    // A folder the listing cannot hold would list nothing, and the archive would lack it.
    if (strlen(folder) >= sizeof find.path) return 1;
    std::string base = folder;
    if (base.empty() || base.back() != '/') base += '/';

    int32_t result = 0;
    for (int found = tesk_find_first(folder, "*", &find, -1); found == 0; found = tesk_find_next(&find)) {
        const char* name = find.name;
        // Names starting with '.' are skipped, including "." and ".." and hidden files.
        if (name[0] == '.') continue;
        std::string source = base + name;
        std::string entry = std::string(prefix) + name;
        if (find.mode & TFIND_FOLDER) {
            entry += '/';
            // The folder's own entry is written before its contents.
            result |= zip_add_mem_to_archive_file_in_place(path, entry.c_str(), nullptr, 0, 9);
            result |= add_to_zip_file(path, source.c_str(), entry.c_str(), depth + 1);
            continue;
        }
        tbuffer* file = tesk_load_file(source.c_str());
        if (!file) {
            printf("** export error: couldn't read: %s\n", source.c_str());
            result = 1;
            continue;
        }
        // Files with no dot, or with ".exe" in the name, are marked executable: "game" and
        // "game.exe" are, "game.txt" is not.
        if (!strchr(name, '.') || strstr(name, ".exe")) mz_set_executable_bit_on_next_file();
        result |=
            zip_add_mem_to_archive_file_in_place(path, entry.c_str(), file->data, (size_t)file->length, 9);
        tesk_destroy_buffer(file);
    }
    tesk_find_close(&find);
    return result;
}

int32_t generate_zip_file(const char* path, const char* folder, const char* prefix) {
    // Building under a ".part" name and renaming it last means the old archive at path is replaced
    // only by a complete one; on any failure the partial file is removed.
    std::string temporary = std::string(path) + ".part";
    // The first entry then recreates the ".part" file instead of appending to one left from an
    // earlier run.
    mz_set_force_create_new_file();
    int32_t result = add_to_zip_file(temporary.c_str(), folder, prefix, 0);
    // An empty folder added nothing, and left the flag unused.
    if (result == 0 && force_new_next) result = write_empty_archive(temporary.c_str());
    force_new_next = false;
    if (result == 0 && rename(temporary.c_str(), path) == 0) return 0;
    remove(temporary.c_str());
    return 1;
}
