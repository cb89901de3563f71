// Picture resource files (".pic" and ".ap2") against golden files made by an independent
// implementation, the size limits, and failures that must leave the user's earlier file alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "capture_streams.h"
#include "environment.h"
#include "files/file_io.h"
#include "imaging/flash_resources.h"
#include "pictures.h"
#include "temp_folder.h"
#include "vec_file.h"

namespace k40::imaging {
namespace {

using test::bmp_path;
using test::CaptureStreams;
using test::read_file_bytes;
using test::TempFolder;
using test::to_hex;

// Keeps the order of the names, which decides the order of the blocks and of the index entries in
// the resource file. A name without a fixture behind it still gives a path, which is how the
// failure tests ask for "no_such.bmp".
std::vector<std::string> fixture_paths(const std::vector<std::string>& names) {
    std::vector<std::string> paths;
    for (const auto& name : names) {
        paths.push_back(bmp_path(name));
    }
    return paths;
}

std::vector<std::string> split_words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

// The folder is shared by all sets, so a later set of the same form is written over the result of
// an earlier one and must still come out exact. The ASSERT on the result ends the whole test, so
// the sets after a failed one are not tried.
TEST(ResourceFile, EveryGoldenSetIsWrittenByteForByte) {
    CaptureStreams streams;
    TempFolder folder;
    for (const auto& set : test::read_vec_file("imaging/resource_files.vec")) {
        SCOPED_TRACE(set.name);
        const bool isNew = set.text("Form") == "new";
        const std::string dest = folder.file(isNew ? "out.ap2" : "out.pic");
        const auto sources = fixture_paths(split_words(set.text("Sources")));
        ASSERT_EQ(append_images_and_write_back(dest.c_str(), sources,
                                               isNew ? ResourceForm::New : ResourceForm::Old),
                  0)
            << streams.error();
        const std::vector<uint8_t> written = read_file_bytes(dest);
        // Compared apart from the bytes, so that a wrong length shows as two numbers before the
        // long hex dumps.
        EXPECT_EQ(written.size(), static_cast<size_t>(std::stoi(set.text("Size"))));
        EXPECT_EQ(to_hex(written), to_hex(set.hex("File")));
    }
}

// The block is 48 bytes in both forms. The old form puts it behind 80 bytes of index: 80 + 48 =
// 128. The new form has 32 more bytes in front: 32 + 80 + 48 = 160.
TEST(ResourceFile, EightByEightPictureInBothForms) {
    CaptureStreams streams;
    TempFolder folder;
    const auto sources = fixture_paths({"pic8x8.bmp"});
    ASSERT_EQ(
        append_images_and_write_back(folder.file("a.pic").c_str(), sources, ResourceForm::Old), 0);
    ASSERT_EQ(
        append_images_and_write_back(folder.file("a.ap2").c_str(), sources, ResourceForm::New), 0);
    const auto pic = read_file_bytes(folder.file("a.pic"));
    const auto ap2 = read_file_bytes(folder.file("a.ap2"));
    ASSERT_EQ(pic.size(), 128u);
    ASSERT_EQ(ap2.size(), 160u);
    // Index entries are four bytes, low byte first. The low half of the first is 0x0050 = 80, the
    // offset of the first block; the second entry has no picture and stays all FF.
    EXPECT_EQ(to_hex({pic.begin(), pic.begin() + 8}), "50 00 1E 80 FF FF FF FF");
    EXPECT_EQ(to_hex({ap2.begin(), ap2.begin() + 12}), "88 77 66 55 00 00 1F 80 80 00 00 00");
    // The index of the new form starts at byte 32, and its offsets count from there: 0x50 = 80
    // leads to byte 32 + 80 = 112, where the block comparison below begins.
    EXPECT_EQ(to_hex({ap2.begin() + 32, ap2.begin() + 36}), "50 00 1F 80");
    // The same block in both forms: header with length 16, width 8, height 8, then the bands.
    EXPECT_EQ(to_hex({pic.begin() + 80, pic.end()}), to_hex({ap2.begin() + 112, ap2.end()}));
    // The end in the trace is exclusive: 0x80 = 128 is one past the last byte of the 48 that start
    // at 0x50. The pattern leaves open the line number and the folder in front of the file name.
    EXPECT_TRUE(std::regex_search(
        streams.trace(), std::regex("0:image2FlashFmt\\.cpp,[0-9]+,<whichPic,imageBegin,imageEnd>"
                                    "=<0,0x50,0x80><[^>]*pic8x8\\.bmp>\n")))
        << streams.trace();
}

// One build close to the limit. A result of 0 makes the test compare the size; with another result
// the size is ignored and the folder must be empty.
struct Limit {
    const char* title;
    ResourceForm form;
    std::vector<std::string> sources;
    int32_t result;
    size_t size;  // of the file written, when it succeeds
};

class SizeLimit : public testing::TestWithParam<Limit> {};

// big380x1376 gives a block of 65392 bytes, s16x8 of 48 and s32x8 of 64.
TEST_P(SizeLimit, FileReachingTheLimitIsRefusedAndNotKept) {
    const Limit& l = GetParam();
    CaptureStreams streams;
    TempFolder folder;
    const std::string dest = folder.file("limit.res");
    EXPECT_EQ(append_images_and_write_back(dest.c_str(), fixture_paths(l.sources), l.form),
              l.result);
    if (l.result == 0) {
        EXPECT_EQ(read_file_bytes(dest).size(), l.size);
    } else {
        // The folder was empty at the start, so this covers the destination as well as a temporary
        // file under another name.
        EXPECT_EQ(folder.names(), std::vector<std::string>{});
        EXPECT_NE(streams.trace().find("appendImageAndWriteBack error, nRtn=-71\n"),
                  std::string::npos);
    }
}

// The new form adds 112 bytes in front: 112 + 65392 + 48 = 65552 passes, and 112 + 65392 + 64 =
// 65568 is refused. The old form adds 80: 80 + 2 * 65392 + 4 * 48 = 131056 passes, and a 64 in
// place of the last 48 gives 131072, which is refused. A file that just reaches the limit is
// therefore already too large, and each passing case is only 16 bytes below it.
INSTANTIATE_TEST_SUITE_P(
    NewAndOld, SizeLimit,
    testing::Values(
        Limit{"NewFormJustBelow", ResourceForm::New, {"big380x1376.bmp", "s16x8.bmp"}, 0, 65552},
        Limit{"NewFormReaching65568",
              ResourceForm::New,
              {"big380x1376.bmp", "s32x8.bmp"},
              kSizeLimit,
              0},
        Limit{"OldFormJustBelow",
              ResourceForm::Old,
              {"big380x1376.bmp", "big380x1376.bmp", "s16x8.bmp", "s16x8.bmp", "s16x8.bmp",
               "s16x8.bmp"},
              0,
              131056},
        Limit{"OldFormReaching131072",
              ResourceForm::Old,
              {"big380x1376.bmp", "big380x1376.bmp", "s16x8.bmp", "s16x8.bmp", "s16x8.bmp",
               "s32x8.bmp"},
              kSizeLimit,
              0}),
    [](const testing::TestParamInfo<Limit>& p) { return std::string(p.param.title); });

// The error text is a regular expression searched for within the stream, so dots in it need
// escaping, and [0-9]+ keeps the cases independent of source line numbers.
struct Failure {
    const char* title;
    std::vector<std::string> sources;
    int32_t result;
    const char* error;  // a line on the error stream
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Failure& failure, std::ostream* out) {
    *out << failure.title;
}

class FailedGeneration : public testing::TestWithParam<Failure> {};

TEST_P(FailedGeneration, LeavesTheEarlierFileUntouchedAndNoTemporaryFile) {
    const Failure& f = GetParam();
    CaptureStreams streams;
    TempFolder folder;
    const std::string dest = folder.file("pictures.pic");
    std::vector<std::string> sources = fixture_paths(f.sources);
    // A good build comes first, so that there are real bytes to lose. It is an ASSERT because the
    // comparison below would mean nothing without them.
    ASSERT_EQ(append_images_and_write_back(dest.c_str(), fixture_paths({"pic8x8.bmp"}),
                                           ResourceForm::Old),
              0);
    const std::vector<uint8_t> earlier = read_file_bytes(dest);

    EXPECT_EQ(append_images_and_write_back(dest.c_str(), sources, ResourceForm::Old), f.result);
    EXPECT_EQ(read_file_bytes(dest), earlier);
    // The exact list of names also catches a temporary file that was left beside the intact
    // destination.
    EXPECT_EQ(folder.names(), std::vector<std::string>{"pictures.pic"});
    EXPECT_TRUE(std::regex_search(streams.error(), std::regex(f.error))) << streams.error();
}

// MissingSource fails on its second picture, after a good first one, so a build that is already
// under way must be dropped too. TooManyPictures asks for 21, one more than the 20 places of the
// index.
INSTANTIATE_TEST_SUITE_P(
    Orderly, FailedGeneration,
    testing::Values(
        Failure{"MissingSource",
                {"pic8x8.bmp", "no_such.bmp"},
                kSourceNotLoaded,
                "0:image2FlashFmt\\.cpp,[0-9]+,after imageLoadFile, nRtn=-10,szFileName=<[^>]*"
                "no_such\\.bmp>\n"},
        Failure{"UnreadablePixel",
                {"rgb16_3x2.bmp"},
                kBitsNotReadable,
                "0:image2FlashFmt\\.cpp,[0-9]+,imageGetPixel error, nRtn=-9,row=0,index=0\n"},
        Failure{"TooManyPictures", std::vector<std::string>(21, "s16x8.bmp"), kTooManyPictures,
                "too many pictures, count=21\n"}),
    [](const testing::TestParamInfo<Failure>& p) { return std::string(p.param.title); });

TEST(ResourceFile, MissingSourceLeavesNoFileBehind) {
    CaptureStreams streams;
    TempFolder folder;
    EXPECT_EQ(append_images_and_write_back(folder.file("new.ap2").c_str(),
                                           fixture_paths({"no_such.bmp"}), ResourceForm::New),
              kSourceNotLoaded);
    EXPECT_EQ(folder.names(), std::vector<std::string>{});
}

TEST(ResourceFile, DestinationThatCannotBeCreated) {
    CaptureStreams streams;
    TempFolder folder;
    // Nothing creates the subfolder, so opening a file in it must fail; the message has to name
    // the full destination the caller gave.
    const std::string dest = folder.file("no_folder/x.pic");
    EXPECT_EQ(append_images_and_write_back(dest.c_str(), fixture_paths({"pic8x8.bmp"}),
                                           ResourceForm::Old),
              kCannotCreate);
    EXPECT_NE(streams.error().find(",cannot open file<" + dest + ">\n"), std::string::npos);
}

// A build killed midway leaves its partial file; the next build into the folder removes it, and
// nothing that another running process or another host may still be writing.
TEST(ResourceFile, PartialFilesOfRunsThatEndedAreRemovedByTheNextBuild) {
    CaptureStreams streams;
    TempFolder folder;
    // An id is needed that no process holds any more. Without a positive one the partial name
    // below would not stand for an ended run, so the test stops here.
    const long ended = test::ended_process_id();
    ASSERT_GT(ended, 0);
    const std::string host = files::host_name();
    // The name is made of the target file, the mark ".k40part.", the process id, a number and the
    // host. The target here is old.pic while the build writes new.pic, so the removal must reach
    // beyond the partial files of its own destination.
    const std::string left = "old.pic.k40part." + std::to_string(ended) + ".0." + host;
    // Each name misses one condition for removal. The second carries the same ended id as the file
    // that goes, because an id says something about a process only on the host that gave it.
    const std::vector<std::string> kept = {
        "logo.ap2.k40part." + std::to_string(test::running_process_id()) + ".3." +
            host,                                                       // still running
        "logo.ap2.k40part." + std::to_string(ended) + ".1.other-host",  // another machine's
        "notes.k40part.txt",                                            // not a partial name
    };
    for (const std::string& name : kept) {
        folder.write(name, {1, 2, 3});
    }
    folder.write(left, {1, 2, 3});
    ASSERT_EQ(append_images_and_write_back(folder.file("new.pic").c_str(),
                                           fixture_paths({"pic8x8.bmp"}), ResourceForm::Old),
              0);
    std::vector<std::string> expected = kept;
    expected.push_back("new.pic");
    // The names of the folder are compared in sorted order, so the new file has to be put in its
    // place among the kept ones.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folder.names(), expected);
    EXPECT_NE(streams.trace().find(left + ", left by a run that ended\n"), std::string::npos)
        << streams.trace();
}

// Twenty entries of four bytes fill the 80 bytes in front of the blocks, so entry 19 lies in bytes
// 76 to 79 and the first block follows at once. One more picture is the TooManyPictures case
// above.
TEST(ResourceFile, NineteenthIndexEntryIsTheLastPlace) {
    CaptureStreams streams;
    TempFolder folder;
    const std::string dest = folder.file("twenty.pic");
    ASSERT_EQ(append_images_and_write_back(dest.c_str(),
                                           fixture_paths(std::vector<std::string>(20, "s16x8.bmp")),
                                           ResourceForm::Old),
              0);
    const auto file = read_file_bytes(dest);
    // Blocks of 48 bytes from offset 80: the last at 80 + 19 * 48 = 992 (0x3E0).
    EXPECT_EQ(to_hex({file.begin() + 76, file.begin() + 80}), "E0 03 1E 80");
    EXPECT_EQ(file.size(), 80u + 20 * 48);
}

}  // namespace
}  // namespace k40::imaging
