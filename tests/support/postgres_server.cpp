/*
 * Runs a throwaway PostgreSQL server by calling its command-line tools as child processes. setUp()
 * finds the tools, makes the folder, writes the password file, runs initdb, starts the server and
 * creates the database through libpq; each step needs the ones before it, and the first failure
 * leaves its reason in error_. The folder holds the data, the socket and the logs. When the test
 * runs as root, run() goes through runuser and the folder is given to the server's user.
 */
#include "postgres_server.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace k40::test {

namespace {

/// The newest /usr/lib/postgresql/<version>/bin that holds initdb, or "".
std::string find_bin_folder() {
    std::string best;
    int best_version = -1;
    std::error_code error;
    // With the error_code a missing folder gives an empty loop and no exception.
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", error)) {
        const auto bin = entry.path() / "bin";
        // Versions are compared as numbers, so 15 beats 9, which a comparison of texts would get
        // wrong. A name without leading digits counts as 0.
        const int version = std::atoi(entry.path().filename().c_str());
        if (std::filesystem::exists(bin / "initdb", error) && version > best_version) {
            best = bin.string();
            best_version = version;
        }
    }
    return best;
}

std::string runuser_path() {
    for (const char* path : {"/usr/sbin/runuser", "/sbin/runuser", "/usr/bin/runuser"}) {
        if (access(path, X_OK) == 0) {
            return path;
        }
    }
    return "";
}

/// Runs @p argv in @p folder with both output streams into @p log_path; @return its exit status.
int run_logged(const std::vector<std::string>& argv, const std::string& folder,
               const std::string& log_path) {
    const pid_t pid = fork();
    if (pid == 0) {
        // Opened for appending, so the output of successive commands collects in one log.
        const int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        const int null = open("/dev/null", O_RDONLY);
        if (log < 0 || null < 0 || chdir(folder.c_str()) != 0) {
            // 126 marks a failed preparation and 127 below a program that could not be executed,
            // as shells do.
            _exit(126);
        }
        dup2(null, 0);
        dup2(log, 1);
        dup2(log, 2);
        std::vector<char*> args;
        for (const std::string& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        // execv needs a null pointer at the end of the list. The pointers borrow the strings of
        // argv, which live until the new program replaces this one.
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    // A command ended by a signal has no exit status and counts as -1, a failure like any other to
    // run().
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string file_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

PostgresServer::PostgresServer() {
    running_ = setUp();
}

PostgresServer::~PostgresServer() {
    if (running_) {
        stop();
    }
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

bool PostgresServer::run(const std::string& program, const std::string& args_text) {
    std::vector<std::string> argv;
    if (geteuid() == 0) {
        // The server refuses to run as root.
        const std::string runuser = runuser_path();
        if (runuser.empty()) {
            error_ = "runuser not found (needed to run PostgreSQL as the postgres user)";
            return false;
        }
        // The -- ends runuser's own options, so the ones that follow reach the program.
        argv = {runuser, "-u", kUser, "--"};
    }
    argv.push_back(binFolder_ + "/" + program);
    std::istringstream words(args_text);
    // Arguments are split at white space and quotes mean nothing here, so no single argument may
    // contain a space.
    for (std::string word; words >> word;) {
        argv.push_back(word);
    }
    const std::string log = folder_ + "/commands.log";
    if (run_logged(argv, folder_, log) != 0) {
        // The server's log is added because pg_ctl itself says little about why a start failed. A
        // log that does not exist yet adds no text.
        error_ = program + " failed: " + file_text(log) + file_text(folder_ + "/server.log");
        return false;
    }
    return true;
}

bool PostgresServer::setUp() {
    binFolder_ = find_bin_folder();
    if (binFolder_.empty()) {
        error_ = "no /usr/lib/postgresql/*/bin/initdb: install Debian's postgresql package";
        return false;
    }
    char name[] = "/tmp/k40-pg-XXXXXX";
    // mkdtemp writes the chosen name over the X's, hence the writable array. folder_ is set only
    // on success, so after a failure the destructor has nothing to remove.
    if (mkdtemp(name) == nullptr) {
        error_ = "no temporary folder";
        return false;
    }
    folder_ = name;
    if (geteuid() == 0) {
        const passwd* user = getpwnam(kUser);
        // mkdtemp makes a folder that only its owner may enter; without the new owner the server's
        // user could not use it.
        if (user == nullptr || chown(folder_.c_str(), user->pw_uid, user->pw_gid) != 0) {
            error_ = "cannot give the temporary folder to the postgres user";
            return false;
        }
    }
    {
        // The block closes the stream, and so writes the password out, before initdb reads the
        // file.
        std::ofstream password(folder_ + "/password");
        password << kPassword << "\n";
    }
    if (geteuid() == 0) {
        const passwd* user = getpwnam(kUser);
        if (chown((folder_ + "/password").c_str(), user->pw_uid, user->pw_gid) != 0) {
            error_ = "cannot give the password file to the postgres user";
            return false;
        }
    }
    // The C locale keeps the sort order the same on every machine. --no-sync skips flushing to
    // disk, which data that is soon deleted can do without.
    if (!run("initdb", "-D " + folder_ + "/data -U " + kUser + " --auth=scram-sha-256 --pwfile=" +
                           folder_ + "/password --locale=C -E UTF8 --no-sync") ||
        !start()) {
        return false;
    }
    // Connects to the postgres database, which initdb creates, because kDatabase does not exist
    // yet. A host that begins with a slash is taken as a socket folder.
    PGconn* conn = PQconnectdb((std::string("postgresql:///postgres?host=") + folder_ +
                                "&user=" + kUser + "&password=" + kPassword)
                                   .c_str());
    bool made = PQstatus(conn) == CONNECTION_OK;
    if (made) {
        PGresult* result = PQexec(conn, (std::string("CREATE DATABASE ") + kDatabase).c_str());
        made = PQresultStatus(result) == PGRES_COMMAND_OK;
        PQclear(result);
    }
    if (!made) {
        // The message belongs to the connection and must be copied before PQfinish frees it.
        error_ = std::string("cannot create the database: ") + PQerrorMessage(conn);
    }
    PQfinish(conn);
    return made;
}

// With -w pg_ctl returns once the server is ready, or fails after 120 seconds, so clients can
// connect as soon as this gives true. The empty listen_addresses turns TCP off.
bool PostgresServer::start() {
    // pg_ctl hands the -o text to the server through a shell: one word per option here.
    running_ =
        run("pg_ctl", "-D " + folder_ + "/data -l " + folder_ + "/server.log -w -t 120 -o -k" +
                          folder_ + " -o -clisten_addresses= start");
    return running_;
}

bool PostgresServer::stop() {
    const bool stopped = run("pg_ctl", "-D " + folder_ + "/data -m fast -w -t 120 stop");
    // A failed stop leaves running_ as it was, so the destructor tries again. Stopping a server
    // that is already down returns false and also sets error_.
    running_ = running_ && !stopped;
    return stopped;
}

// The host part stays empty and the socket folder goes in as a parameter. The password is inserted
// as it is, so characters with a meaning in a URI must already be percent-encoded.
std::string PostgresServer::uri(const std::string& password) const {
    return std::string("postgresql://") + kUser + ":" + password + "@/" + kDatabase +
           "?host=" + folder_;
}

}  // namespace k40::test
