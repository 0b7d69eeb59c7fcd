// Going back along the run chain through the shell: each breadcrumb's cartridge file is
// loaded as the working cartridge and run again with the parameter it had.
#include "shell_fixture.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>

namespace {

struct ChainBack : ShellMachine {
    // The running cartridge loads the file with a breadcrumb and the parameter, the way
    // load does, and the machine runs it.
    static void load_with_breadcrumb(const std::string& path, const char* param) {
        add_run_chain_item(qstore.file_name, "back", 0);
        ASSERT_EQ(load_working_cart(path.c_str()), 0);
        tesk_strlcpy(qstate.pending_run_param, param, sizeof qstate.pending_run_param);
        qstate.pending_command = MACHINE_CMD_RUN_CART;
        process_command();
        ASSERT_EQ(qstate.running, 1);
    }
};

TEST_F(ChainBack, ThreeLoadsAndThreeReturns) {
    const std::string menu = cart_file("menu.q6", "who='menu'"), level = cart_file("level.q6", "who='level'"),
                      shop = cart_file("shop.q6", "who='shop'"), bag = cart_file("bag.q6", "who='bag'");
    ASSERT_EQ(load_working_cart(menu.c_str()), 0);
    qstate.pending_command = MACHINE_CMD_RUN_CART;
    process_command();
    load_with_breadcrumb(level, "level=1");
    load_with_breadcrumb(shop, "gold=5");
    load_with_breadcrumb(bag, "");
    ASSERT_EQ(run_chain_items, 3);

    struct back {
        const std::string& file;
        const char* code;
        const char* param;
    };
    const back expected[] = {
        {shop, "who='shop'", "gold=5"}, {level, "who='level'", "level=1"}, {menu, "who='menu'", ""}};
    for (const back& b : expected) {
        app.pause_state = 1;
        follow_current_breadcrumb();
        EXPECT_EQ(app.pause_state, 0) << "the pause menu closes";
        EXPECT_EQ(qstate.load_wait, 20);
        EXPECT_STREQ(qstore.file_name, b.file.c_str());
        ASSERT_EQ(qstate.pending_command, MACHINE_CMD_RUN_CART);
        process_command();
        EXPECT_EQ(qstate.running, 1);
        EXPECT_STREQ(qitem.cart->code, b.code);
        EXPECT_STREQ(qstate.run_param, b.param);
    }
    EXPECT_EQ(run_chain_items, 0);
}

// The cartridge calls themselves: a packaged cartridge loads another with a breadcrumb
// and a parameter, and that one goes back along the chain with extcmd.
TEST_F(ChainBack, LoadAndGoBackFromRunningCartridges) {
    clear_embedded_carts();
    auto mount = [](const char* name, const char* code) {
        qubi6_cart* c = tesk_create_qubi6_cart();
        tesk_strlcpy(c->code, code, CART_CODE_SIZE);
        mount_embedded_cart(c, name);
        tesk_destroy_qubi6_cart(c);
    };
    mount("first.q6", "n=0 function _update() n+=1 if n==3 then "
                      "refused=load('nowhere.q6') or load('#123') or load('@clip') "
                      "load('second.q6','back to first','hi') end end");
    mount("second.q6", "function _update() extcmd('go_back') end");
    ASSERT_EQ(load_working_cart("first.q6"), 0);
    qstate.pending_command = MACHINE_CMD_RUN_CART;

    std::string seen;
    for (int32_t frame = 0; frame < 40; frame++) {
        if (qstate.pending_command) {
            process_command();
            seen += std::string(qstore.file_name) + "(" + qstate.run_param + ") ";
            EXPECT_STREQ(qstore.running_hash, qstore.loaded_hash);
            if (!strcmp(qstore.file_name, "second.q6")) {
                EXPECT_EQ(run_chain_items, 1);
                EXPECT_STREQ(get_run_chain_label(), "back to first");
            }
        }
        if (qstate.running) run_slice();
        if (seen.size() > 40) break;
    }
    EXPECT_EQ(seen.substr(0, 35), "first.q6() second.q6(hi) first.q6()");
    EXPECT_EQ(run_chain_items, 0);
    lua_getglobal(L0_cart, "refused");
    EXPECT_FALSE(lua_toboolean(L0_cart, -1));
    lua_pop(L0_cart, 1);
    clear_embedded_carts();
}

// Starting and running a cartridge clears what the shell keeps for the last one.
TEST_F(ChainBack, RunningClearsTheShellsLeftovers) {
    ASSERT_EQ(load_working_cart(cart_file("a.q6", "function _update() end").c_str()), 0);
    set_download_state(3);
    app.menuitem_pending = 1;
    qstate.pending_command = MACHINE_CMD_RUN_CART;
    process_command();
    ASSERT_EQ(qstate.running, 1);
    EXPECT_EQ(get_download_state(), 0);
    run_slice();
    EXPECT_EQ(app.menuitem_pending, 0);
}

} // namespace
