// The button state: keys and controllers mapped to buttons, the btnp delay and repeat at
// both frame rates, and blocking until release.
#include "console.h"
#include "host.h"
#include "virtual_pad.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

namespace {

// Fixture over shared global state: qstate's buttons, memory and run flags, the teskkey and
// block_teskkey arrays and shell_input. Each test gets all buttons up, no keys held, both btnp
// registers at 0 and a running cartridge at 30 fps.
class Buttons : public ::testing::Test {
  protected:
    void SetUp() override {
        memset(&qstate.button_state, 0, sizeof qstate.button_state);
        memset(teskkey, 0, sizeof teskkey);
        memset(block_teskkey, 0, sizeof block_teskkey);
        shell_input = {};
        qstate.memory[ADDR_BTNP_DELAY] = 0;
        qstate.memory[ADDR_BTNP_REPEAT] = 0;
        qstate.memory[ADDR_DEVKIT] = 0;
        qstate.running = 1;
        qstate.running_cart = 1;
        qstate.fps = qstate.base_fps = 30;
    }
    // Undoes what the tests change, so later tests see no held key, no dangling shell_input
    // pointer and no cartridge marked running.
    void TearDown() override {
        memset(teskkey, 0, sizeof teskkey);
        shell_input = {};
        qstate.running = qstate.running_cart = 0;
        memset(qstate.memory + ADDR_BTNP_DELAY, 0, 2);
    }
};

TEST_F(Buttons, HeldButtonPressesWithDelayAndRepeat) {
    struct tcase {
        const char* name;
        int32_t fps;
        uint8_t delay, repeat;
        int frames;
        std::vector<int> presses;
    };
    // At 30 fps with both registers 0, the first press is frame 1, the next comes 15 frames later
    // at 16, then every 4 frames. At 60 fps the gaps are 30 and 8. Delay 5 and repeat 2 give 1,
    // 1+5=6, 8, 10. Delay 255 gives only the first press in 200 frames.
    const tcase cases[] = {
        {"30 fps defaults", 30, 0, 0, 30, {1, 16, 20, 24, 28}},
        {"60 fps defaults", 60, 0, 0, 60, {1, 31, 39, 47, 55}},
        {"delay 255: one press", 30, 255, 0, 200, {1}},
        {"own delay and repeat", 30, 5, 2, 11, {1, 6, 8, 10}},
    };
    for (const tcase& c : cases) {
        // Each case's hold must start counting from frame 1, not carry on from the previous case.
        memset(&qstate.button_state, 0, sizeof qstate.button_state);
        // Only base_fps changes while fps stays 30, so the 60 fps numbers show that the timing
        // follows base_fps.
        qstate.base_fps = c.fps;
        qstate.memory[ADDR_BTNP_DELAY] = c.delay;
        qstate.memory[ADDR_BTNP_REPEAT] = c.repeat;
        teskkey[80] = 1; // left arrow, held throughout
        std::vector<int> presses;
        for (int frame = 1; frame <= c.frames; frame++) {
            update_buttons();
            // down holds on every frame of the hold; pressed is set only on the frames listed in
            // the case.
            EXPECT_EQ(qstate.button_state.down[0][0], 1) << c.name;
            if (qstate.button_state.pressed[0][0]) presses.push_back(frame);
        }
        EXPECT_EQ(presses, c.presses) << c.name;
    }
}

TEST_F(Buttons, KeysMapToPlayersAndButtons) {
    constexpr int32_t CTRL = 224, ESCAPE = 41;
    struct tcase {
        const char* name;
        std::vector<int32_t> keys;
        int32_t configured_o; // player 0's O key, 0 for the defaults
        int32_t running;
        int32_t player, button, down;
    };
    const tcase cases[] = {
        {"Z is O", {29}, 0, 1, 0, 4, 1},
        {"keypad 5 is down", {93}, 0, 1, 0, 3, 1},
        {"M alone is X", {16}, 0, 1, 0, 5, 1},
        {"ctrl+M is not X", {CTRL, 16}, 0, 1, 0, 5, 0},
        {"ctrl+V is X", {CTRL, 25}, 0, 1, 0, 5, 1},
        {"E is player 1 up", {8}, 0, 1, 1, 2, 1},
        {"A is player 1 X", {4}, 0, 1, 1, 5, 1},
        {"escape pauses a running cartridge", {ESCAPE}, 0, 1, 0, 6, 1},
        {"escape does not pause outside one", {ESCAPE}, 0, 0, 0, 6, 0},
        {"a configured key replaces Z", {29}, 44, 1, 0, 4, 0},
        {"the configured key holds O", {44}, 44, 1, 0, 4, 1},
    };
    for (const tcase& c : cases) {
        memset(teskkey, 0, sizeof teskkey);
        for (int32_t k : c.keys)
            teskkey[k] = 1;
        // Slot 4 is player 0's O key; 0 keeps the default mapping, so Z stops counting once 44 is
        // set.
        int32_t keys[BUTTON_KEYS] = {};
        keys[4] = c.configured_o;
        shell_input.button_keys = keys;
        qstate.running = c.running;
        read_buttons();
        EXPECT_EQ(qstate.button_state.down[c.player][c.button], c.down) << c.name;
        // The sum over every player and button must equal c.down. So exactly the expected cell is
        // held, or none at all in the "not" cases.
        int32_t others = 0;
        for (auto& row : qstate.button_state.down)
            for (int32_t d : row)
                others += d;
        EXPECT_EQ(others, c.down) << c.name << ": no other button is held";
        // keys is local to this iteration, so the pointer must not outlive it.
        shell_input.button_keys = nullptr;
    }
}

TEST_F(Buttons, ControllerValues) {
    constexpr int32_t A = 1 << 0, Y = 1 << 3, X = 1 << 2, START = 1 << 6;
    constexpr int32_t UP = 1 << 11, LEFT = 1 << 13, RIGHT = 1 << 14;
    struct tcase {
        const char* name;
        int32_t button, x, y, mask, value;
    };
    // Inside the dead zone (|x| up to 16384) the d-pad mask decides. Beyond it the stick overrides
    // the mask. The values match |x|*255/32767 rounded: 16385 gives 128, 20000 gives 156, 32639
    // gives 254, and -32768 reads 255.
    const tcase cases[] = {
        {"A is O", 4, 0, 0, A, 255},
        {"Y is O", 4, 0, 0, Y, 255},
        {"X is X", 5, 0, 0, X, 255},
        {"start is pause", 6, 0, 0, START, 255},
        {"nothing drives button 7", 7, 0, 0, -1, 0},
        {"half-way stick is inside the dead zone: d-pad left", 0, 16384, 0, LEFT, 255},
        {"half-way stick is inside the dead zone: no right", 1, 16384, 0, 0, 0},
        {"d-pad up at rest", 2, 0, 0, UP, 255},
        {"just outside the dead zone the stick decides", 1, 16385, 0, RIGHT | LEFT, 128},
        {"full right", 1, 32767, 0, 0, 255},
        {"right just below full", 1, 32639, 0, 0, 254},
        {"full left", 0, -32768, 0, 0, 255},
        {"left of a stick pushed right", 0, 32767, 0, LEFT, 0},
        {"right of a stick pushed left", 1, -32768, 0, RIGHT, 0},
        {"down", 3, 0, 20000, 0, 156},
        {"up", 2, 0, -20000, 0, 156},
    };
    for (const tcase& c : cases)
        EXPECT_EQ(controller_button_value(c.button, c.x, c.y, c.mask), c.value) << c.name;
    // Player 8 lies outside 0..7 and reads 0.
    EXPECT_EQ(player_button(4, 8), 0);
}

TEST_F(Buttons, BlockedButtonWaitsForRelease) {
    teskkey[29] = 1; // Z: O of player 0
    teskkey[27] = 1; // X: X of player 0
    teskkey[80] = 1; // left
    update_buttons();
    ASSERT_EQ(qstate.button_state.pressed[0][4], 1);
    // With a menu item pending, blocking spares the left button, which stays down so a menu item
    // can use it.
    int32_t pending = 1;
    shell_input.menuitem_pending = &pending;
    block_buttons();
    shell_input.menuitem_pending = nullptr;
    // Forty frames pass the 15-frame btnp delay and several repeats, so a repeat cannot slip
    // through the block.
    for (int frame = 0; frame < 40; frame++) {
        update_buttons();
        EXPECT_EQ(qstate.button_state.down[0][4], 0);
        EXPECT_EQ(qstate.button_state.pressed[0][4], 0);
        EXPECT_EQ(qstate.button_state.down[0][0], 1) << "left stays usable for a menu item";
    }
    // One frame with Z up clears its block, and the next down frame is a fresh press.
    teskkey[29] = 0;
    update_buttons();
    teskkey[29] = 1;
    update_buttons();
    EXPECT_EQ(qstate.button_state.pressed[0][4], 1) << "pressed again after the release";
    // X was blocked too, and it stays blocked because its key never went up.
    EXPECT_EQ(qstate.button_state.down[0][5], 0) << "X was never let go";
}

// With every key up the sample takes a shorter way; it must still unblock and release.
TEST_F(Buttons, LettingGoOfEveryKeyUnblocksAndReleases) {
    // One key of player 0 and one of player 1, so the release is checked for both players.
    for (int32_t key : {29, 8}) { // Z: O of player 0; E: up of player 1
        memset(&qstate.button_state, 0, sizeof qstate.button_state);
        teskkey[key] = 1;
        update_buttons();
        block_buttons();
        update_buttons();
        // Right after the block, the still-held key does not read as down.
        EXPECT_EQ(qstate.button_state.down[0][4] + qstate.button_state.down[1][2], 0) << key;
        teskkey[key] = 0;
        update_buttons();
        // Releasing the last key must clear every one of the 64 blocked and down cells.
        for (int32_t p = 0; p < 8; p++)
            for (int32_t b = 0; b < 8; b++) {
                EXPECT_EQ(qstate.button_state.blocked[p][b], 0) << key << " " << p << " " << b;
                EXPECT_EQ(qstate.button_state.down[p][b], 0) << key << " " << p << " " << b;
            }
        teskkey[key] = 1;
        update_buttons();
        EXPECT_EQ(qstate.button_state.pressed[0][4] + qstate.button_state.pressed[1][2], 1) << key;
        teskkey[key] = 0;
    }
}

TEST_F(Buttons, MenuPressesKeepTheMenuTimingWhileThePauseMenuIsOpen) {
    int32_t paused = 1;
    shell_input.pause_state = &paused;
    // The cartridge's rate and delay do not reach the menu.
    qstate.base_fps = 60;
    qstate.memory[ADDR_BTNP_DELAY] = 3;
    teskkey[82] = 1; // up
    std::vector<int> menu, btnp;
    for (int frame = 1; frame <= 24; frame++) {
        update_buttons();
        if (button_pressed(2, 0)) menu.push_back(frame);
        if (qstate.button_state.pressed[0][2]) btnp.push_back(frame);
    }
    // The menu sees the sample taken after the update; btnp lags it by one frame.
    EXPECT_EQ(menu, (std::vector<int>{1, 16, 20, 24}));
    EXPECT_EQ(btnp, (std::vector<int>{2, 17, 21}));
    // Button 8 is out of range and reads 0.
    EXPECT_EQ(button_pressed(8, 0), 0);
    // Up is held only by a key here, and the _nok variant reports 0 for it.
    EXPECT_EQ(button_pressed_nok(2, 0), 0) << "no controller holds it";
}

TEST_F(Buttons, GlitchTestPressesOnlyTheGameButtons) {
    int32_t glitch = 1;
    shell_input.glitch_test = &glitch;
    teskkey[19] = 1; // P: pause, ignored during the test
    int32_t seen[8] = {};
    // Relies on 64 samples being enough for each of buttons 0..5 of player 3 to show up. Pause
    // stays out even with P held.
    for (int i = 0; i < 64; i++) {
        read_buttons();
        for (int32_t b = 0; b < 8; b++)
            seen[b] += qstate.button_state.down[3][b];
    }
    for (int32_t b = 0; b < 6; b++)
        EXPECT_GT(seen[b], 0) << b;
    EXPECT_EQ(seen[6] + seen[7], 0);
}

// Controllers begin at the configured player: the host's slot is the player less the
// index. An index from config.txt far outside 0..7 leaves every player without a
// controller (and must not overflow working the slot out).
TEST_F(Buttons, ControllersBeginAtTheConfiguredPlayer) {
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) GTEST_SKIP() << "no game controller support";
    // A no-op delay lets any wait the joystick setup asks for return at once.
    host.delay = [](uint32_t) {};
    tesk_joystick_init();
    int pad = attach_virtual_pad("pad");
    bool ready = tesk_joystick_inited == 1 && pad >= 0;
    if (ready) {
        constexpr int32_t BUTTON_A = 0, O = 4;
        tesk_handle_system_messages();
        read_buttons(); // seen at rest first: a button counts only after that
        SDL_JoystickSetVirtualButton(virtual_pad(pad), BUTTON_A, 1);
        tesk_handle_system_messages();
        struct tcase {
            int32_t index;
            int32_t player; // holding O, or -1 for none
        } cases[] = {{0, 0}, {3, 3}, {7, 7}, {8, -1}, {-1, -1}, {INT32_MIN, -1}, {INT32_MAX, -1}};
        for (const tcase& c : cases) {
            // Points into the case array. It is reset to null before the array goes out of scope.
            shell_input.joystick_index = &c.index;
            read_buttons();
            for (int32_t p = 0; p < 8; p++) {
                int32_t held = p == c.player;
                EXPECT_EQ(qstate.button_state.down[p][O], held) << c.index << " player " << p;
                EXPECT_EQ(player_button(O, p), held ? 255 : 0) << c.index << " player " << p;
            }
        }
    }
    // Cleanup runs whether or not the pad attached. The skip comes only afterwards, so no
    // controller or subsystem stays open.
    shell_input.joystick_index = nullptr;
    tesk_joystick_exit();
    if (pad >= 0) SDL_JoystickDetachVirtual(pad);
    host_seam_reset();
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    if (!ready) GTEST_SKIP() << "no virtual pad";
}

TEST_F(Buttons, MouseCountersMoveIntoTheConsole) {
    // read_buttons moves these counters into qstate and zeroes them at the source. The second read
    // sees 0 because nothing has built up since.
    tesk_state.wheel_y = -2;
    tesk_state.rel_x = 5;
    read_buttons();
    EXPECT_EQ(qstate.mouse_wheel_y, -2);
    EXPECT_EQ(qstate.mouse_rel_x, 5);
    EXPECT_EQ(tesk_state.wheel_y, 0);
    EXPECT_EQ(tesk_state.rel_x, 0);
    read_buttons();
    EXPECT_EQ(qstate.mouse_wheel_y, 0);
}

} // namespace
