// k40ctl dukpt against a separate simulated printer: injection with its log record and next KSN,
// the encryption switch, the test read, check values, and no key material anywhere.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "programs.h"

namespace k40::test {
namespace {

namespace fs = std::filesystem;

// Runs the k40ctl program as a separate process, mostly against a simulated printer, and judges it
// by exit status, output text and the files it leaves behind. The fixture gives each test its own
// folder, settings and key ledger through environment variables set in the test process, so they
// must be set before the program is started. Key parts go in through files, a pipe or standard
// input, and injection records come back through logText(). The k40ctl() helper also gathers what
// each of its runs prints, which the last test searches for key material.
constexpr const char* kBdk = "0123456789ABCDEFFEDCBA9876543210";
constexpr const char* kIpek = "6AC292FAA1315B4D858AB3A3D7D5933A";
// Twenty hex digits, ten bytes. In DUKPT the low 21 bits are the transaction counter, and here
// they are zero (E00000 is 1110 followed by twenty zero bits). The next device is therefore 200000
// hex further on: 10E00000 becomes 11000000 in the last eight digits.
constexpr const char* kKsn = "FFFF9876543210E00000";

// Reads to the end of the stream instead of asking for a size, which also suits /proc files, whose
// reported size is zero. A file that cannot be opened gives an empty string and no error.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string lower(std::string text) {
    // The parameter is unsigned char because std::tolower is undefined for negative values other
    // than EOF, which a plain char can hold.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A folder of its own: the key file, the run folder (the log goes to ../Log) and the settings.
class DukptCommands : public testing::Test {
  protected:
    void SetUp() override {
        // Process id and test name together keep test processes that run at the same time out of
        // each other's folders.
        root_ = fs::path(testing::TempDir()) /
                ("k40ctl-dukpt-" + std::to_string(getpid()) + "-" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a folder left by an earlier run may still be here with its
        // log and ledger.
        fs::remove_all(root_);
        fs::create_directories(root_ / "run");
        setenv("K40_CONFIG_DIR", (root_ / "settings").c_str(), 1);
        setenv("K40_LEDGER", (root_ / "key-ledger.sqlite3").c_str(), 1);
        // A value inherited from the caller's shell would take precedence over ../Log, and
        // logText() would then find nothing.
        unsetenv("K40_LOG_DIR");
        // Comes after the setenv calls, because the new ledger has to be the one K40_LEDGER names.
        ASSERT_EQ(k40ctl({"ledger", "create"}).status, 0);
    }
    void TearDown() override { fs::remove_all(root_); }

    // Writes one key part per line and returns the path. The counter gives each call a new file
    // (parts1.txt, parts2.txt), so several files can be prepared side by side in one table of
    // cases. The temporary stream closes at the end of its statement, so the text is on disk
    // before the path is returned. The parts are not checked, which lets tests write malformed
    // ones.
    std::string keyFile(const std::string& part1, const std::string& part2) {
        const fs::path file = root_ / ("parts" + std::to_string(++keyFiles_) + ".txt");
        std::ofstream(file) << part1 << "\n" << part2 << "\n";
        return file.string();
    }
    // Runs the program in root_/run, which makes its ../Log the folder that logText() reads. Tests
    // that call run_program or RunningProgram directly add nothing to everything_.
    ProgramResult k40ctl(std::vector<std::string> args, const std::string& input = "") {
        args.insert(args.begin(), K40CTL_PROGRAM);
        const ProgramResult result = run_program(args, input, (root_ / "run").string());
        everything_ += result.out + result.err;
        return result;
    }
    // Joins whatever files the log folder holds, so tests need not know the name of the day's
    // file. A missing folder gives an empty string, the same as a folder without text.
    std::string logText() {
        std::string text;
        if (fs::exists(root_ / "Log")) {
            for (const auto& entry : fs::directory_iterator(root_ / "Log")) {
                text += slurp(entry.path());
            }
        }
        return text;
    }

    fs::path root_;
    int keyFiles_ = 0;
    std::string everything_;  // every output of every run
};

TEST_F(DukptCommands, InjectEnableAndTestReadEndToEnd) {
    for (const auto& [type, part1] : {std::pair{"ipek", kIpek}, std::pair{"bdk", kBdk}}) {
        SCOPED_TRACE(type);
        // The BDK gives this very IPEK for the KSN: one ledger would keep it to one printer, so
        // each run is a bench with a ledger of its own.
        setenv("K40_LEDGER", (root_ / (std::string(type) + "-ledger.sqlite3")).c_str(), 1);
        // SetUp's ledger is no longer the one in use once K40_LEDGER has changed, so the new one
        // must be created too.
        ASSERT_EQ(k40ctl({"ledger", "create"}).status, 0);
        SimProcess printer;
        const std::string keys = keyFile(part1, std::string(32, '0'));
        const ProgramResult injected =
            k40ctl({"-p", printer.device(), "dukpt", "inject", "--serial", "SN-1", "--ksn", kKsn,
                    "--type", type, "--key-file", keys});
        ASSERT_EQ(injected.status, 0) << injected.err;
        // The counter field stays zero and the device part goes up by one: 10E00000 + 200000 =
        // 11000000.
        EXPECT_NE(
            injected.out.find("Succeeded in injecting the key!\nNext KSN: FFFF9876543211000000\n"),
            std::string::npos)
            << injected.out;
        EXPECT_NE(injected.out.find(" KCV: AF8C07"), std::string::npos)
            << injected.out;  // the IPEK

        const ProgramResult enabled = k40ctl({"-p", printer.device(), "dukpt", "enable"});
        EXPECT_EQ(enabled.status, 0) << enabled.err;
        EXPECT_EQ(enabled.out, "Succeeded in enabling the key!\n");

        // The bars separate the three tracks. The third is empty, so the output below ends in
        // "Track 3: " with nothing after the blank.
        printer.command("swipe %B4111111111111111^DOE/JOHN^2512101?|;4111111111111111=2512101?|");
        // The read is given the same key file and type as the injection. Encryption was enabled
        // before the swipe, so getting the plain tracks back shows that tool and printer hold
        // matching keys.
        const ProgramResult read =
            k40ctl({"-p", printer.device(), "dukpt", "test", "--type", type, "--key-file", keys});
        EXPECT_EQ(read.status, 0) << read.err;
        EXPECT_EQ(read.out,
                  "Track 1: %B4111111111111111^DOE/JOHN^2512101?\n"
                  "Track 2: ;4111111111111111=2512101?\nTrack 3: \n");
        EXPECT_EQ(k40ctl({"-p", printer.device(), "dukpt", "disable"}).out,
                  "Succeeded in disabling the key!\n");
    }
    // Both rounds share one log folder: the heading is written once and the second record is
    // appended below the first.
    EXPECT_EQ(logText(),
              "Device Serial Number            KSN\n"
              "SN-1        FFFF9876543210E00000\n"
              "SN-1        FFFF9876543210E00000\n");
}

TEST_F(DukptCommands, RepeatInjectsDeviceAfterDeviceWithTheNextKsn) {
    SimProcess printer;
    // Standard input supplies everything in order: the two key parts, then one serial number per
    // further device, and an empty line to finish. The serial number A1 and the first KSN come
    // from the options.
    const ProgramResult run =
        k40ctl({"-p", printer.device(), "dukpt", "inject", "--serial", "A1", "--ksn",
                "ffff9876543210e00000", "--type", "ipek", "--key-file", "-", "--repeat"},
               std::string(kIpek) + "\n" + std::string(32, '0') + "\nA2\nA\x1b[2K\nA3\n\n");
    EXPECT_EQ(run.status, 0) << run.err;
    // The serial number with a control character was refused and asked again.
    EXPECT_NE(run.err.find("k40ctl: Device serial number may hold only printable characters"),
              std::string::npos)
        << run.err;
    // Three injections move the KSN on three times: 10E00000, 11000000, 11200000, then 11400000 as
    // the next. The refused serial number uses up no KSN, or A3 would have been logged with
    // 11400000.
    EXPECT_NE(run.out.find("Next KSN: FFFF9876543211400000"), std::string::npos) << run.out;
    // The first KSN is logged as typed, in small letters, while the computed ones are in capitals.
    EXPECT_EQ(logText(),
              "Device Serial Number            KSN\n"
              "A1        ffff9876543210e00000\n"
              "A2        FFFF9876543211000000\n"
              "A3        FFFF9876543211200000\n");
}

TEST_F(DukptCommands, BadInputIsRefusedBeforeAnythingIsSent) {
    SimProcess printer;
    const std::string good = keyFile(kIpek, std::string(32, '0'));
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // Each case breaks one thing. The serial number with a line break would put a second line
    // shaped like a record into the log. The KSN ending in 1 has a counter that is not zero. Part1
    // is too short, while Part2 has the full 32 characters and fails only because x is no hex
    // digit. The last case names no key source at all.
    const Case cases[] = {
        {{"--serial", "", "--ksn", kKsn, "--key-file", good}, "Device serial number is empty!"},
        {{"--serial", "A\nB        FFFF0000000000000000", "--ksn", kKsn, "--key-file", good},
         "Device serial number may hold only printable characters and blanks"},
        {{"--serial", "S", "--ksn", "FFFF9876543210E00001", "--key-file", good},
         "The format of string in the field KSN is not right!"},
        {{"--serial", "S", "--ksn", kKsn, "--key-file", keyFile("12345", std::string(32, '0'))},
         "You should input 32 byte in the field Part1, the legal ranges are 'A-F','0-9'and 'a-f'!"},
        {{"--serial", "S", "--ksn", kKsn, "--key-file", keyFile(kIpek, std::string(31, 'x') + "0")},
         "You should input 32 byte in the field Part2, the legal ranges are 'A-F','0-9'and 'a-f'!"},
        {{"--serial", "S", "--ksn", kKsn}, "never from the command line"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"-p",     printer.device(), "dukpt",
                                         "inject", "--type",         "ipek"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramResult run = k40ctl(args);
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    // Not even the heading is there. The log is made ready just before a key is sent, so none of
    // these runs got as far as that step.
    EXPECT_EQ(logText(), "");
}

TEST_F(DukptCommands, KeyFileThatCannotBeReadIsAFileError) {
    // Two different failures must give the same message: a folder can be opened on Linux but not
    // read as a file, while the missing file already fails to open.
    for (const fs::path& unreadable : {root_, root_ / "missing.txt"}) {
        const ProgramResult run =
            k40ctl({"dukpt", "kcv", "--type", "ipek", "--key-file", unreadable.string()});
        EXPECT_EQ(run.status, 3) << unreadable;
        EXPECT_EQ(run.err, "k40ctl: cannot read " + unreadable.string() + "\n");
    }
}

// The process cannot be dumped while it holds key parts: seen from outside while it waits for
// them on a pipe (as with --key-file <(command)).
TEST_F(DukptCommands, NoCoreFileWhileKeyPartsAreRead) {
    const fs::path pipe_path = root_ / "parts.fifo";
    ASSERT_EQ(mkfifo(pipe_path.c_str(), 0600), 0);
    // Started in the background rather than through k40ctl(), since the test has to look at the
    // process while it is still waiting for its key parts.
    RunningProgram run(
        {K40CTL_PROGRAM, "dukpt", "kcv", "--type", "ipek", "--key-file", pipe_path.string()}, "",
        (root_ / "run").string());
    const std::string limits = "/proc/" + std::to_string(run.pid()) + "/limits";
    bool no_core = false;
    // Polls for at most about 5 seconds (500 times 10 ms), because the program needs a moment
    // after its start to set the limit.
    for (int i = 0; i < 500 && !no_core; ++i) {
        // The two zeros are the soft and the hard limit. With only the soft limit at zero the
        // pattern would not match, and the process could raise it again.
        no_core = std::regex_search(slurp(limits), std::regex("Max core file size +0 +0 "));
        if (!no_core) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    EXPECT_TRUE(no_core) << slurp(limits);
    // Opening a pipe for writing waits until the other side has it open for reading. Closing it at
    // the end of the statement gives the reader its end of file, so wait() can follow.
    std::ofstream(pipe_path) << kIpek << "\n" << std::string(32, '0') << "\n";
    const ProgramResult result = run.wait();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("IPEK KCV: "), std::string::npos) << result.out;
}

TEST_F(DukptCommands, FailuresOfThePrinter) {
    SimProcess printer;
    printer.command("fault refuse-key");
    const ProgramResult refused =
        k40ctl({"-p", printer.device(), "dukpt", "inject", "--serial", "S", "--ksn", kKsn, "--type",
                "ipek", "--key-file", keyFile(kIpek, std::string(32, '0'))});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("Failed in injecting the key!"), std::string::npos);
    // The day's log was made ready before the key was sent; it holds no record.
    EXPECT_EQ(logText(), "Device Serial Number            KSN\n");
    printer.command("fault no-reply");
    EXPECT_EQ(k40ctl({"-p", printer.device(), "dukpt", "enable"}).err,
              "k40ctl: Failed in enabling the key!\n");
}

TEST_F(DukptCommands, UnwritableLogSendsNoKey) {
    // A plain file in the way stops the folder from being created even for root, whom file
    // permissions would not stop.
    std::ofstream(root_ / "Log") << "a file where the log folder belongs\n";
    SimProcess printer;
    const std::string keys = keyFile(kIpek, std::string(32, '0'));
    setenv("K40_LOG_DIR", (root_ / "Log").c_str(), 1);  // named all the same
    const ProgramResult refused =
        k40ctl({"-p", printer.device(), "dukpt", "inject", "--serial", "S", "--ksn", kKsn, "--type",
                "ipek", "--key-file", keys});
    unsetenv("K40_LOG_DIR");
    EXPECT_EQ(refused.status, 3);
    // The message of the page, then where and why, that nothing was sent, and what to do.
    EXPECT_NE(refused.err.find("k40ctl: Failed in adding a record to log file!, please check "
                               "whether the disk space is full!\nk40ctl: " +
                               fs::weakly_canonical(root_ / "Log").string() +
                               ": cannot create the folder: a file of that name is in the way\n"
                               "k40ctl: Nothing was sent to the printer.\nk40ctl: Choose another "
                               "log folder with --log-dir DIR for one run, or keep one with k40ctl "
                               "settings --log-dir DIR.\n"),
              std::string::npos)
        << refused.err;
    // The printer holds no key: with encryption on, it cannot answer a test read.
    EXPECT_EQ(k40ctl({"-p", printer.device(), "dukpt", "enable"}).status, 0);
    printer.command("swipe A1|B1|C1");
    EXPECT_NE(
        k40ctl({"-p", printer.device(), "dukpt", "test", "--type", "ipek", "--key-file", keys})
            .status,
        0);
}

// The log goes where the technician wants it: --log-dir before K40_LOG_DIR before the stored
// folder before ../Log.
TEST_F(DukptCommands, LogFolderByOptionEnvironmentStoredOrDefault) {
    for (const char* name : {"given", "environment", "stored"}) {
        fs::create_directories(root_ / name);
    }
    // Stored in the settings folder of this test, where it stays in force for all the cases below.
    ASSERT_EQ(k40ctl({"settings", "--log-dir", (root_ / "stored").string()}).status, 0);
    struct Case {
        const char* serial;
        bool given;
        bool environment;
        fs::path expected;
    };
    // Each case leaves the lower-ranking sources set, so it shows which one wins: the first has
    // option, environment and stored folder together, the second the last two, the third only the
    // stored one.
    const Case cases[] = {
        {"SN-given", true, true, root_ / "given"},
        {"SN-environment", false, true, root_ / "environment"},
        {"SN-stored", false, false, root_ / "stored"},
    };
    const std::string keys = keyFile(kIpek, std::string(32, '0'));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial);
        if (c.environment) {
            setenv("K40_LOG_DIR", (root_ / "environment").c_str(), 1);
        }
        std::vector<std::string> args = {"--simulate", "dukpt",      "inject", "--serial",
                                         c.serial,     "--ksn",      kKsn,     "--type",
                                         "ipek",       "--key-file", keys};
        if (c.given) {
            args.insert(args.begin(), {"--log-dir", (root_ / "given").string()});
        }
        // One KSN for every case: each has a key ledger of its own.
        setenv("K40_LEDGER", (root_ / (std::string(c.serial) + ".sqlite3")).c_str(), 1);
        ASSERT_EQ(k40ctl({"ledger", "create"}).status, 0);
        const ProgramResult run = k40ctl(args);
        // Must be cleared before the next case, or the stored folder would never get its turn.
        unsetenv("K40_LOG_DIR");
        EXPECT_EQ(run.status, 0) << run.err;
        std::string records;
        for (const auto& entry : fs::directory_iterator(c.expected)) {
            records += slurp(entry.path());
        }
        EXPECT_EQ(records, "Device Serial Number            KSN\n" + std::string(c.serial) +
                               "        " + kKsn + "\n");
        fs::remove_all(c.expected);
    }
    EXPECT_FALSE(fs::exists(root_ / "Log"));
    // Takes the stored folder out of play, so the last injection falls back to ../Log.
    ASSERT_EQ(k40ctl({"settings", "--log-dir", ""}).status, 0);
    setenv("K40_LEDGER", (root_ / "default.sqlite3").c_str(), 1);
    ASSERT_EQ(k40ctl({"ledger", "create"}).status, 0);
    EXPECT_EQ(k40ctl({"--simulate", "dukpt", "inject", "--serial", "SN-default", "--ksn", kKsn,
                      "--type", "ipek", "--key-file", keys})
                  .status,
              0);
    EXPECT_NE(logText().find("SN-default"), std::string::npos);
}

// Started where ../Log cannot be written (the menu, a shell in the home folder), the first
// injection goes to the user's data folder, and k40ctl settings says so. The run folder's parent
// is made read-only: a read-only file system for root (who may write anywhere), else its mode.
TEST_F(DukptCommands, LogGoesToTheUserDataFolderWhereLogCannotBeWritten) {
    const fs::path locked = root_ / "locked";
    fs::create_directories(locked);
    const bool root = geteuid() == 0;
    if (root) {
        if (mount("tmpfs", locked.c_str(), "tmpfs", 0, "size=64k") != 0) {
            GTEST_SKIP() << "cannot mount a read-only file system here";
        }
        // The run folder has to be made while the file system is still writable; the remount below
        // closes it.
        fs::create_directory(locked / "run");
        mount(nullptr, locked.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr);
    } else {
        fs::create_directory(locked / "run");
        // Read and execute let the program enter the folder but not create Log in it.
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    }
    const std::string home = (root_ / "home").string();
    const char* const previousHome = std::getenv("HOME");
    // Copied into a string at once, because the setenv call in the loop may invalidate the pointer
    // that getenv returned.
    const std::string savedHome = previousHome != nullptr ? previousHome : "";
    const std::string keys = keyFile(kIpek, std::string(32, '0'));
    struct Case {
        const char* xdg;
        std::string expected;
    };
    // An empty or relative XDG_DATA_HOME does not count, as the XDG base directory rules have it,
    // so both fall back to .local/share under HOME. Only the absolute path is used.
    const Case cases[] = {
        {"", home + "/.local/share/k40-device-manager/Log"},
        {"relative/data", home + "/.local/share/k40-device-manager/Log"},
        {"xdg", (root_ / "xdg" / "k40-device-manager" / "Log").string()},
    };
    unsetenv("K40_LEDGER");  // the default ledger: in the same user's data folder as the log
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xdg);
        setenv("HOME", home.c_str(), 1);
        // Only the case "xdg" starts with an x and is turned into an absolute path; the empty and
        // the relative value are passed on as they are.
        const std::string xdg = c.xdg[0] == 'x' ? (root_ / c.xdg).string() : c.xdg;
        setenv("XDG_DATA_HOME", xdg.c_str(), 1);
        std::vector<std::string> args = {K40CTL_PROGRAM, "settings"};
        // Calls run_program directly because k40ctl() would start in root_/run, where ../Log can
        // be written. The settings are shown before the injection, so the folder is announced
        // before a record is in it.
        const ProgramResult shown = run_program(args, "", (locked / "run").string());
        args = {K40CTL_PROGRAM, "--simulate", "dukpt",  "inject", "--serial",   "SN-1",
                "--ksn",        kKsn,         "--type", "ipek",   "--key-file", keys};
        const ProgramResult injected = run_program(args, "", (locked / "run").string());
        EXPECT_NE(shown.out.find("Injection log folder: " + c.expected +
                                 " (default: ../Log cannot be written here)"),
                  std::string::npos)
            << shown.out;
        EXPECT_EQ(injected.status, 0) << injected.err;
        std::string records;
        for (const auto& entry : fs::directory_iterator(c.expected)) {
            records += slurp(entry.path());
        }
        EXPECT_EQ(records,
                  std::string("Device Serial Number            KSN\nSN-1        ") + kKsn + "\n");
        // The ledger belongs beside the Log folder, in k40-device-manager. No ledger create was
        // run for it here.
        EXPECT_TRUE(fs::exists(fs::path(c.expected).parent_path() / "key-ledger.sqlite3"));
        // Every case injects the same key and KSN, and the first two share a folder. Without this
        // cleanup the second would meet the ledger and log of the first.
        fs::remove_all(root_ / "home");
        fs::remove_all(root_ / "xdg");
    }
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", savedHome.c_str(), 1);
    if (root) {
        // The folder must be released, or made writable again in the other branch, before TearDown
        // can delete the tree.
        umount2(locked.c_str(), MNT_DETACH);
    } else {
        fs::permissions(locked, fs::perms::owner_all);
    }
}

// Nor card data: the test read shows the tracks it was asked for, and the trace only their
// header lines.
TEST_F(DukptCommands, NoKeyMaterialOrCardDataInAnyOutputTraceOrFile) {
    // Part1 and Part2 of a BDK, the BDK itself and the IPEK derived from it.
    const std::string part1 = "1123456789ABCDEFFEDCBA9876543211";
    // The key parts combine by XOR. Only the first and last digits of this part are not zero: 1
    // XOR 1 gives 0 at both ends, which turns part1 into kBdk. All four values are different, so a
    // leak of a part, the whole key or the derived key can be told apart.
    const std::string part2 = "10000000000000000000000000000001";
    const std::string secrets[] = {part1, part2, kBdk, kIpek};
    // The program finds this file in its working folder, and the trace goes to trace.txt beside
    // it.
    std::ofstream(root_ / "run" / "K40DeviceManager.ini") << "[GENERAL]\nLog = trace.txt\n";
    SimProcess printer;
    const std::string keys = keyFile(part1, part2);
    k40ctl({"--trace", "-p", printer.device(), "dukpt", "kcv", "--type", "bdk", "--ksn", kKsn,
            "--key-file", keys});
    k40ctl({"--trace", "-p", printer.device(), "dukpt", "inject", "--serial", "S", "--ksn", kKsn,
            "--type", "bdk", "--key-file", keys});
    k40ctl({"--trace", "-p", printer.device(), "dukpt", "enable"});
    printer.command("swipe %B4929123456780011^PLANTED/NAME^3107101?|;4929123456780011=3107101?|");
    const ProgramResult read = k40ctl(
        {"--trace", "-p", printer.device(), "dukpt", "test", "--type", "bdk", "--key-file", keys});
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out,
              "Track 1: %B4929123456780011^PLANTED/NAME^3107101?\n"
              "Track 2: ;4929123456780011=3107101?\nTrack 3: \n");
    // Track 1 as swiped is 40 characters long: 2 + 16 digits + 1 + 12 for the name + 1 + 7 + 1.
    // The trace may give this length but not the content.
    EXPECT_NE(read.err.find("A track 40 bytes:\r\n"), std::string::npos) << read.err;
    const std::string traced = slurp(root_ / "run" / "trace.txt");
    // Shows that the trace was really written; with an empty file the searches below would pass
    // without proving anything.
    EXPECT_NE(traced.find("begin 999"), std::string::npos);
    // Card number and name are each looked for as text and as a hex dump: 34 39 32 39 31 32 is
    // "492912" and 50 4c 41 4e is "PLAN" in ASCII. The standard output is left out of this search
    // because it shows the tracks on purpose.
    for (const char* card : {"4929123456780011", "34 39 32 39 31 32", "PLANTED", "50 4c 41 4e"}) {
        EXPECT_EQ((read.err + traced).find(card), std::string::npos) << card << " in " << read.err;
    }
    // Everything is put in small letters, since hex digits could be printed in either case.
    const std::string seen = lower(everything_ + traced + logText());
    for (const std::string& secret : secrets) {
        EXPECT_EQ(seen.find(lower(secret)), std::string::npos) << secret;
        // The first 16 digits are one half of a double-length key, so a key printed in halves or
        // cut short is found as well.
        EXPECT_EQ(seen.find(lower(secret.substr(0, 16))), std::string::npos) << secret;
    }
}

}  // namespace
}  // namespace k40::test
