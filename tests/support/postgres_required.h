// The PostgreSQL server a test cannot do without: on CI (CI=true) a server that does not start
// fails the test, elsewhere it skips it, with the reason.
#pragma once

#include <memory>

#include "postgres_server.h"

namespace k40::test {

/// Starts @p server's owner's server; when it does not run the test fails in CI (CI=true) and is
/// skipped elsewhere, with the reason. In a test body: call it, then return when
/// HasFatalFailure() or IsSkipped().
void require_server(std::unique_ptr<PostgresServer>& server);

}  // namespace k40::test
