#include "postgres_store.h"

#include <libpq-fe.h>

#include <cctype>
#include <utility>
#include <vector>

#include "ledger_location.h"
#include "sql_ledger_store.h"

namespace k40::ledger {

namespace {

/// Any number the stations agree on: the lock that lets one of them at a time create or upgrade
/// the tables.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(4928304)";

struct ResultDeleter {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

bool ends_sentence(const std::string& text) {
    return !text.empty() && (text.back() == '.' || text.back() == '?' || text.back() == '!');
}

/// A libpq message on one line, without its trailing line end. A line that starts a new
/// sentence after one left open ("Connection refused" and "Is the server running ...?") joins
/// it with a semicolon, its capital lowered; a line that goes on with the sentence joins with a
/// blank.
std::string one_line(const char* text) {
    std::string line;
    bool broken = false;  // a line end since the last word
    bool blank = false;   // a blank or a tab since the last word
    for (const char* c = text; c != nullptr && *c != '\0'; ++c) {
        if (*c == '\n' || *c == '\t' || *c == ' ') {
            (*c == '\n' ? broken : blank) = true;
            continue;
        }
        const bool new_sentence = broken && !ends_sentence(line) &&
                                  std::isupper(static_cast<unsigned char>(c[0])) != 0 &&
                                  std::islower(static_cast<unsigned char>(c[1])) != 0;
        if (!line.empty() && new_sentence) {
            line += "; ";
            line += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
        } else {
            line += !line.empty() && (broken || blank) ? " " : "";
            line += *c;
        }
        broken = blank = false;
    }
    return line;
}

/// @p text ended as a sentence: a full stop unless it ends with one, a question or an
/// exclamation mark already.
std::string sentence(std::string text) {
    return ends_sentence(text) ? text : text + ".";
}

class PostgresStore final : public SqlLedgerStore {
  public:
    PostgresStore(const std::string& uri, LedgerOpening opening, int timeout_ms)
        : uri_(libpq_connection_text(uri)),
          shown_(redact_location(uri_)),
          opening_(opening),
          timeoutMs_(timeout_ms) {}
    ~PostgresStore() override { PQfinish(conn_); }
    PostgresStore(const PostgresStore&) = delete;
    PostgresStore& operator=(const PostgresStore&) = delete;

    LedgerStatus open();

    LedgerStatus complete(int64_t id, InjectionResult result, int code) override;

  protected:
    std::string placeholder(int number) const override { return "$" + std::to_string(number); }
    LedgerStatus begin_schema_change(const char* doing) override {
        return begin_locked(kSchemaLock, doing);
    }
    // One writer of the table at a time across all stations; readers are not held up.
    LedgerStatus begin_appending(const char* table, const char* doing) override {
        return begin_locked(("LOCK TABLE " + std::string(table) + " IN EXCLUSIVE MODE").c_str(),
                            doing);
    }
    LedgerStatus execute(const std::string& sql, const std::vector<std::string>& values,
                         const char* doing, SqlRows* rows) override;
    LedgerStatus rolled_back(LedgerStatus status) override {
        if (PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) != PQTRANS_IDLE) {
            run("ROLLBACK");
        }
        return status;
    }
    LedgerStatus ready_to_read() override { return ensure_connection(); }
    const char* table_names_sql() const override {
        return "SELECT table_name FROM information_schema.tables WHERE table_schema = "
               "current_schema()";
    }
    std::string ledger_name() const override { return "The key ledger " + shown_; }
    std::string foreign_tables_text() const override {
        return "The database " + shown_ + " holds tables of another program, not a key ledger.";
    }
    LedgerStatus refusal(int code, const std::string& text) const override {
        return message(code, text);
    }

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
    /// Starts a transaction and runs @p lock_sql in it.
    LedgerStatus begin_locked(const char* lock_sql, const char* doing);

    std::string uri_;
    std::string shown_;
    LedgerOpening opening_;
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
                                               ": " + sentence(one_line(PQerrorMessage(conn_))));
    }
    // A lock held by another station is waited for this long; a station that stops in the middle
    // of a transaction loses it (and its locks) after a minute.
    // A ledger opened to be read is read in read-only transactions: the server refuses a write.
    const std::string settings =
        "SET lock_timeout = " + std::to_string(timeoutMs_) +
        "; SET idle_in_transaction_session_timeout = 60000" +
        (opening_ == LedgerOpening::ReadOnly ? "; SET default_transaction_read_only = on" : "");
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
    return bring_schema_up_to_date(opening_);
}

LedgerStatus PostgresStore::begin_locked(const char* lock_sql, const char* doing) {
    if (LedgerStatus status = begin(doing); !status.ok()) {
        return status;
    }
    if (Result lock = run(lock_sql); !succeeded(lock)) {
        return rolled_back(failure(lock, doing));
    }
    return {};
}

LedgerStatus PostgresStore::execute(const std::string& sql, const std::vector<std::string>& values,
                                    const char* doing, SqlRows* rows) {
    Result result = run(sql, values);
    if (!succeeded(result)) {
        return failure(result, doing);
    }
    for (int row = 0; rows != nullptr && row < PQntuples(result.get()); ++row) {
        std::vector<std::string>& texts = rows->emplace_back();
        for (int column = 0; column < PQnfields(result.get()); ++column) {
            texts.emplace_back(PQgetvalue(result.get(), row, column));
        }
    }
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

}  // namespace

std::unique_ptr<LedgerStore> open_postgres_store(const std::string& uri, LedgerOpening opening,
                                                 int timeout_ms, LedgerStatus& status) {
    auto store = std::make_unique<PostgresStore>(uri, opening, timeout_ms);
    status = store->open();
    if (!status.ok()) {
        return nullptr;
    }
    return store;
}

}  // namespace k40::ledger
