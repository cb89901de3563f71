// k40ctl settings: refused in the Setting page's words, and a port stored only once it opens.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "k40ctl_run.h"

namespace k40::test {
namespace {

// What the Setting page refuses, settings refuses in the page's words, and stores nothing.
TEST(K40ctl, SettingsRefusesWhatTheSettingPageRefuses) {
    std::filesystem::remove_all(settings_folder());
    ASSERT_EQ(k40ctl({"settings"}).status, 0);  // creates the store
    const std::string before = slurp(settings_folder() + "/settings");
    ASSERT_FALSE(before.empty());
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {{"--frame-size", "0"},
         2,
         "k40ctl: --frame-size 0: Please enter an integer between 1 and 9999.\n"},
        {{"--timeout", "x", "--frame-size", "100"},
         2,
         "k40ctl: --timeout x: Please enter an integer.\n"},
        {{"--baud", "12345"},
         2,
         "k40ctl: --baud 12345: Please choose one of the baud rates in the list (9600, 19200, "
         "38400, 57600, 115200).\n"},
        {{"--port", "LPT1"},
         2,
         "k40ctl: --port LPT1: not a port; give COM1 to COM50 or a device path\n"},
        {{"--log-dir", "/k40-no-such-folder"},
         2,
         "k40ctl: --log-dir /k40-no-such-folder: no such folder\n"},
        {{"--port", "/dev/k40-no-such-port", "--baud", "9600"},
         1,
         "k40ctl: /dev/k40-no-such-port:  This port cannot be accessed. It probably does not "
         "exist or is already in use.\n"
         "k40ctl: /dev/k40-no-such-port: no such device; check the name and that the adapter "
         "is plugged in\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        std::vector<std::string> args = {"settings"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramResult run = k40ctl(args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(slurp(settings_folder() + "/settings"), before);
    }
}

// A port is stored only once it opens, as Open port does; the next command without -p uses it.
TEST(K40ctl, SettingsStoresAPortThatOpensAndShowsTheValues) {
    std::filesystem::remove_all(settings_folder());
    const std::string store = settings_folder() + "/settings";
    // The default key ledger is in the user's data folder; showing it makes nothing there.
    const std::string data = settings_folder() + "/data";
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    unsetenv("K40_LEDGER");
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    const ProgramResult fresh = k40ctl({"settings"});
    EXPECT_EQ(fresh.status, 0) << fresh.err;
    EXPECT_EQ(fresh.out,
              "Port: none\nBaudrate: 115200\nMaximum frame size: 3500\nTimeout: 240\n"
              "Injection log folder: ../Log (default)\nKey ledger: " +
                  data + "/k40-device-manager/key-ledger.sqlite3 (default)\nStation: " +
                  std::string(host[0] != 0 ? host : "station") + "\nStored in: " + store + "\n");
    EXPECT_FALSE(std::filesystem::exists(data));

    SimProcess printer;
    const ProgramResult stored =
        k40ctl({"settings", "--port", printer.device(), "--baud", "38400", "--frame-size", "4000",
                "--timeout", "100", "--log-dir", testing::TempDir(), "--ledger",
                "postgresql://k40:choose-one@db.example/k40ledger", "--station", " bench-7 "});
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(stored.status, 0) << stored.err;
    const std::string log_dir = std::filesystem::weakly_canonical(testing::TempDir()).string();
    EXPECT_EQ(stored.out, "Port: " + printer.device() +
                              "\nBaudrate: 38400\nMaximum frame size: 4000\nTimeout: 100\n"
                              "Injection log folder: " +
                              log_dir +
                              " (stored)\nKey ledger: postgresql://k40:***@db.example/k40ledger "
                              "(stored)\nStation: bench-7\nStored in: " +
                              store + "\n");
    printer.command("swipe A|B|C");
    const ProgramResult read = k40ctl({"msr", "read", "--count", "1"});
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out.rfind("Track 1: A\nTrack 2: B\nTrack 3: C\n", 0), 0U) << read.out;

    // The numbers alone need no port; an empty folder goes back to the default.
    const ProgramResult numbers = k40ctl({"settings", "--timeout", "7", "--log-dir", ""});
    EXPECT_EQ(numbers.status, 0) << numbers.err;
    EXPECT_NE(numbers.out.find("Port: " + printer.device() +
                               "\nBaudrate: 38400\n"
                               "Maximum frame size: 4000\nTimeout: 7\n"
                               "Injection log folder: ../Log (default)\n"),
              std::string::npos)
        << numbers.out;
}

// A password planted in the ledger's location, in URI or keyword form, shows nowhere: not in the
// settings, nor in what the ledger commands say when the server cannot be reached.
TEST(K40ctl, ALedgerPasswordShowsNowhere) {
    std::filesystem::remove_all(settings_folder());
    unsetenv("K40_LEDGER");
    const std::string secret = "Se?cr3tPw";
    const std::string locations[] = {
        "postgresql://k40:" + secret + "@127.0.0.1:1/k40ledger",
        "postgresql://k40@127.0.0.1:1/k40ledger?connect_timeout=5&password=" + secret,
        "host=127.0.0.1 port=1 dbname=k40ledger user=k40 password='" + secret + "'",
    };
    for (const std::string& location : locations) {
        SCOPED_TRACE(location);
        const ProgramResult stored = k40ctl({"settings", "--ledger", location});
        EXPECT_EQ(stored.status, 0) << stored.err;
        std::string shown = stored.out + stored.err;
        EXPECT_NE(stored.out.find("Key ledger: "), std::string::npos) << stored.out;
        for (const std::vector<std::string>& args : {std::vector<std::string>{"settings"},
                                                     {"--ledger", location, "settings"},
                                                     {"ledger", "check"},
                                                     {"ledger", "list"},
                                                     {"ledger", "create"}}) {
            const ProgramResult run = k40ctl(args);
            shown += run.out + run.err;
        }
        EXPECT_NE(shown.find("***"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("cr3tPw"), std::string::npos) << shown;
    }
}

}  // namespace
}  // namespace k40::test
