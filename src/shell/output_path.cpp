// The folders and names of files that a running cartridge writes (captures, logs), and
// the hooks through which the console's printh reaches them, the console paths and the
// status line.
#include "shell.h"
#include "host.h"

#include <cstdio>
#include <cstring>
#include <string>

char* prefix_with_file_output_path(const char* name, char* out) {
    char folder[1024];
    tesk_prefix_with_appdata_path("", folder);
    size_t n = strlen(folder);
    snprintf(folder + n, sizeof folder - n, "appdata");
    tesk_mkdir(folder);
    n = strlen(folder);
    int written = snprintf(folder + n, sizeof folder - n, "/%s", get_embedded_cart_title());
    if (written < 0 || (size_t)written >= sizeof folder - n) folder[n] = 0;
    tesk_mkdir(folder);
    written = snprintf(out, 1024, "%s/%s", folder, name ? name : "");
    // Cut short, the path would name another file.
    if (written < 0 || written >= 1024) out[0] = 0;
    tesk_debugf("file output path: %s\n", out);
    return out;
}

namespace {

char* capture_folder_path(const char* name, int32_t to_output_folder, char* out) {
    return to_output_folder ? prefix_with_file_output_path(name, out)
                            : tesk_prefix_with_desktop_path(name, out);
}

} // namespace

char* output_capture_path(const char* extension, int32_t to_output_folder, char* out) {
    // The cartridge's own name is taken as it stands: it is never a format, so a "%" in
    // it is a plain character.
    if (qstate.output_file_name[0]) {
        std::string name = std::string(qstate.output_file_name) + "." + extension;
        return capture_folder_path(name.c_str(), to_output_folder, out);
    }
    std::string base = get_output_file_name_base();
    for (int32_t n = 0;; n++) {
        std::string name = base + "_" + std::to_string(n) + "." + extension;
        capture_folder_path(name.c_str(), to_output_folder, out);
        if (!out[0] || !tesk_file_exists(out) || n == INT32_MAX) return out;
    }
}

int32_t write_file_replacing(const char* path, int32_t (*writer)(const char* path, void* context),
                             void* context) {
    if (!path || !path[0]) return 1;
    std::string temporary = std::string(path) + ".part";
    int32_t result = writer(temporary.c_str(), context);
    if (result == 0 && rename(temporary.c_str(), path) != 0) result = 1;
    if (result != 0) remove(temporary.c_str());
    return result;
}

namespace {

// The folder, then the name: a path that would be cut short is refused, since it would
// name another file.
int32_t output_file_path(const char* name, char* out, int32_t size, int32_t to_desktop) {
    char folder[1024];
    if (to_desktop)
        tesk_prefix_with_desktop_path("", folder);
    else
        prefix_with_file_output_path("", folder);
    size_t need = strlen(folder) + strlen(name);
    if (size <= 0 || need + 1 > (size_t)size || strlen(folder) + 1 >= sizeof folder) return 1;
    return snprintf(out, (size_t)size, "%s%s", folder, name) < size ? 0 : 1;
}

int32_t console_path_length() {
    return (int32_t)(strlen(qstore.root_path) + strlen(qstore.current_folder));
}

} // namespace

void install_printh_hooks() {
    output_file_path_hook = output_file_path;
    console_path_length_hook = console_path_length;
    show_message_hook = [](const char* text, int32_t milliseconds) { show_message(text, milliseconds); };
}
