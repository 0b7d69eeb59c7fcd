// The run chain: breadcrumbs left by loads, going back along them with each cartridge's
// run parameter, the full chain, bounded texts and pending entries.
#include "console.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> loaded;
int menus_closed;

struct RunChain : ::testing::Test {
    void SetUp() override {
        // The chain is cleared before and after every test, since its entries are shared state
        // that would otherwise carry from one test into the next.
        reset_run_chain();
        loaded.clear();
        menus_closed = 0;
        qstate.pending_command = MACHINE_CMD_NONE;
        // The hook only records each path it is asked to load and reports success with 0, so the
        // tests can check which file going back would load without loading anything.
        load_working_cart_hook = [](const char* path) {
            loaded.push_back(path);
            return 0;
        };
        close_pause_menu_hook = [] { menus_closed++; };
        qstate.run_param[0] = qstate.pending_run_param[0] = 0;
        qstate.load_wait = 0;
    }
    void TearDown() override {
        reset_run_chain();
        load_working_cart_hook = nullptr;
        close_pause_menu_hook = nullptr;
        qstate.pending_command = MACHINE_CMD_NONE;
    }
    // A running cartridge loads another with a breadcrumb; the new one starts with the
    // parameter it was given.
    static void load_from(const char* file, const char* param, const char* next_param) {
        // The current run parameter is set first because add_run_chain_item records
        // qstate.run_param in the breadcrumb; the new cartridge's parameter is put in place only
        // after the breadcrumb is stored.
        tesk_strlcpy(qstate.run_param, param, sizeof qstate.run_param);
        // The final argument 0 adds the entry as confirmed, not pending.
        add_run_chain_item(file, "back", 0);
        tesk_strlcpy(qstate.run_param, next_param, sizeof qstate.run_param);
    }
};

TEST_F(RunChain, GoingBackRestoresEachFileAndParameter) {
    load_from("menu.q6", "", "level=1");
    load_from("lvl.q6", "level=1", "shop");
    load_from("shop.q6", "shop", "bag");
    ASSERT_EQ(run_chain_items, 3);

    struct back {
        const char* file;
        const char* param;
    };
    const back expected[] = {{"shop.q6", "shop"}, {"lvl.q6", "level=1"}, {"menu.q6", ""}};
    int i = 0;
    // Breadcrumbs come back newest first. Each step loads that file, hands its parameter over
    // through pending_run_param, sets load_wait to 20, queues MACHINE_CMD_RUN_CART, closes the
    // pause menu once and drops one entry.
    for (const back& b : expected) {
        follow_current_breadcrumb();
        ASSERT_EQ(loaded.size(), size_t(i + 1));
        EXPECT_EQ(loaded.back(), b.file);
        EXPECT_STREQ(qstate.pending_run_param, b.param);
        EXPECT_EQ(qstate.load_wait, 20);
        EXPECT_EQ(qstate.pending_command, MACHINE_CMD_RUN_CART);
        EXPECT_EQ(menus_closed, i + 1);
        // The queued command is cleared so the next step's check sees only what that step queued.
        qstate.pending_command = MACHINE_CMD_NONE;
        // i is incremented inside the check, so the expected counts run 2, 1, 0 over the three
        // steps.
        EXPECT_EQ(run_chain_items, 2 - i++);
    }
    EXPECT_EQ(get_run_chain_label(), nullptr);
    EXPECT_EQ(get_run_chain_filename(), nullptr);
    EXPECT_EQ(get_run_chain_param_str(), nullptr);

    // With an empty chain nothing happens.
    qstate.load_wait = 0;
    follow_current_breadcrumb();
    EXPECT_EQ(loaded.size(), 3u);
    EXPECT_EQ(menus_closed, 3);
    EXPECT_EQ(qstate.load_wait, 0);
    EXPECT_EQ(qstate.pending_command, MACHINE_CMD_NONE);
    // pop_run_chain returns the count left after popping, and on an empty chain it stays at 0.
    EXPECT_EQ(pop_run_chain(), 0);
}

TEST_F(RunChain, HoldsAtMost511AndRefusesTheNext) {
    for (int i = 0; i < RUN_CHAIN_MAX_ITEMS; i++)
        add_run_chain_item(("c" + std::to_string(i) + ".q6").c_str(), "back", 0);
    // RUN_CHAIN_MAX_ITEMS lets 511 entries in, and the slot after them is never used.
    ASSERT_EQ(run_chain_items, 511);
    add_run_chain_item("one_too_many.q6", "extra", 1);
    EXPECT_EQ(run_chain_items, 511);
    EXPECT_STREQ(get_run_chain_filename(), "c510.q6");
    EXPECT_STREQ(get_run_chain_label(), "back");
    EXPECT_EQ(run_chain[RUN_CHAIN_SLOTS - 1].file_name[0], 0) << "the last slot is never filled";
    // Popping one entry out of 511 leaves 510, after which adding works again.
    EXPECT_EQ(pop_run_chain(), 510);
    add_run_chain_item("again.q6", "back", 0);
    EXPECT_STREQ(get_run_chain_filename(), "again.q6");
}

TEST_F(RunChain, LongTextsAreCutToTheirFields) {
    std::string file(300, 'f'), label(40, 'l'), param(2000, 'p');
    tesk_strlcpy(qstate.run_param, param.c_str(), sizeof qstate.run_param);
    add_run_chain_item(file.c_str(), label.c_str(), 0);
    // The file name is kept to 255 characters and the label to 31.
    EXPECT_EQ(std::string(get_run_chain_filename()), file.substr(0, 255));
    EXPECT_EQ(std::string(get_run_chain_label()), label.substr(0, 31));
    // qstate.run_param was already cut to fit by tesk_strlcpy, so its 1023 characters are stored
    // in full.
    EXPECT_EQ(std::string(get_run_chain_param_str()), std::string(qstate.run_param));
    EXPECT_EQ(strlen(get_run_chain_param_str()), 1023u);
    // A missing name or label is kept as empty text.
    add_run_chain_item(nullptr, nullptr, 0);
    EXPECT_STREQ(get_run_chain_filename(), "");
    EXPECT_STREQ(get_run_chain_label(), "");
}

TEST_F(RunChain, PendingEntriesAreConfirmedOrDropped) {
    add_run_chain_item("a.q6", "back to a", 0);
    // Cancelling removes only entries that were added as pending (final argument 1).
    run_chain_cancel_pending();
    EXPECT_EQ(run_chain_items, 1) << "a confirmed entry is not cancelled";

    add_run_chain_item("b.q6", "back to b", 1);
    // Once confirmed, the entry's pending flag is 0, and a later cancel leaves it in place.
    run_chain_confirm_pending();
    EXPECT_EQ(run_chain[1].pending, 0);
    run_chain_cancel_pending();
    EXPECT_EQ(run_chain_items, 2);

    add_run_chain_item("c.q6", "back to c", 1);
    run_chain_cancel_pending();
    EXPECT_EQ(run_chain_items, 2);
    EXPECT_STREQ(get_run_chain_filename(), "b.q6");

    reset_run_chain();
    // On an empty chain, cancel and confirm do nothing.
    run_chain_cancel_pending();
    run_chain_confirm_pending();
    EXPECT_EQ(run_chain_items, 0);
}

} // namespace
