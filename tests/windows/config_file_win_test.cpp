// Where the configuration file is looked for on Windows after the working directory.
#include <gtest/gtest.h>

#include "config_file.h"

namespace k40::app {
namespace {

TEST(ConfigFileWindows, HomeSlashesBecomeBackslashesAndNoSecondSeparatorIsAdded) {
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\home", "C:\\home/K40DeviceManager.ini"},
        {"C:/home/", "C:\\home\\K40DeviceManager.ini"},
        {"C:\\home\\", "C:\\home\\K40DeviceManager.ini"},
        {"D:/users/anna", "D:\\users\\anna/K40DeviceManager.ini"},
        {"", "/K40DeviceManager.ini"},
    };
    for (const auto& [home, path] : cases) {
        EXPECT_EQ(detail::fallback_config_path(home), path) << home;
    }
    EXPECT_EQ(detail::fallback_config_path(nullptr), "c:\\etc\\K40DeviceManager.ini");
}

}  // namespace
}  // namespace k40::app
