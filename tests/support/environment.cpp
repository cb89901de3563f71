#include "environment.h"

#include <cstdlib>
#include <filesystem>
#include <random>

namespace k40::test {

void set_env(const std::string& name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name.c_str(), value.c_str());
#else
    setenv(name.c_str(), value.c_str(), 1);
#endif
}

void unset_env(const std::string& name) {
#ifdef _WIN32
    _putenv_s(name.c_str(), "");  // an empty value removes the variable
#else
    unsetenv(name.c_str());
#endif
}

std::string make_temp_folder(const std::string& prefix) {
    std::random_device seed;
    std::mt19937_64 random(seed());
    std::error_code error;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    for (int attempt = 0; attempt < 100 && !error; ++attempt) {
        const std::filesystem::path folder =
            temp / (prefix + std::to_string(random() % 1000000000));
        if (std::filesystem::create_directory(folder, error)) {
            return folder.string();
        }
    }
    return "";
}

}  // namespace k40::test
