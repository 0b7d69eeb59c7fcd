// Runs each script of bench/lua in the engine's test host (console-sized slices, the
// player's allocator with its memory count) and in the system's stock "lua5.2", and
// prints both CPU times (user+sys, best of five) and their ratio. The two run on one
// CPU, taking turns, so that a slower core or the machine's drift touches both alike.
// The stock time has lua5.2's start-up taken off, measured the same way with an empty
// script. The scripts
// use only what the two languages share; a stock prelude maps the coroutine names, and
// the two outputs must agree. With "--run FILE" it runs one script in the host instead
// (for instruction counts under valgrind).
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../tests/lua/lua_script_host.h"
#include "bench_support.h"
#include "console.h"

static double seconds(const timeval& t) {
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

// User+sys CPU seconds of this process, or of its waited-for children.
static double cpu_seconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return seconds(u.ru_utime) + seconds(u.ru_stime);
}

constexpr int RUNS = 5;

// The CPU time of one run.
template <typename F> static double timed(int who, F run) {
    double start = cpu_seconds(who);
    run();
    return cpu_seconds(who) - start;
}

// Keeps this process and the stock runs it starts on the CPU it is on now.
static void stay_on_this_cpu() {
    int cpu = sched_getcpu();
    if (cpu < 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    if (sched_setaffinity(0, sizeof set, &set) == 0) std::printf("on CPU %d\n", cpu);
}

// Wraps text in single quotes for the shell, so that it interprets none of its characters.
static std::string shell_quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

static std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs a shell command and returns what it printed; its CPU time shows in the children's.
static std::string command_output(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
        out.append(buffer, n);
    pclose(p);
    return out;
}

// The script in the test host, its blocks made by the allocator the player gives the
// cartridge's state, so that what that allocator costs is measured too.
static script_host::result run_in_host(const std::string& source) {
    return script_host::run(source, 0x44444, 1000000, false, false, qubi6_lua_alloc);
}

static std::string stock_command(const std::string& script_args) {
    return "lua5.2 -e 'cocreate=coroutine.create coresume=coroutine.resume yield=coroutine.yield' " +
           script_args;
}

// "--run FILE": runs one script in the test host and prints what it printed.
static int run_one(const char* file) {
    if (!std::filesystem::exists(file)) {
        std::fprintf(stderr, "cannot read %s\n", file);
        return 2;
    }
    script_host::result r = run_in_host(read_file(file));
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
    stay_on_this_cpu();
    bool have_stock = std::system("lua5.2 -v > /dev/null 2>&1") == 0;
    double startup = 0;
    if (have_stock) {
        std::string empty = stock_command("-e ''");
        startup = 1e9;
        for (int i = 0; i < RUNS; i++)
            startup = std::min(startup, timed(RUSAGE_CHILDREN, [&] { (void)command_output(empty); }));
        std::printf("lua5.2 start-up %.3f s CPU, taken off its times\n", startup);
    }
    std::printf("%-16s %10s %10s %8s\n", "script", "engine s", "lua5.2 s", "ratio");
    for (const auto& path : scripts) {
        std::string source = read_file(path);
        std::string command = stock_command(shell_quoted(path.string()));
        std::string output, stock_output;
        double ours = 1e9, stock = 1e9;
        for (int i = 0; i < RUNS; i++) {
            ours = std::min(ours, timed(RUSAGE_SELF, [&] { output = run_in_host(source).output; }));
            if (have_stock)
                stock = std::min(stock, timed(RUSAGE_CHILDREN, [&] { stock_output = command_output(command); }));
        }
        stock = have_stock ? std::max(stock - startup, 1e-3) : 0;
        std::string first_line = output.substr(0, output.find('\n'));
        const char* agree = !have_stock ? "" : output == stock_output ? "" : "   OUTPUTS DIFFER";
        std::printf("%-16s %10.3f %10.3f %8.2f   %s%s\n", path.filename().c_str(), ours, stock,
                    stock > 0 ? ours / stock : 0.0, first_line.c_str(), agree);
    }
    return 0;
}
