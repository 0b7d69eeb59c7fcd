// GUI elements on a fake clock and a scripted mouse: the target of overlapping elements,
// press, release, click, double click and second release, drags off an element, the
// press after a clear, wheel and drop, the audio lock around handlers, and the pool.
#include "host.h"
#include "host_window.h"
#include "tesk.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

int32_t fake_now = 0;
int fake_x = 0, fake_y = 0; // window pixels
uint32_t fake_buttons = 0;
int mouse_reads = 0, device_locks = 0;

struct sent {
    int32_t slot, message, x, y, buttons;
    bool locked;
};
std::vector<sent> log_;

void record(tguie* e, int32_t x, int32_t y, int32_t buttons, int32_t message) {
    log_.push_back({tpod_get_item_index(tesk_gui, e), message, x, y, buttons, tesk_audio_is_locked > 0});
}

class Gui : public testing::Test {
  protected:
    SDL_Rect r{};
    tbitmap* target = nullptr;

    void SetUp() override {
        saved = tconfig;
        tesk_config_default();
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << SDL_GetError();
        tesk_video_init();
        ASSERT_EQ(tesk_set_screen(128, 128, 8, 0x100), 0);
        get_dest_rect(&r);
        ASSERT_GE(r.w, 128);
        host.ticks = [] { return fake_now; };
        host.mouse_state = [](int* x, int* y) -> uint32_t {
            mouse_reads++;
            *x = fake_x, *y = fake_y;
            return fake_buttons;
        };
        host.lock_audio = [] { device_locks++; };
        host.unlock_audio = [] {};
        // Far past every click of an earlier test.
        fake_now += 100000;
        fake_buttons = 0;
        mouse_reads = device_locks = 0;
        tesk_state.mouse_up_button = tesk_state.wheel_x = tesk_state.wheel_y = 0;
        tesk_gui_init();
        tesk_gui_clear();
        target = tesk_create_bitmap(128, 128, 8);
        log_.clear();
    }
    void TearDown() override {
        tesk_gui_exit();
        tesk_destroy_bitmap(target);
        host_seam_reset();
        tesk_video_exit();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        tconfig = saved;
    }

    // The mouse at back-page pixel (x, y) with the buttons, then one pass.
    void pass(int32_t x, int32_t y, uint32_t buttons, int32_t ms = 16) {
        fake_x = r.x + (x * r.w + 127) / 128;
        fake_y = r.y + (y * r.h + 127) / 128;
        fake_buttons = buttons ? SDL_BUTTON_LMASK : 0;
        fake_now += ms;
        size_t before = log_.size();
        tesk_process_gui();
        // Every handler of the pass runs under the audio lock.
        for (size_t i = before; i < log_.size(); i++)
            EXPECT_TRUE(log_[i].locked) << "message " << log_[i].message;
        EXPECT_EQ(tesk_audio_is_locked, 0);
    }

    // The messages an element received (without hover, drag and drop, which come with
    // most passes), taken off the log.
    std::vector<int32_t> messages(int32_t slot) {
        std::vector<int32_t> out;
        std::vector<sent> others;
        for (auto& m : log_) {
            if (m.slot != slot)
                others.push_back(m);
            else if (m.message != GUI_HOVER && m.message != GUI_DRAG && m.message != GUI_DROP)
                out.push_back(m.message);
        }
        log_ = others;
        return out;
    }

    int32_t count(int32_t message) {
        int32_t n = 0;
        for (auto& m : log_)
            n += m.message == message;
        return n;
    }

  private:
    tconfig_record saved;
};

using msgs = std::vector<int32_t>;

TEST_F(Gui, EmptyPoolDoesNothing) {
    int reads = mouse_reads, locks = device_locks;
    EXPECT_EQ(tesk_process_gui(), 0);
    EXPECT_EQ(mouse_reads, reads);
    EXPECT_EQ(device_locks, locks);
    EXPECT_EQ(tesk_gui_cursor_element(), -1);
    EXPECT_EQ(tesk_gui_num_elements(), 0);
    tesk_gui_broadcast(GUI_DRAW, 0);
    tesk_gui_message(0, GUI_DRAW);
    EXPECT_TRUE(log_.empty());
}

TEST_F(Gui, LaterElementWinsUnlessEarlierIsOnTop) {
    int32_t a = tesk_add_guie(target, 0, 0, 64, 64, 1, record);
    int32_t b = tesk_add_guie(target, 32, 32, 64, 64, 1, record);
    EXPECT_EQ(a, 0); // slot 0 is an element
    EXPECT_EQ(b, 1);
    pass(40, 40, 0);
    pass(40, 40, 1);
    EXPECT_EQ(messages(a), msgs{});
    EXPECT_EQ(messages(b), (msgs{GUI_ENTER, GUI_PRESS}));
    EXPECT_EQ(tesk_gui_cursor_element(), b);
    pass(40, 40, 0, 1000);
    log_.clear();

    tesk_gui_elevate_element(tesk_get_gui_element(a));
    pass(41, 41, 0);
    pass(41, 41, 1);
    EXPECT_EQ(messages(a), (msgs{GUI_ENTER, GUI_PRESS}));
    // The on-top flag goes once the element stops being the target.
    pass(10, 100, 0, 1000);
    EXPECT_FALSE(tesk_get_gui_element(a)->flags & GUIE_ON_TOP);
    EXPECT_EQ(tesk_gui_cursor_element(), -1);
}

TEST_F(Gui, ClicksDoubleClicksAndSecondRelease) {
    int32_t e = tesk_add_guie(target, 0, 0, 128, 128, 1, record);
    pass(50, 50, 0);
    log_.clear();
    pass(50, 50, 1, 100);
    EXPECT_EQ(messages(e), msgs{GUI_PRESS});
    pass(50, 50, 0, 100);
    EXPECT_EQ(messages(e), (msgs{GUI_RELEASE, GUI_CLICK}));
    // A second click close by within 400 ms: a double click on the press, a second
    // release on the release.
    pass(51, 50, 1, 100);
    EXPECT_EQ(messages(e), (msgs{GUI_PRESS, GUI_DOUBLE_CLICK}));
    pass(51, 50, 0, 100);
    EXPECT_EQ(messages(e), (msgs{GUI_RELEASE, GUI_CLICK, GUI_SECOND_RELEASE}));
    // A third press: a triple click and a double click.
    pass(51, 50, 1, 100);
    EXPECT_EQ(messages(e), (msgs{GUI_PRESS, GUI_TRIPLE_CLICK, GUI_DOUBLE_CLICK}));
    pass(51, 50, 0, 100);
    log_.clear();

    // Beyond the double-click radius (128 / 64 = 2 pixels) the press is single.
    pass(60, 50, 0, 1000);
    pass(60, 50, 1, 50);
    pass(60, 50, 0, 50);
    log_.clear();
    pass(63, 50, 1, 50);
    EXPECT_EQ(messages(e), msgs{GUI_PRESS});
    // A slow release is no click.
    pass(63, 50, 0, 500);
    EXPECT_EQ(messages(e), msgs{GUI_RELEASE});
}

TEST_F(Gui, ReleaseReportedByTheHostIsOneClick) {
    int32_t e = tesk_add_guie(target, 0, 0, 128, 128, 1, record);
    pass(20, 20, 0);
    pass(20, 20, 1, 50);
    log_.clear();
    tesk_state.mouse_up_button = 1;
    tesk_state.mouse_up_time = fake_now + 10;
    pass(20, 20, 0, 20);
    EXPECT_EQ(messages(e), (msgs{GUI_RELEASE, GUI_CLICK}));
    EXPECT_EQ(tesk_state.mouse_up_button, 0);
    // Hovering when the host reports a release (a press the pass missed) also clicks.
    tesk_state.mouse_up_button = 1;
    tesk_state.mouse_up_time = fake_now;
    pass(20, 20, 0, 600);
    EXPECT_EQ(messages(e), msgs{});
    tesk_state.mouse_up_button = 1;
    tesk_state.mouse_up_time = fake_now;
    pass(20, 20, 0, 100);
    EXPECT_EQ(messages(e), msgs{GUI_CLICK});
}

TEST_F(Gui, DragOffAnElement) {
    int32_t e = tesk_add_guie(target, 0, 0, 32, 32, 1, record);
    pass(10, 10, 0);
    pass(10, 10, 1);
    log_.clear();
    for (int x = 40; x < 100; x += 20)
        pass(x, 10, 1);
    EXPECT_EQ(count(GUI_DRAG), 3);
    EXPECT_EQ(messages(e), msgs{GUI_LEAVE});
    // Released far from the press: no click.
    pass(100, 10, 0);
    EXPECT_EQ(messages(e), msgs{GUI_RELEASE});

    pass(10, 10, 0, 1000);
    pass(10, 10, 1);
    pass(15, 10, 1);
    log_.clear();
    pass(20, 10, 0, 50);
    EXPECT_EQ(messages(e), (msgs{GUI_RELEASE, GUI_CLICK}));
}

TEST_F(Gui, ClearWheelDropAndPool) {
    int32_t e = tesk_add_guie(target, 0, 0, 128, 128, 3, record);
    pass(5, 5, 1);
    tesk_gui_clear();
    EXPECT_EQ(tesk_gui_num_elements(), 0);
    e = tesk_add_guie(target, 0, 0, 128, 128, 3, record);
    log_.clear();
    // The button held since before the clear presses nothing until released.
    pass(5, 5, 1);
    pass(5, 5, 1);
    EXPECT_EQ(count(GUI_PRESS), 0);
    pass(5, 5, 0);
    EXPECT_EQ(count(GUI_DROP), 1); // a button went up over the element
    pass(5, 5, 1, 1000);
    EXPECT_EQ(count(GUI_PRESS), 1);
    log_.clear();

    tesk_state.wheel_y = -2;
    pass(5, 5, 1);
    ASSERT_EQ(count(GUI_WHEEL), 1);
    for (auto& m : log_)
        if (m.message == GUI_WHEEL) {
            EXPECT_EQ(m.y, -2);
        }
    EXPECT_EQ(tesk_state.wheel_y, 0);

    // Broadcasts by kind, direct messages, key routing.
    int32_t f = tesk_add_guie(target, 0, 0, 1, 1, GUIE_ALL_KEYS, record);
    int32_t g = tesk_add_guie(target, 0, 0, 1, 1, GUIE_TEXT_FIELD, record);
    log_.clear();
    tesk_gui_broadcast(GUI_DRAW, 3);
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_EQ(log_[0].slot, e);
    EXPECT_FALSE(log_[0].locked); // only the mouse pass takes the lock
    tesk_gui_broadcast(GUI_DRAW, 0);
    EXPECT_EQ(log_.size(), 4u);
    log_.clear();
    tesk_gui_key_event('a');
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_EQ(log_[0].slot, f);
    EXPECT_EQ(log_[0].x, 'a');
    log_.clear();
    tesk_gui_set_keyboard_focus(tesk_get_gui_element(g));
    EXPECT_EQ(tesk_gui_get_keyboard_focus(), tesk_get_gui_element(g));
    tesk_gui_key_event('a');
    EXPECT_EQ(log_.size(), 2u);
    log_.clear();
    tesk_gui_message_ex(f, 42, 1, 2, 3);
    EXPECT_EQ(log_.size(), 1u);
    tesk_delete_guie(f);
    tesk_gui_message_ex(f, 42, 1, 2, 3);
    tesk_gui_message_ex(-1, 42, 1, 2, 3);
    tesk_gui_message_ex(1000, 42, 1, 2, 3);
    EXPECT_EQ(log_.size(), 1u);

    // The pool holds 1024 elements; a full pool adds nothing.
    tesk_gui_clear();
    for (int32_t i = 0; i < GUI_POOL_SIZE; i++)
        ASSERT_EQ(tesk_add_guie(target, 0, 0, 1, 1, 1, record), i);
    EXPECT_EQ(tesk_add_guie(target, 0, 0, 1, 1, 1, record), -1);
    EXPECT_EQ(tesk_gui_num_elements(), GUI_POOL_SIZE);
    EXPECT_EQ(tesk_get_gui_element(GUI_POOL_SIZE), nullptr);
    EXPECT_EQ(tesk_get_gui_element(-1), nullptr);
}

} // namespace
