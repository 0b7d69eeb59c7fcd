// The console's commands through the shell, called by a cartridge run with option x: cd,
// mkdir and save never leave the root folder (compared as whole path prefixes), load of a
// missing name is silent, breadcrumbs need a label of two characters, info, backup,
// leaving the machine and the pause menu words of extcmd.
#include "shell_fixture.h"

#include <gtest/gtest.h>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// One line the console drew, with its colour.
struct line {
    std::string text;
    int32_t colour;
};
std::vector<line> printed;

// Installed as draw_console_text_hook; keeps only the text and colour, and ignores the two middle
// arguments.
void record_line(const char* text, int32_t, int32_t, int32_t colour) {
    printed.push_back({text, colour});
}

// The root is carts/ with a sub folder. carts2 sits beside it, a name that starts with "carts", so
// an escape into it shows whether paths are compared as whole prefixes.
struct Commands : ShellMachine {
    std::string root;
    void SetUp() override {
        ShellMachine::SetUp();
        root = dir / "carts";
        std::filesystem::create_directories(root + "/sub");
        std::filesystem::create_directories(dir / "carts2");
        tesk_strlcpy(qstore.root_path, (root + "/").c_str(), sizeof qstore.root_path);
        printed.clear();
        draw_console_text_hook = record_line;
        qstate.exec_mode = 1;
    }
    void TearDown() override {
        draw_console_text_hook = nullptr;
        ShellMachine::TearDown();
    }
    // Each run starts with an empty record, so checks see only the lines from this cartridge.
    void run(const char* code) {
        printed.clear();
        run_cart_file(cart_file("cmd.q6", code), 10);
    }
    // Every line is followed by "|", so a whole run can be compared as one string.
    std::string printed_text() const {
        std::string all;
        for (const line& l : printed)
            all += l.text + "|";
        return all;
    }
};

// Success prints in colour 12 and failure in 7. With no argument, cd prints the current folder.
// ".." at the root fails, and so do "../carts2", "/sub/../../carts2" and "~", which would leave
// the root. A missing folder prints "directory not found".
TEST_F(Commands, CdNeverLeavesTheRoot) {
    struct tcase {
        const char* folder;
        const char* printed;
        int32_t colour;
        const char* current;
    };
    // Each step starts where the one before left the current folder.
    const tcase steps[] = {
        {"'sub'", "/sub/", 12, "sub/"},
        {"", "directory: /sub/", 12, "sub/"},
        {"'..'", "/", 12, ""},
        {"'..'", "cd: failed", 7, ""},
        {"'../carts2'", "cd: failed", 7, ""},
        {"'/sub/../../carts2'", "cd: failed", 7, ""},
        {"'~'", "cd: failed", 7, ""},
        {"'nothere'", "directory not found", 7, ""},
        {"'/sub'", "/sub/", 12, "sub/"},
        {"'/'", "/", 12, ""},
        {"'./sub/./'", "/sub/", 12, "sub/"},
    };
    for (const tcase& s : steps) {
        run((std::string("cd(") + s.folder + ")").c_str());
        ASSERT_EQ(printed.size(), 1u) << s.folder;
        EXPECT_EQ(printed[0].text, s.printed) << s.folder;
        EXPECT_EQ(printed[0].colour, s.colour) << s.folder;
        EXPECT_STREQ(qstore.current_folder, s.current) << s.folder;
    }
}

// "../escape" is kept inside the root as root/escape. "con", tried inside new after the cd, is
// refused with the last line printed.
TEST_F(Commands, MkdirMakesFoldersInsideTheRoot) {
    run("mkdir('new') mkdir('../escape') cd('new') mkdir('deeper') mkdir('con')");
    EXPECT_TRUE(std::filesystem::is_directory(root + "/new/deeper"));
    EXPECT_TRUE(std::filesystem::is_directory(root + "/escape"));
    EXPECT_FALSE(std::filesystem::exists(dir / "escape"));
    EXPECT_EQ(printed.back().text, "mkdir failed: illegal path name");
}

// The first save adds ".q6" and makes it the store's file name. Saving an existing name prints the
// overwrite question, and the save that follows writes it. A leading dash, a colon and "LPT1" each
// print two lines, the first in colour 9. "../../outside" lands in the root, and after cd a
// relative name goes into sub.
TEST_F(Commands, SaveWritesIntoTheConsoleFolderAndAsksBeforeOverwriting) {
    run("save('game')");
    EXPECT_EQ(printed_text(), "saved game.q6|");
    EXPECT_TRUE(std::filesystem::exists(root + "/game.q6"));
    EXPECT_EQ(std::string(qstore.file_name), root + "/game.q6");
    run("save('game')");
    EXPECT_EQ(printed_text(), "file already exists|overwrite? [y/n]|");
    run("save('game')");
    EXPECT_EQ(printed_text(), "saved game.q6|");
    run("save('-dash') save('a:b') save('LPT1')");
    EXPECT_EQ(printed_text(), "* save failed *|illegal filename:|* save failed *|illegal filename:|"
                              "* save failed *|illegal filename:|");
    EXPECT_EQ(printed[0].colour, 9);
    run("save('../../outside') cd('sub') save('inner.q6')");
    EXPECT_TRUE(std::filesystem::exists(root + "/outside.q6"));
    EXPECT_FALSE(std::filesystem::exists(dir / "outside.q6"));
    EXPECT_TRUE(std::filesystem::exists(root + "/sub/inner.q6"));
}

// A poke to 0x3000 before saving comes back as gfx_flags[0] of the saved file.
TEST_F(Commands, WhatCartridgeMemorySaveKeeps) {
    run("poke(0x3000,42) save('mem')");
    qubi6_cart* saved = tesk_load_qubi6_cart((root + "/mem.q6").c_str());
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->gfx_flags[0], 42);
    tesk_destroy_qubi6_cart(saved);
}

// Five lines: the file name in colour 14, three counts in colour 6 ending in their limits 8192,
// 65535 and 15616, then one line from backup. backup writes one file whose name contains cmd.q6.
TEST_F(Commands, InfoAndBackup) {
    run("info() backup()");
    ASSERT_EQ(printed.size(), 5u) << printed_text();
    EXPECT_EQ(printed[0].text, "file: cmd.q6");
    EXPECT_EQ(printed[0].colour, 14);
    EXPECT_EQ(printed[1].text.substr(0, 7), "tokens:");
    EXPECT_EQ(printed[1].text.substr(printed[1].text.size() - 7), "/  8192");
    EXPECT_EQ(printed[2].text.substr(printed[2].text.size() - 7), "/ 65535");
    EXPECT_EQ(printed[3].text.substr(printed[3].text.size() - 7), "/ 15616");
    EXPECT_EQ(printed[1].colour, 6);
    EXPECT_EQ(printed[4].text, "backed up cmd.q6");
    int backups = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir / "backup"))
        backups += e.path().string().find("cmd.q6") != std::string::npos;
    EXPECT_EQ(backups, 1);
}

// reboot clears kiosk mode and puts the machine back at the boot. With exec_mode 0, shutdown
// leaves tesk_quit at 0; with exec_mode 1, exit sets it to 1.
TEST_F(Commands, RebootLeavesKioskModeAndShutdownQuits) {
    app.kiosk = 1;
    run("reboot()");
    EXPECT_EQ(app.kiosk, 0);
    // The reboot ran: the machine is back at the boot.
    EXPECT_EQ(qstate.machine_mode, MACHINE_MODE_BOOT);
    tesk_quit = 0;
    qstate.exec_mode = 0;
    run("shutdown() after=1");
    EXPECT_EQ(tesk_quit, 0) << "refused while a cartridge runs";
    qstate.exec_mode = 1;
    run("exit()");
    EXPECT_EQ(tesk_quit, 1);
}

// With a second argument of 1 the pause menu opens and keeps its cursor; without one the cursor
// goes back to 0. pause_state is reset at the end so later tests do not start paused.
TEST_F(Commands, ExtcmdOpensThePauseMenuAndItsControls) {
    qstate.exec_mode = 0;
    app.menu_cursor = 3;
    run("extcmd('pause',1)");
    EXPECT_EQ(app.pause_state, PAUSE_MENU);
    EXPECT_EQ(app.menu_cursor, 3);
    run("extcmd('pause')");
    EXPECT_EQ(app.menu_cursor, 0);
    run("extcmd('controls')");
    EXPECT_EQ(app.pause_state, PAUSE_CONTROLS);
    app.pause_state = PAUSE_NONE;
}

// Mounts a.q6 and b.q6 as embedded cartridges and runs with exec_mode 0.
struct Loads : Commands {
    void SetUp() override {
        Commands::SetUp();
        qstate.exec_mode = 0;
        clear_embedded_carts();
        for (const char* name : {"a.q6", "b.q6"}) {
            qubi6_cart* c = tesk_create_qubi6_cart();
            tesk_strlcpy(c->code, "x=1", CART_CODE_SIZE);
            mount_embedded_cart(c, name);
            tesk_destroy_qubi6_cart(c);
        }
    }
    void TearDown() override {
        clear_embedded_carts();
        Commands::TearDown();
    }
};

TEST_F(Loads, AMissingNameIsRefusedSilentlyAndShortLabelsLeaveNoBreadcrumb) {
    // The answers are left in user memory, which outlives the cartridge that loads next.
    run("poke(0x4300,load('nothere.q6')==false and 1 or 2) poke(0x4301,load('#1234')==false and 1 or 2) "
        "load('b.q6','x')");
    EXPECT_EQ(qstate.memory[0x4300], 1);
    EXPECT_EQ(qstate.memory[0x4301], 1);
    EXPECT_EQ(printed_text(), "");
    EXPECT_EQ(run_chain_items, 0);
    EXPECT_STREQ(qstore.file_name, "b.q6");
    // Loading with the one-character label 'x' left no run chain item; the four-character "back"
    // adds one and becomes its label.
    run("load('a.q6','back')");
    EXPECT_EQ(run_chain_items, 1);
    EXPECT_STREQ(get_run_chain_label(), "back");
}

} // namespace
