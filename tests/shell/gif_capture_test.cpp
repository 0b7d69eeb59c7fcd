// The GIF capture: the ring's length, what a written GIF holds when giflib reads it back
// (frames, delays, the loop block, colour maps, unchanged pixels), a cartridge recording
// itself through extcmd, and the run-length code.
#include "capture_fixture.h"
#include "host.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A 128x128 frame of colour 1 with an 8x8 square of colour 8 at (i, i).
void square_frame(tbitmap* b, int32_t i) {
    tesk_clear_bitmap(b);
    for (int32_t y = 0; y < 128; y++)
        for (int32_t x = 0; x < 128; x++)
            b->rows[y][x] = x >= i && x < i + 8 && y >= i && y < i + 8 ? 8 : 1;
}

struct decoded_gif {
    GifFileType* gif = nullptr;
    explicit decoded_gif(const std::string& path) {
        int error = 0;
        gif = DGifOpenFileName(path.c_str(), &error);
        if (gif && DGifSlurp(gif) == GIF_ERROR) {
            DGifCloseFile(gif, &error);
            gif = nullptr;
        }
    }
    ~decoded_gif() {
        int error = 0;
        if (gif) DGifCloseFile(gif, &error);
    }
    int32_t pixel(int32_t frame, int32_t x, int32_t y) const {
        const SavedImage& image = gif->SavedImages[frame];
        return image.RasterBits[y * image.ImageDesc.Width + x];
    }
};

struct Gifs : CaptureMachine {
    tbitmap* frame = nullptr;
    void SetUp() override {
        CaptureMachine::SetUp();
        frame = tesk_create_bitmap(128, 128, 8);
    }
    void TearDown() override {
        tesk_destroy_bitmap(frame);
        CaptureMachine::TearDown();
    }
    void record_squares(int32_t n) {
        for (int32_t i = 0; i < n; i++) {
            square_frame(frame, i);
            record_video_frame(frame);
        }
    }
};

TEST_F(Gifs, TheRingHoldsOneFrameLessThanItsLength) {
    struct tcase {
        int32_t gif_len, recorded, held, seconds;
    };
    const tcase cases[] = {
        {16, 600, 479, 16}, {16, 100, 100, 3}, {200, 4000, 3599, 120},
        {0, 50, 0, 0},      {-3, 50, 0, 0},    {1, 40, 29, 1},
    };
    for (const tcase& c : cases) {
        reset_video();
        app.gif_len = c.gif_len;
        for (int32_t i = 0; i < c.recorded; i++) {
            tesk_clear_bitmap(frame);
            frame->rows[0][0] = uint8_t(i & 15);
            frame->rows[0][1] = uint8_t(i >> 4 & 15);
            frame->rows[0][2] = uint8_t(i >> 8 & 15);
            record_video_frame(frame);
        }
        EXPECT_EQ(video_clip_index, c.held) << c.gif_len;
        EXPECT_EQ(get_current_gif_len(), c.seconds) << c.gif_len;
        // The newest frames, oldest first.
        for (int32_t j = 0; j < c.held; j++) {
            int32_t want = c.recorded - c.held + j;
            const uint8_t* p = video_clip[j]->rows[0];
            ASSERT_EQ(p[0] | p[1] << 4 | p[2] << 8, want) << c.gif_len << " slot " << j;
        }
    }
    reset_video();
    app.gif_len = -1;
    record_video_frame(frame);
    EXPECT_EQ(save_gif(1, 1), 9);
}

// A frame equal to the one before it is kept without a copy of its own: every slot must
// still show its own picture as the ring turns over and is made shorter. With few
// pictures, the slots left stale by repeats hold pictures that come back. The same goes
// for the capture picture, whose changes are announced rather than compared for.
TEST_F(Gifs, StillFramesKeepTheirPicturesAsTheRingTurnsAndShrinks) {
    struct tcase {
        int32_t gif_len, run, pictures, recorded, shorter_len, more;
    };
    const tcase cases[] = {
        {1, 1, 4096, 100, 1, 0}, {1, 7, 4096, 100, 1, 0},  {1, 29, 4096, 95, 1, 0}, {1, 200, 4096, 150, 1, 0},
        {2, 5, 4096, 200, 1, 3}, {2, 40, 4096, 130, 1, 1}, {2, 1, 4096, 61, 1, 2},  {4, 33, 4096, 400, 2, 40},
        {1, 3, 2, 100, 1, 0},    {1, 1, 2, 100, 1, 0},     {2, 4, 3, 150, 1, 7},    {2, 2, 2, 75, 1, 31},
        {1, 5, 3, 33, 1, 0},     {4, 9, 2, 500, 1, 45},    {2, 1, 31, 75, 1, 1},    {2, 1, 29, 75, 1, 1},
    };
    for (bool capture : {false, true})
        for (const tcase& c : cases) {
            reset_video();
            app.gif_len = c.gif_len;
            app.capture_bitmap = capture ? frame : nullptr;
            auto picture = [&](int32_t i) { return i / c.run % c.pictures; };
            auto record = [&](int32_t i) {
                int32_t value = picture(i);
                if (capture && i > 0 && value == picture(i - 1)) {
                    record_video_frame(frame); // left as it was
                    return;
                }
                tesk_clear_bitmap(frame);
                frame->rows[0][0] = uint8_t(value & 15);
                frame->rows[0][1] = uint8_t(value >> 4 & 15);
                frame->rows[127][127] = uint8_t(value >> 8 & 15);
                if (capture) note_capture_changed();
                record_video_frame(frame);
            };
            for (int32_t i = 0; i < c.recorded; i++)
                record(i);
            app.gif_len = c.shorter_len;
            for (int32_t i = c.recorded; i < c.recorded + c.more; i++)
                record(i);
            int32_t total = c.recorded + c.more, held = video_clip_index;
            ASSERT_GT(held, 0);
            for (int32_t j = 0; j < held; j++) {
                const tbitmap* b = video_clip_frame(j);
                int32_t got = b->rows[0][0] | b->rows[0][1] << 4 | b->rows[127][127] << 8;
                ASSERT_EQ(got, picture(total - held + j))
                    << c.gif_len << " run " << c.run << " of " << c.pictures << " slot " << j << " capture "
                    << capture;
            }
        }
    app.capture_bitmap = nullptr;
}

uint64_t fnv1a(const std::string& bytes) {
    uint64_t h = 0xcbf29ce484222325u;
    for (char c : bytes)
        h = (h ^ uint8_t(c)) * 0x100000001b3u;
    return h;
}

// The GIFs of one minute of frames, saved after 1, 16 and 60 seconds, are pinned to the
// bytes the ring wrote when it made all its slots before the first frame: moving pictures,
// runs of still ones (the capture picture left alone, and copies equal to the one before),
// pictures smaller than a frame and a stretch with colours past the screen's 16. The
// figures are of Debian's giflib 5.2, whose coder decides the bytes.
TEST_F(Gifs, GifsOfOneSixteenAndSixtySecondsKeepTheirBytes) {
    tbitmap* small = tesk_create_bitmap(64, 64, 8);
    app.gif_len = 16;
    app.capture_bitmap = frame;
    tesk_strlcpy(qstate.output_file_name, "minute", sizeof qstate.output_file_name);
    struct save_point {
        int32_t frames, held;
        uint64_t hash;
    };
    const save_point saves[] = {
        {30, 30, 8830865661247556723u},
        {480, 479, 11540277008942393235u},
        {1800, 479, 1183912232339143618u},
    };
    int32_t recorded = 0;
    for (const save_point& s : saves) {
        for (; recorded < s.frames; recorded++) {
            int32_t i = recorded, phase = i % 150;
            if (i % 97 == 50) {
                tesk_clear_bitmap(small);
                small->rows[i % 64][(i * 3) % 64] = uint8_t(i % 15 + 1);
                record_video_frame(small);
            } else if (phase >= 100 && phase < 120 && phase != 100) {
                record_video_frame(frame); // the capture picture left as it was
            } else if (phase >= 120 && phase < 135 && phase != 120) {
                note_capture_changed(); // rewritten with the same picture
                record_video_frame(frame);
            } else {
                square_frame(frame, i % 120);
                frame->rows[127][i % 128] = uint8_t(i / 128 % 16);
                if (i >= 300 && i < 330) frame->rows[64][i % 128] = uint8_t(0x80 + i % 16);
                note_capture_changed();
                record_video_frame(frame);
            }
        }
        ASSERT_EQ(video_clip_index, s.held);
        ASSERT_EQ(save_gif(1, 0), 0);
        EXPECT_EQ(fnv1a(read_file(desktop() + "minute.gif")), s.hash) << s.frames << " frames";
    }
    app.capture_bitmap = nullptr;
    tesk_destroy_bitmap(small);
}

TEST_F(Gifs, ThreeSecondsOfAMovingSquare) {
    app.gif_scale = 0;
    record_squares(90);
    ASSERT_EQ(save_gif(0, 1), 0);
    std::string path = output_folder() + "QUBI-6_0.gif";
    decoded_gif d(path);
    ASSERT_NE(d.gif, nullptr);
    EXPECT_EQ(d.gif->ImageCount, 90);
    EXPECT_EQ(d.gif->SWidth, 128);
    EXPECT_EQ(d.gif->SHeight, 128);
    ASSERT_NE(d.gif->SColorMap, nullptr);
    EXPECT_EQ(d.gif->SColorMap->ColorCount, 32);
    for (int32_t i = 0; i < 32; i++) {
        const GifColorType& c = d.gif->SColorMap->Colors[i];
        const uint8_t* want = i < 18 ? tesk_palette->rgb + 3 * i : (const uint8_t*)"\0\0\0";
        EXPECT_EQ(c.Red, want[0]) << i;
        EXPECT_EQ(c.Green, want[1]) << i;
        EXPECT_EQ(c.Blue, want[2]) << i;
    }

    // Frame 0 loops the animation for ever and carries the map as its own.
    const SavedImage& first = d.gif->SavedImages[0];
    EXPECT_NE(first.ImageDesc.ColorMap, nullptr);
    ASSERT_EQ(first.ExtensionBlockCount, 3);
    const ExtensionBlock& app_block = first.ExtensionBlocks[0];
    EXPECT_EQ(app_block.Function, APPLICATION_EXT_FUNC_CODE);
    EXPECT_EQ(std::string((const char*)app_block.Bytes, size_t(app_block.ByteCount)), "NETSCAPE2.0");
    const ExtensionBlock& loop = first.ExtensionBlocks[1];
    EXPECT_EQ(loop.Function, CONTINUE_EXT_FUNC_CODE);
    ASSERT_EQ(loop.ByteCount, 3);
    EXPECT_EQ(std::vector<int>(loop.Bytes, loop.Bytes + 3), (std::vector<int>{1, 0, 0}));

    for (int32_t j = 0; j < 90; j++) {
        GraphicsControlBlock gcb;
        ASSERT_EQ(DGifSavedExtensionToGCB(d.gif, j, &gcb), GIF_OK) << j;
        EXPECT_EQ(gcb.DelayTime, 3) << j;
        EXPECT_EQ(gcb.TransparentColor, 17) << j;
        if (j > 0) {
            EXPECT_EQ(d.gif->SavedImages[j].ImageDesc.ColorMap, nullptr) << j;
        }
    }
    // Frame 0 whole; later frames only where the square moved.
    EXPECT_EQ(d.pixel(0, 0, 0), 8);
    EXPECT_EQ(d.pixel(0, 100, 100), 1);
    EXPECT_EQ(d.pixel(10, 100, 100), 17);
    EXPECT_EQ(d.pixel(10, 17, 17), 8);
    EXPECT_EQ(d.pixel(10, 9, 9), 1);
    EXPECT_EQ(d.pixel(10, 12, 12), 17);
}

TEST_F(Gifs, ScaleColoursAndAStillPicture) {
    app.gif_len = 16;
    square_frame(frame, 0);
    for (int32_t i = 0; i < 3; i++)
        record_video_frame(frame);
    frame->rows[5][6] = 0x83;
    record_video_frame(frame);
    app.gif_scale = 3;
    tesk_strlcpy(qstate.output_file_name, "clip", sizeof qstate.output_file_name);
    ASSERT_EQ(save_gif(2, 0), 0);
    decoded_gif d(desktop() + "clip.gif");
    ASSERT_NE(d.gif, nullptr);
    EXPECT_EQ(d.gif->SWidth, 256);
    EXPECT_EQ(d.gif->SColorMap->ColorCount, 256);
    // A still picture: every pixel after the first frame is unchanged.
    for (int32_t y = 0; y < 256; y += 7)
        for (int32_t x = 0; x < 256; x += 7)
            ASSERT_EQ(d.pixel(2, x, y), 17);
    EXPECT_EQ(d.pixel(3, 12, 10), 0x83);
    EXPECT_EQ(d.pixel(3, 13, 11), 0x83);
    EXPECT_EQ(d.pixel(3, 14, 10), 17);

    // Out-of-range scales are held to 1..8; the setting stands in for 0.
    app.gif_scale = 40;
    ASSERT_EQ(save_gif(0, 0), 0);
    decoded_gif big(desktop() + "clip.gif");
    ASSERT_NE(big.gif, nullptr);
    EXPECT_EQ(big.gif->SWidth, 1024);
    EXPECT_EQ(freeables, 0);
}

TEST_F(Gifs, AGifThatCannotBeWrittenFailsAndLeavesTheOldFile) {
    record_squares(2);
    tesk_strlcpy(qstate.output_file_name, "kept", sizeof qstate.output_file_name);
    fs::create_directories(desktop() + "kept.gif.part");
    write_file(desktop() + "kept.gif", "old");
    EXPECT_EQ(save_gif(1, 0), 1);
    EXPECT_EQ(read_file(desktop() + "kept.gif"), "old");
}

// A cartridge records itself with extcmd: a frame at each flip, then the GIF.
TEST_F(Gifs, ACartridgeRecordsItsFramesThroughExtcmd) {
    run_cart_file(cart_file("rec.q6", "f=0\n"
                                      "function _draw()\n"
                                      " if f==0 then extcmd('rec_frames') end\n"
                                      " if f==90 then extcmd('video',1,1) stop() end\n"
                                      " cls(1) rectfill(f,f,f+7,f+7,8) f+=1\n"
                                      "end\n"),
                  200);
    EXPECT_STREQ(app.message, "saved 3 second gif");
    EXPECT_EQ(app.rec_frames, 0);
    decoded_gif d(output_folder() + "QUBI-6_0.gif");
    ASSERT_NE(d.gif, nullptr);
    EXPECT_EQ(d.gif->ImageCount, 90);
    EXPECT_EQ(d.pixel(0, 0, 0), 8);
    EXPECT_EQ(d.pixel(0, 9, 9), 1);
    // The last frame: the square moved on by one pixel.
    EXPECT_EQ(d.pixel(89, 96, 96), 8);
    EXPECT_EQ(d.pixel(89, 88, 88), 1);
    EXPECT_EQ(d.pixel(89, 90, 90), 17);
    EXPECT_EQ(d.pixel(89, 0, 0), 17);

    app.gif_len = -1;
    reset_video();
    run_cart_file(cart_file("none.q6", "extcmd('video')"), 5);
    EXPECT_STREQ(app.message, "no video recorded (0 frames)");
}

int32_t fake_now = 0;

// The frame update captures the composed picture at 30 frames a second of console time,
// whatever the console's own rate.
TEST_F(Gifs, TheFrameUpdateCapturesThirtyFramesASecond) {
    host.ticks = [] { return fake_now; };
    app.capture_bitmap = tesk_create_bitmap(128, 128, 8);
    tesk_back_page = tesk_create_bitmap(128, 128, 8);
    write_initial_state(&qstate);
    install_frame_hooks();
    qstate.machine_mode = MACHINE_MODE_RUNNING;
    for (int32_t fps : {30, 60, 15}) {
        reset_frame_update_state();
        qstate.fps = qstate.base_fps = fps;
        fake_now = 1000;
        tesk_main_update();
        reset_video();
        int32_t before = qstate.boot_counter;
        for (int32_t ms = 0; ms < 2000; ms += 10) {
            fake_now += 10;
            tesk_main_update();
            tesk_main_draw();
        }
        int32_t frames = qstate.boot_counter - before;
        EXPECT_NEAR(frames, 2 * fps, 2) << fps;
        EXPECT_NEAR(video_clip_index * fps, frames * 30, 30) << fps;
    }
    tesk_destroy_bitmap(app.capture_bitmap);
    tesk_destroy_bitmap(tesk_back_page);
    app.capture_bitmap = tesk_back_page = nullptr;
    host_seam_reset();
}

TEST(RunLength, RunsAndTheirCodes) {
    struct tcase {
        std::vector<uint8_t> input;
        std::vector<uint8_t> code;
    };
    std::vector<uint8_t> run128(128, 5), run384(384, 6), run32513(32513, 7);
    const tcase cases[] = {
        {{}, {}},
        {{1, 1, 2}, {2, 1, 1, 2}},
        {std::vector<uint8_t>(127, 9), {127, 9}},
        {run128, {128, 0, 5}},
        {run384, {129, 0, 6}},
        // At most 32512 to a run: (254 - 127) x 256 + 128 - 128.
        {run32513, {254, 128, 7, 1, 7}},
    };
    for (const tcase& c : cases) {
        tbuffer* out = tesk_create_buffer(16);
        int32_t n = rle_compress(c.input.data(), int32_t(c.input.size()), out);
        EXPECT_EQ(std::vector<uint8_t>(out->data, out->data + out->length), c.code) << c.input.size();
        EXPECT_EQ(n, int32_t(c.code.size()));
        tesk_destroy_buffer(out);
    }
}

} // namespace
