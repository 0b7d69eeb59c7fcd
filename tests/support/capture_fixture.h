// A shell machine that can capture: screen pages, a display bitmap, a palette of 256
// distinct colours, a desktop folder of its own and an empty GIF ring; taken down again
// so later tests start clean.
#pragma once

#include "shell_fixture.h"

#include <string>

struct CaptureMachine : ShellMachine {
    tpalette* saved_palette = nullptr;
    void SetUp() override {
        ShellMachine::SetUp();
        tesk_strlcpy(tconfig.desktop_path, (dir / "desk").c_str(), sizeof tconfig.desktop_path);
        saved_palette = tesk_palette;
        tesk_palette = tesk_create_palette();
        for (int32_t i = 0; i < 256; i++) {
            tesk_palette->rgb[3 * i] = uint8_t(i);
            tesk_palette->rgb[3 * i + 1] = uint8_t(255 - i);
            tesk_palette->rgb[3 * i + 2] = uint8_t(i * 37);
        }
        for (tbitmap*& page : qstate.screen_page)
            page = tesk_create_bitmap(128, 128, 8);
        qstate.draw_target = qstate.screen_page[0];
        qstate.display_bitmap = tesk_create_bitmap(128, 128, 8);
        reset_video();
        shell_input.rec_frames = &app.rec_frames;
        qstate.exec_mode = 1;
    }
    void TearDown() override {
        reset_video();
        shell_input.rec_frames = nullptr;
        for (tbitmap*& page : qstate.screen_page)
            tesk_destroy_bitmap(page);
        tesk_destroy_bitmap(qstate.display_bitmap);
        tesk_destroy_palette(tesk_palette);
        tesk_palette = saved_palette;
        tesk_state.dropped_file[0] = 0;
        tconfig.desktop_path[0] = 0;
        ShellMachine::TearDown();
    }
    std::string output_folder() const { return dir.path + "/appdata/" + get_embedded_cart_title() + "/"; }
    std::string desktop() const { return dir / "desk/"; }
    // The 0xAARRGGBB of a palette entry as a 32-bit bitmap holds it.
    static uint32_t argb(int32_t colour) {
        const uint8_t* e = tesk_palette->rgb + 3 * colour;
        return 0xff000000u | uint32_t(e[0]) << 16 | uint32_t(e[1]) << 8 | e[2];
    }
};
