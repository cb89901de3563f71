// Where the ledger is, and what of a connection URI may be shown.
#include <gtest/gtest.h>

#include "ledger_location.h"

namespace k40::ledger {
namespace {

TEST(LedgerLocation, TheFirstGivenChoiceWinsInTheOrderOptionEnvironmentSettingDefault) {
    struct Case {
        const char* given;
        const char* environment;
        const char* stored;
        const char* location;
        LedgerSource source;
    };
    const Case cases[] = {
        {"/a/given.sqlite3", "/b/env.sqlite3", "/c/stored.sqlite3", "/a/given.sqlite3",
         LedgerSource::Given},
        {"", "postgresql://k40@db/ledger", "/c/stored.sqlite3", "postgresql://k40@db/ledger",
         LedgerSource::Environment},
        {"", "", "/c/stored.sqlite3", "/c/stored.sqlite3", LedgerSource::Stored},
        {"", "", "", "/home/tech/.local/share/k40-device-manager/key-ledger.sqlite3",
         LedgerSource::Default},
        {"   ", "\t", " ", "/home/tech/.local/share/k40-device-manager/key-ledger.sqlite3",
         LedgerSource::Default},
        {" /a/padded.sqlite3 ", "", "", "/a/padded.sqlite3", LedgerSource::Given},
    };
    for (const Case& c : cases) {
        const LedgerLocation chosen = choose_ledger_location(
            c.given, c.environment, c.stored, "/home/tech/.local/share/k40-device-manager");
        EXPECT_EQ(chosen.location, c.location) << c.given << "|" << c.environment;
        EXPECT_EQ(chosen.source, c.source) << c.given << "|" << c.environment;
    }
}

// Secrets are found as libpq reads the location: a "?" inside a password does not end it, a
// keyword string is a server too, and what libpq cannot read is hidden whole.
TEST(LedgerLocation, ServersAreFoundInEitherFormAndTheirSecretsNeverShow) {
    struct Case {
        const char* location;
        bool server;
        const char* shown;
    };
    const Case cases[] = {
        {"/var/lib/k40/ledger.sqlite3", false, "/var/lib/k40/ledger.sqlite3"},
        {"C:\\Users\\tech\\ledger.sqlite3", false, "C:\\Users\\tech\\ledger.sqlite3"},
        {"/srv/k40/a=b.sqlite3", false, "/srv/k40/a=b.sqlite3"},
        {"postgresql://k40@db.example/ledger", true, "postgresql://k40@db.example/ledger"},
        {"postgresql://k40:Se?cr3tPw@127.0.0.1:1/k40ledger", true,
         "postgresql://k40:***@127.0.0.1:1/k40ledger"},
        {"postgresql://k40:s3cret@db.example:5432/ledger?sslmode=verify-full", true,
         "postgresql://k40:***@db.example:5432/ledger?sslmode=verify-full"},
        {"postgres://k40:p%40ss@db/ledger", true, "postgres://k40:***@db/ledger"},
        {"POSTGRES://k40:p%40ss@db/ledger", true, "POSTGRES://k40:***@db/ledger"},
        {"postgresql:///ledger?host=/run/pg&password=s3cret&user=k40", true,
         "postgresql:///ledger?host=/run/pg&password=***&user=k40"},
        {"postgresql://k40@db/ledger?sslpassword=k3yPass&sslmode=require", true,
         "postgresql://k40@db/ledger?sslpassword=***&sslmode=require"},
        {"host=db.example dbname=k40ledger password=s3cret user=k40", true,
         "host=db.example dbname=k40ledger password=*** user=k40"},
        {"host=db password = 'two words \\' s3cret' dbname=k40ledger", true,
         "host=db password = *** dbname=k40ledger"},
        {"host=db password=s3cret nonsense=1", true, "***"},
        {"postgresql://k40:s3cret@db/ledger?nonsense=1", true, "postgresql://***"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_postgres_location(c.location), c.server) << c.location;
        EXPECT_EQ(redact_location(c.location), c.shown) << c.location;
    }
    EXPECT_EQ(redact_text("bad token \"p@ss\" and p%40ss", "postgresql://k40:p%40ss@db/ledger"),
              "bad token \"***\" and ***");
    EXPECT_EQ(redact_text("no Se?cr3tPw here", "postgresql://k40:Se?cr3tPw@127.0.0.1:1/k"),
              "no *** here");
}

}  // namespace
}  // namespace k40::ledger
