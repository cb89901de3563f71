// The settings store on Windows: the registry key with REG_DWORD values, as the tool creates,
// reads and writes them. Each test uses a key of its own under HKEY_CURRENT_USER\Software.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "files/file_io.h"
#include "log_folder.h"
#include "settings_store.h"

namespace k40::app {
namespace {

// The tests run SettingsStore against the real registry and check it from both sides: what the
// store reports, and what dword() and text() read through the Win32 API without the store. SetUp()
// gives each test its own key path in path_ and deletes the key, so the first open() in a test
// finds nothing unless the test has called set(). Opening a second store on the same path stands
// for the next start of the tool or for another instance. TearDown() deletes the keys again.
class RegistryStore : public testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test programs running at the same time apart, and the test name
        // keeps the tests of one program apart. The result has no backslash, so it is a single key
        // name that also works directly under HKEY_CURRENT_USER.
        name_ = std::string("K40DeviceManagerTest") + std::to_string(GetCurrentProcessId()) +
                testing::UnitTest::GetInstance()->current_test_info()->name();
        path_ = "Software\\" + name_;
        // Normally there is nothing to delete, so the result is ignored. A key left by a run that
        // ended early would turn the expected Created into Opened.
        RegDeleteTreeA(HKEY_CURRENT_USER, path_.c_str());
    }
    void TearDown() override {
        RegDeleteTreeA(HKEY_CURRENT_USER, path_.c_str());
        // Only the test of the missing parent puts a key here, outside Software; for the others
        // this call finds nothing.
        RegDeleteTreeA(HKEY_CURRENT_USER, name_.c_str());
    }

    // The type and the 4 bytes of a number value, read straight from the registry.
    bool dword(const std::string& key, const char* value, DWORD& number) const {
        // RegGetValueA takes the buffer's capacity in size and replaces it with the bytes written.
        // The type flag makes a value of another type fail, so true vouches for the type as well
        // as the number.
        DWORD size = sizeof number;
        return RegGetValueA(HKEY_CURRENT_USER, key.c_str(), value, RRF_RT_REG_DWORD, nullptr,
                            &number, &size) == ERROR_SUCCESS;
    }
    bool text(const char* value, std::string& out) const {
        // A text that does not fit in 256 bytes with its terminator also gives false, just like a
        // missing value; out is then left unchanged.
        char buffer[256] = {};
        DWORD size = sizeof buffer;
        if (RegGetValueA(HKEY_CURRENT_USER, path_.c_str(), value, RRF_RT_REG_SZ, nullptr, buffer,
                         &size) != ERROR_SUCCESS) {
            return false;
        }
        out = buffer;
        return true;
    }
    // Plants a value of any type before the store opens the key. The size is in bytes and, for
    // REG_SZ, includes the terminator: "12" takes 3. A failed ASSERT here leaves only this helper,
    // not the calling test.
    void set(const char* value, DWORD type, const void* data, DWORD size) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_WRITE,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExA(key, value, 0, type, static_cast<const BYTE*>(data), size);
        RegCloseKey(key);
    }

    std::string name_;
    std::string path_;
};

TEST_F(RegistryStore, FirstRunCreatesTheKeyWithTheFourDwordValues) {
    SettingsStore store;
    ASSERT_EQ(store.open(path_), SettingsStore::OpenResult::Created);
    EXPECT_EQ(store.filePath(), "HKEY_CURRENT_USER\\" + path_);
    const std::pair<const char*, DWORD> created[] = {
        {"COM", 255}, {"BAUD", 115200}, {"TIMEOUT", 240}, {"FRAMESIZE", 3500}};
    for (const auto& [name, value] : created) {
        DWORD number = 0;
        EXPECT_TRUE(dword(path_, name, number)) << name;
        EXPECT_EQ(number, value) << name;
        int32_t read = 0;
        EXPECT_TRUE(store.readInt(name, read));
        EXPECT_EQ(read, static_cast<int32_t>(value));
    }
    std::string device;
    EXPECT_FALSE(text("DEVICE", device)) << "DEVICE only where a path was chosen";
    // The key exists by now, so a second store must report Opened even while the first is still
    // alive.
    SettingsStore again;
    EXPECT_EQ(again.open(path_), SettingsStore::OpenResult::Opened);
}

TEST_F(RegistryStore, WrittenValuesAreThereNextTime) {
    {
        SettingsStore store;
        ASSERT_EQ(store.open(path_), SettingsStore::OpenResult::Created);
        EXPECT_TRUE(store.writeValues({{"COM", "11"}, {"BAUD", "38400"}}));
        EXPECT_TRUE(store.writeString("DEVICE", "\\\\.\\COM60"));
        // A negative number goes into the unsigned DWORD bit for bit: -1 is stored as 0xFFFFFFFF
        // and read back as -1.
        EXPECT_TRUE(store.writeInt("FRAMESIZE", -1));
        // Both refused writes must leave the old values alone: below, DEVICE is still the COM60
        // path and TIMEOUT still the 240 from creation.
        EXPECT_FALSE(store.writeString("DEVICE", "two\nlines"));
        EXPECT_FALSE(store.writeValues({{"TIMEOUT", "twelve"}}));
    }
    DWORD number = 0;
    EXPECT_TRUE(dword(path_, "COM", number));
    EXPECT_EQ(number, 11u);
    EXPECT_TRUE(dword(path_, "FRAMESIZE", number));
    EXPECT_EQ(number, 0xFFFFFFFFu);
    std::string device;
    EXPECT_TRUE(text("DEVICE", device));
    EXPECT_EQ(device, "\\\\.\\COM60");

    SettingsStore store;
    ASSERT_EQ(store.open(path_), SettingsStore::OpenResult::Opened);
    int32_t com = 0;
    int32_t baud = 0;
    int32_t frame = 0;
    int32_t timeout = 0;
    EXPECT_TRUE(store.readInt("COM", com) && store.readInt("BAUD", baud) &&
                store.readInt("FRAMESIZE", frame) && store.readInt("TIMEOUT", timeout));
    EXPECT_EQ(com, 11);
    EXPECT_EQ(baud, 38400);
    EXPECT_EQ(frame, -1);
    EXPECT_EQ(timeout, 240);
    // Choosing a numbered port again removes the device value.
    EXPECT_TRUE(store.writeValues({{"COM", "4"}, {"DEVICE", ""}}));
    EXPECT_FALSE(text("DEVICE", device));
}

// The injection log folder is a REG_SZ value beside DEVICE, there only while one is chosen.
TEST_F(RegistryStore, LogFolderIsATextValueWhileChosen) {
    SettingsStore store;
    ASSERT_EQ(store.open(path_), SettingsStore::OpenResult::Created);
    const std::string folder = std::filesystem::temp_directory_path().string();
    // An empty result means success; the second call, with an empty folder, removes the value.
    EXPECT_EQ(store_log_folder(store, folder), "");
    std::string stored;
    EXPECT_TRUE(text("LOGDIR", stored));
    EXPECT_EQ(stored, std::filesystem::weakly_canonical(folder).string());
    EXPECT_EQ(choose_log_folder("", store).folder, stored);
    EXPECT_EQ(store_log_folder(store, ""), "");
    EXPECT_FALSE(text("LOGDIR", stored));
}

// Folders named in accents (in the ANSI code page) and in Chinese (outside it) are kept as named:
// what regedit shows, and what the next start reads.
TEST_F(RegistryStore, FolderNamesOutsideAsciiAreKeptAsNamed) {
    const std::string temp = files::path_text(std::filesystem::temp_directory_path());
    for (const std::string name : {"\u00DCn\u00EFcode", "\u4E2D\u6587"}) {
        SCOPED_TRACE(name);
        const std::string folder = files::absolute_path(temp + "\\k40-" + name);
        ASSERT_TRUE(files::make_folder(folder));
        {
            SettingsStore store;
            // Both rounds of the loop share one key: the first creates it, the second finds it, so
            // either result is fine here.
            ASSERT_NE(store.open(path_), SettingsStore::OpenResult::Unavailable);
            EXPECT_EQ(store_log_folder(store, folder), "");
            EXPECT_TRUE(store.writeString("FOLDER_IMG_CMD", folder));
        }
        for (const wchar_t* value : {L"LOGDIR", L"FOLDER_IMG_CMD"}) {
            // The wide call is needed because the ANSI one cannot return the Chinese name in code
            // page 1252. The size passed is in bytes (1024), not characters.
            wchar_t buffer[512] = {};
            DWORD size = sizeof buffer;
            EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, files::utf16_text(path_).c_str(), value,
                                   RRF_RT_REG_SZ, nullptr, buffer, &size),
                      ERROR_SUCCESS);
            EXPECT_EQ(std::wstring(buffer), files::utf16_text(folder));
        }
        SettingsStore next;
        ASSERT_EQ(next.open(path_), SettingsStore::OpenResult::Opened);
        EXPECT_EQ(choose_log_folder("", next).folder, folder);
        std::string remembered;
        EXPECT_TRUE(next.readString("FOLDER_IMG_CMD", remembered));
        EXPECT_EQ(remembered, folder);
        RemoveDirectoryW(files::utf16_text(folder).c_str());
    }
}

// Two instances of the tool: the later Open wins with all its values, even those that equal what
// that instance read at start-up, whatever the other instance stored meanwhile.
TEST_F(RegistryStore, AnOpenWritesAllItsValuesOverAnotherInstances) {
    SettingsStore first;
    ASSERT_EQ(first.open(path_), SettingsStore::OpenResult::Created);
    SettingsStore second;
    ASSERT_EQ(second.open(path_), SettingsStore::OpenResult::Opened);
    ASSERT_TRUE(second.writeValues({{"COM", "6"},
                                    {"BAUD", "9600"},
                                    {"TIMEOUT", "10"},
                                    {"FRAMESIZE", "20"},
                                    {"DEVICE", "\\\\.\\COM60"}}));
    // These are the very values the first store found at its open. If writeValues() skipped values
    // it believed unchanged, COM would stay 6 and the DEVICE path would survive.
    ASSERT_TRUE(first.writeValues({{"COM", "255"},
                                   {"BAUD", "115200"},
                                   {"TIMEOUT", "240"},
                                   {"FRAMESIZE", "3500"},
                                   {"DEVICE", ""}}));
    const std::pair<const char*, DWORD> stored[] = {
        {"COM", 255}, {"BAUD", 115200}, {"TIMEOUT", 240}, {"FRAMESIZE", 3500}};
    for (const auto& [name, value] : stored) {
        DWORD number = 0;
        EXPECT_TRUE(dword(path_, name, number)) << name;
        EXPECT_EQ(number, value) << name;
    }
    std::string device;
    EXPECT_FALSE(text("DEVICE", device)) << device;
}

TEST_F(RegistryStore, NumbersOfAnotherTypeAreNotRead) {
    set("COM", REG_SZ, "12", 3);
    const uint64_t wide = 38400;
    set("BAUD", REG_QWORD, &wide, sizeof wide);
    const DWORD frame = 4096;
    set("FRAMESIZE", REG_DWORD, &frame, sizeof frame);
    SettingsStore store;
    ASSERT_EQ(store.open(path_), SettingsStore::OpenResult::Opened);
    // The 7 is a marker: after three failed reads it must still be there, so a caller can preset a
    // default.
    int32_t value = 7;
    EXPECT_FALSE(store.readInt("COM", value));
    EXPECT_FALSE(store.readInt("BAUD", value));
    // TIMEOUT was never planted, so this also shows that opening an existing key does not fill in
    // missing defaults.
    EXPECT_FALSE(store.readInt("TIMEOUT", value)) << "missing";
    EXPECT_EQ(value, 7);
    EXPECT_TRUE(store.readInt("FRAMESIZE", value));
    EXPECT_EQ(value, 4096);
}

TEST_F(RegistryStore, WithoutItsParentTheKeyLivesDirectlyUnderTheUserKey) {
    // The parent, name_ followed by "Missing", does not exist. The store then drops it and uses
    // the last part alone, so the values turn up under name_ directly below HKEY_CURRENT_USER.
    const std::string orphan = name_ + "Missing\\" + name_;
    SettingsStore store;
    ASSERT_EQ(store.open(orphan), SettingsStore::OpenResult::Created);
    DWORD number = 0;
    EXPECT_TRUE(dword(name_, "BAUD", number));
    EXPECT_EQ(number, 115200u);
    // A later open with the same path must take the same fallback and find the key made above.
    EXPECT_EQ(SettingsStore().open(orphan), SettingsStore::OpenResult::Opened);
}

TEST_F(RegistryStore, DefaultPlaceIsTheProgramsKeyUnderSoftware) {
    // Only the path is compared; opening it here would touch the user's real settings.
    EXPECT_EQ(settings_folder(), "Software\\K40DeviceManager");
}

}  // namespace
}  // namespace k40::app
