// Game controllers through SDL's virtual joysticks: slots in connection order, inputs that
// count only after they were seen at rest, hot-plugging through the event pump, and the
// mapping files.
#include "host.h"
#include "temp_dir.h"
#include "virtual_pad.h"

#include <gtest/gtest.h>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int32_t BUTTON_A = 0, BUTTON_B = 1, BUTTON_START = 6, BUTTON_DPAD_LEFT = 13;

class Controllers : public testing::Test {
  protected:
    temp_dir dir;
    std::vector<int> attached;
    bool ready = false;

    void SetUp() override {
        tesk_config_default();
        tesk_strlcpy(tconfig.home_path, dir.path.c_str(), sizeof tconfig.home_path);
        tesk_state.controller_added = tesk_state.controller_removed = 0;
        if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return;
        host.delay = [](uint32_t) {};
        tesk_joystick_init();
        ready = tesk_joystick_inited == 1;
    }
    void TearDown() override {
        tesk_joystick_exit();
        for (int i = int(attached.size()) - 1; i >= 0; i--)
            SDL_JoystickDetachVirtual(attached[size_t(i)]);
        host_seam_reset();
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }

    int plug(const char* name, bool mapped) {
        int index = attach_virtual_pad(name, mapped);
        EXPECT_GE(index, 0) << SDL_GetError();
        attached.push_back(index);
        return index;
    }
    int plug_pad(const char* name) { return plug(name, true); }
    // A device SDL has no mapping for: read as a raw joystick.
    int plug_raw(const char* name) { return plug(name, false); }
    void unplug(int index) {
        SDL_JoystickDetachVirtual(index);
        for (size_t i = 0; i < attached.size(); i++)
            if (attached[i] == index) attached.erase(attached.begin() + long(i));
        // Later devices move down one index.
        for (int& a : attached)
            if (a > index) a--;
    }
    static SDL_Joystick* device(int index) { return virtual_pad(index); }
    // One pass of the event pump: hot-plug events and fresh input values.
    static void pump() { tesk_handle_system_messages(); }

    static int32_t buttons(int32_t slot) {
        int32_t x = 0, y = 0, b = 0;
        tesk_get_joystick(slot, &x, &y, &b);
        return b;
    }
    static int32_t stick_x(int32_t slot) {
        int32_t x = 0, y = 0, b = 0;
        tesk_get_joystick(slot, &x, &y, &b);
        return x;
    }
};

#define NEED_CONTROLLERS()                                                                                   \
    if (!ready) GTEST_SKIP() << "no game controller support"

TEST_F(Controllers, APadAddedAfterStartTakesTheNextSlot) {
    NEED_CONTROLLERS();
    EXPECT_EQ(tesk_count_joysticks(), 0);
    plug_pad("pad one");
    pump();
    EXPECT_EQ(tesk_state.controller_added, 0x100);
    EXPECT_EQ(tesk_count_joysticks(), 1);
    EXPECT_EQ(buttons(0), 0);
    SDL_JoystickSetVirtualButton(device(0), BUTTON_A, 1);
    pump();
    EXPECT_EQ(buttons(0), 1 << BUTTON_A);
    // Slots beyond the devices, and beyond the table, read as zeros.
    EXPECT_EQ(buttons(1), 0);
    EXPECT_EQ(buttons(8), 0);
    EXPECT_EQ(buttons(-1), 0);
}

TEST_F(Controllers, AStickRestingAtFullDeflectionReadsZeroUntilCentred) {
    NEED_CONTROLLERS();
    plug_pad("stuck stick");
    // The pad is opened by the pump, and no one reads it before the stick is set.
    pump();
    SDL_JoystickSetVirtualAxis(device(0), 0, 32767);
    pump();
    EXPECT_EQ(stick_x(0), 0);
    SDL_JoystickSetVirtualAxis(device(0), 0, -32768);
    pump();
    EXPECT_EQ(stick_x(0), 0);
    SDL_JoystickSetVirtualAxis(device(0), 0, 16383);
    pump();
    EXPECT_EQ(stick_x(0), 16383);
    SDL_JoystickSetVirtualAxis(device(0), 0, 32767);
    pump();
    EXPECT_EQ(stick_x(0), 32767);
    int32_t x = 1, y = 1;
    // An axis number of 32 or more reads 0.
    tesk_get_joystick_axes(0, 32, 1, &x, &y);
    EXPECT_EQ(x, 0);
}

TEST_F(Controllers, AButtonHeldWhilePluggingInCountsOnlyAfterItsRelease) {
    NEED_CONTROLLERS();
    int index = plug_pad("held button");
    pump();
    SDL_JoystickSetVirtualButton(device(index), BUTTON_B, 1);
    pump();
    EXPECT_EQ(buttons(0), 0);
    pump();
    EXPECT_EQ(buttons(0), 0);
    SDL_JoystickSetVirtualButton(device(index), BUTTON_B, 0);
    pump();
    EXPECT_EQ(buttons(0), 0);
    SDL_JoystickSetVirtualButton(device(index), BUTTON_B, 1);
    pump();
    EXPECT_EQ(buttons(0), 1 << BUTTON_B);
}

TEST_F(Controllers, UnpluggingTheFirstOfTwoPadsMovesTheSecondToSlotZero) {
    NEED_CONTROLLERS();
    int first = plug_pad("first");
    pump();
    int second = plug_pad("second");
    pump();
    EXPECT_EQ(tesk_state.controller_added, 0x101);
    EXPECT_EQ(buttons(1), 0); // every button seen released
    SDL_JoystickSetVirtualButton(device(second), BUTTON_START, 1);
    pump();
    EXPECT_EQ(buttons(1), 1 << BUTTON_START);
    EXPECT_EQ(buttons(0), 0);

    unplug(first);
    pump();
    EXPECT_EQ(tesk_state.controller_removed, 0x100);
    EXPECT_EQ(tesk_count_joysticks(), 1);
    // The second pad now answers in slot 0 with what it had learnt.
    EXPECT_EQ(buttons(0), 1 << BUTTON_START);
    EXPECT_EQ(buttons(1), 0);
}

TEST_F(Controllers, TheDpadOfAPadAndAnUnmappedJoystickBothRead) {
    NEED_CONTROLLERS();
    plug_pad("mapped");
    plug_raw("raw");
    pump();
    pump();
    EXPECT_EQ(tesk_count_joystick_buttons(0), 0);
    EXPECT_EQ(tesk_count_joystick_buttons(1), 4);
    pump();
    // Every button and axis is seen at rest.
    buttons(0);
    buttons(1);
    SDL_JoystickSetVirtualButton(device(0), BUTTON_DPAD_LEFT, 1);
    SDL_JoystickSetVirtualButton(device(1), 2, 1);
    SDL_JoystickSetVirtualAxis(device(1), 0, -20000);
    pump();
    EXPECT_EQ(buttons(0), 1 << BUTTON_DPAD_LEFT);
    EXPECT_EQ(buttons(1), 1 << 2);
    EXPECT_EQ(stick_x(1), -20000);
}

TEST_F(Controllers, StartUpEventsOfPadsAlreadyHeldAreIgnored) {
    NEED_CONTROLLERS();
    plug_pad("at start");
    tesk_joystick_exit();
    // A fresh start finds the pad itself; SDL still announces it afterwards.
    tesk_joystick_init();
    EXPECT_EQ(tesk_count_joysticks(), 1);
    SDL_JoystickSetVirtualButton(device(0), BUTTON_A, 0);
    pump();
    buttons(0);
    SDL_JoystickSetVirtualButton(device(0), BUTTON_A, 1);
    pump();
    EXPECT_EQ(tesk_state.controller_added, 0);
    // The slot was not opened again, so it kept what it had learnt.
    EXPECT_EQ(buttons(0), 1 << BUTTON_A);
}

TEST_F(Controllers, ANinthDeviceGetsNoSlot) {
    NEED_CONTROLLERS();
    for (int i = 0; i < 9; i++)
        plug_raw("many");
    pump();
    EXPECT_EQ(tesk_count_joysticks(), 9);
    for (int i = 0; i < 9; i++)
        SDL_JoystickSetVirtualButton(device(i), 0, 0);
    pump();
    for (int32_t slot = 0; slot < 9; slot++)
        buttons(slot);
    for (int i = 0; i < 9; i++)
        SDL_JoystickSetVirtualButton(device(i), 0, 1);
    pump();
    for (int32_t slot = 0; slot < 8; slot++)
        EXPECT_EQ(buttons(slot), 1) << slot;
    EXPECT_EQ(buttons(8), 0);
}

TEST_F(Controllers, MappingFilesAreReadAndTheDataFolderOneIsCreated) {
    NEED_CONTROLLERS();
    std::string path = dir.path + "/sdl_controllers.txt";
    std::remove(path.c_str());
    add_sdl_controllers();
    std::ifstream created(path);
    std::stringstream text;
    text << created.rdbuf();
    EXPECT_EQ(text.str(), "// add SDL2 game controller mappings to this file\n");

    // A line of the file maps an unknown device; comments, blanks and refused lines are
    // skipped.
    std::ofstream(path) << "// my pads\n\n"
                           "   not a mapping at all\n"
                           "  03000000de280000ff11000001000000,Test Pad,a:b3,b:b2,platform:Linux  \r\n";
    add_sdl_controllers();
    SDL_JoystickGUID guid = SDL_JoystickGetGUIDFromString("03000000de280000ff11000001000000");
    char* mapping = SDL_GameControllerMappingForGUID(guid);
    ASSERT_NE(mapping, nullptr);
    EXPECT_NE(std::string(mapping).find("a:b3,b:b2"), std::string::npos) << mapping;
    SDL_free(mapping);
}

TEST_F(Controllers, TheMappingReaderTakesOnlyMappingLines) {
    NEED_CONTROLLERS();
    struct tcase {
        const char* text;
        int32_t taken;
    };
    const tcase cases[] = {
        {"", 0},
        {"// only a comment\n", 0},
        {"\n\n   \n", 0},
        {"garbage\n", 0},
        {"03000000de280000ff11000002000000,Pad B,a:b0,platform:Linux", 1},
        {"03000000de280000ff11000003000000,Pad C,a:b0,platform:Linux\r\n/x\r\n"
         "03000000de280000ff11000004000000,Pad D,b:b1,platform:Linux\n",
         2},
    };
    for (const tcase& c : cases) {
        std::vector<uint8_t> bytes(c.text, c.text + strlen(c.text));
        tbuffer* stream = tesk_fopen_memory(bytes.data(), int32_t(bytes.size()));
        EXPECT_EQ(add_controller_mappings(stream), c.taken) << c.text;
        tesk_fclose(stream);
    }
}

} // namespace
