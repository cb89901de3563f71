// k40ctl with the key ledger, as processes against a separate simulated printer: a spent KSN is
// refused with nothing on the line, --next-ksn skips the spent ones (also when several processes
// share a server), a ledger server that went away refuses, and ledger list and check on a small
// ledger.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "key_ledger.h"
#include "os_user.h"
#include "postgres_required.h"
#include "programs.h"
#include "wait_for.h"

namespace k40::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kIpek = "6AC292FAA1315B4D858AB3A3D7D5933A";
constexpr const char* kKsn = "FFFF9876543210E00000";
constexpr const char* kNextKsn = "FFFF9876543211000000";

class LedgerCommands : public testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::path(testing::TempDir()) /
                ("k40ctl-ledger-" + std::to_string(getpid()) + "-" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "Log");
        setenv("K40_CONFIG_DIR", (root_ / "settings").c_str(), 1);
        setenv("K40_LOG_DIR", (root_ / "Log").c_str(), 1);
        setenv("K40_LEDGER", (root_ / "key-ledger.sqlite3").c_str(), 1);
        std::ofstream(root_ / "parts.txt") << kIpek << "\n" << std::string(32, '0') << "\n";
        ASSERT_EQ(k40ctl({"ledger", "create"}).status, 0);
    }
    void TearDown() override {
        unsetenv("K40_LOG_DIR");
        unsetenv("K40_LEDGER");
        fs::remove_all(root_);
    }

    ProgramResult k40ctl(std::vector<std::string> args) {
        args.insert(args.begin(), K40CTL_PROGRAM);
        return run_program(args, "", root_.string());
    }
    ProgramResult inject(const std::string& device, const std::string& serial,
                         const std::string& ksn, std::vector<std::string> more = {}) {
        std::vector<std::string> args{
            "-p",    device, "dukpt",  "inject", "--serial",   serial,
            "--ksn", ksn,    "--type", "ipek",   "--key-file", (root_ / "parts.txt").string()};
        // A global option (--ledger) goes before the command, the others after it.
        const bool global = !more.empty() && more.front() == "--ledger";
        args.insert(global ? args.begin() : args.end(), more.begin(), more.end());
        return k40ctl(args);
    }

    fs::path root_;
};

// The printer is armed to refuse the next key it receives: when the refused KSN had reached the
// line, that refusal would have been spent on it, and the fresh KSN after it would be taken.
TEST_F(LedgerCommands, SpentKsnIsRefusedWithNothingOnTheLine) {
    SimProcess printer;
    ASSERT_EQ(inject(printer.device(), "SN-1", kKsn).status, 0);
    printer.command("fault refuse-key");
    const ProgramResult again = inject(printer.device(), "SN-2", kKsn);
    EXPECT_EQ(again.status, 6);
    EXPECT_NE(again.err.find("The key ledger refused the injection."), std::string::npos);
    EXPECT_NE(again.err.find("is already spent"), std::string::npos) << again.err;
    EXPECT_NE(again.err.find("\"SN-1\""), std::string::npos) << again.err;
    EXPECT_NE(again.err.find("Nothing was sent to the printer."), std::string::npos);
    EXPECT_EQ(inject(printer.device(), "SN-3", kNextKsn).status, 1);  // the armed refusal

    // The day log holds the one key a printer took; the ledger every attempt that went out.
    const ProgramResult listed = k40ctl({"ledger", "list", "--csv"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find(",SN-1,FFFF9876543210E00000,"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find(",SN-3,FFFF9876543211000000,"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find(",refused,-84,"), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find("SN-2"), std::string::npos) << listed.out;
}

TEST_F(LedgerCommands, NextKsnSkipsTheSpentOnes) {
    SimProcess printer;
    ASSERT_EQ(inject(printer.device(), "SN-1", kKsn).status, 0);
    ASSERT_EQ(inject(printer.device(), "SN-2", "FFFF9876543211200000").status, 0);
    // The device KSN between the two is free: after the first injection it is the next.
    const ProgramResult skipped = inject(printer.device(), "SN-3", kKsn, {"--next-ksn"});
    ASSERT_EQ(skipped.status, 0) << skipped.err;
    EXPECT_NE(skipped.out.find("KSN: FFFF9876543211000000\n"), std::string::npos) << skipped.out;
    // Next is the first one after it that is not spent: 11200000 is, 11400000 is not.
    EXPECT_NE(skipped.out.find("Next KSN: FFFF9876543211400000\n"), std::string::npos)
        << skipped.out;
    // A KSN that is not spent is used as given.
    const ProgramResult fresh =
        inject(printer.device(), "SN-4", "FFFF9876543220000000", {"--next-ksn"});
    ASSERT_EQ(fresh.status, 0) << fresh.err;
    EXPECT_NE(fresh.out.find("KSN: FFFF9876543220000000\n"), std::string::npos) << fresh.out;
}

TEST_F(LedgerCommands, UnreachableServerRefusesAndSendsNothing) {
    std::unique_ptr<PostgresServer> server;
    require_server(server);
    if (HasFatalFailure() || IsSkipped()) {
        return;
    }
    ASSERT_EQ(k40ctl({"ledger", "create", server->uri()}).status, 0);
    SimProcess printer;
    ASSERT_EQ(inject(printer.device(), "SN-1", kKsn, {"--ledger", server->uri()}).status, 0);
    ASSERT_TRUE(server->stop());
    printer.command("fault refuse-key");
    const ProgramResult refused =
        inject(printer.device(), "SN-2", kNextKsn, {"--ledger", server->uri()});
    EXPECT_EQ(refused.status, 6);
    // A server that cannot be reached is said as such, not as a refusal.
    EXPECT_NE(refused.err.find("Cannot reach the key ledger."), std::string::npos) << refused.err;
    EXPECT_EQ(refused.err.find("refused the injection"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("Nothing was sent to the printer."), std::string::npos);
    EXPECT_EQ(refused.err.find(PostgresServer::kPassword), std::string::npos) << refused.err;
    // No fallback to a local file: nothing was recorded or sent anywhere.
    EXPECT_EQ(k40ctl({"ledger", "list"}).out, "No records.\n");
    EXPECT_EQ(inject(printer.device(), "SN-3", "FFFF9876543230000000").status,
              1);  // the armed refusal
}

// Eight stations (each with its own log folder) start from one KSN at once on a shared ledger:
// each printer gets a KSN of its own, and none is refused because another took the first free
// one meanwhile.
TEST_F(LedgerCommands, NextKsnFromSeveralProcessesOnOneServerGivesEachItsOwn) {
    std::unique_ptr<PostgresServer> server;
    require_server(server);
    if (HasFatalFailure() || IsSkipped()) {
        return;
    }
    ASSERT_EQ(k40ctl({"ledger", "create", server->uri()}).status, 0);
    constexpr int kPrinters = 8;
    std::vector<std::unique_ptr<SimProcess>> printers;
    std::vector<std::unique_ptr<RunningProgram>> runs;
    for (int i = 0; i < kPrinters; ++i) {
        printers.push_back(std::make_unique<SimProcess>());
        runs.push_back(std::make_unique<RunningProgram>(
            std::vector<std::string>{K40CTL_PROGRAM, "--ledger", server->uri(), "--log-dir",
                                     (root_ / ("Log-" + std::to_string(i))).string(), "-p",
                                     printers.back()->device(), "dukpt", "inject", "--serial",
                                     "SN-" + std::to_string(i), "--ksn", kKsn, "--type", "ipek",
                                     "--key-file", (root_ / "parts.txt").string(), "--next-ksn"},
            "", root_.string()));
    }
    std::set<std::string> ksns;
    for (auto& run : runs) {
        const ProgramResult result = run->wait();
        ASSERT_EQ(result.status, 0) << result.err;
        const size_t at = result.out.find("KSN: ");
        ASSERT_NE(at, std::string::npos) << result.out;
        ksns.insert(result.out.substr(at + 5, 20));
    }
    EXPECT_EQ(ksns.size(), static_cast<size_t>(kPrinters));
    EXPECT_EQ(*ksns.begin(), kKsn);
}

// The IPEK typed for a KSN, then the BDK that gives that very IPEK for the same KSN: one initial
// key in two printers. Refused with nothing on the line; --next-ksn moves on to the next KSN
// instead (the ledger refuses the first one it tries), never a refusal.
TEST_F(LedgerCommands, OneInitialKeyWithOneKsnGoesIntoOnePrinterWhateverTheInputType) {
    SimProcess printer;
    ASSERT_EQ(inject(printer.device(), "SN-IPEK", kKsn).status, 0);
    const fs::path bdk = root_ / "bdk.txt";
    std::ofstream(bdk) << "0123456789ABCDEFFEDCBA9876543210\n" << std::string(32, '0') << "\n";
    const std::vector<std::string> as_bdk{
        "-p",  printer.device(), "dukpt",      "inject",  "--ksn", kKsn, "--type",
        "bdk", "--key-file",     bdk.string(), "--serial"};
    std::vector<std::string> args = as_bdk;
    args.emplace_back("SN-BDK");
    const ProgramResult derived = k40ctl(args);
    EXPECT_EQ(derived.status, 6);
    EXPECT_NE(derived.out.find("IPEK for KSN " + std::string(kKsn) + " KCV: AF8C07"),
              std::string::npos)
        << derived.out;
    EXPECT_NE(derived.err.find("The KSN FFFF9876543210E00000 is already spent for the initial key "
                               "with check value AF8C07 (entered as the IPEK with check value "
                               "AF8C07)"),
              std::string::npos)
        << derived.err;
    EXPECT_NE(derived.err.find("\"SN-IPEK\""), std::string::npos) << derived.err;
    EXPECT_NE(derived.err.find("Nothing was sent to the printer."), std::string::npos);
    EXPECT_EQ(k40ctl({"ledger", "list", "--csv"}).out.find("SN-BDK"), std::string::npos);

    args.emplace_back("--next-ksn");
    const ProgramResult moved = k40ctl(args);
    EXPECT_EQ(moved.status, 0) << moved.err;
    EXPECT_NE(moved.out.find(std::string("KSN: ") + kNextKsn + "\n"), std::string::npos)
        << moved.out;
    const ProgramResult check = k40ctl({"ledger", "check"});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
}

// A printer that never answers the key frame may hold the key: its day-log record stays, and
// the ledger says "no reply". The log folder's lock is not held during the exchange: another
// printer injects meanwhile, even while the silent one's program is held still in its exchange.
TEST_F(LedgerCommands, SilentPrinterKeepsItsRecordAndStallsNoOther) {
    SimProcess silent;
    SimProcess other;
    silent.command("fault no-reply");
    RunningProgram waiting(
        {K40CTL_PROGRAM, "-p", silent.device(), "dukpt", "inject", "--serial", "SN-SILENT", "--ksn",
         kKsn, "--type", "ipek", "--key-file", (root_ / "parts.txt").string()},
        "", root_.string());
    const auto day_log = [this] {
        std::string text;
        for (const auto& entry : fs::directory_iterator(root_ / "Log")) {
            if (entry.path().extension() == ".txt") {
                std::ifstream in(entry.path(), std::ios::binary);
                text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
        }
        return text;
    };
    ASSERT_TRUE(wait_for([&] { return day_log().find("SN-SILENT") != std::string::npos; },
                         std::chrono::seconds(60)));
    // Its record is written; the folder's lock comes free while it still waits for the printer
    // (its ledger record is still "reserved").
    const auto lock_free = [this] {
        const int fd = ::open((root_ / "Log" / "k40-injection.lock").c_str(), O_RDWR);
        const bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (fd >= 0) {
            ::close(fd);
        }
        return free;
    };
    ASSERT_TRUE(wait_for(lock_free, std::chrono::seconds(60)));
    waiting.signal(SIGSTOP);  // held still in its exchange, for as long as the other one takes
    const ProgramResult reserved = k40ctl({"ledger", "list", "--serial", "SN-SILENT", "--csv"});
    EXPECT_NE(reserved.out.find(",reserved,"), std::string::npos)
        << "the lock came free only when the silent printer's injection had ended\n"
        << reserved.out;

    std::mutex mutex;
    std::condition_variable done;
    bool other_ended = false;
    bool released_early = false;
    std::thread release([&] {  // were the other held up, it would end only after this
        std::unique_lock<std::mutex> lock(mutex);
        released_early =
            !done.wait_for(lock, std::chrono::seconds(120), [&] { return other_ended; });
        waiting.signal(SIGCONT);
    });
    const ProgramResult meanwhile = inject(other.device(), "SN-OTHER", kNextKsn);
    {
        const std::lock_guard<std::mutex> lock(mutex);
        other_ended = true;
    }
    done.notify_all();
    release.join();
    EXPECT_FALSE(released_early) << "the other injection waited for the silent printer";
    EXPECT_EQ(meanwhile.status, 0) << meanwhile.err;

    const ProgramResult silent_end = waiting.wait();
    EXPECT_EQ(silent_end.status, 1) << silent_end.err;
    EXPECT_NE(
        silent_end.err.find("Failed in injecting the key!\nk40ctl: The printer may hold the key"),
        std::string::npos)
        << silent_end.err;
    EXPECT_NE(day_log().find("SN-SILENT        FFFF9876543210E00000\n"), std::string::npos);
    EXPECT_NE(day_log().find("SN-OTHER        FFFF9876543211000000\n"), std::string::npos);
    const ProgramResult listed = k40ctl({"ledger", "list", "--serial", "SN-SILENT", "--csv"});
    EXPECT_NE(listed.out.find(",no reply,-6,"), std::string::npos) << listed.out;
}

TEST_F(LedgerCommands, ListFiltersAndFormatsAndCheck) {
    SimProcess printer;
    ASSERT_EQ(inject(printer.device(), "SN, \"one\"", kKsn).status, 0);
    ASSERT_EQ(inject(printer.device(), "SN-2", kNextKsn).status, 0);

    const ProgramResult json = k40ctl({"ledger", "list", "--serial", "SN-2", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out.rfind("[\n  {\"record\": 2, \"time_utc\": \"", 0), 0u) << json.out;
    EXPECT_NE(json.out.find("\"serial\": \"SN-2\", \"ksn\": \"FFFF9876543211000000\""),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("\"input_type\": \"IPEK\", \"key_kcv\": \"AF8C07\", \"ipek_kcv\": "
                            "\"AF8C07\", \"result\": \"accepted\", \"result_code\": 0"),
              std::string::npos)
        << json.out;
    EXPECT_EQ(json.out.find(kIpek), std::string::npos);

    const ProgramResult csv = k40ctl({"ledger", "list", "--ksn", kKsn, "--csv"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    EXPECT_EQ(csv.out.rfind("record,time_utc,station,port,serial,ksn,initial_ksn,input_type,"
                            "key_kcv,ipek_kcv,result,result_code,version,operator\n1,",
                            0),
              0u)
        << csv.out;
    EXPECT_NE(csv.out.find(",\"SN, \"\"one\"\"\",FFFF9876543210E00000,"), std::string::npos)
        << csv.out;
    EXPECT_EQ(csv.out.find("SN-2"), std::string::npos);

    const ProgramResult table = k40ctl({"ledger", "list", "--result", "refused"});
    EXPECT_EQ(table.status, 0);
    EXPECT_EQ(table.out, "No records.\n");
    EXPECT_EQ(k40ctl({"ledger", "list", "--day", "7 March"}).status, 2);

    const ProgramResult sound = k40ctl({"ledger", "check"});
    EXPECT_EQ(sound.status, 0) << sound.out << sound.err;
    EXPECT_NE(sound.out.find("2 records"), std::string::npos) << sound.out;

    // A record cut out of the file is a gap that check names.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((root_ / "key-ledger.sqlite3").c_str(), &db), SQLITE_OK);
    const int deleted =
        sqlite3_exec(db, "DELETE FROM injections WHERE record = 1", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    ASSERT_EQ(deleted, SQLITE_OK);
    const ProgramResult unsound = k40ctl({"ledger", "check"});
    EXPECT_EQ(unsound.status, 7) << unsound.out << unsound.err;
    EXPECT_NE(unsound.out.find("1 problem(s):\n"), std::string::npos) << unsound.out;
    EXPECT_NE(unsound.out.find("missing"), std::string::npos) << unsound.out;
}

// The operator is in every injection record (the login name unless --operator names another),
// and ledger printers shows the printers a station recorded: the table the first 16 digits of
// each digest, CSV all of them.
TEST_F(LedgerCommands, OperatorInTheRecordsAndThePrintersListed) {
    SimProcess printer;
    ASSERT_EQ(inject(printer.device(), "SN-1", kKsn, {"--operator", "Ana Lima"}).status, 0);
    ASSERT_EQ(inject(printer.device(), "SN-2", kNextKsn).status, 0);
    const ProgramResult too_long = inject(printer.device(), "SN-3", "FFFF9876543211200000",
                                          {"--operator", std::string(65, 'x')});
    EXPECT_EQ(too_long.status, 2);
    EXPECT_NE(too_long.err.find("The operator name is longer than 64 characters."),
              std::string::npos)
        << too_long.err;
    const ProgramResult csv = k40ctl({"ledger", "list", "--csv"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    EXPECT_NE(csv.out.find(",accepted,0,1.1.28,Ana Lima\n2,"), std::string::npos) << csv.out;
    EXPECT_NE(csv.out.find(",accepted,0,1.1.28," + app::os_user_name() + "\n"), std::string::npos)
        << csv.out;
    const ProgramResult table = k40ctl({"ledger", "list", "--serial", "SN-1"});
    EXPECT_NE(table.out.find("Serial number  Operator  "), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("  Ana Lima  "), std::string::npos) << table.out;

    EXPECT_EQ(k40ctl({"ledger", "printers"}).out, "No printer records.\n");
    const std::string digest = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
    {
        ledger::OpenedLedger opened = ledger::open_ledger((root_ / "key-ledger.sqlite3").string());
        ASSERT_TRUE(opened.status.ok()) << opened.status.message;
        ledger::PrinterRecordRequest request;
        request.station = "bench-1";
        request.port = "/dev/ttyUSB0";
        request.serial = "K40-0001";
        request.operatorName = "Ana Lima";
        request.startedUtc = "2026-12-18T09:40:00Z";
        request.endedUtc = "2026-12-18T09:41:02Z";
        request.firmware = {{"fw.app", digest}, {"fonts.fon", std::string(64, 'b')}};
        request.result = "passed";
        ASSERT_TRUE(opened.ledger->record_printer(request).status.ok());
        request.serial = "K40-0002";
        request.endedUtc = "2026-12-19T08:00:00Z";
        request.result = "failed";
        request.reason = "The printer did not answer.";
        ASSERT_TRUE(opened.ledger->record_printer(request).status.ok());
    }
    const ProgramResult listed = k40ctl({"ledger", "printers", "--day", "2026-12-18"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("  K40-0001  "), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("  fw.app 9f86d081884c7d65, fonts.fon bbbbbbbbbbbbbbbb  "),
              std::string::npos)
        << listed.out;
    EXPECT_EQ(listed.out.find(digest), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find("K40-0002"), std::string::npos) << listed.out;
    const ProgramResult full = k40ctl({"ledger", "printers", "--serial", "K40-0002", "--csv"});
    ASSERT_EQ(full.status, 0) << full.err;
    EXPECT_EQ(full.out.rfind("record,time_utc,station,port,serial,operator,started_utc,ended_utc,"
                             "firmware,ksn,ipek_kcv,result,reason,version\n2,",
                             0),
              0u)
        << full.out;
    EXPECT_NE(full.out.find(",bench-1,/dev/ttyUSB0,K40-0002,Ana Lima,2026-12-18T09:40:00Z,"
                            "2026-12-19T08:00:00Z,fw.app " +
                            digest + ";fonts.fon " + std::string(64, 'b') +
                            ",,,failed,The printer did not answer.,\n"),
              std::string::npos)
        << full.out;
    EXPECT_EQ(k40ctl({"ledger", "printers", "--day", "18.12.2026"}).status, 2);
    EXPECT_EQ(k40ctl({"ledger", "check"}).status, 0);
}

// A mistyped ledger name is refused by the injection, list and check alike, and nothing is made;
// only ledger create makes a ledger. A keyword string is a server, never a file.
TEST_F(LedgerCommands, OnlyLedgerCreateMakesALedger) {
    const std::string typo = (root_ / "ledgr.sqlite3").string();
    SimProcess printer;
    const ProgramResult injected = inject(printer.device(), "SN-1", kKsn, {"--ledger", typo});
    EXPECT_EQ(injected.status, 6);
    EXPECT_NE(injected.err.find("The key ledger file " + typo + " does not exist."),
              std::string::npos)
        << injected.err;
    EXPECT_NE(injected.err.find("Nothing was sent to the printer."), std::string::npos);
    for (const char* command : {"list", "check"}) {
        const ProgramResult refused = k40ctl({"--ledger", typo, "ledger", command});
        EXPECT_EQ(refused.status, 6) << command;
        EXPECT_NE(refused.err.find("\"k40ctl ledger create LOCATION\""), std::string::npos)
            << refused.err;
    }
    EXPECT_FALSE(fs::exists(typo));

    const ProgramResult made = k40ctl({"ledger", "create", typo});
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.out, "Made the key ledger " + typo + ".\n");
    EXPECT_EQ(k40ctl({"ledger", "create", typo}).out,
              "The key ledger " + typo + " exists already; it was left as it is.\n");
    EXPECT_EQ(inject(printer.device(), "SN-1", kKsn, {"--ledger", typo}).status, 0);
    EXPECT_EQ(k40ctl({"--ledger", typo, "ledger", "check"}).status, 0);

    const std::string keywords =
        "host=" + (root_ / "no-server").string() + " dbname=k40ledger password=Se?cr3tPw user=k40";
    const ProgramResult server = k40ctl({"ledger", "create", keywords});
    EXPECT_EQ(server.status, 6);
    EXPECT_NE(server.err.find("Cannot connect to the key ledger server"), std::string::npos)
        << server.err;
    EXPECT_EQ(server.err.find("cr3tPw"), std::string::npos) << server.err;
    for (const auto& entry : fs::directory_iterator(root_)) {
        EXPECT_EQ(entry.path().filename().string().find("password"), std::string::npos);
    }
}

}  // namespace
}  // namespace k40::test
