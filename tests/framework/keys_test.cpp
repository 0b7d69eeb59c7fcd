// Key queries over the key tables.
#include "tesk.h"

#include <gtest/gtest.h>
#include <cstring>

namespace {

TEST(Keys, StatesAndQueries) {
    tesk_keys_init();
    teskkey[4] = 1; // pressed this frame
    EXPECT_EQ(tesk_get_key_state(4), 3);
    last_teskkey[4] = 1; // held since an earlier frame
    EXPECT_EQ(tesk_get_key_state(4), 1);
    teskkey[4] = 3; // repeated
    EXPECT_EQ(tesk_get_key_state(4), 3);
    block_teskkey[4] = 1;
    EXPECT_EQ(tesk_get_key_state(4), 0);

    EXPECT_EQ(tesk_get_key_state(512), 0);
    EXPECT_EQ(tesk_get_key_state(-7), 0);

    EXPECT_EQ(tesk_get_key_state(TESKKEY_CTRL), 0);
    teskkey[500] = 1; // the command key counts as control
    EXPECT_EQ(tesk_get_key_state(TESKKEY_CTRL), 3);
    teskkey[229] = 1;
    EXPECT_EQ(tesk_get_key_state(TESKKEY_SHIFT), 3);

    tesk_keys_init();
    teskkey[57] = 1; // caps lock is ignored
    EXPECT_EQ(tesk_get_any_key_down(), 0);
    teskkey[80] = 1;
    EXPECT_EQ(tesk_get_any_key_down(), 80);
}

} // namespace
