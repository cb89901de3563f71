// The simulated printer itself: swipe files, paper file, pacing, and the k40-printer-sim program
// driven as a technician would drive it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "download/flash_erase.h"
#include "programs.h"
#include "protocol/transactions.h"
#include "recording_view.h"
#include "sim_fixture.h"
#include "vec_file.h"

namespace k40::sim {
namespace {

using Clock = std::chrono::steady_clock;

// The process id keeps test programs running at the same time apart; within one process the same
// name gives the same path again, so tests must remove what they make.
std::string temp_file(const std::string& name) {
    return testing::TempDir() + "k40-" + std::to_string(getpid()) + "-" + name;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(SwipeLines, TracksFailuresAndComments) {
    // A null track means absent, which differs from a track with empty text; for lines that are no
    // swipe the last two fields are not looked at.
    struct Case {
        const char* line;
        bool swipe;
        const char* tracks[3];  // null: absent
        bool fails;
    };
    // An empty part between bars is an absent track: "|;123=99?|" fills just the second. A line
    // without bars is the first track alone, and a line ending is not part of the last track.
    const Case cases[] = {
        {"%B123^X^99?|;123=99?|;999?", true, {"%B123^X^99?", ";123=99?", ";999?"}, false},
        {"|;123=99?|", true, {nullptr, ";123=99?", nullptr}, false},
        {"%B1?", true, {"%B1?", nullptr, nullptr}, false},
        {"A|B|C\r\n", true, {"A", "B", "C"}, false},
        {"FAIL", true, {nullptr, nullptr, nullptr}, true},
        {"# a comment", false, {}, false},
        {"   ", false, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Swipe swipe;
        // A wrong answer here ends the test, since the fields of swipe would then mean nothing.
        ASSERT_EQ(parse_swipe_line(c.line, swipe), c.swipe);
        if (!c.swipe) {
            continue;
        }
        EXPECT_EQ(swipe.fails, c.fails);
        for (int t = 0; t < 3; ++t) {
            EXPECT_EQ(swipe.tracks[t].has_value(), c.tracks[t] != nullptr) << t;
            // The check above does not stop the test, so the optional is tested again before it is
            // dereferenced.
            if (c.tracks[t] != nullptr && swipe.tracks[t]) {
                EXPECT_EQ(*swipe.tracks[t], c.tracks[t]);
            }
        }
    }
}

TEST(FaultNames, EveryFaultHasAName) {
    // The names are spelled out because technicians type them, as in the "fault nak" command
    // further down; renaming one breaks this test.
    for (const char* name :
         {"no-reply", "no-done", "corrupt", "nak", "split", "late-block", "refuse-block"}) {
        EXPECT_TRUE(fault_from_name(name).has_value()) << name;
    }
    EXPECT_FALSE(fault_from_name("melt").has_value());
}

class SimWithFiles : public test::SimFixture {
  protected:
    // The path comes from the member's initializer, so it is set before SetUp runs.
    SimOptions simOptions() const override {
        SimOptions options;
        options.paperPath = paper_;
        return options;
    }
    // The base class stops first and the file goes last. A test that printed nothing may have no
    // file to remove, so the result of remove is ignored.
    void TearDown() override {
        test::SimFixture::TearDown();
        std::remove(paper_.c_str());
    }
    std::string paper_ = temp_file("paper.bin");
};

TEST_F(SimWithFiles, PrintedBytesAreAppendedToThePaperFile) {
    // The temporary stream closes at the end of this statement, so the earlier text is in the file
    // before the first print.
    std::ofstream(paper_, std::ios::binary) << "earlier\n";
    const std::string first = "\x1b@one\r\n";
    // The length is needed because of the zero byte: without it the string would end after "two".
    // The eight bytes check that zero and non-ASCII values reach the paper unchanged.
    const std::string second = std::string("two\0\xC0\x7D\r\n", 8);
    for (const std::string& text : {first, second}) {
        ASSERT_EQ(protocol::k40_print_text(static_cast<uint32_t>(text.size()),
                                           reinterpret_cast<const uint8_t*>(text.data()), port()),
                  0);
    }
    EXPECT_EQ(slurp(paper_), "earlier\n" + first + second);
}

TEST_F(SimWithFiles, SwipeFileIsQueuedInOrder) {
    const std::string swipes = temp_file("swipes.txt");
    std::ofstream(swipes) << "# test cards\nA1|B1|\nFAIL\n|B3|C3\n";
    // Four lines give three swipes: the comment is not counted, but FAIL is, as a swipe whose
    // reading fails.
    EXPECT_EQ(sim().loadSwipeFile(swipes), 3);
    EXPECT_EQ(sim().loadSwipeFile(swipes + ".missing"), -1);
    // The file is gone before the first read, so the cards must come from the queue filled at
    // loading.
    std::remove(swipes.c_str());

    protocol::MsrTrackResult result;
    ASSERT_EQ(protocol::k40_read_msr(result), 0);
    // Length 2 is "A1"; -1 marks a track the card does not have. The third swipe reverses this,
    // which also shows that a reused result keeps nothing from the read before.
    EXPECT_EQ(result.trackLength[0], 2);
    EXPECT_EQ(result.trackLength[2], -1);
    EXPECT_EQ(protocol::k40_read_msr(result), -63);
    ASSERT_EQ(protocol::k40_read_msr(result), 0);
    EXPECT_EQ(result.trackLength[0], -1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(result.track[2]), 2), "C3");
}

// Download blocks: written only inside the erased range; a late block is written although its
// reply misses the tool's wait; a refused one is not written.
TEST_F(SimWithFiles, DownloadBlocksAreWrittenOnlyInsideTheErasedRange) {
    // The return value tells whether the exchange worked, and status tells what became of the
    // block: '0' written, '1' refused. A refused block still returns 0, so both must be checked.
    const auto send = [this](const std::vector<uint8_t>& block, uint8_t& status) {
        status = 0;
        return protocol::k40_print_text_trans(static_cast<uint32_t>(block.size()), block.data(),
                                              port(), true, &status);
    };
    const auto erase = [this](uint32_t length) {
        download::test::RecordingView view;
        return download::erase_trans(port(), 0x80008000, static_cast<int32_t>(length), view);
    };
    const std::vector<uint8_t> block(32, 0x5A);
    uint8_t status = 0;
    // In download mode without an erase, no block is written.
    ASSERT_EQ(erase(0), 0);
    EXPECT_EQ(send(block, status), 0);
    EXPECT_EQ(status, '1');
    // After 32 of the 48 bytes are used, 16 remain, so the second block is refused whole and not
    // cut to fit.
    ASSERT_EQ(erase(48), 0);
    EXPECT_EQ(send(block, status), 0);
    EXPECT_EQ(status, '0');
    EXPECT_EQ(send(block, status), 0);  // 32 bytes more do not fit the 48 erased
    EXPECT_EQ(status, '1');
    // The last 16 bytes are still 0xFF, which proves that no part of the refused block was
    // written.
    EXPECT_EQ(read_flash(sim(), 0x80008000, 48), [&] {
        std::vector<uint8_t> expected = block;
        expected.resize(48, 0xFF);
        return expected;
    }());

    // Erasing again clears the first block and returns the write position to the start. The
    // refused block does not move that position, so the late one lands at 0x80008000.
    ASSERT_EQ(erase(64), 0);
    arm_block_fault(sim(), Fault::RefuseBlock, 1);
    EXPECT_EQ(send(block, status), 0);
    EXPECT_EQ(status, '1');
    EXPECT_EQ(read_flash(sim(), 0x80008000, 32), std::vector<uint8_t>(32, 0xFF));
    arm_block_fault(sim(), Fault::LateBlock, 1);
    // An error here does not mean the flash is unchanged: the block is found there by the next
    // line.
    EXPECT_EQ(send(block, status), -5);  // no receipt within the wait
    EXPECT_EQ(read_flash(sim(), 0x80008000, 32), block);
}

// The rate applies to the simulated line alone and is far slower than the other tests', so that
// the delay is measurable.
class PacedSim : public test::SimFixture {
  protected:
    SimOptions simOptions() const override {
        SimOptions options;
        options.paceBaud = 2400;
        return options;
    }
};

TEST_F(PacedSim, BytesTakeTheirLineTimeAtTheChosenRate) {
    // 300 payload bytes make a frame of 310 bytes: 1.29 s at 2400 baud, 10 bits a byte.
    const std::vector<uint8_t> text(300, 'x');
    const auto start = Clock::now();
    ASSERT_EQ(protocol::k40_print_text(300, text.data(), port()), 0);
    // 310 × 10 / 2400 is 1.2917 s, rounded down to 1290 ms. There is no upper limit, so a busy
    // machine cannot fail the test.
    EXPECT_GE(test::elapsed_ms(start), 1290);
}

// k40-printer-sim as a separate program: its first line is the device to open.
TEST(SimProgram, PrintsItsDeviceThenAnswersAPrintAndCardCommands) {
    const std::string paper = temp_file("program-paper.bin");
    test::SimProcess program({"--paper", paper, "--no-leading-zero"});
    EXPECT_EQ(program.device().rfind("/dev/pts/", 0), 0U) << program.device();
    const serial::PortHandle port = serial::com_open_name(program.device().c_str(), 115200);
    ASSERT_NE(port, serial::INVALID_PORT);
    // Reading a card takes no port argument, so the open port must be set here before the card
    // reads below.
    serial::sharedPort = port;

    const std::string text = "\x1b@Receipt\r\n";
    EXPECT_EQ(protocol::k40_print_text(static_cast<uint32_t>(text.size()),
                                       reinterpret_cast<const uint8_t*>(text.data()), port),
              0);
    // The text is in the file while the program still runs, without waiting for it to stop.
    EXPECT_EQ(slurp(paper), text);

    program.command("swipe %B1234^TEST/CARD^2912?|;1234=2912?|");
    protocol::MsrTrackResult result;
    ASSERT_EQ(protocol::k40_enq_trans(port), 0);
    ASSERT_EQ(protocol::k40_read_msr(result), 0);
    // Track two is ";1234=2912?", 11 characters with its start and end marks.
    EXPECT_EQ(result.trackLength[1], 11);

    program.command("fault nak");
    // A card is waiting, so the failure below comes from the fault and not from an empty queue.
    program.command("swipe A||");
    const auto start = Clock::now();
    EXPECT_EQ(protocol::k40_read_msr(result), -63);
    EXPECT_LT(test::elapsed_ms(start), 10000);  // the NAK came, not the end of the wait
    // The shared handle is cleared before the port is closed, so it never names a closed port.
    serial::sharedPort = serial::INVALID_PORT;
    serial::com_close(port);
    EXPECT_EQ(program.stop(), 0);
    std::remove(paper.c_str());
}

}  // namespace
}  // namespace k40::sim
