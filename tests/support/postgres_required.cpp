/*
 * Turns a PostgreSQL server that did not start into a failed or a skipped test.
 */
#include "postgres_required.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace k40::test {

void require_server(std::unique_ptr<PostgresServer>& server) {
    // The object is handed over even when it is not running, so its error() can go into the
    // message.
    server = std::make_unique<PostgresServer>();
    if (server->running()) {
        return;
    }
    const char* ci = std::getenv("CI");
    if (ci != nullptr && std::string(ci) == "true") {
        FAIL() << "the PostgreSQL server did not start: " << server->error();
    }
    GTEST_SKIP() << "the PostgreSQL server did not start: " << server->error();
}

}  // namespace k40::test
