// Extended Module files: the module record, its reader and writer, and the length estimate.
// Modules come from outside, so the reader bounds every count and size before it allocates
// or stores, and refuses a module that does not fit rather than keep part of it.
#include "sound.h"

#include <algorithm>
#include <cstring>

// Written as the first 17 bytes of every saved module; the reader skips those 17 bytes without
// comparing them.
static constexpr char XM_ID[] = "Extended Module: ";
static constexpr char XM_TRACKER[] = "MilkyTracker        ";
// Written as the first field of each pattern; the reader compares it and only logs a warning when
// it differs.
static constexpr int32_t PATTERN_HEADER = 9;
static constexpr int32_t INSTRUMENT_HEADER = 263;
static constexpr int32_t SAMPLE_HEADER = 40;
// Smallest instrument block: size, name, type and sample count.
static constexpr int64_t INSTRUMENT_MIN_BYTES = 4 + 22 + 1 + 2;
// Smallest sample: the extended instrument header and the sample header.
static constexpr int64_t SAMPLE_MIN_BYTES = 212 + 22 + 40;
// Type bit for 16-bit sample data; the reader sets it on every sample it converts, so a loaded
// module only holds 16-bit samples.
static constexpr uint8_t TYPE_16_BIT = 0x10;
// Beyond what the allocator hands out in one block.
static constexpr uint32_t SAMPLE_MAX_BYTES = 0x3fffffff;

// The record starts zeroed, so counts are 0 and pointers null, which is a state tesk_destroy_xm
// accepts.
txm* tesk_create_xm() {
    return static_cast<txm*>(tesk_calloc(sizeof(txm)));
}

void tesk_destroy_xm(txm* m) {
    if (!m) return;
    // Slots 0..instrument_count are freed because the loader allocates instrument_count + 1 of
    // them, with the silence instrument in slot 0.
    if (m->instruments)
        for (int32_t i = 0; i <= m->instrument_count; i++)
            tesk_free(m->instruments[i].data);
    tesk_free(m->instruments);
    tesk_free(m->patterns);
    tesk_free(m);
}

// Estimates the song's length in samples, from ticks per row times 64 rows per order. Example: bpm
// 125, tempo 6, song_length 10 gives 110250 / 250 = 441, then 441 * 6 * 10 * 64 = 1,693,440. A
// null module, no orders or a BPM of 0 gives 0.
int32_t tesk_calculate_xm_length(txm* m) {
    if (!m || m->song_length <= 0 || m->bpm <= 0) return 0;
    // The division is done first, in integers, and truncates; the 64-bit product cannot overflow
    // for 16-bit header fields, and the clamp caps the result at INT32_MAX.
    int64_t n = (int64_t)(110250 / ((int64_t)m->bpm * 2)) * m->tempo * m->song_length * 64;
    return (int32_t)std::clamp<int64_t>(n, 0, INT32_MAX);
}

// ---- reading ----

namespace {

// A stream read that remembers whether the file ended early; missing bytes read as 0.
struct xm_reader {
    // The stream is read in order; the reader never seeks.
    tbuffer* s;
    // Cleared by the first short read and never set again here, so every later read returns zeros
    // without touching the stream.
    bool ok;
};

bool read_bytes(xm_reader& r, void* destination, size_t n) {
    // A partial read also fails, and its whole destination is then zeroed, not just the missing
    // tail.
    if (r.ok && tesk_fread(destination, 1, n, r.s) == n) return true;
    r.ok = false;
    memset(destination, 0, n);
    return false;
}

uint8_t read_u8(xm_reader& r) {
    uint8_t b[1];
    read_bytes(r, b, 1);
    return b[0];
}
// Little-endian: bytes 0x34 0x12 give 0x1234.
uint16_t read_u16(xm_reader& r) {
    uint8_t b[2];
    read_bytes(r, b, 2);
    return (uint16_t)(b[0] | b[1] << 8);
}
uint32_t read_u32(xm_reader& r) {
    uint8_t b[4];
    read_bytes(r, b, 4);
    return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
}
// Reads through a 96-byte scratch in chunks, so skipping 100 bytes reads 96 and then 4. It stops
// at the first failure.
void skip_bytes(xm_reader& r, size_t n) {
    uint8_t scratch[96];
    while (n > 0 && r.ok) {
        size_t k = std::min(n, sizeof scratch);
        read_bytes(r, scratch, k);
        n -= k;
    }
}

// Logs the reason, frees whatever part of the module is built (m may be null), and returns null so
// that callers can write return refuse(...).
txm* refuse(txm* m, const char* why) {
    tesk_debugf("** tesk_load_xm: %s\n", why);
    tesk_destroy_xm(m);
    return nullptr;
}

// One packed row cell: five plain bytes, or a flag byte and the columns it names.
void read_cell(xm_reader& r, uint8_t* cell) {
    // Bit 7 of the first byte chooses the form.
    uint8_t first = read_u8(r);
    // Plain form: the first byte is itself column 0 and four more bytes follow.
    if (!(first & 0x80)) {
        cell[XM_NOTE] = first;
        for (int k = 1; k < 5; k++)
            cell[k] = read_u8(r);
        return;
    }
    // Packed form: bit k says column k follows, and unnamed columns are zero. A flag of 0x83 reads
    // two bytes, into columns 0 and 1.
    for (int k = 0; k < 5; k++)
        cell[k] = (first & (1 << k)) ? read_u8(r) : 0;
}

bool read_pattern(xm_reader& r, const txm* m, txm_pattern& p) {
    // A mismatch is only logged and reading goes on at the next field.
    if (read_u32(r) != PATTERN_HEADER) tesk_debug("** tesk_load_xm warning: pattern reader failure!\n");
    // One byte is skipped.
    read_u8(r);
    int32_t rows = read_u16(r);
    int32_t packed = read_u16(r);
    // Rows past the record's 64 are read and dropped.
    p.rows = std::min(rows, XM_ROWS);
    // A packed size of 0 means an empty pattern: no cells are read, and the cells stay zero from
    // the allocation. Any other size only leads into the row-by-row read below, which reads rows
    // times channels cells.
    if (packed == 0) return r.ok;
    uint8_t dropped[5];
    // Rows past XM_ROWS are still read, into a scratch cell, so the stream stays in step. channels
    // was already limited to XM_CHANNELS by the loader.
    for (int32_t row = 0; row < rows && r.ok; row++)
        for (int32_t ch = 0; ch < m->channels; ch++)
            read_cell(r, row < XM_ROWS ? p.cells[ch * XM_ROWS + row] : dropped);
    return r.ok;
}

// Delta-coded sample data of `bytes` bytes into length + 1 16-bit samples.
bool read_sample_data(xm_reader& r, txm_instrument& in, uint32_t bytes) {
    // 16-bit data is two bytes per sample; an odd byte count drops its last byte.
    const bool wide = in.type & TYPE_16_BIT;
    const int64_t samples = wide ? bytes / 2 : bytes;
    // The guard sample, and room for the byte-wise read of 8-bit data.
    in.data = static_cast<int16_t*>(tesk_malloc((uint32_t)(samples + 1) * 2));
    auto* raw = static_cast<uint8_t*>(tesk_malloc(bytes));
    // raw only counts as a failure when bytes > 0. On failure in.data stays in the instrument and
    // is freed with the module.
    if (!in.data || (bytes > 0 && !raw)) {
        tesk_free(raw);
        return false;
    }
    if (bytes > 0) read_bytes(r, raw, bytes);
    if (wide) {
        // The deltas add up modulo 2^16: deltas 10 and 0xfffd give samples 10 and 7.
        uint16_t sum = 0;
        for (int64_t i = 0; i < samples; i++) {
            sum = (uint16_t)(sum + (raw[2 * i] | raw[2 * i + 1] << 8));
            in.data[i] = (int16_t)sum;
        }
        // The loop points arrive in bytes and become samples: a 200-byte loop start becomes sample
        // 100.
        in.loop_start /= 2;
        in.loop_length /= 2;
    } else {
        uint8_t sum = 0;
        for (int64_t i = 0; i < samples; i++) {
            sum = (uint8_t)(sum + raw[i]);
            // Each 8-bit value is scaled into the 16-bit range: a sum of 0x7f gives 32512 and 0x80
            // gives -32768.
            in.data[i] = (int16_t)((int8_t)sum * 256);
        }
        // With the bit set, the record describes the converted 16-bit data. The 8-bit loop points
        // stay as they are, because there one byte is one sample.
        in.type |= TYPE_16_BIT;
    }
    tesk_free(raw);
    in.length = (int32_t)samples;
    in.bits = 16;
    // The guard repeats the first sample, so the player's interpolation at the last position reads
    // a defined value.
    in.data[samples] = in.data[0];
    return r.ok;
}

bool read_sample(xm_reader& r, txm_instrument& in) {
    // The bytes before the envelopes are skipped unread.
    skip_bytes(r, 4 + 96);
    for (int i = 0; i < XM_ENVELOPE_POINTS; i++) {
        in.volume_x[i] = read_u16(r);
        in.volume_y[i] = read_u16(r);
    }
    for (int i = 0; i < XM_ENVELOPE_POINTS; i++) {
        in.panning_x[i] = read_u16(r);
        in.panning_y[i] = read_u16(r);
    }
    read_bytes(r, in.settings, sizeof in.settings);
    // The counts are kept verbatim in the settings; the player uses the copies, which fit
    // the point arrays.
    in.volume_points = std::min<int32_t>(in.settings[0], XM_ENVELOPE_POINTS);
    in.panning_points = std::min<int32_t>(in.settings[1], XM_ENVELOPE_POINTS);
    in.fadeout = read_u16(r);
    skip_bytes(r, 22);

    // The three sizes are in bytes, as stored in the file.
    uint32_t bytes = read_u32(r), loop_start = read_u32(r), loop_length = read_u32(r);
    in.volume = read_u8(r);
    in.finetune = read_u8(r) - 256;
    in.type = read_u8(r);
    in.panning = read_u8(r);
    // A signed byte: 0xf4 reads as -12.
    in.relative_note = (int8_t)read_u8(r);
    read_u8(r);
    read_bytes(r, in.sample_name, 22);
    // The sample is refused before any allocation when its size passes SAMPLE_MAX_BYTES or the
    // bytes still left in the file.
    if (!r.ok || bytes > SAMPLE_MAX_BYTES || bytes > tesk_fbytes_left(r.s)) return false;

    // A later sample of the same instrument replaces an earlier one.
    tesk_free(in.data);
    in.data = nullptr;
    // Loop points are clamped inside the sample, in bytes. With bytes 1000: a start of 1200
    // becomes 1000 with length 0, and a start of 800 with length 500 keeps 800 and gets length
    // 200.
    in.loop_start = (int32_t)std::min<uint32_t>(loop_start, bytes);
    in.loop_length = (int32_t)std::min<uint32_t>(loop_length, bytes - (uint32_t)in.loop_start);
    return read_sample_data(r, in, bytes);
}

bool read_instrument(xm_reader& r, txm_instrument& in) {
    // The leading 4-byte field is skipped.
    skip_bytes(r, 4);
    read_bytes(r, in.name, 22);
    read_u8(r);
    int32_t samples = read_u16(r);
    // samples is widened to 64 bits by the multiplication, so 65535 samples times 274 bytes cannot
    // overflow. The check refuses a count that could not fit in the bytes left before anything is
    // read.
    if (!r.ok || samples * SAMPLE_MIN_BYTES > tesk_fbytes_left(r.s)) return false;
    for (int32_t k = 0; k < samples; k++)
        if (!read_sample(r, in)) return false;
    // The record holds one sample, so three samples read give 1, and an instrument with none keeps
    // a null data pointer and 0.
    in.sample_count = std::clamp(samples, 0, 1);
    return true;
}

} // namespace

// Either returns a complete module or frees everything and returns null; a failure at any step
// goes through refuse.
txm* tesk_load_xm_from_file(tbuffer* stream) {
    if (!stream) return nullptr;
    xm_reader r = {stream, true};
    txm* m = tesk_create_xm();
    if (!m) return refuse(m, "out of memory");
    // These 17 bytes and the 1 + 20 + 2 + 4 below are the bytes the writer fills with the id,
    // 0x1a, the tracker name and two numeric fields; all are skipped unchecked.
    skip_bytes(r, 17);
    read_bytes(r, m->name, 20);
    skip_bytes(r, 1 + 20 + 2 + 4);
    m->song_length = read_u16(r);
    m->restart_position = read_u16(r);
    m->channels = read_u16(r);
    m->pattern_count = read_u16(r);
    m->instrument_count = read_u16(r);
    m->flags = read_u16(r);
    m->tempo = read_u16(r);
    m->bpm = read_u16(r);
    // The whole order table is read, whatever song_length says; entries past it are not checked.
    read_bytes(r, m->orders, XM_ORDERS);
    if (!r.ok) return refuse(m, "header cut short");
    if (m->channels > XM_CHANNELS) return refuse(m, "more than 8 channels");
    if (m->song_length > XM_ORDERS) return refuse(m, "song longer than 256 orders");
    // An order byte names at most 256 patterns.
    if (m->pattern_count > XM_PATTERNS) return refuse(m, "more than 256 patterns");
    // Every order the song plays must name a loaded pattern. With no patterns, any song_length
    // above 0 is refused here, which is why patterns may stay null below.
    for (int32_t i = 0; i < m->song_length; i++)
        if (m->orders[i] >= m->pattern_count) return refuse(m, "order names no pattern");
    // A cheap bound before allocation: with 300 bytes left, 40 patterns of at least 9 bytes need
    // 360 and are refused.
    int64_t left = tesk_fbytes_left(stream);
    if (m->pattern_count * (int64_t)PATTERN_HEADER > left ||
        m->instrument_count * INSTRUMENT_MIN_BYTES > left)
        return refuse(m, "more patterns or instruments than the file holds");

    // One slot more than the header's count: slot 0 is the silence instrument, and instruments
    // 1..count match the 1-based numbers in the cells.
    m->instruments = static_cast<txm_instrument*>(
        tesk_calloc((uint32_t)(m->instrument_count + 1) * (uint32_t)sizeof(txm_instrument)));
    if (m->pattern_count > 0)
        m->patterns = static_cast<txm_pattern*>(
            tesk_calloc((uint32_t)m->pattern_count * (uint32_t)sizeof(txm_pattern)));
    if (!m->instruments || (m->pattern_count > 0 && !m->patterns)) return refuse(m, "out of memory");

    for (int32_t i = 0; i < m->pattern_count; i++)
        if (!read_pattern(r, m, m->patterns[i])) return refuse(m, "pattern cut short");

    // Slot 0 gets 1024 zero samples plus the guard; its volume and type stay zero.
    txm_instrument& silence = m->instruments[0];
    silence.length = 1024;
    silence.bits = 16;
    silence.data = static_cast<int16_t*>(tesk_calloc(1025 * 2));
    if (!silence.data) return refuse(m, "out of memory");

    for (int32_t i = 1; i <= m->instrument_count; i++)
        if (!read_instrument(r, m->instruments[i])) return refuse(m, "instrument cut short");
    return m;
}

txm* tesk_load_xm(const char* path) {
    // The stream is closed after loading, whether or not the load succeeded.
    tbuffer* s = tesk_fopen(path, "rb");
    if (!s) {
        tesk_debug("could not open\n");
        return nullptr;
    }
    txm* m = tesk_load_xm_from_file(s);
    tesk_fclose(s);
    return m;
}

// ---- writing ----

static void write_text(tbuffer* s, const char* text, size_t field) {
    // field must be at most 32, because field bytes are written out of the 32-byte buffer. The
    // text gets at most 31 bytes and zero padding: "abc" in a 20-byte field is written as "abc"
    // and 17 zeros.
    char out[32] = {};
    memcpy(out, text, strnlen(text, std::min(field, sizeof out - 1)));
    tesk_fwrite(out, 1, field, s);
}

// Bytes of a packed cell: 5 plain when every column is set, else the flag and the set ones.
static int32_t packed_cell_size(const uint8_t* cell) {
    // A column counts as set when it is nonzero, so a zero value cannot be written in packed form.
    int32_t set = 0;
    for (int k = 0; k < 5; k++)
        set += cell[k] != 0;
    // Note and instrument set gives 3 bytes, nothing set gives 1, and all five set gives 5.
    return set == 5 ? 5 : 1 + set;
}

static void write_cell(tbuffer* s, const uint8_t* cell) {
    if (packed_cell_size(cell) == 5) {
        // Bit 7 is cleared so the reader cannot take a plain note for a flag byte.
        tesk_fwrite_uint8(s, cell[XM_NOTE] & 0x7f);
        tesk_fwrite(cell + 1, 1, 4, s);
        return;
    }
    uint8_t flags = 0x80;
    // Mirrors read_cell: bit k is set for each nonzero column k, and the columns follow in that
    // order.
    for (int k = 0; k < 5; k++)
        if (cell[k]) flags |= (uint8_t)(1 << k);
    tesk_fwrite_uint8(s, flags);
    for (int k = 0; k < 5; k++)
        if (cell[k]) tesk_fwrite_uint8(s, cell[k]);
}

static void write_pattern(tbuffer* s, const txm* m, const txm_pattern& p) {
    // Rows and channels are clamped to the record's limits, so the packed total is at most 64 * 8
    // * 5 = 2560 and fits in the 16-bit field.
    const int32_t rows = std::clamp(p.rows, 0, XM_ROWS), channels = std::clamp(m->channels, 0, XM_CHANNELS);
    int32_t packed = 0;
    // A first pass sums the packed size, because the header carries it before the cells. Even an
    // all-empty pattern costs one flag byte per cell, so the size is only 0 when there are no rows
    // or no channels.
    for (int32_t row = 0; row < rows; row++)
        for (int32_t ch = 0; ch < channels; ch++)
            packed += packed_cell_size(p.cells[ch * XM_ROWS + row]);
    tesk_fwrite_uint32(s, PATTERN_HEADER);
    // One zero byte, which the reader reads and ignores.
    tesk_fwrite_uint8(s, 0);
    tesk_fwrite_uint16(s, (uint16_t)rows);
    tesk_fwrite_uint16(s, (uint16_t)packed);
    for (int32_t row = 0; row < rows; row++)
        for (int32_t ch = 0; ch < channels; ch++)
            write_cell(s, p.cells[ch * XM_ROWS + row]);
}

static void write_instrument(tbuffer* s, const txm_instrument& in) {
    tesk_fwrite_uint32(s, INSTRUMENT_HEADER);
    write_text(s, in.name, 22);
    tesk_fwrite_uint8(s, 0);
    tesk_fwrite_uint16(s, (uint16_t)in.sample_count);
    // Each sample written repeats the instrument's one set of sample fields, in the order
    // read_sample reads them.
    for (int32_t k = 0; k < in.sample_count; k++) {
        tesk_fwrite_uint32(s, SAMPLE_HEADER);
        tesk_fwrite(nullptr, 1, 96, s);
        for (int i = 0; i < XM_ENVELOPE_POINTS; i++) {
            tesk_fwrite_uint16(s, (uint16_t)in.volume_x[i]);
            tesk_fwrite_uint16(s, (uint16_t)in.volume_y[i]);
        }
        for (int i = 0; i < XM_ENVELOPE_POINTS; i++) {
            tesk_fwrite_uint16(s, (uint16_t)in.panning_x[i]);
            tesk_fwrite_uint16(s, (uint16_t)in.panning_y[i]);
        }
        tesk_fwrite(in.settings, 1, sizeof in.settings, s);
        tesk_fwrite_uint16(s, (uint16_t)in.fadeout);
        tesk_fwrite(nullptr, 1, 22, s);
        // No data means length 0 and no sample bytes.
        const int32_t length = in.data ? std::max(in.length, 0) : 0;
        // Sizes and loop points go out in bytes, two per 16-bit sample: 500 samples are written as
        // 1000.
        tesk_fwrite_uint32(s, (uint32_t)length * 2);
        tesk_fwrite_uint32(s, (uint32_t)in.loop_start * 2);
        tesk_fwrite_uint32(s, (uint32_t)in.loop_length * 2);
        tesk_fwrite_uint8(s, (uint8_t)in.volume);
        tesk_fwrite_uint8(s, (uint8_t)in.finetune);
        tesk_fwrite_uint8(s, (uint8_t)in.type);
        tesk_fwrite_uint8(s, (uint8_t)in.panning);
        tesk_fwrite_uint8(s, (uint8_t)in.relative_note);
        tesk_fwrite_uint8(s, 0);
        write_text(s, in.sample_name, 22);
        // Always 16-bit deltas.
        uint16_t previous = 0;
        for (int32_t i = 0; i < length; i++) {
            // Deltas wrap modulo 2^16, and the reader's running sum rebuilds the data exactly: 10
            // and 7 are written as 10 and 0xfffd.
            tesk_fwrite_uint16(s, (uint16_t)((uint16_t)in.data[i] - previous));
            previous = (uint16_t)in.data[i];
        }
    }
}

int tesk_save_xm_to_file(txm* m, tbuffer* s) {
    // Returns 0 in every case, including a null module or stream.
    if (!m || !s) return 0;
    tesk_fwrite(XM_ID, 1, 17, s);
    write_text(s, m->name, 20);
    tesk_fwrite_uint8(s, 0x1a);
    tesk_fwrite(XM_TRACKER, 1, 20, s);
    tesk_fwrite_uint16(s, 0x0104);
    tesk_fwrite_uint32(s, 276);
    // The eight 16-bit fields go out in the order the loader reads them.
    for (int32_t v : {m->song_length, m->restart_position, m->channels, m->pattern_count, m->instrument_count,
                      m->flags, m->tempo, m->bpm})
        tesk_fwrite_uint16(s, (uint16_t)v);
    tesk_fwrite(m->orders, 1, XM_ORDERS, s);
    if (m->patterns)
        for (int32_t i = 0; i < m->pattern_count; i++)
            write_pattern(s, m, m->patterns[i]);
    // Slot 0, the silence instrument, is never written; the loader builds it again.
    if (m->instruments)
        for (int32_t i = 1; i <= m->instrument_count; i++)
            write_instrument(s, m->instruments[i]);
    return 0;
}

int tesk_save_xm(txm* m, const char* path) {
    tbuffer* s = tesk_fopen(path, "wb");
    // Returns 1 only when the file cannot be opened; a failed write is not reported.
    if (!s) return 1;
    tesk_save_xm_to_file(m, s);
    tesk_fclose(s);
    return 0;
}
