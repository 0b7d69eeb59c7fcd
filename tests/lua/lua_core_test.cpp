// Values, states, threads, memory, tables, strings and metamethod names.
#include <gtest/gtest.h>

#include "lua_gc.h"
#include "lua_mem.h"
#include "lua_table.h"
#include "lua_test_support.h"
#include "lua_tm.h"

namespace {

// Each test gets a fresh state on the recording allocator, and TearDown closes it and requires
// rec.live to be back at 0. L stays null if creation fails, so TearDown closes only a state that
// exists.
struct CoreTest : ::testing::Test {
    recording_alloc rec;
    lua_State* L = nullptr;
    void SetUp() override {
        L = lua_newstate(recording_alloc_fn, &rec);
        ASSERT_NE(L, nullptr);
        // These cases hold objects in native variables, where the collector cannot see them.
        lua_gc(L, LUA_GCSTOP, 0);
    }
    void TearDown() override {
        if (L) lua_close(L);
        EXPECT_EQ(rec.live, 0);
    }
};

TEST_F(CoreTest, NewStateHasRegistrySlotsAndZeroedConsoleFields) {
    // The registry holds the main thread and the globals table at fixed integer indexes.
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_MAINTHREAD);
    EXPECT_EQ(lua_tothread(L, -1), L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    EXPECT_EQ(lua_type(L, -1), LUA_TTABLE);
    lua_pop(L, 2);
    // The fixed slots sit in the array part, under the 16.16 keys 1.0 and 2.0.
    Table* reg = registry_table(L);
    EXPECT_EQ(reg->sizearray, 2);
    TValue key;
    // setnvalue takes the raw fixed-point value, so 0x20000 is the key 2.0, the globals slot.
    setnvalue(&key, 0x20000);
    EXPECT_TRUE(ttistable(luaH_get(reg, &key)));

    EXPECT_EQ(L->nargs, 0);
    EXPECT_EQ(L->yielded_to_escape_slice, 0);
    // Values set on the main thread are not inherited: a new thread starts with both fields
    // zeroed.
    L->nargs = 7;
    L->yielded_to_escape_slice = 1;
    lua_State* L1 = lua_newthread(L);
    EXPECT_EQ(L1->nargs, 0);
    EXPECT_EQ(L1->yielded_to_escape_slice, 0);
    // A new thread gets a stack of 40 slots, with stack_last placed 35 slots from its base.
    EXPECT_EQ(L1->stacksize, 40);
    EXPECT_EQ(L1->stack_last - L1->stack, 35);
    EXPECT_EQ(*lua_version(L), 502);
}

TEST_F(CoreTest, AllocatorSeesTypeCodesOfNewObjects) {
    // Each step creates one object; new_codes collects the type code reported with every new
    // block. The first code must be the object's own.
    struct step {
        const char* what;
        std::function<void()> make;
        size_t code;
    };
    const step steps[] = {
        {"table", [&] { lua_createtable(L, 0, 0); }, 5},
        {"string", [&] { lua_pushstring(L, "a fresh string"); }, 4},
        {"closure",
         [&] {
             // The value 1 is pushed first so the closure is created with it as its single
             // upvalue.
             lua_pushinteger(L, 1), lua_pushcclosure(
                                        L, [](lua_State*) { return 0; }, 1);
         },
         6},
        {"thread", [&] { lua_newthread(L); }, 8},
        {"prototype", [&] { luaF_newproto(L); }, 9},
        {"upvalue", [&] { luaF_newupval(L); }, 10},
        {"userdata", [&] { lua_newuserdata(L, 16); }, 7},
    };
    for (const step& s : steps) {
        rec.new_codes.clear();
        s.make();
        ASSERT_FALSE(rec.new_codes.empty()) << s.what;
        EXPECT_EQ(rec.new_codes.front(), s.code) << s.what;
    }
    // A thread's stack is a plain block: code 0 after the thread object.
    rec.new_codes.clear();
    lua_newthread(L);
    ASSERT_GE(rec.new_codes.size(), 2u);
    // The second block made by lua_newthread is its stack, reported as code 0.
    EXPECT_EQ(rec.new_codes[1], 0u);
}

TEST_F(CoreTest, CountedMemoryFollowsEveryBlock) {
    lu_mem before = gettotalbytes(G(L));
    lua_createtable(L, 10, 0);
    // A table with ten array slots adds its header and ten values to the count and nothing else.
    EXPECT_EQ(gettotalbytes(G(L)), before + sizeof(Table) + 10 * sizeof(TValue));
}

TEST_F(CoreTest, NumberKeysOutsideTheArrayPartAreFound) {
    lua_createtable(L, 0, 0);
    // 0x8000 is 0.5, 0x10000 is 1.0 and INT32_MIN is -32768.0. Key 1.0 gets value 103, which
    // rawgeti(1) reads back at the end.
    const lua_Number keys[] = {0, -0x10000, 0x8000, 0x10000, 0x7FFF0000, INT32_MIN, 0x12345};
    for (size_t i = 0; i < std::size(keys); i++) {
        lua_pushnumber(L, keys[i]);
        lua_pushinteger(L, lua_Integer(i + 100));
        lua_rawset(L, -3);
    }
    for (size_t i = 0; i < std::size(keys); i++) {
        lua_pushnumber(L, keys[i]);
        lua_rawget(L, -2);
        EXPECT_EQ(lua_tointeger(L, -1), lua_Integer(i + 100)) << keys[i];
        lua_pop(L, 1);
    }
    // 32768 as an integer is the key -32768.0.
    lua_pushstring(L, "wrapped");
    // This overwrites the value stored under the INT32_MIN key above.
    lua_rawseti(L, -2, 32768);
    lua_pushnumber(L, INT32_MIN);
    lua_rawget(L, -2);
    EXPECT_STREQ(lua_tostring(L, -1), "wrapped");
    lua_pop(L, 1);
    // Only the whole key 1.0 is an array candidate; 0, negative and fractional keys hash.
    Table* t = hvalue(L->top - 1);
    EXPECT_LE(t->sizearray, 1);
    lua_rawgeti(L, -1, 1);
    EXPECT_EQ(lua_tointeger(L, -1), 103);
}

TEST_F(CoreTest, WholeKeysFillTheArrayPartAndItNeverShrinks) {
    lua_createtable(L, 0, 0);
    Table* t = hvalue(L->top - 1);
    for (int i = 1; i <= 1000; i++) {
        // A thousand consecutive keys land in the array part. Clearing them and then adding 200
        // string keys leaves the array part the same size, and the border becomes 0 because slot 1
        // is nil.
        lua_pushinteger(L, i);
        lua_rawseti(L, -2, i);
    }
    EXPECT_GE(t->sizearray, 1000);
    EXPECT_EQ(luaH_getn(t), 1000);
    int arraysize = t->sizearray;
    for (int i = 1; i <= 1000; i++) {
        lua_pushnil(L);
        lua_rawseti(L, -2, i);
    }
    for (int i = 0; i < 200; i++) {
        lua_pushinteger(L, i);
        lua_setfield(L, -2, ("k" + std::to_string(i)).c_str());
    }
    EXPECT_EQ(t->sizearray, arraysize);
    EXPECT_EQ(luaH_getn(t), 0);
}

TEST_F(CoreTest, NextGivesArrayKeysAsNumbersThenHashKeys) {
    lua_createtable(L, 3, 1);
    for (int i = 1; i <= 3; i++) {
        lua_pushinteger(L, i * 10);
        lua_rawseti(L, -2, i);
    }
    lua_pushinteger(L, 1);
    lua_setfield(L, -2, "x");
    std::vector<std::string> seen;
    lua_pushnil(L);
    // lua_tonumber yields the raw fixed-point value, so array key 1 prints as 65536. Array entries
    // come first in index order, then hash keys.
    while (lua_next(L, -2)) {
        if (lua_type(L, -2) == LUA_TNUMBER)
            seen.push_back(std::to_string(lua_tonumber(L, -2)) + "=" + std::to_string(lua_tointeger(L, -1)));
        else
            seen.push_back(std::string(lua_tostring(L, -2)) + "=" + std::to_string(lua_tointeger(L, -1)));
        lua_pop(L, 1);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"65536=10", "131072=20", "196608=30", "x=1"}));
}

TEST_F(CoreTest, NextWithAMissingKeyRaises) {
    lua_createtable(L, 0, 0);
    // run_protected runs the lambda under protection and returns its status, leaving the error
    // message on top.
    int status = run_protected(L, [&] {
        lua_pushstring(L, "absent");
        lua_next(L, -2);
    });
    EXPECT_EQ(status, LUA_ERRRUN);
    EXPECT_STREQ(lua_tostring(L, -1), "invalid key to 'next'");
}

TEST_F(CoreTest, NilKeyRaises) {
    lua_createtable(L, 0, 0);
    int status = run_protected(L, [&] {
        lua_pushnil(L);
        lua_pushinteger(L, 1);
        lua_rawset(L, -3);
    });
    EXPECT_EQ(status, LUA_ERRRUN);
    EXPECT_STREQ(lua_tostring(L, -1), "table index is nil");
}

TEST_F(CoreTest, BorderSearchEndsWhenEveryWholeKeyIsPresent) {
    // Keys wrap modulo 65536 beyond the array part, so a table holding every whole
    // number would otherwise send the search round for ever.
    lua_createtable(L, 0, 0);
    Table* t = hvalue(L->top - 1);
    // The keys -32768 to 32767 make 65536 numbers, every whole value there is. Only a border
    // within range is required.
    for (int i = -32768; i <= 32767; i++) {
        lua_pushboolean(L, 1);
        lua_rawseti(L, -2, i);
    }
    int n = luaH_getn(t);
    EXPECT_GT(n, 0);
    EXPECT_LE(n, 65535);
}

TEST_F(CoreTest, BorderOfSparseAndHashTables) {
    struct border_case {
        std::vector<int> keys;
        int border;
    };
    // Only cases with up to three keys check the exact border. For {1,2,4,8,16}, any of 2, 4, 8 or
    // 16 passes the present/absent check.
    const border_case cases[] = {{{}, 0}, {{1, 2, 3}, 3}, {{1, 2, 3, 5}, 3}, {{2}, 0}, {{1, 2, 4, 8, 16}, 2}};
    for (const border_case& c : cases) {
        lua_createtable(L, 0, 4);
        for (int k : c.keys) {
            lua_pushboolean(L, 1);
            lua_rawseti(L, -2, k);
        }
        int n = luaH_getn(hvalue(L->top - 1));
        // Any border is valid: n is present (or 0) and n + 1 is absent.
        lua_rawgeti(L, -1, n + 1);
        EXPECT_TRUE(lua_isnil(L, -1));
        lua_pop(L, 1);
        if (n > 0) {
            lua_rawgeti(L, -1, n);
            EXPECT_FALSE(lua_isnil(L, -1));
            lua_pop(L, 1);
        }
        if (c.keys.size() <= 3) {
            EXPECT_EQ(n, c.border);
        }
        lua_pop(L, 1);
    }
}

TEST_F(CoreTest, ShortStringsAreInternedLongOnesAreNot) {
    TString* a = luaS_new(L, "short and sweet");
    TString* b = luaS_new(L, "short and sweet");
    EXPECT_EQ(a, b);
    std::string long_text(60, 'q');
    TString* c = luaS_newlstr(L, long_text.data(), long_text.size());
    TString* d = luaS_newlstr(L, long_text.data(), long_text.size());
    EXPECT_NE(c, d);
    EXPECT_TRUE(luaS_eqstr(c, d));
    EXPECT_EQ(c->tt, LUA_TLNGSTR);
    // Forty bytes is still a short string and 41 is long. Long strings are not interned, yet they
    // compare equal and find the same table entry by content.
    std::string edge(40, 'e');
    EXPECT_EQ(luaS_newlstr(L, edge.data(), 40)->tt, LUA_TSHRSTR);
    EXPECT_EQ(luaS_newlstr(L, (edge + "e").data(), 41)->tt, LUA_TLNGSTR);
    // Long strings work as table keys by content.
    lua_createtable(L, 0, 0);
    setsvalue2s(L, L->top++, c);
    lua_pushinteger(L, 5);
    lua_rawset(L, -3);
    setsvalue2s(L, L->top++, d);
    lua_rawget(L, -2);
    EXPECT_EQ(lua_tointeger(L, -1), 5);
}

TEST_F(CoreTest, StringHashFollowsTheStepRule) {
    // h = seed ^ len, then the bytes from the end in steps of (len >> 5) + 1.
    const char* s = "abc";
    // Seed 7 XOR length 3. The step (3>>5)+1 is 1, so every byte is hashed, from the last to the
    // first.
    uint32_t h = 7u ^ 3u;
    for (int l = 3; l >= 1; l--)
        h ^= (h << 5) + (h >> 2) + uint32_t(s[l - 1]);
    EXPECT_EQ(luaS_hash(s, 3, 7), h);
}

TEST_F(CoreTest, StringTableGrowsAndKeepsStrings) {
    std::vector<TString*> made;
    // Two hundred short strings grow the string table to at least 128 buckets, and lookups after
    // the growth still return the same objects.
    for (int i = 0; i < 200; i++)
        made.push_back(luaS_new(L, ("s" + std::to_string(i)).c_str()));
    EXPECT_GE(G(L)->strt.size, 128);
    for (int i = 0; i < 200; i++)
        EXPECT_EQ(luaS_new(L, ("s" + std::to_string(i)).c_str()), made[size_t(i)]);
}

TEST_F(CoreTest, EventNamesAndTheAbsenceCache) {
    EXPECT_EQ(TM_N, 30);
    EXPECT_STREQ(getstr(G(L)->tmname[TM_XOR]), "__xor");
    EXPECT_STREQ(getstr(G(L)->tmname[TM_CALL]), "__call");
    EXPECT_EQ(TM_ADD + 19, int(TM_UNM)); // operation code + 6 is the event
    lua_createtable(L, 0, 0);
    Table* mt = hvalue(L->top - 1);
    // A failed lookup sets the table's flag bit for TM_EQ, recording that __eq is absent.
    EXPECT_EQ(fasttm(L, mt, TM_EQ), nullptr);
    EXPECT_TRUE(mt->flags & (1u << TM_EQ));
    lua_pushboolean(L, 1);
    lua_setfield(L, -2, "__eq"); // any assignment clears the cache
    EXPECT_NE(fasttm(L, mt, TM_EQ), nullptr);
}

TEST_F(CoreTest, VectorGrowthAndItsLimit) {
    struct growth {
        // from, limit and expected new size: growth gives at least 4, otherwise doubles the size,
        // capped at the limit; 3 becomes 6 and 200 becomes 255.
        int from, limit, to;
    };
    const growth cases[] = {{0, 255, 4}, {1, 255, 4}, {2, 255, 4}, {3, 255, 6}, {200, 255, 255}};
    for (const growth& c : cases) {
        int size = c.from;
        int* v = size ? luaM_newvector<int>(L, size_t(size)) : nullptr;
        v = static_cast<int*>(luaM_growaux_(L, v, &size, sizeof(int), c.limit, "things"));
        EXPECT_EQ(size, c.to) << c.from;
        luaM_freearray(L, v, size_t(size));
    }
    // At the limit, growth raises "too many <what> (limit is N)" and leaves size unchanged. The
    // block is still owned by the test and freed here.
    int size = 255;
    int* v = luaM_newvector<int>(L, 255);
    int status = run_protected(
        L, [&] { v = static_cast<int*>(luaM_growaux_(L, v, &size, sizeof(int), 255, "upvalues")); });
    EXPECT_EQ(status, LUA_ERRRUN);
    EXPECT_STREQ(lua_tostring(L, -1), "too many upvalues (limit is 255)");
    EXPECT_EQ(size, 255);
    luaM_freearray(L, v, 255);
}

TEST_F(CoreTest, FailedAllocationWithTheCollectorStoppedRaisesMemoryError) {
    lua_gc(L, LUA_GCSTOP, 0);
    // fail_after 0 makes the next allocation fail, and -1 turns failing off again before anything
    // else allocates.
    rec.fail_after = 0;
    int status = run_protected(L, [&] { lua_createtable(L, 100, 0); });
    rec.fail_after = -1;
    EXPECT_EQ(status, LUA_ERRMEM);
}

TEST(CoreStateTest, NewStateFailsCleanlyWhenMemoryRunsOut) {
    // Raising fail_after with each round moves the failing allocation later through state
    // creation. A null result must leave nothing allocated, and a created state must close
    // completely.
    for (long n = 0; n < 40; n++) {
        recording_alloc rec;
        rec.fail_after = n;
        lua_State* L = lua_newstate(recording_alloc_fn, &rec);
        if (L) {
            rec.fail_after = -1;
            lua_close(L);
        }
        EXPECT_EQ(rec.live, 0) << n;
    }
}

TEST(CoreStateTest, ClosingThroughASecondaryThreadFreesEverything) {
    recording_alloc rec;
    lua_State* L = lua_newstate(recording_alloc_fn, &rec);
    lua_State* L1 = lua_newthread(L);
    lua_pushstring(L1, "kept on the thread's stack");
    lua_createtable(L1, 4, 4);
    // Closing through a secondary thread frees the whole state, including the main thread and the
    // objects on L1's stack.
    lua_close(L1);
    EXPECT_EQ(rec.live, 0);
}

TEST(CoreStateTest, CountedMemoryReturnsToTheMainBlockAtClose) {
    // The allocator looks into the main block as it is freed: by then every other block
    // must have been given back and counted.
    static lu_mem at_close = 0;
    // A freed block whose size equals sizeof(LG) is taken to be the main block, and the counter is
    // read just before it goes. The counter must then hold only that block.
    lua_Alloc f = [](void*, void* ptr, size_t osize, size_t nsize) -> void* {
        if (nsize == 0) {
            if (ptr != nullptr && osize == sizeof(LG)) at_close = gettotalbytes(&static_cast<LG*>(ptr)->g);
            std::free(ptr);
            return nullptr;
        }
        return std::realloc(ptr, nsize);
    };
    lua_State* L = lua_newstate(f, nullptr);
    lua_newthread(L);
    lua_createtable(L, 100, 100);
    lua_pushstring(L, std::string(500, 'z').c_str());
    EXPECT_GT(gettotalbytes(G(L)), sizeof(LG) + 1000);
    lua_close(L);
    EXPECT_EQ(at_close, sizeof(LG));
}

TEST_F(CoreTest, UpvaluesCloseOverTheirSlot) {
    setnvalue(L->top, 0x50000);
    L->top++;
    // One upvalue exists per slot: a second lookup returns the same object. Closing copies the
    // slot's value into the upvalue's own storage and removes it from the open list.
    UpVal* uv = luaF_findupval(L, L->top - 1);
    EXPECT_EQ(luaF_findupval(L, L->top - 1), uv);
    EXPECT_EQ(uv->v, L->top - 1);
    luaF_close(L, L->top - 1);
    EXPECT_EQ(uv->v, &uv->u.value);
    EXPECT_EQ(nvalue(uv->v), 0x50000);
    EXPECT_EQ(L->openupval, nullptr);
}

} // namespace
