// The station's job (a 256 KiB firmware, a font, a resource file of three pictures, an injection
// and a test print) run by k40ctl station run on 1, 4, 16 and 64 simulated printers paced at
// 115200 baud: the wall time against one printer's, the CPU time of k40ctl and its workers per
// second of wall time, and that of the supervisor alone (the k40ctl process, without its
// workers), in percent of one core. Goals: 4 printers at most 1.15 times one, 64 at most 1.1
// times on a machine with a core for every few printers; the supervisor within a quarter of a
// core.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "key_ledger.h"
#include "printer_sim.h"

namespace {

using namespace k40;
namespace fs = std::filesystem;

constexpr int32_t kBaud = 115200;

// A 1-bit BMP of @p width x @p height with a diagonal stripe.
std::string bmp(int width, int height) {
    const int rowBytes = ((width + 31) / 32) * 4;
    const int imageSize = rowBytes * height;
    const int offset = 14 + 40 + 8;
    std::string file(static_cast<size_t>(offset + imageSize), '\0');
    auto put32 = [&file](size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            file[at + static_cast<size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
        }
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, static_cast<uint32_t>(file.size()));
    put32(10, offset);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    file[26] = 1;  // planes
    file[28] = 1;  // bits per pixel
    put32(34, static_cast<uint32_t>(imageSize));
    put32(58, 0x00FFFFFF);  // palette: 0 black, 1 white
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if ((x + y) % 16 >= 4) {
                const size_t at = static_cast<size_t>(offset + y * rowBytes + x / 8);
                file[at] = static_cast<char>(file[at] | (0x80 >> (x % 8)));
            }
        }
    }
    return file;
}

// The job's folder, made once.
std::string make_job(const fs::path& folder) {
    fs::create_directories(folder);
    std::string firmware(256 * 1024, '\0');
    for (size_t i = 0; i < firmware.size(); ++i) {
        firmware[i] = static_cast<char>(i * 31 + 7);
    }
    std::ofstream(folder / "fw.app", std::ios::binary) << firmware;
    std::ofstream(folder / "font.fon", std::ios::binary) << std::string(32 * 1024, '\x5A');
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"}) {
        std::ofstream(folder / name, std::ios::binary) << bmp(384, 96);
    }
    std::ofstream(folder / "keys.txt")
        << "11111111111111111111111111111111\n1032547698BADCFEEFCDAB8967452301\n";
    fs::permissions(folder / "keys.txt", fs::perms::owner_read | fs::perms::owner_write);
    const fs::path job = folder / "bench.toml";
    std::ofstream(job) << "[[step]]\ndownload = [\"fw.app\", \"font.fon\"]\n\n"
                          "[[step]]\nresources = { pictures = [\"a.bmp\", \"b.bmp\", \"c.bmp\"], "
                          "form = \"new\", name = \"logos.ap2\" }\n\n"
                          "[[step]]\ninject = { type = \"bdk\", key-file = \"keys.txt\", "
                          "ksn = \"FFFF9876543210E00000\" }\n\n"
                          "[[step]]\nprint = { text = \"Station test\\n\" }\n";
    return job.string();
}

double children_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The CPU seconds of process @p pid itself, not its children: it has ended and is not yet reaped
// (its /proc entry still there).
double own_cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream fields(stat.substr(close + 2));
    std::string skipped;
    for (int field = 3; field < 14; ++field) {  // state .. cmajflt
        fields >> skipped;
    }
    unsigned long long user = 0, system = 0;
    fields >> user >> system;
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct StationRun {
    int status = -1;
    double supervisorCpu = 0;  ///< the k40ctl process's own CPU seconds
};

// Runs k40ctl station run on the ports, its error stream into @p errors; @return its exit status
// and its own CPU time.
StationRun run_station(const std::string& job, const std::vector<std::string>& ports,
                       const std::string& errors) {
    // Each printer's serial number given ahead, as a production run gives them.
    const std::string serials = (fs::path(job).parent_path() / "serials.txt").string();
    std::ofstream list(serials);
    std::vector<std::string> words{K40CTL_PROGRAM, "station",   "run",  job,
                                   "-y",           "--serials", serials};
    for (size_t i = 0; i < ports.size(); ++i) {
        words.insert(words.end(), {"--port", ports[i]});
        list << ports[i] << " BENCH-" << i + 1 << "\n";
    }
    list.close();
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen(errors.c_str(), "w", stderr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    StationRun run;
    siginfo_t ended{};
    if (waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT) == 0) {
        run.supervisorCpu = own_cpu_seconds(pid);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

double g_oneSeconds = 0;  // the time of one printer, for the ratio

void BM_StationJob(benchmark::State& state) {
    const fs::path folder =
        fs::temp_directory_path() / ("k40-station-bench-" + std::to_string(getpid()));
    const std::string job = make_job(folder);
    setenv("K40_CONFIG_DIR", (folder / "settings").c_str(), 1);
    setenv("K40_LOG_DIR", (folder / "Log").c_str(), 1);
    const int printers = static_cast<int>(state.range(0));
    double wall = 0, cpu = 0, supervisorCpu = 0;
    int runs = 0;
    for (auto _ : state) {
        // A fresh ledger each run, so that every run spends the same KSNs.
        const fs::path ledgerFile = folder / ("ledger" + std::to_string(runs) + ".sqlite3");
        setenv("K40_LEDGER", ledgerFile.c_str(), 1);
        if (const ledger::OpenedLedger made =
                ledger::open_ledger(ledgerFile.string(), ledger::LedgerOpening::Create);
            !made.status.ok()) {
            state.SkipWithError(made.status.message.c_str());
            return;
        }
        std::vector<std::unique_ptr<sim::PrinterSim>> sims;
        std::vector<std::string> ports;
        for (int i = 0; i < printers; ++i) {
            sim::SimOptions options;
            options.paceBaud = kBaud;
            sims.push_back(std::make_unique<sim::PrinterSim>(options));
            std::string error;
            if (!sims.back()->start(error)) {
                state.SkipWithError(error.c_str());
                return;
            }
            ports.push_back(sims.back()->devicePath());
        }
        const double cpuBefore = children_cpu_seconds();
        const auto start = std::chrono::steady_clock::now();
        const std::string errors = (folder / "station.err").string();
        const StationRun run = run_station(job, ports, errors);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        if (run.status != 0) {
            std::ifstream in(errors);
            const std::string said((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
            state.SkipWithError(("a printer did not pass: " + said).c_str());
            return;
        }
        wall += seconds;
        cpu += children_cpu_seconds() - cpuBefore;
        supervisorCpu += run.supervisorCpu;
        ++runs;
    }
    const double mean = wall / runs;
    if (printers == 1) {
        g_oneSeconds = mean;
    }
    state.counters["seconds"] = mean;
    state.counters["ratio_to_one"] = g_oneSeconds > 0 ? mean / g_oneSeconds : 0;
    state.counters["cpu_percent_of_core"] = 100.0 * cpu / wall;
    state.counters["supervisor_cpu_percent_of_core"] = 100.0 * supervisorCpu / wall;
    fs::remove_all(folder);
}
BENCHMARK(BM_StationJob)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Arg(64)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
