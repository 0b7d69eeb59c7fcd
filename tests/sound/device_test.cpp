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

std::vector<int16_t> without_leading_silence(std::vector<int16_t> v, size_t keep) {
    auto first = std::find_if(v.begin(), v.end(), [](int16_t x) { return x != 0; });
    v.erase(v.begin(), first);
    v.resize(std::min(v.size(), keep));
    return v;
}

TEST_F(DeviceTest, DiskDriverDeliversTheOfflineSamples) {
    const int samples = 8192;
    play_fixed_sound();
    std::vector<int16_t> expected = without_leading_silence(render(samples + 1000), samples);
    ASSERT_EQ(expected.size(), (size_t)samples);

    auto dir = std::filesystem::temp_directory_path() / ("qubi6_device_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::string file = (dir / "out.raw").string();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "1", 1);

    // The device plays silence from the moment it opens until the channels are set.
    tesk_set_paused(1);
    tconfig.headless = 0;
    tconfig.mix_buffer_size = 512;
    ASSERT_EQ(tesk_sound_init_console(), 0);
    ASSERT_EQ(tesk_sound_inited, 1);
    EXPECT_EQ(tesk_state.audio_freq_got, 22050u);
    tesk_lock_audio();
    tesk_srand(1); // the noise draws from the shared generator
    play_fixed_sound();
    tesk_unlock_audio();
    // Silence already written while this thread waited to run does not count: on a busy
    // machine it can be longer than the whole wait.
    std::error_code error;
    uintmax_t silent = std::filesystem::file_size(file, error);
    if (error) silent = 0;
    tesk_set_paused(0);

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline &&
           (std::filesystem::file_size(file, error) < silent + (samples + 4096) * 2 || error))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    SDL_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    tesk_sound_inited = 0;
    tconfig.headless = 1;

    std::vector<int16_t> got((size_t)std::filesystem::file_size(file) / 2);
    std::ifstream in(file, std::ios::binary);
    in.read(reinterpret_cast<char*>(got.data()), (std::streamsize)got.size() * 2);
    EXPECT_EQ(without_leading_silence(got, samples), expected);
    std::filesystem::remove_all(dir);
}

} // namespace
