// SHA-1 (FIPS 180): the context operations and the 40-digit text of a byte range.
#include "tesk.h"

#include <cstdio>
#include <cstring>

// Callers pass 1, 5 or 30; a shift of 32 - bits is defined only for bits from 1 to 31.
static uint32_t rotate_left(uint32_t value, int bits) {
    return (value << bits) | (value >> (32 - bits));
}

// Clears the lengths, block index and flags before loading the five starting hash words.
void SHA1Reset(SHA1Context* context) {
    memset(context, 0, sizeof *context);
    context->hash[0] = 0x67452301;
    context->hash[1] = 0xEFCDAB89;
    context->hash[2] = 0x98BADCFE;
    context->hash[3] = 0x10325476;
    context->hash[4] = 0xC3D2E1F0;
}

// Expands the 64-byte block into 80 words and runs 80 rounds. The rounds fall into four groups of
// 20, and each group uses k[t / 20]; round 45, for example, uses k[2] with the majority function.
// It ends by resetting block_index so the next byte starts a new block.
void SHA1ProcessMessageBlock(SHA1Context* context) {
    static const uint32_t k[4] = {0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xCA62C1D6};
    uint32_t w[80];
    const uint8_t* b = context->block;
    // Big-endian: the bytes 01 02 03 04 become the word 0x01020304.
    for (int t = 0; t < 16; t++)
        w[t] = (uint32_t)b[t * 4] << 24 | (uint32_t)b[t * 4 + 1] << 16 | (uint32_t)b[t * 4 + 2] << 8 |
               b[t * 4 + 3];
    for (int t = 16; t < 80; t++)
        w[t] = rotate_left(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);

    uint32_t a = context->hash[0], bb = context->hash[1], c = context->hash[2], d = context->hash[3],
             e = context->hash[4];
    for (int t = 0; t < 80; t++) {
        uint32_t f;
        if (t < 20)
            f = (bb & c) | (~bb & d);
        else if (t < 40)
            f = bb ^ c ^ d;
        else if (t < 60)
            f = (bb & c) | (bb & d) | (c & d);
        else
            f = bb ^ c ^ d;
        uint32_t temp = rotate_left(a, 5) + f + e + w[t] + k[t / 20];
        e = d;
        d = c;
        c = rotate_left(bb, 30);
        bb = a;
        a = temp;
    }
    context->hash[0] += a;
    context->hash[1] += bb;
    context->hash[2] += c;
    context->hash[3] += d;
    context->hash[4] += e;
    context->block_index = 0;
}

void SHA1Input(SHA1Context* context, const uint8_t* data, uint32_t length) {
    // Input after SHA1Result marks the context corrupted, so that later results fail instead of
    // mixing in new data.
    if (context->computed) context->corrupted = 1;
    if (context->corrupted) return;
    for (uint32_t i = 0; i < length && !context->corrupted; i++) {
        context->block[context->block_index++] = data[i];
        // Counts bits. After 2^29 bytes the low word wraps to 0 and carries into length_high.
        context->length_low += 8;
        if (context->length_low == 0) {
            context->length_high++;
            if (context->length_high == 0) context->corrupted = 1; // 2^64 bits or more
        }
        // A full block is processed at once, so block_index is always below 64 between calls.
        if (context->block_index == 64) SHA1ProcessMessageBlock(context);
    }
}

void SHA1PadMessage(SHA1Context* context) {
    // 0x80, zeros up to byte 56, then the bit length big-endian; a block that has no room
    // for the length is processed first.
    context->block[context->block_index++] = 0x80;
    // With 55 bytes buffered, the 0x80 brings the index to 56 and the length fits in the same
    // block. With 56 bytes buffered, the index reaches 57, so the block is zero-filled and
    // processed, and the length goes into a second block.
    if (context->block_index > 56) {
        while (context->block_index < 64)
            context->block[context->block_index++] = 0;
        SHA1ProcessMessageBlock(context);
    }
    while (context->block_index < 56)
        context->block[context->block_index++] = 0;
    // The high word goes into bytes 56 to 59 and the low word into bytes 60 to 63, each most
    // significant byte first.
    for (int i = 0; i < 4; i++) {
        context->block[56 + i] = (uint8_t)(context->length_high >> (24 - 8 * i));
        context->block[60 + i] = (uint8_t)(context->length_low >> (24 - 8 * i));
    }
    SHA1ProcessMessageBlock(context);
}

int SHA1Result(SHA1Context* context) {
    if (context->corrupted) return 0;
    // The computed flag makes padding happen only once, so repeated calls return 1 and leave the
    // hash as it is.
    if (!context->computed) {
        SHA1PadMessage(context);
        memset(context->block, 0, sizeof context->block);
        context->length_low = 0;
        context->length_high = 0;
        context->computed = 1;
    }
    return 1;
}

int tesk_sha1(const void* data, int32_t length, char* out) {
    SHA1Context context;
    SHA1Reset(&context);
    // A negative length, or null data with a nonzero length, skips the input. The digest of empty
    // input is still written to out, but the function returns 0.
    bool ok = length >= 0 && (data || length == 0);
    if (ok) SHA1Input(&context, static_cast<const uint8_t*>(data), (uint32_t)length);
    if (!SHA1Result(&context)) ok = false;
    const uint32_t* h = context.hash;
    // out needs sizeof(sha1_hex) bytes. Each of the five words prints as eight lowercase hex
    // digits, 40 in all.
    snprintf(out, sizeof(sha1_hex), "%08x%08x%08x%08x%08x", h[0], h[1], h[2], h[3], h[4]);
    return ok ? 1 : 0;
}
