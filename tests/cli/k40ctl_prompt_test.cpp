// k40ctl's key prompts as a person at a terminal meets them: the program runs on a
// pseudo-terminal, and each line is typed once its prompt has shown.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "key_ledger.h"
#include "programs.h"
#include "wait_for.h"

namespace k40::test {
namespace {

constexpr const char* kPart1 = "0123456789ABCDEFFEDCBA9876543210";
constexpr const char* kPart2 = "00000000000000000000000000000001";

// k40ctl on a pseudo-terminal: standard input, output and error stream are all the terminal.
class TerminalRun {
  public:
    explicit TerminalRun(const std::vector<std::string>& args) {
        std::vector<char*> argv;
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~TerminalRun() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) {
            close(master_);
        }
    }

    /// Reads until @p text has shown after what was awaited before, at most 30 s.
    bool await(const std::string& text) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (seen_.find(text, from_) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end || !readSome()) {
                return false;
            }
        }
        from_ = seen_.find(text, from_) + text.size();
        return true;
    }
    void type(const std::string& line) {
        const std::string typed = line + "\n";
        ASSERT_EQ(write(master_, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    }
    /// Waits for the end. @return the exit status, -1 when it did not exit normally.
    int status() {
        while (readSome()) {
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    const std::string& seen() const { return seen_; }
    /// Types Ctrl-C (the terminal sends the program SIGINT).
    void interrupt() { ASSERT_EQ(write(master_, "\x03", 1), 1); }
    /// Whether the terminal echoes what is typed (the settings stay once the program ended).
    bool echoes() const {
        termios settings{};
        return tcgetattr(master_, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
    }

  private:
    bool readSome() {
        pollfd ready{master_, POLLIN, 0};
        if (poll(&ready, 1, 1000) < 0) {
            return false;
        }
        if ((ready.revents & (POLLIN | POLLHUP)) == 0) {
            return true;  // nothing yet
        }
        char buffer[512];
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0) {
            return false;  // the program has ended
        }
        seen_.append(buffer, static_cast<size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int master_ = -1;
    std::string seen_;
    size_t from_ = 0;
};

// A part that breaks the rule is asked again at once; a Verify that does not match asks for the
// part again; neither ends the command.
TEST(K40ctlPrompts, MistypedEntriesAreAskedAgain) {
    setenv("K40_CONFIG_DIR", (testing::TempDir() + "k40ctl-prompt-settings").c_str(), 1);
    TerminalRun run({K40CTL_PROGRAM, "dukpt", "kcv", "--type", "ipek"});
    const std::string partRule =
        "k40ctl: You should input 32 byte in the field Part1, the legal ranges are 'A-F','0-9'and "
        "'a-f'!";
    ASSERT_TRUE(run.await("IPEK(Part1) key: ")) << run.seen();
    run.type("0123");
    ASSERT_TRUE(run.await(partRule)) << run.seen();
    ASSERT_TRUE(run.await("IPEK(Part1) key: ")) << run.seen();
    run.type(kPart1);
    ASSERT_TRUE(run.await("IPEK(Part1) verify: ")) << run.seen();
    run.type(kPart2);
    ASSERT_TRUE(run.await("k40ctl: Key not meet")) << run.seen();
    ASSERT_TRUE(run.await("IPEK(Part1) key: ")) << run.seen();
    run.type(kPart1);
    ASSERT_TRUE(run.await("IPEK(Part1) verify: ")) << run.seen();
    run.type(kPart1);
    ASSERT_TRUE(run.await("IPEK(Part2) key: ")) << run.seen();
    run.type(kPart2);
    ASSERT_TRUE(run.await("IPEK(Part2) verify: ")) << run.seen();
    run.type(kPart2);
    EXPECT_EQ(run.status(), 0) << run.seen();
    // Nothing typed was echoed.
    EXPECT_EQ(run.seen().find(kPart1), std::string::npos) << run.seen();
}

// The station's typed key: each part typed twice, then its check values shown before the first
// printer starts (the table below them), and the printer's serial number is asked for.
TEST(K40ctlPrompts, TheStationShowsTheTypedKeysCheckValuesBeforeAnyPrinterStarts) {
    namespace fs = std::filesystem;
    const fs::path root =
        fs::path(testing::TempDir()) / ("k40ctl-prompt-station-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    setenv("K40_CONFIG_DIR", (root / "settings").c_str(), 1);
    setenv("K40_LEDGER", (root / "key-ledger.sqlite3").c_str(), 1);
    setenv("K40_LOG_DIR", (root / "Log").c_str(), 1);
    ASSERT_TRUE(
        ledger::open_ledger((root / "key-ledger.sqlite3").string(), ledger::LedgerOpening::Create)
            .status.ok());
    const std::string job = (root / "job.toml").string();
    std::ofstream(job) << "[[step]]\ninject = { type = \"bdk\", ksn = \"FFFF9876543210E00000\" }\n";
    const std::string runList = (root / "run-42.txt").string();
    std::ofstream(runList) << "SN-7\n";
    SimProcess printer;
    TerminalRun run(
        {K40CTL_PROGRAM, "station", "run", job, "--port", printer.device(), "--run-list", runList});
    for (const char* part : {"BDK(Part1)", "BDK(Part2)"}) {
        const std::string key = part == std::string("BDK(Part1)") ? kPart1 : kPart2;
        ASSERT_TRUE(run.await(std::string(part) + " key: ")) << run.seen();
        run.type(key);
        ASSERT_TRUE(run.await(std::string(part) + " verify: ")) << run.seen();
        run.type(key);
    }
    ASSERT_TRUE(run.await("BDK(Part1) KCV: 08D7B4")) << run.seen();
    ASSERT_TRUE(run.await("BDK KCV: ")) << run.seen();
    ASSERT_TRUE(run.await("IPEK for KSN FFFF9876543210E00000 KCV: ")) << run.seen();
    // The printer's serial number is asked for (as a barcode scanner types it); a refused one is
    // said and asked again.
    const std::string prompt = "Serial number of the printer on " + printer.device() + ": ";
    ASSERT_TRUE(run.await(prompt)) << run.seen();
    run.type("SN-999");
    ASSERT_TRUE(run.await("k40ctl: SN-999 is not on the run list " + runList)) << run.seen();
    ASSERT_TRUE(run.await(prompt)) << run.seen();
    run.type("SN-7");
    EXPECT_EQ(run.status(), 0) << run.seen();
    const size_t values = run.seen().find("BDK KCV: ");
    const size_t table = run.seen().find("PORT");
    ASSERT_NE(table, std::string::npos) << run.seen();
    EXPECT_LT(values, table) << run.seen();
    unsetenv("K40_LOG_DIR");
    unsetenv("K40_LEDGER");
    fs::remove_all(root);
}

// Ctrl-C at a hidden prompt ends the program and gives the terminal its echo back.
TEST(K40ctlPrompts, CtrlCAtAHiddenPromptLeavesTheTerminalEchoing) {
    setenv("K40_CONFIG_DIR", (testing::TempDir() + "k40ctl-prompt-settings").c_str(), 1);
    TerminalRun run({K40CTL_PROGRAM, "dukpt", "kcv", "--type", "ipek"});
    ASSERT_TRUE(run.await("IPEK(Part1) key: ")) << run.seen();
    // Until the prompt has turned echo off.
    wait_for([&run] { return !run.echoes(); }, std::chrono::seconds(30),
             std::chrono::milliseconds(1));
    ASSERT_FALSE(run.echoes());
    run.interrupt();
    EXPECT_EQ(run.status(), -1) << run.seen();  // ended by the signal
    EXPECT_TRUE(run.echoes());
}

}  // namespace
}  // namespace k40::test
