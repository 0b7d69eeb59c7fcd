// SHA-1 digests (FIPS 180) of byte ranges, handed out as 40 lower-case hex digits.
#pragma once

#include <cstdint>

typedef char sha1_hex[41];

struct SHA1Context {
    uint32_t hash[5];
    uint32_t length_low, length_high; // message length in bits
    uint8_t block[64];
    int32_t block_index;
    int32_t computed;
    int32_t corrupted;
};

// Returns 1, or 0 when the message was too long (the text is written all the same).
int tesk_sha1(const void* data, int32_t length, char* out);
void SHA1Reset(SHA1Context* context);
void SHA1Input(SHA1Context* context, const uint8_t* data, uint32_t length);
int SHA1Result(SHA1Context* context);
void SHA1PadMessage(SHA1Context* context);
void SHA1ProcessMessageBlock(SHA1Context* context);
