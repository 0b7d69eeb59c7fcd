// The mixer behind a real audio device: SDL's "disk" driver calls the callback on its own
// thread and writes what it gets to a file, which must match an offline render.
#include "sound_fixture.h"

#include <SDL.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace {

using DeviceTest = MixerTest;

void play_fixed_sound() {
    sfx_record& a = test_tables.sfx[1];
    a.speed = 3;
    a.filters = 4 << 3;
    for (int n = 0; n < 32; n++)
        a.notes[n] = {20 + n, n % 6, 5, 0, 0};
    sfx_record& b = test_tables.sfx[2];
    b.speed = 7;
    b.filters = 2;
    for (int n = 0; n < 32; n++)
        b.notes[n] = {40, 6, 4, 0, 0};
    for (int c : {0, 1}) {
        ms0[c].cart = test_cart;
        ms0[c].sfx = &test_tables.sfx[c + 1];
        ms0[c].ticks_left = -1;
    }
    test_audio_fx[3] = 0x02;
}

TEST_F(DeviceTest, DiskDriverDeliversTheOfflineSamples) {
    const int samples = 8192;
    play_fixed_sound();
    std::vector<int16_t> expected = render(samples);
    ASSERT_GT(std::count(expected.begin(), expected.end(), 0), 0);
    ASSERT_LT(std::count(expected.begin(), expected.end(), 0), samples / 2);

    SetUp();
    play_fixed_sound();
    auto dir = std::filesystem::temp_directory_path() / ("qubi6_device_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::string file = (dir / "out.raw").string();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "1", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();

    SDL_AudioSpec want{}, have{};
    want.freq = 22050;
    want.format = AUDIO_S16LSB;
    want.channels = 1;
    want.samples = 512;
    want.callback = tesk_mixer_callback;
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    ASSERT_NE(device, 0u) << SDL_GetError();
    tesk_state.audio_freq_got = (uint32_t)have.freq;
    tesk_state.audio_channels_got = have.channels;
    SDL_PauseAudioDevice(device, 0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::error_code error;
    while (std::chrono::steady_clock::now() < deadline &&
           (std::filesystem::file_size(file, error) < samples * 2 || error))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    SDL_CloseAudioDevice(device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);

    std::vector<int16_t> got(samples);
    std::ifstream in(file, std::ios::binary);
    in.read(reinterpret_cast<char*>(got.data()), samples * 2);
    EXPECT_EQ(in.gcount(), samples * 2);
    EXPECT_EQ(got, expected);
    std::filesystem::remove_all(dir);
}

} // namespace
