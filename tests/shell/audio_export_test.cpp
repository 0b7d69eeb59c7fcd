// The audio export: effects rendered offline for their length in ticks, songs until they
// end (or 0x8000 ticks), WAV and raw files, the count message, names taken literally, and
// the files a failed export leaves.
#include "capture_fixture.h"

#include <gtest/gtest.h>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Export : CaptureMachine {
    void SetUp() override {
        CaptureMachine::SetUp();
        install_console_sound_hooks();
        // As the player starts for an export: headless, in the console's channel layout.
        tconfig.headless = 1;
        tesk_sound_init_console();
        qstate.running = 0;
        // Effect 0 plays a tune at speed 16.
        qubi6_cart* cart = qitem.cart;
        cart->sfx[0].speed = 16;
        for (int32_t n = 0; n < 32; n++)
            cart->sfx[0].notes[n] = {24 + n % 12, 1, 5, 0, 0};
    }
    void TearDown() override {
        tesk_stop_all_sounds();
        tesk_set_audio_fx_func(nullptr);
        tesk_set_cart_sound_func(nullptr);
        tesk_set_music_mask_func(nullptr);
        CaptureMachine::TearDown();
    }
    std::string exported(const char* target, int32_t* result = nullptr) {
        testing::internal::CaptureStdout();
        int32_t r = do_export(target);
        if (result) *result = r;
        return testing::internal::GetCapturedStdout();
    }
    int64_t size_of(const std::string& name) const {
        std::error_code e;
        auto n = fs::file_size(output_folder() + name, e);
        return e ? -1 : int64_t(n);
    }
};

uint32_t u32_at(const std::string& bytes, size_t at) {
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}

TEST_F(Export, AnEffectOfSpeedSixteenAsAWavFile) {
    int32_t result = -1;
    EXPECT_EQ(exported("music.wav", &result), "sfx 0 :: ticks 512\nwrote 1 file \n");
    EXPECT_EQ(result, 0);
    std::string wav = read_file(output_folder() + "music.wav");
    ASSERT_EQ(wav.size(), 187436u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(u32_at(wav, 4), 187428u);
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32_at(wav, 16), 16u);
    EXPECT_EQ(u32_at(wav, 20), 0x00010001u); // PCM, one channel
    EXPECT_EQ(u32_at(wav, 24), 22050u);
    EXPECT_EQ(u32_at(wav, 28), 44100u);
    EXPECT_EQ(u32_at(wav, 32), 0x00100002u); // 2 bytes a frame, 16 bits
    EXPECT_EQ(wav.substr(36, 4), "data");
    EXPECT_EQ(u32_at(wav, 40), 187392u);
    // Rendered offline without a sound device, and not silent.
    EXPECT_NE(wav.find_first_not_of('\0', 44), std::string::npos);
    EXPECT_EQ(sound_load(tesk_state.audio_hold), 0u);
}

TEST_F(Export, EveryEffectAsRawFiles) {
    qitem.cart->sfx[3].speed = 0;
    std::string out = exported("sfx%d.raw");
    EXPECT_NE(out.find("sfx 3 :: ticks 32\n"), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - 15), "wrote 64 files\n");
    for (int32_t i = 0; i < 64; i++) {
        // A new cartridge's effects have speed 16, effect 0 speed 1 but 16 here.
        int64_t ticks = i == 3 ? 32 : 512;
        EXPECT_EQ(size_of("sfx" + std::to_string(i) + ".raw"), ticks * 366) << i;
    }
}

TEST_F(Export, NamesAreFileNamesOnly) {
    struct tcase {
        const char* target;
        const char* file;
        const char* printed_end;
        int32_t result;
    };
    const tcase cases[] = {
        {"odd%s%n.WAV", "odd%s%n.WAV", "wrote 1 file \n", 0},
        {"both.raw.wav", "both.raw.wav", "wrote 1 file \n", 0},
        {"notes.txt", nullptr, "export is unavailable\n", 1},
        {"nowhere/x%d.raw", nullptr, "could not open file\n", 1},
        {"nowhere/x.wav", nullptr, "could not open file\nwrote 1 file \n", 1},
    };
    for (const tcase& c : cases) {
        int32_t result = -1;
        std::string out = exported(c.target, &result);
        std::string end = c.printed_end;
        ASSERT_GE(out.size(), end.size()) << c.target;
        EXPECT_EQ(out.substr(out.size() - end.size()), end) << c.target;
        EXPECT_EQ(result, c.result) << c.target;
        if (c.file) {
            EXPECT_EQ(size_of(c.file), 44 + 512 * 366) << c.target;
        }
    }
    EXPECT_FALSE(fs::exists(output_folder() + "nowhere"));
}

TEST_F(Export, SongsRenderUntilTheyEnd) {
    qubi6_cart* cart = qitem.cart;
    qstate.editor_view = 5;
    qstate.current_pattern = 2;
    cart->sfx[1].speed = 1;
    for (int32_t n = 0; n < 32; n++)
        cart->sfx[1].notes[n] = {30, 2, 4, 0, 0};
    // Pattern 2 loops on itself for ever.
    cart->patterns[2] = {{1, 65, 66, 67}};
    cart->pattern_flags[2] = PATTERN_LOOP_START | PATTERN_LOOP_BACK;
    EXPECT_EQ(exported("song.raw"), "pattern 2\nwrote 1 file \n");
    EXPECT_EQ(size_of("song.raw"), int64_t(0x8000) * 366);

    // A pattern that stops ends the song after its 32 ticks.
    cart->pattern_flags[2] = PATTERN_STOP;
    exported("short.raw");
    int64_t size = size_of("short.raw");
    EXPECT_GE(size, 32 * 366);
    EXPECT_LE(size, 40 * 366);
    EXPECT_EQ(size % 366, 0);
}

TEST_F(Export, OutputNamesAndTheRecording) {
    fs::create_directories(output_folder());
    write_file(output_folder() + "QUBI-6_0.wav", "");
    write_file(output_folder() + "QUBI-6_1.wav", "");
    EXPECT_EQ(std::string(get_output_filename("wav", 1)), output_folder() + "QUBI-6_2.wav");
    EXPECT_EQ(std::string(get_output_filename("wav", 0)), desktop() + "QUBI-6_0.wav");
    tesk_strlcpy(qstate.output_file_name, "take", sizeof qstate.output_file_name);
    EXPECT_EQ(std::string(get_output_filename("wav", 1)), output_folder() + "take.wav");

    testing::internal::CaptureStdout();
    save_stream_wav(1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "no recording in progress\n");
    EXPECT_FALSE(fs::exists(output_folder() + "take.wav"));
}

// A cartridge records what it plays with extcmd and ends the recording as a WAV file of
// exactly the samples the device was given meanwhile; a second end writes nothing.
TEST_F(Export, ACartridgeRecordsItsSoundThroughExtcmd) {
    std::string path = dir.path + "/rec.q6";
    write_file(path, "qubi-6 cartridge // records a tune\nversion 41\n__lua__\n"
                     "f=0\n"
                     "function _update()\n"
                     " if f==1 then extcmd('audio_rec') sfx(0) end\n"
                     " if f==6 then extcmd('audio_end',1) stop() end\n"
                     " f+=1\n"
                     "end\n"
                     "__sfx__\n"
                     "001000001815019150" +
                         std::string(168 - 18, '0') + "\n");
    ASSERT_EQ(load_working_cart(path.c_str()), 0);
    qstate.pending_command = MACHINE_CMD_RUN_CART;
    std::string heard, played;
    uint8_t tick[EXPORT_TICK_BYTES];
    for (int i = 0; i < 20 && (qstate.running || qstate.pending_command); i++) {
        process_command();
        if (qstate.running) run_slice();
        // The device asks for two ticks a frame while the cartridge runs.
        for (int t = 0; t < 2; t++) {
            tesk_mixer_callback(nullptr, tick, EXPORT_TICK_BYTES);
            played.append(reinterpret_cast<const char*>(tick), sizeof tick);
        }
        if (sound_load(tesk_state.recording)) heard += played.substr(played.size() - 2 * sizeof tick);
    }
    std::string wav = read_file(output_folder() + "QUBI-6_0.wav");
    ASSERT_EQ(wav.size(), WAV_HEADER_SIZE + heard.size());
    EXPECT_EQ(u32_at(wav, 40), heard.size());
    EXPECT_EQ(wav.substr(WAV_HEADER_SIZE), heard);
    EXPECT_GE(heard.size(), 8u * EXPORT_TICK_BYTES);
    EXPECT_NE(heard.find_first_not_of('\0'), std::string::npos);

    run_cart_file(cart_file("again.q6", "extcmd('audio_end',1)"), 5);
    EXPECT_FALSE(fs::exists(output_folder() + "QUBI-6_1.wav"));
}

// The player itself, started with -export as a user starts it, writes what the console's
// eight channels mix: a loud effect sounds different through the framework's sixteen,
// whose summing soft-clips it once more.
TEST_F(Export, ThePlayerExportsTheMixOfTheConsolesEightChannels) {
    qubi6_cart* cart = qitem.cart;
    // Loud low notes, detuned and damped: peaks above the soft clip's knee.
    cart->sfx[0].speed = 4;
    cart->sfx[0].filters = 0x30;
    for (int32_t n = 0; n < 32; n++)
        cart->sfx[0].notes[n] = {12 + n % 24, 1, 7, 0, 0};
    std::string path = dir / "loud.q6";
    ASSERT_EQ(tesk_save_qubi6_cart(cart, path.c_str()), 0);
    std::string home = dir / "player";
    std::string command = std::string(QUBI6_PLAYER_EMULATOR) + " '" + QUBI6_PLAYER + "' '" + path +
                          "' -export loud.wav -home '" + home + "' -desktop '" + home + "' >'" +
                          (dir / "out") + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << read_file(dir / "out");
    std::string wav;
    for (const auto& entry : fs::recursive_directory_iterator(home))
        if (entry.path().filename() == "loud.wav") wav = read_file(entry.path());
    ASSERT_GT(wav.size(), size_t(WAV_HEADER_SIZE)) << read_file(dir / "out");

    auto mix = [&](int32_t layout) {
        tesk_sound_init(22050, 1);
        tconfig.console_channels = layout;
        tbuffer* samples = tesk_create_buffer(0x10000);
        testing::internal::CaptureStdout();
        export_raw(samples, 0, -1);
        testing::internal::GetCapturedStdout();
        std::string bytes(reinterpret_cast<const char*>(samples->data), size_t(samples->length));
        tesk_fclose(samples);
        return bytes;
    };
    std::string sixteen = mix(0), eight = mix(1);
    ASSERT_EQ(eight.size(), 128u * EXPORT_TICK_BYTES);
    ASSERT_TRUE(eight != sixteen) << "the effect is too quiet to tell the two layouts apart";
    EXPECT_TRUE(wav.substr(WAV_HEADER_SIZE) == eight);
}

TEST(WavHeader, FieldsForADataSize) {
    uint8_t header[WAV_HEADER_SIZE];
    make_wav_header(0x01020304, header);
    const uint8_t want[WAV_HEADER_SIZE] = {'R', 'I', 'F',  'F',  0x28, 0x03, 0x02, 0x01, 'W', 'A', 'V',
                                           'E', 'f', 'm',  't',  ' ',  16,   0,    0,    0,   1,   0,
                                           1,   0,   0x22, 0x56, 0,    0,    0x44, 0xac, 0,   0,   2,
                                           0,   16,  0,    'd',  'a',  't',  'a',  4,    3,   2,   1};
    for (int32_t i = 0; i < WAV_HEADER_SIZE; i++)
        EXPECT_EQ(header[i], want[i]) << i;
}

} // namespace
