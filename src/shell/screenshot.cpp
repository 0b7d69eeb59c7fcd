// Screenshots as PNG files under a free name, and what becomes of a file dropped on the
// window: cartridges are refused, pictures and other files reach the serial channels.
#include "host.h"
#include "shell.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

// Requested screenshot scales above this are cut down to it.
constexpr int32_t MAX_SCREENSHOT_SCALE = 32;
constexpr int32_t MAX_DROPPED_IMAGE_SIDE = 128;
constexpr int32_t MAX_DROPPED_FILE = 0x40000;
constexpr int32_t SPRITE_EDITOR_VIEW = 2;

// Adapter with the shape write_file_replacing calls back: any nonzero result from tesk_save_png
// becomes 1.
int32_t write_png(const char* path, void* bitmap) {
    return tesk_save_png(path, static_cast<tbitmap*>(bitmap)) == 0 ? 0 : 1;
}

// Matches case-insensitively anywhere in the name, so "SHOT.PNG" holds ".png".
bool name_holds(const std::string& name, const char* part) {
    return strcasestr(name.c_str(), part) != nullptr;
}

// The picture stays owned by the caller. Only the converted copy made here is destroyed; the
// serial stream keeps its own copy of the pixels.
void use_dropped_picture(tbitmap* picture) {
    // In the sprite editor there is no size limit, because the picture is pasted into the sprite
    // sheet rather than streamed.
    bool in_sprite_editor = qstate.machine_mode != MACHINE_MODE_RUNNING && qstate.view == SPRITE_EDITOR_VIEW;
    backup_gfx();
    // Refused before any conversion: a large picture would only be converted to be thrown away.
    if (!in_sprite_editor && (picture->w > MAX_DROPPED_IMAGE_SIDE || picture->h > MAX_DROPPED_IMAGE_SIDE)) {
        show_message("image is too large (128 max)", 2000);
        return;
    }
    tbitmap* pixels = tesk_create_bitmap(picture->w, picture->h, 8);
    if (!pixels) return;
    qubi6_convert_bitmap_to_screen_pal(picture, pixels, tesk_palette);
    qubi6_cart* cart = qitem.cart;
    if (in_sprite_editor) {
        if (cart && cart->gfx) {
            // Sprites sit 16 to a row in 8-pixel cells. For example, sprite 37 lands at x 40, y
            // 16.
            int32_t sprite = qstate.current_sprite & 0xff;
            tesk_blit(pixels, cart->gfx, 0, 0, (sprite % 16) * 8, (sprite / 16) * 8, pixels->w, pixels->h);
        }
    } else {
        serial_set_dropped_image_file(pixels);
    }
    tesk_destroy_bitmap(pixels);
}

// The order of these tests matters. Cartridges are refused first, then a bare console with no cart
// just reports the failure. "q6m.png" is tested before ".png" because such names also hold ".png".
void use_dropped_file(const std::string& path) {
    if (qubi6_cart* cart = load_qubi6_cart_any_format(path.c_str())) {
        tesk_destroy_qubi6_cart(cart);
        show_message("can not load", 2000);
    } else if (!qstate.running_cart && qstate.machine_mode == MACHINE_MODE_CONSOLE && qstate.view == 0) {
        qubi_print("could not load cartridge");
    } else if (name_holds(path, "q6m.png")) {
        show_message("q6m.png not supported", 2000);
    } else if (name_holds(path, ".png")) {
        if (tbitmap* picture = tesk_load_png(path.c_str())) {
            use_dropped_picture(picture);
            tesk_destroy_bitmap(picture);
        }
    } else if (tbuffer* file = tesk_load_file(path.c_str())) {
        // MAX_DROPPED_FILE is 0x40000 bytes, the 256k named in the message.
        if (file->length <= MAX_DROPPED_FILE)
            serial_set_dropped_file(file);
        else
            show_message("file is too large (256k max)", 2000);
        tesk_fclose(file);
    }
}

} // namespace

// Returns 0 on success and 1 on any failure. A scale of 0 or less takes the configured scale, at
// least 1. For example, a 128x128 screen at scale 4 becomes a 512x512 image.
int32_t save_png_screenshot(tbitmap* b, int32_t scale, int32_t to_output_folder) {
    if (!b || b->w <= 0 || b->h <= 0) return 1;
    if (scale <= 0) scale = std::max(app.screenshot_scale, 1);
    scale = std::min(scale, MAX_SCREENSHOT_SCALE);
    char path[1024];
    output_capture_path("png", to_output_folder, path);
    // An empty path means no output name was produced, so nothing is written.
    if (!path[0]) return 1;

    tbitmap* big = tesk_create_bitmap(b->w * scale, b->h * scale, 8);
    if (!big) return 1;
    tesk_stretch_blit(b, big, 0, 0, big->w, big->h, 0);
    // Index 0 turns transparent on the way to 32 bits; 16 is the same black, kept opaque.
    for (int32_t y = 0; y < big->h; y++)
        std::replace(big->rows[y], big->rows[y] + big->w, uint8_t(0), uint8_t(16));
    tesk_debugf("saving screenshot to: %s\n", path);
    int32_t result = write_file_replacing(path, write_png, big);
    tesk_destroy_bitmap(big);
    return result == 0 ? 0 : 1;
}

void handle_dropped_file() {
    // An empty name means nothing was dropped. The name is cleared after handling so that each
    // drop is handled once.
    if (!tesk_state.dropped_file[0]) return;
    std::string path = tesk_state.dropped_file;
    use_dropped_file(path);
    tesk_state.dropped_file[0] = 0;
}

void handle_dropped_file_html() {}

void debug_pattern_dat(const char* label) {
    const qubi6_cart* cart = qitem.cart;
    if (!cart) return;
    // Prints the four sfx ids of the cart's first pattern, with the current time.
    const int32_t* ids = cart->patterns[0].sfx;
    printf("channels [%20s] t:%d :: %d %d %d %d\n", label ? label : "", tesk_get_time(), ids[0], ids[1],
           ids[2], ids[3]);
}
