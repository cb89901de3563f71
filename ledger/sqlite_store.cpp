/*
 * Opens a key ledger kept in one SQLite file and runs on it the SQL that SqlLedgerStore builds.
 * open_sqlite_store hands out a store only after open succeeded: open refuses unfit places, makes
 * the file for Create, connects, then checks or upgrades the tables, trying again while another
 * program holds a lock. Failed SQLite calls become ledger statuses through failure. Appending
 * transactions take the write lock at their start, while complete writes with a single statement
 * and a lower sync level for its own duration.
 */
#include "sqlite_store.h"

#include <sqlite3.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "files/file_io.h"
#include "network_drive.h"
#include "serial/open_failure.h"
#include "sql_ledger_store.h"

namespace k40::ledger {

namespace {

// 5000 gives "5 s" and 1500 gives "1.5 s"; anything finer is rounded to tenths.
std::string seconds_text(int ms) {
    char text[32];
    std::snprintf(text, sizeof text, ms % 1000 == 0 ? "%.0f s" : "%.1f s", ms / 1000.0);
    return text;
}

/// @return true when the system's error @p code (sqlite3_system_errno: errno; on Windows
/// GetLastError()) says the disk is full.
bool is_disk_full(int code) {
#ifdef _WIN32
    return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL;
#else
    return code == ENOSPC;
#endif
}

/// One prepared statement, finalized with the object.
class Statement {
  public:
    // A constructor can't return the failure, so callers check prepared() before they bind or
    // step. Only the first statement in sql is compiled; text with several goes through exec.
    Statement(sqlite3* db, const std::string& sql) {
        rc_ = sqlite3_prepare_v2(db, sql.c_str(), -1, &statement_, nullptr);
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    int prepared() const { return rc_; }
    void bind(int index, const std::string& text) {
        sqlite3_bind_text(statement_, index, text.c_str(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
    }
    void bind(int index, int64_t value) { sqlite3_bind_int64(statement_, index, value); }
    int step() { return sqlite3_step(statement_); }
    std::string text(int column) const {
        const unsigned char* value = sqlite3_column_text(statement_, column);
        // SQLite's pointer lasts only until the next step or finalize, so the text is copied out;
        // a NULL column becomes "".
        return value != nullptr ? reinterpret_cast<const char*>(value) : "";
    }
    /// The texts of the row that step() reached.
    std::vector<std::string> row() const {
        std::vector<std::string> texts;
        for (int column = 0; column < sqlite3_column_count(statement_); ++column) {
            texts.push_back(text(column));
        }
        return texts;
    }

  private:
    sqlite3_stmt* statement_ = nullptr;
    int rc_ = SQLITE_OK;
};

class SqliteStore final : public SqlLedgerStore {
  public:
    SqliteStore(std::string path, LedgerOpening opening, int busy_timeout_ms)
        : path_(std::move(path)), opening_(opening), busyTimeoutMs_(busy_timeout_ms) {}
    // A failed open can still leave a handle that has to be closed, and closing a null one does
    // nothing.
    ~SqliteStore() override { sqlite3_close_v2(db_); }
    SqliteStore(const SqliteStore&) = delete;
    SqliteStore& operator=(const SqliteStore&) = delete;

    LedgerStatus open();

    LedgerStatus complete(int64_t id, InjectionResult result, int code) override;

  protected:
    // The number is dropped: SQLite numbers bare "?" marks by their place in the text, so a
    // statement must write its places in the order of its values.
    std::string placeholder(int) const override { return "?"; }
    // IMMEDIATE takes the write lock at once: what the transaction reads stays so until it ends.
    LedgerStatus begin_schema_change(const char* doing) override {
        return exec("BEGIN IMMEDIATE", doing);
    }
    LedgerStatus begin_appending(const char*, const char* doing) override {
        return exec("BEGIN IMMEDIATE", doing);
    }
    LedgerStatus execute(const std::string& sql, const std::vector<std::string>& values,
                         const char* doing, SqlRows* rows) override;
    LedgerStatus rolled_back(LedgerStatus status) override {
        // Autocommit is off only inside a transaction, so after a good COMMIT nothing is sent.
        // ROLLBACK's own result is ignored to keep the status that tells the first failure.
        if (sqlite3_get_autocommit(db_) == 0) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        }
        return status;
    }
    LedgerStatus ready_to_read() override { return {}; }
    const char* table_names_sql() const override {
        return "SELECT name FROM sqlite_master WHERE type = 'table'";
    }
    std::string ledger_name() const override { return "The key ledger file " + path_; }
    std::string foreign_tables_text() const override {
        return "The file " + path_ + " is a database of another program, not a key ledger.";
    }
    LedgerStatus refusal(int code, const std::string& text) const override { return {code, text}; }

  private:
    LedgerStatus failure(int rc, const char* doing) const;
    LedgerStatus exec(const char* sql, const char* doing);
    LedgerStatus prepare_connection();
    LedgerStatus refusal_before_opening() const;
    LedgerStatus make_new_file() const;

    std::string path_;
    LedgerOpening opening_;
    int busyTimeoutMs_;
    sqlite3* db_ = nullptr;
};

// Must run right after the failing call, since SQLite keeps the message of the latest call only.
LedgerStatus SqliteStore::failure(int rc, const char* doing) const {
    // The connection reports extended codes, whose low byte is the primary one:
    // SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xFF is 5, SQLITE_BUSY.
    const int primary = rc & 0xFF;
    const std::string reason = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    const int system_error = db_ != nullptr ? sqlite3_system_errno(db_) : 0;
    const std::string system_reason =
        system_error != 0 ? " (" + serial::system_error_text(system_error) + ")" : "";
    const std::string where = "The key ledger file " + path_;
    switch (primary) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            // open() tries again on this code and on no other.
            return {kLedgerLocked, where + " is locked by another program: could not " + doing +
                                       " within " + seconds_text(busyTimeoutMs_) + "."};
        case SQLITE_READONLY:
            return {kLedgerReadOnly,
                    where + " is read-only; cannot " + doing + ": " + reason + "."};
        case SQLITE_FULL:
            return {kLedgerDiskFull, "The disk holding the key ledger file " + path_ +
                                         " is full; cannot " + doing + "."};
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
            return {kLedgerNotALedger, where + " is not a key ledger database: " + reason + "."};
        case SQLITE_CANTOPEN:
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return {kLedgerUnavailable,
                    where + " cannot be opened: " + reason + system_reason + "."};
        case SQLITE_IOERR:
            // A full disk can also surface as an I/O error; the system's code tells it apart, and
            // callers get the same status as for SQLITE_FULL.
            if (is_disk_full(system_error)) {
                return {kLedgerDiskFull, "The disk holding the key ledger file " + path_ +
                                             " is full; cannot " + doing + "."};
            }
            return {kLedgerFailed,
                    where + ": " + reason + system_reason + "; could not " + doing + "."};
        default:
            return {kLedgerFailed, where + ": " + reason + "; could not " + doing + "."};
    }
}

LedgerStatus SqliteStore::exec(const char* sql, const char* doing) {
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    return rc == SQLITE_OK ? LedgerStatus{} : failure(rc, doing);
}

/// Makes the missing folders of @p folder, each readable by its owner only. @return "" or why not.
std::string make_private_folders(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> missing;
    std::error_code error;
    // Climbs from the wanted folder to the first one that exists: for /a/b/c with only /a there,
    // missing holds /a/b/c and /a/b, and the loop below makes them from the back, parent first. A
    // relative path ends at the empty path.
    for (std::filesystem::path at = folder; !at.empty() && !std::filesystem::exists(at, error);
         at = at.parent_path()) {
        missing.push_back(at);
        // A root is its own parent; without this stop a missing drive would loop for ever.
        if (at == at.parent_path()) {
            break;
        }
    }
    for (auto at = missing.rbegin(); at != missing.rend(); ++at) {
        std::filesystem::create_directory(*at, error);
        if (!error) {
            // Only folders found missing get here, so the rights of existing ones stay as they
            // are.
            std::filesystem::permissions(*at, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::replace, error);
        }
        if (error) {
            return error.message();
        }
    }
    // Catches a path that exists but is a file, for which nothing was missing above.
    if (!std::filesystem::is_directory(folder, error)) {
        return std::make_error_code(std::errc::not_a_directory).message();
    }
    return "";
}

// A ledger on a network file system, or one that is not there and is not to be made, is refused
// before SQLite touches anything.
LedgerStatus SqliteStore::refusal_before_opening() const {
    if (const std::string kind = network_file_system(path_); !kind.empty()) {
        return {kLedgerUnavailable,
                "The key ledger file " + path_ + " is on a network file system (" + kind +
                    "): SQLite's locks do not hold between computers there, so two stations "
                    "could both take one KSN. Keep the ledger file on a local disk, or share "
                    "one ledger through a PostgreSQL server (a postgresql:// location)."};
    }
    if (opening_ != LedgerOpening::Create && !files::path_exists(path_)) {
        return {kLedgerMissing,
                "The key ledger file " + path_ + " does not exist. " + kNewLedgerHint};
    }
    return {};
}

// A new ledger file and its folders are for their owner only; SQLite gives its -wal and -shm
// files the mode of the ledger file.
LedgerStatus SqliteStore::make_new_file() const {
    const std::filesystem::path file = files::fs_path(path_);
    if (file.has_parent_path()) {
        if (const std::string why = make_private_folders(file.parent_path()); !why.empty()) {
            return {kLedgerUnavailable,
                    "The folder of the key ledger file " + path_ + " cannot be made: " + why + "."};
        }
    }
#ifndef _WIN32
    // O_EXCL makes the file only when it is absent; EEXIST is no failure, so Create also opens a
    // ledger that is there and leaves its mode alone. The new file is empty, which SQLite takes as
    // an empty database.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
    } else if (errno != EEXIST) {
        return {kLedgerUnavailable, "The key ledger file " + path_ + " cannot be made: " +
                                        serial::system_error_text(errno) + "."};
    }
#endif
    return {};
}

LedgerStatus SqliteStore::open() {
    if (LedgerStatus refused = refusal_before_opening(); !refused.ok()) {
        return refused;
    }
    if (opening_ == LedgerOpening::Create) {
        if (LedgerStatus status = make_new_file(); !status.ok()) {
            return status;
        }
    }
    const int access = opening_ == LedgerOpening::ReadOnly ? SQLITE_OPEN_READONLY
                       : opening_ == LedgerOpening::Create
                           ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE
                           : SQLITE_OPEN_READWRITE;
    // NOMUTEX leaves out SQLite's own lock around the connection, so one thread at a time may use
    // it. EXRESCODE turns on the extended codes that failure() cuts down.
    const int rc = sqlite3_open_v2(path_.c_str(), &db_,
                                   access | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE, nullptr);
    if (rc != SQLITE_OK) {
        return failure(rc, "open it");
    }
    sqlite3_busy_timeout(db_, busyTimeoutMs_);
    // SQLite opens a write-protected file for reading without an error even when writing was asked
    // for, so this is checked here and not left to the first reservation.
    if (opening_ != LedgerOpening::ReadOnly && sqlite3_db_readonly(db_, "main") == 1) {
        return {kLedgerReadOnly, "The key ledger file " + path_ +
                                     " is read-only: this program cannot record injections in it."};
    }
    // Several programs opening a new ledger at once meet SQLite's locks where it does not wait
    // on its own (the switch to WAL, a recovery): such a refusal is tried again until the lock
    // wait is over.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(busyTimeoutMs_);
    // The deadline is looked at after a try, so there is at least one, even with a wait of 0. The
    // first look sets version_ to the file's own version; bring_schema_up_to_date, at the end of
    // prepare_connection, then sets the current one.
    for (;;) {
        // Only Create may write to a file that holds no ledger: the others look first.
        LedgerStatus status = opening_ == LedgerOpening::Create
                                  ? LedgerStatus{}
                                  : bring_schema_up_to_date(LedgerOpening::ReadOnly);
        if (status.ok() && opening_ != LedgerOpening::ReadOnly) {
            status = prepare_connection();
        }
        if (status.code != kLedgerLocked || std::chrono::steady_clock::now() >= deadline) {
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

LedgerStatus SqliteStore::prepare_connection() {
    // WAL lets readers go on while a station writes; FULL syncs every commit to the disk, so a
    // reservation reported is a reservation kept across a power cut.
    std::string mode;
    {
        Statement journal(db_, "PRAGMA journal_mode=WAL");
        if (journal.prepared() != SQLITE_OK) {
            return failure(journal.prepared(), "open it");
        }
        const int step = journal.step();
        if (step != SQLITE_ROW) {
            return failure(step, "open it");
        }
        mode = journal.text(0);
    }
    // A switch that SQLite cannot make need not be an error: it answers with the mode still in
    // force, such as "delete".
    if (mode != "wal") {
        return {kLedgerFailed, "The key ledger file " + path_ +
                                   " cannot use a WAL journal (it is " + mode +
                                   "); its folder may be on a network drive."};
    }
    if (LedgerStatus status = exec("PRAGMA synchronous=FULL", "open it"); !status.ok()) {
        return status;
    }
    // Comes last, so that the commit that creates or upgrades the tables is already synced in
    // full.
    return bring_schema_up_to_date(opening_);
}

LedgerStatus SqliteStore::execute(const std::string& sql, const std::vector<std::string>& values,
                                  const char* doing, SqlRows* rows) {
    // sqlite3_exec runs all the statements in the text, as a schema step may need; a Statement
    // would run only the first.
    if (values.empty() && rows == nullptr) {
        return exec(sql.c_str(), doing);
    }
    Statement statement(db_, sql);
    if (statement.prepared() != SQLITE_OK) {
        return failure(statement.prepared(), doing);
    }
    for (size_t i = 0; i < values.size(); ++i) {
        statement.bind(static_cast<int>(i + 1), values[i]);
    }
    int rc;
    // Steps to the end even when no rows are wanted, since only SQLITE_DONE tells that the
    // statement finished. After a failure rows keeps what was read before it.
    while ((rc = statement.step()) == SQLITE_ROW) {
        if (rows != nullptr) {
            rows->push_back(statement.row());
        }
    }
    return rc == SQLITE_DONE ? LedgerStatus{} : failure(rc, doing);
}

LedgerStatus SqliteStore::complete(int64_t id, InjectionResult result, int code) {
    const char* doing = "record the injection's result";
    // The result is committed without its own sync: the next reservation's synced commit (or the
    // close) puts it on the disk. Lost to a power cut, the record stays "reserved", which keeps
    // its KSN spent; so only the reservation, which guards the KSN, waits for the disk.
    exec("PRAGMA synchronous=NORMAL", doing);
    // The destructor runs on every way out, failures included; otherwise later reservations would
    // commit without waiting for the disk. Declared before update, it is destroyed after it, so
    // the statement is finalized by then.
    struct FullSyncAgain {
        SqliteStore& store;
        ~FullSyncAgain() { store.exec("PRAGMA synchronous=FULL", "record the injection's result"); }
    } again{*this};
    // Only a row still 'reserved' matches, so the first result stands: completing record 7 twice
    // changes 1 row, then 0, and the second call gets kLedgerNotOpen. An unknown id ends the same
    // way.
    Statement update(db_,
                     "UPDATE injections SET result = ?, result_code = ? WHERE record = ? AND "
                     "result = 'reserved'");
    if (update.prepared() != SQLITE_OK) {
        return failure(update.prepared(), doing);
    }
    update.bind(1, result_text(result));
    update.bind(2, static_cast<int64_t>(code));
    update.bind(3, id);
    if (const int rc = update.step(); rc != SQLITE_DONE) {
        return failure(rc, doing);
    }
    if (sqlite3_changes(db_) != 1) {
        return {kLedgerNotOpen, "Ledger record " + std::to_string(id) +
                                    " is not an open reservation in " + path_ + "."};
    }
    return {};
}

}  // namespace

// Gives null and the reason in status when the opening failed; the half-opened store is destroyed
// here and closes its handle.
std::unique_ptr<LedgerStore> open_sqlite_store(const std::string& path, LedgerOpening opening,
                                               int busy_timeout_ms, LedgerStatus& status) {
    auto store = std::make_unique<SqliteStore>(path, opening, busy_timeout_ms);
    status = store->open();
    if (!status.ok()) {
        return nullptr;
    }
    return store;
}

}  // namespace k40::ledger
