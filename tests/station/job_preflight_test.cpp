// What a station refuses before any printer starts: each case is a fault that a printer would
// otherwise meet only after an earlier step (a firmware download) went through.
#include "job_preflight.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ap2_files.h"
#include "download/flash_map.h"
#include "dukpt_entries.h"
#include "firmware_loader_job.h"
#include "imaging/raster_commands.h"
#include "key_ledger.h"
#include "pictures.h"
#include "temp_folder.h"

namespace k40::station {
namespace {

namespace fs = std::filesystem;

constexpr const char* kKsn = "FFFF9876543210E00000";
constexpr const char* kPart1 = "11111111111111111111111111111111";
constexpr const char* kPart2 = "1032547698BADCFEEFCDAB8967452301";

std::vector<uint8_t> bytes_of(const std::string& text) {
    return {text.begin(), text.end()};
}

// A test picture as a job names it: with a drive under Wine, whose drive Z: is the machine's root.
std::string job_picture(const std::string& name) {
#ifdef _WIN32
    return "Z:" + test::bmp_path(name);
#else
    return test::bmp_path(name);
#endif
}

class PreflightTest : public testing::Test {
  protected:
    void SetUp() override {
        folder_.write("fw.app", std::vector<uint8_t>(64, 0x5A));
        folder_.write("fw.txt", std::vector<uint8_t>(64, 0x5A));
        folder_.write("notes.bmp", bytes_of("not a picture"));
        privateFile("keys.txt", std::string(kPart1) + "\n" + kPart2 + "\n");
        privateFile("short.txt", std::string(kPart1) + "\n" + "1234\n");
        folder_.write("open.txt", bytes_of(std::string(kPart1) + "\n" + kPart2 + "\n"));
        fs::permissions(folder_.file("open.txt"), fs::perms::owner_read | fs::perms::owner_write |
                                                      fs::perms::group_read |
                                                      fs::perms::others_read);
        run_.printers = 1;
        run_.ledger = folder_.file("ledger.sqlite3");
    }
    void privateFile(const std::string& name, const std::string& text) {
        folder_.write(name, bytes_of(text));
        fs::permissions(folder_.file(name), fs::perms::owner_read | fs::perms::owner_write);
    }
    JobFile job(const std::string& text) {
        const JobLoad load = load_job_file(folder_.write("job.toml", bytes_of(text)));
        EXPECT_EQ(load.error, "");
        return load.job;
    }
    static std::string inject(const std::string& type, const std::string& keyFile) {
        return "[[step]]\ndownload = [\"fw.app\"]\n[[step]]\ninject = { type = \"" + type + "\", " +
               (keyFile.empty() ? "" : "key-file = \"" + keyFile + "\", ") + "ksn = \"" + kKsn +
               "\" }\n";
    }

    test::TempFolder folder_;
    PreflightRun run_;
};

// A ledger that is not there (a mistyped name) is refused before any printer starts, and not
// made; once made, the job passes.
TEST_F(PreflightTest, AJobThatCanRunPassesOnceItsLedgerExists) {
    const std::string missing = preflight_job(job(inject("bdk", "keys.txt")), run_);
    EXPECT_NE(missing.find("does not exist"), std::string::npos) << missing;
    EXPECT_FALSE(fs::exists(run_.ledger));
    ASSERT_TRUE(ledger::open_ledger(run_.ledger, ledger::LedgerOpening::Create).status.ok());
    EXPECT_EQ(preflight_job(job(inject("bdk", "keys.txt")), run_), "");
    run_.part1 = kPart1;
    run_.part2 = kPart2;
    EXPECT_EQ(preflight_job(job(inject("ipek", "")), run_), "");
}

TEST_F(PreflightTest, EachFaultIsFoundBeforeAnyPrinterStarts) {
    struct Case {
        std::string name;
        std::string job;
        size_t printers;
        bool repeat;
        std::string typed;  // Part1 typed for the run ("" none; Part2 is always the good one)
        std::string error;  // after "<job>:"
    };
    const std::string ipekRefused =
        "an inject step of type \"ipek\" loads one printer only: under DUKPT an initial key "
        "belongs to one device. Run it on one port without --repeat, or inject from the BDK "
        "(type \"bdk\")";
    const std::vector<Case> cases{
        {"download type", "[[step]]\ndownload = [\"fw.app\", \"fw.txt\"]\n", 1, false, "",
         "1: " + folder_.file("fw.txt") + ": The type of file is not correct!"},
        {"picture type", "[[step]]\nprint = { picture = \"notes.bmp\" }\n", 1, false, "",
         "1: " + folder_.file("notes.bmp") + ": not a BMP picture"},
        {"resource picture",
         "[[step]]\nresources = { pictures = [\"notes.bmp\"], form = \"old\", name = \"r.pic\" "
         "}\n",
         1, false, "", "1: " + folder_.file("notes.bmp") + ": not a BMP picture"},
#ifndef _WIN32  // Windows keeps no such mode bits
        {"key file others read", inject("bdk", "open.txt"), 1, false, "",
         "3: " + folder_.file("open.txt") +
             " can be read or written by others: make it private with chmod 600 " +
             folder_.file("open.txt")},
#endif
        {"malformed part", inject("bdk", "short.txt"), 1, false, "",
         "3: " + folder_.file("short.txt") + ": " + keys::key_part_message("Part2")},
        {"no typed keys", inject("bdk", ""), 1, false, "",
         "3: no key parts were typed for this station, and the step names no key-file"},
        {"malformed typed key", inject("bdk", ""), 1, false, "12345",
         "3: " + keys::key_part_message("Part1")},
        {"ipek on two printers", inject("ipek", "keys.txt"), 2, false, "", "3: " + ipekRefused},
        {"ipek with repeat", inject("ipek", "keys.txt"), 1, true, "", "3: " + ipekRefused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PreflightRun run = run_;
        run.printers = c.printers;
        run.repeat = c.repeat;
        run.part1 = c.typed;
        run.part2 = c.typed.empty() ? "" : kPart2;
        EXPECT_EQ(preflight_job(job(c.job), run), folder_.file("job.toml") + ":" + c.error);
    }
    EXPECT_FALSE(fs::exists(run_.ledger)) << "no ledger is opened for a job refused earlier";
}

TEST_F(PreflightTest, ALedgerThatCannotBeReachedIsSaidSoWithItsReasonAndNoPassword) {
    run_.ledger = "postgresql://k40:Secr3tPw@127.0.0.1:1/k40ledger";
    const std::string error = preflight_job(job(inject("bdk", "keys.txt")), run_);
    EXPECT_EQ(error.rfind("Cannot reach the key ledger: ", 0), 0u) << error;
    EXPECT_GT(error.size(), std::string("Cannot reach the key ledger: ").size() + 10) << error;
    EXPECT_EQ(error.find("Secr3tPw"), std::string::npos) << error;
    // A job without an inject step needs it too: every printer it takes through is recorded.
    const std::string download = preflight_job(job("[[step]]\ndownload = [\"fw.app\"]\n"), run_);
    EXPECT_EQ(download.rfind("Cannot reach the key ledger: ", 0), 0u) << download;
}

// A pinned file whose content is not the one pinned is refused, naming it and both digests,
// before the ledger is even looked at; the file as pinned passes.
TEST_F(PreflightTest, APinnedFileWithAnotherDigestIsRefused) {
    const std::string actual = "cc7321cce5e4409bd8077d58422e1214969059bbd40b4eeb0de0a642f40f7282";
    const std::string pinned = std::string(63, '0') + "1";
    const std::string text = "[[step]]\ndownload = [{ file = \"fw.app\", sha256 = \"";
    EXPECT_EQ(preflight_job(job(text + pinned + "\" }]\n"), run_),
              folder_.file("job.toml") + ":1: fw.app: SHA-256 " + actual +
                  " differs from the pinned " + pinned);
    EXPECT_FALSE(fs::exists(run_.ledger));
    ASSERT_TRUE(ledger::open_ledger(run_.ledger, ledger::LedgerOpening::Create).status.ok());
    EXPECT_EQ(preflight_job(job(text + actual + "\" }]\n"), run_), "");
}

TEST_F(PreflightTest, TheDownloadQuestionsAreAskedOnceOrRefusedWithoutAnAnswer) {
    folder_.write("top.ap2", download::test::ap2_file(download::kLastSectionAddress,
                                                      std::vector<uint8_t>(64, 1)));
    const JobFile both =
        job("[[step]]\ndownload = [\"fw.app\", \"top.ap2\"]\n[[step]]\ndownload = [\"top.ap2\"]\n"
            "[[step]]\nresources = { pictures = [\"" +
            job_picture("black20x3.bmp") + "\"], form = \"new\", name = \"r.ap2\" }\n");
    EXPECT_EQ(job_questions(both, 3500), std::vector<std::string>{download::kBootloaderQuestion});
    EXPECT_EQ(job_questions(both, 4000), (std::vector<std::string>{download::kFrameSizeQuestion,
                                                                   download::kBootloaderQuestion}));
    const JobFile low = job("[[step]]\ndownload = [\"fw.app\"]\n");
    EXPECT_TRUE(job_questions(low, 3500).empty());
    const JobFile oldForm =
        job("[[step]]\nresources = { pictures = [\"" + job_picture("black20x3.bmp") +
            "\"], form = \"old\", name = \"r.pic\" }\n");
    EXPECT_TRUE(job_questions(oldForm, 3500).empty());

    // A picture taller than the long print's paper asks before it prints.
    const int32_t rows = static_cast<int32_t>(imaging::kLongPrintMm * 8 / 2 + 8);
    const std::string tall = test::indexed_bmp_header(8, rows, 4, 1, 0xFFFFFF, 0) +
                             std::string(static_cast<size_t>(rows) * 4, '\0');
    folder_.write("tall.bmp", bytes_of(tall));
    EXPECT_TRUE(job_questions(job("[[step]]\nprint = { picture = \"tall.bmp\" }\n"), 3500).empty());
    EXPECT_EQ(
        job_questions(job("[[step]]\nprint = { picture = \"tall.bmp\", double = true }\n"), 3500),
        std::vector<std::string>{imaging::long_print_question(imaging::kLongPrintMm + 2)});

    run_.frame_size = 3500;
    EXPECT_EQ(preflight_job(both, run_), "\"" + std::string(download::kBootloaderQuestion) +
                                             "\" needs an answer: give -y to answer Yes");
    run_.yes = true;
    ASSERT_TRUE(ledger::open_ledger(run_.ledger, ledger::LedgerOpening::Create).status.ok());
    EXPECT_EQ(preflight_job(both, run_), "");
}

}  // namespace
}  // namespace k40::station
