#include "files/file_io.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace k40::files {
namespace {

namespace fs = std::filesystem;

// Each call makes a folder no one had: never one that was there already, whatever its name, and
// on POSIX for its owner alone, so no one else can put a file in it first.
TEST(MakeTempFolder, EachCallMakesANewFolderForItsOwnerAlone) {
    const std::string first = make_temp_folder("k40-test-");
    const std::string second = make_temp_folder("k40-test-");
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_NE(first, second);
    for (const std::string& folder : {first, second}) {
        EXPECT_TRUE(fs::is_directory(fs_path(folder))) << folder;
        EXPECT_TRUE(fs::is_empty(fs_path(folder))) << folder;
        EXPECT_EQ(fs_path(folder).filename().string().rfind("k40-test-", 0), 0u) << folder;
#ifndef _WIN32
        EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all)
            << folder;
#endif
    }
    fs::remove(fs_path(first));
    fs::remove(fs_path(second));
}

}  // namespace
}  // namespace k40::files
