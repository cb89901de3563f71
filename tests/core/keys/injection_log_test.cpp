// The key injection log in a temporary working folder: "../Log/YYYYMMDD.txt" with the header once
// and one line per injection.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "environment.h"
#include "files/file_io.h"
#include "keys/injection_log.h"

namespace k40::keys {
namespace {

namespace fs = std::filesystem;

constexpr const char* kHeader = "Device Serial Number            KSN\n";
#ifdef _WIN32
// Paths are compared as text, so the separator has to be the one the log writes on this platform.
constexpr const char* kLogFolder = "..\\Log\\";
#else
constexpr const char* kLogFolder = "../Log/";
#endif

// Runs each test in <temp>/work, so that "../Log" lands in the temporary folder.
class InjectionLogFile : public testing::Test {
  protected:
    void SetUp() override {
        root_ = test::make_temp_folder("k40-log-test-");
        ASSERT_FALSE(root_.empty());
        fs::create_directory(root_ / "work");
        // The working folder belongs to the whole process. The old one is kept for TearDown(), and
        // tests of this fixture must not run side by side in one process.
        previous_ = fs::current_path();
        fs::current_path(root_ / "work");
        // CreateLogFile() puts this text at the top of a file it creates; an existing file gets no
        // header.
        log_.header = kHeader;
    }

    void TearDown() override {
        // Leaving the folder comes first: Windows refuses to remove a directory that is the
        // working folder of a process.
        fs::current_path(previous_);
        fs::remove_all(root_);
    }

    static std::string today() {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        // The file name follows the local date, which near midnight differs from the UTC date.
        files::local_time(now, local);
        char name[16];
        std::strftime(name, sizeof name, "%Y%m%d", &local);
        return name;
    }

    std::string contents() const {
        // Binary mode keeps the line ends as they are in the file. A missing file gives an empty
        // string here, not an error.
        std::ifstream in(root_ / "Log" / (today() + ".txt"), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    bool inject(const std::string& serial, const std::string& ksn) {
        // AppendRecord() needs an existing file, so this call comes first. Its result is dropped,
        // since a failure to create the file shows in the append.
        log_.CreateLogFile("");
        return log_.AppendRecord(serial + "        " + ksn + "\n");
    }

    fs::path root_;
    fs::path previous_;
    InjectionLog log_;
};

TEST_F(InjectionLogFile, FirstInjectionOfADayCreatesFolderFileAndHeader) {
    ASSERT_FALSE(fs::exists(root_ / "Log"));
    EXPECT_TRUE(log_.CreateLogFile(""));
    EXPECT_EQ(log_.path, kLogFolder + today() + ".txt");
    // The record is written as given: the blanks in the serial number and the lower-case digits
    // stay.
    EXPECT_TRUE(log_.AppendRecord("SN 0001 A        ffff9876543210e00000\n"));
    EXPECT_EQ(contents(), std::string(kHeader) + "SN 0001 A        ffff9876543210e00000\n");
}

TEST_F(InjectionLogFile, SecondInjectionAppendsOneLine) {
    ASSERT_TRUE(inject("K40-0001", "FFFF9876543210E00000"));
    ASSERT_TRUE(inject("K40-0002", "FFFF9876543210E00001"));
    EXPECT_EQ(contents(), std::string(kHeader) +
                              "K40-0001        FFFF9876543210E00000\n"
                              "K40-0002        FFFF9876543210E00001\n");
}

TEST_F(InjectionLogFile, FileRemovedBetweenCreateAndAppendGivesFalse) {
    ASSERT_TRUE(log_.CreateLogFile(""));
    fs::remove(log_.path);
    EXPECT_FALSE(log_.AppendRecord("K40-0001        FFFF9876543210E00000\n"));
    EXPECT_FALSE(fs::exists(log_.path)) << "appending never creates the file";
    // The message gives the absolute path although log_.path is relative. weakly_canonical() is
    // used because canonical() fails on a file that does not exist.
    EXPECT_EQ(log_.problem, fs::weakly_canonical(root_ / "Log" / (today() + ".txt")).string() +
                                ": cannot open the file for appending: no such file");
}

TEST_F(InjectionLogFile, ExistingFileIsNeverRewritten) {
    fs::create_directory(root_ / "Log");
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the log opens it.
    std::ofstream(root_ / "Log" / (today() + ".txt"), std::ios::binary) << "no header\n";
    ASSERT_TRUE(inject("K40-0003", "FFFF9876543210E00000"));
    EXPECT_EQ(contents(), "no header\nK40-0003        FFFF9876543210E00000\n");
}

TEST_F(InjectionLogFile, FileInPlaceOfTheFolderFailsBothSteps) {
    std::ofstream(root_ / "Log") << "in the way";
    EXPECT_FALSE(log_.CreateLogFile(""));
    EXPECT_EQ(log_.problem, fs::weakly_canonical(root_ / "Log").string() +
                                ": cannot create the folder: a file of that name is in "
                                "the way");
    // After a failed CreateLogFile() the append has to fail too, not write somewhere else.
    EXPECT_FALSE(log_.AppendRecord("K40-0004        FFFF9876543210E00000\n"));
}

// A chosen folder gets the day's files as ../Log does (made when missing, one level only).
TEST_F(InjectionLogFile, ChosenFolderHoldsTheDayFiles) {
    log_.folder = (root_ / "chosen").string();
    ASSERT_TRUE(inject("K40-0005", "FFFF9876543210E00000"));
    EXPECT_EQ(log_.path, (root_ / "chosen" / (today() + ".txt")).string());
    EXPECT_EQ(log_.problem, "");
    EXPECT_FALSE(fs::exists(root_ / "Log"));

    // Two levels are missing here. The log makes the last level at most, so nothing is created,
    // not even the upper folder.
    log_.folder = (root_ / "missing" / "Log").string();
    EXPECT_FALSE(log_.CreateLogFile(""));
    EXPECT_EQ(log_.problem, fs::weakly_canonical(log_.folder).string() +
                                ": cannot create the folder: the folder above it is "
                                "missing");
    EXPECT_FALSE(fs::exists(root_ / "missing"));
}

TEST_F(InjectionLogFile, GivenPathIsUsedUnchangedAndNoTemporaryFileStays) {
    // A path that is not empty replaces both the folder and the dated name, yet a new file still
    // starts with the header.
    const std::string path = (root_ / "given.txt").string();
    EXPECT_TRUE(log_.CreateLogFile(path));
    EXPECT_EQ(log_.path, path);
    EXPECT_TRUE(log_.AppendRecord("x        y\n"));
    // A temporary file left beside given.txt would raise the count to 3.
    int files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(root_)) {
        ++files;
    }
    EXPECT_EQ(files, 2) << "only work/ and given.txt";
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), std::string(kHeader) + "x        y\n");
}

TEST(InjectionLogName, DatePartsAreZeroPadded) {
    EXPECT_EQ(log_file_name(2026, 3, 7), std::string(kLogFolder) + "20260307.txt");
    // Month and day are filled with zeros but the year with blanks, to four places: year 0 gives
    // three blanks and a 0, followed by 00 and 00.
    EXPECT_EQ(log_file_name(0, 0, 0), std::string(kLogFolder) + "   00000.txt");
}

}  // namespace
}  // namespace k40::keys
