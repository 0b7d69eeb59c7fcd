// The boot sequence on small data files written by the tests: the timeline up to the
// head cartridge, the sound-off icon, the command-line cartridge, data files with items
// missing or cut short, and the packaged cartridges on the virtual disk.
#include "pod_items.h"
#include "shell.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Filled only through record_line, which SetUp installs as draw_console_text_hook; SetUp and each
// multi-case loop clear it, so lines never carry over between runs.
std::vector<std::string> printed_lines;

// Keeps the text and drops position and colour, so the tests can check wording and line length but
// not placement.
void record_line(const char* text, int32_t x, int32_t y, int32_t colour) {
    printed_lines.push_back(text);
}

// Matches a whole line exactly, trailing newline included, which is why "head cart not found\n" is
// checked with its newline.
bool was_printed(const std::string& text) {
    for (const std::string& line : printed_lines)
        if (line == text) return true;
    return false;
}

// A length below CART_IMAGE_SIZE cuts the item short, as the 100-byte "short.q6" in ThinDataFiles
// does; the full 32k image is always built first.
tbuffer* image_buffer(const char* name, const char* code, int32_t length = CART_IMAGE_SIZE) {
    qubi6_cart* cart = tesk_create_qubi6_cart();
    tesk_strlcpy(cart->code, code, CART_CODE_SIZE);
    std::vector<uint8_t> image(CART_IMAGE_SIZE);
    EXPECT_EQ(save_qubi6_cart_32k(cart, image.data()), 0);
    tesk_destroy_qubi6_cart(cart);
    return named_buffer(name, image.data(), length);
}

// A boot cartridge whose sound effect 0 is a short chime.
tbuffer* boot_cart_buffer() {
    // Pitch 24 is the value the first test reads back from boot_cart to confirm that the data
    // file's first item became the boot cartridge.
    qubi6_cart* cart = tesk_create_qubi6_cart();
    cart->sfx[0].speed = 8;
    cart->sfx[0].notes[0] = {};
    cart->sfx[0].notes[0].pitch = 24;
    cart->sfx[0].notes[0].volume = 5;
    tbuffer* out = tesk_create_buffer(256);
    tesk_save_qubi6_cart_to_file(cart, out, 0);
    tesk_destroy_qubi6_cart(cart);
    // Rewinds after saving so that the pod writer reads the cartridge from its first byte rather
    // than from where saving stopped.
    out->position = 0;
    return out;
}

// A GUI pod that holds only a logo and the sound-off icon (every other index a blank
// pixel), each a solid block of one colour so that the tests can find it on the page.
tbuffer* gui_buffer() {
    // Items run from 0 through GUI_SOUND_OFF_ICON inclusive, so each GUI index up to the icon
    // exists. The logo is 40x10 in colour 12, so drawn at (1,1) it covers x 1..40 and y 1..10. The
    // icon is 7x5 in colour 9.
    tpod* gui = tesk_create_pod(0);
    for (int32_t i = 0; i <= GUI_SOUND_OFF_ICON; i++) {
        tbitmap* b = tesk_create_bitmap(1, 1, 8);
        if (i == GUI_LOGO || i == GUI_SOUND_OFF_ICON) {
            tesk_destroy_bitmap(b);
            // Swaps the 1x1 placeholder for a sized block so that the logo and the icon can each
            // be told apart by colour and extent.
            b = i == GUI_LOGO ? tesk_create_bitmap(40, 10, 8) : tesk_create_bitmap(7, 5, 8);
            memset(b->pixels, i == GUI_LOGO ? 12 : 9, (size_t)(b->w * b->h));
        }
        tpod_add_item(gui, TPOD_BITMAP, b);
    }
    return pod_buffer(gui);
}

// Resets the globals that the boot code shares (tconfig, qstore, app, qstate, qitem) before every
// test. Home points at a fresh temp directory, and volume 256 leaves sound on unless a test turns
// it off.
struct Boot : ::testing::Test {
    temp_dir dir;
    std::string pod_path;

    void SetUp() override {
        tesk_config_default();
        tesk_strlcpy(tconfig.home_path, dir.path.c_str(), sizeof tconfig.home_path);
        tconfig.sound_volume = 256;
        memset(&qstore, 0, sizeof qstore);
        app = {};
        qstate.exec_mode = 0;
        qstate.pending_command = 0;
        qstate.overlay_mode = 0;
        // Every screen page is 128x128, and draw_target starts on page 0, the page the tests
        // inspect.
        for (tbitmap*& page : qstate.screen_page)
            page = tesk_create_bitmap(128, 128, 8);
        qstate.display_bitmap = tesk_create_bitmap(128, 128, 8);
        qstate.draw_target = qstate.screen_page[0];
        qstate.ram_cart = tesk_create_qubi6_cart();
        qitem.cart = tesk_create_qubi6_cart();
        qitem.name[0] = 0;
        // Without this, embedded_carts would keep the count from the previous test.
        clear_embedded_carts();
        printed_lines.clear();
        draw_console_text_hook = record_line;
        pod_path = dir / "data.pod";
    }
    // Frees everything SetUp allocated and nulls each global pointer, so the next test starts from
    // SetUp alone.
    void TearDown() override {
        draw_console_text_hook = nullptr;
        free_data_file();
        tesk_destroy_qubi6_cart(qitem.cart);
        qitem.cart = nullptr;
        tesk_destroy_qubi6_cart(qstate.ram_cart);
        qstate.ram_cart = nullptr;
        for (tbitmap*& page : qstate.screen_page) {
            tesk_destroy_bitmap(page);
            page = nullptr;
        }
        tesk_destroy_bitmap(qstate.display_bitmap);
        qstate.display_bitmap = nullptr;
        qstate.draw_target = nullptr;
    }

    // Writes a data file of the given items and reads it back as the player does.
    void data_file(const std::vector<tbuffer*>& items) {
        // ASSERT_EQ inside a void helper returns only from this helper, so a failed write or read
        // still lets the calling test continue.
        tpod* pod = tesk_create_pod(0);
        for (tbuffer* item : items)
            tpod_add_item(pod, TPOD_FILE, item);
        ASSERT_EQ(tesk_save_pod(pod_path.c_str(), pod), 0);
        tesk_destroy_pod(pod);
        ASSERT_EQ(read_data_file(pod_path.c_str()), 0);
    }

    // Console frames as the frame update drives them: one step, then the counter moves.
    // Returns the number of frames that ran in the boot mode.
    static int32_t boot_frames(int32_t limit) {
        // Stops when the mode leaves MACHINE_MODE_BOOT or when the limit is reached. A result
        // equal to the limit therefore means the boot is still waiting.
        int32_t frames = 0;
        while (qstate.machine_mode == MACHINE_MODE_BOOT && frames < limit) {
            move_boot();
            // The counter is advanced here because this loop stands in for the frame update that
            // normally moves it.
            qstate.boot_counter++;
            frames++;
        }
        return frames;
    }

    // A cartridge the virtual disk cannot find yields a marker string, so a failed lookup shows up
    // readably in the comparison.
    static std::string vdisk_code(const char* name) {
        qubi6_cart* cart = tesk_load_qubi6_cart(name);
        std::string code = cart ? cart->code : "(not on the virtual disk)";
        tesk_destroy_qubi6_cart(cart);
        return code;
    }
};

TEST_F(Boot, RunsTheTimelineAndHandsOverToTheHeadCartridge) {
    // Item order is boot cartridge, GUI pod, font pod (empty here), then packaged cartridges;
    // ThinDataFiles names the second and third slots "gui" and "font".
    data_file({boot_cart_buffer(), gui_buffer(), pod_buffer(tesk_create_pod(0)),
               image_buffer("head.q6", "-- head"), image_buffer("guide.q6", "-- guide")});
    ASSERT_NE(boot_cart, nullptr);
    EXPECT_EQ(boot_cart->sfx[0].notes[0].pitch, 24);

    boot_init();
    EXPECT_EQ(qstate.machine_mode, MACHINE_MODE_BOOT);
    // The timeline starts at step -15, so counting from -15 to 76 inclusive gives the 92 frames
    // expected below.
    EXPECT_EQ(qstate.boot_counter, -15);
    // The working cartridge's sprite sheet gets a small cross.
    EXPECT_EQ(qitem.cart->gfx->rows[2][2], 7);
    EXPECT_EQ(qitem.cart->gfx->rows[5][2], 7);
    EXPECT_EQ(qitem.cart->gfx->rows[3][2], 0);

    // Steps -15 .. 76: 92 frames, and the head cartridge is asked to run.
    EXPECT_EQ(boot_frames(500), 92);
    EXPECT_EQ(qstate.machine_mode, MACHINE_MODE_CONSOLE);
    EXPECT_EQ(qstate.pending_command, MACHINE_CMD_RUN_CART);
    EXPECT_STREQ(qitem.cart->code, "-- head");
    EXPECT_EQ(qitem.cart->cart_version, CART_VERSION);
    EXPECT_STREQ(qstore.file_name, "head.q6");

    // A line passes only if it was printed exactly, with no newline.
    for (const char* line : {"qubi-6 0.2.5g", "booting cartridge.."})
        EXPECT_TRUE(was_printed(line)) << line;
    EXPECT_FALSE(was_printed("head cart not found\n"));
    // Every line of the boot fits one console line of 32 characters, the notice too.
    EXPECT_GE(printed_lines.size(), 3u);
    for (const std::string& line : printed_lines)
        EXPECT_LE(line.size(), 32u) << line;
    // The logo stays at (1,1), and the page was cleared below it.
    tbitmap* page = qstate.screen_page[0];
    EXPECT_EQ(page->rows[1][1], 12);
    EXPECT_EQ(page->rows[10][40], 12);
    EXPECT_EQ(page->rows[11][41], 0);

    // Every packaged cartridge, the head included, can be read back by name.
    EXPECT_EQ(embedded_carts, 2);
    EXPECT_EQ(vdisk_code("head.q6"), "-- head");
    EXPECT_EQ(vdisk_code("guide.q6"), "-- guide");
    // The guide is looked up by "guide", without the ".q6" that vdisk_code uses.
    ASSERT_NE(get_embedded_cart_hash_for_filename("guide", 1), nullptr);
    // Loading by name replaces the working cartridge, so its code changes from "-- head" to "--
    // guide".
    EXPECT_EQ(load_working_cart("guide.q6"), 0);
    EXPECT_STREQ(qitem.cart->code, "-- guide");
}

TEST_F(Boot, TheAnimationDrawsItsPatternsOnTheConsolePage) {
    data_file({boot_cart_buffer()});
    boot_init();
    tbitmap* page = qstate.screen_page[0];
    // Runs every step up to and including the given one; after run_to(-3) the counter stands at
    // -2.
    auto run_to = [](int32_t step) {
        while (qstate.boot_counter <= step) {
            move_boot();
            qstate.boot_counter++;
        }
    };
    run_to(-3);
    // After step -3, column 122 holds a colour in [y/32, y/32+4), for example 3..6 for y = 127,
    // while column 3 is still blank.
    for (int32_t y : {0, 31, 32, 127}) {
        int32_t c = page->rows[y][122];
        EXPECT_TRUE(c >= y / 32 && c < y / 32 + 4) << y;
        EXPECT_EQ(page->rows[y][3], 0) << y;
    }
    run_to(0);
    EXPECT_EQ(page->rows[0][8], 7);
    // For x = 124 and y = 2 the expected colour is ((126 / 8) & 7) + 6 = (15 & 7) + 6 = 13.
    EXPECT_EQ(page->rows[2][124], ((124 + 2) / 8 & 7) + 6);
    run_to(5);
    // Odd columns take their right neighbour.
    EXPECT_EQ(page->rows[0][1], page->rows[0][2]);
    // By step 8 the top rows are being cleared, and by step 11 the whole page is zero.
    run_to(8);
    EXPECT_EQ(page->rows[1][2], 0);
    EXPECT_EQ(page->rows[2][2], 0);
    run_to(11);
    for (int32_t y = 0; y < 128; y++)
        for (int32_t x = 0; x < 128; x++)
            ASSERT_EQ(page->rows[y][x], 0);
}

// The first 48 frames (steps -15..32) are run by hand. Steps 33..76 are 44 more, and with sound
// off the icon adds 20, so boot_frames must report 92 - 48 + 20 = 64.
TEST_F(Boot, WithSoundOffTheIconHopsForTwentyExtraFrames) {
    data_file({boot_cart_buffer(), gui_buffer(), pod_buffer(tesk_create_pod(0)),
               image_buffer("head.q6", "-- head")});
    tconfig.sound_volume = 0;
    boot_init();
    while (qstate.boot_counter < 33) {
        move_boot();
        qstate.boot_counter++;
    }
    // The icon row is measured from the cursor as it stands at step 33, six pixels below it.
    int32_t line_y = qstate.draw_state[DS_CURSOR_Y] + 6;
    EXPECT_EQ(boot_frames(500), 92 - 48 + 20);
    tbitmap* page = qstate.screen_page[0];
    // Four hops along the line, each icon left in place: (2,y), (10,y+2), (18,y), (26,y-2).
    const struct { int32_t x, y; } hops[] = {{2, line_y}, {10, line_y + 2}, {18, line_y}, {26, line_y - 2}};
    for (const auto& hop : hops) {
        EXPECT_EQ(page->rows[hop.y][hop.x], 9) << hop.x;
        // The icon's bottom-right pixel is 6 to the right of and 4 below its top-left, which
        // confirms the whole 7x5 block was drawn.
        EXPECT_EQ(page->rows[hop.y + 4][hop.x + 6], 9) << hop.x;
    }
    // Column 34 stays blank, so exactly four hops occur.
    EXPECT_EQ(page->rows[line_y][34], 0);
    EXPECT_EQ(qstate.pending_command, MACHINE_CMD_RUN_CART);
}

// Each case builds its items through a captureless lambda, which converts to the plain function
// pointer in the table. Sound is off in every case, and the 200-frame limit tells a waiting boot
// apart from a finished one.
TEST_F(Boot, ThinDataFilesStillBoot) {
    struct {
        const char* what;
        std::vector<tbuffer*> (*items)();
        bool head;
    } cases[] = {
        {"only the boot cartridge", [] { return std::vector<tbuffer*>{boot_cart_buffer()}; }, false},
        {"items that are not what they should be",
         [] {
             // Three items that are neither a cartridge nor a pod: two 4-byte junk files and one
             // empty file.
             return std::vector<tbuffer*>{named_buffer("x", "junk", 4), named_buffer("y", "junk", 4),
                                          named_buffer("z", "", 0)};
         },
         false},
        {"no GUI or font pod",
         [] {
             return std::vector<tbuffer*>{boot_cart_buffer(), named_buffer("gui", "", 0),
                                          named_buffer("font", "", 0), image_buffer("head.q6", "-- head")};
         },
         true},
        {"a head cartridge cut short",
         [] {
             // The head image is cut to 100 bytes yet still counts as the head and is mounted, so
             // embedded_carts is 1.
             return std::vector<tbuffer*>{boot_cart_buffer(), gui_buffer(), pod_buffer(tesk_create_pod(0)),
                                          image_buffer("short.q6", "-- short", 100)};
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        printed_lines.clear();
        qstate.pending_command = 0;
        tconfig.sound_volume = 0;
        data_file(c.items());
        boot_init();
        int32_t frames = boot_frames(200);
        EXPECT_EQ(was_printed("head cart not found\n"), !c.head);
        if (c.head) {
            EXPECT_EQ(qstate.pending_command, MACHINE_CMD_RUN_CART);
            EXPECT_EQ(embedded_carts, 1);
        } else {
            // Without a head cartridge the boot waits on in its own mode.
            EXPECT_EQ(frames, 200);
            EXPECT_EQ(qstate.machine_mode, MACHINE_MODE_BOOT);
            EXPECT_EQ(qstate.pending_command, 0);
        }
        // The fixture frees the data file only in TearDown, so each case frees its own before the
        // next case reads a new one.
        free_data_file();
    }
}

// Both a file that is not a pod and a missing file return 1, and the first leaves data_pod null.
TEST_F(Boot, AFileThatIsNotADataFileIsRefused) {
    write_file(pod_path, "not a pod at all");
    EXPECT_EQ(read_data_file(pod_path.c_str()), 1);
    EXPECT_EQ(data_pod, nullptr);
    EXPECT_EQ(read_data_file((dir / "missing.pod").c_str()), 1);
}

TEST_F(Boot, ACommandLineCartridge) {
    qubi6_cart* cart = tesk_create_qubi6_cart();
    tesk_strlcpy(cart->code, "-- from the command line", CART_CODE_SIZE);
    ASSERT_EQ(tesk_save_qubi6_cart(cart, (dir / "mine.q6").c_str()), 0);
    tesk_destroy_qubi6_cart(cart);

    struct {
        const char* what;
        std::string name;
        int32_t run;
        bool head;
        int32_t frames, mode, pending;
        const char* line;
    } cases[] = {
        // Loaded and not run: the boot ends at step 56 with the cartridge in place.
        {"loaded, no run", dir / "mine.q6", 0, true, 72, MACHINE_MODE_CONSOLE, 0, nullptr},
        // With run it is loaded and then replaced by the head cartridge.
        {"loaded, run", dir / "mine.q6", 1, true, 92, MACHINE_MODE_CONSOLE, MACHINE_CMD_RUN_CART, "-- head"},
        // Without a head cartridge, step 86 runs it.
        {"loaded, run, no head", dir / "mine.q6", 1, false, 200, MACHINE_MODE_BOOT, MACHINE_CMD_RUN_CART,
         "-- from the command line"},
        {"missing", dir / "nothing.q6", 1, true, 92, MACHINE_MODE_CONSOLE, MACHINE_CMD_RUN_CART, "-- head"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        printed_lines.clear();
        // Clears cart_loaded and run_flag left by the previous case before the name and flag are
        // set.
        app = {};
        tesk_strlcpy(app.cart_file_name, c.name.c_str(), sizeof app.cart_file_name);
        app.run_flag = c.run;
        qstate.pending_command = 0;
        std::vector<tbuffer*> items = {boot_cart_buffer(), gui_buffer(), pod_buffer(tesk_create_pod(0))};
        if (c.head) items.push_back(image_buffer("head.q6", "-- head"));
        data_file(items);
        boot_init();
        EXPECT_EQ(boot_frames(200), c.frames);
        EXPECT_EQ(qstate.machine_mode, c.mode);
        EXPECT_EQ(qstate.pending_command, c.pending);
        // A null line means the command-line cartridge's own code is expected to remain.
        EXPECT_STREQ(qitem.cart->code, c.line ? c.line : "-- from the command line");
        if (c.name.find("nothing") != std::string::npos) {
            EXPECT_TRUE(was_printed("could not load " + c.name));
            EXPECT_EQ(app.run_flag, 0);
        } else {
            EXPECT_EQ(app.cart_loaded, 1);
            // The "loading" line appears only when the cartridge is not also run.
            EXPECT_EQ(was_printed("loading " + c.name), c.run == 0);
        }
        free_data_file();
    }
}

TEST_F(Boot, AtMostSixtyFourCartridgesAreMounted) {
    std::vector<tbuffer*> items = {boot_cart_buffer(), gui_buffer(), pod_buffer(tesk_create_pod(0))};
    // Seventy images are packaged, six more than can be mounted.
    for (int32_t i = 0; i < 70; i++) {
        std::string name = "cart" + std::to_string(i) + ".q6";
        std::string code = "-- " + std::to_string(i);
        items.push_back(image_buffer(name.c_str(), code.c_str()));
    }
    data_file(items);
    boot_embedded_cart();
    // cart63, the 64th image, is on the virtual disk and cart64 is not, so the first 64 in item
    // order win.
    EXPECT_EQ(embedded_carts, EMBEDDED_CART_MAX);
    EXPECT_EQ(vdisk_code("cart63.q6"), "-- 63");
    EXPECT_EQ(get_embedded_cart_hash_for_filename("cart64.q6", 1), nullptr);
    // The first packaged image becomes the working cartridge.
    EXPECT_STREQ(qitem.cart->code, "-- 0");
}

TEST(BootHelpers, HexDigitsAndTheDrawRate) {
    const struct {
        int32_t ch, value;
    } digits[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'f', 15}, {'g', 0}, {'A', 0}, {' ', 0}};
    for (const auto& d : digits)
        EXPECT_EQ(boot_read_hex(d.ch), d.value) << (char)d.ch;

    tesk_main_draws = 5;
    EXPECT_EQ(get_boot_fps(), 0);
    // Ten draws after the fifth within no measurable time count as fast enough.
    tesk_main_draws = 15;
    tesk_main_draw_t0 = tesk_get_time();
    EXPECT_GE(get_boot_fps(), 28);
    // These are globals shared with other tests, so they are put back to zero.
    tesk_main_draws = 0;
    tesk_main_draw_t0 = 0;
}

TEST(BootHelpers, TheTitleStaysOneFolderName) {
    const struct {
        const char* text;
        const char* title;
    } cases[] = {
        {"qubi-6", "qubi-6"}, {"../up", ".._up"}, {"a/b\\c", "a_b_c"}, {"..", ""}, {"line\n", "line_"}};
    tpod* saved = qubi6_gui_pod;
    for (const auto& c : cases) {
        qubi6_gui_pod = tesk_create_pod(0);
        // Bitmap placeholders fill every index below GUI_TITLE, so the title file lands at index
        // GUI_TITLE.
        for (int32_t i = 0; i < GUI_TITLE; i++)
            tpod_add_item(qubi6_gui_pod, TPOD_BITMAP, tesk_create_bitmap(1, 1, 8));
        tpod_add_item(qubi6_gui_pod, TPOD_FILE, named_buffer("title", c.text, (int32_t)strlen(c.text)));
        EXPECT_STREQ(get_embedded_cart_title(), c.title) << c.text;
        tesk_destroy_pod(qubi6_gui_pod);
    }
    // With no GUI pod the title is empty; the saved pointer is restored afterwards for later
    // tests.
    qubi6_gui_pod = nullptr;
    EXPECT_STREQ(get_embedded_cart_title(), "");
    qubi6_gui_pod = saved;
}

} // namespace
