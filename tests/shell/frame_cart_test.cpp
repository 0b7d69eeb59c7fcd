// A cartridge run through the real frame update and draw on a fake clock: the same
// program for the same host frames composes the same pictures every time.
#include "host.h"
#include "lua.h"
#include "shell.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <cstring>
#include <vector>

#ifdef QUBI6_DATA_POD

namespace {

// The clock behind host.ticks: run() sets it to 100000 and adds each host frame's milliseconds, so
// two runs of the same frames see exactly the same times.
int32_t fake_now = 0;

// Gets the item at the index as a file buffer and loads a pod from it, or returns null when there
// is no such file item.
tpod* nested_pod(tpod* pod, int32_t index) {
    auto* f = static_cast<tbuffer*>(tpod_get_item(pod, index, TPOD_FILE));
    if (!f) return nullptr;
    // The buffer is rewound before loading so that the load starts at the beginning of the file
    // and not wherever an earlier read left it.
    f->position = 0;
    return tesk_load_pod_file(f);
}

// Each test gets a fresh console from start() and tears it down with stop(); run() calls both
// again, so every run begins from the same cold state.
struct FrameCart : ::testing::Test {
    temp_dir dir;
    tpod* data = nullptr;
    void SetUp() override { start(); }
    void TearDown() override { stop(); }

    // A cold start of the console, as a new process would make it.
    void start() {
        host.ticks = [] { return fake_now; };
        tesk_config_default();
        tesk_strlcpy(tconfig.home_path, dir.path.c_str(), sizeof tconfig.home_path);
        set_default_app_config();
        // Zeroed before the hooks are installed and the carts made, so nothing from an earlier
        // test reaches this one.
        memset((void*)&qstate, 0, sizeof qstate);
        install_console_shell_hooks();
        data = tesk_load_pod(QUBI6_DATA_POD);
        ASSERT_NE(data, nullptr);
        qubi6_font_pod = nested_pod(data, 2);
        ASSERT_NE(qubi6_font_pod, nullptr);
        bitwise_font_inited = 0;
        for (tbitmap*& page : qstate.screen_page)
            page = tesk_create_bitmap(128, 128, 8);
        qstate.display_bitmap = tesk_create_bitmap(128, 128, 8);
        tesk_back_page = tesk_create_bitmap(128, 128, 8);
        qstate.ram_cart = tesk_create_qubi6_cart();
        qitem.cart = tesk_create_qubi6_cart();
        init_code_tabs();
    }
    void stop() {
        // Only an existing cartridge Lua state is closed; all three Lua pointers are then cleared
        // so the next start finds none.
        if (L0_cart) lua_close(L0_cart);
        L0_cart = L0 = L0_command = nullptr;
        tesk_destroy_qubi6_cart(qitem.cart);
        tesk_destroy_qubi6_cart(qstate.ram_cart);
        qitem.cart = qstate.ram_cart = nullptr;
        for (ttext*& tab : code_tab) {
            tesk_destroy_ttext(tab);
            tab = nullptr;
        }
        current_code_tab = nullptr;
        for (tbitmap*& page : qstate.screen_page)
            tesk_destroy_bitmap(page);
        tesk_destroy_bitmap(qstate.display_bitmap);
        tesk_destroy_bitmap(tesk_back_page);
        tesk_back_page = nullptr;
        // Zeroed only after its bitmaps are destroyed, since the loop above reads their pointers
        // from it.
        memset((void*)&qstate, 0, sizeof qstate);
        tesk_destroy_pod(qubi6_font_pod);
        qubi6_font_pod = nullptr;
        bitwise_font_inited = 0;
        tesk_destroy_pod(data);
        // The quit flag and the shell hooks are put back so later tests do not call into this
        // fixture's console.
        tesk_quit = 0;
        working_cart_hook = nullptr;
        save_working_cart_hook = nullptr;
        flatten_includes_hook = nullptr;
        host_seam_reset();
    }

    // Runs the program from a cold start for the host frames given (milliseconds each) and
    // returns every drawn display bitmap, one after the other.
    std::vector<uint8_t> run(const char* code, const std::vector<int32_t>& host_ms) {
        // The determinism check depends on this: both runs must start from the same cold console.
        stop();
        start();
        tesk_strlcpy(qitem.cart->code, code, CART_CODE_SIZE);
        split_code_to_tabs();
        reset_frame_update_state();
        app.due_frames = 0;
        app.message_end = 0;
        // Console mode with a pending run command: the first update starts the cartridge from the
        // code tabs.
        qstate.machine_mode = MACHINE_MODE_CONSOLE;
        qstate.pending_command = MACHINE_CMD_RUN_CART;
        fake_now = 100000;
        std::vector<uint8_t> pictures;
        for (int32_t ms : host_ms) {
            fake_now += ms;
            // Cleared before each update; when the update sets it, nothing is drawn and no picture
            // is recorded, so the vector holds only drawn frames.
            skip_frame = 0;
            tesk_main_update();
            if (skip_frame) continue;
            tesk_main_draw();
            const uint8_t* p = qstate.display_bitmap->pixels;
            // Each drawn frame adds one 128×128 display bitmap, 16384 bytes.
            pictures.insert(pictures.end(), p, p + 128 * 128);
        }
        return pictures;
    }
};

TEST_F(FrameCart, TheSameProgramAndHostFramesComposeTheSamePictures) {
    // The draw prints time(), so the pictures depend on the fake clock as well as on the frame
    // count.
    const char* code = "n=0\n"
                       "function _update() n+=1 end\n"
                       "function _draw() print(n..\" \"..time(), (n*7)%100, (n*13)%120, n%15+1) end\n";
    std::vector<int32_t> host_ms;
    // Three frames of 16 ms, then one of 50 ms (at i = 3, 7, 11, ...), giving uneven host timing.
    for (int32_t i = 0; i < 60; i++)
        host_ms.push_back(i % 4 == 3 ? 50 : 16);
    std::vector<uint8_t> first = run(code, host_ms);
    EXPECT_EQ(qstate.machine_mode, MACHINE_MODE_RUNNING);
    EXPECT_EQ(qstate.running, 1);
    std::vector<uint8_t> second = run(code, host_ms);
    ASSERT_GT(first.size(), 0u);
    EXPECT_TRUE(first == second);
    // The program did draw: the last picture is not blank.
    int32_t lit = 0;
    // The last picture is the final 16384 bytes of the vector.
    for (size_t i = first.size() - 128 * 128; i < first.size(); i++)
        lit += first[i] != 0;
    EXPECT_GT(lit, 20);
}

} // namespace

#endif
