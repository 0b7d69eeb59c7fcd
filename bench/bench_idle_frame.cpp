// The player's own cost per frame: runs the real player on a cartridge that does nothing,
// headless and in a window on SDL's dummy video driver, and on a cartridge that spends its
// whole CPU budget every frame. Start-up is left out: once the player has run for a few
// seconds, the CPU time (user+sys, all threads) it spends over the next seconds of wall
// time is read from its process clock, and divided by the console frames in them (best of
// three). Each cartridge shuts the player down afterwards; the windowed player is
// stopped. Last comes the cost of the frame-to-frame sleep alone, which is in every
// figure. Usage: bench_idle_frame [PLAYER PLAIN_PLAYER].
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int WARM_UP_SECONDS = 2, MEASURED_SECONDS = 5, FRAMES_PER_SECOND = 30;

double seconds(const timespec& t) {
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double wall_seconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return seconds(t);
}

// The user+sys CPU seconds of a running process, or a negative figure.
double cpu_seconds(pid_t pid) {
    clockid_t clock;
    timespec t{};
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &t) != 0) return -1;
    return seconds(t);
}

void sleep_seconds(double s) {
    timespec t{time_t(s), long((s - double(time_t(s))) * 1e9)};
    while (nanosleep(&t, &t) != 0) {
    }
}

// CPU seconds per second of wall time of one run of the player after its warm-up, or a
// negative figure when it failed. A windowed player does not end with its cartridge: it is
// stopped after the measurement.
double run_player(const std::vector<std::string>& args, bool dummy_window) {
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
    sleep_seconds(WARM_UP_SECONDS);
    double cpu0 = cpu_seconds(pid), wall0 = wall_seconds();
    sleep_seconds(MEASURED_SECONDS);
    double cpu1 = cpu_seconds(pid), wall1 = wall_seconds();
    int status = 0;
    if (dummy_window) kill(pid, SIGTERM);
    if (waitpid(pid, &status, 0) != pid) return -1;
    if (!dummy_window && (!WIFEXITED(status) || WEXITSTATUS(status) != 0)) return -1;
    if (cpu0 < 0 || cpu1 < 0) return -1;
    return (cpu1 - cpu0) / (wall1 - wall0);
}

// CPU seconds per second of wall time of a process that does nothing but sleep until each
// console frame is due, as the player does: what the machine charges for the wake-ups alone.
double run_sleeper() {
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        timespec due{};
        clock_gettime(CLOCK_MONOTONIC, &due);
        for (;;) {
            due.tv_nsec += 1000000000L / FRAMES_PER_SECOND;
            if (due.tv_nsec >= 1000000000L) due.tv_nsec -= 1000000000L, due.tv_sec++;
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
        }
    }
    sleep_seconds(WARM_UP_SECONDS);
    double cpu0 = cpu_seconds(pid), wall0 = wall_seconds();
    sleep_seconds(MEASURED_SECONDS);
    double cpu1 = cpu_seconds(pid), wall1 = wall_seconds();
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    if (cpu0 < 0 || cpu1 < 0) return -1;
    return (cpu1 - cpu0) / (wall1 - wall0);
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
    std::filesystem::path cart = write_cart(dir, m.name, m.body, WARM_UP_SECONDS + MEASURED_SECONDS + 1);
    std::vector<std::string> args = {
        player, cart.string(), m.window ? "-run" : "-x", "-home", dir.string(), "-desktop", dir.string()};
    double best = 1e9;
    for (int r = 0; r < 3; r++) {
        double cpu = run_player(args, m.window);
        if (cpu < 0) return -1;
        best = std::min(best, cpu);
    }
    return best;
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
    // For comparison: the part of every figure above that no player can avoid here.
    double sleeper = 1e9;
    for (int r = 0; r < 3; r++)
        sleeper = std::min(sleeper, run_sleeper());
    if (sleeper >= 0 && sleeper < 1e9)
        std::printf("%-40s %14.4f %13.2f%%\n", "a process that only sleeps frame to frame",
                    sleeper * 1000 / FRAMES_PER_SECOND, sleeper * 100);
    std::filesystem::remove_all(dir);
    return status;
}
