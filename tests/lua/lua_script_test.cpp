// Script tests: every scripts/NAME.lua runs in the test host and its output must equal
// scripts/NAME.out, under the usual collector and under one that collects at every step.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "lua_script_host.h"

namespace {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(ScriptTest, EveryScriptPrintsItsExpectedOutput) {
    std::filesystem::path dir = std::filesystem::path(QUBI6_SOURCE_DIR) / "tests" / "lua" / "scripts";
    int scripts = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".lua") continue;
        std::filesystem::path expected = entry.path();
        expected.replace_extension(".out");
        ASSERT_TRUE(std::filesystem::exists(expected)) << expected;
        // A small slice makes every script cross many forced yields.
        for (bool eager : {false, true}) {
            script_host::result r = script_host::run(read_file(entry.path()), 2000, 1000000, false, eager);
            EXPECT_EQ(r.output, read_file(expected)) << entry.path().filename() << (eager ? " eager" : "");
        }
        scripts++;
    }
    EXPECT_GT(scripts, 0);
}

} // namespace
