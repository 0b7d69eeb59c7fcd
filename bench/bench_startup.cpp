// The player's start-up: the CPU time (user+sys) and page faults of a headless run of a
// cartridge that only prints a line, the median of runs; and the peak resident memory of
// a cartridge that draws a new picture every frame, shut down after 1 and after 20
// seconds, and of one whose picture stays still for 20 seconds. Given a second player (an
// older build, say), both are run by turns, so that the load of the machine falls on both
// alike, and the ratio is printed.
// Usage: bench_startup [PLAYER [PEER_PLAYER]].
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

constexpr int EMPTY_RUNS = 21;

struct usage {
    double cpu_ms = -1;
    double faults = 0;
    double peak_mb = 0;
};

// Starts the player on a cartridge, headless; -1 when it could not.
pid_t start_player(const std::string& player, const std::filesystem::path& cart,
                   const std::filesystem::path& dir) {
    std::fflush(stdout); // or the child would write out this program's pending output again
    pid_t pid = fork();
    if (pid != 0) return pid;
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(127);
    execl(player.c_str(), player.c_str(), cart.c_str(), "-x", "-home", dir.c_str(), "-desktop", dir.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
}

// What the kernel counted for the player once it has ended.
usage finish_player(pid_t pid) {
    int status = 0;
    rusage r{};
    if (pid < 0 || wait4(pid, &status, 0, &r) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return {ms(r.ru_utime) + ms(r.ru_stime), double(r.ru_minflt + r.ru_majflt), double(r.ru_maxrss) / 1024};
}

std::filesystem::path write_cart(const std::filesystem::path& dir, const std::string& name,
                                 const std::string& lua) {
    std::filesystem::path path = dir / (name + ".q6");
    std::ofstream(path) << "qubi-6 cartridge // benchmark\nversion 41\n__lua__\n" << lua;
    return path;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

struct figures {
    std::vector<double> cpu, faults, peak;
    bool failed = false;
    void add(const usage& u) {
        if (u.cpu_ms < 0) failed = true;
        cpu.push_back(u.cpu_ms);
        faults.push_back(u.faults);
        peak.push_back(u.peak_mb);
    }
};

void print_row(const char* what, const char* unit, const std::vector<double>& players) {
    std::printf("%-44s", what);
    for (double v : players)
        std::printf(" %12.1f", v);
    if (players.size() == 2 && players[1] > 0) std::printf(" %9.2f", players[0] / players[1]);
    std::printf("  %s\n", unit);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> players = {argc > 1 ? argv[1] : QUBI6_PLAYER};
    if (argc > 2) players.push_back(argv[2]);
    char pattern[] = "/tmp/qubi6_bench_XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    std::filesystem::path dir = pattern;
    std::filesystem::path empty = write_cart(dir, "empty", "printh(\"hi\")\n");
    // A new picture every frame: the GIF ring keeps a copy of each.
    auto running = [&](int seconds) {
        return write_cart(dir, "running" + std::to_string(seconds),
                          "function _draw() cls(1) circfill(time()*40%128,64,9,time()*30%15+1)\n"
                          " print(time(),2,2,7) if time()>=" +
                              std::to_string(seconds) + " then shutdown() end end\n");
    };

    std::vector<figures> start(players.size()), one(players.size()), twenty(players.size()),
        still(players.size());
    for (int r = 0; r < EMPTY_RUNS; r++)
        for (size_t p = 0; p < players.size(); p++)
            start[p].add(finish_player(start_player(players[p], empty, dir)));
    // Memory does not depend on the load: these run side by side.
    std::filesystem::path one_second = running(1), twenty_seconds = running(20),
                          still_picture = write_cart(
                              dir, "still20", "function _update() if time()>=20 then shutdown() end end\n");
    std::vector<pid_t> one_pid, twenty_pid, still_pid;
    for (const std::string& player : players) {
        one_pid.push_back(start_player(player, one_second, dir));
        twenty_pid.push_back(start_player(player, twenty_seconds, dir));
        still_pid.push_back(start_player(player, still_picture, dir));
    }
    for (size_t p = 0; p < players.size(); p++) {
        one[p].add(finish_player(one_pid[p]));
        twenty[p].add(finish_player(twenty_pid[p]));
        still[p].add(finish_player(still_pid[p]));
    }
    std::filesystem::remove_all(dir);

    std::printf("%-44s %12s", "", "player");
    if (players.size() == 2) std::printf(" %12s %9s", "peer", "ratio");
    std::printf("\n");
    int status = 0;
    for (size_t p = 0; p < players.size(); p++)
        if (start[p].failed || one[p].failed || twenty[p].failed || still[p].failed) {
            std::printf("%s failed to run\n", players[p].c_str());
            status = 1;
        }
    if (status) return status;
    auto each = [&](const std::vector<figures>& f, auto field) {
        std::vector<double> v;
        for (const figures& x : f)
            v.push_back(median(x.*field));
        return v;
    };
    print_row("empty cartridge, headless: CPU (median)", "ms", each(start, &figures::cpu));
    std::vector<double> least;
    for (const figures& f : start)
        least.push_back(*std::min_element(f.cpu.begin(), f.cpu.end()));
    print_row("empty cartridge, headless: CPU (least)", "ms", least);
    print_row("empty cartridge, headless: page faults", "", each(start, &figures::faults));
    print_row("empty cartridge, headless: peak RSS", "MB", each(start, &figures::peak));
    print_row("running cartridge, 1 s: peak RSS", "MB", each(one, &figures::peak));
    print_row("running cartridge, 20 s: peak RSS", "MB", each(twenty, &figures::peak));
    print_row("still picture, 20 s: peak RSS", "MB", each(still, &figures::peak));
    return status;
}
