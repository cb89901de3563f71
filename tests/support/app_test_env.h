// A private working folder, HOME and settings folder for one test, put back afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "environment.h"

namespace k40::app::test {

// The constructor moves the process into root_/work and points its settings variables below root_;
// the destructor undoes both from old_cwd_ and saved_. The working folder and the environment
// belong to the whole process, so objects that overlap must end in the reverse order of their
// creation.
class TestEnvironment {
  public:
    TestEnvironment() {
        root_ = k40::test::make_temp_folder("k40app-");
        old_cwd_ = std::filesystem::current_path();
        std::filesystem::create_directories(root_ / "work");
        std::filesystem::create_directories(root_ / "home");
        std::filesystem::current_path(root_ / "work");
        // An unset variable is kept as nullopt, apart from one set to an empty text, so the
        // destructor knows whether to set it again or to remove it.
        for (const char* name_ : {"HOME", "K40_CONFIG_DIR", "XDG_CONFIG_HOME"}) {
            const char* value = std::getenv(name_);
            saved_.push_back(
                {name_, value != nullptr ? std::optional<std::string>(value) : std::nullopt});
        }
        k40::test::set_env("HOME", home());
        // Only work and home are created above, so the settings folder does not exist when the
        // test begins.
        k40::test::set_env("K40_CONFIG_DIR", config());
        k40::test::unset_env("XDG_CONFIG_HOME");
    }
    ~TestEnvironment() {
        // The process leaves the folder before it is deleted, because Windows refuses to remove a
        // current folder.
        std::filesystem::current_path(old_cwd_);
        for (const auto& [name, value] : saved_) {
            if (value) {
                k40::test::set_env(name, *value);
            } else {
                k40::test::unset_env(name);
            }
        }
        std::error_code ignored;
        // The error_code overload reports a failed removal without throwing out of the destructor.
        std::filesystem::remove_all(root_, ignored);
    }
    TestEnvironment(const TestEnvironment&) = delete;
    TestEnvironment& operator=(const TestEnvironment&) = delete;

    std::filesystem::path root() const { return root_; }
    std::string work() const { return (root_ / "work").string(); }
    std::string home() const { return (root_ / "home").string(); }
    std::string config() const { return (root_ / "config").string(); }

    /// Writes @p text to @p path (relative paths in the working folder).
    static void write(const std::filesystem::path& path, const std::string& text) {
        std::ofstream out(path, std::ios::binary);
        out << text;
    }
    static std::string read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

  private:
    std::filesystem::path root_;
    std::filesystem::path old_cwd_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace k40::app::test
