// The memory, sound and serial bindings: argument rules, results and charges. Bindings
// are called directly on a fresh Lua state where the charge matters, and through
// programs where the language's view of the results does.
#include "api.h"
#include "console.h"
#include "sound.h"

#include "lua.h"
#include "lua_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Raw value of 1 in the 16.16 fixed-point numbers the bindings take and return, so 0x4300 * ONE is
// address 0x4300 and ONE / 2 is one half.
constexpr int32_t ONE = 0x10000;

// An 8-bit bitmap that owns its pixel and row storage; rows[y] points at the start of row y, and
// x1 and y1 are set to the full width and height. The bitmap holds pointers into the struct's own
// vectors, so a copy's bitmap would still point at the source's storage.
struct owned_bitmap {
    std::vector<uint8_t> pixels;
    std::vector<uint8_t*> rows;
    tbitmap bitmap{};
    owned_bitmap(int32_t w, int32_t h) : pixels(size_t(w * h)), rows(size_t(h)) {
        for (int32_t y = 0; y < h; y++)
            rows[size_t(y)] = pixels.data() + y * w;
        bitmap.w = w;
        bitmap.h = h;
        bitmap.bpp = 8;
        bitmap.pixels = pixels.data();
        bitmap.rows = rows.data();
        bitmap.x1 = w;
        bitmap.y1 = h;
    }
};

// What the serial and store hooks were asked.
struct hook_call {
    int32_t channel, address, bits;
    std::string text;
};
// Shared by all three fakes, in call order; SetUp clears it, and the tests count its entries to
// see how many transfers reached a hook.
std::vector<hook_call> hook_calls;
// Returned by both fake_serial and fake_store; SetUp resets it to 0.
int32_t hook_result = 0;

int32_t fake_serial(int32_t channel, int32_t address, int32_t bits) {
    hook_calls.push_back({channel, address, bits, ""});
    return hook_result;
}
// Records only the channel and text; address and bits stay 0.
void fake_parameters(int32_t channel, const char* text) {
    hook_calls.push_back({channel, 0, 0, text});
}
// The store fields land in the serial slots: dest in channel, src in address and len in bits. A
// null name is recorded as "(own)", which is how cstore without a file name shows up.
int32_t fake_store(const char* name, int32_t dest, int32_t src, int32_t len) {
    hook_calls.push_back({dest, src, len, name ? name : "(own)"});
    return hook_result;
}

class MemoryBindings : public ::testing::Test {
  protected:
    // gfx serves as the sprite sheet, map as the map and page as the draw target; the console's
    // pokes and pixel writes land in these vectors.
    owned_bitmap gfx{128, 128}, map{128, 64}, page{128, 128};
    qubi6_cart cart{};

    void SetUp() override {
        // Both the sheet and its view point at the same bitmap, so writes through either reach
        // gfx.pixels.
        cart.gfx = cart.gfx_view = &gfx.bitmap;
        cart.map = &map.bitmap;
        // With speed 10, the sfx expectations are note positions times 10: offset 4 gives start
        // tick 40 and length 2 gives 20 ticks left.
        for (int i = 0; i < 64; i++)
            cart.sfx[i].speed = 10;
        memset(qstate.memory, 0, sizeof qstate.memory);
        qstate.ram_cart = &cart;
        qstate.draw_target = &page.bitmap;
        qstate.reset_glitch = 0;
        qstate.running_cart = 0;
        qstate.music_channel_mask = 0;
        qstate.fps = qstate.base_fps = 30;
        qstate.exec_mode = 0;
        qstate.running = 0;
        tconfig.headless = 1;
        // The sound engine is set up before its hooks go in, and every channel is then stopped so
        // each ms0 entry starts with no effect.
        tesk_sound_init_console();
        tesk_state.audio_hold = 0;
        install_console_sound_hooks();
        tesk_stop_all_sounds();
        hook_calls.clear();
        hook_result = 0;
        // The fakes replace the real serial and file hooks, so bindings that transfer data only
        // write to hook_calls.
        serial_write_hook = fake_serial;
        serial_parameters_hook = fake_parameters;
        reload_file_hook = cstore_file_hook = fake_store;
        init_code_tabs();
        // L is taken only after reset_lua_machine, because that call creates the cartridge state
        // L0_cart.
        reset_lua_machine();
        L = L0_cart;
    }
    // The hooks and the two console pointers are cleared because they point at this fixture's
    // functions and members, which do not outlive the test.
    void TearDown() override {
        suspend_program();
        tesk_stop_all_sounds();
        serial_write_hook = nullptr;
        serial_parameters_hook = nullptr;
        reload_file_hook = cstore_file_hook = nullptr;
        qstate.ram_cart = nullptr;
        qstate.draw_target = nullptr;
    }

    lua_State* L = nullptr;

    // Calls an ordinary binding with raw number arguments; returns the results (raw) and
    // the cycles it charged.
    struct call_result {
        std::vector<int32_t> values;
        int32_t cycles;
    };
    // Arguments are pushed as raw numbers. The binding's n results sit above them, at index
    // args.size() + 1 onward. The charge is the change in cpu_cycles_slice, so a negative value is
    // a refund.
    call_result call(lua_CFunction fn, std::vector<int32_t> args) {
        lua_settop(L, 0);
        for (int32_t a : args)
            lua_pushnumber(L, a);
        int32_t before = cpu_cycles_slice;
        int n = fn(L);
        call_result r{{}, cpu_cycles_slice - before};
        for (int i = 0; i < n; i++)
            r.values.push_back(lua_tonumber(L, int(args.size()) + 1 + i));
        lua_settop(L, 0);
        return r;
    }
    // Calls a fast native: the arguments are the top slots, nargs says how many.
    call_result call_fast(lua_CFunction fn, std::vector<int32_t> args) {
        lua_settop(L, 0);
        for (int32_t a : args)
            lua_pushnumber(L, a);
        L->nargs = int32_t(args.size());
        int32_t before = cpu_cycles_slice;
        int32_t v = fn(L);
        call_result r{{v}, cpu_cycles_slice - before};
        lua_settop(L, 0);
        return r;
    }
    // At most 10 slices run, so a program that never ends still returns to the test.
    void command(const char* text) {
        run_program(text, 1);
        for (int i = 0; i < 10 && qstate.running; i++)
            run_slice();
    }
    // The raw 16.16 value of a global; a nil global reads as 0.
    int32_t raw_global(const char* name) {
        lua_getglobal(L0_cart, name);
        int32_t v = lua_tonumber(L0_cart, -1);
        lua_pop(L0_cart, 1);
        return v;
    }
};

TEST_F(MemoryBindings, PeekWidthsCountsAndSigns) {
    // Read little-endian from 0x4300: peek2 of ff ff is -1, and of 00 80 is -32768. peek4 at
    // 0x4302 joins 00 80 01 00 into raw 0x00018000, which is 1.5.
    const uint8_t bytes[] = {0xff, 0xff, 0x00, 0x80, 0x01, 0x00, 0x07, 0x00};
    for (int i = 0; i < 8; i++)
        qubi6_poke(&qstate, &cart, 0x4300 + i, bytes[i]);
    struct tcase {
        const char* what;
        lua_CFunction fn;
        std::vector<int32_t> args;
        std::vector<int32_t> values;
    } cases[] = {
        {"peek one", q6_peek, {0x4300 * ONE}, {0xff * ONE}},
        {"peek three", q6_peek, {0x4300 * ONE, 3 * ONE}, {0xff * ONE, 0xff * ONE, 0}},
        {"peek count 0", q6_peek, {0x4300 * ONE, 0}, {}},
        {"peek count below 1", q6_peek, {0x4300 * ONE, ONE / 2}, {}},
        {"peek2 of ff ff", q6_peek2, {0x4300 * ONE}, {-ONE}},
        {"peek2 steps by 2", q6_peek2, {0x4302 * ONE, 3 * ONE}, {int32_t(0x8000u << 16), ONE, 7 * ONE}},
        {"peek4 of 00 80 01 00", q6_peek4, {0x4302 * ONE}, {0x18000}},
        {"peek4 steps by 4", q6_peek4, {0x4300 * ONE, 2 * ONE}, {int32_t(0x8000ffffu), 0x70001}},
        {"fraction of the address dropped", q6_peek, {0x4306 * ONE + ONE / 2}, {7 * ONE}},
    };
    for (const tcase& c : cases)
        EXPECT_EQ(call(c.fn, c.args).values, c.values) << c.what;
    // A huge count is held to 32767 values.
    EXPECT_EQ(call(q6_peek, {0x4300 * ONE, 0x7fffffff}).values.size(), 32767u);
}

// A refund of 2 comes first, then 2 for each value past the first: 3 values cost -2 + 4, one costs
// 0, and a count of 0 leaves only the refund.
TEST_F(MemoryBindings, PeekRefundsThenChargesPerExtraValue) {
    EXPECT_EQ(call(q6_peek, {0x5f00 * ONE, 3 * ONE}).cycles, -2 + 4);
    EXPECT_EQ(call(q6_peek, {0x5f00 * ONE}).cycles, -2 + 2);
    EXPECT_EQ(call(q6_peek, {0x5f00 * ONE, 0}).cycles, -2);
}

TEST_F(MemoryBindings, PeekPastTheStackLimitIsARuntimeError) {
    // Leave less room on the stack than 32767 values need.
    ASSERT_TRUE(lua_checkstack(L, LUAI_MAXSTACK - 20000));
    lua_settop(L, LUAI_MAXSTACK - 20000);
    lua_pushcfunction(L, q6_peek);
    lua_pushnumber(L, 0x4300 * ONE);
    lua_pushnumber(L, 32767 * ONE);
    ASSERT_NE(lua_pcall(L, 2, LUA_MULTRET, 0), LUA_OK);
    EXPECT_STREQ(lua_tostring(L, -1), "too many peek results");
    lua_settop(L, 0);
}

TEST_F(MemoryBindings, PeekGivesEveryValueThroughTheLanguage) {
    // select('#') counts every value the language receives, checking that all 32767 arrive and
    // that a count of 0 gives none.
    command("n=select('#',peek(0x4300,32767)) m=select('#',peek(0x4300,0)) a,b,c=peek2(0x4300,3)");
    EXPECT_EQ(raw_global("n"), 32767 * ONE);
    EXPECT_EQ(raw_global("m"), 0);
}

TEST_F(MemoryBindings, PokeForms) {
    struct tcase {
        const char* what;
        lua_CFunction fn;
        std::vector<int32_t> args;
        int32_t address;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"values in a row", q6f_poke, {0x4300 * ONE, 1 * ONE, 0x1ff * ONE, -ONE}, 0x4300, {1, 0xff, 0xff}},
        {"only an address writes 0", q6f_poke, {0x4300 * ONE}, 0x4300, {0, 0xee}},
        {"poke2 low then high",
         q6f_poke2,
         {0x4300 * ONE, 0x1234 * ONE, -ONE},
         0x4300,
         {0x34, 0x12, 0xff, 0xff}},
        {"poke4 the raw value",
         q6f_poke4,
         {0x4300 * ONE, 0x12345678},
         0x4300,
         {0x78, 0x56, 0x34, 0x12, 0xee}},
        {"poke4 with only an address", q6f_poke4, {0x4300 * ONE}, 0x4300, {0, 0, 0, 0, 0xee}},
        {"poke without arguments", q6f_poke, {}, 0x4300, {0xee}},
    };
    for (const tcase& c : cases) {
        // 0xee marks untouched bytes, so a trailing expected 0xee shows where a write stopped.
        memset(qstate.memory + 0x4300, 0xee, 16);
        // Every fast poke form returns 0.
        EXPECT_EQ(call_fast(c.fn, c.args).values[0], 0) << c.what;
        for (size_t i = 0; i < c.bytes.size(); i++)
            EXPECT_EQ(qubi6_peek(&qstate, &cart, c.address + int32_t(i)), c.bytes[i]) << c.what << " " << i;
    }
    // Without arguments the write goes to address 0: sprite pixels 0 and 1.
    gfx.pixels[0] = gfx.pixels[1] = 5;
    call_fast(q6f_poke, {});
    EXPECT_EQ(gfx.pixels[0], 0);
    EXPECT_EQ(gfx.pixels[1], 0);
    // The screen takes the nibbles as pixels, low nibble left.
    call_fast(q6f_poke, {0x6000 * ONE, 0x21 * ONE});
    EXPECT_EQ(page.pixels[0], 1);
    EXPECT_EQ(page.pixels[1], 2);
}

TEST_F(MemoryBindings, PokeRefundsWithValuesAndChargesPerExtraValue) {
    // After the address, the refund of 2 comes first and each value past the first costs 2. Three
    // values cost -2 + 4, while an address alone costs 2.
    EXPECT_EQ(call_fast(q6f_poke, {0x4300 * ONE, 1, 2, 3}).cycles, -2 + 4);
    EXPECT_EQ(call_fast(q6f_poke, {0x4300 * ONE}).cycles, 2);
    EXPECT_EQ(call_fast(q6f_poke4, {0x4300 * ONE, 1}).cycles, -2 + 2);
}

TEST_F(MemoryBindings, MemcpyAndMemsetSkipEmptyWork) {
    for (int i = 0; i < 8; i++)
        qstate.memory[0x4300 + i] = uint8_t(i + 1);
    // 8 bytes cost 2 * ((8 + 1) / 4) = 4 cycles.
    EXPECT_EQ(call(q6_memcpy, {0x4400 * ONE, 0x4300 * ONE, 8 * ONE}).cycles, 2 * ((8 + 1) / 4));
    EXPECT_EQ(memcmp(qstate.memory + 0x4400, qstate.memory + 0x4300, 8), 0);
    // Equal whole addresses copy nothing and charge nothing.
    EXPECT_EQ(call(q6_memcpy, {0x4300 * ONE, 0x4300 * ONE + ONE / 2, 8 * ONE}).cycles, 0);
    // A length of 0 charges nothing and leaves the first byte at its earlier value 1.
    EXPECT_EQ(call(q6_memset, {0x4300 * ONE, 9 * ONE, 0}).cycles, 0);
    EXPECT_EQ(qstate.memory[0x4300], 1);
    // Only the low byte of 0x109 is written, to 3 bytes from 0x4300, so 0x4303 keeps 4; the charge
    // is 2.
    EXPECT_EQ(call(q6_memset, {0x4300 * ONE, 0x109 * ONE, 3 * ONE}).cycles, 2);
    EXPECT_EQ(qstate.memory[0x4302], 9);
    EXPECT_EQ(qstate.memory[0x4303], 4);
}

TEST_F(MemoryBindings, SfxArgumentFormsReachTheSoundEngine) {
    struct tcase {
        const char* code;
        int32_t channel; // mixer channel to look at
        int32_t effect;  // expected effect there, -1 none
        int32_t tick;    // expected start tick
        int32_t ticks_left;
    } cases[] = {
        {"sfx(3,2,4,2)", 2, 3, 40, 20}, {"sfx(3,2,40)", 2, 3, 310, -10}, {"sfx(70,1)", 1, 63, 0, -10},
        {"sfx(-5,1,-3)", 1, 0, 0, -10}, {"sfx(3,4)", 0, -1, 0, 0},       {"sfx(3,-3)", 0, -1, 0, 0},
        {"sfx(3,3.5)", 3, 3, 0, -10},   {"sfx()", 0, -1, 0, 0},
    };
    // The cases show the effect number held to 63, a negative effect taken as 0, and a channel of
    // 4, a negative one or none at all starting nothing. Channel 3.5 uses channel 3.
    for (const tcase& c : cases) {
        tesk_stop_all_sounds();
        command(c.code);
        const mixer_channel& m = ms0[c.channel];
        // With no effect expected, all 8 mixer channels must be empty.
        if (c.effect < 0) {
            for (int i = 0; i < 8; i++)
                EXPECT_EQ(ms0[i].sfx, nullptr) << c.code << " channel " << i;
            continue;
        }
        EXPECT_EQ(m.sfx, &cart.sfx[c.effect]) << c.code;
        EXPECT_EQ(m.tick, c.tick) << c.code;
        EXPECT_EQ(m.ticks_left, c.ticks_left) << c.code;
    }
}

TEST_F(MemoryBindings, SfxStopsAndReleases) {
    // Effect 3 plays on channels 0 and 1 and effect 5 on channel 2. This way each stop form can be
    // checked against channels it should and should not touch.
    auto start = [&] {
        tesk_stop_all_sounds();
        tesk_play_sfx_ex(&cart.sfx[3], 0, 0, &cart, 0);
        tesk_play_sfx_ex(&cart.sfx[3], 0, 0, &cart, 1);
        tesk_play_sfx_ex(&cart.sfx[5], 0, 0, &cart, 2);
    };
    start();
    command("sfx(-1,1)");
    EXPECT_EQ(ms0[0].sfx, &cart.sfx[3]);
    EXPECT_EQ(ms0[1].sfx, nullptr);
    start();
    // Channel -2 with effect -1 stops every channel; channels 0 to 3 are checked.
    command("sfx(-1,-2)");
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(ms0[i].sfx, nullptr) << i;
    start();
    // Stopping an effect everywhere starts nothing, so charges nothing.
    EXPECT_EQ(call(q6_sfx, {3 * ONE, -2 * ONE}).cycles, 0);
    EXPECT_EQ(ms0[0].sfx, nullptr);
    EXPECT_EQ(ms0[1].sfx, nullptr);
    EXPECT_EQ(ms0[2].sfx, &cart.sfx[5]);
    start();
    // Only channel 2 loses looping; channel 1 is still looping.
    command("sfx(-2,2)");
    EXPECT_EQ(ms0[2].looping, 0);
    EXPECT_EQ(ms0[1].looping, 1);
    // Starting an effect stops it wherever it already plays, then charges 16 units.
    start();
    EXPECT_EQ(call(q6_sfx, {3 * ONE, 3 * ONE}).cycles, 32);
    EXPECT_EQ(ms0[0].sfx, nullptr);
    EXPECT_EQ(ms0[3].sfx, &cart.sfx[3]);
}

TEST_F(MemoryBindings, MusicPatternFadeAndMask) {
    for (int i = 0; i < 64; i++) {
        // Every pattern plays effect 1 on its first channel and nothing on the others, so any
        // pattern number can start.
        cart.patterns[i].sfx[0] = 1;
        cart.patterns[i].sfx[1] = cart.patterns[i].sfx[2] = cart.patterns[i].sfx[3] = -1;
    }
    // Pattern 70 is held to 63, the mask 3 is stored as music_channel_mask, and starting the song
    // charges 32.
    EXPECT_EQ(call(q6_music, {70 * ONE, 0, 3 * ONE}).cycles, 32);
    EXPECT_EQ(tesk_qubi6_song_is_playing(&cart), 63);
    EXPECT_EQ(qstate.music_channel_mask, 3);
    command("music(-8)");
    EXPECT_EQ(tesk_qubi6_song_is_playing(&cart), 0);
    // Stopping with a fade keeps fade1 at 0 and stores the 500 length in fade_len.
    command("music(-1,500)");
    EXPECT_EQ(fade1, 0);
    EXPECT_EQ(fade_len, 500);
}

TEST_F(MemoryBindings, MusicFadesIn) {
    cart.patterns[0].sfx[0] = 1;
    cart.patterns[0].sfx[1] = cart.patterns[0].sfx[2] = cart.patterns[0].sfx[3] = -1;
    command("music(-1)");
    // A fade-in starts silent and is half way after half its time.
    command("music(0,1000)");
    EXPECT_LT(fade_vol, 0x100);
    // Moving the fade start back 500, half of the 1000 length, and updating should give about half
    // of the full 0x10000 volume, within 1%.
    fade_start_t = tesk_get_time() - 500;
    tesk_update_music_fading();
    EXPECT_NEAR(fade_vol, 0x8000, 0x10000 / 100);
    // Without a fade the song starts at full volume after silence.
    command("music(-1)");
    EXPECT_EQ(fade_vol, 0);
    command("music(0,0)");
    EXPECT_EQ(fade_vol, 0x10000);
}

TEST_F(MemoryBindings, HeldAudioPauseGivesWayOutsideACartridge) {
    // The hold survives sfx while running_cart is 1 and is cleared once it is 0.
    tesk_state.audio_hold = 1;
    qstate.running_cart = 1;
    call(q6_sfx, {3 * ONE});
    EXPECT_EQ(tesk_state.audio_hold, 1u);
    qstate.running_cart = 0;
    call(q6_sfx, {3 * ONE});
    EXPECT_EQ(tesk_state.audio_hold, 0u);
}

TEST_F(MemoryBindings, SerialRepeatsTransfersAndReturnsBytes) {
    hook_result = 24;
    // Lengths are bytes in eighths: 1.5 bytes is 12 bits.
    call_result r = call(q6_serial, {7 * ONE, 0x4300 * ONE, ONE + ONE / 2, 3 * ONE});
    ASSERT_EQ(hook_calls.size(), 3u);
    EXPECT_EQ(hook_calls[0].channel, 7);
    EXPECT_EQ(hook_calls[0].address, 0x4300);
    EXPECT_EQ(hook_calls[0].bits, 12);
    EXPECT_EQ(r.values, std::vector<int32_t>{9 * ONE});
    EXPECT_EQ(r.cycles, 2 * (72 / 64));

    hook_calls.clear();
    // A repeat count of 0 never calls the hook and returns 0.
    r = call(q6_serial, {7 * ONE, 0x4300 * ONE, ONE, 0});
    EXPECT_TRUE(hook_calls.empty());
    EXPECT_EQ(r.values, std::vector<int32_t>{0});

    hook_calls.clear();
    // Without a repeat count there is one transfer; 3000 bytes are 24000 bits.
    command("r=serial(0x808,0x4300,3000)");
    ASSERT_EQ(hook_calls.size(), 1u);
    EXPECT_EQ(hook_calls[0].bits, 24000);

    hook_calls.clear();
    // A string second argument goes to the parameters hook instead of a transfer, and serial then
    // gives nil.
    command("p=serial(3,'freq:400000')");
    ASSERT_EQ(hook_calls.size(), 1u);
    EXPECT_EQ(hook_calls[0].text, "freq:400000");
    lua_getglobal(L0_cart, "p");
    EXPECT_TRUE(lua_isnil(L0_cart, -1));
    lua_pop(L0_cart, 1);
}

TEST_F(MemoryBindings, SerialResultIsHeldWithinTheLargestNumber) {
    hook_result = 0x7fffffff;
    // Two transfers of 0x7fffffff bits give a result held at raw 0x7fffffff instead of wrapping.
    EXPECT_EQ(call(q6_serial, {0, 0, ONE, 2 * ONE}).values, std::vector<int32_t>{0x7fffffff});
}

TEST_F(MemoryBindings, ReloadAndCstoreFileNames) {
    hook_result = 0;
    // '__x' and the 600-character name are refused before any hook call, so only three of the five
    // calls reach the hook. cstore without a name passes null.
    std::string code = "a=reload(1,2,3,'save.q6') b=reload(1,2,3,'__x') c=cstore(1,2,3,'/x.q6') "
                       "d=cstore(1,2,3,'" +
                       std::string(600, 'n') + "') e=cstore(4,5,6)";
    command(code.c_str());
    EXPECT_EQ(raw_global("a"), 3 * ONE);
    EXPECT_EQ(raw_global("b"), 0);
    EXPECT_EQ(raw_global("c"), 3 * ONE);
    EXPECT_EQ(raw_global("d"), 0);
    EXPECT_EQ(raw_global("e"), 6 * ONE);
    ASSERT_EQ(hook_calls.size(), 3u);
    EXPECT_EQ(hook_calls[0].text, "save.q6");
    EXPECT_EQ(hook_calls[1].text, "/x.q6");
    EXPECT_EQ(hook_calls[2].text, "(own)");
    EXPECT_EQ(hook_calls[2].channel, 4);
    EXPECT_EQ(hook_calls[2].bits, 6);

    // A refused name returns nothing; a failed transfer returns 0.
    hook_result = -1;
    command("f=select('#',reload(0,0,16,'x'))");
    EXPECT_EQ(raw_global("f"), 0);
    hook_result = 1;
    command("g=cstore(0,0,16,'x')");
    EXPECT_EQ(raw_global("g"), 0);
}

TEST_F(MemoryBindings, ReloadChargesByLength) {
    // reload charges 2 * length * 8, and lengths above 4096 bytes are held there. With no
    // arguments it charges 2 * 0x8000, the same as the 4096-byte maximum.
    EXPECT_EQ(call(q6_reload, {0, 0, 16 * ONE}).cycles, 2 * 16 * 8);
    EXPECT_EQ(call(q6_reload, {0, 0, 9000 * ONE}).cycles, 2 * 4096 * 8);
    EXPECT_EQ(call(q6_reload, {}).cycles, 2 * 0x8000);
    // cstore costs eight times more per byte than reload: 2 * 16 * 64.
    EXPECT_EQ(call(q6_cstore, {0, 0, 16 * ONE}).cycles, 2 * 16 * 64);
}

} // namespace

TEST_F(MemoryBindings, FastRefundWrapsTheSliceCount) {
    // Refunds can leave the count at its lowest; the next refund wraps round.
    cpu_cycles_slice = INT32_MIN;
    lua_settop(L, 0);
    lua_pushnumber(L, ONE);
    L->nargs = 1;
    // flr of 1 returns 1 while refunding a cycle; from INT32_MIN that refund wraps the count to
    // INT32_MAX.
    EXPECT_EQ(q6f_flr(L), ONE);
    EXPECT_EQ(cpu_cycles_slice, INT32_MAX);
    lua_settop(L, 0);
    // The count is restored so later tests do not start at the top of the range.
    cpu_cycles_slice = 0;
}
