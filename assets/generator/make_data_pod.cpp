// The build-time generator of "data.pod": reads the asset text sources and the text
// cartridges under assets/ and writes the player's data file, one file item per part.
//
// usage: make_data_pod OUT ASSETS BOOT.q6 [HEAD.q6 [MORE.q6 ...]]
// Without a head cartridge the data file is the plain player's: the boot then runs the
// cartridge named on the command line.
#include "asset_text.h"
#include "shell.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// A named memory stream holding `length` bytes, ready to be a file item.
tbuffer* file_item(const char* name, const void* data, int32_t length) {
    tbuffer* f = tesk_create_buffer((uint32_t)length);
    if (!f) return nullptr;
    if (length > 0) memcpy(f->data, data, (size_t)length);
    f->length = length;
    tesk_strlcpy(f->name, name, sizeof f->name);
    return f;
}

// Serialises a pod into a new unnamed file item and frees the pod. Bulk data is
// compressed, as the player's data file always has it.
tbuffer* pod_item(tpod* pod) {
    tbuffer* out = tesk_create_buffer(4096);
    int32_t saved = tconfig.compress_pods;
    tconfig.compress_pods = 1;
    tesk_save_pod_file(pod, out);
    tconfig.compress_pods = saved;
    tesk_destroy_pod(pod);
    out->position = 0;
    return out;
}

tbitmap* bitmap_of(const asset_image& image) {
    if (image.w <= 0 || image.h <= 0) return tesk_create_bitmap(1, 1, 8);
    tbitmap* b = tesk_create_bitmap(image.w, image.h, image.bpp);
    std::vector<uint8_t> bytes = asset_image_bytes(image);
    memcpy(b->pixels, bytes.data(), bytes.size());
    return b;
}

tpod* make_gui_pod(const asset_set& set) {
    tpod* pod = tesk_create_pod(0);
    for (const asset_gui_item& item : set.gui) {
        switch (item.kind) {
        case ASSET_PALETTE: {
            tpalette* p = tesk_create_palette();
            memcpy(p->rgb, set.palette.rgb.data(), sizeof p->rgb);
            tpod_add_item(pod, TPOD_PALETTE, p);
            break;
        }
        case ASSET_TEXT:
            tpod_add_item(pod, TPOD_FILE,
                          file_item(item.name.c_str(), item.text.data(), (int32_t)item.text.size()));
            break;
        case ASSET_IMAGE: tpod_add_item(pod, TPOD_BITMAP, bitmap_of(item.image)); break;
        case ASSET_PLACEHOLDER:
            // The reader stops at a bitmap without pixels, so unused indices hold one blank pixel.
            tpod_add_item(pod, TPOD_BITMAP, tesk_create_bitmap(1, 1, 8));
            break;
        }
    }
    return pod;
}

tpod* make_font_pod(const asset_set& set) {
    tpod* pod = tesk_create_pod(0);
    for (const asset_image& glyph : set.font.glyphs)
        tpod_add_item(pod, TPOD_BITMAP, bitmap_of(glyph));
    return pod;
}

qubi6_cart* load_text_cart(const char* path) {
    qubi6_cart* cart = tesk_load_qubi6_cart(path);
    if (!cart) fprintf(stderr, "make_data_pod: %s: not a readable text cartridge\n", path);
    return cart;
}

// The item name of a packaged cartridge: its file name without the folders.
std::string file_name_of(const char* path) {
    std::string p = path;
    size_t slash = p.find_last_of("/\\");
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

tbuffer* image_item(const char* path) {
    qubi6_cart* cart = load_text_cart(path);
    if (!cart) return nullptr;
    uint8_t image[CART_IMAGE_SIZE] = {};
    int32_t result = save_qubi6_cart_32k_flattened(cart, image);
    tesk_destroy_qubi6_cart(cart);
    if (result != 0) {
        fprintf(stderr, "make_data_pod: %s: %s\n", path,
                result == 1 ? "code block too large" : "#include lines cannot be packaged");
        return nullptr;
    }
    return file_item(file_name_of(path).c_str(), image, CART_IMAGE_SIZE);
}

tbuffer* text_cart_item(const char* path) {
    qubi6_cart* cart = load_text_cart(path);
    if (!cart) return nullptr;
    tbuffer* out = tesk_create_buffer(4096);
    tesk_save_qubi6_cart_to_file(cart, out, 0);
    tesk_destroy_qubi6_cart(cart);
    out->position = 0;
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: make_data_pod OUT ASSETS BOOT.q6 [HEAD.q6 [MORE.q6 ...]]\n");
        return 2;
    }
    asset_set set;
    std::string error;
    if (!load_asset_set(argv[2], set, error)) {
        fprintf(stderr, "make_data_pod: %s\n", error.c_str());
        return 1;
    }

    tpod* data = tesk_create_pod(0);
    bool ok = true;
    auto add = [&](tbuffer* item) {
        if (!item)
            ok = false;
        else
            tpod_add_item(data, TPOD_FILE, item);
    };
    add(text_cart_item(argv[3]));
    add(pod_item(make_gui_pod(set)));
    add(pod_item(make_font_pod(set)));
    for (int i = 4; ok && i < argc; i++)
        add(image_item(argv[i]));

    // A half-written data file would only fail later, at the player's start.
    if (ok && tesk_save_pod(argv[1], data) == 0) {
        tbuffer* check = tesk_fopen(argv[1], "rb");
        ok = check != nullptr;
        tesk_fclose(check);
    } else {
        ok = false;
    }
    tesk_destroy_pod(data);
    if (!ok) {
        remove(argv[1]);
        fprintf(stderr, "make_data_pod: %s not written\n", argv[1]);
        return 1;
    }
    return 0;
}
