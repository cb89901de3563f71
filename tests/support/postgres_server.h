// A PostgreSQL server of its own for a test or a benchmark: initdb into a new temporary folder,
// listening only on a Unix socket in that folder, with one database and a password login. As root
// the server runs as the "postgres" user (runuser). Stopped and removed with the object.
#pragma once

#include <string>

namespace k40::test {

class PostgresServer {
  public:
    static constexpr const char* kUser = "postgres";
    static constexpr const char* kPassword = "k40-test-secret";
    static constexpr const char* kDatabase = "k40ledger";

    /// Makes, starts and fills the server; running() tells whether it worked, error() why not.
    PostgresServer();
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    bool running() const { return running_; }
    const std::string& error() const { return error_; }

    /// The connection URI of the database, logging in with @p password.
    std::string uri(const std::string& password = kPassword) const;
    /// The folder that holds the server's socket.
    const std::string& socketFolder() const { return folder_; }

    /// Stops the server (fast shutdown: open connections are ended). @return true when it stopped.
    bool stop();
    /// Starts it again after stop(). @return true when it runs.
    bool start();

  private:
    bool run(const std::string& program, const std::string& args_text);
    bool setUp();

    std::string binFolder_;
    std::string folder_;
    std::string error_;
    bool running_ = false;
};

}  // namespace k40::test
