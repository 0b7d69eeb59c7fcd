// The folders of files that a running cartridge writes, and the hooks through which the
// console's printh reaches them, the console paths and the status line.
#include "shell.h"
#include "host.h"

#include <cstring>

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
