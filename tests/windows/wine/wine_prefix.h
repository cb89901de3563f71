// A private Wine prefix for the Windows programs of the project: made in a temporary folder with
// no display, its COM ports linked to pseudo-terminals, removed at the end. Every Wine command
// runs under a time limit, so that a stuck Wine can never hang the tests.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "programs.h"

namespace k40::test {

class WinePrefix {
  public:
    /// Makes the prefix (wineboot -i) and starts its server. ready() tells whether it worked.
    WinePrefix();
    /// Stops the server and removes the prefix.
    ~WinePrefix();
    WinePrefix(const WinePrefix&) = delete;
    WinePrefix& operator=(const WinePrefix&) = delete;

    bool ready() const { return ready_; }
    const std::filesystem::path& path() const { return prefix_; }
    /// What went wrong while making the prefix, for the test's message.
    const std::string& problem() const { return problem_; }

    /// Links COM<n> of the prefix to @p device (the simulator's pseudo-terminal), as a serial
    /// port of the PC would be.
    void linkPort(int n, const std::string& device) const;
    /// Registers COM<n> as Wine's own serial ports are (HKLM\Software\Wine\Ports), so that it is
    /// listed among the ports present; takes effect with the next start of the server.
    bool registerPort(int n, const std::string& device);

    /// Runs the Windows program @p exe with @p args, @p input on its standard input, in
    /// @p folder (empty: this process's).
    /// @p environment: "NAME=value" settings for it alone.
    ProgramResult run(const std::string& exe, const std::vector<std::string>& args,
                      const std::string& input = "", const std::string& folder = "",
                      const std::vector<std::string>& environment = {}) const;
    /// @return the Windows form of the Unix path @p path (its place on Wine's drive Z:).
    static std::string windowsPath(const std::filesystem::path& path);
    /// Waits until the server has ended and written the registry files, then starts it again.
    bool restartServer();
    /// The text of the prefix's user registry file (user.reg), as the server last saved it.
    std::string userRegistry() const;

  private:
    ProgramResult server(const std::string& option) const;

    std::filesystem::path root_;
    std::filesystem::path prefix_;
    bool ready_ = false;
    std::string problem_;
};

}  // namespace k40::test
