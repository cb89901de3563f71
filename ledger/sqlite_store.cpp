#include "sqlite_store.h"

#include <sqlite3.h>

#ifdef _WIN32
#include <windows.h>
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
#include "serial/open_failure.h"

namespace k40::ledger {

namespace {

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
        return value != nullptr ? reinterpret_cast<const char*>(value) : "";
    }
    LedgerRecord record() const {
        std::array<std::string, kRecordColumnCount> texts;
        for (size_t i = 0; i < texts.size(); ++i) {
            texts[i] = text(static_cast<int>(i));
        }
        return record_from_texts(texts);
    }

  private:
    sqlite3_stmt* statement_ = nullptr;
    int rc_ = SQLITE_OK;
};

class SqliteStore final : public LedgerStore {
  public:
    SqliteStore(std::string path, int busy_timeout_ms)
        : path_(std::move(path)), busyTimeoutMs_(busy_timeout_ms) {}
    ~SqliteStore() override { sqlite3_close_v2(db_); }
    SqliteStore(const SqliteStore&) = delete;
    SqliteStore& operator=(const SqliteStore&) = delete;

    LedgerStatus open();

    LedgerStatus reserve(const LedgerRecord& record, int64_t& id,
                         std::optional<LedgerRecord>& prior) override;
    LedgerStatus complete(int64_t id, InjectionResult result, int code) override;
    LedgerStatus spent_initial_ksns(KeyInputType type, const std::string& kcv,
                                    const std::string& prefix,
                                    std::vector<std::string>& out) override;
    LedgerStatus records(const ListFilter& filter, std::vector<LedgerRecord>& out) override;

  private:
    LedgerStatus failure(int rc, const char* doing) const;
    LedgerStatus exec(const char* sql, const char* doing);
    LedgerStatus prepare_connection();
    LedgerStatus bring_schema_up_to_date();
    /// Ends a failed transaction; the failure @p status is returned.
    LedgerStatus rolled_back(LedgerStatus status) {
        if (sqlite3_get_autocommit(db_) == 0) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        }
        return status;
    }

    std::string path_;
    int busyTimeoutMs_;
    sqlite3* db_ = nullptr;
};

LedgerStatus SqliteStore::failure(int rc, const char* doing) const {
    const int primary = rc & 0xFF;
    const std::string reason = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    const int system_error = db_ != nullptr ? sqlite3_system_errno(db_) : 0;
    const std::string system_reason =
        system_error != 0 ? " (" + serial::system_error_text(system_error) + ")" : "";
    const std::string where = "The key ledger file " + path_;
    switch (primary) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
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

LedgerStatus SqliteStore::open() {
    const std::filesystem::path file = files::fs_path(path_);
    if (file.has_parent_path()) {
        std::error_code error;
        std::filesystem::create_directories(file.parent_path(), error);
        if (error) {
            return {kLedgerUnavailable, "The folder of the key ledger file " + path_ +
                                            " cannot be made: " + error.message() + "."};
        }
    }
    const int rc = sqlite3_open_v2(
        path_.c_str(), &db_,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE,
        nullptr);
    if (rc != SQLITE_OK) {
        return failure(rc, "open it");
    }
    sqlite3_busy_timeout(db_, busyTimeoutMs_);
    if (sqlite3_db_readonly(db_, "main") == 1) {
        return {kLedgerReadOnly, "The key ledger file " + path_ +
                                     " is read-only: this program cannot record injections in it."};
    }
    // Several programs opening a new ledger at once meet SQLite's locks where it does not wait
    // on its own (the switch to WAL, a recovery): such a refusal is tried again until the lock
    // wait is over.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(busyTimeoutMs_);
    for (;;) {
        LedgerStatus status = prepare_connection();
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
    if (mode != "wal") {
        return {kLedgerFailed, "The key ledger file " + path_ +
                                   " cannot use a WAL journal (it is " + mode +
                                   "); its folder may be on a network drive."};
    }
    if (LedgerStatus status = exec("PRAGMA synchronous=FULL", "open it"); !status.ok()) {
        return status;
    }
    return bring_schema_up_to_date();
}

LedgerStatus SqliteStore::bring_schema_up_to_date() {
    const char* doing = "prepare its tables";
    if (LedgerStatus status = exec("BEGIN IMMEDIATE", doing); !status.ok()) {
        return status;
    }
    Statement tables(db_, "SELECT name FROM sqlite_master WHERE type = 'table'");
    if (tables.prepared() != SQLITE_OK) {
        return rolled_back(failure(tables.prepared(), doing));
    }
    bool has_schema = false;
    bool has_other = false;
    int rc;
    while ((rc = tables.step()) == SQLITE_ROW) {
        (tables.text(0) == "ledger_schema" ? has_schema : has_other) = true;
    }
    if (rc != SQLITE_DONE) {
        return rolled_back(failure(rc, doing));
    }
    int version = 0;
    if (has_schema) {
        Statement read(db_, "SELECT version FROM ledger_schema");
        if (read.prepared() != SQLITE_OK || read.step() != SQLITE_ROW) {
            return rolled_back(failure(sqlite3_errcode(db_), doing));
        }
        version = std::stoi("0" + read.text(0));
    } else if (has_other) {
        return rolled_back({kLedgerNotALedger, "The file " + path_ +
                                                   " is a database of another program, not a key "
                                                   "ledger."});
    }
    if (version > kSchemaVersion) {
        return rolled_back({kLedgerNotALedger, "The key ledger file " + path_ +
                                                   " was written by a newer program "
                                                   "(schema " +
                                                   std::to_string(version) +
                                                   "; this program knows up to " +
                                                   std::to_string(kSchemaVersion) + ")."});
    }
    for (int step = version; step < kSchemaVersion; ++step) {
        LedgerStatus status = exec(kSchemaSteps[step], doing);
        if (status.ok()) {
            const std::string set =
                "UPDATE ledger_schema SET version = " + std::to_string(step + 1);
            status = exec(set.c_str(), doing);
        }
        if (!status.ok()) {
            return rolled_back(status);
        }
    }
    return rolled_back(exec("COMMIT", doing));
}

LedgerStatus SqliteStore::reserve(const LedgerRecord& record, int64_t& id,
                                  std::optional<LedgerRecord>& prior) {
    const char* doing = "reserve the KSN";
    // IMMEDIATE takes the write lock at once: the check and the insert below see one state.
    if (LedgerStatus status = exec("BEGIN IMMEDIATE", doing); !status.ok()) {
        return status;
    }
    {
        Statement find(db_, std::string("SELECT ") + kRecordColumns +
                                " FROM injections WHERE input_type = ? AND key_kcv = ? AND "
                                "initial_ksn = ? AND result <> 'not sent' ORDER BY record LIMIT 1");
        if (find.prepared() != SQLITE_OK) {
            return rolled_back(failure(find.prepared(), doing));
        }
        find.bind(1, input_type_text(record.inputType));
        find.bind(2, record.keyKcv);
        find.bind(3, record.initialKsn);
        const int rc = find.step();
        if (rc == SQLITE_ROW) {
            prior = find.record();
            return rolled_back({});
        }
        if (rc != SQLITE_DONE) {
            return rolled_back(failure(rc, doing));
        }
    }
    Statement insert(db_,
                     "INSERT INTO injections (record, time_utc, station, port, serial, ksn, "
                     "initial_ksn, input_type, key_kcv, ipek_kcv, result, result_code, "
                     "program_version) VALUES ((SELECT COALESCE(MAX(record), 0) + 1 FROM "
                     "injections), ?, ?, ?, ?, ?, ?, ?, ?, ?, 'reserved', 0, ?)");
    if (insert.prepared() != SQLITE_OK) {
        return rolled_back(failure(insert.prepared(), doing));
    }
    const std::string values[] = {record.timeUtc,
                                  record.station,
                                  record.port,
                                  record.serial,
                                  record.ksn,
                                  record.initialKsn,
                                  input_type_text(record.inputType),
                                  record.keyKcv,
                                  record.ipekKcv,
                                  record.version};
    for (size_t i = 0; i < std::size(values); ++i) {
        insert.bind(static_cast<int>(i + 1), values[i]);
    }
    if (const int rc = insert.step(); rc != SQLITE_DONE) {
        return rolled_back(failure(rc, doing));
    }
    const int64_t inserted = sqlite3_last_insert_rowid(db_);
    if (LedgerStatus status = exec("COMMIT", doing); !status.ok()) {
        return rolled_back(status);
    }
    id = inserted;
    return {};
}

LedgerStatus SqliteStore::complete(int64_t id, InjectionResult result, int code) {
    const char* doing = "record the injection's result";
    // The result is committed without its own sync: the next reservation's synced commit (or the
    // close) puts it on the disk. Lost to a power cut, the record stays "reserved", which keeps
    // its KSN spent; so only the reservation, which guards the KSN, waits for the disk.
    exec("PRAGMA synchronous=NORMAL", doing);
    struct FullSyncAgain {
        SqliteStore& store;
        ~FullSyncAgain() { store.exec("PRAGMA synchronous=FULL", "record the injection's result"); }
    } again{*this};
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

LedgerStatus SqliteStore::spent_initial_ksns(KeyInputType type, const std::string& kcv,
                                             const std::string& prefix,
                                             std::vector<std::string>& out) {
    const char* doing = "read the spent KSNs";
    Statement find(db_,
                   "SELECT initial_ksn FROM injections WHERE input_type = ? AND key_kcv = ? AND "
                   "result <> 'not sent' AND substr(initial_ksn, 1, ?) = ?");
    if (find.prepared() != SQLITE_OK) {
        return failure(find.prepared(), doing);
    }
    find.bind(1, input_type_text(type));
    find.bind(2, kcv);
    find.bind(3, static_cast<int64_t>(prefix.size()));
    find.bind(4, prefix);
    int rc;
    while ((rc = find.step()) == SQLITE_ROW) {
        out.push_back(find.text(0));
    }
    return rc == SQLITE_DONE ? LedgerStatus{} : failure(rc, doing);
}

LedgerStatus SqliteStore::records(const ListFilter& filter, std::vector<LedgerRecord>& out) {
    const char* doing = "read its records";
    std::vector<std::string> values;
    const std::string where = filter_clause(
        filter, [](int) { return std::string("?"); }, values);
    Statement select(db_, std::string("SELECT ") + kRecordColumns + " FROM injections" + where +
                              " ORDER BY record");
    if (select.prepared() != SQLITE_OK) {
        return failure(select.prepared(), doing);
    }
    for (size_t i = 0; i < values.size(); ++i) {
        select.bind(static_cast<int>(i + 1), values[i]);
    }
    int rc;
    while ((rc = select.step()) == SQLITE_ROW) {
        out.push_back(select.record());
    }
    return rc == SQLITE_DONE ? LedgerStatus{} : failure(rc, doing);
}

}  // namespace

std::unique_ptr<LedgerStore> open_sqlite_store(const std::string& path, int busy_timeout_ms,
                                               LedgerStatus& status) {
    auto store = std::make_unique<SqliteStore>(path, busy_timeout_ms);
    status = store->open();
    if (!status.ok()) {
        return nullptr;
    }
    return store;
}

}  // namespace k40::ledger
