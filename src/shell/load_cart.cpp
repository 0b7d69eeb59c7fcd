// The shell's half of the cartridge's load call: which names may be loaded, reading the
// cartridge into the working cartridge, and the console lines that report it.
#include "shell.h"

#include <cstring>

namespace {

int32_t failure_report() {
    if (!qstate.running_cart) {
        if (qstate.cart_load_error == 1)
            qubi_print("could not load: future version");
        else if (qstate.cart_load_error == 2)
            qubi_print("could not load: code size > 64k");
        else
            qubi_print("could not load");
    }
    qstate.cart_load_error = 0;
    return -1;
}

bool is_clip_name(const char* name) {
    for (const char* clip : {"@clip", "@clip.q6", "@clip.png", "@clip.q6.png"})
        if (!strcmp(name, clip)) return true;
    return false;
}

} // namespace

int32_t load_named_cart(const char* name, char* previous, int32_t previous_size, int32_t* changed) {
    tesk_strlcpy(previous, qstore.file_name, (size_t)previous_size);
    *changed = 0;
    if (name[0] == '#') return 0;
    if (name[0] == '_' && name[1] == '_') return failure_report();
    // The player never has a dropped cartridge waiting.
    if (!strcmp(name, "@dropped")) return failure_report();
    if (is_clip_name(name) || !get_embedded_cart_hash_for_filename(name, 1)) return 0;
    if (load_working_cart(name) != 0) return failure_report();
    *changed = strcmp(previous, qstore.file_name) != 0;
    if (!qstate.running_cart) {
        char folder[1024], base[1024], extension[1024];
        tesk_split_filename(qstore.file_name, folder, base, extension);
        qubi6_cart* cart = qitem.cart;
        char line[2300];
        snprintf(line, sizeof line, "loaded %s%s (%d chars)", base, extension,
                 cart && cart->code ? (int)strlen(cart->code) : 0);
        qubi_print(line);
    }
    return 1;
}
