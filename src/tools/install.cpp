// Installing the demo cartridges and the preloaded bulletin-board cartridges that the
// console's data file carries as pods (items 3 and 6); the player's data file has none.
#include "tools.h"
#include "host.h"

#include <cstdio>
#include <string>

const char* const demo_fn[13] = {
    "starter.q6",     "lantern_moth.q6", "orbits.q6",     "tide_pools.q6", "ember_field.q6",
    "chimes.q6",      "maze_walker.q6",  "sprite_zoo.q6", "ribbons.q6",    "rain_map.q6",
    "fixed_point.q6", "glyph_garden.q6", nullptr,
};

const char* const bbsc_lid[9] = {"", "41001", "41002", "41003", "41004", "41005", "41006", "41007", nullptr};

const char* const game_fn[8] = {
    "",
    "pebble_run.q6.png",
    "moss_knight.q6.png",
    "lighthouse_keeper.q6.png",
    "comet_courier.q6.png",
    "garden_of_bits.q6.png",
    "tin_lantern.q6.png",
    "quiet_harbour.q6.png",
};

const char* const game_name[8] = {
    "",
    "pebble run",
    "moss knight",
    "lighthouse keeper",
    "comet courier",
    "garden of bits",
    "tin lantern",
    "quiet harbour",
};

namespace {

constexpr int32_t DATA_DEMO_POD = 3;
constexpr int32_t DATA_GAMES_POD = 6;

// The pod held in a file item of the data file; null when there is none, or it is empty
// (a cartridge image can read as a pod of no items).
tpod* data_file_pod(int32_t n) {
    tbuffer* item = get_data_file_item(n);
    tpod* pod = item ? tesk_load_pod_file(item) : nullptr;
    if (pod && pod->count == 0) {
        tesk_destroy_pod(pod);
        pod = nullptr;
    }
    return pod;
}

tbuffer* file_item(tpod* pod, int32_t n) {
    return static_cast<tbuffer*>(tpod_get_item(pod, n, TPOD_FILE));
}

// 0, or 1 after printing that the disk could not be written.
int32_t write_bytes(const tbuffer* bytes, const std::string& path) {
    FILE* out = fopen(path.c_str(), "wb");
    bool written = out != nullptr;
    if (out && bytes->length > 0)
        written = fwrite(bytes->data, 1, size_t(bytes->length), out) == size_t(bytes->length);
    if (out) written = fclose(out) == 0 && written;
    if (written) return 0;
    qubi_print_col("could not write to disk", 8);
    return 1;
}

} // namespace

void install_demo_carts() {
    tpod* pod = data_file_pod(DATA_DEMO_POD);
    qubi_print_col("installing demo carts to /demos/", 14);
    if (!pod) return;
    std::string folder = std::string(qstore.root_path) + "demos/";
    for (int32_t i = 0; demo_fn[i]; i++) {
        const tbuffer* bytes = file_item(pod, i);
        if (!bytes) continue;
        tesk_mkdir(folder.c_str());
        if (write_bytes(bytes, folder + demo_fn[i])) break;
        qubi_print(demo_fn[i]);
    }
    tesk_destroy_pod(pod);
}

void install_preloaded_bbs_carts() {
    tpod* pod = data_file_pod(DATA_GAMES_POD);
    if (!pod) return;
    std::string folder = std::string(qstore.root_path) + "games/";
    for (int32_t k = 1; bbsc_lid[k]; k++) {
        const tbuffer* bytes = file_item(pod, k);
        if (!bytes) continue;
        if (write_bytes(bytes, get_bbs_cart_filename(bbsc_lid[k]))) break;
        qubi_print(game_name[k]);
        tesk_mkdir(folder.c_str());
        if (write_bytes(bytes, folder + game_fn[k])) break;
    }
    tesk_destroy_pod(pod);
}
