// Serial channels: GPIO records and their replay at the end of the frame, the loopback,
// dropped file and image streams, the PCM stream and its post-mix hook, channel
// parameters, and the files behind reload and cstore with a name.
#include "shell.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// One decoded GPIO record: the pin it belongs to and how many bits it holds. The defaulted
// equality lets EXPECT_EQ compare whole vectors of them field by field.
struct record {
    int32_t pin, bits;
    bool operator==(const record&) const = default;
};

// The records gathered so far, the open one with the bits it holds.
std::vector<record> gpio_records() {
    // Walks gpio_out as packed records: a 16-bit little-endian pin, a 16-bit bit count, then (bits
    // + 7) / 8 data bytes. For example, pin 7 holding 8 bits takes 4 + 1 bytes, so the next record
    // starts at offset 5. The walk stops once fewer than 4 header bytes remain before gpio_pos0.
    std::vector<record> out;
    int32_t at = 0;
    auto u16 = [](int32_t i) { return gpio_out[i] | (gpio_out[i + 1] << 8); };
    while (at + 4 <= gpio_pos0) {
        // The open record's count field is not filled in yet. When this record's count sits at
        // gpio_blen_pos, its bits are read from gpio_bpos instead of from the buffer.
        int32_t pin = u16(at), bits = at + 2 == gpio_blen_pos ? gpio_bpos : u16(at + 2);
        out.push_back({pin, bits});
        at += 4 + (bits + 7) / 8;
    }
    return out;
}

class Serial : public ::testing::Test {
  protected:
    // Clears the console memory, sets full volume and releases any audio hold, so every test
    // begins from the same globals.
    void SetUp() override {
        memset(qstate.memory, 0, sizeof qstate.memory);
        qstate.ram_cart = nullptr;
        qstate.reset_glitch = 0;
        tconfig.sound_volume = 256;
        tesk_state.audio_hold = 0;
        // Every test starts from a fresh frame with no stream waiting.
        serial_init_runtime();
        reset_serial_file_buffers();
        write_to_serial_channel(0x200, 0, 8);
        serial_init_runtime();
    }
    static void put(int32_t address, std::vector<uint8_t> bytes) {
        for (size_t i = 0; i < bytes.size(); i++)
            qstate.memory[address + int32_t(i)] = bytes[i];
    }
};

TEST_F(Serial, GpioWritesGatherIntoRecords) {
    put(0x4300, {0x05, 0x1f, 0x34});
    struct write {
        int32_t pin, bits;
    };
    struct tcase {
        const char* what;
        std::vector<write> writes;
        std::vector<record> records;
    } cases[] = {
        {"same pin continues one record", {{7, 3}, {7, 5}}, {{7, 8}}},
        {"another pin between", {{7, 3}, {8, 4}, {7, 5}}, {{7, 3}, {8, 4}, {7, 5}}},
        {"pin 255 always starts a record", {{255, 16}, {255, 8}}, {{255, 16}, {255, 16}}},
        {"no bits, no record", {{7, 0}, {7, -8}}, {}},
    };
    // Each case opens its own frame so that records from the previous case do not carry over. A
    // pin-255 write always ends up as a 16-bit record, whatever its length, because its payload is
    // a count rather than the data. Zero or negative bit counts add nothing.
    for (const tcase& c : cases) {
        serial_init_frame();
        for (const write& w : c.writes)
            write_to_serial_channel(w.pin, 0x4300, w.bits);
        EXPECT_EQ(gpio_records(), c.records) << c.what;
    }
    // 3 bits of 0x05 then 5 bits of 0x1f, least significant first.
    serial_init_frame();
    write_to_serial_channel(7, 0x4300, 3);
    write_to_serial_channel(7, 0x4301, 5);
    // The first data byte follows the 4-byte header. The low 3 bits of 0x05 give 5, and the low 5
    // bits of 0x1f shifted up by 3 give 0xf8, so the byte is 0xfd.
    EXPECT_EQ(gpio_out[4], 0x05 | (0x1f << 3));
    // Pin 255 carries the byte count.
    serial_init_frame();
    // The call reports all 24 bits, while the record's payload holds 24 / 8 = 3.
    EXPECT_EQ(write_to_serial_channel(255, 0x4300, 24), 24);
    EXPECT_EQ(gpio_out[4], 3);
}

TEST_F(Serial, EndOfFrameReplaysIntoGpioBytes) {
    put(0x4300, {0x12, 0x34});
    write_to_serial_channel(5, 0x4300, 16);
    write_to_serial_channel(255, 0x4300, 16);
    write_to_serial_channel(200, 0x4300, 16);
    // The replay leaves pin 5's byte at 0x34, the last byte written to it. Pin 200 lies past the
    // 128 GPIO bytes, and pin 255 writes no byte.
    serial_end_frame();
    // Pin 255 and pins without a GPIO byte change none.
    for (int32_t n = 0; n < 128; n++)
        EXPECT_EQ(qstate.memory[ADDR_GPIO + n], n == 5 ? 0x34 : 0) << n;
    // The end of the frame also empties the record buffer, so the next frame starts gathering at
    // offset 0.
    EXPECT_EQ(gpio_pos0, 0);
    EXPECT_TRUE(gpio_records().empty());
}

TEST_F(Serial, LongStreamsSplitAndOverflowEmptiesTheOpenRecord) {
    for (int32_t i = 0; i < 0x2000; i++)
        qstate.memory[0x8000 + i] = uint8_t(i * 7);
    // 65536 bits do not fit one record's 16-bit count.
    EXPECT_EQ(write_to_serial_channel(3, 0x8000, 0x10000), 0x10000);
    EXPECT_EQ(gpio_records(), (std::vector<record>{{3, 0xfff8}, {3, 8}}));
    serial_end_frame();
    // The pin's GPIO byte ends up as the last byte streamed, the one at index 0x1fff.
    EXPECT_EQ(qstate.memory[ADDR_GPIO + 3], uint8_t(0x1fff * 7));

    put(0x4300, {0x9a});
    write_to_serial_channel(1, 0x4300, 8);
    write_to_serial_channel(4, 0x4300, 8);
    // Writing 0x200000 bits to pin 2 is refused outright: the call returns 0 and leaves channel
    // 2's written count at 0. Pin 1's record was already closed when pin 4 began, so pin 1 keeps
    // its one write while pin 4's open record drops to 0 bits.
    EXPECT_EQ(write_to_serial_channel(2, 0x4300, 0x200000), 0);
    EXPECT_EQ(serial_channel[2]->written, 0);
    EXPECT_EQ(serial_channel[1]->written, 1);
    EXPECT_EQ(gpio_records(), (std::vector<record>{{1, 8}, {4, 0}}));
    // The record closed before the overflow is still replayed; the open one is emptied.
    serial_end_frame();
    EXPECT_EQ(qstate.memory[ADDR_GPIO + 1], 0x9a);
    EXPECT_EQ(qstate.memory[ADDR_GPIO + 4], 0);
}

TEST_F(Serial, LoopbackWritesTheSameBytesBack) {
    put(0x4300, {1, 2, 3});
    // A 20-bit transfer spans 3 bytes, and the loopback writes them back unchanged, so 0x4302
    // still holds 3.
    EXPECT_EQ(write_to_serial_channel(SERIAL_CH_SPI, 0x4300, 20), 20);
    EXPECT_EQ(qstate.memory[0x4302], 3);
    // A transfer longer than the scratch is cut to it.
    EXPECT_EQ(write_to_serial_channel(SERIAL_CH_SPI + 1, 0x4300, 0x7fffffff), SPI_TEMP_SIZE * 8);
}

TEST_F(Serial, DroppedFileAndImageStreams) {
    uint8_t bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    tbuffer* file = tesk_fopen_memory(bytes, 10);
    serial_set_dropped_file(file);
    // The file is closed right after being handed over, yet 10 bytes remain, so the channel holds
    // the data on its own.
    tesk_fclose(file);
    EXPECT_EQ(get_serial_file_remaining(), 10);
    EXPECT_EQ(write_to_serial_channel(SERIAL_CH_DROPPED_FILE, 0x4300, 4), 4);
    // The 128-bit read returns 80 bits, which is all ten bytes. They land at 0x4300 through 0x4309
    // and leave 0x430a untouched.
    EXPECT_EQ(write_to_serial_channel(SERIAL_CH_DROPPED_FILE, 0x4300, 128), 80);
    EXPECT_EQ(qstate.memory[0x4309], 10);
    EXPECT_EQ(qstate.memory[0x430a], 0);
    EXPECT_EQ(write_to_serial_channel(SERIAL_CH_DROPPED_FILE, 0x4300, 128), 0);
    EXPECT_EQ(serial_channel[SERIAL_CH_DROPPED_FILE]->written, 0);

    tbitmap* image = tesk_create_bitmap(3, 2, 8);
    for (int32_t i = 0; i < 6; i++)
        image->rows[i / 3][i % 3] = uint8_t(10 + i);
    serial_set_dropped_image_file(image);
    tesk_destroy_bitmap(image);
    // The image stream starts with width and height as 16-bit little-endian values (3,0,2,0),
    // followed by the six pixels row by row: 10 bytes, or 80 bits. The bitmap is destroyed before
    // the read, so the channel keeps its own copy.
    EXPECT_EQ(write_to_serial_channel(SERIAL_CH_DROPPED_IMAGE, 0x4400, 80), 80);
    const uint8_t expected[10] = {3, 0, 2, 0, 10, 11, 12, 13, 14, 15};
    EXPECT_EQ(memcmp(qstate.memory + 0x4400, expected, 10), 0);

    serial_set_dropped_file(nullptr);
    reset_serial_file_buffers();
    EXPECT_EQ(get_serial_image_file_remaining(), 0);
}

TEST_F(Serial, SoundStreamKeeps2048BytesAndReportsEveryBit) {
    // Only SERIAL_SOUND_SIZE bytes are kept, but the call reports every bit asked for. The same
    // holds once the buffer is full.
    EXPECT_EQ(write_to_serial_channel(SERIAL_CH_SOUND, 0x4300, 3000 * 8), 24000);
    EXPECT_EQ(serial_sound_buffer_pos.load(), SERIAL_SOUND_SIZE);
    EXPECT_EQ(write_to_serial_channel(SERIAL_CH_SOUND, 0x4300, 8), 8);
    EXPECT_EQ(serial_sound_buffer_pos.load(), SERIAL_SOUND_SIZE);
    serial_init_runtime();
    EXPECT_EQ(serial_sound_buffer_pos.load(), 0);
}

TEST_F(Serial, PostMixHookSmoothsScalesAndClips) {
    std::vector<int16_t> device(1024);
    // Each play empties the stream, queues the given bytes, presets every device sample to base
    // and mixes on top of it. The smoothing state survives serial_init_runtime, so one play's last
    // byte shapes the next play's first sample.
    auto play = [&](std::vector<uint8_t> bytes, int16_t base) {
        serial_init_runtime();
        put(0x4300, bytes);
        write_to_serial_channel(SERIAL_CH_SOUND, 0x4300, int32_t(bytes.size()) * 8);
        std::fill(device.begin(), device.end(), base);
        mix_serial_sound_buffer(device.data(), int(device.size()));
    };
    // Silence first, so that the smoothing starts from 0.
    play({128}, 0);
    // A step from 128 to 200 shows as a half step on the first sample.
    constexpr int16_t STEP = 72 * 256;
    play({200, 200}, 0);
    // Each byte covers 4 samples. The first sample moves half the way from the previous level,
    // device[1] reaches the full step, and device[8] is the first sample past the two bytes' 8
    // samples, so it stays at base.
    EXPECT_EQ(device[0], STEP / 2);
    EXPECT_EQ(device[1], STEP);
    EXPECT_EQ(device[8], 0);

    struct tcase {
        const char* what;
        int32_t volume;
        int16_t base;
        int16_t second;
    } cases[] = {
        {"volume above 256 plays at 256", 300, 0, STEP},
        {"negative volume is silent", -5, 100, 100},
        {"sums above 0x5fff are compressed", 256, 0x5000, int16_t((0x5000 + STEP - 0x6000) / 5 + 0x6000)},
    };
    for (const tcase& c : cases) {
        tconfig.sound_volume = c.volume;
        // This first play brings the smoothing up to 200, so the second play's device[1] is the
        // plain step added to base. For the compression case: 0x5000 + 18432 = 38912, and (38912 -
        // 24576) / 5 + 24576 = 27443.
        play({200}, 0);
        play({200, 200}, c.base);
        EXPECT_EQ(device[1], c.second) << c.what;
    }
    tconfig.sound_volume = 256;

    // Bit 0x20 of 0x5f36 plays the bytes unsmoothed.
    qstate.memory[ADDR_MISC_FLAGS] = 0x20;
    play({128}, 0);
    play({200}, 0);
    // With the flag set there is no half step: the first sample jumps straight from the 128 level
    // to the full step.
    EXPECT_EQ(device[0], STEP);
    qstate.memory[ADDR_MISC_FLAGS] = 0;

    // 1024 samples take at most 256 bytes; a held pause takes none.
    serial_init_runtime();
    write_to_serial_channel(SERIAL_CH_SOUND, 0x4300, 300 * 8);
    mix_serial_sound_buffer(device.data(), 1024);
    // 1024 samples at 4 per byte take 256 of the 300 bytes, which leaves 44.
    EXPECT_EQ(serial_sound_buffer_pos.load(), 44);
    tesk_state.audio_hold = 1;
    mix_serial_sound_buffer(device.data(), 1024);
    EXPECT_EQ(serial_sound_buffer_pos.load(), 44);
    tesk_state.audio_hold = 0;
}

TEST_F(Serial, ChannelParameters) {
    // Keys are name:value pairs. A value that is not a number, as with brightness, reads as 0, and
    // a key left out, such as dma, keeps its default of 10.
    set_serial_parameters(0x10, "freq:400000 leds:60 colour:3 brightness:x");
    serial_channel_params* c = serial_channel[0x10];
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->freq, 400000);
    EXPECT_EQ(c->leds, 60);
    EXPECT_EQ(c->brightness, 0);
    EXPECT_EQ(c->dma, 10);
    // A bare number sets freq, while a word that is not a number leaves freq as it was.
    set_serial_parameters(0x10, "123456");
    EXPECT_EQ(c->freq, 123456);
    set_serial_parameters(0x10, "a");
    EXPECT_EQ(c->freq, 123456);
    // After a transfer the channel ignores parameters until the runtime is reset.
    write_to_serial_channel(0x10, 0x4300, 8);
    set_serial_parameters(0x10, "dma:3");
    EXPECT_EQ(c->dma, 10);
    serial_init_runtime();
    set_serial_parameters(0x10, "dma:3");
    EXPECT_EQ(c->dma, 3);
    // The reset that reopens the channel to parameters also returns freq to 0.
    EXPECT_EQ(c->freq, 0);
}

TEST_F(Serial, ChannelsOutsideTheTableMoveNothing) {
    // Negative values, the table size and both 32-bit extremes all move nothing. Setting
    // parameters past the table is expected to return without touching it.
    for (int32_t channel : {-1, 0x1000, 0x7fffffff, int32_t(0x80000000u)})
        EXPECT_EQ(write_to_serial_channel(channel, 0x4300, 8), 0) << channel;
    set_serial_parameters(0x1000, "dma:1");
    // A channel inside the table without a function moves nothing but counts as used.
    EXPECT_EQ(write_to_serial_channel(0x300, 0x4300, 8), 0);
    EXPECT_EQ(serial_channel[0x300]->written, 1);
}

TEST_F(Serial, TheConsoleReachesTheChannelsThroughItsHooks) {
    install_serial_hooks();
    ASSERT_NE(serial_write_hook, nullptr);
    put(0x4300, {0x77});
    serial_write_hook(9, 0x4300, 8);
    serial_end_frame_hook();
    EXPECT_EQ(qstate.memory[ADDR_GPIO + 9], 0x77);
    write_to_serial_channel(SERIAL_CH_SOUND, 0x4300, 8);
    // Resetting the console runtime reaches the serial reset through the installed hook, which
    // empties the sound stream.
    reset_runtime_state();
    EXPECT_EQ(serial_sound_buffer_pos.load(), 0);
    // The hooks are globals, so they are cleared here to keep later tests from calling into this
    // setup.
    serial_write_hook = nullptr;
    serial_parameters_hook = nullptr;
    serial_end_frame_hook = nullptr;
    serial_reset_hook = nullptr;
}

struct StoreFiles : ::testing::Test {
    temp_dir dir;
    // Points the home path at a fresh temporary folder with an empty cstore subfolder, and clears
    // the store record, the last store name and any mounted carts so the tests share no files or
    // names.
    void SetUp() override {
        tesk_config_default();
        tesk_strlcpy(tconfig.home_path, dir.path.c_str(), sizeof tconfig.home_path);
        std::filesystem::create_directories(dir / "cstore");
        memset(&qstore, 0, sizeof qstore);
        qstate.last_store_file_name[0] = 0;
        clear_embedded_carts();
        reset_cstore_rate_limit();
        install_store_file_hooks();
    }
    void TearDown() override {
        reload_file_hook = cstore_file_hook = nullptr;
        clear_embedded_carts();
    }
};

TEST_F(StoreFiles, NamesStayInsideTheStoreFolder) {
    for (int32_t i = 0; i < 8; i++)
        qstate.memory[0x8000 + i] = uint8_t(0x40 + i);
    struct tcase {
        const char* name;
        int32_t status;
    } cases[] = {
        {"../x.q6", -1}, {"a/../x.q6", -1}, {"a..b.q6", -1}, {"//etc/x.q6", -1}, {"/saved.q6", 0},
    };
    for (const tcase& c : cases)
        EXPECT_EQ(cstore_file_hook(c.name, 0, 0x8000, 8), c.status) << c.name;
    EXPECT_TRUE(std::filesystem::exists(dir / "cstore/saved.q6"));
    int32_t files = 0;
    for (auto& e : std::filesystem::recursive_directory_iterator(dir.path))
        files += e.is_regular_file();
    // A count of exactly one file in the whole folder shows that no refused name wrote anything
    // anywhere.
    EXPECT_EQ(files, 1);

    memset(qstate.memory + 0x9000, 0, 8);
    // reload returns 0 on success, -1 for a refused name and 1 for a missing file. Byte 7 reads
    // back as 0x40 + 7 = 0x47.
    EXPECT_EQ(reload_file_hook("saved.q6", 0x9000, 0, 8), 0);
    EXPECT_EQ(qstate.memory[0x9007], 0x47);
    EXPECT_EQ(reload_file_hook("../saved.q6", 0x9000, 0, 8), -1);
    EXPECT_EQ(reload_file_hook("missing.q6", 0x9000, 0, 8), 1);
}

TEST_F(StoreFiles, PackagedCartridgesGoThroughTheirStoreFile) {
    qubi6_cart* cart = tesk_create_qubi6_cart();
    strcpy(cart->code, "print(1)");
    qubi6_poke(nullptr, cart, 0, 0x21);
    qubi6_poke(nullptr, cart, 1, 0x22);
    qubi6_poke(nullptr, cart, 0x42ff, 0x23);
    mount_embedded_cart(cart, "jump.q6");
    // The cart hash is 40 characters plus the terminator, and it names the store file kept for the
    // packaged cart.
    char hash[41];
    hash_cart(cart, hash);
    tesk_destroy_qubi6_cart(cart);

    // Before anything is stored, the packaged file itself is read.
    qstate.memory[0x9000] = 0;
    // The name without its extension still finds the mounted "jump.q6".
    EXPECT_EQ(reload_file_hook("jump", 0x9000, 0, 1), 0);
    EXPECT_EQ(qstate.memory[0x9000], 0x21);

    qstate.memory[0x8000] = 0x65;
    EXPECT_EQ(cstore_file_hook("jump.q6", 0, 0x8000, 1), 0);
    EXPECT_TRUE(std::filesystem::exists(dir / ("cstore/__" + std::string(hash) + ".q6")));
    // The bytes not stored still read as the packaged cartridge's own.
    memset(qstate.memory + 0x9000, 0, 3);
    // The stored file supplies byte 0 (0x65), while byte 1, which was never stored, still comes
    // from the packaged cart (0x22), as does offset 0x42ff.
    EXPECT_EQ(reload_file_hook("jump", 0x9000, 0, 2), 0);
    EXPECT_EQ(qstate.memory[0x9000], 0x65);
    EXPECT_EQ(qstate.memory[0x9001], 0x22);
    EXPECT_EQ(reload_file_hook("jump", 0x9002, 0x42ff, 1), 0);
    EXPECT_EQ(qstate.memory[0x9002], 0x23);

    // Without a name: the running cartridge's own store file.
    EXPECT_EQ(cstore_file_hook(nullptr, 0, 0x8000, 1), 1);
    tesk_strlcpy(qstore.saved_hash, "abc", sizeof qstore.saved_hash);
    EXPECT_EQ(cstore_file_hook(nullptr, 0, 0x8000, 1), 0);
    EXPECT_TRUE(std::filesystem::exists(dir / "cstore/__abc.q6"));
}

} // namespace
