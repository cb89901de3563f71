/*
 * Runs run_station_worker from end to end against a simulated printer and a real ledger file, and
 * checks what it leaves behind: its return value, its event lines, the ledger's rows, the day log
 * and the bytes the printer received or printed. Nearly every test goes through the fixture's
 * run(), which stores each line the worker emits and lets a test step in between two events. Tests
 * then compare milestones(), which leaves out progress, and open the ledger again by path to see
 * what was really written. The simulator and the ledger must both exist before a run, which SetUp
 * takes care of.
 */
#include "station_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "crypto/sha256.h"
#include "key_ledger.h"
#include "printer_record.h"
#include "printer_sim.h"
#include "protocol/link_state.h"
#include "temp_folder.h"
#include "text_lines.h"
#include "worker_events.h"

namespace k40::station {
namespace {

// The folder helper writes byte vectors, so job and key texts are converted here, one byte per
// character with nothing added at the end.
std::vector<uint8_t> bytes_of(const std::string& text) {
    return {text.begin(), text.end()};
}

// A simulated printer on a pseudo-terminal that the worker opens itself, a ledger and a log
// folder of the test's own.
class StationWorkerTest : public testing::Test {
  protected:
    // The link state is reset first because it is not owned by the fixture and would otherwise
    // carry over from one test to the next. A failed assertion here skips the test's body, but
    // TearDown still runs, so sim_.stop() is also called after a start that failed.
    void SetUp() override {
        protocol::reset_link_state();
        std::string error;
        ASSERT_TRUE(sim_.start(error)) << error;
        ledger_ = folder_.file("ledger.sqlite3");
        // This is the one place that asks for the file to be created; later openings expect it to
        // exist. The handle is local, so it is gone before the worker opens the same path.
        const ledger::OpenedLedger made =
            ledger::open_ledger(ledger_, ledger::LedgerOpening::Create);
        ASSERT_TRUE(made.status.ok()) << made.status.message;
    }
    void TearDown() override { sim_.stop(); }

    // Runs @p job on the simulator; @p on_line may set the stop flag it is given.
    int run(const std::string& job,
            const std::function<void(const WorkerEvent&, std::atomic<bool>&)>& on_event = {}) {
        // Each call uses the same port, serial and ledger, so a second run() in one test meets
        // whatever the first one spent or recorded.
        WorkerOptions options;
        options.job_path = job;
        options.port = sim_.devicePath();
        options.serial = serial_;
        options.operator_name = "ana";
        options.site = {ledger_, "test-station", "", "1.1.28", ""};
        options.log_folder = folder_.path().string();
        std::atomic<bool> stop{false};
        // Only the latest run's lines are kept, so fixed positions such as lines_[2] hold after a
        // second run too.
        lines_.clear();
        return run_station_worker(
            options,
            [&](const std::string& line) {
                // A failed ASSERT in this lambda returns from the lambda only: the worker carries
                // on, and the test is marked as failed. Lines are stored without their "\n" so
                // that they compare directly with plain literals.
                ASSERT_EQ(line.back(), '\n');
                lines_.push_back(line.substr(0, line.size() - 1));
                WorkerEvent event;
                ASSERT_TRUE(parse_event_line(lines_.back(), event)) << line;
                // The hook is called from inside the worker's own emit call, after the line is
                // stored. That is how a test can stop the job or cut the line in the middle of a
                // download.
                if (on_event) {
                    on_event(event, stop);
                }
            },
            stop);
    }

    // The lines without the progress lines.
    std::vector<std::string> milestones() const {
        std::vector<std::string> kept;
        for (const std::string& line : lines_) {
            // rfind with position 0 can match only at the start, so this is a prefix test; a later
            // "progress" inside a text does not drop the line. The number of progress lines is no
            // part of what the tests fix, which is why exact comparisons use this list.
            if (line.rfind("progress\t", 0) != 0) {
                kept.push_back(line);
            }
        }
        return kept;
    }

    // Opens the ledger afresh, so it shows what reached the file and not what the worker held in
    // memory. If opening fails, the failure is noted and an empty list comes back, which the
    // callers' size checks then catch.
    std::vector<ledger::PrinterRecord> printer_records() {
        ledger::OpenedLedger opened = ledger::open_ledger(ledger_);
        EXPECT_TRUE(opened.status.ok()) << opened.status.message;
        return opened.status.ok() ? opened.ledger->list_printers().records
                                  : std::vector<ledger::PrinterRecord>{};
    }

    std::vector<std::string> ledger_ksns() {
        ledger::OpenedLedger opened = ledger::open_ledger(ledger_);
        EXPECT_TRUE(opened.status.ok()) << opened.status.message;
        std::vector<std::string> ksns;
        for (const ledger::LedgerRecord& record : opened.ledger->list().records) {
            ksns.push_back(record.ksn);
        }
        return ksns;
    }

    // A job folder with a firmware of @p firmware_bytes and the example's key file.
    std::string job(const std::string& steps, size_t firmware_bytes = 4096) {
        // The steps name "fw.app" and "keys.txt" without a folder, so both must lie beside
        // job.toml. A second call in the same test overwrites all three files.
        folder_.write("fw.app", std::vector<uint8_t>(firmware_bytes, 0x3C));
        folder_.write("keys.txt", bytes_of("11111111111111111111111111111111\n"
                                           "1032547698BADCFEEFCDAB8967452301\n"));
        return folder_.write("job.toml", bytes_of(steps));
    }

    // Members are destroyed in reverse order, so the folder, declared first, outlives the
    // simulator and everything else that may use its files.
    test::TempFolder folder_;
    sim::PrinterSim sim_;
    std::string ledger_;
    // The space is deliberate test data: the serial has to come through the ledger, the log and
    // the receipt unchanged.
    std::string serial_ = "SN 0042";
    std::vector<std::string> lines_;
};

// Ends in a newline so that tests can append another "[[step]]" to it directly.
const std::string kDownloadJob = "[[step]]\ndownload = [\"fw.app\"]\n";

TEST_F(StationWorkerTest, TheExampleJobTakesAPrinterThroughEveryStep) {
    ASSERT_EQ(run(K40_EXAMPLES_DIR "/station-job.toml"), kWorkerPassed);
    // The job line carries the number of steps, while step indexes count from 0, so three steps
    // run from 0 to 2. The KSN is announced before its step is reported as passed.
    EXPECT_EQ(milestones(), (std::vector<std::string>{
                                "job\t3", "step\t0\tdownload", "passed\t0", "step\t1\tinject",
                                "ksn\t1\tFFFF9876543210E00000", "passed\t1", "step\t2\tprint",
                                "passed\t2", "done\tpassed"}));
    // The download's progress ends at its total.
    WorkerEvent last;
    // Reads lines_ and not milestones(), which has no progress lines. Each match overwrites the
    // one before, so the last progress event remains; if there was none, the kind check below is
    // meant to tell.
    for (const std::string& line : lines_) {
        WorkerEvent event;
        if (parse_event_line(line, event) && event.kind == EventKind::Progress) {
            last = event;
        }
    }
    EXPECT_EQ(last.kind, EventKind::Progress);
    EXPECT_EQ(last.done, 8192);
    EXPECT_EQ(last.total, 8192);
    const std::vector<uint8_t> paper = sim_.paper();
    EXPECT_NE(std::string(paper.begin(), paper.end()).find("Station test\r\n"), std::string::npos);
    EXPECT_EQ(ledger_ksns(), std::vector<std::string>{"FFFF9876543210E00000"});
}

TEST_F(StationWorkerTest, ANextPrinterGetsTheNextUnspentKsn) {
    // With a single inject step the run emits job, step and ksn first, so the KSN line is
    // lines_[2] and carries index 0.
    const std::string path =
        job("[[step]]\ninject = { type = \"bdk\", key-file = \"keys.txt\", ksn = "
            "\"FFFF9876543210E00000\" }\n");
    ASSERT_EQ(run(path), kWorkerPassed);
    ASSERT_EQ(run(path), kWorkerPassed);
    const std::vector<std::string> ksns = ledger_ksns();
    ASSERT_EQ(ksns.size(), 2u);
    EXPECT_EQ(ksns[0], "FFFF9876543210E00000");
    // Only a difference is required here; how the next KSN is derived from the start value is not
    // fixed by this test. The line below then ties the announced KSN to the one in the ledger.
    EXPECT_NE(ksns[1], ksns[0]);
    EXPECT_EQ(lines_[2], "ksn\t0\t" + ksns[1]);
}

TEST_F(StationWorkerTest, ARefusedKeyFailsTheStepWithThePrintersAnswer) {
    sim_.injectFault(sim::Fault::RefuseKey);
    ASSERT_EQ(run(K40_EXAMPLES_DIR "/station-job.toml"), kWorkerFailed);
    const std::vector<std::string> seen = milestones();
    // Positions are counted from the end, so the size is checked first to keep the subtraction
    // from wrapping. The expected tail is step, ksn, failed, done: the print step after the
    // refused key never starts.
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(seen[seen.size() - 4], "step\t1\tinject");
    // The KSN reached the line: spent in the ledger, so the station shows it with the failure.
    EXPECT_EQ(seen[seen.size() - 3], "ksn\t1\tFFFF9876543210E00000");
    EXPECT_EQ(ledger_ksns(), std::vector<std::string>{"FFFF9876543210E00000"});
    EXPECT_EQ(seen[seen.size() - 2], "failed\t1\tFailed in injecting the key!");
    EXPECT_EQ(seen.back(), "done\tfailed");
}

TEST_F(StationWorkerTest, ALineLostMidDownloadFailsWithTheReason) {
    // The download has to be still under way when the first progress event with bytes done
    // arrives, so the firmware is 64 KiB here and not the default 4096 bytes.
    const std::string path = job(kDownloadJob, 64 * 1024);
    bool armed = false;
    const int result = run(path, [&](const WorkerEvent& event, std::atomic<bool>&) {
        // A progress event with nothing done yet does not count as mid-download, and armed makes
        // sure the hang-up is requested only once although more progress may follow.
        if (event.kind == EventKind::Progress && event.done > 0 && !armed) {
            armed = true;
            sim_.hangUpAt(1);
        }
    });
    EXPECT_EQ(result, kWorkerFailed);
    const std::vector<std::string> seen = milestones();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[2].rfind("failed\t0\t", 0), 0u) << seen[2];
    // Just the word "line" is looked for, so the rest of the reason may be reworded without
    // breaking the test.
    EXPECT_NE(seen[2].find("line"), std::string::npos) << seen[2];
    EXPECT_EQ(seen[3], "done\tfailed");
}

TEST_F(StationWorkerTest, StopMidDownloadCancelsItAndSaysHowFarItGot) {
    // The print step is there to show that a stop ends the whole job: if the worker went on to it,
    // the paper would not be empty at the end.
    const std::string path = job(kDownloadJob + "[[step]]\nprint = { text = \"x\" }\n", 64 * 1024);
    const int result = run(path, [](const WorkerEvent& event, std::atomic<bool>& stop) {
        if (event.kind == EventKind::Progress && event.done > 0) {
            stop = true;
        }
    });
    EXPECT_EQ(result, kWorkerStopped);
    const std::vector<std::string> seen = milestones();
    ASSERT_EQ(seen.size(), 4u);
    // The count of bytes between "stopped after " and " of 65536 bytes" depends on when the stop
    // is noticed, so only the text around it is checked. The total is 64 * 1024 = 65536.
    EXPECT_EQ(seen[2].rfind("stopped\t0\tstopped after ", 0), 0u) << seen[2];
    EXPECT_NE(seen[2].find(" of 65536 bytes"), std::string::npos) << seen[2];
    EXPECT_EQ(seen[3], "done\tstopped");
    EXPECT_TRUE(sim_.paper().empty());
}

TEST_F(StationWorkerTest, APortThatDoesNotOpenFailsTheFirstStep) {
    // The options are built by hand because run() would give the simulator's port. The site and
    // log folder keep their defaults, and the lines keep their "\n", which the comparisons below
    // include.
    WorkerOptions options;
    options.job_path = K40_EXAMPLES_DIR "/station-job.toml";
    options.port = folder_.file("no-such-port");
    options.serial = "SN-1";
    std::atomic<bool> stop{false};
    std::vector<std::string> lines;
    EXPECT_EQ(run_station_worker(
                  options, [&](const std::string& line) { lines.push_back(line); }, stop),
              kWorkerFailed);
    // The job and step lines still come before the failure, so a port that cannot be opened is
    // told as a failure of step 0 and not as a separate kind of event.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "step\t0\tdownload\n");
    EXPECT_EQ(lines[2].rfind("failed\t0\t", 0), 0u);
    EXPECT_NE(lines[2].find("This port cannot be accessed."), std::string::npos) << lines[2];
    EXPECT_EQ(lines[3], "done\tfailed\n");
}

// The printer by its own serial number: in the key's reservation and the day log, and in the
// printer's record with the operator, the firmware's name and digest, the KSN, the initial key's
// check value and the times.
TEST_F(StationWorkerTest, ThePrintersSerialAndWhatWentIntoItAreRecorded) {
    ASSERT_EQ(run(K40_EXAMPLES_DIR "/station-job.toml"), kWorkerPassed);
    ledger::OpenedLedger opened = ledger::open_ledger(ledger_);
    ASSERT_TRUE(opened.status.ok());
    const std::vector<ledger::LedgerRecord> keys = opened.ledger->list().records;
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].serial, "SN 0042");
    EXPECT_EQ(keys[0].operatorName, "ana");

    const std::vector<ledger::PrinterRecord> printers = printer_records();
    ASSERT_EQ(printers.size(), 1u);
    const ledger::PrinterRecord& record = printers[0];
    EXPECT_EQ(record.serial, "SN 0042");
    EXPECT_EQ(record.station, "test-station");
    EXPECT_EQ(record.operatorName, "ana");
    EXPECT_EQ(record.result, "passed");
    EXPECT_EQ(record.reason, "");
    EXPECT_EQ(record.ksn, "FFFF9876543210E00000");
    // Compared with the key's own ledger row, so both tables must agree on the check value; the
    // next line rules out that they agree only by both being empty.
    EXPECT_EQ(record.ipekKcv, keys[0].ipekKcv);
    EXPECT_FALSE(record.ipekKcv.empty());
    const std::vector<uint8_t> fw = test::read_file_bytes(K40_EXAMPLES_DIR "/fw.app");
    ASSERT_EQ(record.firmware.size(), 1u);
    EXPECT_EQ(record.firmware[0].name, "fw.app");
    EXPECT_EQ(record.firmware[0].sha256, crypto::sha256_hex(std::string(fw.begin(), fw.end())));
    // The times are compared as text, which gives their order only while both have the same width
    // and the largest unit comes first. Equal times are allowed, since a short run may start and
    // end on the same one.
    EXPECT_EQ(record.startedUtc.size(), 20u);
    EXPECT_LE(record.startedUtc, record.endedUtc);

    // The day log keeps its line: the serial as given, eight spaces, the KSN.
    std::string log;
    // The log's file name is not assumed: every .txt in the folder is joined. This test never
    // calls job(), so no keys.txt is mixed in.
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
        if (entry.path().extension() == ".txt") {
            const std::vector<uint8_t> bytes = test::read_file_bytes(entry.path().string());
            log += std::string(bytes.begin(), bytes.end());
        }
    }
    // The leading "\n" requires the serial to begin a line, with some line before it.
    EXPECT_NE(log.find("\nSN 0042        FFFF9876543210E00000\n"), std::string::npos) << log;
}

// A file changed after the station's check (its pin no longer holds) is refused with both
// digests before anything is sent; the printer is recorded as failed, with nothing written.
TEST_F(StationWorkerTest, AFileChangedSinceTheCheckIsNeverSent) {
    // Sixty-four hex digits have the length of a real SHA-256, so the pin is well formed and the
    // refusal comes from comparing digests, not from parsing the job.
    const std::string path = job("[[step]]\ndownload = [{ file = \"fw.app\", sha256 = \"" +
                                 std::string(64, 'a') + "\" }]\n");
    ASSERT_EQ(run(path), kWorkerFailed);
    const std::vector<uint8_t> fw = test::read_file_bytes(folder_.file("fw.app"));
    const std::string actual = crypto::sha256_hex(std::string(fw.begin(), fw.end()));
    EXPECT_EQ(milestones(),
              (std::vector<std::string>{"job\t1", "step\t0\tdownload",
                                        "failed\t0\tfw.app: SHA-256 " + actual +
                                            " differs from the pinned " + std::string(64, 'a'),
                                        "done\tfailed"}));
    // This covers every byte, not just the firmware: the digest must be checked before the worker
    // says anything to the printer.
    EXPECT_TRUE(sim_.received().empty()) << "nothing reached the line";
    const std::vector<ledger::PrinterRecord> printers = printer_records();
    ASSERT_EQ(printers.size(), 1u);
    EXPECT_EQ(printers[0].result, "failed");
    EXPECT_TRUE(printers[0].firmware.empty());
}

// Nothing is reported done that the ledger does not hold: a record that cannot be written fails
// the printer with the ledger's reason.
TEST_F(StationWorkerTest, APrinterWhoseRecordCannotBeWrittenFails) {
    const std::string path = job(kDownloadJob);
    // Removed after SetUp made it, so the worker finds no ledger. The job has no inject step, so
    // no key has to be reserved and the failure shown is that of the printer's record.
    std::filesystem::remove(ledger_);
    ASSERT_EQ(run(path), kWorkerFailed);
    const std::vector<std::string> seen = milestones();
    // Four lines mean that no "passed\t0" came before the failure: the step may not be reported as
    // passed and then taken back.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[1], "step\t0\tdownload");
    EXPECT_EQ(
        seen[2].rfind("failed\t0\tThe printer's record was not written to the key ledger: ", 0), 0u)
        << seen[2];
    EXPECT_EQ(seen[3], "done\tfailed");
}

// The printer prints its own record after its firmware and key: the receipt names it by its
// serial with the operator and the station, and its text matches what the record holds.
TEST_F(StationWorkerTest, APrintRecordStepPrintsThePrintersOwnRecord) {
    // The record step comes last because the receipt shows the firmware and KSN that the two steps
    // before it put into the printer.
    const std::string path =
        job(kDownloadJob +
            "[[step]]\ninject = { type = \"bdk\", key-file = \"keys.txt\", ksn = "
            "\"FFFF9876543210E00000\" }\n[[step]]\nprint = { record = true }\n");
    ASSERT_EQ(run(path), kWorkerPassed) << lines_.back();
    const std::vector<uint8_t> paper = sim_.paper();
    const std::string printed(paper.begin(), paper.end());
    const std::vector<ledger::PrinterRecord> printers = printer_records();
    ASSERT_EQ(printers.size(), 1u);
    // The expected receipt is built from the ledger's row for the KSN, check value and firmware,
    // so the paper is checked against what was stored. The times stay empty, as the test cannot
    // know them beforehand.
    jobs::PrinterRecordInfo info;
    info.serial = "SN 0042";
    info.station = "test-station";
    info.operatorName = "ana";
    info.ksn = printers[0].ksn;
    info.ipekKcv = printers[0].ipekKcv;
    info.result = "passed";
    for (const ledger::FirmwareFile& file : printers[0].firmware) {
        info.firmware.push_back({file.name, file.sha256});
    }
    // Every line of the receipt but its time, as the record's own text breaks it for the paper.
    const std::string expected = jobs::printer_record_print_text(info);
    size_t lines = 0;
    // Moves on by the line and its two end characters, so the text must end every line with
    // "\r\n", the last one included. Each line is searched for on its own; their order on the
    // paper is not checked.
    for (size_t at = 0; at < expected.size();) {
        const size_t end = expected.find("\r\n", at);
        const std::string line = expected.substr(at, end - at);
        at = end + 2;
        if (line.find("unknown") == std::string::npos) {  // the time, left empty here
            EXPECT_NE(printed.find(line + "\r\n"), std::string::npos) << line;
            ++lines;
        }
    }
    // Keeps the loop from passing with little or nothing compared: at least six lines must have
    // been looked up.
    EXPECT_GT(lines, 5u);
    EXPECT_NE(printed.find("SN 0042"), std::string::npos);
}

}  // namespace
}  // namespace k40::station
