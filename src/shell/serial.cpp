// Serial channels: the channel table, GPIO bit-stream records replayed at the end of each
// frame, the loopback channels, the dropped file and image streams, and the PCM stream
// that the post-mix hook plays on the audio thread.
#include "serial.h"
#include "shell.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Created on first use by allocate_channel and never freed here. serial_init_runtime zeroes them
// in place.
serial_channel_params* serial_channel[SERIAL_CHANNELS];
uint8_t qubi6_serial_inited = 0;

// Holds the GPIO records of the current frame. The bits are ORed in, so the buffer must be zeroed
// between frames; clear_gpio_output does that.
uint8_t* gpio_out = nullptr;
int32_t gpio_pos0 = 0, gpio_bpos = 0, gpio_blen_pos = 0, last_gpio_channel = -1;
uint8_t* spi_temp_buffer = nullptr;

uint8_t* serial_file_buffer = nullptr;
int32_t serial_file_buffer_len = 0, serial_file_buffer_pos = 0;
uint8_t* serial_file_buffer2 = nullptr;
int32_t serial_file_buffer2_len = 0, serial_file_buffer2_pos = 0;

uint8_t* serial_sound_buffer = nullptr;
std::atomic<int32_t> serial_sound_buffer_pos{0};

namespace {

// Only pins below this have a GPIO byte to replay into.
constexpr int32_t GPIO_BYTES = 128;
// Kept a few bytes under GPIO_OUT_SIZE, so a transfer that passes the overflow check can never
// write past the buffer.
constexpr int32_t GPIO_LIMIT = 0x3fffa;
// A record's bit count is 16 bits wide: a longer stream continues in a new record of
// the same pin, split on a byte boundary so the replayed bytes are the same.
constexpr int32_t RECORD_BITS_MAX = 0xfff8;

// Audio thread only: the last unsmoothed sample, kept across hook calls.
int32_t last_val = 0;
// Bit 0x20 of 0x5f36 (play the stream unsmoothed), copied from console memory by the
// main thread, which alone writes that memory.
std::atomic<int32_t> sound_unsmoothed{0};

void put_u16(int32_t at, int32_t v) {
    gpio_out[at] = uint8_t(v & 0xff);
    gpio_out[at + 1] = uint8_t((v >> 8) & 0xff);
}
int32_t get_u16(int32_t at) {
    return gpio_out[at] | (gpio_out[at + 1] << 8);
}

// Every GPIO write index is reset together, and last_gpio_channel is set to -1 so the next write
// opens a fresh record.
void clear_gpio_output() {
    gpio_pos0 = gpio_bpos = gpio_blen_pos = 0;
    memset(gpio_out, 0, GPIO_OUT_SIZE);
    last_gpio_channel = -1;
    if (spi_temp_buffer) memset(spi_temp_buffer, 0, SPI_TEMP_SIZE);
}

// Allocates the GPIO buffer only once. A failed allocation leaves the module uninitialised, so
// later calls try again.
bool init_serial() {
    if (qubi6_serial_inited) return true;
    gpio_out = static_cast<uint8_t*>(tesk_calloc(GPIO_OUT_SIZE));
    if (!gpio_out) return false;
    qubi6_serial_inited = 1;
    for (serial_channel_params*& c : serial_channel)
        c = nullptr;
    clear_gpio_output();
    return true;
}

void refresh_sound_flag() {
    int32_t raw = (qubi6_peek(&qstate, nullptr, ADDR_MISC_FLAGS) & 0x20) != 0;
    sound_unsmoothed.store(raw, std::memory_order_relaxed);
}

// Closes the open record: its bit count goes into its header and the data start moves
// past its bytes.
void close_record() {
    if (gpio_bpos <= 0) return;
    put_u16(gpio_blen_pos, gpio_bpos);
    // The data start moves by whole bytes. For example, 10 bits take 2 bytes.
    gpio_pos0 += (gpio_bpos + 7) / 8;
    gpio_bpos = 0;
}

void open_record(int32_t pin) {
    close_record();
    // Writes a 4-byte header: the pin, then a count field that close_record fills in later.
    put_u16(gpio_pos0, pin);
    gpio_blen_pos = gpio_pos0 + 2;
    gpio_pos0 += 4;
    gpio_bpos = 0;
    last_gpio_channel = pin;
}

int32_t write_gpio(int32_t pin, int32_t address, int32_t bits) {
    // The bytes this transfer may take, with the headers of any records it splits into.
    int64_t after = int64_t(gpio_bpos) + bits;
    // For example, with 10 bits already open and 100 more, after is 110. That needs 14 bytes and
    // no extra header, so end is gpio_pos0 + 14.
    int64_t end = int64_t(gpio_pos0) + (after + 7) / 8 + 4 * (after / RECORD_BITS_MAX);
    if (end > GPIO_LIMIT) {
        show_message("serial buffer overflow", 1000);
        // On overflow, the open record's partial bits are wiped and the transfer reports 0.
        memset(gpio_out + gpio_pos0, 0, size_t((gpio_bpos + 7) / 8));
        gpio_bpos = 0;
        return 0;
    }
    // Consecutive writes to the same pin share one record. Pin 255 always gets a record of its
    // own.
    if (pin != last_gpio_channel || pin == 255) open_record(pin);
    if (pin == 255) {
        // A byte count only: nothing is read from memory.
        put_u16(gpio_pos0, bits / 8);
        // The 16 bits make close_record store a count of 16 and step past the 2-byte value.
        // serial_end_frame skips exactly these 6 bytes.
        gpio_bpos = 16;
        return bits;
    }
    int32_t byte = 0;
    for (int32_t i = 0; i < bits; i++) {
        // RECORD_BITS_MAX (0xfff8) is a multiple of 8, so the new record starts on a fresh byte.
        if (gpio_bpos == RECORD_BITS_MAX) open_record(pin);
        if ((i & 7) == 0) byte = qubi6_peek(&qstate, qstate.ram_cart, address + i / 8);
        // Bit i of the source lands at the next free bit of the record, least significant first.
        if (byte & (1 << (i & 7))) gpio_out[gpio_pos0 + gpio_bpos / 8] |= uint8_t(1 << (gpio_bpos & 7));
        gpio_bpos++;
    }
    return bits;
}

int32_t write_loopback(int32_t address, int32_t bits) {
    if (!spi_temp_buffer) spi_temp_buffer = static_cast<uint8_t*>(tesk_calloc(SPI_TEMP_SIZE));
    if (!spi_temp_buffer) return 0;
    // A transfer longer than the scratch is cut to it.
    int32_t n = int32_t(std::min<int64_t>((int64_t(bits) + 7) / 8, SPI_TEMP_SIZE));
    // Each byte is written back as it was read, so console memory ends up reading as what was
    // sent.
    for (int32_t i = 0; i < n; i++)
        spi_temp_buffer[i] = uint8_t(qubi6_peek(&qstate, qstate.ram_cart, address + i));
    for (int32_t i = 0; i < n; i++)
        qubi6_poke(&qstate, qstate.ram_cart, address + i, spi_temp_buffer[i]);
    // Reports the bits actually covered. For example, a request of 0x50000 bits reports 0x40000,
    // which is SPI_TEMP_SIZE bytes.
    return int32_t(std::min<int64_t>(bits, int64_t(SPI_TEMP_SIZE) * 8));
}

int32_t charge(int64_t units) {
    // Caps the cost before narrowing it to 32 bits.
    spend_cpu(int32_t(std::min<int64_t>(units, 0x3fffffff)));
    return 0;
}

// Copies whole bytes from the stream into console memory at address and moves position past them.
// Fewer than 8 bits move no data, but still cost 4 per bit.
int32_t read_stream(const uint8_t* data, int32_t length, int32_t& position, int32_t address, int32_t bits) {
    if (bits < 8) {
        charge(4 * int64_t(bits));
        return bits;
    }
    int32_t want = bits / 8;
    int32_t left = std::max(length - position, 0);
    if (left == 0) {
        charge(0);
        return 0;
    }
    int32_t k = std::min(want, left);
    for (int32_t i = 0; i < k; i++)
        qubi6_poke(&qstate, qstate.ram_cart, address + i, data[position + i]);
    position += k;
    // A short read costs 32 per byte delivered. For example, asking for 80 bits with 3 bytes left
    // delivers 24 bits and costs 96.
    if (k < want) {
        charge(32 * int64_t(k));
        return 8 * k;
    }
    charge(4 * int64_t(bits));
    return bits;
}

int32_t write_sound(int32_t address, int32_t bits) {
    // The buffer is published under the audio lock, so the post-mix hook never sees a half-set
    // pointer.
    if (!serial_sound_buffer) {
        auto* b = static_cast<uint8_t*>(tesk_calloc(SERIAL_SOUND_SIZE));
        if (!b) return 0;
        tesk_lock_audio();
        serial_sound_buffer = b;
        tesk_unlock_audio();
    }
    refresh_sound_flag();
    int32_t waiting = serial_sound_buffer_pos.load(std::memory_order_relaxed);
    // When the stream is full, the bytes are dropped but the transfer still reports all its bits.
    if (bits < 8 || waiting >= SERIAL_SOUND_SIZE) return bits;
    // Read on this thread first; only the append is under the lock. The hook may
    // consume meanwhile, which only leaves more room.
    uint8_t bytes[SERIAL_SOUND_SIZE];
    int32_t n = std::min(bits / 8, SERIAL_SOUND_SIZE - waiting);
    for (int32_t i = 0; i < n; i++)
        bytes[i] = uint8_t(qubi6_peek(&qstate, qstate.ram_cart, address + i));
    tesk_lock_audio();
    int32_t pos = serial_sound_buffer_pos.load(std::memory_order_relaxed);
    int32_t take = std::min(n, SERIAL_SOUND_SIZE - pos);
    memcpy(serial_sound_buffer + pos, bytes, size_t(take));
    serial_sound_buffer_pos.store(pos + take, std::memory_order_relaxed);
    tesk_unlock_audio();
    return bits;
}

// Unknown keys leave the channel unchanged.
void set_field(serial_channel_params* c, const char* key, int32_t value) {
    if (strcmp(key, "freq") == 0) c->freq = value;
    if (strcmp(key, "dma") == 0) c->dma = value;
    if (strcmp(key, "type") == 0) c->type = value;
    if (strcmp(key, "brightness") == 0) c->brightness = value;
    if (strcmp(key, "invert") == 0) c->invert = value;
    if (strcmp(key, "leds") == 0) c->leds = value;
}

// A decimal number as "%d" reads it, held within 32 bits; false when none starts there.
bool read_int(const char* text, int32_t* out) {
    char* end = nullptr;
    long long v = strtoll(text, &end, 10);
    if (end == text) return false;
    *out = int32_t(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
    return true;
}

inline bool is_lower(char c) {
    return c >= 'a' && c <= 'z';
}

// Console-side hooks.
void end_frame_for_console() {
    serial_end_frame();
}
void reset_for_console() {
    serial_init_runtime();
    reset_serial_file_buffers();
    gpio_open();
}

} // namespace

void allocate_channel(int32_t channel) {
    if (channel < 0 || channel >= SERIAL_CHANNELS || serial_channel[channel]) return;
    auto* c = static_cast<serial_channel_params*>(tesk_calloc(sizeof(serial_channel_params)));
    if (!c) return;
    c->channel = channel;
    // The channel number is split into bytes. For example, 0x808 gives a high byte of 8 and a low
    // byte of 8.
    c->channel_high = channel / 256;
    c->channel_low = channel & 0xff;
    c->dma = 10;
    c->freq = 800000;
    c->type = 0x100800;
    c->brightness = 55;
    serial_channel[channel] = c;
}

int32_t write_to_serial_channel(int32_t channel, int32_t address, int32_t bits) {
    if (bits <= 0) return 0;
    if (!init_serial()) return 0;
    // Channels outside the table move nothing.
    if (channel < 0 || channel >= SERIAL_CHANNELS) return 0;
    allocate_channel(channel);
    serial_channel_params* c = serial_channel[channel];
    int32_t result = 0;
    if (channel < 0x100) {
        result = write_gpio(channel, address, bits);
        if (result == 0) return 0; // overflow: not marked written
    } else if (channel == SERIAL_CH_SPI || channel == SERIAL_CH_SPI + 1) {
        result = write_loopback(address, bits);
    } else if (channel == SERIAL_CH_DROPPED_FILE) {
        // The dropped streams return here, so reading them never marks the channel as written.
        return read_stream(serial_file_buffer, serial_file_buffer_len, serial_file_buffer_pos, address, bits);
    } else if (channel == SERIAL_CH_DROPPED_IMAGE) {
        return read_stream(serial_file_buffer2, serial_file_buffer2_len, serial_file_buffer2_pos, address,
                           bits);
    } else if (channel == SERIAL_CH_SOUND) {
        result = write_sound(address, bits);
    }
    // Any channel in the table is marked written, including one whose transfer moved nothing. Its
    // parameters then stop changing.
    if (c) c->written = 1;
    return result;
}

void set_serial_parameters(int32_t channel, const char* text) {
    if (!text || !init_serial() || channel < 0 || channel >= SERIAL_CHANNELS) return;
    allocate_channel(channel);
    serial_channel_params* c = serial_channel[channel];
    if (!c || c->written) return;
    if (text[0] >= '0' && text[1] <= '9') {
        // A bare number is the frequency; a text that does not parse leaves it alone.
        int32_t v;
        if (read_int(text, &v)) c->freq = v;
        return;
    }
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
        p++;
    // Words are parsed as "key:value". Parsing stops at the first word without a colon, and words
    // are cut at 1023 characters.
    while (*p) {
        char word[1024];
        size_t n = 0;
        while (p[n] && p[n] != ' ' && p[n] != '\t' && p[n] != '\n' && p[n] != '\r' && n < sizeof word - 1) {
            word[n] = p[n];
            n++;
        }
        word[n] = 0;
        char* colon = strchr(word, ':');
        if (!colon) break;
        *colon = 0;
        int32_t value = 0;
        if (!read_int(colon + 1, &value)) value = 0;
        set_field(c, word, value);
        // The next word starts at the next lower-case letter after this word's run of them.
        while (is_lower(*p))
            p++;
        while (*p && !is_lower(*p))
            p++;
    }
}

void serial_end_frame() {
    if (!qubi6_serial_inited) return;
    refresh_sound_flag();
    close_record();
    int32_t at = 0;
    // Walks the frame's records in order. Each byte of a record's bits goes to gpio_write for its
    // pin.
    while (at + 4 <= gpio_pos0) {
        int32_t pin = get_u16(at), count = get_u16(at + 2);
        if (pin == 255) {
            at += 6;
            continue;
        }
        at += 4;
        int32_t bytes = (count + 7) / 8;
        // Pins without a GPIO byte replay nowhere.
        if (pin < GPIO_BYTES)
            for (int32_t i = 0; i < bytes && at + i < GPIO_OUT_SIZE; i++)
                gpio_write(pin, gpio_out[at + i]);
        at += bytes;
    }
    // Clearing after the replay means each record is played exactly once.
    clear_gpio_output();
}

void serial_init_frame() {
    if (qubi6_serial_inited) clear_gpio_output();
}

void serial_init_runtime() {
    // The stream is emptied under the audio lock, so the hook cannot be mid-mix while it is reset.
    tesk_lock_audio();
    serial_sound_buffer_pos.store(0, std::memory_order_relaxed);
    tesk_unlock_audio();
    refresh_sound_flag();
    if (!qubi6_serial_inited) return;
    for (serial_channel_params* c : serial_channel)
        if (c) memset(c, 0, sizeof *c);
    clear_gpio_output();
}

void serial_exit_runtime() {}

int32_t serial_return(int32_t count) {
    charge(4 * int64_t(count));
    return count;
}

void serial_set_dropped_file(tbuffer* buffer) {
    // Any earlier stream is discarded before the copy, so an empty or failed drop leaves no stream
    // at all.
    tesk_free(serial_file_buffer);
    serial_file_buffer = nullptr;
    serial_file_buffer_len = serial_file_buffer_pos = 0;
    if (!buffer || !buffer->data || buffer->length <= 0) return;
    serial_file_buffer = static_cast<uint8_t*>(tesk_malloc(uint32_t(buffer->length)));
    if (!serial_file_buffer) return;
    memcpy(serial_file_buffer, buffer->data, size_t(buffer->length));
    serial_file_buffer_len = buffer->length;
}

void serial_set_dropped_image_file(tbitmap* bitmap) {
    tesk_free(serial_file_buffer2);
    serial_file_buffer2 = nullptr;
    serial_file_buffer2_len = serial_file_buffer2_pos = 0;
    if (!bitmap || bitmap->bpp != 8 || bitmap->w <= 0 || bitmap->h <= 0) return;
    // For example, a 16x8 image needs 4 header bytes plus 128 pixel bytes, so 132.
    int64_t length = 4 + int64_t(bitmap->w) * bitmap->h;
    if (length > INT32_MAX) return;
    serial_file_buffer2 = static_cast<uint8_t*>(tesk_malloc(uint32_t(length)));
    if (!serial_file_buffer2) return;
    uint8_t* d = serial_file_buffer2;
    d[0] = uint8_t(bitmap->w & 0xff);
    d[1] = uint8_t((bitmap->w >> 8) & 0xff);
    d[2] = uint8_t(bitmap->h & 0xff);
    d[3] = uint8_t((bitmap->h >> 8) & 0xff);
    for (int32_t y = 0; y < bitmap->h; y++)
        memcpy(d + 4 + int64_t(y) * bitmap->w, bitmap->rows[y], size_t(bitmap->w));
    serial_file_buffer2_len = int32_t(length);
}

int32_t get_serial_file_remaining() {
    return serial_file_buffer_len - serial_file_buffer_pos;
}

int32_t get_serial_image_file_remaining() {
    return serial_file_buffer2_len - serial_file_buffer2_pos;
}

// Ends both streams without freeing their bytes. The next drop frees and replaces them.
void reset_serial_file_buffers() {
    serial_file_buffer_len = serial_file_buffer_pos = 0;
    serial_file_buffer2_len = serial_file_buffer2_pos = 0;
}

void mix_serial_sound_buffer(int16_t* samples, int count) {
    int32_t waiting = serial_sound_buffer_pos.load(std::memory_order_relaxed);
    if (waiting <= 0 || !serial_sound_buffer || sound_load(tesk_state.audio_hold)) return;
    // Each PCM byte spans four device samples. For example, a count of 1024 with 100 bytes waiting
    // plays all 100 bytes into 400 samples.
    const int32_t n = std::min(count / 4, waiting);
    const int32_t volume = sound_level(tconfig.sound_volume);
    const bool raw = sound_unsmoothed.load(std::memory_order_relaxed) != 0;
    int32_t previous = last_val;
    for (int32_t k = 0; k < 4 * n; k++) {
        int32_t s = (serial_sound_buffer[k / 4] - 128) * volume;
        int32_t out = s;
        if (!raw) {
            // Smoothing averages each sample with the one before it. previous carries across calls
            // through last_val.
            out = (previous + s) / 2;
            previous = s;
        }
        samples[k] = int16_t(soft_clip(samples[k] + out));
    }
    if (!raw) last_val = previous;
    // Unplayed bytes move to the front, so new appends continue after them.
    memmove(serial_sound_buffer, serial_sound_buffer + n, size_t(waiting - n));
    serial_sound_buffer_pos.store(waiting - n, std::memory_order_relaxed);
}

void qubi6_mix_down(int16_t* dst, const int16_t* src, int count) {
    mix_down(dst, src, count);
}

void gpio_open() {}
void gpio_close() {}

// The console calls these pointers. The reset hook re-initialises the runtime and empties both
// dropped streams.
void install_serial_hooks() {
    serial_write_hook = write_to_serial_channel;
    serial_parameters_hook = set_serial_parameters;
    serial_end_frame_hook = end_frame_for_console;
    serial_reset_hook = reset_for_console;
}
