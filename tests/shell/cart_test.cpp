// The cartridge object: creation defaults, the identity hash, the digit rules and the
// version test.
#include "shell.h"

#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include <string>

namespace {

std::string hash_of(qubi6_cart* c) {
    char out[41];
    hash_cart(c, out);
    return out;
}

TEST(CartObject, CreationDefaults) {
    qubi6_cart* c = tesk_create_qubi6_cart();
    EXPECT_EQ(c->code[0], 0);
    EXPECT_EQ(c->gfx_view, c->gfx);
    EXPECT_EQ(c->gfx->w, 128);
    EXPECT_EQ(c->map->h, 64);
    EXPECT_EQ(c->sfx[0].speed, 1);
    EXPECT_EQ(c->sfx[1].speed, 16);
    EXPECT_EQ(c->sfx[63].speed, 16);
    EXPECT_EQ(c->sfx[63].notes[31].volume, 0);
    EXPECT_EQ(c->patterns[7].sfx[0], 65);
    EXPECT_EQ(c->patterns[7].sfx[3], 68);
    EXPECT_EQ(c->pattern_flags[7], 0);
    EXPECT_EQ(c->change_mask[0], 0xff);
    EXPECT_EQ(c->change_mask[CHANGE_MASK_SIZE - 1], 0xff);
    EXPECT_EQ(c->label, nullptr);
    EXPECT_EQ(c->cart_version, 0);
    EXPECT_EQ(c->num_meta, 0);
    for (undo_stack* u : c->undo)
        EXPECT_NE(u, nullptr);
    // Memory sees every pattern channel as silent.
    EXPECT_EQ(qubi6_peek(nullptr, c, 0x3100), 65);
    tesk_destroy_qubi6_cart(c);
    tesk_destroy_qubi6_cart(nullptr);
}

TEST(CartObject, DestroyingTheRamCartClearsItsPointer) {
    qstate.ram_cart = tesk_create_qubi6_cart();
    tesk_destroy_qubi6_cart(qstate.ram_cart);
    EXPECT_EQ(qstate.ram_cart, nullptr);
}

// The mixer reads an effect's notes and the cart's instruments until its channel is
// cleared, so no channel may refer to a freed record.
TEST(CartObject, DestroyingACartStopsEveryChannelThatUsesIt) {
    const int32_t headless = tconfig.headless;
    tconfig.headless = 1;
    tesk_sound_init_console();
    tconfig.headless = headless;
    install_console_sound_hooks();
    tesk_stop_all_sounds();
    qubi6_cart* c = tesk_create_qubi6_cart();
    qubi6_cart* other = tesk_create_qubi6_cart();
    c->patterns[0].sfx[0] = 2;
    tesk_play_qubi6_song(c, 0, 0);
    ASSERT_EQ(tesk_qubi6_song_is_playing(c), 0);
    ASSERT_GE(tesk_play_sfx(&c->sfx[5], c), 0);
    ASSERT_GE(tesk_play_sfx_ex(&c->sfx[63], 0, 0, c, 9), 0);
    ASSERT_GE(tesk_play_sfx(&other->sfx[1], other), 0);
    tesk_destroy_qubi6_cart(c);
    for (const mixer_channel& m : ms0) {
        EXPECT_NE(m.cart, c);
        auto at = reinterpret_cast<uintptr_t>(m.sfx), from = reinterpret_cast<uintptr_t>(c);
        EXPECT_FALSE(at >= from && at < from + sizeof(qubi6_cart));
    }
    // Another cart's effect plays on.
    EXPECT_TRUE(tesk_sfx_is_playing(&other->sfx[1]));
    tesk_destroy_qubi6_cart(other);
    EXPECT_FALSE(tesk_any_sound_is_playing());
}

TEST(CartObject, IdentityHash) {
    EXPECT_EQ(hash_of(nullptr), std::string(40, '0'));
    qubi6_cart* a = tesk_create_qubi6_cart();
    qubi6_cart* b = tesk_create_qubi6_cart();
    std::string fresh = hash_of(a);
    EXPECT_EQ(fresh.size(), 40u);
    EXPECT_EQ(fresh, hash_of(b));

    // One change in each part of the ROM, or in the code, gives another identity.
    const std::function<void(qubi6_cart*)> changes[] = {
        [](qubi6_cart* c) { strcpy(c->code, "print(1)"); },
        [](qubi6_cart* c) { c->gfx->rows[5][5] = 3; },
        [](qubi6_cart* c) { c->map->rows[2][9] = 1; },
        [](qubi6_cart* c) { c->gfx_flags[200] = 4; },
        [](qubi6_cart* c) { c->pattern_flags[3] = 2; },
        [](qubi6_cart* c) { c->sfx[9].notes[4].pitch = 12; },
    };
    for (const auto& change : changes) {
        qubi6_cart* c = tesk_create_qubi6_cart();
        change(c);
        EXPECT_NE(hash_of(c), fresh);
        qubi6_cart* d = tesk_create_qubi6_cart();
        change(d);
        EXPECT_EQ(hash_of(c), hash_of(d));
        tesk_destroy_qubi6_cart(c);
        tesk_destroy_qubi6_cart(d);
    }
    // Two codes differing in one character.
    strcpy(a->code, "x=1");
    strcpy(b->code, "x=2");
    EXPECT_NE(hash_of(a), hash_of(b));
    strcpy(b->code, "x=1");
    EXPECT_EQ(hash_of(a), hash_of(b));
    // What is not ROM or code does not count.
    b->label = tesk_create_bitmap(128, 128, 8);
    b->label->rows[0][0] = 7;
    b->change_mask[0] = 0;
    EXPECT_EQ(hash_of(a), hash_of(b));
    tesk_destroy_qubi6_cart(a);
    tesk_destroy_qubi6_cart(b);
}

TEST(CartObject, DigitRules) {
    struct {
        int32_t ch, hex, base32;
    } digits[] = {{'0', 0, 0}, {'9', 9, 9},   {'a', 10, 10}, {'f', 15, 15}, {'g', 0, 128}, {'v', 0, 143},
                  {'w', 0, 0}, {'G', 0, 128}, {'A', 0, 10},  {'V', 0, 143}, {'F', 0, 15},  {' ', 0, 0}};
    for (auto d : digits) {
        EXPECT_EQ(hexchar2int(d.ch), d.hex) << (char)d.ch;
        EXPECT_EQ(base32char2int(d.ch), d.base32) << (char)d.ch;
    }
    struct {
        int32_t v, ch;
    } chars[] = {{0, '0'}, {9, '9'}, {10, 'a'}, {15, 'f'}, {128, 'g'}, {143, 'v'}, {0x1f, 'f'}};
    for (auto c : chars)
        EXPECT_EQ(int2base32char(c.v), c.ch) << c.v;
    for (int32_t v = 0; v < 16; v++) {
        EXPECT_EQ(base32char2int(int2base32char(v)), v);
        EXPECT_EQ(base32char2int(int2base32char(v + 128)), v + 128);
    }
}

TEST(CartObject, VersionTest) {
    struct {
        const char* code;
        int32_t version;
    } cases[] = {
        {"", 8},
        {"print(1)", 8},
        {"a = [[x]]", 9},
        {"[[x]]", 9},
        {"--[[ x ]]", 8},
        {"printh(\"a\", \"b\")", 10},
        {"printh(\"a,b\")", 10},
        {"printh(f(1, 2))", 8},
        {"printh \"x\"", 10},
        {"printh  \n (\"x\")", 8},
        {"printh", 8},
    };
    qubi6_cart* c = tesk_create_qubi6_cart();
    for (auto t : cases) {
        strcpy(c->code, t.code);
        EXPECT_EQ(tesk_determine_cart_version(c), t.version) << t.code;
    }
    tesk_destroy_qubi6_cart(c);
    EXPECT_EQ(tesk_determine_cart_version(nullptr), 8);
}

} // namespace
