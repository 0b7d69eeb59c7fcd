// The files of a package beside its data file: programs and other bytes, the extra file,
// the SDL2 framework of the macOS bundle and its property list, and the names they take.
#include "tools.h"
#include "host.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

// "could not write" names the file, not the folders above it.
void report_unwritten(const char* path) {
    char line[1100];
    // snprintf cuts an overlong name short instead of writing past line.
    snprintf(line, sizeof line, "could not write %s", tesk_get_filename_without_path(path));
    qubi_print(line);
}

} // namespace

// Returns 0 for an empty name, a leading slash or backslash, a drive form such as "C:x", or any
// part that is exactly "..". Parts are split at either kind of slash, so "a\..\b" gives 0 while
// "a/..b" gives 1.
int32_t is_contained_name(const char* name) {
    if (!name || !name[0]) return 0;
    if (name[0] == '/' || name[0] == '\\' || (name[1] == ':')) return 0;
    const char* part = name;
    while (true) {
        size_t n = strcspn(part, "/\\");
        if (n == 2 && part[0] == '.' && part[1] == '.') return 0;
        // part[n] is either the terminator or a slash. Stepping past the slash may land on an
        // empty part, which is accepted; "a//b" and "a/" give 1.
        if (!part[n]) return 1;
        part += n + 1;
    }
}

// Each character outside letters, digits, '-', '_', space and a non-leading '.' becomes '_', one
// for one, and the copy stops at size-1 characters. "../x" becomes "_._x", and a null name gives
// "".
void make_safe_file_name(const char* name, char* out, size_t size) {
    if (!out || size == 0) return;
    size_t n = 0;
    for (const char* p = name ? name : ""; *p && n + 1 < size; p++) {
        char c = *p;
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || c == ' ' || (c == '.' && n > 0);
        out[n++] = keep ? c : '_';
    }
    out[n] = 0;
}

// Returns 0 on success, or 1 after printing the file's name. A stream with a length of 0 or below
// writes an empty file, and a null stream writes the five bytes "empty".
int32_t save_binary_file(const char* path, tbuffer* stream) {
    tbuffer* out = tesk_fopen(path, "wb");
    if (!out) {
        report_unwritten(path);
        return 1;
    }
    bool ok;
    if (stream)
        ok = stream->length <= 0 ||
             tesk_fwrite(stream->data, 1, (size_t)stream->length, out) == (size_t)stream->length;
    else
        ok = tesk_fwrite("empty", 1, 5, out) == 5;
    // The result of fclose counts as well, so a write that fails when the file is closed is still
    // reported.
    ok = tesk_fclose(out) == 0 && ok;
    if (!ok) report_unwritten(path);
    return ok ? 0 : 1;
}

// Silently skips a null, empty or outside name and a file that cannot be loaded. The copy takes
// only the last part of the name, made safe, and goes directly in folder.
void save_extras(const char* folder, const char* name) {
    if (!name || !name[0] || !is_contained_name(name)) return;
    std::string source = std::string(qstore.root_path) + qstore.current_folder + name;
    tbuffer* file = tesk_load_file(source.c_str());
    if (!file) return;
    char safe[256];
    make_safe_file_name(tesk_get_filename_without_path(name), safe, sizeof safe);
    if (safe[0]) save_binary_file((std::string(folder) + "/" + safe).c_str(), file);
    tesk_destroy_buffer(file);
}

// Items that have data become files and empty items become folders. Three passes write the tree at
// the top level, then again under Versions/A/ and Versions/Current/; only the top pass skips items
// whose names contain _CodeSignature.
void save_osx_framework(const char* folder, tbuffer* stream) {
    if (!stream || !folder) return;
    stream->position = 0;
    tpod* pod = tesk_load_pod_file(stream);
    if (!pod) return;
    std::string base = folder;
    for (const char* sub : {"Versions", "Versions/A", "Versions/Current"})
        tesk_mkdir((base + sub).c_str());

    const char* places[3] = {"", "Versions/A/", "Versions/Current/"};
    for (int32_t pass = 0; pass < 3; pass++)
        for (int32_t i = 0; i < pod->count; i++) {
            auto* item = static_cast<tbuffer*>(tpod_get_item(pod, i, TPOD_FILE));
            // A name needs at least two characters so that skipping its first two below stays
            // inside the string.
            if (!item || strlen(item->name) <= 1) continue;
            if (pass == 0 && strstr(item->name, "_CodeSignature")) continue;
            // Names begin with two characters such as "./" that are not part of the path.
            const char* name = item->name + 2;
            std::string trimmed = name;
            while (!trimmed.empty() && trimmed.back() == '/')
                trimmed.pop_back();
            // The names come from a data file: none may lead out of the framework folder.
            if (trimmed.empty() || !is_contained_name(trimmed.c_str())) continue;
            std::string path = base + places[pass] + trimmed;
            if (item->length > 0) {
                // Only files larger than 0x100000 bytes (1 MiB) get mode 0755; smaller files keep
                // the default mode.
                if (save_binary_file(path.c_str(), item) == 0 && item->length > 0x100000)
                    chmod(path.c_str(), 0755);
            } else {
                tesk_mkdir(path.c_str());
            }
        }
    tesk_destroy_pod(pod);
}

std::string plist_text(const char* name) {
    // &, < and > are escaped so that the name can sit inside the XML string elements.
    std::string n;
    for (const char* p = name ? name : ""; *p; p++) {
        switch (*p) {
        case '&': n += "&amp;"; break;
        case '<': n += "&lt;"; break;
        case '>': n += "&gt;"; break;
        default: n += *p;
        }
    }
    // The escaped name fills most of the keys, including the executable name, which must match the
    // program file build_osx writes to Contents/MacOS/.
    const std::pair<const char*, std::string> entries[] = {
        {"CFBundleExecutable", n},
        {"CFBundleGetInfoString", n},
        {"CFBundleIconFile", n + ".icns"},
        {"CFBundleIdentifier", "com.qubi6_author." + n},
        {"CFBundleInfoDictionaryVersion", "6.0"},
        {"CFBundleName", n},
        {"CFBundlePackageType", "APPL"},
        {"CFBundleShortVersionString", n},
        {"CFBundleSignature", "?\?\?\?"},
        {"CFBundleVersion", n},
        {"LSMinimumSystemVersion", "10.6"},
        {"NSHighResolutionCapable", "YES"},
        {"NSSupportsAutomaticGraphicsSwitching", "TRUE"},
    };
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
                       "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                       "<plist version=\"1.0\">\n"
                       "<dict>\n";
    for (const auto& [key, value] : entries)
        text += "\t<key>" + std::string(key) + "</key>\n\t<string>" + value + "</string>\n";
    text += "</dict>\n</plist>\n";
    return text;
}

// Returns 0 on success and 1 if opening, writing or closing fails; it prints nothing.
int32_t create_plist_file(const char* path, const char* name) {
    std::string text = plist_text(name);
    FILE* f = fopen(path, "wb");
    if (!f) return 1;
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = fclose(f) == 0 && ok;
    return ok ? 0 : 1;
}
