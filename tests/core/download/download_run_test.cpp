// Download runs over several files on the worker thread against the simulated printer: the
// flash afterwards, failures and cancels between files, and the page restored after every run.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ap2_files.h"
#include "capture_streams.h"
#include "download/download_file.h"
#include "download/download_thread.h"
#include "download/download_worker.h"
#include "download_handlers.h"
#include "protocol/frame_codec.h"
#include "recording_view.h"
#include "sim_fixture.h"
#include "temp_folder.h"

namespace k40::download {
namespace {

namespace proto = k40::protocol;
using k40::test::TempFolder;
using test::ap2_file;
using test::pattern;
using test::RecordingView;

// Expected result of tail() after a run, whether it succeeded or not.
const std::vector<std::string> kRestored = {"ended"};
// The message for a failed or cancelled flash update when there is no further reason to add to its
// first part.
constexpr const char* kFlashFailed =
    "message Update flash error or canceled! | K40 File download! | none";

// Gives the image as it should stand in the flash, filled with zeros to a multiple of 16: 5000
// bytes become 5008, while 2048 stay 2048.
std::vector<uint8_t> padded(std::vector<uint8_t> image) {
    image.resize((image.size() + 15) / 16 * 16, 0);
    return image;
}

// Runs whole downloads against the simulated printer and compares three records: the simulator's
// flash, the requests it received and the events the view recorded. Tests react in the middle of a
// run through view.hook, which is called with the event text, and so can inject a fault or a
// cancel at a known step.
class DownloadRun : public k40::test::SimFixture {
  protected:
    void SetUp() override {
        // The base set-up comes first because the next line already uses the simulator.
        SimFixture::SetUp();
        sim::set_erase_time(sim(), 150);
        // The size of a block in bytes. Tests that count blocks with another size set it again
        // before they start a run.
        frameSize = 1024;
    }

    // Starts a worker, waits for its end and returns the run's result. The worker is local, so a
    // test that must reach it during the run, for instance to cancel, has to create its own.
    int32_t run(RecordingView& view, const std::vector<std::string>& files) {
        DownloadWorker worker;
        EXPECT_TRUE(worker.start(view, files));
        const int32_t result = worker.wait();
        EXPECT_FALSE(worker.running());
        return result;
    }

    // The last event: the run's end, after every other report.
    static std::vector<std::string> tail(const RecordingView& view) {
        const auto events = view.events();
        // With no events the empty list is returned as it is, since end() - 1 would not be valid.
        return events.empty() ? events : std::vector<std::string>(events.end() - 1, events.end());
    }

    // Counts the ENQ requests the simulator has logged since its logs were last cleared. A pass
    // over a file opens with one ENQ, so the count tells how many passes were begun. Frames are
    // left out by the isFrame test before the code is looked at.
    int enqCount() const {
        int count = 0;
        for (const auto& request : sim_->requests()) {
            count += !request.isFrame && request.code == proto::code::kEnq ? 1 : 0;
        }
        return count;
    }

    // Belongs to the fixture, which gtest builds anew for each test, so files of one test are not
    // seen by another.
    TempFolder folder;
};

TEST_F(DownloadRun, EveryFileTypeLandsInTheFlashAtItsAddress) {
    struct File {
        std::string name;
        std::vector<uint8_t> image;
        uint32_t address;
        std::vector<uint8_t> bytes;  // the file
    };
    std::vector<File> files = {
        {"firmware.APP", pattern(5000, 1), kAppAddress, {}},
        {"chinese.font", pattern(3001, 2), kFontAddress, {}},
        {"logo.pic", pattern(2048, 3), kPictureAddress, {}},
        {"pictures.ap2", pattern(1500, 4), 0x801F0000, {}},
    };
    std::vector<std::string> paths;
    for (File& file : files) {
        // Only the AP2 file gets a header around its image; the other types are written as the
        // bare image and take their address from the type.
        file.bytes = file.name.ends_with("ap2") ? ap2_file(file.address, file.image) : file.image;
        paths.push_back(folder.write(file.name, file.bytes));
    }
    RecordingView view;
    // Must exist before the run starts, because the trace lines checked at the end are written
    // during it.
    k40::test::CaptureStreams capture;
    ASSERT_EQ(run(view, paths), 0);
    for (const File& file : files) {
        SCOPED_TRACE(file.name);
        const std::vector<uint8_t> expected = padded(file.image);
        // The size is the rounded one, so the padding zeros are compared as well: the font's 3001
        // bytes are read back as 3008.
        EXPECT_EQ(sim::read_flash(sim(), file.address, static_cast<uint32_t>(expected.size())),
                  expected);
        // Nothing beyond the rounded image was written.
        EXPECT_EQ(sim::read_flash(sim(), file.address + static_cast<uint32_t>(expected.size()), 16),
                  std::vector<uint8_t>(16, 0xFF));
        EXPECT_EQ(view.events("status Downloading the file '" + file.name + "'...").size(), 1u);
    }
    EXPECT_EQ(view.events("message"),
              std::vector<std::string>{
                  "message Downloading is successful! | Firmware Loader! | information"});
    EXPECT_EQ(tail(view), kRestored);
    // The thread's entry and exit lines must both be there, the exit line with the same result 0
    // that the run returned.
    const std::string trace = capture.trace();
    EXPECT_NE(trace.find(",Enter DownloadMonitorThread\n"), std::string::npos);
    EXPECT_NE(trace.find(",Exit DownloadMonitorThread, nRtn=0\n"), std::string::npos);
    EXPECT_NE(trace.find("0:download_thread.cpp,"), std::string::npos);
}

TEST_F(DownloadRun, SecondFileFailingItsEraseEndsTheRun) {
    const std::vector<uint8_t> first = pattern(2000, 5);
    const std::vector<std::string> paths = {folder.write("a.app", first),
                                            folder.write("b.fon", pattern(2000, 6)),
                                            folder.write("c.pic", pattern(2000, 7))};
    RecordingView view;
    // The fault is armed when the second file is announced. Armed before the run, it would hit the
    // erase of the first file instead.
    view.hook = [this](const std::string& event) {
        if (event == "status Downloading the file 'b.fon'...") {
            sim().injectFault(sim::Fault::FailErase);
        }
    };
    EXPECT_EQ(run(view, paths), -9);
    // The file finished before the failure stays in the flash, and the third file's area still
    // holds 0xFF.
    EXPECT_EQ(sim::read_flash(sim(), kAppAddress, 2000), first);
    EXPECT_EQ(sim::read_flash(sim(), kPictureAddress, 2000), std::vector<uint8_t>(2000, 0xFF));
    EXPECT_EQ(view.events("message"),
              std::vector<std::string>{"message Erase error! | K40 File download! | none"});
    EXPECT_TRUE(view.events("status Downloading the file 'c.pic'").empty());
    // Progress is told at the start and after each block: 2000 bytes go out as 1024 and 976. The
    // second file gets as far as its start at 0, then finishes with -9 and no bytes written.
    EXPECT_EQ(view.events("per-file"), (std::vector<std::string>{
                                           "per-file 0 a.app at 0 of 2000",
                                           "per-file 0 a.app at 1024 of 2000",
                                           "per-file 0 a.app at 2000 of 2000",
                                           "per-file 0 a.app finished 0, 2000 bytes",
                                           "per-file 1 b.fon at 0 of 2000",
                                           "per-file 1 b.fon finished -9, 0 bytes",
                                       }));
    EXPECT_EQ(tail(view), kRestored);
}

TEST_F(DownloadRun, LostLineDuringTheBlocksEndsTheRunWithItsReason) {
    const std::vector<std::string> paths = {folder.write("a.app", pattern(5000, 8)),
                                            folder.write("b.app", pattern(100, 9))};
    RecordingView view;
    view.hook = [this](const std::string& event) {
        if (event == "pos 3") {
            sim().hangUp();  // the adapter unplugged during the third block
        }
    };
    EXPECT_EQ(run(view, paths), -9);
    const std::vector<std::string> messages = view.events("message");
    // Asserted before messages[0] is read, which would be out of range with no message.
    ASSERT_EQ(messages.size(), 1u);
    // rfind with position 0 finds the text only at the very start, so this tests a prefix. The
    // rest of the message is the reason for the lost line and is left open.
    EXPECT_EQ(messages[0].rfind(
                  "message Update flash error or canceled!\nThe printer's line was lost: ", 0),
              0u)
        << messages[0];
    // The status line ends saying how the run ended, not "Downloading file ...".
    const std::vector<std::string> statuses = view.events("status ");
    // The status shows the same text as the message, but with a space where the message has a line
    // break.
    EXPECT_EQ(statuses.back().rfind(
                  "status Update flash error or canceled! The printer's line was lost: ", 0),
              0u)
        << statuses.back();
    EXPECT_TRUE(view.events("status Downloading the file 'b.app'").empty());
    EXPECT_EQ(tail(view), kRestored);
}

TEST_F(DownloadRun, CancelDuringTheBlocksEndsTheRun) {
    const std::vector<std::string> paths = {folder.write("a.app", pattern(5000, 8)),
                                            folder.write("b.app", pattern(100, 9))};
    RecordingView view;
    // The worker is made here and not through run(), because the hook needs it in order to cancel.
    DownloadWorker worker;
    view.hook = [&worker](const std::string& event) {
        if (event == "pos 3") {
            worker.cancel();  // the Cancel button
        }
    };
    ASSERT_TRUE(worker.start(view, paths));
    // The run returns -9, as for other failures; that it was a cancel shows in the file's own
    // result, -11.
    EXPECT_EQ(worker.wait(), -9);
    EXPECT_EQ(view.events("message"), std::vector<std::string>{kFlashFailed});
    // A single ENQ shows that a cancelled block is not treated as an unconfirmed one, which would
    // send the file again.
    EXPECT_EQ(enqCount(), 1);
    // Blocks of 1024 bytes: the first two were acknowledged before the cancel.
    EXPECT_EQ(view.events("per-file 0 a.app finished"),
              std::vector<std::string>{"per-file 0 a.app finished -11, 2048 bytes"});
    EXPECT_EQ(tail(view), kRestored);
}

// A cancel given after one file's last block, before the next file starts, is not lost.
TEST_F(DownloadRun, CancelBetweenTwoFilesStopsTheRun) {
    const std::vector<std::string> paths = {folder.write("a.app", pattern(100, 10)),
                                            folder.write("b.fon", pattern(100, 11))};
    RecordingView view;
    // The cancel goes through the free function because run() keeps its worker to itself.
    view.hook = [](const std::string& event) {
        if (event == "pos 0") {
            request_download_cancel();  // the first file is done, the second not begun
        }
    };
    EXPECT_EQ(run(view, paths), -9);
    // Only the first file opened a transfer, so the cancel took effect before the second file's
    // ENQ.
    EXPECT_EQ(enqCount(), 1);
    EXPECT_EQ(view.events("message"), std::vector<std::string>{kFlashFailed});
    // The font area still reads 0xFF, so no data of the second file was written there.
    EXPECT_EQ(sim::read_flash(sim(), kFontAddress, 16), std::vector<uint8_t>(16, 0xFF));
    // The first file counts as written; the second was never taken up.
    EXPECT_EQ(view.events("per-file 0 a.app finished"),
              std::vector<std::string>{"per-file 0 a.app finished 0, 112 bytes"});
    EXPECT_TRUE(view.events("per-file 1").empty());
}

// A listed file that fails to load stops the run with its warning; it is never sent with the
// address or length of the file before it.
TEST_F(DownloadRun, FileThatFailsToLoadStopsTheRun) {
    // The bad file stands in the middle, so the test covers both a file already sent before it and
    // one that must no longer be sent.
    const std::vector<std::string> paths = {folder.write("a.app", pattern(100, 12)),
                                            folder.write("lib.res", pattern(100, 13)),
                                            folder.write("c.pic", pattern(100, 14))};
    RecordingView view;
    // The run reports -9 for the load failure, while the file's own result below keeps the
    // loader's -1.
    EXPECT_EQ(run(view, paths), -9);
    EXPECT_EQ(enqCount(), 1);
    EXPECT_EQ(
        view.events("message"),
        std::vector<std::string>{"message The type of file is not correct! | Warning! | none"});
    EXPECT_EQ(view.events("per-file 1"),
              std::vector<std::string>{"per-file 1 lib.res finished -1, 0 bytes"});
    EXPECT_EQ(tail(view), kRestored);
}

TEST_F(DownloadRun, ImageOverTheBufferIsRefusedBeforeAnythingIsSent) {
    RecordingView view;
    EXPECT_EQ(run(view, {folder.write("huge.app", pattern(kImageBufferSize + 1, 15))}), -9);
    // An empty log means not even an ENQ went out: the size is refused before the line is used.
    EXPECT_TRUE(sim().received().empty());
    EXPECT_EQ(view.events("message"),
              std::vector<std::string>{
                  "message The file is larger than the 2 MB image buffer! | Warning! | none"});
}

TEST_F(DownloadRun, NoAnswerToEnqEndsTheRun) {
    // The fault covers three requests, and the count below shows that three ENQs are tried before
    // the run gives up.
    sim().injectFault(sim::Fault::NoReply, 3);
    RecordingView view;
    k40::test::CaptureStreams capture;
    EXPECT_EQ(run(view, {folder.write("a.app", pattern(100, 16))}), -9);
    EXPECT_EQ(view.events("message"),
              std::vector<std::string>{"message ENQ error! maybe K40 not in download mode. | "
                                       "K40 File download! | none"});
    EXPECT_EQ(enqCount(), 3);
    EXPECT_NE(capture.trace().find("k40_enq_trans return -1\n"), std::string::npos);
}

// Whatever the printer does with a block, a run that says "successful" leaves the image in the
// flash; a block that is not confirmed has the whole file sent again from its ENQ, at most three
// passes.
TEST_F(DownloadRun, UnconfirmedBlockSendsTheWholeFileAgain) {
    using sim::Fault;
    // Builds a function that arms one fault on a given block. The fault and the block number are
    // captured by value because the inner function is called later, when the arguments of this
    // call are gone.
    const auto once = [](Fault fault, int32_t block) {
        return [fault, block](sim::PrinterSim& s) { sim::arm_block_fault(s, fault, block); };
    };
    // One way for a block to go wrong: how to arm it, the notes expected for the repeated passes,
    // and the failure message if the passes run out.
    struct Case {
        const char* name;
        std::function<void(sim::PrinterSim&)> arm;
        std::vector<std::string> notes;  // the passes after the first
        const char* failure;             // null: the run succeeds
    };
    const Case cases[] = {
        {"late reply to the first block",
         once(Fault::LateBlock, 1),
         {"block 1 of 5 not confirmed: file sent again from its start, pass 2 of 3"},
         nullptr},
        {"late reply to a middle block",
         once(Fault::LateBlock, 3),
         {"block 3 of 5 not confirmed: file sent again from its start, pass 2 of 3"},
         nullptr},
        {"late reply to the last block",
         once(Fault::LateBlock, 5),
         {"block 5 of 5 not confirmed: file sent again from its start, pass 2 of 3"},
         nullptr},
        {"status '1'",
         once(Fault::RefuseBlock, 2),
         {"block 2 of 5 not confirmed: file sent again from its start, pass 2 of 3"},
         nullptr},
        {"lost request",
         once(Fault::DropBlock, 4),
         {"block 4 of 5 not confirmed: file sent again from its start, pass 2 of 3"},
         nullptr},
        {"no done message",
         [](sim::PrinterSim& s) { s.injectFault(Fault::NoDone); },
         {"block 1 of 5 not confirmed: file sent again from its start, pass 2 of 3"},
         nullptr},
        {"status '1' in every pass",
         [](sim::PrinterSim& s) {
             // Together these two calls refuse block 2 in all three passes, as the notes and the
             // failure text below expect; the first call alone would leave the second pass to
             // succeed.
             sim::arm_block_fault(s, Fault::RefuseBlock, 2);
             s.injectFault(Fault::RefuseBlock, 2);
         },
         {"block 2 of 5 not confirmed: file sent again from its start, pass 2 of 3",
          "block 2 of 5 not confirmed: file sent again from its start, pass 3 of 3"},
         "message Update flash error or canceled!\nblock 2 of 5 not confirmed in pass 3 of 3: "
         "done status '1' | K40 File download! | none"},
        {"lost request in every pass",
         once(Fault::DropBlockAlways, 5),
         {"block 5 of 5 not confirmed: file sent again from its start, pass 2 of 3",
          "block 5 of 5 not confirmed: file sent again from its start, pass 3 of 3"},
         "message Update flash error or canceled!\nblock 5 of 5 not confirmed in pass 3 of 3: "
         "no frame receipt within 2 s | K40 File download! | none"},
    };
    // With 4800 bytes this gives five blocks, four of 1000 and one of 800, which is where the "of
    // 5" in the notes comes from. 4800 is a multiple of 16, so no padding is added.
    frameSize = 1000;
    const std::vector<uint8_t> image = pattern(4800, 18);  // blocks 1000 ... 1000, 800
    const std::string path = folder.write("fw.app", image);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one simulator. Faults and block numbers left over from the case before
        // would strike in this one, and an uncleared log would add its ENQs to this count.
        sim().withState([](sim::PrinterState& state) {
            state.faults.clear();
            state.download.faultBlocks.clear();
        });
        sim().clearLogs();
        c.arm(sim());
        RecordingView view;
        const int32_t result = run(view, {path});
        // The comparison is reduced to a word, so a mismatch is reported as "other" and not as a
        // list of bytes.
        const std::vector<std::string> flash_now = {
            sim::read_flash(sim(), kAppAddress, 4800) == image ? "image" : "other"};
        if (c.failure == nullptr) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(flash_now, std::vector<std::string>{"image"});
            EXPECT_EQ(view.events("message"),
                      std::vector<std::string>{
                          "message Downloading is successful! | Firmware Loader! | information"});
        } else {
            EXPECT_EQ(result, -9);
            EXPECT_EQ(view.events("message"), std::vector<std::string>{c.failure});
        }
        std::vector<std::string> notes;
        for (const std::string& status : view.events("status block ")) {
            // Cuts off "status ", which is 7 characters, leaving the text as it stands in the
            // table.
            notes.push_back(status.substr(7));
        }
        // Each pass after the first is told when it starts and while its blocks go out.
        std::vector<std::string> told;
        std::vector<std::string> repeated;
        for (const std::string& note : c.notes) {
            // The note is expected twice in the status line for each repeated pass, but only once
            // as a "repeated" event.
            told.insert(told.end(), {note, note});
            repeated.push_back("repeated 0 fw.app " + note);
        }
        EXPECT_EQ(notes, told);
        EXPECT_EQ(view.events("repeated"), repeated);
        // One ENQ for the first pass and one for each repeat: two notes mean three passes.
        EXPECT_EQ(enqCount(), static_cast<int>(c.notes.size()) + 1);
        EXPECT_EQ(tail(view), kRestored);
    }
}

// The measured case on the wire: the last block's reply comes after the wait; the pass ends
// with EOT, and the file goes again from its ENQ with the sequence from '0'.
TEST_F(DownloadRun, LateReplyToTheLastBlockOnTheWire) {
    frameSize = 1000;
    // 2400 is a multiple of 16, so the 400 bytes of the last block go out without padding.
    const std::vector<uint8_t> image = pattern(2400, 19);  // blocks of 1000, 1000 and 400
    sim::arm_block_fault(sim(), sim::Fault::LateBlock, 3);
    RecordingView view;
    ASSERT_EQ(run(view, {folder.write("fw.app", image)}), 0);
    // Turns the request log into one readable line. A frame gives its command and sequence
    // characters, such as "D1"; other requests give ENQ or EOT by name, and anything else is shown
    // as F.
    std::string requests;
    for (const auto& request : sim_->requests()) {
        if (request.isFrame) {
            requests += std::string(1, static_cast<char>(request.command)) +
                        static_cast<char>(request.sequence) + " ";
        } else {
            requests += request.code == proto::code::kEnq   ? "ENQ "
                        : request.code == proto::code::kEot ? "EOT "
                                                            : "F ";
        }
    }
    // The same seven steps appear twice. The second pass starts again at D0, not at D2 where the
    // reply was late, and the first pass is closed by its EOT before the next ENQ.
    EXPECT_EQ(requests, "ENQ F E0 D0 D1 D2 EOT ENQ F E0 D0 D1 D2 EOT ");
    std::vector<uint8_t> expected = image;
    // 16 bytes more than the image are read, and they must still be 0xFF.
    expected.resize(2416, 0xFF);  // written once: nothing after the image
    EXPECT_EQ(sim::read_flash(sim(), kAppAddress, 2416), expected);
}

// A range outside its region is refused before any byte goes out, whichever file of the list
// it is.
TEST_F(DownloadRun, RangeOutsideItsRegionIsRefusedBeforeAnythingIsSent) {
    // In the first list the bad file comes second, behind a valid one. Nothing may be sent for the
    // valid file either, so the whole list has to be checked before the first transfer.
    const std::vector<std::string> cases[] = {
        {folder.write("a.app", pattern(100, 20)),
         folder.write("boot.ap2", ap2_file(0x80000000, pattern(100, 21)))},
        {folder.write("big.pic", pattern(131073, 22))},
    };
    for (const auto& files : cases) {
        SCOPED_TRACE(files.back());
        // Empties the log so that the check for received bytes speaks of this list alone.
        sim().clearLogs();
        RecordingView view;
        EXPECT_EQ(run(view, files), -9);
        EXPECT_TRUE(sim().received().empty());
        const auto messages = view.events("message");
        ASSERT_EQ(messages.size(), 1U);
        // Only the general first line is compared; the line after it names the file and its range,
        // which differ between the lists.
        EXPECT_EQ(messages[0].rfind(std::string("message ") + kOutsideRegionText + "\n", 0), 0U)
            << messages[0];
        // No file is reported as started or finished, since the refusal comes before any file is
        // taken up.
        EXPECT_TRUE(view.events("per-file").empty());
        EXPECT_EQ(tail(view), kRestored);
    }
}

TEST_F(DownloadRun, OnlyOneRunAtATime) {
    RecordingView view;
    DownloadWorker worker;
    ASSERT_TRUE(worker.start(view, {folder.write("a.app", pattern(100, 17))}));
    // The second start must return false while the first run has not been waited for, and must
    // leave that run alone: it still ends with 0.
    EXPECT_FALSE(worker.start(view, {}));
    EXPECT_EQ(worker.wait(), 0);
}

}  // namespace
}  // namespace k40::download
