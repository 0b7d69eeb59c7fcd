// The stand-alone packager end to end: its parameter checks, the player's data file it
// builds (read back by the player's own reader and booted), the package tree with its
// icons, property list and archives, and what it does without the platform programs.
#include "tools.h"
#include "pod_items.h"
#include "shell_fixture.h"
#include "zip_reader.h"

#include <gtest/gtest.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Copies name and bytes into a named buffer. The length is passed explicitly, so the bytes may
// contain zeros.
tbuffer* file_item(const std::string& name, const std::string& bytes) {
    return named_buffer(name.c_str(), bytes.data(), (int32_t)bytes.size());
}

const uint8_t placeholder[16] = {0xE8, 0xF1, 0xFF, 0xFF, 0xE8, 0xF1, 0xFF, 0xFF,
                                 0x9C, 0x76, 0x83, 0xFF, 0x9C, 0x76, 0x83, 0xFF};

// Small stand-ins for the platform programs, at the items where the console keeps them.
tpod* platform_programs() {
    // Alongside plain entries, one name climbs out of its folder and one is very short.
    // WholePackage checks that the climbing one is not written.
    tpod* framework = tesk_create_pod(0);
    const std::pair<const char*, const char*> files[] = {
        {"./SDL2", "framework"},  {"./Headers", ""},          {"./Headers/SDL.h", "header"},
        {"./_CodeSignature", ""}, {"./../escape", "outside"}, {"x", "too short"},
    };
    for (const auto& [name, bytes] : files)
        tpod_add_item(framework, TPOD_FILE, file_item(name, bytes));

    // The placeholder sits at 20000, leaving at least 14632 bytes before it. The 65536-byte block
    // then ends at 70904, inside the 80000 bytes.
    std::string exe(80000, 'w');
    exe.replace(20000, 16, (const char*)placeholder, 16);
    tpod* pod = tesk_create_pod(0);
    // WholePackage checks these items by content at fixed paths: the Windows program first, then
    // the DLL, the Linux and macOS programs, the framework pod at index 5, and the three Raspberry
    // Pi programs at 6 to 8.
    tpod_add_item(pod, TPOD_FILE, file_item("", exe));
    tpod_add_item(pod, TPOD_FILE, file_item("", "sdl2 dll"));
    tpod_add_item(pod, TPOD_FILE, file_item("", "linux program"));
    tpod_add_item(pod, TPOD_FILE, file_item("", "macos program"));
    tpod_add_item(pod, TPOD_FILE, file_item("", "unused"));
    tpod_add_item(pod, TPOD_FILE, pod_buffer(framework));
    tpod_add_item(pod, TPOD_FILE, file_item("", "raspi program"));
    tpod_add_item(pod, TPOD_FILE, file_item("", "raspi dyn program"));
    tpod_add_item(pod, TPOD_FILE, file_item("", "raspi 64 program"));
    return pod;
}

std::string item_text(tpod* pod, int32_t n) {
    auto* f = static_cast<tbuffer*>(tpod_get_item(pod, n, TPOD_FILE));
    // Returns an empty string when item n is missing or is not a file.
    return f ? std::string((const char*)f->data, (size_t)f->length) : "";
}

uint32_t mode_of(const std::string& path) {
    struct stat info;
    // Keeps only the permission bits, and returns 0 when stat fails.
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

// Each test gets a headless machine, fresh screen pages and display bitmap, and a working
// cartridge named game.q6 inside the temp folder.
struct Packager : ShellMachine {
    void SetUp() override {
        ShellMachine::SetUp();
        tconfig.headless = 1;
        // Console lines go to standard output, where the tests read them.
        qstate.exec_mode = 1;
        for (tbitmap*& page : qstate.screen_page)
            page = tesk_create_bitmap(128, 128, 8);
        qstate.display_bitmap = tesk_create_bitmap(128, 128, 8);
        qstate.draw_target = qstate.screen_page[0];
        qstate.fps = qstate.base_fps = 30;
        // Clearing here stops carts embedded by an earlier test from showing up in this one.
        clear_embedded_carts();
        // This name becomes item 3's name, "game.q6", in the generated data file.
        tesk_strlcpy(qstore.file_name, (dir / "game.q6").c_str(), sizeof qstore.file_name);
        // The global packaged is what DataFileBootsItsMainCartridge reads back after booting.
        set_code("packaged = 42\nfunction _update() end\nfunction _draw() end\n");
    }
    void TearDown() override {
        suspend_program();
        free_data_file();
        clear_embedded_carts();
        for (tbitmap*& page : qstate.screen_page)
            tesk_destroy_bitmap(page);
        tesk_destroy_bitmap(qstate.display_bitmap);
        ShellMachine::TearDown();
    }

    static void set_code(const std::string& code) {
        tesk_strlcpy(qitem.cart->code, code.c_str(), CART_CODE_SIZE);
    }

    // The console's data file: the boot cartridge, GUI pod and font pod of the generated
    // one, and at item 7 the platform programs when given.
    void load_console_data(bool with_programs) {
        // Copies items 0 to 2 of the generated data file, keeping their names and contents.
        ASSERT_EQ(read_data_file(QUBI6_DATA_POD), 0);
        tpod* pod = tesk_create_pod(0);
        for (int32_t i = 0; i < 3; i++) {
            tbuffer* item = get_data_file_item(i);
            ASSERT_NE(item, nullptr);
            tpod_add_item(pod, TPOD_FILE,
                          file_item(item->name, std::string((const char*)item->data, (size_t)item->length)));
        }
        // Four fillers occupy 3 to 6 so that the programs pod lands at index 7.
        for (int32_t i = 3; i < 7; i++)
            tpod_add_item(pod, TPOD_FILE, file_item("filler", "filler"));
        if (with_programs) tpod_add_item(pod, TPOD_FILE, pod_buffer(platform_programs()));
        std::string path = dir / "console.pod";
        // The pod is saved and read back so that the export finds it as the current data file. A
        // failed ASSERT here returns from this helper only.
        ASSERT_EQ(tesk_save_pod(path.c_str(), pod), 0);
        tesk_destroy_pod(pod);
        ASSERT_EQ(read_data_file(path.c_str()), 0);
    }

    static int32_t export_captured(const char* text, std::string* lines) {
        // export_bin prints its console lines to standard output, so capturing them lets a test
        // compare the exact text.
        testing::internal::CaptureStdout();
        int32_t result = export_bin(text);
        *lines = testing::internal::GetCapturedStdout();
        return result;
    }

    // Writes a text cartridge beside the working one.
    void write_cart(const std::string& name, const std::string& code) {
        // Saves a blank cartridge that holds only the given code.
        qubi6_cart* cart = tesk_create_qubi6_cart();
        tesk_strlcpy(cart->code, code.c_str(), CART_CODE_SIZE);
        ASSERT_EQ(tesk_save_qubi6_cart(cart, (dir / name).c_str()), 0);
        tesk_destroy_qubi6_cart(cart);
    }
};

struct refusal_case {
    const char* parameters;
    const char* message;
};

// The "game" case fails because the working cartridge has no label and no -i was given. The carts
// case lists sixteen names after the output name.
const refusal_case refusal_cases[] = {
    {"-5", "bad argument\n"},
    {"", "no output file\n"},
    {"-s 2", "no output file\n"},
    {"game", "no icon found\nplease capture a label or use -i\n"},
    {"game a b c d e f g h i j k l m n o p -i 0", "too many carts! max: 16\n"},
    {"../game -i 0", "** can not export ../game: outside the current folder\n"},
    {"/tmp/game -i 0", "** can not export /tmp/game: outside the current folder\n"},
    {"game -i 0 -e ../secret.txt", "** can not export ../secret.txt: outside the current folder\n"},
};

TEST_F(Packager, RefusedParametersWriteNothing) {
    load_console_data(true);
    for (const refusal_case& c : refusal_cases) {
        SCOPED_TRACE(c.parameters);
        std::string lines;
        EXPECT_EQ(export_captured(c.parameters, &lines), 1);
        EXPECT_EQ(lines, c.message);
    }
    EXPECT_FALSE(fs::exists(dir / "game.bin"));
    // The "../game" case would write beside the temp folder, so the parent folder is checked as
    // well.
    EXPECT_FALSE(fs::exists(fs::path(dir.path).parent_path() / "game.bin"));
}

TEST_F(Packager, DataFileBootsItsMainCartridge) {
    load_console_data(false);
    write_cart("more.q6", "more = 1\n");
    param_list* list = extract_parameters("pack more.q6");
    ASSERT_NE(list, nullptr);
    tpod* data = generate_dat_file(list);
    ASSERT_NE(data, nullptr);
    // The data file has three console items, the working cartridge at 3 and more.q6 at 4.
    ASSERT_EQ(data->count, 5);
    for (int32_t i = 0; i < data->count; i++)
        EXPECT_EQ(data->types[i], TPOD_FILE) << i;
    EXPECT_STREQ(static_cast<tbuffer*>(data->items[3])->name, "game.q6");
    EXPECT_STREQ(static_cast<tbuffer*>(data->items[4])->name, "more.q6");
    // The working cartridge is stored as a full cartridge image.
    EXPECT_EQ(static_cast<tbuffer*>(data->items[3])->length, CART_IMAGE_SIZE);
    std::string path = dir / "packaged.pod";
    ASSERT_EQ(tesk_save_pod(path.c_str(), data), 0);
    tesk_destroy_pod(data);

    // The player's own reader, as at start-up, then the boot's installing step.
    qitem.cart->code[0] = 0;
    // Reading the file sets boot_cart and the GUI and font pods from its first three items.
    ASSERT_EQ(read_data_file(path.c_str()), 0);
    ASSERT_NE(boot_cart, nullptr);
    ASSERT_NE(qubi6_gui_pod, nullptr);
    ASSERT_NE(qubi6_font_pod, nullptr);
    // Booting queues a run command and names the cartridge to run game.q6.
    boot_embedded_cart();
    ASSERT_EQ(qstate.pending_command, MACHINE_CMD_RUN_CART);
    EXPECT_STREQ(qstore.file_name, "game.q6");
    // The extra cartridge is embedded and can be found under "more".
    ASSERT_NE(get_embedded_cart_hash_for_filename("more", 1), nullptr);

    run_cart();
    ASSERT_EQ(qstate.running, 1);
    // One slice runs the cartridge's top-level code, which sets packaged.
    run_slice();
    lua_getglobal(L0_cart, "packaged");
    EXPECT_EQ(lua_tointeger(L0_cart, -1), 42);
    lua_pop(L0_cart, 1);
}

TEST_F(Packager, DataFileItemNames) {
    load_console_data(false);
    write_cart("b.q6", "b = 1\n");
    qubi6_cart* png = tesk_create_qubi6_cart();
    ASSERT_EQ(save_qubi6_cart_png(png, (dir / "c.q6.png").c_str()), 0);
    tesk_destroy_qubi6_cart(png);
    // The working cartridge drops ".png"; further cartridges keep both extensions.
    tesk_strlcpy(qstore.file_name, (dir / "sub/my game!.q6.png").c_str(), sizeof qstore.file_name);
    tpod* data = generate_dat_file(extract_parameters("pack b.q6 c.q6.png"));
    ASSERT_NE(data, nullptr);
    EXPECT_STREQ(static_cast<tbuffer*>(data->items[3])->name, "my game_.q6");
    EXPECT_STREQ(static_cast<tbuffer*>(data->items[4])->name, "b.q6");
    EXPECT_STREQ(static_cast<tbuffer*>(data->items[5])->name, "c.q6.png");
    tesk_destroy_pod(data);
}

TEST_F(Packager, DataFileFailures) {
    load_console_data(false);
    // Code that does not compress into the 32 KiB image.
    std::string noise;
    uint32_t seed = 1;
    // Builds 0x5800 = 22528 characters from a linear congruential generator. Each character is one
    // of 90 values from '!' to 'z'.
    while (noise.size() < 0x5800) {
        seed = seed * 1103515245u + 12345u;
        noise += (char)('!' + (seed >> 16) % 90);
    }
    write_cart("big.q6", "-- " + noise + "\n");
    struct failure_case {
        const char* parameters;
        const char* message;
    };
    // A failure in an extra cartridge adds "(cart #1)" and a blank line. A name outside the folder
    // is refused outright.
    const failure_case cases[] = {
        {"pack nope.q6", "** nope.q6 not found\n"},
        {"pack big.q6", "failed: code block too large\n  (cart #1)\n\n"},
        {"pack ../x.q6", "** can not package ../x.q6: outside the current folder\n"},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.parameters);
        testing::internal::CaptureStdout();
        EXPECT_EQ(generate_dat_file(extract_parameters(c.parameters)), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
    }
    // The same code in the working cartridge fails without a cart number.
    set_code("-- " + noise + "\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(generate_dat_file(extract_parameters("pack")), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "failed: code block too large\n");
}

TEST_F(Packager, WholePackage) {
    load_console_data(true);
    write_file(dir / "readme.txt", "read me");
    // Sprite 1 starts at sheet column 8, so this pixel is its top-left and appears in the icon at
    // (8, 8).
    qitem.cart->gfx->rows[0][8] = 7;
    std::string lines;
    ASSERT_EQ(export_captured("mygame -i 1 -s 2 -e readme.txt", &lines), 0) << lines;
    // One line for each folder and each archive in the order built, then "ok".
    EXPECT_EQ(lines, "mygame.bin\nmygame.bin/windows\nmygame.bin/linux\nmygame.bin/mygame.app\n"
                     "mygame.bin/raspi\nmygame_windows.zip\nmygame_linux.zip\nmygame_osx.zip\n"
                     "mygame_raspi.zip\nok\n");
    std::string bin = dir / "mygame.bin/";

    struct file_case {
        const char* path;
        const char* contents; // null: only its presence
        uint32_t mode;        // 0: not checked
    };
    const file_case files[] = {
        {"windows/SDL2.dll", "sdl2 dll", 0},
        {"windows/mygame.exe", nullptr, 0775},
        {"windows/readme.txt", "read me", 0},
        {"linux/mygame", "linux program", 0775},
        {"linux/mygame.png", nullptr, 0},
        {"linux/readme.txt", "read me", 0},
        {"mygame.app/readme.txt", "read me", 0},
        {"mygame.app/Contents/MacOS/mygame", "macos program", 0775},
        {"mygame.app/Contents/MacOS/data.pod", nullptr, 0},
        {"mygame.app/Contents/Frameworks/SDL2.framework/SDL2", "framework", 0},
        {"mygame.app/Contents/Frameworks/SDL2.framework/Headers/SDL.h", "header", 0},
        {"mygame.app/Contents/Frameworks/SDL2.framework/Versions/A/SDL2", "framework", 0},
        {"mygame.app/Contents/Frameworks/SDL2.framework/Versions/A/_CodeSignature", nullptr, 0},
        {"mygame.app/Contents/Frameworks/SDL2.framework/Versions/Current/Headers/SDL.h", "header", 0},
        {"raspi/mygame", "raspi program", 0775},
        {"raspi/mygame_dyn", "raspi dyn program", 0775},
        {"raspi/mygame_64", "raspi 64 program", 0775},
        {"raspi/mygame.png", nullptr, 0},
    };
    for (const file_case& f : files) {
        SCOPED_TRACE(f.path);
        ASSERT_TRUE(fs::exists(bin + f.path));
        if (f.contents) {
            EXPECT_EQ(read_file(bin + f.path), f.contents);
        }
        if (f.mode) {
            EXPECT_EQ(mode_of(bin + f.path), f.mode);
        }
    }
    // The signature folder exists only under Versions/A, and the climbing entry is not written
    // anywhere.
    EXPECT_FALSE(fs::exists(bin + "mygame.app/Contents/Frameworks/SDL2.framework/_CodeSignature"));
    EXPECT_FALSE(fs::exists(bin + "mygame.app/Contents/Frameworks/escape"));
    // The same 65948 bytes as a 128x128 icns with its mask.
    EXPECT_EQ(fs::file_size(bin + "mygame.app/Contents/Resources/mygame.icns"), 65948u);
    EXPECT_EQ(read_file(bin + "mygame.app/Contents/Info.plist"), plist_text("mygame"));

    // The icon went into the Windows program's placeholder: sprite 1's pixel at (8, 0)
    // is the icon's top-left opaque corner, (8, 8), on the block's row 119.
    std::string exe = read_file(bin + "windows/mygame.exe");
    ASSERT_EQ(exe.size(), 80000u);
    // Block row 119, counting from the bottom, is icon row 8. Each row is 512 bytes and each pixel
    // 4, and +3 selects the alpha byte.
    size_t at = 20000 - 14632 + (127 - 8) * 512 + 8 * 4;
    EXPECT_EQ((uint8_t)exe[at + 3], 0xff);
    // The shadow reaches three pixels up and left, no further.
    EXPECT_EQ((uint8_t)exe[at - 4 * 4 + 3], 0);

    // The data file names the package, and carries the icon.
    tpod* data = tesk_load_pod((bin + "linux/data.pod").c_str());
    ASSERT_NE(data, nullptr);
    tbuffer* gui_file = static_cast<tbuffer*>(tpod_get_item(data, 1, TPOD_FILE));
    ASSERT_NE(gui_file, nullptr);
    // Rewound to its start before being read as a nested pod.
    gui_file->position = 0;
    tpod* gui = tesk_load_pod_file(gui_file);
    ASSERT_NE(gui, nullptr);
    EXPECT_EQ(item_text(gui, GUI_TITLE), "mygame");
    auto* icon = static_cast<tbitmap*>(tpod_get_item(gui, GUI_WINDOW_ICON, TPOD_BITMAP));
    ASSERT_NE(icon, nullptr);
    // The alpha byte of pixel (8, 8): the same opaque corner appears in the window icon.
    EXPECT_EQ(icon->rows[8][8 * 4 + 3], 0xff);
    tesk_destroy_pod(gui);
    tesk_destroy_pod(data);

    // The archives, read back.
    bool ok = false;
    std::vector<zip_entry> linux_zip = read_zip(bin + "mygame_linux.zip", &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(linux_zip.size(), 4u);
    const zip_entry* program = find_entry(linux_zip, "mygame_linux/mygame");
    ASSERT_NE(program, nullptr);
    // The upper 16 bits of the zip external attributes hold the Unix mode. 0x81FD is a regular
    // file with mode 0775, and 0x81A4 is one with mode 0644.
    EXPECT_EQ(program->attributes, 0x81FD0000u);
    EXPECT_EQ(program->data, "linux program");
    ASSERT_NE(find_entry(linux_zip, "mygame_linux/data.pod"), nullptr);
    EXPECT_EQ(find_entry(linux_zip, "mygame_linux/data.pod")->attributes, 0x81A40000u);
    EXPECT_EQ(find_entry(linux_zip, "mygame_linux/data.pod")->data, read_file(bin + "linux/data.pod"));
    for (const zip_entry& e : linux_zip)
        EXPECT_EQ(e.made_by, 0x031Eu) << e.name;

    std::vector<zip_entry> osx_zip = read_zip(bin + "mygame_osx.zip", &ok);
    ASSERT_TRUE(ok);
    ASSERT_NE(find_entry(osx_zip, "mygame.app/Contents/"), nullptr);
    // 0x01FD0010 puts mode 0775 in the upper half and the MS-DOS directory bit 0x10 in the lower
    // half.
    EXPECT_EQ(find_entry(osx_zip, "mygame.app/Contents/")->attributes, 0x01FD0010u);
    ASSERT_NE(find_entry(osx_zip, "mygame.app/Contents/MacOS/mygame"), nullptr);
    EXPECT_EQ(find_entry(osx_zip, "mygame.app/Contents/MacOS/mygame")->attributes, 0x81FD0000u);
    std::vector<zip_entry> windows_zip = read_zip(bin + "mygame_windows.zip", &ok);
    ASSERT_NE(find_entry(windows_zip, "mygame_windows/mygame.exe"), nullptr);
    EXPECT_EQ(find_entry(windows_zip, "mygame_windows/mygame.exe")->attributes, 0x81FD0000u);
    EXPECT_EQ(find_entry(windows_zip, "mygame_windows/SDL2.dll")->attributes, 0x81A40000u);
    EXPECT_EQ(read_zip(bin + "mygame_raspi.zip").size(), 6u);

    // A second export replaces the archives.
    size_t osx_entries = osx_zip.size();
    ASSERT_EQ(export_captured("mygame -i 1 -s 2 -e readme.txt", &lines), 0) << lines;
    // The entry counts match the first build, and no file ending in .part is left in the folder.
    EXPECT_EQ(read_zip(bin + "mygame_osx.zip").size(), osx_entries);
    EXPECT_EQ(read_zip(bin + "mygame_linux.zip").size(), 4u);
    for (const auto& entry : fs::directory_iterator(bin))
        EXPECT_NE(entry.path().extension(), ".part") << entry.path();
}

TEST_F(Packager, WithoutPlatformProgramsOnlyTheDataFile) {
    // The player's own data file carries no platform programs.
    load_console_data(false);
    std::string lines;
    // The folder "sub" does not exist yet, so the package folder cannot be made. The message names
    // only the base name.
    EXPECT_EQ(export_captured("sub/mygame -i 0", &lines), 1);
    EXPECT_EQ(lines, "could not write mygame.bin\n");
    fs::create_directory(dir / "sub");
    // A name that already ends in .bin is used as given and gets no second .bin.
    EXPECT_EQ(export_captured("sub/mygame.bin -i 0", &lines), 1);
    EXPECT_EQ(lines, "mygame.bin\nmygame.bin/windows\n** windows not built: no player program here\n"
                     "mygame.bin/linux\n** linux not built: no player program here\n"
                     "mygame.bin/mygame.app\n** macos not built: no player program here\n"
                     "mygame.bin/raspi\n** raspi not built: no player program here\n"
                     "** export incomplete\n");
    std::string bin = dir / "sub/mygame.bin/";
    // Without programs, the data files, the Linux icon, the property list and the icns are still
    // written, yet the export returns 1.
    for (const char* path :
         {"windows/data.pod", "linux/data.pod", "linux/mygame.png", "mygame.app/Contents/MacOS/data.pod",
          "mygame.app/Contents/Info.plist", "mygame.app/Contents/Resources/mygame.icns", "raspi/data.pod"})
        EXPECT_TRUE(fs::exists(bin + path)) << path;
    for (const char* path :
         {"windows/mygame.exe", "windows/SDL2.dll", "linux/mygame", "mygame.app/Contents/MacOS/mygame",
          "raspi/mygame", "raspi/mygame_dyn", "raspi/mygame_64", "mygame_windows.zip", "mygame_linux.zip",
          "mygame_osx.zip", "mygame_raspi.zip"})
        EXPECT_FALSE(fs::exists(bin + path)) << path;
}

TEST_F(Packager, NamesStayInsideTheOutputFolder) {
    EXPECT_EQ(is_contained_name("game"), 1);
    EXPECT_EQ(is_contained_name("sub/game.q6"), 1);
    EXPECT_EQ(is_contained_name("a..b/c"), 1);
    // Refused names: empty, any ".." component, absolute paths with either slash, and a
    // drive-style colon. "a..b" passes because ".." is refused only as a whole component.
    for (const char* name : {"", "..", "../a", "a/../../b", "a/..", "/abs", "\\abs", "c:game", "a\\..\\b"})
        EXPECT_EQ(is_contained_name(name), 0) << name;

    struct safe_case {
        const char* name;
        const char* safe;
    };
    const safe_case cases[] = {
        {"my game-1_2.q6", "my game-1_2.q6"},
        {"..", "_."},
        {".hidden", "_hidden"},
        {"a/b\\c:d", "a_b_c_d"},
        {"<&>\"'", "_____"},
        {"caf\xc3\xa9", "caf__"},
    };
    for (const safe_case& c : cases) {
        char out[64];
        make_safe_file_name(c.name, out, sizeof out);
        EXPECT_STREQ(out, c.safe) << c.name;
    }
    char small[4];
    // A four-byte buffer holds three characters and the terminator.
    make_safe_file_name("abcdef", small, sizeof small);
    EXPECT_STREQ(small, "abc");
}

TEST_F(Packager, PropertyList) {
    std::string text = plist_text("mygame");
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
                             "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                             "<plist version=\"1.0\">\n<dict>\n";
    EXPECT_EQ(text.compare(0, head.size(), head), 0) << text;
    const char* keys[] = {"CFBundleExecutable",
                          "CFBundleGetInfoString",
                          "CFBundleIconFile",
                          "CFBundleIdentifier",
                          "CFBundleInfoDictionaryVersion",
                          "CFBundleName",
                          "CFBundlePackageType",
                          "CFBundleShortVersionString",
                          "CFBundleSignature",
                          "CFBundleVersion",
                          "LSMinimumSystemVersion",
                          "NSHighResolutionCapable",
                          "NSSupportsAutomaticGraphicsSwitching"};
    // Each key is searched for only after the previous one, so their order is checked as well.
    size_t at = 0;
    for (const char* key : keys) {
        size_t found = text.find(std::string("\t<key>") + key + "</key>\n", at);
        ASSERT_NE(found, std::string::npos) << key;
        at = found + 1;
    }
    for (const char* line :
         {"\t<string>mygame.icns</string>\n", "\t<string>com.qubi6_author.mygame</string>\n",
          "\t<string>6.0</string>\n", "\t<string>APPL</string>\n", "\t<string>?\?\?\?</string>\n",
          "\t<string>10.6</string>\n", "\t<string>TRUE</string>\n", "<plist version=\"1.0\">\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_EQ(text.substr(text.size() - 17), "</dict>\n</plist>\n");
    // An ampersand in the name is written as &amp;.
    EXPECT_NE(plist_text("a&b").find("<string>a&amp;b</string>"), std::string::npos);

    temp_dir here;
    EXPECT_EQ(create_plist_file((here / "Info.plist").c_str(), "mygame"), 0);
    EXPECT_EQ(read_file(here / "Info.plist"), text);
    // Writing into a missing folder returns 1.
    EXPECT_EQ(create_plist_file((here / "no/Info.plist").c_str(), "mygame"), 1);
}

TEST_F(Packager, BinaryFilesAndExtras) {
    // A null buffer writes the text "empty".
    EXPECT_EQ(save_binary_file((dir / "e").c_str(), nullptr), 0);
    EXPECT_EQ(read_file(dir / "e"), "empty");
    testing::internal::CaptureStdout();
    EXPECT_EQ(save_binary_file((dir / "no/such.bin").c_str(), nullptr), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "could not write such.bin\n");

    fs::create_directory(dir / "out");
    write_file(dir / "notes.txt", "notes");
    // Only notes.txt is copied. The empty, missing and out-of-folder names add nothing, so out
    // holds one entry.
    save_extras((dir / "out").c_str(), "notes.txt");
    save_extras((dir / "out").c_str(), "");
    save_extras((dir / "out").c_str(), "missing.txt");
    save_extras((dir / "out").c_str(), "../notes.txt");
    EXPECT_EQ(read_file(dir / "out/notes.txt"), "notes");
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir / "out"))
        entries++;
    EXPECT_EQ(entries, 1u);
}

} // namespace
