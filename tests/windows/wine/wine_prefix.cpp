#include "wine_prefix.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "environment.h"

namespace k40::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTimeLimit = "120";      // seconds for one program
constexpr const char* kBootTimeLimit = "300";  // seconds for making the prefix
constexpr const char* kKillAfter = "10";       // seconds between TERM and KILL

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs @p argv with its standard streams in files of its own rather than pipes: a Wine process
// may leave helpers behind (the server) that would hold a pipe open, and the test would wait for
// them; they keep their own file, never the next program's.
ProgramResult run_with_files(const fs::path& folder, const std::vector<std::string>& argv,
                             const std::string& input, const std::string& directory) {
    static int runs = 0;
    const std::string n = std::to_string(++runs);
    const fs::path in = folder / ("stdin" + n);
    const fs::path out = folder / ("stdout" + n);
    const fs::path err = folder / ("stderr" + n);
    std::ofstream(in, std::ios::binary) << input;
    std::vector<std::string> shell = {"/bin/sh",
                                      "-c",
                                      "in=$1 out=$2 err=$3; shift 3; "
                                      "exec \"$@\" <\"$in\" >\"$out\" 2>\"$err\"",
                                      "sh",
                                      in.string(),
                                      out.string(),
                                      err.string()};
    shell.insert(shell.end(), argv.begin(), argv.end());
    ProgramResult result = run_program(shell, "", directory);
    result.out = slurp(out);
    result.err = slurp(err);
    std::error_code ignored;
    for (const fs::path& file : {in, out, err}) {
        fs::remove(file, ignored);
    }
    return result;
}

}  // namespace

WinePrefix::WinePrefix() {
    root_ = make_temp_folder("k40-wine-");
    if (root_.empty()) {
        problem_ = "no temporary folder";
        return;
    }
    prefix_ = root_ / "prefix";
    // The prefix is private; nothing may wait for a display or offer to install Mono or Gecko.
    set_env("WINEPREFIX", prefix_.string());
    set_env("WINEDEBUG", "-all");
    set_env("WINEDLLOVERRIDES", "mscoree,mshtml=");
    unset_env("DISPLAY");
    unset_env("WAYLAND_DISPLAY");
    const ProgramResult boot = run_with_files(
        root_, {K40_TIMEOUT, "-k", kKillAfter, kBootTimeLimit, K40_WINE, "wineboot", "-i"}, "", "");
    if (boot.status != 0 || !fs::exists(prefix_ / "drive_c")) {
        problem_ = "wineboot -i failed (" + std::to_string(boot.status) + "): " + boot.err;
        return;
    }
    ready_ = server("-w").status == 0 && server("-p").status == 0;
    if (!ready_) {
        problem_ = "the Wine server did not start";
    }
}

WinePrefix::~WinePrefix() {
    if (!root_.empty()) {
        server("-k");
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
}

ProgramResult WinePrefix::server(const std::string& option) const {
    return run_with_files(
        root_, {K40_TIMEOUT, "-k", kKillAfter, kTimeLimit, K40_WINESERVER, option}, "", "");
}

void WinePrefix::linkPort(int n, const std::string& device) const {
    const fs::path link = prefix_ / "dosdevices" / ("com" + std::to_string(n));
    std::error_code ignored;
    fs::remove(link, ignored);
    fs::create_symlink(device, link);
}

bool WinePrefix::registerPort(int n, const std::string& device) {
    const ProgramResult added = run("reg", {"add", "HKLM\\Software\\Wine\\Ports", "/v",
                                            "COM" + std::to_string(n), "/d", device, "/f"});
    return added.status == 0 && restartServer();
}

ProgramResult WinePrefix::run(const std::string& exe, const std::vector<std::string>& args,
                              const std::string& input, const std::string& folder,
                              const std::vector<std::string>& environment) const {
    // Wine reads the Unix arguments in the locale's character set: UTF-8, so that every
    // character reaches the program (the ANSI code page stays Wine's default, 1252).
    std::vector<std::string> argv = {K40_TIMEOUT, "-k",  kKillAfter,
                                     kTimeLimit,  "env", "LC_ALL=C.UTF-8"};
    argv.insert(argv.end(), environment.begin(), environment.end());
    argv.push_back(K40_WINE);
    argv.push_back(exe);
    argv.insert(argv.end(), args.begin(), args.end());
    return run_with_files(root_, argv, input, folder);
}

bool WinePrefix::restartServer() {
    return server("-k").status == 0 && server("-w").status == 0 && server("-p").status == 0;
}

std::string WinePrefix::windowsPath(const fs::path& path) {
    std::string text = "Z:" + fs::absolute(path).lexically_normal().string();
    for (char& c : text) {
        if (c == '/') {
            c = '\\';
        }
    }
    return text;
}

std::string WinePrefix::userRegistry() const {
    return slurp(prefix_ / "user.reg");
}

}  // namespace k40::test
