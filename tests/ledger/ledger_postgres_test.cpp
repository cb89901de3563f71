// A ledger on a PostgreSQL server: a station that cannot reach it, or is refused the login, says
// why and reserves nothing; the password never shows. A database of another program or a ledger
// of a newer schema is refused.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "ledger_test_support.h"

namespace k40::test {
namespace {

using namespace k40::ledger;

/// Runs @p sql on the database of @p uri with libpq itself, as another program would.
void run_sql(const std::string& uri, const std::string& sql) {
    PGconn* conn = PQconnectdb(uri.c_str());
    ASSERT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
    PGresult* result = PQexec(conn, sql.c_str());
    EXPECT_EQ(PQresultStatus(result), PGRES_COMMAND_OK) << PQresultErrorMessage(result);
    PQclear(result);
    PQfinish(conn);
}

class LedgerServer : public ::testing::Test {
  protected:
    void SetUp() override { require_server(server_); }
    std::unique_ptr<PostgresServer> server_;
};

TEST_F(LedgerServer, AServerStoppedBetweenTwoReservationsRefusesTheSecondWithItsReason) {
    OpenedLedger opened = open_ledger(server_->uri(), LedgerOpening::Create);
    ASSERT_TRUE(opened.status.ok()) << opened.status.message;
    ASSERT_TRUE(opened.ledger->reserve(request_for("FFFF9876543210E00000")).status.ok());

    ASSERT_TRUE(server_->stop());
    const Reservation refused = opened.ledger->reserve(request_for("FFFF9876543211000000"));
    EXPECT_EQ(refused.status.code, kLedgerUnavailable);
    const std::string shown =
        "postgresql://postgres:***@/k40ledger?host=" + server_->socketFolder();
    EXPECT_EQ(refused.status.message.find("Cannot connect to the key ledger server " + shown +
                                          ": connection to server on socket \"" +
                                          server_->socketFolder()),
              0u)
        << refused.status.message;
    EXPECT_NE(refused.status.message.find("No such file or directory"), std::string::npos)
        << refused.status.message;
    EXPECT_EQ(refused.status.message.find(PostgresServer::kPassword), std::string::npos);

    // Back again: the same station goes on, and the refused attempt left nothing behind.
    ASSERT_TRUE(server_->start());
    const Reservation later = opened.ledger->reserve(request_for("FFFF9876543211000000"));
    ASSERT_TRUE(later.status.ok()) << later.status.message;
    EXPECT_EQ(later.id, 2);
    EXPECT_TRUE(opened.ledger->check().passed());
}

TEST_F(LedgerServer, ARefusedLoginNamesTheReasonButNotThePassword) {
    const std::string wrong = "Wrong-Pass-4711";
    const OpenedLedger opened = open_ledger(server_->uri(wrong));
    EXPECT_EQ(opened.status.code, kLedgerUnavailable);
    EXPECT_FALSE(opened.ledger);
    EXPECT_NE(opened.status.message.find("password authentication failed for user \"postgres\""),
              std::string::npos)
        << opened.status.message;
    EXPECT_NE(opened.status.message.find("postgresql://postgres:***@/k40ledger"),
              std::string::npos);
    EXPECT_EQ(opened.status.message.find(wrong), std::string::npos);
}

TEST_F(LedgerServer, ADatabaseOfAnotherProgramOrANewerSchemaIsRefusedWithItsReason) {
    const std::string newer = server_->uri();
    OpenedLedger opened = open_ledger(newer, LedgerOpening::Create);
    ASSERT_TRUE(opened.status.ok()) << opened.status.message;
    ASSERT_TRUE(opened.ledger->reserve(request_for("FFFF9876543210E00000")).status.ok());
    opened.ledger.reset();
    run_sql(newer, "UPDATE ledger_schema SET version = 99");
    std::string other = newer;
    other.replace(other.find("/k40ledger?"), 11, "/other?");
    run_sql(newer, "CREATE DATABASE other");
    run_sql(other, "CREATE TABLE customers (name TEXT)");

    const std::string shown = "postgresql://postgres:***@/";
    const std::string host = "?host=" + server_->socketFolder();
    struct Case {
        std::string uri;
        std::string message;
    };
    const Case cases[] = {
        {other, "The database " + shown + "other" + host +
                    " holds tables of another program, not a key ledger."},
        {newer, "The key ledger " + shown + "k40ledger" + host +
                    " was written by a newer program (schema 99; this program knows up to 3)."},
    };
    for (const Case& c : cases) {
        const OpenedLedger refused = open_ledger(c.uri);
        EXPECT_EQ(refused.status.code, kLedgerNotALedger) << c.uri;
        EXPECT_EQ(refused.status.message, c.message);
        EXPECT_FALSE(refused.ledger);
    }
    run_sql(newer, "UPDATE ledger_schema SET version = 3");
    opened = open_ledger(newer);
    ASSERT_TRUE(opened.status.ok()) << opened.status.message;
    EXPECT_EQ(opened.ledger->list().records.size(), 1u);
}

// A database without a ledger's tables is made a ledger only when asked; a ledger opened to be
// read is read in read-only transactions.
TEST_F(LedgerServer, OnlyCreateMakesTheTablesAndAReadOnlyLedgerRefusesWrites) {
    const OpenedLedger missing = open_ledger(server_->uri());
    EXPECT_EQ(missing.status.code, kLedgerMissing) << missing.status.message;
    EXPECT_EQ(missing.status.message.find(PostgresServer::kPassword), std::string::npos);
    ASSERT_TRUE(open_ledger(server_->uri(), LedgerOpening::Create).status.ok());
    OpenedLedger reader = open_ledger(server_->uri(), LedgerOpening::ReadOnly);
    ASSERT_TRUE(reader.status.ok()) << reader.status.message;
    EXPECT_TRUE(reader.ledger->check().passed());
    const Reservation refused = reader.ledger->reserve(request_for("FFFF9876543210E00000"));
    EXPECT_EQ(refused.status.code, kLedgerReadOnly) << refused.status.message;
    EXPECT_TRUE(open_ledger(server_->uri()).ledger->list().records.empty());
}

// libpq's two lines ("Connection refused", then "Is the server running ...?") read as one
// sentence, ended once.
TEST(LedgerUnreachable, ARefusedConnectionIsOneCleanSentence) {
    // A port that is bound but not listening refuses every connection.
    const int bound = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(bound, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(bound, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(::getsockname(bound, reinterpret_cast<sockaddr*>(&address), &size), 0);
    const std::string port = std::to_string(ntohs(address.sin_port));
    const OpenedLedger opened =
        open_ledger("postgresql://k40@127.0.0.1:" + port + "/k40ledger", LedgerOpening::Create);
    ::close(bound);
    EXPECT_EQ(opened.status.code, kLedgerUnavailable);
    EXPECT_EQ(opened.status.message,
              "Cannot connect to the key ledger server postgresql://k40@127.0.0.1:" + port +
                  "/k40ledger: connection to server at \"127.0.0.1\", port " + port +
                  " failed: Connection refused; is the server running on that host and "
                  "accepting TCP/IP connections?");
}

// A libpq keyword string is a server to reach, never a file named after its password.
TEST(LedgerKeywords, AKeywordStringIsNeverTakenForAFile) {
    TempFolder folder;
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    const std::string location =
        "host=" + folder.file("no-server") + " dbname=k40ledger password=Pw-4711 user=k40";
    const OpenedLedger opened = open_ledger(location, LedgerOpening::Create);
    std::filesystem::current_path(before);
    EXPECT_EQ(opened.status.code, kLedgerUnavailable);
    EXPECT_NE(opened.status.message.find("Cannot connect to the key ledger server host="),
              std::string::npos)
        << opened.status.message;
    EXPECT_EQ(opened.status.message.find("Pw-4711"), std::string::npos) << opened.status.message;
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

}  // namespace
}  // namespace k40::test
