// desktop_start_bench [RUNS] [PROGRAM]
//
// Whole-program timing of the desktop start on a private Xvfb server. Each run starts the
// real `tovik` (or PROGRAM, another build of it, to compare builds on one machine) and
// measures from just before the process starts to
//   - the start-up line of the workspace window ("[startup] webview window label=..."),
//   - the page's boot line ("[Brindlecove] tovik boot ..."), which the page sends through
//     `debug_log` once its start-up calls are answered; the program prints it while
//     answering that call, so it marks the first page call whose answer is visible from
//     outside,
// and then reads the resident memory of the program alone and with its WebKit helper
// processes. Cold runs start from an empty data folder, warm runs reuse the folder of the
// previous run. In the same run it times the yardstick, a bare WebKitGTK window loading a
// static page (bare_webview_window), from process start to its first painted frame, with
// its memory read the same way; each warm run is followed by a bare one, so that a change
// in the machine's load meets both. Prints one line per run, the medians and the median of
// each pair's ratio of the warm workspace to the bare window (goals: 1.3 for the time, 1.1
// for the memory); the bare window paints with the settings of the program's app pages.

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/xvfb_server.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
    double window_ms = 0;
    double boot_ms = 0;
    bool boot_complete = false;
    long rss_kib = 0;
    long rss_with_helpers_kib = 0;
};

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

long rss_kib(pid_t pid) {
    std::istringstream status(read_file("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmRSS:"))
            return std::stol(line.substr(6));
    return 0;
}

// Every process whose chain of parents leads to `root`, `root` included.
std::vector<pid_t> process_tree(pid_t root) {
    std::map<pid_t, pid_t> parent_of;
    if (DIR* proc = opendir("/proc")) {
        while (dirent* entry = readdir(proc)) {
            pid_t pid = std::atoi(entry->d_name);
            if (pid <= 0)
                continue;
            std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
            std::size_t close = stat.rfind(')');
            if (close == std::string::npos)
                continue;
            std::istringstream rest(stat.substr(close + 2));
            char state;
            pid_t parent;
            rest >> state >> parent;
            parent_of[pid] = parent;
        }
        closedir(proc);
    }
    std::vector<pid_t> tree;
    for (const auto& [pid, parent] : parent_of) {
        for (pid_t at = pid; at > 1; at = parent_of.contains(at) ? parent_of[at] : 0) {
            if (at == root) {
                tree.push_back(pid);
                break;
            }
        }
    }
    return tree;
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Starts `program` with the data folders under `home`, waits for `done` on its standard
// output (noting when `window_line` appeared), then reads its memory and ends it.
Run run_program(const char* program, const std::filesystem::path& home, const std::string& display,
                const std::string& window_line, const std::string& done, const std::string& success) {
    Run run;
    auto out = home / "out";
    std::filesystem::remove(out);
    std::fflush(stdout);  // the child must not write the parent's pending lines again
    auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
        setenv("DISPLAY", display.c_str(), 1);
        freopen(out.c_str(), "w", stdout);
        freopen((home / "err").c_str(), "w", stderr);
        execl(program, program, nullptr);
        _exit(127);
    }
    const auto deadline = start + std::chrono::seconds(120);
    while (Clock::now() < deadline) {
        std::string text = read_file(out);
        if (run.window_ms == 0 && !window_line.empty() && text.find(window_line) != std::string::npos)
            run.window_ms = ms_since(start);
        if (text.find(done) != std::string::npos) {
            run.boot_ms = ms_since(start);
            run.boot_complete = text.find(success) != std::string::npos;
            break;
        }
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return run;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    // Memory once the page has settled.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    run.rss_kib = rss_kib(pid);
    for (pid_t member : process_tree(pid))
        run.rss_with_helpers_kib += rss_kib(member);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return run;
}

const char* g_program = TOVIK_PROGRAM;

Run run_once(const std::filesystem::path& home, const std::string& display) {
    return run_program(g_program, home, display, "[startup] webview window label=workspace-shell\n",
                       "[Brindlecove] tovik boot ", "[Brindlecove] tovik boot complete");
}

Run run_bare_window(const std::filesystem::path& home, const std::string& display) {
    return run_program(TOVIK_BARE_WINDOW, home, display, "", "painted\n", "painted\n");
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (argc > 2)
        g_program = argv[2];
    tovik::testing::XvfbServer display;
    if (display.display().empty()) {
        std::fputs("desktop_start_bench: Xvfb did not start\n", stderr);
        return 1;
    }
    auto root = std::filesystem::temp_directory_path() / ("tovik-start-bench-" + std::to_string(getpid()));
    auto workspace_root = root / "workspace";
    auto bare_root = root / "bare";
    auto fresh = [](const std::filesystem::path& folder) {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    };
    auto print_run = [](const char* kind, int i, const Run& run) {
        std::printf("%s run %d: window %.0f ms, boot line %.0f ms (%s), RSS %ld KiB, with WebKit helpers %ld KiB\n",
                    kind, i + 1, run.window_ms, run.boot_ms, run.boot_complete ? "complete" : "failed", run.rss_kib,
                    run.rss_with_helpers_kib);
    };
    struct Series {
        std::vector<double> window, boot, rss, rss_all;
        void add(const Run& run) {
            window.push_back(run.window_ms);
            boot.push_back(run.boot_ms);
            rss.push_back(static_cast<double>(run.rss_kib));
            rss_all.push_back(static_cast<double>(run.rss_with_helpers_kib));
        }
        void print(const char* kind) const {
            std::printf("%s median: window %.0f ms, first answered page call %.0f ms, RSS %.0f KiB, with helpers %.0f KiB\n",
                        kind, median(window), median(boot), median(rss), median(rss_all));
        }
    };

    Series cold;
    for (int i = 0; i < runs; ++i) {
        fresh(workspace_root);
        Run run = run_once(workspace_root, display.display());
        print_run("cold", i, run);
        cold.add(run);
    }
    cold.print("cold");

    // Warm starts and the bare window take turns, so that both meet the same load of the
    // machine; the ratios are those of each pair.
    fresh(workspace_root);
    run_once(workspace_root, display.display());  // leaves a data folder behind
    Series warm;
    std::vector<double> paint, bare_rss, time_ratio, memory_ratio;
    for (int i = 0; i < runs; ++i) {
        Run run = run_once(workspace_root, display.display());
        print_run("warm", i, run);
        warm.add(run);
        fresh(bare_root);
        Run bare = run_bare_window(bare_root, display.display());
        std::printf("bare window run %d: first paint %.0f ms (%s), RSS %ld KiB, with WebKit helpers %ld KiB\n", i + 1,
                    bare.boot_ms, bare.boot_complete ? "painted" : "failed", bare.rss_kib, bare.rss_with_helpers_kib);
        paint.push_back(bare.boot_ms);
        bare_rss.push_back(static_cast<double>(bare.rss_with_helpers_kib));
        if (bare.boot_ms > 0 && bare.rss_with_helpers_kib > 0) {
            time_ratio.push_back(run.boot_ms / bare.boot_ms);
            memory_ratio.push_back(static_cast<double>(run.rss_with_helpers_kib) /
                                   static_cast<double>(bare.rss_with_helpers_kib));
        }
    }
    warm.print("warm");
    std::printf("bare window median: first paint %.0f ms, with helpers %.0f KiB\n", median(paint), median(bare_rss));
    if (!time_ratio.empty())
        std::printf("warm workspace / bare window (median of the pairs): first answered call %.3fx (goal 1.3x), "
                    "memory with helpers %.3fx (goal 1.1x)\n",
                    median(time_ratio), median(memory_ratio));
    std::filesystem::remove_all(root);
    return 0;
}
