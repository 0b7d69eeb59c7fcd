// The runner's steps around the program: sounds and music stopped when a cartridge
// starts, a waiting print holding the program, the audio pause and cart-data saves of a
// stop, the print state discarded at each run, the random generator kept live through the
// runtime reset, and the failure flag of headless runs.
#include "console.h"
#include "sound.h"

#include "lua.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Counts calls to save_cdata_hook, so the tests can see when cart data would be written.
int cdata_saves;

struct RunnerSteps : ::testing::Test {
    qubi6_cart cart{};
    tbitmap* target = nullptr;
    // The pointer is static because the hook lambda captures nothing and has to reach the cart
    // through it.
    static inline qubi6_cart* working = nullptr;
    // The buffer is 64 bytes, and some tests strcpy shorter code into it; each run of this default
    // code adds one to n.
    char code[64] = "n=(n or 0)+1";

    void SetUp() override {
        cart.code = code;
        // The cart gets real graphics and map bitmaps so run_cart has something to work with;
        // TearDown destroys them.
        cart.gfx = tesk_create_bitmap(128, 128, 8);
        cart.gfx_view = cart.gfx;
        cart.map = tesk_create_bitmap(128, 64, 8);
        working = &cart;
        working_cart_hook = [] { return working; };
        save_cdata_hook = [] { cdata_saves++; };
        cdata_saves = 0;
        target = tesk_create_bitmap(128, 128, 8);
        qstate.fps = qstate.base_fps = 30;
        qstate.exec_mode = 0;
        qstate.running = 0;
        qstate.reset_glitch = 0;
        qstate.cart_data_dirty = 0;
        init_code_tabs();
        for (ttext* t : code_tab)
            t->text[0] = 0;
        reset_lua_machine();
    }
    void TearDown() override {
        suspend_program();
        destroy_print_buffer();
        working_cart_hook = nullptr;
        save_cdata_hook = nullptr;
        tesk_destroy_bitmap(target);
        tesk_destroy_bitmap(cart.gfx);
        tesk_destroy_bitmap(cart.map);
        // Clears the audio hold set by suspend_program so the next test starts with audio going.
        sound_store(tesk_state.audio_hold, 0u);
    }
    static int32_t global_n() {
        lua_getglobal(L0_cart, "n");
        // The shift turns the raw 16.16 value into a whole number.
        int32_t v = lua_tonumber(L0_cart, -1) >> 16;
        lua_pop(L0_cart, 1);
        return v;
    }
    // A print that pauses for one more frame before its last character.
    int32_t start_waiting_print() { return qubi6_print_text(target, "\0062a", 3, 0, 7); }
};

TEST_F(RunnerSteps, StartingACartridgeStopsSoundsAndMusic) {
    static sfx_record effect{};
    // Both channels and the fade volume are set while the audio lock is held, so the audio side
    // never sees them half done.
    tesk_lock_audio();
    ms0[0].sfx = &effect;
    ms0[2].sfx = &effect;
    fade_vol = fade1 = 0x10000;
    tesk_unlock_audio();
    ASSERT_EQ(tesk_any_sound_is_playing(), 1);

    run_cart();
    EXPECT_EQ(qstate.running, 1);
    EXPECT_EQ(tesk_any_sound_is_playing(), 0);
    EXPECT_EQ(fade_vol, 0);
    EXPECT_EQ(qstate.fps, 30);
}

TEST_F(RunnerSteps, AWaitingPrintHoldsTheProgramUntilItIsDone) {
    run_program(code, 1);
    ASSERT_EQ(qstate.running, 1);
    ASSERT_EQ(start_waiting_print(), 1);
    // This first slice only moves the waiting print forward, so the program's code does not run.
    run_slice();
    EXPECT_EQ(global_n(), 0) << "the print still waits: the program does not run";
    EXPECT_NE(print_context.text, nullptr);
    // The second slice finishes the print and then runs the program once, so n becomes 1.
    run_slice();
    EXPECT_EQ(print_context.text, nullptr) << "the print finished first";
    EXPECT_EQ(global_n(), 1);
}

TEST_F(RunnerSteps, EachRunDiscardsAWaitingPrint) {
    ASSERT_EQ(start_waiting_print(), 1);
    // The bogus tab width shows whether run_program resets the print attributes as well as
    // dropping the text.
    print_context.tab_w = 99;
    run_program(code, 1);
    EXPECT_EQ(print_context.text, nullptr);
    EXPECT_EQ(continue_print_text(), 0);
    EXPECT_EQ(print_context.tab_w, 0) << "the print attributes start afresh";
    run_slice();
    EXPECT_EQ(global_n(), 1);
}

TEST_F(RunnerSteps, StopPausesAudioAndSavesCartData) {
    run_cart();
    ASSERT_EQ(qstate.running, 1);
    suspend_program();
    // Stopping sets audio_hold to 1 and saves cart data once; running "resume" clears the hold.
    EXPECT_EQ(sound_load(tesk_state.audio_hold), 1u);
    EXPECT_EQ(cdata_saves, 1);

    run_program("resume", 1);
    EXPECT_EQ(qstate.running, 1);
    EXPECT_EQ(sound_load(tesk_state.audio_hold), 0u);
}

TEST_F(RunnerSteps, ChangedCartDataIsSavedAtMostOnceASecond) {
    // Cut by the budget every frame.
    const char* loop = "while true do end";
    strcpy(code, loop);
    run_program(code, 0);
    ASSERT_EQ(qstate.running, 1);
    qstate.cart_data_dirty = 1;
    // Dirty data whose last save was 1001 ms ago is saved on the next slice. The following slice
    // is less than a second after that save, so nothing is written.
    qstate.last_cdata_save_ms = tesk_get_time() - 1001;
    run_slice();
    EXPECT_EQ(cdata_saves, 1);
    run_slice();
    EXPECT_EQ(cdata_saves, 1) << "saved less than a second ago";
    qstate.cart_data_dirty = 0;
    // Clean data is not saved, however long ago the last save was.
    qstate.last_cdata_save_ms = tesk_get_time() - 5000;
    run_slice();
    EXPECT_EQ(cdata_saves, 1) << "nothing changed";
}

TEST_F(RunnerSteps, ARunStartsTheGeneratorFromTheClockSeed) {
    run_cart();
    ASSERT_EQ(qstate.running, 1);
    uint32_t high = get_rand_seed(0), low = get_rand_seed(1);
    // The generator's state must not be all zero after a run starts.
    EXPECT_FALSE(high == 0 && low == 0) << "a zero state never leaves zero";

    // The reset between programs keeps both words, and the registers show them.
    set_rand_seed(0, 0x12345678);
    set_rand_seed(1, 0x9abcdef0);
    reset_runtime_state();
    EXPECT_EQ(get_rand_seed(0), 0x12345678u);
    EXPECT_EQ(get_rand_seed(1), 0x9abcdef0u);
    // The state is read little-endian from the registers: the first byte is the low byte 0x78 of
    // word 0, and byte 7 is the high byte 0x9a of word 1.
    EXPECT_EQ(qubi6_peek(&qstate, nullptr, ADDR_RAND_STATE), 0x78);
    EXPECT_EQ(qubi6_peek(&qstate, nullptr, ADDR_RAND_STATE + 7), 0x9a);
}

TEST_F(RunnerSteps, ErrorReportsMarkTheRunAsFailed) {
    struct tcase {
        const char* code;
        int32_t failed;
    };
    const tcase cases[] = {
        {"n=1", 0},
        {"n=)", 1},
        {"n=nil+1", 1},
    };
    // exec_failed is cleared before each case, so only that run's syntax or runtime error can set
    // it.
    for (const tcase& c : cases) {
        qstate.exec_failed = 0;
        strcpy(code, c.code);
        run_program(code, 0);
        run_slice();
        EXPECT_EQ(qstate.exec_failed, c.failed) << c.code;
    }
    qstate.exec_failed = 0;
}

} // namespace
