// The Windows build under Wine: its unit tests, and k40ctl.exe on a COM port linked to
// k40-printer-sim's pseudo-terminal, with the same outputs, exit statuses, paper, flash and log as
// the Linux k40ctl, and its settings in the prefix's registry.
#include <gtest/gtest.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "environment.h"
#include "programs.h"
#include "wait_for.h"
#include "wine_prefix.h"

namespace k40::test {
namespace {

namespace fs = std::filesystem;

const std::string kWindowsK40ctl = std::string(K40_WINDOWS_BUILD_DIR) + "/cli/k40ctl.exe";
const std::string kWindowsTests = std::string(K40_WINDOWS_BUILD_DIR) + "/tests/tests.exe";
// COM12 is reached through the device path "\\.\COM12", COM5 by its short name.
constexpr int kComNumber = 12;
constexpr const char* kCom = "COM12";

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Windows writes its text output with CR LF line ends; compared with the Linux output as LF.
std::string lf(std::string text) {
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) {
        text.erase(at, 1);
    }
    return text;
}

// One prefix for the whole program: making one takes seconds.
WinePrefix* wine = nullptr;

class WineEnvironment : public testing::Environment {
  public:
    void SetUp() override { prefix_ = std::make_unique<WinePrefix>(); }
    void TearDown() override { prefix_.reset(); }
    WinePrefix* prefix() { return prefix_.get(); }

  private:
    std::unique_ptr<WinePrefix> prefix_;
};

// A folder for one test: "run" is the working folder of both programs (the injection log goes
// to ../Log), files given to them live there too.
class WineK40ctl : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(wine, nullptr);
        ASSERT_TRUE(wine->ready()) << wine->problem();
        root_ = make_temp_folder("k40-wine-test-");
        ASSERT_FALSE(root_.empty());
        fs::create_directories(root_ / "linux" / "run");
        fs::create_directories(root_ / "windows" / "run");
        set_env("K40_CONFIG_DIR", (root_ / "linux" / "settings").string());
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    fs::path side(bool windows) const { return root_ / (windows ? "windows" : "linux"); }

    // k40ctl of one side with @p args on @p printer; "@PORT" in them is the printer's port
    // (its pseudo-terminal for Linux, COM12 linked to it for Windows).
    ProgramResult k40ctl(bool windows, const SimProcess& printer, std::vector<std::string> args,
                         const std::string& input = "") const {
        for (std::string& arg : args) {
            if (arg == "@PORT") {
                arg = windows ? kCom : printer.device();
            }
        }
        // Each test has its own key ledger, so that a KSN one test spends is free in the next.
        // Only the default ledger is made without asking: this one is made first.
        args.insert(args.begin(), {"--ledger", "../ledger.sqlite3"});
        const std::string run = (side(windows) / "run").string();
        const fs::path ledger = side(windows) / "ledger.sqlite3";
        if (!fs::exists(ledger)) {
            const ProgramResult made =
                run_program({K40CTL_PROGRAM, "--ledger", ledger.string(), "ledger", "create"});
            EXPECT_EQ(made.status, 0) << made.err;
        }
        if (windows) {
            wine->linkPort(kComNumber, printer.device());
            ProgramResult result = wine->run(kWindowsK40ctl, args, input, run);
            result.out = lf(result.out);
            result.err = lf(result.err);
            return result;
        }
        args.insert(args.begin(), K40CTL_PROGRAM);
        return run_program(args, input, run);
    }

    // Writes @p text to the file @p name in both working folders.
    void both(const std::string& name, const std::string& text) const {
        for (bool windows : {false, true}) {
            std::ofstream(side(windows) / "run" / name, std::ios::binary) << text;
        }
    }

    fs::path root_;
};

TEST(WineUnitTests, TheWindowsUnitTestsPass) {
    ASSERT_NE(wine, nullptr);
    ASSERT_TRUE(wine->ready()) << wine->problem();
    SimProcess printer;
    ASSERT_FALSE(printer.device().empty());
    wine->linkPort(17, printer.device());
    set_env("K40_TEST_COM", "COM17");
    const ProgramResult run = wine->run(kWindowsTests, {"--gtest_brief=1"});
    unset_env("K40_TEST_COM");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("[  PASSED  ]"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("SKIPPED"), std::string::npos) << run.out;
}

TEST_F(WineK40ctl, PrintPutsTheSameBytesOnThePaper) {
    const std::vector<std::vector<std::string>> prints = {
        {"-p", "@PORT", "print", "--text", "hello"},
        {"-p", "@PORT", "print", "--command", "Initialize printer", "--text", "Total 12.50\\n",
         "--hex", "1D 56 00", "--unicode-hex", "41 00 2D 4E"},
        {"-p", "@PORT", "print", "--hex", "1B 4G"},
    };
    for (const auto& args : prints) {
        SCOPED_TRACE(args[3] + " " + args[4]);
        ProgramResult result[2];
        std::string paper[2];
        for (bool windows : {false, true}) {
            const fs::path paper_file = side(windows) / "paper.bin";
            fs::remove(paper_file);
            SimProcess printer({"--paper", paper_file.string()});
            result[windows] = k40ctl(windows, printer, args);
            EXPECT_EQ(printer.stop(), 0);
            paper[windows] = slurp(paper_file);
        }
        EXPECT_EQ(result[1].status, result[0].status) << result[1].err;
        EXPECT_EQ(result[1].out, result[0].out);
        EXPECT_EQ(result[1].err, result[0].err);
        EXPECT_EQ(paper[1], paper[0]);
    }
    EXPECT_EQ(slurp(side(true) / "paper.bin"), "") << "malformed text sends nothing";
}

TEST_F(WineK40ctl, HelloIsExactlyHelloOnThePaper) {
    const fs::path paper = side(true) / "paper.bin";
    SimProcess printer({"--paper", paper.string()});
    wine->linkPort(5, printer.device());
    const ProgramResult print =
        wine->run(kWindowsK40ctl, {"-p", "COM5", "print", "--text", "hello"});
    EXPECT_EQ(print.status, 0) << print.err;
    EXPECT_EQ(print.out, "Printed 5 bytes\r\n");
    EXPECT_EQ(printer.stop(), 0);
    EXPECT_EQ(slurp(paper), "hello");
}

TEST_F(WineK40ctl, CardReadGivesTheSameTracksAndCounters) {
    ProgramResult result[2];
    for (bool windows : {false, true}) {
        SimProcess printer;
        printer.command("swipe %B4111111111111111^DOE/JOHN^2512101?|;4111111111111111=2512101?|");
        printer.command("swipe FAIL");
        result[windows] = k40ctl(windows, printer, {"-p", "@PORT", "msr", "read", "--count", "2"});
    }
    EXPECT_EQ(result[0].status, 0) << result[0].err;
    EXPECT_EQ(result[1].status, 0) << result[1].err;
    EXPECT_EQ(result[1].out, result[0].out);
    EXPECT_NE(result[0].out.find("Number of acknowledged card swipes: 1"), std::string::npos);
}

TEST_F(WineK40ctl, DownloadWritesTheSameFlash) {
    std::string image(20000, '\0');
    for (size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<char>(i * 13 + i / 256);
    }
    both("fw.app", image);
    std::string flash[2];
    ProgramResult result[2];
    for (bool windows : {false, true}) {
        const fs::path flash_file = side(windows) / "flash.bin";
        SimProcess printer({"--flash", flash_file.string(), "--erase-time", "50"});
        result[windows] =
            k40ctl(windows, printer, {"-p", "@PORT", "--frame-size", "3000", "download", "fw.app"});
        EXPECT_EQ(printer.stop(), 0);
        flash[windows] = slurp(flash_file);
    }
    EXPECT_EQ(result[0].status, 0) << result[0].err;
    EXPECT_EQ(result[1].status, 0) << result[1].err;
    EXPECT_EQ(result[1].out, result[0].out);
    EXPECT_NE(result[1].err.find("fw.app: 20000 of 20000 bytes, "), std::string::npos)
        << result[1].err;
    ASSERT_GE(flash[1].size(), 0x8000 + image.size());
    EXPECT_EQ(flash[1].compare(0x8000, image.size(), image), 0) << "APP images at 0x80008000";
    EXPECT_TRUE(flash[1] == flash[0]) << "the whole flash as the Linux build leaves it";
}

TEST_F(WineK40ctl, KeyInjectionAndDukptCardRead) {
    both("parts.txt", "0123456789ABCDEFFEDCBA9876543210\n00000000000000000000000000000000\n");
    std::vector<ProgramResult> results[2];
    for (bool windows : {false, true}) {
        SimProcess printer;
        for (const auto& args : std::vector<std::vector<std::string>>{
                 {"-p", "@PORT", "dukpt", "inject", "--serial", "SN-1", "--ksn",
                  "FFFF9876543210E00000", "--type", "bdk", "--key-file", "parts.txt"},
                 {"-p", "@PORT", "dukpt", "enable"},
                 {"-p", "@PORT", "dukpt", "test", "--type", "bdk", "--key-file", "parts.txt"}}) {
            if (args[3] == "test") {
                printer.command(
                    "swipe %B4111111111111111^DOE/JOHN^2512101?|;4111111111111111=2512101?|");
            }
            results[windows].push_back(k40ctl(windows, printer, args));
        }
    }
    for (size_t i = 0; i < results[0].size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(results[0][i].status, 0) << results[0][i].err;
        EXPECT_EQ(results[1][i].status, 0) << results[1][i].err;
        EXPECT_EQ(results[1][i].out, results[0][i].out);
    }
    EXPECT_NE(results[1][0].out.find("Succeeded in injecting the key!"), std::string::npos);
    EXPECT_EQ(results[1][2].out,
              "Track 1: %B4111111111111111^DOE/JOHN^2512101?\n"
              "Track 2: ;4111111111111111=2512101?\nTrack 3: \n");
    // The injection log: "..\Log\YYYYMMDD.txt", the same bytes as on Linux.
    std::string logs[2];
    for (bool windows : {false, true}) {
        for (const auto& entry : fs::directory_iterator(side(windows) / "Log")) {
            logs[windows] += slurp(entry.path());
        }
    }
    EXPECT_EQ(logs[1], "Device Serial Number            KSN\nSN-1        FFFF9876543210E00000\n");
    EXPECT_EQ(logs[1], logs[0]);
}

// The lines of the section [Software\\K40DeviceManager] of user.reg, without its time stamps.
std::string store_section(const std::string& registry) {
    const std::string header = "[Software\\\\K40DeviceManager]";
    const size_t at = registry.find(header);
    if (at == std::string::npos) {
        return "";
    }
    const size_t begin = registry.find('\n', at) + 1;
    const size_t end = registry.find("\n\n", begin);
    std::string section;
    std::string line;
    std::istringstream lines(registry.substr(begin, end - begin));
    while (std::getline(lines, line)) {
        if (!line.empty() && line[0] != '#') {
            section += line + "\n";
        }
    }
    return section;
}

TEST_F(WineK40ctl, SettingsAreTheUsersRegistryValues) {
    wine->run("reg", {"delete", "HKCU\\Software\\K40DeviceManager", "/f"});
    // The prefix's desktop was started without a display: a new server starts it again from the
    // window's process, on the X display.
    ASSERT_TRUE(wine->restartServer());
    const fs::path paper = side(true) / "paper.bin";
    {
        SimProcess printer({"--paper", paper.string()});
        EXPECT_EQ(k40ctl(true, printer, {"-p", "@PORT", "print", "--text", "first"}).status, 0);
    }
    ASSERT_TRUE(wine->restartServer());  // the server writes user.reg when it ends
    EXPECT_EQ(store_section(wine->userRegistry()),
              "\"BAUD\"=dword:0001c200\n"
              "\"COM\"=dword:000000ff\n"
              "\"FRAMESIZE\"=dword:00000dac\n"
              "\"TIMEOUT\"=dword:000000f0\n");

    // COM 4 is COM5: without --port the stored port is used.
    ASSERT_EQ(wine->run("reg", {"add", "HKCU\\Software\\K40DeviceManager", "/v", "COM", "/t",
                                "REG_DWORD", "/d", "4", "/f"})
                  .status,
              0);
    SimProcess printer({"--paper", paper.string()});
    wine->linkPort(5, printer.device());
    const ProgramResult stored = wine->run(kWindowsK40ctl, {"print", "--text", "stored"});
    EXPECT_EQ(stored.status, 0) << stored.err;
    EXPECT_EQ(printer.stop(), 0);
    EXPECT_EQ(slurp(paper), "firststored");
}

TEST_F(WineK40ctl, PortsListsTheComPortsPresent) {
    SimProcess printer;
    ASSERT_TRUE(wine->registerPort(8, printer.device()));
    ASSERT_TRUE(wine->registerPort(60, printer.device()));
    const ProgramResult ports = wine->run(kWindowsK40ctl, {"ports"});
    EXPECT_EQ(ports.status, 0) << ports.err;
    EXPECT_NE(ports.out.find("COM8\r\n"), std::string::npos) << ports.out;
    // Above COM50 too by the name the system gives it, and it opens by that name.
    EXPECT_NE(ports.out.find("COM60\r\n"), std::string::npos) << ports.out;
    EXPECT_EQ(ports.out.find("\\\\.\\"), std::string::npos) << ports.out;
    EXPECT_EQ(wine->run(kWindowsK40ctl, {"-p", "COM60", "print", "--text", "x"}).status, 0);
    const ProgramResult json = wine->run(kWindowsK40ctl, {"ports", "--json"});
    EXPECT_NE(json.out.find("{\"path\":\"COM8\",\"description\":\"\"}"), std::string::npos)
        << json.out;
}

// Text with CR LF line ends, as a Windows program must write the Linux program's text.
std::string crlf(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            out += '\r';
        }
        out += text[i];
    }
    return out;
}

// The picture's command text (lines that end in CR LF already) and the trace stream: the Linux
// text byte for byte with CR LF line ends, never CR CR LF. The picture is named by an absolute
// path starting with "/" (Wine's drive Z:), which must be a file name, not an option.
TEST_F(WineK40ctl, ImageTextAndTraceEndTheirLinesInCrLf) {
    const std::string bmp = std::string(K40_TEST_DATA_DIR) + "/bmp/pic16x2.bmp";
    const ProgramResult linux_text = run_program({K40CTL_PROGRAM, "image-cmd", bmp});
    ASSERT_EQ(linux_text.status, 0) << linux_text.err;
    ASSERT_NE(linux_text.out.find("\r\n"), std::string::npos) << "the text's own line ends";
    const ProgramResult text = wine->run(kWindowsK40ctl, {"image-cmd", bmp});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out, crlf(linux_text.out));

    const ProgramResult linux_traced =
        run_program({K40CTL_PROGRAM, "--trace", "image-cmd", bmp, "--margin", "400"});
    const ProgramResult traced =
        wine->run(kWindowsK40ctl, {"--trace", "image-cmd", bmp, "--margin", "400"});
    EXPECT_EQ(traced.status, linux_traced.status);
    EXPECT_NE(traced.err.find("LeftMargin not valid\r\n"), std::string::npos) << traced.err;
    EXPECT_EQ(traced.err.find("\r\r"), std::string::npos) << traced.err;
    // From start-up's first trace line on (the configuration file's place differs).
    const std::string windows_lines = lf(traced.err);
    const std::string linux_lines = lf(linux_traced.err);
    EXPECT_EQ(windows_lines.substr(std::min(windows_lines.find("0:startup"), windows_lines.size())),
              linux_lines.substr(std::min(linux_lines.find("0:startup"), linux_lines.size())));
}

// The command line is read as Unicode: text the ANSI code page (here 1252) cannot hold reaches
// the paper as UTF-8 with --text, and is refused with --native (nothing sent); text it can hold
// is converted by --native as on Linux.
TEST_F(WineK40ctl, UnicodeArgumentsReachThePaperOrAreRefused) {
    const fs::path paper = side(true) / "paper.bin";
    const struct {
        std::vector<std::string> args;
        int status;
        std::string paper;
    } cases[] = {
        {{"--text", "\u4E2D\u6587"}, 0, "\u4E2D\u6587"},
        {{"--native", "Gr\u00FC\u00DFe \u20AC"}, 0, "Gr\u00FC\u00DFe \u20AC"},
        {{"--native", "\u4E2D\u6587"}, 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        fs::remove(paper);
        SimProcess printer({"--paper", paper.string()});
        wine->linkPort(5, printer.device());
        std::vector<std::string> args = {"-p", "COM5", "print"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramResult print = wine->run(kWindowsK40ctl, args);
        EXPECT_EQ(print.status, c.status) << print.err;
        EXPECT_EQ(printer.stop(), 0);
        EXPECT_EQ(slurp(paper), c.paper);
        if (c.status == 2) {
            EXPECT_NE(print.err.find("the ANSI code page (1252) cannot hold"), std::string::npos)
                << print.err;
        }
    }
}

// A folder named in accents (in the ANSI code page 1252) and one in Chinese (outside it): a
// firmware file downloads from each, and a log folder chosen in each is kept in the registry as
// named, so that the next run (after a restart of Wine) writes the injection log there.
TEST_F(WineK40ctl, FoldersNamedOutsideAsciiWorkEndToEnd) {
    const std::string image(3000, '\x5A');
    std::ofstream(side(true) / "run" / "parts.txt", std::ios::binary)
        << "0123456789ABCDEFFEDCBA9876543210\n00000000000000000000000000000000\n";
    // The other tests write their logs to ..\Log: the stored folder goes when this test ends.
    struct ForgetLogFolder {
        ~ForgetLogFolder() { wine->run(kWindowsK40ctl, {"settings", "--log-dir", ""}); }
    } forget;
    const std::pair<std::string, std::string> cases[] = {
        {"\u00DCn\u00EFcode", "FFFF9876543210E00000"},
        {"\u4E2D\u6587", "FFFF9876543211000000"},  // the next device: a KSN not yet spent
    };
    for (const auto& [folder, ksn] : cases) {
        SCOPED_TRACE(folder);
        const fs::path dir = side(true) / "run" / folder;
        fs::create_directories(dir);
        std::ofstream(dir / "fw.app", std::ios::binary) << image;
        const fs::path flash_file = side(true) / (folder + ".bin");
        {
            SimProcess printer({"--flash", flash_file.string(), "--erase-time", "50"});
            const ProgramResult download =
                k40ctl(true, printer, {"-p", "@PORT", "download", folder + "\\fw.app"});
            EXPECT_EQ(download.status, 0) << download.err;
            EXPECT_EQ(printer.stop(), 0);
        }
        const std::string flash = slurp(flash_file);
        EXPECT_TRUE(flash.size() >= 0x8000 + image.size() &&
                    flash.compare(0x8000, image.size(), image) == 0)
            << "the file's bytes in the flash";

        const ProgramResult stored = wine->run(kWindowsK40ctl, {"settings", "--log-dir", folder},
                                               "", (side(true) / "run").string());
        EXPECT_EQ(stored.status, 0) << stored.err;
        ASSERT_TRUE(wine->restartServer());
        SimProcess printer;
        const ProgramResult injected =
            k40ctl(true, printer,
                   {"-p", "@PORT", "dukpt", "inject", "--serial", "SN-1", "--ksn", ksn, "--type",
                    "bdk", "--key-file", "parts.txt"});
        EXPECT_EQ(injected.status, 0) << injected.err;
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 3)
            << "the day's injection log and its lock file beside fw.app";
        EXPECT_TRUE(fs::exists(dir / "k40-injection.lock"));
    }
    // parts.txt and the two folders: no second, misspelt folder beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(side(true) / "run"), {}), 3);
}

// The programs carry their icon, version information and manifest.
TEST(WinePrograms, CarryIconVersionAndManifest) {
    std::vector<fs::path> programs = {kWindowsK40ctl};
    if (const fs::path window = fs::path(K40_WINDOWS_BUILD_DIR) / "gui" / "k40-device-manager.exe";
        fs::exists(window)) {
        programs.push_back(window);
    }
    std::u16string version;
    for (const char c : std::string(K40_VERSION)) {
        version += static_cast<char16_t>(c);
    }
    const std::u16string key = u"ProductVersion";
    const std::string utf16_version(reinterpret_cast<const char*>(version.data()),
                                    version.size() * 2);
    const std::string utf16_key(reinterpret_cast<const char*>(key.data()), key.size() * 2);
    const std::string icon = slurp(K40_ICON_FILE);
    ASSERT_FALSE(icon.empty());
    for (const fs::path& program : programs) {
        SCOPED_TRACE(program.filename().string());
        const std::string bytes = slurp(program);
        const size_t at = bytes.find(utf16_key);
        ASSERT_NE(at, std::string::npos) << "version information";
        EXPECT_NE(bytes.find(utf16_version, at), std::string::npos) << "the project's version";
        EXPECT_NE(bytes.find(icon), std::string::npos) << "the product's icon";
        EXPECT_NE(bytes.find("<dpiAwareness"), std::string::npos) << "the manifest";
        EXPECT_NE(bytes.find("<longPathAware"), std::string::npos) << "the manifest";
    }
}

// COM10 and above are opened by their device path, but named as the user typed them.
TEST_F(WineK40ctl, PortsAboveCom9AreNamedAsTyped) {
    const ProgramResult missing =
        wine->run(kWindowsK40ctl, {"-p", "COM43", "print", "--text", "x"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("k40ctl: COM43:"), std::string::npos) << missing.err;
    EXPECT_EQ(missing.err.find("\\\\.\\"), std::string::npos) << missing.err;
}

TEST_F(WineK40ctl, HelpNamesComPortsAndOffersNoSimulator) {
    const ProgramResult help = wine->run(kWindowsK40ctl, {"dukpt", "inject", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("k40ctl -p COM5 dukpt inject"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("else ..\\Log\\ where"), std::string::npos) << help.out;
    EXPECT_EQ(help.out.find("--simulate"), std::string::npos) << help.out;
    EXPECT_EQ(help.out.find("/dev/"), std::string::npos) << help.out;
    EXPECT_EQ(wine->run(kWindowsK40ctl, {"--simulate", "ports"}).status, 2);
}

// The installer made by scripts/build-windows.sh: installed silently under Program Files with
// its Start menu entry, the installed programs run, and the uninstaller removes everything.
TEST(WineInstaller, InstallsRunsAndUninstallsSilently) {
    ASSERT_NE(wine, nullptr);
    ASSERT_TRUE(wine->ready()) << wine->problem();
    const fs::path setup = fs::path(K40_WINDOWS_BUILD_DIR) /
                           (std::string("k40-device-manager-") + K40_VERSION + "-setup.exe");
    ASSERT_TRUE(fs::exists(setup)) << setup << ": scripts/build-windows.sh makes it (makensis)";
    const ProgramResult installed = wine->run(setup.string(), {"/S"});
    EXPECT_EQ(installed.status, 0) << installed.err;
    const fs::path folder = wine->path() / "drive_c" / "Program Files" / "K40 Device Manager";
    const fs::path menu = wine->path() / "drive_c" / "ProgramData" / "Microsoft" / "Windows" /
                          "Start Menu" / "Programs" / "K40 Device Manager";
    ASSERT_TRUE(fs::exists(folder / "k40ctl.exe")) << folder;
    EXPECT_TRUE(fs::exists(folder / "uninstall.exe"));
    EXPECT_TRUE(fs::exists(menu / "Uninstall K40 Device Manager.lnk")) << menu;
    std::vector<std::string> programs = {"k40ctl.exe"};
    if (fs::exists(fs::path(K40_WINDOWS_BUILD_DIR) / "gui" / "k40-device-manager.exe")) {
        programs.push_back("k40-device-manager.exe");
        EXPECT_TRUE(fs::exists(menu / "K40 Device Manager.lnk")) << menu;
        EXPECT_TRUE(fs::exists(menu / "K40 Station.lnk")) << menu;
    }
    for (const std::string& program : programs) {
        SCOPED_TRACE(program);
        ASSERT_TRUE(fs::exists(folder / program));
        const ProgramResult version = wine->run((folder / program).string(), {"--version"});
        EXPECT_EQ(version.status, 0) << version.err;
        EXPECT_NE(version.out.find(K40_VERSION), std::string::npos) << version.out;
    }
    // "Apps & features" names the publisher and the size.
    const std::string kUninstallKey =
        "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\K40DeviceManager";
    const ProgramResult entry = wine->run("reg", {"query", kUninstallKey});
    EXPECT_NE(entry.out.find("Publisher    REG_SZ    Corvane"), std::string::npos) << entry.out;
    const size_t size_at = entry.out.find("EstimatedSize    REG_DWORD    0x");
    ASSERT_NE(size_at, std::string::npos) << entry.out;
    const unsigned long kib = std::stoul(entry.out.substr(size_at + 32), nullptr, 16);
    EXPECT_GT(kib, 500u) << "the installed programs' size in KiB";

    const ProgramResult removed = wine->run((folder / "uninstall.exe").string(), {"/S"});
    EXPECT_EQ(removed.status, 0) << removed.err;
    // The uninstaller goes on from a copy of itself in the temporary folder: wait until what it
    // removes is gone (the Start menu folder comes after the program folder).
    wait_for([&] { return !fs::exists(folder / "uninstall.exe") && !fs::exists(menu); },
             std::chrono::seconds(120), std::chrono::milliseconds(200));
    for (const std::string& program : programs) {
        EXPECT_FALSE(fs::exists(folder / program)) << program;
    }
    EXPECT_FALSE(fs::exists(folder / "uninstall.exe"));
    EXPECT_FALSE(fs::exists(menu)) << "the Start menu entry is removed";
    const ProgramResult key = wine->run("reg", {"query", kUninstallKey});
    EXPECT_NE(key.status, 0) << "the entry in the list of installed programs is removed";
}

#ifdef K40_WINDOW_PORT_TEST
// A display for the window under Wine: K40_WINE_DISPLAY's number, else an Xvfb of its own on the
// first free number from 90.
class Display {
  public:
    Display() {
        if (const char* given = std::getenv("K40_WINE_DISPLAY"); given != nullptr && *given) {
            name_ = std::string(":") + given;
            return;
        }
        for (int n = 90; n < 200 && name_.empty(); ++n) {
            const std::string number = std::to_string(n);
            if (fs::exists("/tmp/.X" + number + "-lock") ||
                fs::exists("/tmp/.X11-unix/X" + number)) {
                continue;
            }
            xvfb_ = std::make_unique<RunningProgram>(std::vector<std::string>{
                K40_XVFB, ":" + number, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
            const bool started =
                wait_for([&number] { return fs::exists("/tmp/.X11-unix/X" + number); },
                         std::chrono::seconds(60), std::chrono::milliseconds(100));
            if (started) {
                name_ = ":" + number;
            } else {
                xvfb_.reset();
            }
        }
    }
    ~Display() {
        if (xvfb_ != nullptr) {
            xvfb_->signal(SIGTERM);
            xvfb_->wait();
        }
    }
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;
    /// "" when there is none.
    const std::string& name() const { return name_; }

  private:
    std::string name_;
    std::unique_ptr<RunningProgram> xvfb_;
};

// The window on a named port: the Linux one offscreen on the simulator's pseudo-terminal, then the
// Windows one with the windows platform plugin on a COM port linked to another simulator: the same
// paper, the same flash.
TEST_F(WineK40ctl, TheWindowOnAComPortPrintsAndDownloadsAsOnLinux) {
    ProgramResult result[2];
    std::string paper[2];
    std::string flash[2];
    std::string resource[2];
    std::string commands[2];
    const auto run_side =
        [&](bool windows,
            const std::function<ProgramResult(const SimProcess&, const std::string&)>& run) {
            const fs::path paper_file = side(windows) / "paper.bin";
            const fs::path flash_file = side(windows) / "flash.bin";
            SimProcess printer({"--paper", paper_file.string(), "--flash", flash_file.string(),
                                "--erase-time", "50"});
            ASSERT_FALSE(printer.device().empty());
            result[windows] = run(printer, (side(windows) / "run").string());
            EXPECT_EQ(printer.stop(), 0);
            paper[windows] = slurp(paper_file);
            flash[windows] = slurp(flash_file);
            resource[windows] = slurp(side(windows) / "run" / "res.ap2");
            commands[windows] = slurp(side(windows) / "run" / "img-cmd.txt");
        };
    run_side(false, [&](const SimProcess& printer, const std::string& run) {
        return run_program(
            {"/usr/bin/env", "QT_QPA_PLATFORM=offscreen", "LC_ALL=C.UTF-8",
             "K40_TEST_PORT=" + printer.device(),
             "K40_CONFIG_DIR=" + (side(false) / "settings").string(), K40_WINDOW_PORT_TEST},
            "", run);
    });
    EXPECT_EQ(result[0].status, 0) << result[0].out << result[0].err;
    const std::string text_printed =
        "\x1B@Hello\r\nWorld"
        "Gr\u00FC\u00DFe \u20AC";
    EXPECT_EQ(paper[0].substr(0, text_printed.size()), text_printed);
    EXPECT_GT(paper[0].size(), text_printed.size() + 40 * 12) << "the picture follows the text";
    ASSERT_GE(flash[0].size(), 0x8000u + 20000u);
    ASSERT_GT(resource[0].size(), 32u);
    ASSERT_FALSE(commands[0].empty());

    const std::string exe =
        std::string(K40_WINDOWS_BUILD_DIR) + "/tests/window_port/window_port_test.exe";
    if (!fs::exists(exe)) {
        GTEST_SKIP() << "the Windows build has no window: Qt for Windows is not built "
                        "(scripts/build-qt-windows.sh)";
    }
    Display display;
    ASSERT_FALSE(display.name().empty()) << "no X display for Wine (Xvfb)";
    wine->run("reg", {"delete", "HKCU\\Software\\K40DeviceManager", "/f"});
    // The prefix's desktop was started without a display: a new server starts it again from the
    // window's process, on the X display.
    ASSERT_TRUE(wine->restartServer());
    const std::string qt =
        WinePrefix::windowsPath(fs::path(K40_WINDOWS_BUILD_DIR) / "k40-device-manager");
    run_side(true, [&](const SimProcess& printer, const std::string& run) {
        wine->linkPort(kComNumber, printer.device());
        return wine->run(exe, {}, "", run,
                         {"DISPLAY=" + display.name(), "WINEPATH=" + qt, "QT_PLUGIN_PATH=" + qt,
                          "QT_QPA_PLATFORM=windows", std::string("K40_TEST_PORT=") + kCom});
    });
    EXPECT_EQ(result[1].status, 0) << result[1].out << result[1].err;
    EXPECT_EQ(paper[1], paper[0]);
    EXPECT_TRUE(flash[1] == flash[0]) << "the whole flash as the Linux window leaves it";
    EXPECT_TRUE(resource[1] == resource[0]) << "IMG_RES writes the same resource file";
    EXPECT_EQ(commands[1], commands[0]) << "IMG_CMD shows the same command text";
}
#endif

}  // namespace
}  // namespace k40::test

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    auto* environment = new k40::test::WineEnvironment;
    testing::AddGlobalTestEnvironment(environment);
    // The environment is set up by RUN_ALL_TESTS; the tests reach the prefix through this.
    struct Hook : testing::EmptyTestEventListener {
        explicit Hook(k40::test::WineEnvironment* e) : env(e) {}
        void OnEnvironmentsSetUpEnd(const testing::UnitTest&) override {
            k40::test::wine = env->prefix();
        }
        k40::test::WineEnvironment* env;
    };
    testing::UnitTest::GetInstance()->listeners().Append(new Hook(environment));
    return RUN_ALL_TESTS();
}
