// The application callbacks for test programs below the shell: they record their calls.
#include "test_app.h"
#include "tesk.h"

#include <cstdlib>

std::string test_app_calls;
int test_app_quit_after = 1;
bool test_app_skip_frames = false;
static int frames = 0;

// Tests never need a display or a sound card.
static const bool dummy_drivers = [] {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    return true;
}();

int tesk_main_init(int argc, char** argv) {
    test_app_calls += "init ";
    frames = 0;
    tesk_init();
    return 0;
}

int tesk_main_update() {
    test_app_calls += "update ";
    if (test_app_skip_frames) tesk_skip_frame();
    if (test_app_quit_after && ++frames >= test_app_quit_after) tesk_quit = 1;
    return 0;
}

int tesk_main_draw() {
    test_app_calls += "draw ";
    return 0;
}

int tesk_main_exit() {
    test_app_calls += "exit ";
    return 0;
}
