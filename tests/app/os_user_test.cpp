// The operator the records name by default: the login name of the user the program runs as.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "os_user.h"

namespace k40::app {
namespace {

TEST(OsUser, IsTheLoginNameThatIdGives) {
    std::FILE* id = ::popen("id -un", "r");
    ASSERT_NE(id, nullptr);
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, id) != nullptr;
    ::pclose(id);
    ASSERT_TRUE(read);
    std::string expected = line;
    while (!expected.empty() && (expected.back() == '\n' || expected.back() == '\r')) {
        expected.pop_back();
    }
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(os_user_name(), expected);
}

}  // namespace
}  // namespace k40::app
