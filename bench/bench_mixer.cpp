// Renders 60 seconds with all four console sound-effect channels busy and reports how
// many times faster than real time the mixer runs.
#include "sound.h"

#include <chrono>
#include <cstdio>
#include <vector>
#include "bench_support.h"

// One record per channel. ms0[channel].sfx keeps pointing into this array while mixing, so it must
// outlive every callback.
static sfx_record effects[4];

// Gives each channel 32 looping notes whose pitch cycles through fx_pitch + (n * 7) % 24 (n = 4
// gives +4) and whose volume runs 3 to 7. The speed is 5 + channel, so the four channels advance
// at different rates.
static void start(int channel, int waveform, int filters, int32_t fx_pitch) {
    sfx_record& e = effects[channel];
    e.speed = 5 + channel;
    e.filters = filters;
    e.loop_start = 0;
    e.loop_end = 32;
    for (int n = 0; n < 32; n++)
        e.notes[n] = {fx_pitch + (n * 7) % 24, waveform, 3 + n % 5, 0, 0};
    mixer_channel& c = ms0[channel];
    c.sfx = &e;
    c.looping = 1;
    c.ticks_left = -1;
}

static int32_t audio_fx(int32_t reg) {
    return reg == 3 ? 0x12 : reg == 1 ? 0x04 : 0;
}

int main() {
    tconfig.headless = 1;
    tesk_sound_init(22050, 1);
    // The requested and obtained rates and channel counts are set alike, so the mixer renders
    // 22050 Hz mono.
    tesk_state.audio_freq = tesk_state.audio_freq_got = 22050;
    tesk_state.audio_channels = tesk_state.audio_channels_got = 1;
    tconfig.console_channels = 1;
    tconfig.sound_volume = 200;
    tesk_set_audio_fx_func(audio_fx);
    start(0, 3, 0, 30);      // square
    start(1, 6, 2 << 0, 20); // sample-and-hold noise
    start(2, 0, 4 << 3, 40); // detuned triangle with echo
    start(3, 5, 4, 25);      // organ with buzz

    const int seconds = 60, buffer = 1024;
    std::vector<int16_t> out(buffer);
    int64_t checksum = 0;
    auto t0 = std::chrono::steady_clock::now();
    // Each call fills 1024 mono int16 samples, 2048 bytes. Covering 60 * 22050 = 1323000 samples
    // takes 1292 calls, slightly over 60 s.
    for (int done = 0; done < seconds * 22050; done += buffer) {
        tesk_mixer_callback(nullptr, reinterpret_cast<uint8_t*>(out.data()), buffer * 2);
        // Summing one sample per buffer uses the output, and a change in what the mixer renders
        // shows up in the printed checksum.
        checksum += out[buffer / 2];
    }
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    printf("mixer: %d s of 4 busy channels in %.3f s: %.0fx real time (checksum %lld)\n", seconds, elapsed,
           seconds / elapsed, (long long)checksum);
    return 0;
}
