// zlib compression and decompression of whole memory blocks.
#include "tesk.h"

#include <zlib.h>

// tesk_compress reads these settings on each call, so a change applies to the next block.
tesk_zlib_settings_record tesk_zlib_settings = {2, 1, 512};

void tesk_set_zlib_window_size(int32_t size) {
    tesk_zlib_settings.window_size = size;
}

namespace {

// zlib takes the window as a power of two from 2^9 to 2^15.
int window_bits(int32_t size) {
    // Picks the smallest window of at least size bytes, clamped to 9..15. A size of 1000 gives 10,
    // any size up to 512 gives 9, and anything above 16384 gives 15.
    int bits = 9;
    while (bits < 15 && (1 << bits) < size)
        bits++;
    return bits;
}

} // namespace

int32_t tesk_compress(const uint8_t* data, uint32_t length, uint8_t** out, uint32_t* out_length) {
    *out = nullptr;
    *out_length = 0;
    if (!data && length) return Z_STREAM_ERROR;
    const tesk_zlib_settings_record& z = tesk_zlib_settings;
    int level = z.block_type == 0 ? Z_NO_COMPRESSION : Z_DEFAULT_COMPRESSION;
    // Huffman-only takes precedence over fixed codes when use_lz77 is zero, and a block_type of 0
    // stores the data without compression.
    int strategy = !z.use_lz77 ? Z_HUFFMAN_ONLY : z.block_type == 1 ? Z_FIXED : Z_DEFAULT_STRATEGY;
    z_stream zs = {};
    int result = deflateInit2(&zs, level, Z_DEFLATED, window_bits(z.window_size), 8, strategy);
    if (result != Z_OK) return result;
    // deflateBound is the worst-case output for length, so a single Z_FINISH call is expected to
    // complete the stream.
    uLong bound = deflateBound(&zs, length);
    auto* block = static_cast<uint8_t*>(bound <= TMEM_LIMIT ? tesk_malloc_((uint32_t)bound) : nullptr);
    if (!block) {
        deflateEnd(&zs);
        return Z_MEM_ERROR;
    }
    zs.next_in = const_cast<Bytef*>(data);
    zs.avail_in = length;
    zs.next_out = block;
    zs.avail_out = (uInt)bound;
    result = deflate(&zs, Z_FINISH);
    uint32_t written = (uint32_t)zs.total_out;
    deflateEnd(&zs);
    if (result != Z_STREAM_END) {
        tesk_free(block);
        // Z_OK after Z_FINISH means the output space ran out, and it is reported as Z_BUF_ERROR.
        return result == Z_OK ? Z_BUF_ERROR : result;
    }
    *out = block;
    *out_length = written;
    // On success the caller owns block and frees it with tesk_free, as the failure paths here do.
    return 0;
}

int32_t tesk_decompress(const uint8_t* data, uint32_t length, uint8_t** out, uint32_t* out_length) {
    *out = nullptr;
    *out_length = 0;
    if (!data && length) return Z_STREAM_ERROR;
    z_stream zs = {};
    // inflateInit expects the zlib wrapper that deflateInit2 writes with positive window bits, and
    // it accepts any window up to 2^15.
    int result = inflateInit(&zs);
    if (result != Z_OK) return result;
    zs.next_in = const_cast<Bytef*>(data);
    zs.avail_in = length;
    uint32_t capacity = 0;
    uint8_t* block = nullptr;
    result = Z_OK;
    while (result == Z_OK) {
        if (zs.total_out == capacity) {
            // Grows by doubling up to the allocator's limit; a bomb stops there.
            uint64_t grown = capacity ? (uint64_t)capacity * 2 : (length < 512 ? 1024 : (uint64_t)length * 2);
            if (grown > TMEM_LIMIT / 2) {
                result = Z_MEM_ERROR;
                break;
            }
            auto* bigger = static_cast<uint8_t*>(tesk_realloc(block, (int32_t)grown));
            if (!bigger) {
                result = Z_MEM_ERROR;
                break;
            }
            block = bigger;
            capacity = (uint32_t)grown;
        }
        // The output pointer is recomputed every round because tesk_realloc can move block.
        zs.next_out = block + zs.total_out;
        zs.avail_out = capacity - (uint32_t)zs.total_out;
        result = inflate(&zs, Z_NO_FLUSH);
        // No progress with input exhausted means the block was cut short.
        if (result == Z_BUF_ERROR || (result == Z_OK && zs.avail_in == 0 && zs.avail_out > 0))
            result = Z_DATA_ERROR;
    }
    uint32_t written = (uint32_t)zs.total_out;
    inflateEnd(&zs);
    if (result != Z_STREAM_END) {
        tesk_free(block);
        return result;
    }
    *out = block;
    *out_length = written;
    return 0;
}
