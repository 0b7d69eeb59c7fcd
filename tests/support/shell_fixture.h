// A fresh machine for shell tests: settings and folders in a temporary home, the console
// and storage records cleared, the shell's hooks installed, an empty working cartridge and
// code tabs; all of it taken down again, hooks and editor sets included, so later tests
// start clean.
#pragma once

#include "lua.h"
#include "shell.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>

struct ShellMachine : ::testing::Test {
    temp_dir dir;
    void SetUp() override {
        tesk_config_default();
        tesk_strlcpy(tconfig.home_path, dir.path.c_str(), sizeof tconfig.home_path);
        set_default_app_config();
        memset((void*)&qstate, 0, sizeof qstate);
        memset((void*)&qstore, 0, sizeof qstore);
        tesk_strlcpy(qstore.root_path, (dir.path + "/").c_str(), sizeof qstore.root_path);
        install_console_shell_hooks();
        qstate.ram_cart = tesk_create_qubi6_cart();
        qitem.cart = tesk_create_qubi6_cart();
        init_code_tabs();
        reset_run_chain();
    }
    void TearDown() override {
        reset_run_chain();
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
        // The editors' sets, made by whatever editor step a test took.
        destroy_dbmp(qstate.gfx_dbmp);
        destroy_dbmp(qstate.map_dbmp);
        for (dbmp* set : qstate.sfx_dbmp)
            destroy_dbmp(set);
        memset((void*)&qstate, 0, sizeof qstate);
        tesk_quit = 0;
        working_cart_hook = nullptr;
        save_working_cart_hook = nullptr;
        flatten_includes_hook = nullptr;
        load_working_cart_hook = nullptr;
        close_pause_menu_hook = nullptr;
        save_cdata_hook = nullptr;
        reset_shell_rate_limits_hook = nullptr;
        frame_pacing = {};
        system_link = {};
        console_settings = {};
        load_named_cart_hook = nullptr;
    }

    // A text cartridge file in the temporary folder; returns its path.
    std::string cart_file(const char* name, const char* code) {
        qubi6_cart* c = tesk_create_qubi6_cart();
        tesk_strlcpy(c->code, code, CART_CODE_SIZE);
        std::string path = dir.path + "/" + name;
        EXPECT_EQ(tesk_save_qubi6_cart(c, path.c_str()), 0);
        tesk_destroy_qubi6_cart(c);
        return path;
    }
    // Loads the file as the working cartridge and runs it as the shell would, for at
    // most frames console frames or until it stops.
    static void run_cart_file(const std::string& path, int frames) {
        ASSERT_EQ(load_working_cart(path.c_str()), 0);
        qstate.pending_command = MACHINE_CMD_RUN_CART;
        for (int i = 0; i < frames && (qstate.running || qstate.pending_command); i++) {
            process_command();
            if (qstate.machine_mode != MACHINE_MODE_RUNNING) break;
            if (qstate.running) run_slice();
        }
        process_command();
    }
};
