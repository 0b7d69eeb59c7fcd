// Runs each script of bench/lua in the engine's test host (console-sized slices) and in
// the system's stock "lua5.2", and prints both times and their ratio. The scripts use
// only what the two languages share; a stock prelude maps the coroutine names. With
// "--run FILE" it runs one script in the host instead.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../tests/lua/lua_script_host.h"
#include "bench_support.h"

// The engine's memory operators reach the console and through it the framework, which
// calls the application's callbacks by name; a benchmark has none.
static double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The best of three runs, so that a busy machine disturbs the figures less.
template <typename F> static double best_of_three(F run) {
    double best = 1e9;
    for (int i = 0; i < 3; i++) {
        auto start = std::chrono::steady_clock::now();
        run();
        best = std::min(best, seconds_since(start));
    }
    return best;
}

// Wraps text in single quotes for the shell, so that it interprets none of its characters.
static std::string shell_quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// "--run FILE": runs one script in the test host and prints what it printed.
static int run_one(const char* file) {
    std::ifstream in(file);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", file);
        return 2;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    script_host::result r = script_host::run(ss.str());
    std::fputs(r.output.c_str(), stdout);
    return r.status == LUA_OK ? 0 : 1;
}

int main(int argc, char** argv) {
    if (argc > 2 && std::string(argv[1]) == "--run") return run_one(argv[2]);
    std::filesystem::path dir = argc > 1 ? argv[1] : QUBI6_BENCH_DIR "/lua";
    std::vector<std::filesystem::path> scripts;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == ".lua") scripts.push_back(entry.path());
    std::sort(scripts.begin(), scripts.end());
    bool have_stock = std::system("lua5.2 -v > /dev/null 2>&1") == 0;
    std::printf("%-16s %10s %10s %8s\n", "script", "engine s", "lua5.2 s", "ratio");
    for (const auto& path : scripts) {
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        std::string source = ss.str();
        std::string output;
        double ours = best_of_three([&] {
            script_host::result r = script_host::run(source);
            output = r.output;
        });
        double stock = 0;
        if (have_stock) {
            std::string command = "lua5.2 -e 'cocreate=coroutine.create coresume=coroutine.resume "
                                  "yield=coroutine.yield' " +
                                  shell_quoted(path.string()) + " > /dev/null";
            stock = best_of_three([&] { (void)std::system(command.c_str()); });
        }
        std::string first_line = output.substr(0, output.find('\n'));
        std::printf("%-16s %10.3f %10.3f %8.2f   %s\n", path.filename().c_str(), ours, stock,
                    stock > 0 ? ours / stock : 0.0, first_line.c_str());
    }
    return 0;
}
