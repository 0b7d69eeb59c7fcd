// The packaged player's data file: the console's boot cartridge, GUI pod and font pod,
// then the working cartridge and the further cartridges as flattened 32 KiB images.
#include "tools.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace {

tbuffer* new_item(const char* name) {
    tbuffer* item = tesk_create_buffer(CART_IMAGE_SIZE);
    if (item && name) tesk_strlcpy(item->name, name, sizeof item->name);
    return item;
}

// Serialised with compressed bulk data, as the player's data file always has it.
tbuffer* pod_item(tpod* pod) {
    tbuffer* item = new_item(nullptr);
    if (!item) return nullptr;
    int32_t saved = tconfig.compress_pods;
    tconfig.compress_pods = 1;
    tesk_save_pod_file(pod, item);
    tconfig.compress_pods = saved;
    item->position = 0;
    return item;
}

// The item name of a cartridge: its file name without the folders, reduced to a safe
// name. Empty when it does not fit an item's name whole.
std::string item_name(const char* path, bool drop_png) {
    char name[1024], extension[1024];
    tesk_split_filename_ex(tesk_get_filename_without_path(path), nullptr, name, extension, drop_png ? 0 : 1);
    std::string whole = name;
    if (!(drop_png && !strcasecmp(extension, ".png"))) whole += extension;
    char safe[1024];
    make_safe_file_name(whole.c_str(), safe, sizeof safe);
    return strlen(safe) < sizeof(tbuffer{}.name) ? safe : "";
}

void print_line(const char* format, const char* text, int32_t colour) {
    char line[1100];
    snprintf(line, sizeof line, format, text);
    qubi_print_col(line, colour);
}

// The cartridge's image as a named item; null after printing why. cart_number is 0 for
// the working cartridge.
tbuffer* image_item(qubi6_cart* cart, const std::string& name, int32_t cart_number) {
    tbuffer* item = new_item(name.c_str());
    if (!item) return nullptr;
    int32_t result = save_cart_to_file_as_32k_flattened_block(cart, item);
    if (result == 0) return item;
    tesk_destroy_buffer(item);
    qubi_print(result == 1 ? "failed: code block too large" : "failed: #include lines cannot be packaged");
    if (cart_number > 0) qubi_print_2("  (cart #%d)\n", cart_number, 0);
    return nullptr;
}

// Cartridge j of the list, from below the console's current folder only.
tbuffer* further_cart_item(const char* name, int32_t j) {
    if (!is_contained_name(name)) {
        print_line("** can not package %s: outside the current folder", name, 8);
        return nullptr;
    }
    std::string item = item_name(name, false);
    if (item.empty()) {
        print_line("** can not package %s: name too long", name, 8);
        return nullptr;
    }
    std::string path = std::string(qstore.root_path) + qstore.current_folder + name;
    char resolved[1024];
    tesk_resolve_filename(path.c_str(), resolved);
    qubi6_cart* cart = load_qubi6_cart_any_format(resolved);
    if (!cart) {
        print_line("** %s not found", name, 6);
        return nullptr;
    }
    tbuffer* result = image_item(cart, item, j);
    tesk_destroy_qubi6_cart(cart);
    return result;
}

} // namespace

int32_t save_cart_to_file_as_32k_flattened_block(qubi6_cart* cart, tbuffer* stream) {
    if (!cart || !stream || tesk_allocate_buffer_size(stream, CART_IMAGE_SIZE) != 0) return 1;
    stream->length = CART_IMAGE_SIZE;
    stream->position = 0;
    return save_qubi6_cart_32k_flattened(cart, stream->data);
}

tpod* generate_dat_file(param_list* parameters) {
    if (!parameters) return nullptr;
    if (!boot_cart || !qubi6_gui_pod || !qubi6_font_pod || !qitem.cart) {
        qubi_print_col("** the console's data file is incomplete", 8);
        return nullptr;
    }
    // The cartridges first: a list that cannot be packaged fails before the slow part.
    std::vector<tbuffer*> carts;
    const char* file_name = qstore.file_name[0] ? qstore.file_name : "untitled.q6";
    std::string head = item_name(file_name, true);
    if (head.empty())
        print_line("** can not package %s: name too long", file_name, 8);
    else
        carts.push_back(image_item(qitem.cart, head, 0));
    for (int32_t j = 1; !carts.empty() && carts.back() && j < parameters->count; j++)
        carts.push_back(further_cart_item(parameters->words[j], j));

    tpod* data = carts.empty() || !carts.back() ? nullptr : tesk_create_pod(0);
    if (!data) {
        for (tbuffer* item : carts)
            tesk_destroy_buffer(item);
        return nullptr;
    }
    tbuffer* boot = new_item(nullptr);
    if (boot) {
        tesk_save_qubi6_cart_to_file(boot_cart, boot, 0);
        boot->position = 0;
    }
    bool whole = boot != nullptr;
    for (tbuffer* item : {boot, pod_item(qubi6_gui_pod), pod_item(qubi6_font_pod)}) {
        whole = whole && item;
        if (item) tpod_add_item(data, TPOD_FILE, item);
    }
    for (tbuffer* item : carts)
        tpod_add_item(data, TPOD_FILE, item);
    if (whole) return data;
    tesk_destroy_pod(data);
    return nullptr;
}
