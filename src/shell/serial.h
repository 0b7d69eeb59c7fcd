// Serial channels: GPIO bit streams gathered per frame, the loopback channels, the
// dropped file and image streams, and PCM bytes played by the mixer's post-mix hook.
#pragma once

#include "tesk.h"

#include <atomic>
#include <cstdint>

constexpr int32_t SERIAL_CHANNELS = 0x1000;
constexpr int32_t SERIAL_CH_SPI = 0x100;
constexpr int32_t SERIAL_CH_DROPPED_FILE = 0x800;
constexpr int32_t SERIAL_CH_DROPPED_IMAGE = 0x802;
constexpr int32_t SERIAL_CH_SOUND = 0x808;
constexpr int32_t GPIO_OUT_SIZE = 0x40000;
constexpr int32_t SPI_TEMP_SIZE = 0x8000;
constexpr int32_t SERIAL_SOUND_SIZE = 2048;

// The settings of an LED-strip driver: stored per channel, never used.
struct serial_channel_params {
    int32_t channel;
    int32_t channel_high;
    int32_t channel_low;
    int32_t dma;
    int32_t freq;
    int32_t type;
    int32_t brightness;
    int32_t invert;
    int32_t leds;
    int32_t written; // a transfer was made: parameters are ignored from then on
};

extern serial_channel_params* serial_channel[SERIAL_CHANNELS];
extern uint8_t qubi6_serial_inited;

// GPIO output: records of u16 pin, u16 bit count, then the bits (least significant
// first). The open record's data starts at gpio_pos0, its count field at gpio_blen_pos.
extern uint8_t* gpio_out;
extern int32_t gpio_pos0, gpio_bpos, gpio_blen_pos, last_gpio_channel;
extern uint8_t* spi_temp_buffer;

// The dropped file and image streams: length and the next byte to deliver.
extern uint8_t* serial_file_buffer;
extern int32_t serial_file_buffer_len, serial_file_buffer_pos;
extern uint8_t* serial_file_buffer2;
extern int32_t serial_file_buffer2_len, serial_file_buffer2_pos;

// The PCM stream (unsigned 8-bit, 128 = silence). The audio thread consumes it, so the
// main thread changes it only under the audio lock; the waiting count is atomic so that
// it may be read without one.
extern uint8_t* serial_sound_buffer;
extern std::atomic<int32_t> serial_sound_buffer_pos;

// Bits transferred: 0 for a count of 0 or less, a GPIO overflow, a channel outside
// 0..0xfff, or a channel without a function.
int32_t write_to_serial_channel(int32_t channel, int32_t address, int32_t bits);
void set_serial_parameters(int32_t channel, const char* text);
void allocate_channel(int32_t channel);

// Once per console frame (from flip): replays the GPIO records into the GPIO bytes.
void serial_end_frame();
void serial_init_frame();
// At every runtime reset: empties the sound stream, clears the channel records and the
// GPIO output.
void serial_init_runtime();
void serial_exit_runtime();
int32_t serial_return(int32_t count);

// The dropped file's bytes, and a dropped 8-bit image as width, height (u16 each) and
// one colour index per pixel; each replaces the previous stream.
void serial_set_dropped_file(tbuffer* buffer);
void serial_set_dropped_image_file(tbitmap* bitmap);
int32_t get_serial_file_remaining();
int32_t get_serial_image_file_remaining();
void reset_serial_file_buffers();

// The post-mix hook: plays waiting PCM bytes into the device buffer (audio thread).
void mix_serial_sound_buffer(int16_t* samples, int count);
void qubi6_mix_down(int16_t* dst, const int16_t* src, int count);

void gpio_open();
void gpio_close();

// Installs the console's serial hooks (the post-mix hook is installed at start-up).
void install_serial_hooks();
