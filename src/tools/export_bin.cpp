// The stand-alone packager: from the parameter text to the package folder with one
// folder and one zip archive per platform. The platform programs come from the console's
// data file; a platform whose programs are not there is named and left unbuilt.
#include "tools.h"
#include "host.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

// The console's data file item that holds the platform programs, and its items.
constexpr int32_t DATA_EXPORTER_POD = 7;
// Item numbers inside the exporter pod, passed to exporter_item by the build_* functions.
enum : int32_t {
    EXPORT_WINDOWS_PROGRAM = 0,
    EXPORT_WINDOWS_SDL2 = 1,
    EXPORT_LINUX_PROGRAM = 2,
    EXPORT_OSX_PROGRAM = 3,
    EXPORT_OSX_FRAMEWORK = 5,
    EXPORT_RASPI_PROGRAM = 6,
    EXPORT_RASPI_DYN_PROGRAM = 7,
    EXPORT_RASPI_64_PROGRAM = 8,
};
// Upper limit on list->count, checked in parameters_usable. words[0] is the output name and
// generate_dat_file reads words 1 onward as further cartridges, so 16 words allow at most 15
// further cartridges.
constexpr int32_t MAX_EXPORT_CARTS = 16;

// State shared by the build_* steps. start_platform resets built and missing, each write step
// clears built when it fails, and end_platform reports the result and returns built. export_bin
// destroys exporter and data at the end, and destroys icon only when it created it.
struct package {
    std::string name;  // <n>
    std::string bin;   // <F>/<n>.bin/
    tpod* exporter;    // the platform programs; null in the player
    tbitmap* icon;     // 128x128, 32 bits
    tpod* data;        // the player's data file
    const char* extra; // -e
    bool built;        // the platform in hand so far
    bool missing;      // a program of that platform is not in the console's data file
};

// A std::string form of qubi_print_col, so messages can be joined with +.
void print_text(const std::string& text, int32_t colour) {
    qubi_print_col(text.c_str(), colour);
}

// Names the file or folder, not the folders above it.
void could_not_write(std::string path) {
    // Trailing slashes are dropped so that a folder path reports the folder's own last part; a
    // lone "/" is kept as it is.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    print_text("could not write " + std::string(tesk_get_filename_without_path(path.c_str())), 6);
}

tbuffer* exporter_item(package& p, int32_t n) {
    // Null when there is no exporter pod or the item is absent. The position is rewound so that
    // each caller reads the item from its start.
    auto* item = static_cast<tbuffer*>(p.exporter ? tpod_get_item(p.exporter, n, TPOD_FILE) : nullptr);
    if (item) item->position = 0;
    return item;
}

// Success is judged by whether the folder exists afterwards, so a folder that already exists
// counts as made. A failure only clears built, and the steps after it still run.
void make_folder(package& p, const std::string& path) {
    tesk_mkdir(path.c_str());
    if (!tesk_directory_exists(path.c_str())) {
        could_not_write(path);
        p.built = false;
    }
}

// The platform folder, announced by its path from <n>.bin on.
void start_platform(package& p, const std::string& folder, const std::string& shown) {
    // Resetting built and missing here keeps one platform's failure from carrying into the next.
    // The folder is made before save_extras copies the -e file into it, so every platform folder
    // gets its own copy.
    p.built = true;
    p.missing = false;
    make_folder(p, folder);
    print_text(p.name + ".bin/" + shown, 14);
    show_qubi6_screen();
    save_extras(folder.c_str(), p.extra);
}

// Each platform gets its own copy of the same data pod; for macOS it goes into Contents/MacOS/.
void write_data_file(package& p, const std::string& folder) {
    std::string path = folder + "data.pod";
    if (tesk_save_pod(path.c_str(), p.data) != 0) {
        could_not_write(path);
        p.built = false;
    }
}

// A program or library out of the console's data file; a missing one leaves the platform
// unbuilt rather than writing a stand-in that would not run.
void write_platform_file(package& p, const std::string& path, int32_t item, bool program) {
    // A missing item marks the platform missing, which end_platform adds to its message; a failed
    // write only clears built.
    tbuffer* file = exporter_item(p, item);
    if (!file) {
        p.built = false;
        p.missing = true;
        return;
    }
    // save_binary_file prints its own failure message. Only programs get the 0775 mode, libraries
    // keep the default mode, and the result of chmod is ignored.
    if (save_binary_file(path.c_str(), file) != 0)
        p.built = false;
    else if (program)
        chmod(path.c_str(), 0775);
}

void write_png_icon(package& p, const std::string& path) {
    if (tesk_save_png(path.c_str(), p.icon) != 0) {
        could_not_write(path);
        p.built = false;
    }
}

// The ": no player program here" suffix appears only when some item was missing, not when a write
// failed. The screen is refreshed either way.
bool end_platform(package& p, const char* platform) {
    if (!p.built)
        print_text(
            std::string("** ") + platform + " not built" + (p.missing ? ": no player program here" : ""), 8);
    show_qubi6_screen();
    return p.built;
}

bool build_windows(package& p) {
    std::string folder = p.bin + "windows/";
    start_platform(p, folder, "windows");
    write_data_file(p, folder);
    // The icon is patched into the program's bytes in memory before they are saved. The result of
    // inject_windows_icon is ignored, so a program without the placeholder is still written
    // unchanged.
    if (tbuffer* exe = exporter_item(p, EXPORT_WINDOWS_PROGRAM)) inject_windows_icon(p.icon, exe);
    write_platform_file(p, folder + p.name + ".exe", EXPORT_WINDOWS_PROGRAM, true);
    write_platform_file(p, folder + "SDL2.dll", EXPORT_WINDOWS_SDL2, false);
    return end_platform(p, "windows");
}

bool build_linux(package& p) {
    std::string folder = p.bin + "linux/";
    start_platform(p, folder, "linux");
    write_data_file(p, folder);
    write_platform_file(p, folder + p.name, EXPORT_LINUX_PROGRAM, true);
    write_png_icon(p, folder + p.name + ".png");
    return end_platform(p, "linux");
}

bool build_osx(package& p) {
    // The bundle <n>.app sits directly in <n>.bin rather than in a platform subfolder. Its folders
    // are listed so that each one comes after its parent.
    std::string app = p.bin + p.name + ".app/";
    start_platform(p, app, p.name + ".app");
    std::string contents = app + "Contents/";
    std::string framework = contents + "Frameworks/SDL2.framework/";
    for (const std::string& folder :
         {contents, contents + "MacOS/", contents + "Resources/", contents + "Frameworks/", framework,
          framework + "Versions/", framework + "Versions/A/"})
        make_folder(p, folder);
    write_data_file(p, contents + "MacOS/");
    write_platform_file(p, contents + "MacOS/" + p.name, EXPORT_OSX_PROGRAM, true);
    std::string icns = contents + "Resources/" + p.name + ".icns";
    if (save_icns(p.icon, icns.c_str()) != 0) {
        could_not_write(icns);
        p.built = false;
    }
    // The framework item is itself a pod, which save_osx_framework unpacks. That function returns
    // nothing, so its own write failures do not clear built.
    if (tbuffer* pod = exporter_item(p, EXPORT_OSX_FRAMEWORK))
        save_osx_framework(framework.c_str(), pod);
    else
        p.built = false, p.missing = true;
    // create_plist_file prints nothing on failure, so the message is printed here.
    if (create_plist_file((contents + "Info.plist").c_str(), p.name.c_str()) != 0) {
        could_not_write(contents + "Info.plist");
        p.built = false;
    }
    return end_platform(p, "macos");
}

bool build_raspi(package& p) {
    std::string folder = p.bin + "raspi/";
    start_platform(p, folder, "raspi");
    write_data_file(p, folder);
    // All three program variants are needed; if any one is missing, the whole raspi platform is
    // unbuilt.
    write_platform_file(p, folder + p.name, EXPORT_RASPI_PROGRAM, true);
    write_platform_file(p, folder + p.name + "_dyn", EXPORT_RASPI_DYN_PROGRAM, true);
    write_platform_file(p, folder + p.name + "_64", EXPORT_RASPI_64_PROGRAM, true);
    write_png_icon(p, folder + p.name + ".png");
    return end_platform(p, "raspi");
}

// The checks of the parameters before anything is made; false after printing why.
bool parameters_usable(const param_list* list, qubi6_cart* cart) {
    // A count of 0 means that not even an output name was given.
    if (list->count == 0) {
        qubi_print("no output file");
        return false;
    }
    // A negative values['i'] means no sprite was chosen with -i, so the cartridge's label must
    // serve as the icon.
    if (list->values['i'] < 0 && !(cart && cart->label)) {
        qubi_print("no icon found");
        qubi_print("please capture a label or use -i");
        return false;
    }
    if (list->count > MAX_EXPORT_CARTS) {
        qubi_print("too many carts! max: 16");
        return false;
    }
    // Everything written stays below the output folder.
    for (const char* name : {list->words[0], list->e_text}) {
        if (name[0] && !is_contained_name(name)) {
            print_text("** can not export " + std::string(name) + ": outside the current folder", 8);
            return false;
        }
    }
    return true;
}

// Falls back to tesk_palette when the GUI pod has no palette item.
const tpalette* console_palette() {
    auto* gui = static_cast<tpalette*>(tpod_get_item(qubi6_gui_pod, GUI_PALETTE, TPOD_PALETTE));
    return gui ? gui : tesk_palette;
}

// The title item of the GUI pod: the packaged program names its output folder after it.
void set_gui_title(const std::string& name) {
    auto* title = static_cast<tbuffer*>(tpod_get_item(qubi6_gui_pod, GUI_TITLE, TPOD_FILE));
    // Without a title item nothing is set. Otherwise the old contents are cleared and the name's
    // bytes are added without a terminating zero.
    if (!title) return;
    tesk_clear_buffer(title);
    tbuffer_add_data(title, name.data(), (int32_t)name.size());
}

tbitmap* gui_icon() {
    // The GUI's own window-icon bitmap is drawn into directly when it has the export size at 32
    // bits; export_bin does not free it.
    tbitmap* icon = get_gui_bitmap(GUI_WINDOW_ICON);
    bool usable =
        icon && icon->pixels && icon->w == EXPORT_ICON_SIZE && icon->h == EXPORT_ICON_SIZE && icon->bpp == 32;
    return usable ? icon : nullptr;
}

} // namespace

void show_qubi6_screen() {
    // Does nothing when headless or before a back page exists. Otherwise it draws, shows the page
    // and handles pending system messages, so progress stays visible during the long export.
    if (tconfig.headless || !tesk_back_page) return;
    tesk_main_draw();
    tesk_blit_back_page();
    tesk_handle_system_messages();
}

int32_t export_bin(const char* text) {
    param_list* list = extract_parameters(text);
    // The result is 0 only when every platform was built and zipped, and 1 in all other cases.
    if (!list || !parameters_usable(list, qitem.cart)) return 1;
    if (list->count > 1) qubi_print_2("exporting %d carts\n", list->count, 0);

    package p{};
    p.extra = list->e_text;
    tbitmap* own_icon = nullptr;
    p.icon = gui_icon();
    // own_icon records only a bitmap made here, so the GUI's icon is never destroyed.
    if (!p.icon) p.icon = own_icon = tesk_create_bitmap(EXPORT_ICON_SIZE, EXPORT_ICON_SIZE, 32);
    if (!p.icon) return 1;
    make_export_icon(p.icon, qitem.cart, list, console_palette());
    generate_shadow(p.icon);

    // Without this item p.exporter stays null. Data files and icons are still written, but every
    // platform reports missing programs.
    if (tbuffer* item = get_data_file_item(DATA_EXPORTER_POD)) p.exporter = tesk_load_pod_file(item);

    char folder[1024], base[1024], extension[1024];
    tesk_split_filename(list->words[0], folder, base, extension);
    char name[64];
    // name holds at most 63 characters. For example, make_safe_file_name turns the base "my game!"
    // into "my game_".
    make_safe_file_name(base, name, sizeof name);
    int32_t result = 1;
    if (!name[0]) {
        print_text("** can not export " + std::string(list->words[0]) + ": no file name", 8);
    } else {
        p.name = name;
        // When app.export_target is set, paths are relative to the output name's own folder;
        // otherwise they are rooted at the console's current folder.
        std::string root = app.export_target[0] ? "" : std::string(qstore.root_path) + qstore.current_folder;
        p.bin = root + folder + p.name + ".bin/";
        // built is set before make_folder, so after the call it tells whether <n>.bin exists.
        p.built = true;
        make_folder(p, p.bin);
        if (p.built) {
            print_text(p.name + ".bin", 12);
            qstate.draw_state[DS_PEN] = 12;
            set_gui_title(p.name);
            // generate_dat_file returns null after printing why, and then no platform is built.
            p.data = generate_dat_file(list);
        }
    }

    if (p.data) {
        // All four builds run in this order whatever the earlier ones did. The arrays below are
        // indexed in the same order.
        bool built[4] = {build_windows(p), build_linux(p), build_osx(p), build_raspi(p)};
        const std::string folders[4] = {p.bin + "windows", p.bin + "linux", p.bin + p.name + ".app",
                                        p.bin + "raspi"};
        const std::string suffixes[4] = {"_windows.zip", "_linux.zip", "_osx.zip", "_raspi.zip"};
        // The path prefix the files take inside each zip; the macOS one keeps the bundle name
        // <n>.app/.
        const std::string prefixes[4] = {p.name + "_windows/", p.name + "_linux/", p.name + ".app/",
                                         p.name + "_raspi/"};
        bool all = true;
        for (int32_t i = 0; i < 4; i++) {
            if (!built[i]) {
                all = false;
                continue;
            }
            std::string zip = p.name + suffixes[i];
            print_text(zip, 12);
            show_qubi6_screen();
            // Each zip goes into <n>.bin beside the folders. For linux, for example,
            // <n>.bin/<n>_linux.zip is made from <n>.bin/linux with the prefix <n>_linux/.
            if (generate_zip_file((p.bin + zip).c_str(), folders[i].c_str(), prefixes[i].c_str()) != 0) {
                could_not_write(zip);
                all = false;
            }
        }
        if (all) {
            qubi_print_col("ok", 6);
            result = 0;
        } else {
            qubi_print_col("** export incomplete", 8);
        }
    }
    // This cleanup runs on every path past icon creation, including when p.data or p.exporter
    // stayed null.
    tesk_destroy_pod(p.data);
    tesk_destroy_pod(p.exporter);
    tesk_destroy_bitmap(own_icon);
    return result;
}
