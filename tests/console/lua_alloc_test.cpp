// The Lua allocator: what each kind of block counts, the soft and hard limits, refused
// requests that leave everything as it was, a whole state's count returning to 0, and the
// kept free blocks: the same counts and limits for reused blocks, a bounded amount kept
// (the chunks small blocks are carved from included), and all of it given back when the
// last block goes.
#include "console.h"
#include "lua.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#ifdef QUBI6_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

constexpr bool WIDE = sizeof(void*) == 8;

int32_t counted() {
    return qstate.draw_state[DS_LUA_MEMORY];
}

class LuaAlloc : public ::testing::Test {
  protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        qstate.draw_state[DS_LUA_MEMORY] = 0;
        qstate.lua_overhead = 0;
        qstate.lua_compiling = 0;
        qstate.lua_soft_limit_hit = 0;
        qstate.lua_alloc_refused = 0;
        cpu_superyield = 0;
    }
};

// The kept-block lists are off under the sanitizers; these tests switch them on so that
// every build checks them.
class LuaAllocKept : public LuaAlloc {
  protected:
    void SetUp() override {
        // A console machine that an earlier test left open would keep the chunks in use
        // (in builds that keep freed blocks): these tests count on their blocks being the
        // only ones.
        if (L0_cart) lua_close(L0_cart);
        L0_cart = L0 = L0_command = nullptr;
        LuaAlloc::SetUp();
        lua_alloc_keep_freed(true);
    }
    void TearDown() override {
        lua_alloc_keep_freed(KEPT_BY_DEFAULT);
        LuaAlloc::TearDown();
    }
#ifdef QUBI6_ASAN
    static constexpr bool KEPT_BY_DEFAULT = false;
#else
    static constexpr bool KEPT_BY_DEFAULT = true;
#endif
};

TEST_F(LuaAlloc, NewBlocksCountByTypeTag) {
    struct tcase {
        size_t tag, size;
        int32_t count32, count64;
        bool compiling;
    };
    const tcase cases[] = {
        {5, 40, 40, 20, false}, {4, 40, 40, 32, false}, {0, 64, 64, 32, false},  {3, 10, 10, 5, false},
        {6, 24, 24, 12, false}, {1, 6, 6, 3, false},    {7, 100, 32, 32, false}, {19, 8, 32, 32, false},
        {2, 50, 0, 0, false},   {20, 50, 0, 0, false},  {38, 50, 0, 0, false},   {0, 64, 0, 0, true},
        {5, 40, 40, 20, true},
    };
    for (const tcase& c : cases) {
        qstate.lua_compiling = c.compiling;
        void* p = qubi6_lua_alloc(nullptr, nullptr, c.tag, c.size);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
        memset(p, 0xa5, c.size); // the whole block is usable
        EXPECT_EQ(counted(), WIDE ? c.count64 : c.count32) << c.tag << " " << c.size;
        qubi6_lua_alloc(nullptr, p, c.size, 0);
        EXPECT_EQ(counted(), 0);
    }
}

TEST_F(LuaAlloc, ResizeKeepsContentAndRecounts) {
    auto* p = static_cast<char*>(qubi6_lua_alloc(nullptr, nullptr, 5, 40));
    strcpy(p, "kept across resizes");
    p = static_cast<char*>(qubi6_lua_alloc(nullptr, p, 40, 200));
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "kept across resizes");
    EXPECT_EQ(counted(), WIDE ? 100 : 200);
    p = static_cast<char*>(qubi6_lua_alloc(nullptr, p, 200, 30));
    EXPECT_STREQ(p, "kept across resizes");
    EXPECT_EQ(counted(), WIDE ? 15 : 30);
    qubi6_lua_alloc(nullptr, p, 30, 0);
    EXPECT_EQ(counted(), 0);

    // A block made while compiling stays uncounted when it grows.
    qstate.lua_compiling = 1;
    void* q = qubi6_lua_alloc(nullptr, nullptr, 0, 16);
    qstate.lua_compiling = 0;
    q = qubi6_lua_alloc(nullptr, q, 16, 4096);
    EXPECT_EQ(counted(), 0);
    qubi6_lua_alloc(nullptr, q, 4096, 0);
}

#ifdef QUBI6_ASAN
// Behind its header an engine block has exactly the bytes asked for, new or resized, so
// the sanitizers see an overflow past it.
TEST_F(LuaAlloc, SanitizersSeeThePastTheEndByte) {
    auto* p = static_cast<char*>(qubi6_lua_alloc(nullptr, nullptr, 4, 21));
    EXPECT_EQ(__asan_region_is_poisoned(p, 21), nullptr);
    EXPECT_TRUE(__asan_address_is_poisoned(p + 21));
    p = static_cast<char*>(qubi6_lua_alloc(nullptr, p, 21, 50));
    EXPECT_EQ(__asan_region_is_poisoned(p, 50), nullptr);
    EXPECT_TRUE(__asan_address_is_poisoned(p + 50));
    // A freed small block is really freed, not kept for reuse, so a use after it is seen.
    auto* keep = static_cast<char*>(qubi6_lua_alloc(nullptr, nullptr, 4, 16));
    qubi6_lua_alloc(nullptr, p, 50, 0);
    EXPECT_TRUE(__asan_address_is_poisoned(p));
    qubi6_lua_alloc(nullptr, keep, 16, 0);
    EXPECT_EQ(counted(), 0);
}
#endif

// Each step resizes the block of the step before (a new one at the first step); the size
// classes are met within, across and out of their range. The whole walk runs twice: the
// second time the blocks come from those the first one freed, and must count the same.
TEST_F(LuaAllocKept, KeptBlocksCountAndKeepContentAlike) {
    struct step {
        size_t size;
        int32_t count32, count64;
    };
    struct walk {
        size_t tag;
        std::vector<step> steps;
    };
    const walk walks[] = {
        {5,
         {{24, 24, 12},
          {20, 20, 10},
          {40, 40, 20},
          {500, 500, 250},
          {3000, 3000, 1500},
          {9000, 9000, 4500},
          {100, 100, 50},
          {8, 8, 4}}},
        {4, {{30, 30, 22}, {31, 31, 31}, {600, 600, 600}, {40, 40, 40}}},
        {7, {{64, 32, 32}, {600, 600, 300}, {5000, 5000, 2500}, {64, 64, 32}}},
        {2, {{48, 0, 0}, {4000, 0, 0}, {16, 0, 0}}},
    };
    // Something stays allocated throughout, so that freed blocks are kept.
    void* anchor = qubi6_lua_alloc(nullptr, nullptr, 5, 16);
    int32_t base = counted();
    for (int round = 0; round < 2; round++) {
        for (const walk& w : walks) {
            char* p = nullptr;
            size_t size = w.tag; // a new block takes the type tag as its old size
            for (const step& s : w.steps) {
                p = static_cast<char*>(qubi6_lua_alloc(nullptr, p, size, s.size));
                ASSERT_NE(p, nullptr);
                EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
                // What the previous size held is still there, up to the smaller size.
                size_t held = &s == &w.steps[0] ? 0 : std::min(size, s.size);
                for (size_t i = 0; i < held; i++)
                    ASSERT_EQ(p[i], char(i * 7 + 1)) << w.tag << " " << s.size << " " << i;
                for (size_t i = 0; i < s.size; i++)
                    p[i] = char(i * 7 + 1);
                EXPECT_EQ(counted() - base, WIDE ? s.count64 : s.count32)
                    << "round " << round << " tag " << w.tag << " size " << s.size;
                size = s.size;
            }
            qubi6_lua_alloc(nullptr, p, size, 0);
            EXPECT_EQ(counted(), base);
        }
    }
    qubi6_lua_alloc(nullptr, anchor, 16, 0);
    EXPECT_EQ(counted(), 0);
}

// A block waiting for reuse is no way round the limits.
TEST_F(LuaAllocKept, KeptBlocksObeyTheLimits) {
    void* anchor = qubi6_lua_alloc(nullptr, nullptr, 5, 16);
    qubi6_lua_alloc(nullptr, qubi6_lua_alloc(nullptr, nullptr, 5, 40), 40, 0);
    int32_t before = counted();

    qstate.lua_overhead = LUA_SOFT_LIMIT + 1 - before;
    void* p = qubi6_lua_alloc(nullptr, nullptr, 5, 40);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(qstate.lua_soft_limit_hit, 1);
    EXPECT_NE(cpu_superyield, 0);
    qubi6_lua_alloc(nullptr, p, 40, 0);

    qstate.lua_overhead = LUA_HARD_LIMIT + 1 - before;
    qstate.exec_mode = 1;
    qstate.running = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(qubi6_lua_alloc(nullptr, nullptr, 5, 40), nullptr);
    testing::internal::GetCapturedStdout();
    qstate.exec_mode = 0;
    EXPECT_EQ(qstate.lua_alloc_refused, 1);
    EXPECT_EQ(counted(), before);
    qubi6_lua_alloc(nullptr, anchor, 16, 0);
}

// The framework's count of bytes in use grows by what is live plus at most the bounded
// amount kept, and is back where it was once the last block is gone.
TEST_F(LuaAllocKept, KeptBlocksAreBoundedAndGivenBack) {
    int32_t framework_before = tesk_total_malloced;
    // Freed oldest first and newest first: the first blocks made are carved from shared
    // chunks and can never go back alone, whether or not the lists are full by then.
    for (bool newest_first : {false, true}) {
        void* anchor = qubi6_lua_alloc(nullptr, nullptr, 5, 16);
        std::vector<void*> blocks;
        for (int i = 0; i < 40000; i++) // 4 MB in blocks of every kept size
            blocks.push_back(qubi6_lua_alloc(nullptr, nullptr, 5, size_t(8 + i % 200)));
        int32_t framework_full = tesk_total_malloced;
        EXPECT_GT(framework_full - framework_before, 4000000);
        for (size_t k = 0; k < blocks.size(); k++) {
            size_t i = newest_first ? blocks.size() - 1 - k : k;
            qubi6_lua_alloc(nullptr, blocks[i], 8 + i % 200, 0);
        }
        int32_t framework_kept = tesk_total_malloced;
        EXPECT_LE(framework_kept - framework_before, int32_t(LUA_ALLOC_CACHE_LIMIT) + 1000) << newest_first;
        // A new small block is one that waits: the framework hands out nothing more.
        void* again = qubi6_lua_alloc(nullptr, nullptr, 5, 100);
        EXPECT_EQ(tesk_total_malloced, framework_kept);
        qubi6_lua_alloc(nullptr, again, 100, 0);
        qubi6_lua_alloc(nullptr, anchor, 16, 0);
        EXPECT_EQ(tesk_total_malloced, framework_before) << newest_first;
    }

    // The same for a whole state and its collections.
    lua_State* L = lua_newstate(qubi6_lua_alloc, nullptr);
    ASSERT_NE(L, nullptr);
    ASSERT_EQ(luaL_loadstring(L, "local t = {} for i = 1, 5000 do t[i % 300] = {i, 'n' .. i} end"), LUA_OK);
    lua_reset_cpu_cycles();
    lua_cpu_prepare_for_resume();
    ASSERT_EQ(lua_pcall(L, 0, 0, 0), LUA_OK) << lua_tostring(L, -1);
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_close(L);
    EXPECT_EQ(counted(), 0);
    EXPECT_EQ(tesk_total_malloced, framework_before);
}

// With deferred freeing (a debugging switch) no freed block is handed out again, carved
// or not.
TEST_F(LuaAllocKept, DeferredFreeingReusesNothing) {
    void* anchor = qubi6_lua_alloc(nullptr, nullptr, 5, 16);
    std::vector<void*> first;
    for (int i = 0; i < 64; i++)
        first.push_back(qubi6_lua_alloc(nullptr, nullptr, 5, 40));
    tconfig.deferred_dealloc = 1;
    for (void* p : first)
        qubi6_lua_alloc(nullptr, p, 40, 0);
    for (int i = 0; i < 64; i++) {
        void* p = qubi6_lua_alloc(nullptr, nullptr, 5, 40);
        EXPECT_EQ(std::find(first.begin(), first.end(), p), first.end()) << i;
        qubi6_lua_alloc(nullptr, p, 40, 0);
    }
    tconfig.deferred_dealloc = 0;
    qubi6_lua_alloc(nullptr, anchor, 16, 0);
    EXPECT_EQ(counted(), 0);
}

TEST_F(LuaAlloc, SoftLimitAsksForCollectionButAllocates) {
    qstate.lua_overhead = LUA_SOFT_LIMIT;
    void* p = qubi6_lua_alloc(nullptr, nullptr, 5, 16);
    EXPECT_EQ(qstate.lua_soft_limit_hit, 0);
    EXPECT_EQ(cpu_superyield, 0);

    qstate.lua_overhead = LUA_SOFT_LIMIT + 1 - counted();
    void* q = qubi6_lua_alloc(nullptr, nullptr, 5, 16);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(qstate.lua_soft_limit_hit, 1);
    EXPECT_NE(cpu_superyield, 0);
    EXPECT_EQ(qstate.lua_alloc_refused, 0);
    qubi6_lua_alloc(nullptr, p, 16, 0);
    qubi6_lua_alloc(nullptr, q, 16, 0);
    EXPECT_EQ(counted(), 0);
}

TEST_F(LuaAlloc, HardLimitRefusesAndLeavesEverything) {
    auto* p = static_cast<char*>(qubi6_lua_alloc(nullptr, nullptr, 5, 64));
    strcpy(p, "still here");
    int32_t before = counted();
    qstate.lua_overhead = LUA_HARD_LIMIT + 1 - before;

    // Console text goes to standard output when running headless with nothing running.
    qstate.exec_mode = 1;
    qstate.running = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(qubi6_lua_alloc(nullptr, nullptr, 5, 4096), nullptr);
    EXPECT_EQ(qubi6_lua_alloc(nullptr, p, 64, 128), nullptr);
    std::string out = testing::internal::GetCapturedStdout();
    qstate.exec_mode = 0;
    EXPECT_NE(out.find("host allocation error"), std::string::npos);
    EXPECT_NE(out.find("0mb + 4k"), std::string::npos);
    EXPECT_EQ(qstate.lua_alloc_refused, 1);
    EXPECT_EQ(counted(), before);
    EXPECT_STREQ(p, "still here");

    // Freeing always works.
    qubi6_lua_alloc(nullptr, p, 64, 0);
    EXPECT_EQ(counted(), 0);
}

TEST_F(LuaAlloc, RequestsTheFrameworkCannotServeAreRefused) {
    auto* p = static_cast<char*>(qubi6_lua_alloc(nullptr, nullptr, 5, 64));
    strcpy(p, "still here");
    int32_t before = counted();
    EXPECT_EQ(qubi6_lua_alloc(nullptr, nullptr, 5, size_t{0x80000000u}), nullptr);
    EXPECT_EQ(qubi6_lua_alloc(nullptr, p, 64, ~size_t{0}), nullptr);
    EXPECT_EQ(counted(), before);
    EXPECT_STREQ(p, "still here");
    qubi6_lua_alloc(nullptr, p, 64, 0);
}

TEST_F(LuaAlloc, ClosedStateCountsNothing) {
    lua_State* L = lua_newstate(qubi6_lua_alloc, nullptr);
    ASSERT_NE(L, nullptr);
    int32_t empty = counted();
    EXPECT_GT(empty, 0);
    for (int i = 0; i < 200; i++) {
        lua_createtable(L, 8, 8);
        lua_pushstring(L, ("string number " + std::to_string(i)).c_str());
        lua_settop(L, 0);
    }
    EXPECT_GT(counted(), empty);
    lua_close(L);
    EXPECT_EQ(counted(), 0);
}

// A cartridge cannot make a native closure, so its count is checked here: 16 bytes and 8
// per upvalue on every build, like the figures a cartridge reads for its own objects.
TEST_F(LuaAlloc, NativeClosuresCountAlikeOnEveryBuild) {
    lua_State* L = lua_newstate(qubi6_lua_alloc, nullptr);
    ASSERT_NE(L, nullptr);
    lua_gc(L, LUA_GCSTOP, 0); // nothing but the closure comes or goes
    for (int upvalues : {1, 2, 5}) {
        for (int i = 0; i < upvalues; i++)
            lua_pushnumber(L, lua_Number(i) << 16);
        int32_t before = counted();
        lua_pushcclosure(
            L, [](lua_State*) { return 0; }, upvalues);
        EXPECT_EQ(counted() - before, 16 + 8 * upvalues) << upvalues;
        lua_settop(L, 0);
    }
    lua_close(L);
    EXPECT_EQ(counted(), 0);
}

TEST_F(LuaAlloc, NoStateBeyondTheHardLimit) {
    qstate.lua_overhead = LUA_HARD_LIMIT + 1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(lua_newstate(qubi6_lua_alloc, nullptr), nullptr);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(counted(), 0);
}

} // namespace
