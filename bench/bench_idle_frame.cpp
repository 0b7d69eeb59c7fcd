// The player's own cost per frame: runs the real player on a cartridge that does nothing,
// headless and in a window on SDL's dummy video driver, and on a cartridge that spends its
// whole CPU budget every frame. Each cartridge shuts the player down after a number of
// seconds of console time (the windowed player is stopped after them); a short and a long
// run are measured (user+sys CPU of the child,
// best of three) and their difference, which holds no start-up, is divided by the extra
// frames. Usage: bench_idle_frame [PLAYER PLAIN_PLAYER].
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int SHORT_SECONDS = 1, LONG_SECONDS = 6, FRAMES_PER_SECOND = 30;

double seconds(const timeval& t) {
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

// The user+sys CPU seconds of one run of the player, or a negative figure when it failed.
// A windowed player does not end with its cartridge: it is stopped after `seconds`.
double run_player(const std::vector<std::string>& args, bool dummy_window, int wall_seconds) {
    std::fflush(stdout); // or the child would write out this program's pending output again
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        if (dummy_window) setenv("SDL_VIDEODRIVER", "dummy", 1);
        if (!freopen("/dev/null", "w", stdout)) _exit(127);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (dummy_window) {
        sleep(unsigned(wall_seconds + 1));
        kill(pid, SIGTERM);
        if (wait4(pid, &status, 0, &usage) != pid) return -1;
    } else {
        if (wait4(pid, &status, 0, &usage) != pid) return -1;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    }
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A cartridge whose body ends by shutting the player down once `seconds` of console time
// have passed. `body` holds "%d" where the number of seconds goes.
std::filesystem::path write_cart(const std::filesystem::path& dir, const char* name, const char* body,
                                 int seconds) {
    char lua[512];
    std::snprintf(lua, sizeof lua, body, seconds);
    std::filesystem::path path = dir / (std::string(name) + std::to_string(seconds) + ".q6");
    std::ofstream(path) << "qubi-6 cartridge // benchmark\nversion 41\n__lua__\n" << lua;
    return path;
}

struct mode {
    const char* name;
    const char* body;
    bool window;
};

// CPU seconds per second of console time, or a negative figure when a run failed.
double cpu_per_second(const mode& m, const std::string& player, const std::filesystem::path& dir) {
    double best[2] = {1e9, 1e9};
    const int lengths[2] = {SHORT_SECONDS, LONG_SECONDS};
    for (int i = 0; i < 2; i++) {
        std::filesystem::path cart = write_cart(dir, m.name, m.body, lengths[i]);
        std::vector<std::string> args = {
            player, cart.string(), m.window ? "-run" : "-x", "-home", dir.string(), "-desktop", dir.string()};
        for (int r = 0; r < 3; r++) {
            double cpu = run_player(args, m.window, lengths[i]);
            if (cpu < 0) return -1;
            best[i] = std::min(best[i], cpu);
        }
    }
    return std::max(0.0, best[1] - best[0]) / (LONG_SECONDS - SHORT_SECONDS);
}

} // namespace

int main(int argc, char** argv) {
    std::string player = argc > 2 ? argv[1] : QUBI6_PLAYER;
    std::string plain_player = argc > 2 ? argv[2] : QUBI6_PLAIN_PLAYER;
    char pattern[] = "/tmp/qubi6_bench_XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    std::filesystem::path dir = pattern;

    static const char idle[] = "function _update() if time()>=%d then shutdown() end end\n";
    // Top-level code has no frame callbacks: the loop runs into the budget every frame.
    static const char busy[] = "while time()<%d do end\nshutdown()\n";
    const mode modes[] = {
        {"idle cartridge, headless", idle, false},
        {"idle cartridge, window (dummy video)", idle, true},
        {"budget-saturating cartridge, headless", busy, false},
    };
    std::printf("%-40s %14s %14s\n", "", "ms CPU/frame", "% of a core");
    int status = 0;
    for (const mode& m : modes) {
        double per_second = cpu_per_second(m, m.window ? plain_player : player, dir);
        if (per_second < 0) {
            std::printf("%-40s failed to run\n", m.name);
            status = 1;
            continue;
        }
        std::printf("%-40s %14.4f %13.2f%%\n", m.name, per_second * 1000 / FRAMES_PER_SECOND,
                    per_second * 100);
    }
    std::filesystem::remove_all(dir);
    return status;
}
