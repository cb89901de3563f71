// One file's download against the simulated printer over a pseudo-terminal: the bytes on the
// line, the block sizes and progress, unconfirmed blocks, cancel, and the erase's replies.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "ap2_files.h"
#include "basic_handlers.h"
#include "capture_streams.h"
#include "download/download_file.h"
#include "download/download_thread.h"
#include "download/flash_erase.h"
#include "download_handlers.h"
#include "protocol/frame_codec.h"
#include "recording_view.h"
#include "sim_fixture.h"
#include "temp_folder.h"
#include "vec_file.h"

namespace k40::download {
namespace {

namespace proto = k40::protocol;
using k40::test::TempFolder;
using sim::PrinterSim;
using sim::PrinterState;
using sim::Request;
using test::pattern;
using test::RecordingView;

// Fixture for tests that run the download code against the simulated printer and then read back
// what the printer logged. The frame size and the job's cancel flag live outside the calls that
// use them, so SetUp puts both back before each test. The data helpers pick only data frames out
// of the request log, so mode switches and erase frames never disturb a count of blocks. A test
// that sends more than once clears the log in between.
class DownloadWire : public k40::test::SimFixture {
  protected:
    void SetUp() override {
        SimFixture::SetUp();
        sim::set_erase_time(sim(), 200);
        // Some tests leave an unusual frame size behind, such as 9999. Without this reset the
        // block sizes of a later test would depend on the order of the tests.
        frameSize = kDefaultFrameSize;
        downloadJob.cancel = 0;
    }

    // The payloads of the data frames the printer received, in order.
    std::vector<std::vector<uint8_t>> dataFrames() const {
        std::vector<std::vector<uint8_t>> frames;
        for (const Request& request : sim_->requests()) {
            if (request.isFrame && request.command == proto::command::kData) {
                frames.push_back(request.payload);
            }
        }
        return frames;
    }

    // Sequence bytes of the data frames in order of arrival. They are ASCII digits, so the first
    // two blocks give '0' and '1', and a repeated block would show as a repeated digit.
    std::vector<uint8_t> dataSequences() const {
        std::vector<uint8_t> sequences;
        for (const Request& request : sim_->requests()) {
            if (request.isFrame && request.command == proto::command::kData) {
                sequences.push_back(request.sequence);
            }
        }
        return sequences;
    }

    // Sends only the blocks, with no mode switch or erase, so the view's events begin at "range".
    // It listens to the fixture's own cancel flag, not to downloadJob.cancel.
    int32_t sendImage(const std::vector<uint8_t>& image, RecordingView& view) {
        return k40_large_download(port(), image.data(), static_cast<int32_t>(image.size()), cancel,
                                  view);
    }

    // Puts the printer into download mode with an erased range for @p size bytes.
    void eraseFor(size_t size) {
        // A view of its own keeps the erase events out of the view that the calling test checks.
        RecordingView view;
        ASSERT_EQ(erase_trans(port(), kAppAddress, static_cast<int32_t>(size), view), 0);
    }

    // Atomic because a simulator handler sets it while the download call is still running. A test
    // that sends again after a cancel must set it back to 0 first.
    std::atomic<int32_t> cancel{0};
};

TEST_F(DownloadWire, OneFileExampleByteForByte) {
    const auto sets = k40::test::read_vec_file("download/one_file.vec");
    ASSERT_EQ(sets.size(), 1u);
    TempFolder folder;
    RecordingView view;
    k40::test::CaptureStreams capture;
    const std::string path = folder.write("fw.app", sets[0].hex("File"));
    // Runs the whole path for one file: mode switch, erase, then blocks. The 32 bytes fit in one
    // block, so the range is 0 while the position still reaches 1.
    ASSERT_EQ(download_all_files(view, {path}), 0);
    EXPECT_EQ(wire(), sets[0].text("Wire"));
    EXPECT_EQ(replies(), sets[0].text("Replies"));
    EXPECT_EQ(view.events(), (std::vector<std::string>{
                                 "started",
                                 "status Downloading the file 'fw.app'...",
                                 "per-file 0 fw.app at 0 of 32",
                                 "status Erasing Flash...!",
                                 "phase erasing",
                                 "status Downloading file ...",
                                 "phase blocks",
                                 "range 0",
                                 "step 1",
                                 "pos 1",
                                 "per-file 0 fw.app at 32 of 32",
                                 "pos 0",
                                 "per-file 0 fw.app finished 0, 32 bytes",
                                 "status All downloading is successful!",
                                 "message Downloading is successful! | Firmware Loader! | "
                                 "information",
                             }));
    // The right bytes on the line are not enough: the image must also have landed at the
    // application address.
    EXPECT_EQ(sim::read_flash(sim(), kAppAddress, 32), sets[0].hex("File"));
}

// The last block carries whatever is left: 10000 bytes in blocks of 4096 leave 1808, and in blocks
// of 3500 leave 3000. The range is the number of blocks less one, so three blocks give range 2
// with positions 1 to 3.
TEST_F(DownloadWire, BlockSizesAndProgressFollowTheFrameSize) {
    struct Case {
        int32_t frameSize;
        std::vector<size_t> blocks;
        int32_t range;
    };
    const Case cases[] = {
        {4096, {4096, 4096, 1808}, 2},
        {4095, {4096, 4096, 1808}, 2},   // odd: one more
        {20000, {3500, 3500, 3000}, 2},  // outside 1 to 9999: 3500
    };
    const std::vector<uint8_t> image = pattern(10000, 7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frameSize);
        // The request log grows over the cases, so without this the second case would also count
        // the first case's frames.
        sim().clearLogs();
        frameSize = c.frameSize;
        RecordingView view;
        ASSERT_EQ(sendImage(image, view), 0);
        std::vector<size_t> sizes;
        std::vector<uint8_t> joined;
        for (const auto& frame : dataFrames()) {
            sizes.push_back(frame.size());
            joined.insert(joined.end(), frame.begin(), frame.end());
        }
        EXPECT_EQ(sizes, c.blocks);
        // Joining the payloads shows that no byte is lost, doubled or moved at a block boundary,
        // which the sizes alone would not.
        EXPECT_EQ(joined, image);
        EXPECT_EQ(view.events(), (std::vector<std::string>{"range " + std::to_string(c.range),
                                                           "step 1", "pos 1", "pos 2", "pos 3"}));
    }
}

// 9999 is still within the accepted range but odd, so it becomes 10000, one more than four decimal
// digits can hold. The thousands digit is then '0' + 10, which is ':' (3A). The 12000 bytes go out
// as 10000 and 2000.
TEST_F(DownloadWire, FrameSize9999SendsBlocksOf10000IntoTheFlash) {
    frameSize = 9999;
    TempFolder folder;
    RecordingView view;
    const std::vector<uint8_t> image = pattern(12000, 8);
    ASSERT_EQ(download_all_files(view, {folder.write("big.app", image)}), 0);
    const auto frames = dataFrames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].size(), 10000u);
    EXPECT_NE(wire().find("C0 44 30 3A 30 30 30"), std::string::npos);  // length digits ":000"
    EXPECT_EQ(sim::read_flash(sim(), kAppAddress, 12000), image);
}

// A block that is not confirmed is never sent again on its own: the printer may have written
// it, and a repeat could not be told from the next block.
TEST_F(DownloadWire, UnconfirmedBlockEndsTheBlocksWithoutARepeat) {
    // Here result is what the single data transaction returned, which the download reports
    // separately from its own return value of -9.
    struct Case {
        const char* name;
        std::function<void(PrinterSim&)> arm;
        int32_t result;  // of the data transaction
        const char* reason;
    };
    // Both faults strike block 2 of 3. A dropped block fails the transaction itself with -5, while
    // a refused one completes it with 0 and is known only by its done status.
    const Case cases[] = {
        {"lost request", [](PrinterSim& s) { sim::arm_block_fault(s, sim::Fault::DropBlock, 2); },
         -5, "no frame receipt within 2 s"},
        {"refused", [](PrinterSim& s) { sim::arm_block_fault(s, sim::Fault::RefuseBlock, 2); }, 0,
         "done status '1'"},
    };
    frameSize = 1000;
    const std::vector<uint8_t> image = pattern(3000, 9);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim().clearLogs();
        proto::reset_link_state();  // the sequence from '0', as after an ENQ
        c.arm(sim());
        // The erase frame goes out after the link reset, yet the blocks are still expected to
        // start at '0'.
        eraseFor(image.size());
        RecordingView view;
        k40::test::CaptureStreams capture;
        UnconfirmedBlock unconfirmed;
        EXPECT_EQ(k40_large_download(port(), image.data(), static_cast<int32_t>(image.size()),
                                     cancel, view, {}, &unconfirmed),
                  -9);
        // The simulator logs the block even when it drops it, so '1' appears once in both cases. A
        // repeat would add a third entry, and so would going on to block 3.
        EXPECT_EQ(dataSequences(), (std::vector<uint8_t>{'0', '1'}));
        EXPECT_EQ(unconfirmed_text(unconfirmed), "block 2 of 3 not confirmed");
        EXPECT_EQ(unconfirmed.result, c.result);
        EXPECT_EQ(unconfirmed_reason(unconfirmed), c.reason);
        EXPECT_NE(capture.trace().find(
                      "after k40_print_text_trans, nRtn=" + std::to_string(c.result) + "\n"),
                  std::string::npos);
    }
}

// The two codes tell the caller how far the current block got: -21 when it was never sent, -22
// when its attempt had already been made.
TEST_F(DownloadWire, CancelBeforeAnAttemptAndAfterIt) {
    frameSize = 1000;
    const std::vector<uint8_t> image = pattern(3000, 11);
    {
        RecordingView view;  // cancelled before block 2 is tried
        view.hook = [this](const std::string& event) {
            // Position 2 is reported before block 2 goes out, so cancelling here leaves only block
            // 1 in the log.
            if (event == "pos 2") {
                cancel = 1;
            }
        };
        EXPECT_EQ(sendImage(image, view), -21);
        EXPECT_EQ(dataFrames().size(), 1u);
    }
    sim().clearLogs();
    cancel = 0;
    {
        // Cancelled while block 2 is on its way: that attempt ends, no other follows.
        int frames = 0;
        sim().setFrameHandler(
            proto::command::kData,
            [this, &frames](PrinterSim& s, PrinterState& state, const Request& r) {
                // The flag is raised as the second data frame arrives, and the normal handler then
                // still answers it. The download therefore ends because of the cancel and not
                // because of a missing reply.
                if (++frames == 2) {
                    cancel = 1;
                }
                return sim::handle_data(s, state, r);
            });
        RecordingView view;
        EXPECT_EQ(sendImage(image, view), -22);
        EXPECT_EQ(dataFrames().size(), 2u);
    }
}

TEST_F(DownloadWire, EraseFrameAndReplies) {
    RecordingView view;
    ASSERT_EQ(erase_trans(port(), 0x80008000, 32, view), 0);
    // The mode switch C0 46 C1 comes first. In the erase frame the digits 30 30 30 38 give a
    // payload length of 8: the address 0x80008000 and the size 32, both with the low byte first.
    EXPECT_EQ(wire(), "C0 46 C1 C0 45 30 30 30 30 38 00 80 00 80 20 00 00 00 20 00 C1");
    EXPECT_EQ(view.events(),
              (std::vector<std::string>{"status Erasing Flash...!", "phase erasing"}));

    // 60000 bytes is not erased long enough for the progress animation.
    RecordingView quiet;
    EXPECT_EQ(erase_trans(port(), 0x80100000, 60000, quiet), 0);
    EXPECT_TRUE(quiet.events("pos").empty());
}

// The mode switch may go unanswered: the erase goes on after the 10-second wait.
TEST_F(DownloadWire, SilentModeSwitchGoesOn) {
    // The handler does switch the mode and only withholds the answer, so the erase that follows
    // finds a printer that is ready for it.
    sim().setShortHandler(proto::code::kDownloadMode,
                          [](PrinterSim&, PrinterState& state, const Request&) {
                              state.download.downloadMode = true;
                              return sim::Reply{};
                          });
    RecordingView view;
    EXPECT_EQ(erase_trans(port(), 0x80030000, 64, view), 0);
    EXPECT_TRUE(view.events("message").empty());
}

TEST_F(DownloadWire, EraseFailures) {
    struct Case {
        const char* name;
        std::function<void(PrinterSim&)> arm;
        int32_t result;
        const char* message;
    };
    // Builds an arm function that answers the mode switch with the given bytes. Both lambdas hold
    // their own copy of the text, since the handler runs long after this call has returned.
    const auto reply_mode_switch = [](std::string hex) {
        return [hex](PrinterSim& s) {
            s.setShortHandler(proto::code::kDownloadMode,
                              [hex](PrinterSim&, PrinterState& state, const Request&) {
                                  // The mode is switched here too, so the failure can come only
                                  // from the bytes of the reply.
                                  state.download.downloadMode = true;
                                  return sim::Reply{{k40::test::from_hex(hex), 0, false}};
                              });
        };
    };
    const Case cases[] = {
        {"refused", [](PrinterSim& s) { s.injectFault(sim::Fault::RefuseMode); }, -9,
         "Change mode error!"},
        {"no leading zero", reply_mode_switch("C0 06 C1 00"), -9, "Change mode error!"},
        {"erase fails", [](PrinterSim& s) { s.injectFault(sim::Fault::FailErase); }, -11,
         "Erase error!"},
        {"no erase receipt",
         [](PrinterSim& s) {
             s.setFrameHandler(
                 proto::command::kErase, [](PrinterSim&, PrinterState&, const Request&) {
                     // This one short reply is all the printer sends for the erase frame, so the
                     // receipt that should come first is absent.
                     return sim::Reply{{k40::test::from_hex("C0 04 C1 00"), 0, false}};
                 });
         },
         -10, "Erase EOT error!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a printer of its own, so a fault or handler armed for one case cannot
        // reach the next.
        PrinterSim printer;
        std::string error;
        ASSERT_TRUE(printer.start(error)) << error;
        sim::set_erase_time(printer, 150);
        c.arm(printer);
        const serial::PortHandle line = serial::com_open_name(printer.devicePath().c_str(), 115200);
        RecordingView view;
        EXPECT_EQ(erase_trans(line, 0x80030000, 64, view), c.result);
        const auto messages = view.events("message");
        // A null message stands for a failure that must stay silent. Each case in the table names
        // a message.
        if (c.message != nullptr) {
            EXPECT_EQ(messages, std::vector<std::string>{std::string("message ") + c.message +
                                                         " | K40 File download! | none"});
        } else {
            EXPECT_TRUE(messages.empty());
        }
        // The checks since the port was opened are EXPECTs, which do not leave the loop, so the
        // port is closed even when one of them fails.
        serial::com_close(line);
    }
}

}  // namespace
}  // namespace k40::download
