// Control calls on the main thread while a real device renders on its own thread: songs,
// effects and fades started and stopped under the audio lock.
#include "sound_fixture.h"

#include <SDL.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace {

using ControlDeviceTest = MixerTest;

TEST_F(ControlDeviceTest, ControlCallsWhileTheDevicePlays) {
    auto dir = std::filesystem::temp_directory_path() / ("qubi6_control_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::string file = (dir / "out.raw").string();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "1", 1);

    for (int n = 0; n < 8; n++) {
        effect(n, 20 + 3 * n, n, 5, 2 + n, (n % 4) << 3);
        test_tables.sfx[n].notes[3] = {30, 2, 6, n, 1}; // a custom note with every effect
    }
    for (int p = 0; p < 64; p++)
        test_tables.patterns[p] = {{p % 8, (p + 1) % 8, 64 + p % 2, (p + 3) % 8}};
    test_tables.pattern_flags[5] = PATTERN_LOOP_BACK;

    tconfig.headless = 0;
    tconfig.mix_buffer_size = 256;
    ASSERT_EQ(tesk_sound_init_console(), 0);
    ASSERT_EQ(tesk_sound_inited, 1);
    tesk_play_qubi6_song(test_cart, 0, 100);

    // At least 400 ms of calls, and on until the audio thread has mixed something (a loaded
    // machine can start the device late).
    auto start = std::chrono::steady_clock::now();
    auto end = start + std::chrono::milliseconds(400), give_up = start + std::chrono::seconds(20);
    int32_t heard = 0;
    for (int i = 0; std::chrono::steady_clock::now() < (heard ? end : give_up); i++) {
        tesk_play_sfx_ex(&test_tables.sfx[i % 8], i % 5, i % 3, test_cart, i % 7 == 0 ? 2 : -1);
        if (i % 5 == 0) tesk_stop_sfx(&test_tables.sfx[(i / 5) % 8]);
        if (i % 11 == 0) tesk_release_looping_qubi6_channel(-1);
        if (i % 50 == 0) tesk_play_qubi6_song(test_cart, (i / 50) % 8, i % 3 * 20);
        if (i % 70 == 0) tmusic_stop(nullptr, 30);
        tesk_update_music_fading();
        heard |= tesk_get_qubi6_mixer_state(-1, tesk_get_time())->tick;
        heard |= tesk_get_qubi6_song_ticks();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    SDL_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    tesk_sound_inited = 0;
    tconfig.headless = 1;

    EXPECT_NE(heard, 0);
    std::vector<int16_t> got((size_t)std::filesystem::file_size(file) / 2);
    std::ifstream in(file, std::ios::binary);
    in.read(reinterpret_cast<char*>(got.data()), (std::streamsize)got.size() * 2);
    EXPECT_TRUE(std::any_of(got.begin(), got.end(), [](int16_t v) { return v != 0; }));
    std::filesystem::remove_all(dir);
}

} // namespace
