// The Firmware Loader's questions and checks before a run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ap2_files.h"
#include "download/download_file.h"
#include "firmware_loader_job.h"
#include "recording_view.h"
#include "temp_folder.h"

namespace k40::download {
namespace {

using k40::test::TempFolder;
using test::RecordingView;

// Plays the user: records each question and gives the preset answer. The callback holds a pointer
// to this object, so the object must outlive it and stay in place. The answer is read when the
// question comes, not when ask() is called.
struct Asked {
    std::vector<std::string> questions;
    bool answer = true;
    AskQuestion ask() {
        return [this](const std::string& q) {
            questions.push_back(q);
            return answer;
        };
    }
};

TEST(DownloadChecks, FrameSizeAboveThirtyFiveHundredIsQuestioned) {
    TempFolder folder;
    const std::vector<std::string> files = {folder.write("a.app", test::pattern(100, 1))};
    // 3500 is the last size that passes in silence. View and user are new in each round, so one
    // round's question cannot be counted in the next.
    for (const auto& [frame_size, asked] : {std::pair{3500, false}, std::pair{3501, true}}) {
        RecordingView view;
        Asked user;
        EXPECT_EQ(confirm_download(view, files, frame_size, user.ask()), kDownloadConfirmed);
        EXPECT_EQ(user.questions, asked ? std::vector<std::string>{kFrameSizeQuestion}
                                        : std::vector<std::string>{});
    }
    RecordingView view;
    Asked no;
    no.answer = false;
    EXPECT_EQ(confirm_download(view, files, 4096, no.ask()), kDownloadDeclined);
}

TEST(DownloadChecks, EmptyListIsRefused) {
    RecordingView view;
    Asked user;
    EXPECT_EQ(confirm_download(view, {}, 3500, user.ask()), kDownloadNoFiles);
    // The event joins the message text, an empty caption and the icon with bars, so a change to
    // any of them fails here.
    EXPECT_EQ(view.events("message"),
              std::vector<std::string>{"message download file not ready |  | exclamation"});
}

TEST(DownloadChecks, ImageReachingTheBootloaderSectionIsQuestioned) {
    TempFolder folder;
    // PIC files go to 0x801E0000: 0x10000 bytes end just below the section, one more reaches it.
    const std::string below = folder.write("below.pic", test::pattern(0x10000, 2));
    const std::string reaching = folder.write("reach.pic", test::pattern(0x10001, 3));
    const std::string broken = folder.write("broken.res", test::pattern(10, 4));
    struct Case {
        std::vector<std::string> files;
        bool asked;
    };
    // 0x801E0000 + 0x10000 = 0x801F0000, the first address of the section; 0x10001 bytes put their
    // last byte on it. In the two asked rows the reaching file comes second, so the scan must go
    // on past a broken or harmless first file.
    const Case cases[] = {{{below}, false}, {{broken, reaching}, true}, {{below, reaching}, true}};
    for (const auto& c : cases) {
        RecordingView view;
        Asked user;
        // With no as the answer, a question shows up in the result as Declined, while Confirmed
        // means that none was asked.
        user.answer = false;
        EXPECT_EQ(confirm_download(view, c.files, 3500, user.ask()),
                  c.asked ? kDownloadDeclined : kDownloadConfirmed);
        EXPECT_EQ(user.questions.size(), c.asked ? 1U : 0U);
    }
    // The broken file shows its warning and is passed over.
    RecordingView view;
    Asked user;
    EXPECT_EQ(confirm_download(view, {broken, below}, 3500, user.ask()), kDownloadConfirmed);
    EXPECT_EQ(view.events("message").size(), 1U);
}

// A file outside its region refuses the whole list before any question about the others: the
// run must not start.
TEST(DownloadChecks, RangeOutsideItsRegionRefusesTheList) {
    TempFolder folder;
    // This file starts at 0x801F0000, inside the bootloader section, and would call for a
    // question. It comes first in its list, so an empty question list shows that the region check
    // covers the later file before anything is asked.
    const std::string reaching =
        folder.write("res.ap2", test::ap2_file(0x801F0000, test::pattern(64, 5)));
    // The second list has one byte too many: 0x801E0000 + 0x20001 puts the last byte at
    // 0x80200000.
    const std::vector<std::vector<std::string>> lists = {
        {reaching, folder.write("boot.ap2", test::ap2_file(0x80000000, test::pattern(64, 6)))},
        {folder.write("big.pic", test::pattern(0x20001, 7))},
    };
    for (const auto& files : lists) {
        SCOPED_TRACE(files.back());
        RecordingView view;
        Asked user;
        EXPECT_EQ(confirm_download(view, files, 3500, user.ask()), kDownloadRefused);
        EXPECT_TRUE(user.questions.empty());
        const auto messages = view.events("message");
        ASSERT_EQ(messages.size(), 1U);
        // Finding the text at position 0 is a test for a prefix; what follows the line break is
        // left open.
        EXPECT_EQ(messages[0].rfind(std::string("message ") + kOutsideRegionText + "\n", 0), 0U);
    }
}

}  // namespace
}  // namespace k40::download
