// Compressed code: the "zqa" coder round trip and stream layout, damaged and truncated
// streams, plain text and the older ":c:" format.
#include "shell.h"

#include <gtest/gtest.h>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> compress(const std::string& text) {
    std::vector<uint8_t> out(text.size() + 1);
    int32_t n = compress_mini(text.data(), out.data(), (int32_t)text.size());
    out.resize((size_t)n);
    return out;
}

// Decodes into a buffer of exactly the given capacity.
std::string decompress(const std::vector<uint8_t>& in, int32_t capacity, int32_t* result = nullptr) {
    std::vector<char> out((size_t)capacity);
    int32_t r = decompress_mini(in.data(), (int32_t)in.size(), out.data(), capacity);
    if (result) *result = r;
    return std::string(out.data(), strnlen(out.data(), (size_t)capacity));
}

std::string random_text(size_t n, uint32_t seed, int alphabet) {
    std::mt19937 rng(seed);
    std::string s(n, ' ');
    for (char& c : s)
        c = (char)(1 + rng() % (uint32_t)alphabet);
    return s;
}

std::string code_like_text(size_t n) {
    static const char* const lines[] = {
        "function _update()\n",
        "  if btn(0) then x-=1 end\n",
        "  if btn(1) then x+=1 end\n",
        "  for i=1,#enemies do\n",
        "    local e=enemies[i]\n",
        "    e.x+=e.dx e.y+=e.dy\n",
        "  end\n",
        "end\n",
        "function _draw()\n",
        "  cls(1)\n",
        "  spr(1,x,y)\n",
        "  print(\"score: \"..score,2,2,7)\n",
        "-- move the camera with the player\n",
    };
    std::mt19937 rng(7);
    std::string s;
    while (s.size() < n) {
        s += lines[rng() % 13];
        if (rng() % 5 == 0)
            s += "  t" + std::to_string(rng() % 1000) + "=" + std::to_string(rng() % 77) + "\n";
    }
    s.resize(n);
    return s;
}

struct bit_cursor {
    const std::vector<uint8_t>& bytes;
    size_t bit = 64;
    uint32_t get(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; i++, bit++)
            v |= (uint32_t)((bytes[bit >> 3] >> (bit & 7)) & 1) << i;
        return v;
    }
};

TEST(CompressedCode, EmptyAndTinyTexts) {
    EXPECT_TRUE(compress("").empty());
    std::vector<uint8_t> zeros(0x3d00, 0);
    int32_t r = 1;
    EXPECT_EQ(decompress(zeros, 65537, &r), "");
    EXPECT_EQ(r, 0);

    std::vector<uint8_t> abc = compress("abc");
    EXPECT_EQ(std::string(abc.begin(), abc.end()), "abc");
    EXPECT_EQ(is_compressed_format_header(abc.data(), (int32_t)abc.size()), 0);
    EXPECT_EQ(decompress(abc, 100), "abc");
    EXPECT_EQ(decompress(abc, 2), "ab"); // plain text is cut at the capacity
}

TEST(CompressedCode, RunOfOneCharacterIsOneLiteralAndOneReference) {
    std::string text(1000, 'a');
    std::vector<uint8_t> z = compress(text);
    ASSERT_GE(z.size(), 8u);
    EXPECT_EQ(is_compressed_format_header(z.data(), (int32_t)z.size()), 2);
    EXPECT_EQ(z[4] << 8 | z[5], 1000);
    EXPECT_EQ((size_t)(z[6] << 8 | z[7]), z.size());
    bit_cursor b{z};
    EXPECT_EQ(b.get(1), 1u);  // literal
    EXPECT_EQ(b.get(3), 3u);  // prefix 1, 1, 0: index 48..111
    EXPECT_EQ(b.get(6), 49u); // 'a' is 97 = 48 + 49
    EXPECT_EQ(b.get(3), 6u);  // 0 then 1, 1: five-bit distance
    EXPECT_EQ(b.get(5), 0u);  // distance 1
    for (int i = 0; i < 142; i++)
        ASSERT_EQ(b.get(3), 7u);
    EXPECT_EQ(b.get(3), 2u);
    EXPECT_EQ(z.size(), (b.bit + 7) / 8);
    EXPECT_EQ(decompress(z, 1001), text);
}

TEST(CompressedCode, RoundTrips) {
    std::vector<std::string> texts = {
        "x",
        "hello hello hello hello",
        code_like_text(20000),
        code_like_text(65535),
        random_text(1, 1, 255),
        random_text(700, 2, 255),
        random_text(5000, 3, 3),
        random_text(30000, 4, 255),
        random_text(65535, 5, 40),
    };
    for (const std::string& t : texts) {
        std::vector<uint8_t> z = compress(t);
        EXPECT_LE(z.size(), t.size());
        int32_t r = -2;
        EXPECT_EQ(decompress(z, (int32_t)t.size() + 1, &r), t) << t.size();
        EXPECT_EQ(r, 0);
    }
    // A stretch of noise inside code becomes raw blocks of the stream.
    std::string mixed = code_like_text(5000) + random_text(3000, 8, 255) + code_like_text(5000);
    std::vector<uint8_t> zm = compress(mixed);
    EXPECT_EQ(is_compressed_format_header(zm.data(), (int32_t)zm.size()), 2);
    EXPECT_LT(zm.size(), compress(code_like_text(10000)).size() + 3000 + 100);
    EXPECT_EQ(decompress(zm, (int32_t)mixed.size() + 1), mixed);
    // Code compresses well; random bytes fall back to raw blocks or the plain text.
    EXPECT_LT(compress(code_like_text(20000)).size(), 8000u);
    std::string noise = random_text(4000, 9, 255);
    EXPECT_LE(compress(noise).size(), noise.size());
}

int hash3(uint8_t a, uint8_t b, uint8_t c) {
    return (a * 7 + b * 1503 + c * 51717) & 0xfff;
}

// Runs of a 3-byte word, 34 copies each, chosen so that each run's five 3-byte hashes
// (three inside it, two across the joint) fall in buckets of their own: 33 or 34
// positions per bucket need position lists of 64 entries, more than the match finder's
// heap holds. The rest of the text is left unindexed and still round-trips.
TEST(CompressedCode, MatchFinderHeapRunsFull) {
    std::mt19937 rng(3);
    std::string text;
    std::vector<bool> used(4096);
    while (text.size() + 102 <= 65535) {
        uint8_t x = (uint8_t)(1 + rng() % 255), y = (uint8_t)(1 + rng() % 255),
                z = (uint8_t)(1 + rng() % 255);
        std::vector<int> hashes = {hash3(x, y, z), hash3(y, z, x), hash3(z, x, y)};
        if (!text.empty()) {
            auto py = (uint8_t)text[text.size() - 2], pz = (uint8_t)text.back();
            hashes.push_back(hash3(py, pz, x));
            hashes.push_back(hash3(pz, x, y));
        }
        bool clash = false;
        for (size_t a = 0; a < hashes.size(); a++) {
            clash |= used[(size_t)hashes[a]];
            for (size_t b = a + 1; b < hashes.size(); b++)
                clash |= hashes[a] == hashes[b];
        }
        if (clash) continue;
        for (int h : hashes)
            used[(size_t)h] = true;
        const char word[3] = {(char)x, (char)y, (char)z};
        for (int i = 0; i < 34; i++)
            text.append(word, 3);
    }
    std::vector<uint8_t> z = compress(text);
    EXPECT_EQ(is_compressed_format_header(z.data(), (int32_t)z.size()), 2);
    EXPECT_EQ(decompress(z, (int32_t)text.size() + 1), text);
}

TEST(CompressedCode, DamagedStreamsNeverReadOrWriteOutside) {
    std::string text = code_like_text(3000);
    std::vector<uint8_t> z = compress(text);
    ASSERT_EQ(is_compressed_format_header(z.data(), (int32_t)z.size()), 2);
    // Every truncation: the decoder sees exactly the bytes it is given.
    for (size_t n = 0; n < z.size(); n++) {
        std::vector<uint8_t> cut(z.begin(), z.begin() + (long)n);
        int32_t r = 0;
        std::string got = decompress(cut, 4000, &r);
        if (n >= 8) {
            EXPECT_EQ(r, -1) << n;
            EXPECT_EQ(text.compare(0, got.size(), got), 0) << n;
        }
    }
    // Bit flips, one at a time, and small capacities.
    std::mt19937 rng(11);
    for (int i = 0; i < 300; i++) {
        std::vector<uint8_t> bad = z;
        size_t bit = 8 * 4 + rng() % ((bad.size() - 4) * 8);
        bad[bit >> 3] ^= (uint8_t)(1 << (bit & 7));
        decompress(bad, 1 + (int32_t)(rng() % 4000));
    }
}

TEST(CompressedCode, StatedLengthAndBadReferences) {
    std::vector<uint8_t> z = compress(std::string(1000, 'a'));
    z[4] = 500 >> 8;
    z[5] = 500 & 0xff;
    EXPECT_EQ(decompress(z, 2000), std::string(500, 'a'));

    // A reference to before the start of the output: 0, 1, 1, distance 4, length 3.
    std::vector<uint8_t> bad = {0, 'z', 'q', 'a', 0, 10, 0, 11, 0, 0, 0};
    bad[8] = 0b00110110;
    int32_t r = 0;
    EXPECT_EQ(decompress(bad, 100, &r), "");
    EXPECT_EQ(r, -1);
    // A stream length that claims more bytes than there are.
    std::vector<uint8_t> z2 = compress(code_like_text(500));
    z2[6] = 0xff;
    z2[7] = 0xff;
    decompress(z2, 600);
}

// An old-format stream: literals as code 0 and the byte, or a table character.
std::vector<uint8_t> legacy_stream(const std::string& text) {
    static const std::string table = "^\n 0123456789abcdefghijklmnopqrstuvwxyz!#%(){}[]<>+=/*:;.,~_";
    std::vector<uint8_t> s = {':', 'c', ':', 0, (uint8_t)(text.size() >> 8), (uint8_t)text.size(), 0, 0};
    for (char c : text) {
        size_t k = table.find(c, 1);
        if (k != std::string::npos)
            s.push_back((uint8_t)k);
        else
            s.push_back(0), s.push_back((uint8_t)c);
    }
    return s;
}

TEST(CompressedCode, LegacyFormat) {
    std::vector<uint8_t> s = legacy_stream("X=1\n");
    EXPECT_EQ(is_compressed_format_header(s.data(), (int32_t)s.size()), 1);
    int32_t r = 0;
    EXPECT_EQ(decompress(s, 100, &r), "X=1\n");
    EXPECT_EQ(r, 4);

    // A back reference: code 60 + distance / 16, then length - 2 and distance % 16.
    std::vector<uint8_t> rep = {':', 'c', ':', 0, 0, 9, 0, 0, 19, 20, 21, 60, 0x43};
    EXPECT_EQ(decompress(rep, 100, &r), "ghighighi");
    EXPECT_EQ(r, 9);

    std::string shim = "if(_update60)_update=function()_update60()_update_buttons()_update60()end";
    ASSERT_EQ(shim.size(), 73u);
    EXPECT_EQ(decompress(legacy_stream("a=1\n" + shim), 200, &r), "a=1\n");
    EXPECT_EQ(r, 4);
    // The shim stays when it does not end the text.
    EXPECT_EQ(decompress(legacy_stream(shim + "\n"), 200), shim + "\n");

    EXPECT_EQ(decompress(legacy_stream(std::string(50, 'a')), 10, &r), "");
    EXPECT_EQ(r, 1);
    std::vector<uint8_t> before = {':', 'c', ':', 0, 0, 5, 0, 0, 19, 61, 0x30};
    EXPECT_EQ(decompress(before, 100, &r), "g");
    EXPECT_EQ(r, -1);
    std::vector<uint8_t> cut = legacy_stream("hello world");
    cut.resize(cut.size() - 3);
    EXPECT_EQ(decompress(cut, 100, &r), "hello wo");
    EXPECT_EQ(r, -1);
}

// ---- the older format's coder pieces ----

struct put_bits {
    std::vector<uint8_t> buffer;
    explicit put_bits(size_t size) : buffer(size, 0xa5) { putbit_target(buffer.data(), (int32_t)size); }
    void put(uint32_t value, int n) {
        for (int i = 0; i < n; i++)
            putbit((int32_t)((value >> i) & 1));
    }
    std::vector<uint8_t> bytes() const { return {buffer.begin(), buffer.begin() + putbit_length()}; }
};

TEST(CompressedCode, PutbitPacksFromTheLowBitUp) {
    put_bits w(3);
    w.put(1, 1);
    w.put(0, 1);
    w.put(0b101, 3);
    EXPECT_EQ(putbit_length(), 1);
    EXPECT_EQ(w.buffer[0] & 0x1f, 0b10101); // the bits above still hold what was there
    w.put(0, 3);
    EXPECT_EQ(w.buffer[0], 0b00010101);
    EXPECT_EQ(putbit_length(), 1);
    w.put(0xbeef, 16);
    EXPECT_EQ(putbit_length(), 3);
    EXPECT_EQ(w.buffer[1], 0xef);
    EXPECT_EQ(w.buffer[2], 0xbe);
    // A full buffer takes no more bits.
    w.put(0xff, 8);
    EXPECT_EQ(putbit_length(), 3);
    EXPECT_EQ(w.buffer[2], 0xbe);
    putbit_target(nullptr, 10);
    putbit(1);
    EXPECT_EQ(putbit_length(), 0);
}

// A "zqa" stream written bit by bit: literals through the move-to-front list, a back
// reference of each distance width, and a raw block, decoded by the real decoder.
TEST(CompressedCode, PutbitWritesStreamsTheDecoderReads) {
    put_bits w(64);
    w.put(0, 8);
    w.put('z', 8), w.put('q', 8), w.put('a', 8);
    const std::string text = "ababab"
                             "cc"
                             "aba"
                             "aba"
                             "xyz";
    w.put((uint32_t)text.size() >> 8, 8);
    w.put((uint32_t)text.size() & 0xff, 8);
    w.put(0, 16); // the stream length, set below
    uint8_t mtf[256];
    for (int i = 0; i < 256; i++)
        mtf[i] = (uint8_t)i;
    auto literal = [&](uint8_t c) {
        int index = 0;
        while (mtf[index] != c)
            index++;
        int k = 0, base = 0;
        while (index >= base + (16 << k))
            base += 16 << k, k++;
        w.put(1, 1);
        w.put((1u << k) - 1, k);
        w.put(0, 1);
        w.put((uint32_t)(index - base), 4 + k);
        memmove(mtf + 1, mtf, (size_t)index);
        mtf[0] = c;
    };
    // Any width that holds the distance reads the same.
    auto reference = [&](int distance, int length, int width) {
        w.put(0, 1);
        if (width == 5)
            w.put(1, 1), w.put(1, 1);
        else if (width == 10)
            w.put(1, 1), w.put(0, 1);
        else
            w.put(0, 1);
        w.put((uint32_t)distance - 1, width);
        int rest = length - 3, group;
        do {
            group = rest < 7 ? rest : 7;
            w.put((uint32_t)group, 3);
            rest -= group;
        } while (group == 7);
    };
    literal('a'), literal('b');
    reference(2, 4, 5); // "abab"
    literal('c'), literal('c');
    reference(8, 3, 10); // "aba"
    reference(9, 3, 15); // "aba" again
    w.put(0b010, 3);     // raw block
    w.put(0, 10);
    w.put('x', 8), w.put('y', 8), w.put('z', 8);
    w.put(0, 8);
    std::vector<uint8_t> z = w.bytes();
    z[7] = (uint8_t)z.size();
    int32_t r = -2;
    EXPECT_EQ(decompress(z, 100, &r), text);
    EXPECT_EQ(r, 0);
}

const std::string legacy_table = "^\n 0123456789abcdefghijklmnopqrstuvwxyz!#%(){}[]<>+=/*:;.,~_";

// An old-format coder on the kept pieces: codes written byte by byte through putbit,
// back references where find_repeatable_block finds one, every position noted as passed.
std::vector<uint8_t> legacy_compress(const std::string& text, int* references = nullptr) {
    auto t = reinterpret_cast<const uint8_t*>(text.data());
    auto n = (int32_t)text.size();
    put_bits w(8 + text.size() * 2);
    for (uint8_t c : {':', 'c', ':', '\0'})
        w.put(c, 8);
    w.put((uint32_t)n >> 8, 8);
    w.put((uint32_t)n & 0xff, 8);
    w.put(0, 16);
    clear_found_positions();
    if (references) *references = 0;
    for (int32_t p = 0; p < n;) {
        int32_t d = -1;
        int32_t m = find_repeatable_block(t, p, n, &d);
        if (m >= 3) {
            EXPECT_LE(m, 17);
            EXPECT_GE(d, 1);
            EXPECT_LE(d, 3120);
            w.put((uint32_t)(60 + d / 16), 8);
            w.put((uint32_t)((m - 2) << 4 | (d & 15)), 8);
            if (references) ++*references;
        } else {
            EXPECT_EQ(m, 0);
            EXPECT_EQ(d, p + 100000);
            size_t k = legacy_table.find(text[(size_t)p], 1);
            if (k != std::string::npos) {
                w.put((uint32_t)k, 8);
            } else {
                w.put(0, 8);
                w.put((uint8_t)text[(size_t)p], 8);
            }
            m = 1;
        }
        for (int32_t i = p; i < p + m; i++)
            note_found_position(t, i, n);
        p += m;
    }
    return w.bytes();
}

TEST(CompressedCode, LegacyCoderOnTheKeptPiecesRoundTrips) {
    // Noise whose start comes again exactly at the window's edge: 17 bytes, then 3.
    std::string edge = random_text(3120, 14, 255);
    edge += edge.substr(0, 20);
    const std::vector<std::string> texts = {
        "",
        "a",
        "ab",
        "abc",
        "abcabc",
        "aaaa",
        std::string(40, 'a'),
        "function _draw() cls() print(\"hi\") end function _update() end",
        code_like_text(3000),
        code_like_text(20000),
        random_text(4000, 12, 255),
        random_text(4000, 13, 4),
        edge,
    };
    for (const std::string& text : texts) {
        int references = 0;
        std::vector<uint8_t> s = legacy_compress(text, &references);
        int32_t r = -2;
        EXPECT_EQ(decompress(s, (int32_t)text.size() + 1, &r), text) << text.size();
        EXPECT_EQ(r, (int32_t)text.size());
        if (text == edge) {
            EXPECT_EQ(references, 2);
        }
    }
    EXPECT_LT(legacy_compress(code_like_text(20000)).size(), 12000u);
}

struct search_case {
    const char* why;
    std::string text;
    int32_t p;
    int32_t length;   // 0: none
    int32_t distance; // p + 100000 for none
};

TEST(CompressedCode, LegacyMatchSearch) {
    std::string spread = "xyz" + std::string(3117, '.') + "xyz";  // 3120 back
    std::string too_far = "xyz" + std::string(3118, '.') + "xyz"; // 3121 back
    std::string seventeen = std::string("0123456789abcdefghij") + "0123456789abcdefghij";
    const search_case cases[] = {
        {"three bytes at the least", "abcabc", 3, 3, 3},
        {"two bytes are no match", "abxab", 3, 0, 100003},
        {"fewer than 3 bytes left", "abcab", 3, 0, 100003},
        {"the copy may not reach p", "aaaa", 1, 0, 100001},
        {"nor overlap it", "aaaaaa", 3, 3, 3},
        {"no earlier copy", "abcdef", 2, 0, 100002},
        {"17 bytes at the most", seventeen, 20, 17, 20},
        {"cut at the end of the text",
         "abcdefgh"
         "abcdef",
         8, 6, 8},
        {"the longest wins",
         "abcX"
         "abcdY"
         "abcd",
         9, 4, 5},
        {"the earliest on ties",
         "abcX"
         "abcY"
         "abc",
         8, 3, 8},
        {"3120 back is in the window", spread, 3120, 3, 3120},
        {"3121 back is not", too_far, 3121, 0, 103121},
    };
    for (const search_case& c : cases) {
        auto t = reinterpret_cast<const uint8_t*>(c.text.data());
        auto n = (int32_t)c.text.size();
        clear_found_positions();
        for (int32_t i = 0; i < c.p; i++)
            note_found_position(t, i, n);
        int32_t d = -1;
        EXPECT_EQ(find_repeatable_block(t, c.p, n, &d), c.length) << c.why;
        EXPECT_EQ(d, c.distance) << c.why;
    }
}

// The noted positions bound the search: it reaches up to the last position noted under p's
// hash, whether that holds the same bytes or only the same hash.
TEST(CompressedCode, LegacyMatchSearchFollowsTheNotedPositions) {
    std::array<int32_t, 3> first{}, second{};
    bool found_pair = false;
    std::vector<std::array<int32_t, 3>> seen(4096, {-1, -1, -1});
    for (int32_t a = 'a'; a <= 'z' && !found_pair; a++)
        for (int32_t b = 'a'; b <= 'z' && !found_pair; b++)
            for (int32_t c = 'a'; c <= 'z' && !found_pair; c++) {
                auto& s = seen[(size_t)hash3((uint8_t)a, (uint8_t)b, (uint8_t)c)];
                if (s[0] >= 0 && s[0] != a) {
                    first = s, second = {a, b, c}, found_pair = true;
                } else if (s[0] < 0) {
                    s = {a, b, c};
                }
            }
    ASSERT_TRUE(found_pair);
    auto word = [](const std::array<int32_t, 3>& w) {
        return std::string{(char)w[0], (char)w[1], (char)w[2]};
    };
    // "ABC-" "ABCD-" "XYZ-" "ABCD": ABC and XYZ share a hash, and XYZ starts with another byte.
    std::string text = word(first) + "-" + word(first) + "1-" + word(second) + "-" + word(first) + "1";
    auto t = reinterpret_cast<const uint8_t*>(text.data());
    auto n = (int32_t)text.size();
    int32_t p = 13, d = 0;
    ASSERT_EQ(text.substr((size_t)p), word(first) + "1");

    clear_found_positions();
    EXPECT_EQ(find_repeatable_block(t, p, n, &d), 0) << "nothing noted";
    EXPECT_EQ(d, p + 100000);

    note_found_position(t, 0, n);
    EXPECT_EQ(find_repeatable_block(t, p, n, &d), 3) << "only up to the first copy";
    EXPECT_EQ(d, 13);

    note_found_position(t, 9, n); // the other word, noted last under the shared hash
    EXPECT_EQ(find_repeatable_block(t, p, n, &d), 4) << "the search now reaches the longer copy";
    EXPECT_EQ(d, 9);

    note_found_position(t, 0, n); // noted again: the search ends there again
    EXPECT_EQ(find_repeatable_block(t, p, n, &d), 3);
    EXPECT_EQ(d, 13);

    // Out of range: nothing read, no position noted.
    EXPECT_EQ(find_repeatable_block(t, n - 2, n, &d), 0);
    EXPECT_EQ(find_repeatable_block(t, n, n, &d), 0);
    note_found_position(t, n - 2, n);
    EXPECT_EQ(find_repeatable_block(t, INT32_MAX - 10, INT32_MAX - 10, &d), 0);
    EXPECT_EQ(d, INT32_MAX);
}

} // namespace
