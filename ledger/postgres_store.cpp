#include "postgres_store.h"

#include <libpq-fe.h>

#include <utility>
#include <vector>

#include "ledger_location.h"

namespace k40::ledger {

namespace {

/// Any number the stations agree on: the lock that lets one of them at a time create or upgrade
/// the tables.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(4928304)";

struct ResultDeleter {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

/// A libpq message on one line, without its trailing line end.
std::string one_line(const char* text) {
    std::string line;
    for (const char* c = text; c != nullptr && *c != '\0'; ++c) {
        if (*c == '\n' || *c == '\t') {
            if (!line.empty() && line.back() != ' ') {
                line += ' ';
            }
        } else {
            line += *c;
        }
    }
    while (!line.empty() && line.back() == ' ') {
        line.pop_back();
    }
    return line;
}

class PostgresStore final : public LedgerStore {
  public:
    PostgresStore(std::string uri, int timeout_ms)
        : uri_(std::move(uri)), shown_(redact_location(uri_)), timeoutMs_(timeout_ms) {}
    ~PostgresStore() override { PQfinish(conn_); }
    PostgresStore(const PostgresStore&) = delete;
    PostgresStore& operator=(const PostgresStore&) = delete;

    LedgerStatus open();

    LedgerStatus reserve(const LedgerRecord& record, int64_t& id,
                         std::optional<LedgerRecord>& prior) override;
    LedgerStatus complete(int64_t id, InjectionResult result, int code) override;
    LedgerStatus spent_initial_ksns(KeyInputType type, const std::string& kcv,
                                    const std::string& prefix,
                                    std::vector<std::string>& out) override;
    LedgerStatus records(const ListFilter& filter, std::vector<LedgerRecord>& out) override;

  private:
    LedgerStatus connect();
    LedgerStatus ensure_connection();
    /// Runs @p sql with @p params (text values); nullptr only when libpq has no memory.
    Result run(const std::string& sql, const std::vector<std::string>& params = {});
    bool succeeded(const Result& result) const {
        const ExecStatusType state = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
        return state == PGRES_COMMAND_OK || state == PGRES_TUPLES_OK;
    }
    LedgerStatus failure(const Result& result, const char* doing) const;
    LedgerStatus message(int code, const std::string& text) const {
        return {code, redact_text(text, uri_)};
    }
    /// Starts a transaction; a connection the server dropped since the last call (a restart)
    /// is made again once.
    LedgerStatus begin(const char* doing);
    LedgerStatus rolled_back(LedgerStatus status) {
        if (PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) != PQTRANS_IDLE) {
            run("ROLLBACK");
        }
        return status;
    }
    LedgerStatus bring_schema_up_to_date();

    std::string uri_;
    std::string shown_;
    int timeoutMs_;
    PGconn* conn_ = nullptr;
};

LedgerStatus PostgresStore::connect() {
    PQfinish(conn_);
    // Defaults first: the URI's own parameters override them.
    const char* keywords[] = {"connect_timeout",
                              "application_name",
                              "keepalives_idle",
                              "keepalives_interval",
                              "keepalives_count",
                              "dbname",
                              nullptr};
    const char* values[] = {"10", "k40-device-manager", "10", "5", "3", uri_.c_str(), nullptr};
    conn_ = PQconnectdbParams(keywords, values, 1);
    if (conn_ == nullptr) {
        return message(kLedgerFailed,
                       "Cannot connect to the key ledger server " + shown_ + ": out of memory.");
    }
    if (PQstatus(conn_) != CONNECTION_OK) {
        return message(kLedgerUnavailable, "Cannot connect to the key ledger server " + shown_ +
                                               ": " + one_line(PQerrorMessage(conn_)) + ".");
    }
    // A lock held by another station is waited for this long; a station that stops in the middle
    // of a transaction loses it (and its locks) after a minute.
    const std::string settings = "SET lock_timeout = " + std::to_string(timeoutMs_) +
                                 "; SET idle_in_transaction_session_timeout = 60000";
    if (Result result = run(settings); !succeeded(result)) {
        return failure(result, "prepare the connection");
    }
    return {};
}

LedgerStatus PostgresStore::ensure_connection() {
    if (conn_ != nullptr && PQstatus(conn_) == CONNECTION_OK) {
        return {};
    }
    return connect();
}

Result PostgresStore::run(const std::string& sql, const std::vector<std::string>& params) {
    if (params.empty()) {
        return Result(PQexec(conn_, sql.c_str()));
    }
    std::vector<const char*> values;
    for (const std::string& param : params) {
        values.push_back(param.c_str());
    }
    return Result(PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                               values.data(), nullptr, nullptr, 0));
}

LedgerStatus PostgresStore::failure(const Result& result, const char* doing) const {
    const std::string reason =
        one_line(result ? PQresultErrorMessage(result.get()) : PQerrorMessage(conn_));
    const char* state = result ? PQresultErrorField(result.get(), PG_DIAG_SQLSTATE) : nullptr;
    const std::string sqlstate = state != nullptr ? state : "";
    const std::string tail = ": " + reason + "; could not " + doing + ".";
    if (PQstatus(conn_) != CONNECTION_OK || sqlstate.starts_with("08") ||
        sqlstate.starts_with("57P")) {
        return message(kLedgerUnavailable,
                       "The connection to the key ledger server " + shown_ + " was lost" + tail);
    }
    if (sqlstate == "55P03") {
        return message(kLedgerLocked, "The key ledger " + shown_ +
                                          " is locked by another station or program" + tail);
    }
    if (sqlstate == "53100") {
        return message(kLedgerDiskFull,
                       "The key ledger server " + shown_ + " has no disk space" + tail);
    }
    if (sqlstate == "25006" || sqlstate == "42501") {
        return message(kLedgerReadOnly,
                       "The key ledger " + shown_ + " cannot be written by this login" + tail);
    }
    return message(kLedgerFailed, "The key ledger server " + shown_ + " refused" + tail);
}

LedgerStatus PostgresStore::begin(const char* doing) {
    if (LedgerStatus status = ensure_connection(); !status.ok()) {
        return status;
    }
    Result result = run("BEGIN");
    if (!succeeded(result) && PQstatus(conn_) != CONNECTION_OK) {
        if (LedgerStatus status = connect(); !status.ok()) {
            return status;
        }
        result = run("BEGIN");
    }
    return succeeded(result) ? LedgerStatus{} : failure(result, doing);
}

LedgerStatus PostgresStore::open() {
    if (LedgerStatus status = connect(); !status.ok()) {
        return status;
    }
    return bring_schema_up_to_date();
}

LedgerStatus PostgresStore::bring_schema_up_to_date() {
    const char* doing = "prepare its tables";
    if (LedgerStatus status = begin(doing); !status.ok()) {
        return status;
    }
    if (Result lock = run(kSchemaLock); !succeeded(lock)) {
        return rolled_back(failure(lock, doing));
    }
    Result tables = run(
        "SELECT table_name FROM information_schema.tables WHERE table_schema = current_schema()");
    if (!succeeded(tables)) {
        return rolled_back(failure(tables, doing));
    }
    bool has_schema = false;
    bool has_other = false;
    for (int row = 0; row < PQntuples(tables.get()); ++row) {
        (std::string(PQgetvalue(tables.get(), row, 0)) == "ledger_schema" ? has_schema
                                                                          : has_other) = true;
    }
    int version = 0;
    if (has_schema) {
        Result read = run("SELECT version FROM ledger_schema");
        if (!succeeded(read) || PQntuples(read.get()) != 1) {
            return rolled_back(failure(read, doing));
        }
        version = std::atoi(PQgetvalue(read.get(), 0, 0));
    } else if (has_other) {
        return rolled_back(message(
            kLedgerNotALedger,
            "The database " + shown_ + " holds tables of another program, not a key ledger."));
    }
    if (version > kSchemaVersion) {
        return rolled_back(
            message(kLedgerNotALedger, "The key ledger " + shown_ +
                                           " was written by a newer program (schema " +
                                           std::to_string(version) + "; this program knows up to " +
                                           std::to_string(kSchemaVersion) + ")."));
    }
    for (int step = version; step < kSchemaVersion; ++step) {
        Result result = run(kSchemaSteps[step]);
        if (succeeded(result)) {
            result = run("UPDATE ledger_schema SET version = " + std::to_string(step + 1));
        }
        if (!succeeded(result)) {
            return rolled_back(failure(result, doing));
        }
    }
    Result commit = run("COMMIT");
    return succeeded(commit) ? LedgerStatus{} : rolled_back(failure(commit, doing));
}

LedgerRecord record_at(const Result& result, int row) {
    std::array<std::string, kRecordColumnCount> texts;
    for (size_t i = 0; i < texts.size(); ++i) {
        texts[i] = PQgetvalue(result.get(), row, static_cast<int>(i));
    }
    return record_from_texts(texts);
}

LedgerStatus PostgresStore::reserve(const LedgerRecord& record, int64_t& id,
                                    std::optional<LedgerRecord>& prior) {
    const char* doing = "reserve the KSN";
    if (LedgerStatus status = begin(doing); !status.ok()) {
        return status;
    }
    // One reservation at a time across all stations: the check, the next record number and the
    // insert see one state. Readers are not held up.
    if (Result lock = run("LOCK TABLE injections IN EXCLUSIVE MODE"); !succeeded(lock)) {
        return rolled_back(failure(lock, doing));
    }
    Result find = run(std::string("SELECT ") + kRecordColumns +
                          " FROM injections WHERE input_type = $1 AND key_kcv = $2 AND "
                          "initial_ksn = $3 AND result <> 'not sent' ORDER BY record LIMIT 1",
                      {input_type_text(record.inputType), record.keyKcv, record.initialKsn});
    if (!succeeded(find)) {
        return rolled_back(failure(find, doing));
    }
    if (PQntuples(find.get()) > 0) {
        prior = record_at(find, 0);
        return rolled_back({});
    }
    Result insert = run(
        "INSERT INTO injections (record, time_utc, station, port, serial, ksn, initial_ksn, "
        "input_type, key_kcv, ipek_kcv, result, result_code, program_version) VALUES ((SELECT "
        "COALESCE(MAX(record), 0) + 1 FROM injections), $1, $2, $3, $4, $5, $6, $7, $8, $9, "
        "'reserved', 0, $10) RETURNING record",
        {record.timeUtc, record.station, record.port, record.serial, record.ksn, record.initialKsn,
         input_type_text(record.inputType), record.keyKcv, record.ipekKcv, record.version});
    if (!succeeded(insert) || PQntuples(insert.get()) != 1) {
        return rolled_back(failure(insert, doing));
    }
    const int64_t inserted = std::strtoll(PQgetvalue(insert.get(), 0, 0), nullptr, 10);
    Result commit = run("COMMIT");
    if (!succeeded(commit)) {
        return rolled_back(failure(commit, doing));
    }
    id = inserted;
    return {};
}

LedgerStatus PostgresStore::complete(int64_t id, InjectionResult result, int code) {
    const char* doing = "record the injection's result";
    if (LedgerStatus status = ensure_connection(); !status.ok()) {
        return status;
    }
    // The result is committed without waiting for the server's disk: lost to a crash, the record
    // stays "reserved", which keeps its KSN spent; only the reservation waits for the disk.
    run("SET synchronous_commit TO off", {});
    Result update =
        run("UPDATE injections SET result = $1, result_code = $2 WHERE record = $3 AND result = "
            "'reserved'",
            {result_text(result), std::to_string(code), std::to_string(id)});
    run("SET synchronous_commit TO on", {});
    if (!succeeded(update)) {
        return failure(update, doing);
    }
    if (std::string(PQcmdTuples(update.get())) != "1") {
        return message(kLedgerNotOpen, "Ledger record " + std::to_string(id) +
                                           " is not an open reservation in " + shown_ + ".");
    }
    return {};
}

LedgerStatus PostgresStore::spent_initial_ksns(KeyInputType type, const std::string& kcv,
                                               const std::string& prefix,
                                               std::vector<std::string>& out) {
    if (LedgerStatus status = ensure_connection(); !status.ok()) {
        return status;
    }
    Result find = run(
        "SELECT initial_ksn FROM injections WHERE input_type = $1 AND key_kcv = $2 AND result <> "
        "'not sent' AND substr(initial_ksn, 1, length($3)) = $3",
        {input_type_text(type), kcv, prefix});
    if (!succeeded(find)) {
        return failure(find, "read the spent KSNs");
    }
    for (int row = 0; row < PQntuples(find.get()); ++row) {
        out.emplace_back(PQgetvalue(find.get(), row, 0));
    }
    return {};
}

LedgerStatus PostgresStore::records(const ListFilter& filter, std::vector<LedgerRecord>& out) {
    if (LedgerStatus status = ensure_connection(); !status.ok()) {
        return status;
    }
    std::vector<std::string> values;
    const std::string where = filter_clause(
        filter, [](int number) { return "$" + std::to_string(number); }, values);
    Result select = run(
        std::string("SELECT ") + kRecordColumns + " FROM injections" + where + " ORDER BY record",
        values);
    if (!succeeded(select)) {
        return failure(select, "read its records");
    }
    for (int row = 0; row < PQntuples(select.get()); ++row) {
        out.push_back(record_at(select, row));
    }
    return {};
}

}  // namespace

std::unique_ptr<LedgerStore> open_postgres_store(const std::string& uri, int timeout_ms,
                                                 LedgerStatus& status) {
    auto store = std::make_unique<PostgresStore>(uri, timeout_ms);
    status = store->open();
    if (!status.ok()) {
        return nullptr;
    }
    return store;
}

}  // namespace k40::ledger
