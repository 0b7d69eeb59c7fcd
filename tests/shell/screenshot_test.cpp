// Screenshots and dropped files: the scale and free name of a screenshot, pixels in the
// palette's colours, a failed write reported as one; cartridges, pictures and other files
// dropped on the window.
#include "capture_fixture.h"

#include <gtest/gtest.h>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Screenshots : CaptureMachine {
    // A picture of every screen colour in 8x8 blocks, and one pixel of the second palette.
    void paint_display() {
        tbitmap* d = qstate.display_bitmap;
        // (x/8 + y/8) & 15 gives each 8x8 block one colour, and the colours run in diagonal bands.
        // For example, the block at x 16, y 24 gets (2 + 3) & 15 = 5, and all sixteen colours
        // appear.
        for (int32_t y = 0; y < 128; y++)
            for (int32_t x = 0; x < 128; x++)
                d->rows[y][x] = uint8_t((x / 8 + y / 8) & 15);
        d->rows[127][127] = 0x85;
    }
    static tbitmap* load(const std::string& path) { return tesk_load_png(path.c_str()); }
};

TEST_F(Screenshots, ScaleFourGivesFiveTwelveSquareInThePalettesColours) {
    paint_display();
    // Scale 4, with 0 as the last argument, writes to the desktop folder. A return of 0 means
    // success.
    ASSERT_EQ(save_png_screenshot(qstate.display_bitmap, 4, 0), 0);
    tbitmap* shot = load(desktop() + "QUBI-6_0.png");
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->w, 512);
    EXPECT_EQ(shot->h, 512);
    const tbitmap* d = qstate.display_bitmap;
    // Each source pixel becomes a 4x4 square, so sampling every third row and fifth column is
    // enough. The last sample, at (510, 510), maps to source (127, 127) and so checks the 0x85
    // pixel.
    for (int32_t y = 0; y < 512; y += 3)
        for (int32_t x = 0; x < 512; x += 5) {
            int32_t colour = d->rows[y / 4][x / 4];
            // Colour 0 is written as entry 16, so black stays opaque.
            uint32_t want = argb(colour == 0 ? 16 : colour);
            ASSERT_EQ(tesk_getpixel(shot, x, y), want) << x << "," << y;
        }
    tesk_destroy_bitmap(shot);
}

TEST_F(Screenshots, ScalesAndNames) {
    struct tcase {
        int32_t setting, scale, side;
    };
    // A scale of 0 takes the setting, and a setting of 0 or below gives 128, the same as scale 1.
    // Setting 3 gives 384. Scale 40 comes out at 4096, which is 32 times 128. An explicit scale of
    // 1 ignores the setting.
    const tcase cases[] = {{0, 0, 128}, {3, 0, 384}, {-5, 0, 128}, {3, 40, 4096}, {3, 1, 128}};
    int32_t n = 0;
    for (const tcase& c : cases) {
        app.screenshot_scale = c.setting;
        // A last argument of 1 sends the file to output_folder() rather than to the desktop.
        ASSERT_EQ(save_png_screenshot(qstate.display_bitmap, c.scale, 1), 0);
        // Each screenshot takes the first free number in an empty folder.
        std::string path = output_folder() + "QUBI-6_" + std::to_string(n++) + ".png";
        tbitmap* shot = load(path);
        ASSERT_NE(shot, nullptr) << path;
        EXPECT_EQ(shot->w, c.side) << c.setting << " " << c.scale;
        EXPECT_EQ(shot->h, c.side) << c.setting << " " << c.scale;
        tesk_destroy_bitmap(shot);
    }
    // A name set by the cartridge replaces the numbered one, and is overwritten; a "%" in
    // it is a plain character.
    tesk_strlcpy(qstate.output_file_name, "shot%d%s", sizeof qstate.output_file_name);
    // Both saves go to the desktop under the same name. The second, at scale 2, replaces the
    // first, which is why the width read back is 256.
    EXPECT_EQ(save_png_screenshot(qstate.display_bitmap, 1, 0), 0);
    EXPECT_EQ(save_png_screenshot(qstate.display_bitmap, 2, 0), 0);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(desktop()))
        names.push_back(e.path().filename().string());
    // Only the named file is in the desktop folder, so neither save also wrote a numbered
    // screenshot.
    EXPECT_EQ(names, std::vector<std::string>{"shot%d%s.png"});
    tbitmap* shot = load(desktop() + "shot%d%s.png");
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->w, 256);
    tesk_destroy_bitmap(shot);
}

TEST_F(Screenshots, ANumberInUseIsSkipped) {
    fs::create_directories(desktop());
    // With numbers 0 and 1 taken, the save takes 2 and leaves the existing files untouched.
    write_file(desktop() + "QUBI-6_0.png", "x");
    write_file(desktop() + "QUBI-6_1.png", "x");
    ASSERT_EQ(save_png_screenshot(qstate.display_bitmap, 1, 0), 0);
    EXPECT_TRUE(fs::exists(desktop() + "QUBI-6_2.png"));
    EXPECT_EQ(read_file(desktop() + "QUBI-6_0.png"), "x");
}

TEST_F(Screenshots, AFailedWriteIsAFailureAndLeavesTheOldFile) {
    tesk_strlcpy(qstate.output_file_name, "kept", sizeof qstate.output_file_name);
    fs::create_directories(desktop());
    write_file(desktop() + "kept.png", "old");
    // The temporary file cannot be made where a folder of its name stands.
    fs::create_directories(desktop() + "kept.png.part");
    // A return of 1 means failure, and "kept.png" still holds its old contents.
    EXPECT_EQ(save_png_screenshot(qstate.display_bitmap, 1, 0), 1);
    EXPECT_EQ(read_file(desktop() + "kept.png"), "old");
    // A null bitmap is also reported as failure.
    EXPECT_EQ(save_png_screenshot(nullptr, 1, 0), 1);
}

// ---- dropped files ----

struct Drops : CaptureMachine {
    std::vector<std::string> printed;
    void SetUp() override {
        CaptureMachine::SetUp();
        qstate.machine_mode = MACHINE_MODE_RUNNING;
        qstate.running_cart = 1;
        app.message[0] = 0;
        // The serial buffers are cleared so each test's remaining counts start at zero.
        reset_serial_file_buffers();
    }
    void TearDown() override {
        reset_serial_file_buffers();
        CaptureMachine::TearDown();
    }
    void drop(const std::string& path) {
        tesk_strlcpy(tesk_state.dropped_file, path.c_str(), sizeof tesk_state.dropped_file);
        handle_dropped_file();
        // The dropped name is cleared after every drop, whether or not the file was taken.
        EXPECT_EQ(tesk_state.dropped_file[0], 0);
    }
    std::string png(const char* name, int32_t w, int32_t h) {
        // Each pixel is the ARGB of colour (x + y) % 16, so the colours read back can be predicted
        // from the coordinates.
        tbitmap* b = tesk_create_bitmap(w, h, 32);
        for (int32_t y = 0; y < h; y++)
            for (int32_t x = 0; x < w; x++)
                tesk_putpixel(b, x, y, argb((x + y) % 16));
        std::string path = dir / name;
        EXPECT_EQ(tesk_save_png(path.c_str(), b), 0);
        tesk_destroy_bitmap(b);
        return path;
    }
};

TEST_F(Drops, EachKindOfFile) {
    std::string cart = cart_file("game.q6", "print(1)");
    // A cartridge dropped while one is running is refused and queues no serial data.
    drop(cart);
    EXPECT_STREQ(app.message, "can not load");
    EXPECT_EQ(get_serial_file_remaining(), 0);

    // The 200-pixel width is over the 128-pixel limit, so nothing is queued.
    drop(png("wide.png", 200, 100));
    EXPECT_STREQ(app.message, "image is too large (128 max)");
    EXPECT_EQ(get_serial_image_file_remaining(), 0);

    drop(png("tune.q6m.png", 8, 8));
    // A name ending in ".q6m.png" is refused by its name before any image data is queued.
    EXPECT_STREQ(app.message, "q6m.png not supported");

    app.message[0] = 0;
    // The upper-case ".PNG" extension is still taken as a picture.
    drop(png("small.PNG", 64, 64));
    EXPECT_STREQ(app.message, "");
    // Width and height as two bytes each, then a console colour per pixel.
    EXPECT_EQ(get_serial_image_file_remaining(), 4 + 64 * 64);

    std::string big = dir / "big.bin";
    // 300 KiB is over the limit, while 0x40000 bytes is exactly 256 KiB and is accepted in full.
    write_file(big, std::string(300 * 1024, 'a'));
    drop(big);
    EXPECT_STREQ(app.message, "file is too large (256k max)");
    EXPECT_EQ(get_serial_file_remaining(), 0);

    std::string data = dir / "data.bin";
    write_file(data, std::string(0x40000, 'b'));
    drop(data);
    EXPECT_EQ(get_serial_file_remaining(), 0x40000);

    // A file that is gone is ignored.
    drop(dir / "missing.bin");
    // The missing file leaves the earlier count of 0x40000 unchanged.
    EXPECT_EQ(get_serial_file_remaining(), 0x40000);
}

TEST_F(Drops, PictureColoursAreConsoleColours) {
    // An identity screen palette makes each picture colour map straight to the console colour of
    // the same number.
    for (int32_t i = 0; i < 16; i++)
        qstate.draw_state[DS_SCREEN_PAL + i] = i;
    drop(png("colours.png", 16, 2));
    // A 16x2 picture gives 4 header bytes plus 32 pixel bytes.
    ASSERT_EQ(get_serial_image_file_remaining(), 4 + 32);
    const uint8_t* bytes = serial_file_buffer2;
    // Only the first byte of each two-byte field is checked: 16 for the width and 2 for the
    // height.
    EXPECT_EQ(bytes[0], 16);
    EXPECT_EQ(bytes[2], 2);
    // Offset 4 + 16 + x is row 1, where pixel x has colour (x + 1) % 16; for example, x = 15 gives
    // 0.
    for (int32_t x = 0; x < 16; x++)
        EXPECT_EQ(bytes[4 + 16 + x], (x + 1) % 16) << x;
}

TEST_F(Drops, InTheConsoleAPictureIsNoCartridge) {
    // In the console with no running cartridge, a dropped picture is treated as a cartridge to
    // load. It fails with a printed line, queues no image and sets no message.
    qstate.machine_mode = MACHINE_MODE_CONSOLE;
    qstate.running_cart = 0;
    testing::internal::CaptureStdout();
    drop(png("shot.png", 8, 8));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "could not load cartridge\n");
    EXPECT_EQ(get_serial_image_file_remaining(), 0);
    EXPECT_STREQ(app.message, "");
}

} // namespace
