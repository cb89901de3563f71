// The per-user settings store: first run, reading and writing values, where it lives.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "app_test_env.h"
#include "settings_store.h"

namespace k40::app {
namespace {

using test::TestEnvironment;

// Checks the store against real files in the folder that a TestEnvironment provides, often by
// writing with one store object and reading with another, so that what reached the disk is what
// counts. open() precedes every read and write, and its result tells whether the file was created,
// found or could not be had. The folder is chosen through environment variables, so a test changes
// them before the open() they are meant to steer. A failed read has to leave the caller's variable
// alone, which is why variables are preset to recognizable values.
TEST(SettingsStore, FirstRunCreatesTheCreationValues) {
    TestEnvironment env;
    SettingsStore store;
    ASSERT_EQ(store.open(), SettingsStore::OpenResult::Created);
    EXPECT_EQ(store.filePath(), env.config() + "/settings");
    // The whole file is compared, so the alphabetical order of the keys and the final newline
    // count too. DEVICE gets no line at creation.
    EXPECT_EQ(TestEnvironment::read(store.filePath()),
              "BAUD=115200\nCOM=255\nFRAMESIZE=3500\nTIMEOUT=240\n");
    const std::pair<const char*, int32_t> expected[] = {
        {"COM", 255}, {"BAUD", 115200}, {"TIMEOUT", 240}, {"FRAMESIZE", 3500}};
    for (const auto& [name, value] : expected) {
        // No expected value is -7, so a readInt that returns true without storing anything fails
        // the comparison.
        int32_t read = -7;
        EXPECT_TRUE(store.readInt(name, read)) << name;
        EXPECT_EQ(read, value) << name;
    }
    std::string device = "unchanged";
    EXPECT_FALSE(store.readString("DEVICE", device));
    EXPECT_EQ(device, "unchanged");

    SettingsStore again;
    EXPECT_EQ(again.open(), SettingsStore::OpenResult::Opened);
}

TEST(SettingsStore, WrittenValuesAreThereNextTime) {
    TestEnvironment env;
    {
        // The block destroys this store before the second one opens, so the values read below have
        // to come from the file.
        SettingsStore store;
        store.open();
        EXPECT_TRUE(store.writeValues({{"COM", "11"}, {"BAUD", "38400"}}));
        EXPECT_TRUE(store.writeString("DEVICE", "/dev/ttyUSB0"));
        EXPECT_TRUE(store.writeInt("FRAMESIZE", -1));
        // The file holds one NAME=value per line, so a value with a line break would spill into a
        // second entry. The refusal must also keep the device written before it.
        EXPECT_FALSE(store.writeString("DEVICE", "two\nlines"));
    }
    SettingsStore store;
    ASSERT_EQ(store.open(), SettingsStore::OpenResult::Opened);
    int32_t com = 0;
    int32_t frame = 0;
    std::string device;
    EXPECT_TRUE(store.readInt("COM", com));
    EXPECT_TRUE(store.readInt("FRAMESIZE", frame));
    EXPECT_TRUE(store.readString("DEVICE", device));
    EXPECT_EQ(com, 11);
    EXPECT_EQ(frame, -1);
    EXPECT_EQ(device, "/dev/ttyUSB0");
    // Only the store's file is left: the temporary files were renamed over it.
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(env.config())) {
        ++files;
    }
    EXPECT_EQ(files, 1);
}

TEST(SettingsStore, ValuesThatAreNoIntegersAreNotRead) {
    TestEnvironment env;
    std::filesystem::create_directories(env.config());
    // Three lines fail for different reasons: 12x has text after the digits, 4294967296 is 2^32
    // and would wrap to 0 in 32 bits, and TIMEOUT has no digits at all. The -20 shows that a minus
    // sign is accepted.
    TestEnvironment::write(env.config() + "/settings",
                           "COM=12x\nBAUD=4294967296\nTIMEOUT=\nFRAMESIZE=-20\n");
    SettingsStore store;
    ASSERT_EQ(store.open(), SettingsStore::OpenResult::Opened);
    for (const char* name : {"COM", "BAUD", "TIMEOUT"}) {
        int32_t value = 5;
        EXPECT_FALSE(store.readInt(name, value)) << name;
        EXPECT_EQ(value, 5);
    }
    int32_t frame = 0;
    EXPECT_TRUE(store.readInt("FRAMESIZE", frame));
    EXPECT_EQ(frame, -20);
}

TEST(SettingsStore, FolderFromTheEnvironment) {
    TestEnvironment env;
    EXPECT_EQ(settings_folder(), env.config());
    unsetenv("K40_CONFIG_DIR");
    // XDG_CONFIG_HOME must still be unset here, because it takes precedence over HOME once it is
    // set.
    EXPECT_EQ(settings_folder(), env.home() + "/.config/K40DeviceManager");
    setenv("XDG_CONFIG_HOME", "/xdg", 1);
    EXPECT_EQ(settings_folder(), "/xdg/K40DeviceManager");
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("HOME");
    EXPECT_EQ(settings_folder(), "");
    SettingsStore store;
    EXPECT_EQ(store.open(), SettingsStore::OpenResult::Unavailable);
    EXPECT_FALSE(store.writeInt("COM", 1));
}

TEST(SettingsStore, UnusableFolderLeavesTheStoreUnavailable) {
    TestEnvironment env;
    TestEnvironment::write(env.root() / "file", "not a folder");
    // No folder can be made below a regular file, whatever rights the user has, so this fails for
    // root as well.
    setenv("K40_CONFIG_DIR", (env.root() / "file" / "config").c_str(), 1);
    SettingsStore store;
    EXPECT_EQ(store.open(), SettingsStore::OpenResult::Unavailable);
    int32_t com = 0;
    EXPECT_FALSE(store.readInt("COM", com));
    EXPECT_FALSE(store.writeInt("COM", 1));
}

// A number that was a process of this machine and is no more.
long ended_process() {
    const pid_t child = fork();
    if (child == 0) {
        _exit(0);
    }
    // Until it is waited for, an ended child stays a zombie whose number still counts as a
    // process.
    waitpid(child, nullptr, 0);
    return child;
}

// Saves killed mid-way leave their temporary files; the next save removes those whose process
// has ended (of this version and of earlier ones) and leaves those of a running one alone.
TEST(SettingsStore, SaveRemovesTemporaryFilesOfKilledSaves) {
    TestEnvironment env;
    SettingsStore store;
    ASSERT_EQ(store.open(), SettingsStore::OpenResult::Created);
    const std::string dead = std::to_string(ended_process());
    // The parent outlives this test and is not the process that saves, so its file belongs to
    // another running process.
    const std::string alive = std::to_string(getppid());
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    // Entries 0 and 1 carry the ended process's number and must go. Entry 2 belongs to a running
    // process, and entry 3 has an x before the digits, so it names no process and stays.
    const std::string left[] = {"settings.tmp." + dead, "settings.k40part." + dead + ".0." + host,
                                "settings.tmp." + alive, "settings.tmp.x" + dead};
    for (const std::string& name : left) {
        TestEnvironment::write(env.config() + "/" + name, "COM=1\n");
    }
    EXPECT_TRUE(store.writeInt("COM", 3));
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(env.config())) {
        names.insert(entry.path().filename().string());
    }
    EXPECT_EQ(names, (std::set<std::string>{"settings", left[2], left[3]}));
}

}  // namespace
}  // namespace k40::app
