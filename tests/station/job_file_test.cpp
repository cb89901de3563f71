/*
 * Gives TOML job texts to load_job_file and checks the two outcomes: an empty error with the steps
 * filled in, or an error text with no steps at all. The fixture puts the files that jobs name into
 * a temporary folder and saves each text beside them, since file names are resolved against the
 * job file's own folder. Two tests load the shipped examples instead. Refusals are listed in a
 * table of job text and exact message, where a position is the line and column of the offending
 * value, key or table. Size and absence are tested apart, as their messages carry no position.
 */
#include "job_file.h"

#include <gtest/gtest.h>
#include <filesystem>

#include <string>
#include <vector>

#include "temp_folder.h"

namespace k40::station {
namespace {

// The folder helper takes bytes, while the jobs and key lines are easier to write as text.
std::vector<uint8_t> bytes_of(const std::string& text) {
    return {text.begin(), text.end()};
}

// A job folder with the files the jobs below name.
// A path as the system reads it: on Windows a slash and a backslash separate alike.
std::filesystem::path as_path(const std::string& text) {
    // The normal form is worked out from the text alone, without looking at the disk, so paths can
    // be compared even where the spelling of separators differs.
    return std::filesystem::path(text).lexically_normal();
}

class JobFileTest : public testing::Test {
  protected:
    // These files must exist before a job is loaded, because the loader refuses a job that names a
    // missing file. The tests here need them to be present and do not send them anywhere.
    void SetUp() override {
        folder_.write("fw.app", std::vector<uint8_t>(64, 0x5A));
        folder_.write("keys.txt", bytes_of("11111111111111111111111111111111\n"
                                           "1032547698BADCFEEFCDAB8967452301\n"));
        folder_.write("logo.bmp", std::vector<uint8_t>(80, 0));
    }

    // Every call uses the name job.toml, so the error prefix is the same for all texts and a later
    // text replaces the one before.
    JobLoad load(const std::string& text) {
        return load_job_file(folder_.write("job.toml", bytes_of(text)));
    }

    // GoogleTest builds a new fixture object for each test, so each one starts with its own
    // folder.
    test::TempFolder folder_;
};

TEST_F(JobFileTest, TheExampleOfTheExamplesFolderLoadsAsWritten) {
    // The macro is a string literal joined to the name at compile time. The firmware and key files
    // named in the example must lie beside it, or loading fails with "no such file".
    const JobLoad load = load_job_file(K40_EXAMPLES_DIR "/station-job.toml");
    ASSERT_EQ(load.error, "");
    ASSERT_EQ(load.job.steps.size(), 3u);
    const JobStep& download = load.job.steps[0];
    EXPECT_EQ(download.kind, StepKind::Download);
    ASSERT_EQ(download.files.size(), 1u);
    EXPECT_EQ(as_path(download.files[0]), as_path(K40_EXAMPLES_DIR "/fw.app"));
    const JobStep& inject = load.job.steps[1];
    EXPECT_EQ(inject.kind, StepKind::Inject);
    EXPECT_EQ(inject.key_type, keys::KeyInputType::Bdk);
    EXPECT_EQ(as_path(inject.key_file), as_path(K40_EXAMPLES_DIR "/keys.txt"));
    EXPECT_EQ(inject.ksn, "FFFF9876543210E00000");
    EXPECT_EQ(load.job.steps[2].kind, StepKind::Print);
    EXPECT_EQ(load.job.steps[2].text, "Station test\n");
    // The inject step names a key file, so nobody has to type the keys.
    EXPECT_FALSE(load.job.needs_typed_keys());
}

TEST_F(JobFileTest, EveryKindOfStepWithItsOptions) {
    const JobLoad full = load_job_file(K40_EXAMPLES_DIR "/station-full.toml");
    ASSERT_EQ(full.error, "");
    // Names are collected in order so that one comparison covers the number, kind and sequence of
    // the steps. The indexes used below rest on that sequence: 1 is resources, 3 encryption, 6 the
    // card test and 7 the record print.
    std::vector<std::string> kinds;
    for (const JobStep& step : full.job.steps) {
        kinds.push_back(step_kind_name(step.kind));
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"download", "resources", "inject", "encryption",
                                               "print", "print", "card-test", "print"}));
    ASSERT_EQ(full.job.steps[0].sha256.size(), 1u);
    EXPECT_EQ(full.job.steps[0].sha256[0],
              "1f5a16c4456f34c5459e4e66d8650d4dbb6b298810d0c21cef6571db21d69c81");
    EXPECT_TRUE(full.job.steps[7].record);
    const JobStep& resources = full.job.steps[1];
    EXPECT_EQ(resources.form, imaging::ResourceForm::New);
    EXPECT_EQ(resources.resource_name, "logos.ap2");
    ASSERT_EQ(resources.pictures.size(), 1u);
    EXPECT_EQ(as_path(resources.pictures[0]), as_path(K40_EXAMPLES_DIR "/logo.bmp"));
    EXPECT_TRUE(full.job.steps[3].encryption);
    EXPECT_EQ(as_path(full.job.steps[5].picture), as_path(K40_EXAMPLES_DIR "/logo.bmp"));
    EXPECT_EQ(full.job.steps[6].timeout_s, 20);

    // These steps leave options out or take them to their limit: no key file, so the keys must be
    // typed; margin 191, the largest with double size; and a card test without a timeout, which
    // gets the default. The inject step comes first because a card test is refused without one
    // before it.
    const JobLoad typed = load(
        "[[step]]\ninject = { type = \"ipek\", ksn = \"FFFF9876543210E00000\" }\n"
        "[[step]]\nprint = { picture = \"logo.bmp\", double = true, margin = 191 }\n"
        "[[step]]\ncard-test = {}\n");
    ASSERT_EQ(typed.error, "");
    EXPECT_TRUE(typed.job.needs_typed_keys());
    EXPECT_EQ(typed.job.steps[0].key_type, keys::KeyInputType::Ipek);
    EXPECT_TRUE(typed.job.steps[1].double_size);
    EXPECT_EQ(typed.job.steps[1].margin, 191);
    EXPECT_EQ(typed.job.steps[2].timeout_s, kDefaultCardTestSeconds);
}

// Firmware pinned by its digest beside plain names, and the printer's own record printed.
TEST_F(JobFileTest, PinnedFilesKeepTheirDigestAndARecordPrintStandsAlone) {
    // this-> is required: the variable being declared is also named load and hides the method.
    const JobLoad load = this->load(
        "[[step]]\ndownload = [\"fw.app\", { file = \"fw.app\", sha256 = "
        "\"CC7321CCE5E4409BD8077D58422E1214969059BBD40B4EEB0DE0A642F40F7282\" }]\n"
        "[[step]]\nprint = { record = true }\n");
    ASSERT_EQ(load.error, "");
    const JobStep& download = load.job.steps[0];
    ASSERT_EQ(download.files.size(), 2u);
    EXPECT_EQ(as_path(download.files[1]), as_path(folder_.file("fw.app")));
    // The digests run parallel to the files: a file given by name alone has an empty entry, so
    // index 1 still belongs to the second file. Digits typed in capitals are stored in lower case.
    EXPECT_EQ(download.sha256,
              (std::vector<std::string>{
                  "", "cc7321cce5e4409bd8077d58422e1214969059bbd40b4eeb0de0a642f40f7282"}));
    EXPECT_EQ(load.job.steps[1].kind, StepKind::Print);
    EXPECT_TRUE(load.job.steps[1].record);
    EXPECT_EQ(load.job.steps[1].text, "");
}

// The file name is left out because the temporary folder differs from run to run.
struct BadJob {
    std::string text;
    std::string error;  // after "<file>:"
};

TEST_F(JobFileTest, ABadJobIsRefusedWithItsLineAndColumn) {
    // Columns count from 1 and point at the value itself: in the list ["fw.app", "missing.app"]
    // the second name opens at column 23, hence 2:23. Faults of a whole step point at its [[step]]
    // line. Limits can depend on a later key: margin 192 is refused because double follows it.
    const std::vector<BadJob> cases{
        {"[[step]]\ndownload = [\"fw.app\"\n", "2:"},  // the parser's own message
        {"", "1:1: the job has no steps: give them as [[step]] tables"},
        {"step = 3\n", "1:8: the job has no steps: give them as [[step]] tables"},
        {"title = \"x\"\n[[step]]\nencryption = true\n",
         "1:1: unknown key \"title\" in \"the job\""},
        {"[[step]]\n",
         "1:1: the step is empty: give one of download, resources, inject, "
         "encryption, print, card-test"},
        {"[[step]]\ndownload = [\"fw.app\"]\nprint = { text = \"x\" }\n",
         "3:1: a step does one thing: \"download\" and \"print\" are two steps"},
        {"[[step]]\nflash = [\"fw.app\"]\n",
         "2:1: unknown key \"flash\" in a step: give one of download, resources, inject, "
         "encryption, print, card-test"},
        {"[[step]]\ndownload = \"fw.app\"\n",
         "2:12: \"download\" must be a list of files: [\"a\", ...]"},
        {"[[step]]\ndownload = [\"fw.app\", \"missing.app\"]\n", "2:23: missing.app: no such file"},
        {"[[step]]\ndownload = [3]\n", "2:13: \"download\" must name a file"},
        {"[[step]]\nencryption = \"on\"\n", "2:14: \"encryption\" must be true or false"},
        {"[[step]]\ninject = { type = \"bdk\", ksn = \"FFFF9876543210E00001\" }\n",
         "2:32: The format of string in the field KSN is not right!"},
        {"[[step]]\ninject = { type = \"des\", ksn = \"FFFF9876543210E00000\" }\n",
         "2:19: \"type\" must be \"bdk\" or \"ipek\""},
        {"[[step]]\ninject = { type = \"bdk\", ksn = \"FFFF9876543210E00000\", key = 1 }\n",
         "2:56: unknown key \"key\" in \"inject\""},
        {"[[step]]\ninject = { type = \"bdk\" }\n", "2:10: \"ksn\" is missing"},
        {"[[step]]\ninject = { type = \"bdk\", key-file = \"nokeys.txt\", ksn = "
         "\"FFFF9876543210E00000\" }\n",
         "2:37: nokeys.txt: no such file"},
        {"[[step]]\ninject = \"bdk\"\n", "2:10: \"inject\" must be a table: \"inject\" = { ... }"},
        {"[[step]]\nprint = { text = \"a\", picture = \"logo.bmp\" }\n",
         "2:9: \"print\" takes one of \"text\" and \"picture\""},
        {"[[step]]\nprint = { picture = \"logo.bmp\", margin = \"5\" }\n",
         "2:42: \"margin\" must be a whole number of dots"},
        {"[[step]]\nprint = { picture = \"logo.bmp\", margin = 192, double = true }\n",
         "2:42: \"margin\" is out of range: 0 to 383 dots, 0 to 191 with double"},
        {"[[step]]\nresources = { pictures = [\"logo.bmp\"], form = \"new\", name = \"r.pic\" }\n",
         "2:61: \"r.pic\" must end in .ap2 for form \"new\""},
        {"[[step]]\nresources = { pictures = [], form = \"old\", name = \"r.pic\" }\n",
         "2:26: \"pictures\" must be a list of files: [\"a\", ...]"},
        {"[[step]]\ninject = { type = \"bdk\", ksn = \"FFFF9876543210E00000\" }\n"
         "[[step]]\ncard-test = { timeout = 0 }\n",
         "4:25: \"timeout\" must be 1 to 55 seconds"},
        {"[[step]]\ncard-test = { timeout = 10 }\n",
         "1:1: a card test needs an inject step before it (its key)"},
        {"[[step]]\ndownload = [{ file = \"fw.app\", sha256 = \"12ab\" }]\n",
         "2:41: \"sha256\" must be 64 hexadecimal digits"},
        {"[[step]]\ndownload = [{ file = \"fw.app\", sha256 = \"" + std::string(63, 'a') +
             "g\" }]\n",
         "2:41: \"sha256\" must be 64 hexadecimal digits"},
        {"[[step]]\ndownload = [{ file = \"fw.app\" }]\n", "2:13: \"sha256\" is missing"},
        {"[[step]]\ndownload = [{ sha256 = \"" + std::string(64, 'a') + "\" }]\n",
         "2:13: \"file\" is missing"},
        {"[[step]]\ndownload = [{ file = \"fw.app\", sha = \"x\" }]\n",
         "2:32: unknown key \"sha\" in \"download\""},
        {"[[step]]\nprint = { record = true, text = \"x\" }\n",
         "2:9: \"record\" goes alone in \"print\""},
        {"[[step]]\nprint = { record = false }\n", "2:20: \"record\" is true or left out"},
    };
    for (const BadJob& c : cases) {
        // The job text is added to a failure message, as the loop gives no other sign of which
        // case failed.
        SCOPED_TRACE(c.text);
        const JobLoad load = this->load(c.text);
        const std::string prefix = folder_.file("job.toml") + ":";
        // This must stop the test on a mismatch: substr below throws when the error is shorter
        // than the prefix.
        ASSERT_EQ(load.error.rfind(prefix, 0), 0u) << load.error;
        EXPECT_EQ(load.error.substr(prefix.size(), c.error.size()), c.error);
        // The first case fixes just the line, since the rest is the parser's wording. For the
        // others equal length, together with the comparison above, means the whole message
        // matches.
        if (c.error != "2:") {
            EXPECT_EQ(load.error.size(), prefix.size() + c.error.size()) << load.error;
        }
        // One bad step empties the whole job: the case with timeout 0 has a valid inject step
        // before it, and that is not returned either.
        EXPECT_TRUE(load.job.steps.empty());
    }
}

TEST_F(JobFileTest, AJobFileOverOneMebibyteIsRefusedBeforeItIsParsed) {
    const std::string step = "[[step]]\nencryption = true\n";
    // Fills a valid job up to an exact size with a TOML comment. The 2 taken off is for "#" and
    // the last newline: the step has 27 bytes, so 1048576 needs 1048547 letters. A size below 29
    // would wrap around.
    const auto padded = [&step](size_t size) {
        return step + "#" + std::string(size - step.size() - 2, 'x') + "\n";
    };
    const JobLoad atLimit = load(padded(kMaxJobFileBytes));
    EXPECT_EQ(atLimit.error, "");
    EXPECT_EQ(atLimit.job.steps.size(), 1u);

    // One byte more is refused, so the limit itself is still allowed.
    const JobLoad over = load(padded(kMaxJobFileBytes + 1));
    EXPECT_EQ(over.error,
              folder_.file("job.toml") + ": the job file is larger than 1 MiB (1048576 bytes)");
    EXPECT_TRUE(over.job.steps.empty());
}

TEST_F(JobFileTest, AJobFileThatIsNotThereSaysSo) {
    const JobLoad load = load_job_file(folder_.file("none.toml"));
    // The message has no line and column, as there was no text to point into.
    EXPECT_EQ(load.error, folder_.file("none.toml") + ": no such file");
}

}  // namespace
}  // namespace k40::station
