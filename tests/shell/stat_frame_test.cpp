// stat codes that the frame update feeds, read by a cartridge that runs through the real
// update on a fake clock, with the mouse moved through the host's seam over a window.
#include "host.h"
#include "host_window.h"
#include "shell_fixture.h"

#include <gtest/gtest.h>
#include <string>

namespace {

int32_t fake_now = 0;
int fake_mouse_x = 0, fake_mouse_y = 0;

struct StatFrames : ShellMachine {
    bool video = false;
    void SetUp() override {
        ShellMachine::SetUp();
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
        tesk_video_init();
        video = tesk_set_screen(128, 128, 8, 0x100) == 0;
        host.ticks = [] { return fake_now; };
        host.mouse_state = [](int* x, int* y) -> uint32_t {
            *x = fake_mouse_x;
            *y = fake_mouse_y;
            return 0;
        };
        fake_now = 5000;
        reset_frame_update_state();
    }
    void TearDown() override {
        host_seam_reset();
        if (video) tesk_video_exit();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        ShellMachine::TearDown();
    }
    static void host_frame() {
        fake_now += 34;
        tesk_main_update();
    }
};

TEST_F(StatFrames, ADiagonalMouseMoveReadsThreeOnce) {
    if (!video) GTEST_SKIP() << "no video driver";
    SDL_Rect r;
    get_dest_rect(&r);
    ASSERT_GT(r.w, 0);
    fake_mouse_x = r.x + r.w / 4;
    fake_mouse_y = r.y + r.h / 4;
    run_cart_file(cart_file("mouse.q6", "log='' function _update() log..=stat(37)..stat(37)..' ' end"), 1);
    ASSERT_EQ(qstate.running, 1);
    for (int frame = 0; frame < 6; frame++) {
        if (frame == 3) {
            // Four page pixels right and down.
            fake_mouse_x += r.w / 32;
            fake_mouse_y += r.h / 32;
        }
        host_frame();
    }
    lua_getglobal(L0_cart, "log");
    std::string log = lua_isstring(L0_cart, -1) ? lua_tostring(L0_cart, -1) : "";
    lua_pop(L0_cart, 1);
    EXPECT_EQ(log.substr(log.size() - 12), "00 30 00 00 ") << log;
}

} // namespace
