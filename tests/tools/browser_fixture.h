// A machine with the cartridge browser's lists made: a temporary data folder with a carts/
// root below it, console lines recorded with their colours, a palette whose 32 console
// colours are far apart, and everything the browser keeps taken down again.
#pragma once

#include "tools.h"
#include "shell_fixture.h"

#include <filesystem>
#include <string>
#include <vector>

struct printed_line {
    std::string text;
    int32_t colour;
};
inline std::vector<printed_line> printed_lines;

inline void record_printed(const char* text, int32_t, int32_t, int32_t colour) {
    printed_lines.push_back({text, colour});
}

// Console colour k of 32: the screen's 0-15, then the second palette's 128-143.
inline int32_t console_colour(int32_t k) {
    return k < 16 ? k : 128 + k - 16;
}

inline uint32_t console_rgb(int32_t k) {
    return 0xff000000u | uint32_t(k * 8) << 16 | uint32_t(255 - k * 8) << 8 | uint32_t((k & 1) * 200);
}

// Frees what the browser made; the lists count as never made again.
inline void free_browser() {
    for (auto& list : trovia_list) {
        if (list.items_buffer) {
            clear_trovia_list(&list);
            tesk_destroy_buffer(list.items_buffer);
        }
    }
    memset((void*)trovia_list, 0, sizeof trovia_list);
    trovia_lists = 0;
    list_index = 0;
    cart_menu = cart_menu_items = cart_menu_index = 0;
    trovia_exit_menu = trovia_exit_menu_item = 0;
    memset((void*)&running_item, 0, sizeof running_item);
}

struct BrowserMachine : ShellMachine {
    tpalette* saved_palette = nullptr;
    tpalette* palette = nullptr;
    std::string root;

    void SetUp() override {
        ShellMachine::SetUp();
        root = dir / "carts/";
        std::filesystem::create_directories(root);
        std::filesystem::create_directories(dir / "bbs/labels");
        tesk_strlcpy(qstore.root_path, root.c_str(), sizeof qstore.root_path);
        printed_lines.clear();
        draw_console_text_hook = record_printed;
        cursor_cr_hook = nullptr;
        saved_palette = tesk_palette;
        palette = tesk_create_palette();
        for (int32_t k = 0; k < 32; k++) {
            uint32_t rgb = console_rgb(k);
            uint8_t* e = palette->rgb + console_colour(k) * 3;
            e[0] = uint8_t(rgb >> 16), e[1] = uint8_t(rgb >> 8), e[2] = uint8_t(rgb);
        }
        tesk_palette = palette;
    }
    void TearDown() override {
        // A fetch without a server fails at once and waits for the main loop's reaction.
        forget_download();
        free_browser();
        draw_console_text_hook = nullptr;
        tesk_palette = saved_palette;
        tesk_destroy_palette(palette);
        ShellMachine::TearDown();
    }

    std::vector<std::string> printed() const {
        std::vector<std::string> texts;
        for (const auto& l : printed_lines)
            texts.push_back(l.text);
        return texts;
    }
    static std::vector<std::string> titles(trovia_list_record* list) {
        std::vector<std::string> out;
        for (int32_t i = 0; i < list->count; i++)
            out.push_back(list->items[i].title);
        return out;
    }
};
