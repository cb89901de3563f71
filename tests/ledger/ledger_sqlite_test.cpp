// The ledger file and what can go wrong with it: not a database, another program's database, a
// newer schema, read-only, locked by another program, a folder that cannot be made, a ledger
// tampered with. Each is refused with its reason and nothing already recorded is lost.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "keys/ksn_rules.h"
#include "ledger_test_support.h"
#include "programs.h"

namespace k40::test {
namespace {

using namespace k40::ledger;

constexpr const char* kKsn = "FFFF9876543210E00000";

/// Runs @p sql on the file @p path with SQLite itself, as another program would.
void run_sql(const std::string& path, const std::string& sql) {
    // The ASSERT below ends this function and not the calling test, which goes on with the failure
    // recorded.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    // sqlite3_exec runs all statements in the text, separated by semicolons, and stops at the
    // first error. The error text it allocates belongs to the caller, and sqlite3_free accepts
    // null when there was none.
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << (error != nullptr ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

// Reads in binary mode, so that two readings can be compared byte for byte. A file that cannot be
// opened gives an empty string.
std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// A ledger file with one accepted record.
std::string ledger_with_one_record(const TempFolder& folder) {
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. The ledger is
    // released on return, so the caller gets a path that this process no longer holds open.
    const std::string path = folder.file("ledger.sqlite3");
    OpenedLedger opened = open_ledger(path, LedgerOpening::Create);
    EXPECT_TRUE(opened.status.ok()) << opened.status.message;
    const Reservation reservation = opened.ledger->reserve(request_for(kKsn));
    EXPECT_TRUE(opened.ledger->complete(reservation.id, InjectionResult::Accepted).ok());
    return path;
}

TEST(LedgerFile, AFileThatIsNoLedgerIsRefusedAndLeftAsItWas) {
    TempFolder folder;
    const std::string text_file = folder.file("notes.txt");
    // The unnamed stream is closed at the end of the statement, so the text is on disk before
    // file_text reads it. Its 115 characters are more than the 100 bytes of an SQLite file header.
    std::ofstream(text_file) << "Serial numbers of Monday, not a database at all, but long enough "
                                "to fill the first page header of a database file.\n";
    const std::string before = file_text(text_file);
    const std::string other_program = folder.file("other.db");
    // A valid SQLite file with a table, but none of the ledger's, so it has to be told apart by
    // its contents and not by its format.
    run_sql(other_program, "CREATE TABLE customers (name TEXT)");
    const std::string newer = ledger_with_one_record(folder);
    // Starts as a proper ledger, so the schema number is the one reason left to refuse it.
    run_sql(newer, "UPDATE ledger_schema SET version = 99");
    struct Case {
        std::string path;
        const char* words;
    };
    const Case cases[] = {
        {text_file, "is not a key ledger database"},
        {other_program, "is a database of another program"},
        {newer, "written by a newer program (schema 99; this program knows up to 3)"},
    };
    for (const Case& c : cases) {
        // Each refusal has the same code, so the words and the path in the message are what tell
        // the user which case it is. No ledger object comes with a refusal.
        const OpenedLedger opened = open_ledger(c.path);
        EXPECT_EQ(opened.status.code, kLedgerNotALedger) << c.path;
        EXPECT_NE(opened.status.message.find(c.words), std::string::npos) << opened.status.message;
        EXPECT_NE(opened.status.message.find(c.path), std::string::npos);
        EXPECT_FALSE(opened.ledger);
    }
    EXPECT_EQ(file_text(text_file), before);
}

TEST(LedgerFile, AReadOnlyLedgerIsRefusedWithItsReasonAndKeepsItsRecords) {
    TempFolder folder;
    const std::string path = ledger_with_one_record(folder);
    // Takes away write permission from everyone, the owner included.
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    // Root writes any file: the station then runs as an ordinary user, as a technician's would.
    std::vector<std::string> argv = {K40_LEDGER_HELPER, "open", path};
    // Permission bits do not stop root, so the helper is started through runuser as nobody. The
    // folder is opened to 0755 first, because nobody must be able to enter it to reach the file.
    if (geteuid() == 0) {
        ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
        argv.insert(argv.begin(), {"/usr/sbin/runuser", "-u", "nobody", "--"});
    }
    const ProgramResult result = run_program(argv);
    // The helper's exit status is the ledger code with its sign turned round, since an exit status
    // cannot be negative.
    EXPECT_EQ(result.status, -kLedgerReadOnly) << result.err;
    EXPECT_NE(result.err.find("The key ledger file " + path + " is read-only"), std::string::npos)
        << result.err;

    // Gives the owner write permission back, so that this process can open the ledger and count
    // its records.
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    OpenedLedger opened = open_ledger(path);
    ASSERT_TRUE(opened.status.ok()) << opened.status.message;
    EXPECT_EQ(opened.ledger->list().records.size(), 1u);
}

TEST(LedgerFile, ALedgerLockedByAnotherProgramPastTheTimeOutRefusesTheReservation) {
    TempFolder folder;
    const std::string path = ledger_with_one_record(folder);
    // The last argument is the time to wait for a lock, in milliseconds: 300 appears as "0.3 s" in
    // the message below.
    OpenedLedger opened = open_ledger(path, LedgerOpening::Existing, 300);
    ASSERT_TRUE(opened.status.ok()) << opened.status.message;

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once. A plain BEGIN would take none before its first
    // statement, and the reservation would go through.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    const Reservation refused = opened.ledger->reserve(request_for("FFFF9876543211000000"));
    EXPECT_EQ(refused.status.code, kLedgerLocked);
    EXPECT_EQ(refused.status.message, "The key ledger file " + path +
                                          " is locked by another program: could not reserve the "
                                          "KSN within 0.3 s.");
    // Gives up the lock without having changed anything, so the same KSN can be reserved next
    // through the ledger that was open all along.
    ASSERT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);

    const Reservation later = opened.ledger->reserve(request_for("FFFF9876543211000000"));
    EXPECT_TRUE(later.status.ok()) << later.status.message;
    EXPECT_EQ(later.id, 2);  // the refused attempt used no record number
}

TEST(LedgerFile, AFolderThatCannotBeMadeIsNamedWithTheReason) {
    TempFolder folder;
    std::ofstream(folder.file("data")) << "a file where the folder should be\n";
    // The parent of this path is an ordinary file, so making the folder fails for any user, root
    // included.
    const std::string path = folder.file("data") + "/ledger.sqlite3";
    const OpenedLedger opened = open_ledger(path, LedgerOpening::Create);
    EXPECT_EQ(opened.status.code, kLedgerUnavailable);
    // The match ends at the colon, so the wording of the reason after it is not checked.
    EXPECT_NE(opened.status.message.find("The folder of the key ledger file " + path +
                                         " cannot be made: "),
              std::string::npos)
        << opened.status.message;
}

// The mask drops the file type and keeps the permission bits with setuid, setgid and sticky, so
// comparing with 0700 rules those out too. A missing path fails the test.
mode_t mode_of(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Under a permissive umask too: the folders made are the owner's only, and so are the ledger
// file and the -wal and -shm files beside it.
TEST(LedgerFile, ANewLedgerIsItsOwnersOnlyAndUsesAWalJournal) {
    TempFolder folder;
    const std::string path = folder.file("share/k40-device-manager/key-ledger.sqlite3");
    // A umask of 0 removes no bits, so the modes seen below are those the ledger itself asked for.
    // It applies to the whole process, hence it is put back before an assertion can end the test.
    const mode_t umask_before = umask(0);
    OpenedLedger opened = open_ledger(path, LedgerOpening::Create);
    umask(umask_before);
    ASSERT_TRUE(opened.status.ok()) << opened.status.message;
    ASSERT_TRUE(opened.ledger->reserve(request_for(kKsn)).status.ok());
    EXPECT_EQ(mode_of(folder.file("share")), 0700u);
    EXPECT_EQ(mode_of(folder.file("share/k40-device-manager")), 0700u);
    // The ledger has to be open still: SQLite normally removes the -wal and -shm files when the
    // last connection closes. The empty ending checks the ledger file itself.
    for (const char* end : {"", "-wal", "-shm"}) {
        EXPECT_EQ(mode_of(path + end), 0600u) << end;
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    // WAL mode is stored in the database file, so this second connection reports what the ledger
    // set and not a setting of its own.
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &statement, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), "wal");
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

// A mistyped name must not start an empty ledger where every KSN is unspent again: only Create
// makes one, whether the file is missing or holds no tables.
TEST(LedgerFile, OnlyCreateMakesALedgerWhereThereIsNone) {
    TempFolder folder;
    const std::string missing = folder.file("srv/k40/ledgr.sqlite3");
    const std::string empty = folder.file("empty.sqlite3");
    // The braces matter: with parentheses this line would declare a variable called empty and make
    // no file. SQLite takes a file of zero bytes as a database without tables.
    std::ofstream{empty};
    // Both ways of opening meet both paths, and the message must name the path and the command
    // that makes a ledger.
    for (const LedgerOpening opening : {LedgerOpening::Existing, LedgerOpening::ReadOnly}) {
        for (const std::string& path : {missing, empty}) {
            const OpenedLedger opened = open_ledger(path, opening);
            EXPECT_EQ(opened.status.code, kLedgerMissing) << path;
            EXPECT_NE(opened.status.message.find(path), std::string::npos);
            EXPECT_NE(opened.status.message.find("\"k40ctl ledger create LOCATION\""),
                      std::string::npos)
                << opened.status.message;
            EXPECT_FALSE(opened.ledger);
        }
        // Refusing must leave no trace: no folder on the way to the missing file, and not a byte
        // written to the empty one.
        EXPECT_FALSE(std::filesystem::exists(folder.file("srv")));
        EXPECT_EQ(std::filesystem::file_size(empty), 0u);
    }
    // Create works on both paths. The ledger it returns is released at the end of the statement,
    // and the next opening then finds a ledger without Create.
    for (const std::string& path : {missing, empty}) {
        ASSERT_TRUE(open_ledger(path, LedgerOpening::Create).status.ok()) << path;
        EXPECT_TRUE(open_ledger(path).status.ok()) << path;
    }
}

TEST(LedgerFile, TheDefaultLedgerIsMadeAtItsFirstUse) {
    TempFolder folder;
    // Must be set before the path is judged, since the default location is looked up below this
    // folder.
    setenv("XDG_DATA_HOME", folder.path().c_str(), 1);
    const std::string path = folder.file("k40-device-manager/key-ledger.sqlite3");
    EXPECT_TRUE(is_default_ledger(path));
    // Create is not passed: the default path is the exception to the rule in the test before.
    const OpenedLedger opened = open_ledger(path);
    // Cleared before the assertion that can end the test, so the setting does not reach later
    // tests.
    unsetenv("XDG_DATA_HOME");
    ASSERT_TRUE(opened.status.ok()) << opened.status.message;
    EXPECT_TRUE(std::filesystem::exists(path));
}

// Listing and checking read a ledger without changing it: the server or file refuses a write.
TEST(LedgerFile, ALedgerOpenedToBeReadIsNeverWritten) {
    TempFolder folder;
    const std::string path = ledger_with_one_record(folder);
    OpenedLedger opened = open_ledger(path, LedgerOpening::ReadOnly);
    ASSERT_TRUE(opened.status.ok()) << opened.status.message;
    EXPECT_EQ(opened.ledger->list().records.size(), 1u);
    EXPECT_TRUE(opened.ledger->check().passed());
    // This KSN is unspent, so the way the ledger was opened is the reason for the refusal. The
    // code is the same as for a file without write permission.
    const Reservation refused = opened.ledger->reserve(request_for("FFFF9876543211000000"));
    EXPECT_EQ(refused.status.code, kLedgerReadOnly) << refused.status.message;
    // Closes the read-only ledger first, so the count below comes from a fresh opening.
    opened.ledger.reset();
    EXPECT_EQ(open_ledger(path).ledger->list().records.size(), 1u);
}

TEST(LedgerFile, CheckFindsGapsDuplicatesAndForeignInitialKsns) {
    TempFolder folder;
    const std::string path = folder.file("ledger.sqlite3");
    {
        OpenedLedger opened = open_ledger(path, LedgerOpening::Create);
        ASSERT_TRUE(opened.status.ok());
        std::string ksn = kKsn;
        // Records 1 to 6 take successive initial KSNs, from ...10E00000 to ...11800000.
        for (int i = 0; i < 6; ++i, ksn = keys::next_ksn_text(ksn)) {
            ASSERT_TRUE(opened.ledger->reserve(request_for(ksn)).status.ok());
        }
        EXPECT_TRUE(opened.ledger->check().passed());
    }
    // What a hand edit or another tool could leave behind.
    run_sql(path,
            "DELETE FROM injections WHERE record IN (2, 4, 5);"
            "DROP INDEX injections_one_use;"
            "DROP INDEX injections_one_initial_key;"
            "INSERT INTO injections SELECT 7, time_utc, station, port, 'SN-9', ksn, initial_ksn,"
            " input_type, key_kcv, ipek_kcv, 'accepted', 0, program_version, operator_name FROM"
            " injections"
            " WHERE record = 1;"
            "UPDATE injections SET initial_ksn = 'FFFF0000000000000000' WHERE record = 6;");
    // Records 1, 3, 6 and 7 are left. Record 7 repeats the KSN and key of record 1, which the two
    // unique indexes would have refused, so they were dropped before the insert.
    OpenedLedger opened = open_ledger(path);
    ASSERT_TRUE(opened.status.ok());
    const LedgerCheck check = opened.ledger->check();
    EXPECT_FALSE(check.passed());
    // Compares the whole list, so the order counts too: gaps, then wrong initial KSNs, then double
    // use. Neighbouring gaps are joined, 4 and 5 into one line, and the pair 1 and 7 is reported
    // once, for its BDK.
    EXPECT_EQ(check.problems,
              (std::vector<std::string>{
                  "Record number 2 is missing.", "Record numbers 4 to 5 are missing.",
                  "Record 6: its initial KSN FFFF0000000000000000 is not that of its KSN "
                  "FFFF9876543211800000.",
                  "Initial KSN FFFF9876543210E00000 is spent twice for the BDK with check value "
                  "08D7B4: records 1 and 7."}));
    // The report opens its list with the number of problems and indents each by two spaces.
    EXPECT_NE(check_report(check).find("4 problem(s):\n  Record number 2 is missing.\n"),
              std::string::npos)
        << check_report(check);
}

}  // namespace
}  // namespace k40::test
