/*
 * Runs a job's steps in order on one printer and turns what happens into event lines, a record in
 * the key ledger and an exit result. run_station_worker wraps the caller's sink in an event
 * writer, and a worker object then loads the job, checks the serial number, opens the port and
 * goes through the steps until one does not pass. What a step leaves behind (files sent, KSN,
 * check value, key parts) stays in that object for later steps and for the record. The stop flag
 * is read between steps and polled within the long ones. The ledger record is written before the
 * closing event lines, so that a job is reported as passed only when its record was stored.
 */
#include "station_worker.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "crypto/secure_memory.h"
#include "crypto/secure_wipe.h"
#include "download/download_file.h"
#include "download/download_thread.h"
#include "download/download_worker.h"
#include "dukpt_entries.h"
#include "file_digest.h"
#include "files/file_io.h"
#include "firmware_loader_job.h"
#include "guarded_injection.h"
#include "imaging/raster_commands.h"
#include "img_cmd_job.h"
#include "img_res_job.h"
#include "injection_guard.h"
#include "job_file.h"
#include "key_ledger.h"
#include "keys/key_operations.h"
#include "ledger_ksn.h"
#include "print_demo_job.h"
#include "printer_record.h"
#include "printer_serial.h"
#include "printing/typed_text_error.h"
#include "protocol/transactions.h"
#include "serial/com_port.h"
#include "startup.h"
#include "trace/assertion.h"
#include "worker_events.h"

namespace k40::station {
namespace {

// The default reason of stopped(); the download and the printing steps give a more exact text
// where they have one.
constexpr const char* kStoppedOnRequest = "stopped on request";
constexpr int64_t kProgressEveryMs = 100;  // progress lines at most this often, and at the ends

// A steady clock, so that a change of the system time cannot bend the progress interval or the
// elapsed time. Its values mean something only as differences.
int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Joins with a line break between lines and none at the end: {"a", "b"} gives "a\nb". No break is
// added while the text is still empty, so empty lines at the front vanish: {"", "a"} gives "a".
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += (text.empty() ? "" : "\n") + line;
    }
    return text;
}

// Writes the event lines, one at a time (the download reports from its own thread).
class Events {
  public:
    // Keeps a reference, not a copy: the sink must outlive this object.
    explicit Events(const EventSink& sink) : sink_(sink) {}

    void emit(const WorkerEvent& event) {
        // Held across the sink's call too, so that two threads cannot mix their lines. The sink
        // must therefore not call back into emit, which would lock the same mutex twice.
        const std::lock_guard<std::mutex> lock(mutex_);
        sink_(event_line(event));
    }
    // For events without transfer figures: the three counters go out as 0.
    void say(EventKind kind, int index, std::string text = {}) {
        emit({kind, index, std::move(text), 0, 0, 0});
    }

  private:
    const EventSink& sink_;
    std::mutex mutex_;
};

// How a step ended.
struct StepEnd {
    // The default makes an empty StepEnd a pass, which is what passed() returns. Code that builds
    // a StepEnd by hand must set the kind for the other ends.
    EventKind kind = EventKind::Passed;  // Passed, Failed or Stopped
    std::string reason;
};

StepEnd passed() {
    return {};
}
StepEnd failed(std::string reason) {
    return {EventKind::Failed, std::move(reason)};
}
StepEnd stopped(std::string reason = kStoppedOnRequest) {
    return {EventKind::Stopped, std::move(reason)};
}

// The core's messages (shown as boxes in the window): the last one is a failure's reason where
// the step has no better one; each also goes to the error stream.
class LastMessage : public trace::MessageSink {
  public:
    void showMessage(const std::string& text) override {
        const std::lock_guard<std::mutex> lock(mutex_);
        last_ = text;
        std::fprintf(stderr, "k40ctl: %s\n", text.c_str());
    }
    // Hands the message over and forgets it, so that a later failure cannot show the text of an
    // earlier one.
    std::string take() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(last_, {});
    }

  private:
    std::mutex mutex_;
    std::string last_;
};

// The download's view: progress lines of the step's transfer (all its files), and the run's
// last message as a failure's reason.
class StepDownloadView : public download::DownloadView {
  public:
    // Sizes are looked up beforehand so that the first progress line can already give the total of
    // the whole run. A file whose size cannot be read counts as 0 here and does not stop the step;
    // fileProgress puts in the download's own figure later.
    StepDownloadView(Events& events, int index, const std::vector<std::string>& files)
        : events_(events), index_(index), totals_(files.size()) {
        for (size_t i = 0; i < files.size(); ++i) {
            std::error_code error;
            const auto size = std::filesystem::file_size(files::fs_path(files[i]), error);
            totals_[i] = error ? 0 : static_cast<int64_t>(download::round_up_16(size));
        }
    }

    void setStatus(const std::string&) override {}
    // Starts the clock when blocks begin to flow, so the time before that in a file's transfer is
    // left out of elapsed().
    void phaseChanged(download::DownloadPhase phase) override {
        if (phase == download::DownloadPhase::SendingBlocks) {
            startBlocks();
        }
    }
    void setProgressRange(int32_t) override {}
    void setProgressStep(int32_t) override {}
    void setProgressPos(int32_t) override {}
    void showMessage(const std::string& text, const std::string&, download::MessageIcon) override {
        const std::lock_guard<std::mutex> lock(mutex_);
        message_ = text;
        std::fprintf(stderr, "k40ctl: %s\n", text.c_str());
    }
    void downloadEnded() override {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex that waitEnded holds while it checks the flag, so the wake-up cannot
        // slip in between its check and its wait.
        ended_ = true;
        endedChanged_.notify_all();
    }
    void fileProgress(int32_t file, const std::string&, int64_t sent, int64_t total) override;
    void fileFinished(int32_t file, const std::string&, int32_t, int64_t bytes) override;
    /// The files of the run that went into the printer whole.
    size_t filesFinished() const { return finished_; }

    // Waits for the run's end, or for @p stop (then false).
    bool waitEnded(const std::atomic<bool>& stop) {
        // The stop flag is a bare atomic and its setter wakes nobody here, hence the wait in
        // slices of 50 ms: a stop is noticed about that late at most. The end of the run wakes it
        // at once. If both have happened, the end counts and true is returned.
        std::unique_lock<std::mutex> lock(mutex_);
        while (!ended_ && !stop) {
            endedChanged_.wait_for(lock, std::chrono::milliseconds(50));
        }
        return ended_;
    }
    std::string message() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return message_;
    }
    // With files of 1000 and 500 bytes, 200 bytes into the second gives 1000 + 200 = 1200 of a
    // total of 1500. These figures carry no lock: the download's callbacks change them, and the
    // worker reads them itself only after the download's wait() has returned.
    int64_t done() const { return doneBefore_ + current_; }
    int64_t total() const {
        int64_t sum = 0;
        for (int64_t t : totals_) {
            sum += t;
        }
        return sum;
    }
    // The time of finished files plus that of the file being sent; blocksStart_ is 0 while no
    // blocks flow. Files that took 4000 ms and, so far, 1500 ms give 5500, whatever pause lay
    // between them.
    int64_t elapsed() const {
        return blocksMs_ + (blocksStart_ != 0 ? now_ms() - blocksStart_ : 0);
    }

  private:
    // Does nothing when the clock already runs, since both the phase change and the first bytes
    // sent call it, in whichever order they come.
    void startBlocks() {
        if (blocksStart_ == 0) {
            blocksStart_ = now_ms();
        }
    }
    void report(bool always) {
        const int64_t now = now_ms();
        // With reports at 0, 40 and 120 ms, the one at 40 is dropped and the one at 120 goes out,
        // as it is measured from the last line sent. A dropped report loses nothing, because the
        // figures are running totals, not increments.
        if (always || now - lastReport_ >= kProgressEveryMs) {
            lastReport_ = now;
            events_.emit({EventKind::Progress, index_, "", done(), total(), elapsed()});
        }
    }

    Events& events_;
    int index_;
    std::vector<int64_t> totals_;
    int64_t doneBefore_ = 0;  // bytes of the files already finished
    int64_t current_ = 0;     // bytes of the file on its way
    int64_t blocksMs_ = 0;    // time spent sending blocks of finished files (erases left out)
    int64_t blocksStart_ = 0;
    int64_t lastReport_ = 0;
    std::mutex mutex_;
    std::condition_variable endedChanged_;
    bool ended_ = false;
    std::string message_;
    std::atomic<size_t> finished_{0};
};

void StepDownloadView::fileProgress(int32_t file, const std::string&, int64_t sent, int64_t total) {
    if (file >= 0 && static_cast<size_t>(file) < totals_.size()) {
        // The download's own figure replaces the size taken from the disk, so that done and total
        // are counted the same way. The range check keeps an unexpected file number from writing
        // outside the list.
        totals_[static_cast<size_t>(file)] = total;
    }
    if (sent > 0) {
        startBlocks();
    }
    current_ = sent;
    // The start and the end of a file go out even within the interval; otherwise the last line
    // shown could stop short of the full size.
    report(sent == 0 || sent == total);
}

void StepDownloadView::fileFinished(int32_t, const std::string&, int32_t, int64_t bytes) {
    ++finished_;
    // The file's bytes move from current_ to doneBefore_ in one go; without clearing current_,
    // done() would count them twice.
    doneBefore_ += bytes;
    current_ = 0;
    if (blocksStart_ != 0) {
        blocksMs_ += now_ms() - blocksStart_;
        // Back to 0 so that the next file starts its own clock and the erase before its blocks is
        // not counted.
        blocksStart_ = 0;
    }
}

// Runs one job on one port.
class Worker {
  public:
    Worker(const WorkerOptions& options, Events& events, const std::atomic<bool>& stop)
        : options_(options), events_(events), stop_(stop) {}

    /// Installs the worker's message sink for the run (and removes it after).
    int run();

  private:
    int runSteps();
    std::string openPort();
    StepEnd runStep(const JobStep& step, int index);
    StepEnd download(const std::vector<std::string>& files, const std::vector<std::string>& pins,
                     int index);
    StepEnd resources(const JobStep& step, int index);
    StepEnd inject(const JobStep& step, int index);
    StepEnd injectWith(const JobStep& step, int index, const keys::KeyParts& parts);
    StepEnd encryption(const JobStep& step);
    StepEnd printText(const JobStep& step);
    StepEnd printPicture(const JobStep& step);
    StepEnd printRecord();
    StepEnd cardTest(const JobStep& step, int index);
    // @p reason, with the lost line's message below it when the line is lost.
    std::string withLineLost(std::string reason) const;
    int finish(int index, const StepEnd& end);
    int finishPassed(int last);
    std::string writeRecord(const char* result, const std::string& reason);

    // The options, events and stop flag are references to the caller's objects, which must live as
    // long as the worker.
    const WorkerOptions& options_;
    Events& events_;
    const std::atomic<bool>& stop_;
    LastMessage messages_;
    // The worker's own copy of the handle that openPort also puts in serial::sharedPort. It is
    // used for printing text and for asking whether the line was lost.
    serial::PortHandle port_ = serial::INVALID_PORT;
    // The key of the last injection, for a card test after it.
    keys::KeyParts injectedParts_;
    keys::KeyInputType injectedType_ = keys::KeyInputType::Ipek;
    // What the printer's record keeps: when its job started, the files written into it, the KSN
    // sent and the check value of the initial key sent with it.
    std::string startedUtc_;
    std::vector<ledger::FirmwareFile> firmware_;
    std::string ksn_;
    std::string ipekKcv_;
};

std::string Worker::withLineLost(std::string reason) const {
    // An empty message means that the line is still there. The search keeps the same text from
    // appearing twice when the step's reason already contains it, and an empty reason is replaced
    // by the message alone.
    const std::string lost = serial::line_lost_message(port_);
    if (lost.empty() || reason.find(lost) != std::string::npos) {
        return reason;
    }
    return reason.empty() ? lost : reason + "\n" + lost;
}

// Returns "" when the port is open, else the reason. The rate is checked before the port is
// touched, and the handle is shared only after a successful open, so a failure leaves
// serial::sharedPort as it was.
std::string Worker::openPort() {
    if (!serial::is_standard_baud(options_.baud)) {
        return std::to_string(options_.baud) + " is not a standard baud rate";
    }
    serial::baudRate = options_.baud;
    port_ = serial::com_open_name(options_.port.c_str(), options_.baud);
    if (port_ == serial::INVALID_PORT) {
        return serial::com_display_name(options_.port) + ":" + app::kPortOpenFailed + "\n" +
               serial::com_last_open_error();
    }
    serial::sharedPort = port_;
    return "";
}

// Each file's digest is taken just before the run and checked against its pin, so that a file
// changed since the station's check is never sent; the files that went in whole are recorded.
StepEnd Worker::download(const std::vector<std::string>& files,
                         const std::vector<std::string>& pins, int index) {
    std::vector<std::string> digests(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        // Files without a pin of their own get an empty one; the resource file built by
        // resources() is passed that way.
        const std::string pin = i < pins.size() ? pins[i] : "";
        if (std::string problem = check_file_digest(files[i], pin, digests[i]); !problem.empty()) {
            return failed(problem);
        }
    }
    StepDownloadView view(events_, index, files);
    std::string question;
    const int32_t checked = download::confirm_download(view, files, download::frameSize.load(),
                                                       [&](const std::string& asked) {
                                                           // The question is kept because the answer alone
                                                           // would not tell the person what to agree to;
                                                           // without -y it becomes part of the failure's
                                                           // reason.
                                                           question = asked;
                                                           return options_.yes;
                                                       });
    if (checked == download::kDownloadDeclined) {
        return failed("\"" + question + "\" needs an answer: give -y to answer Yes");
    }
    if (checked != download::kDownloadConfirmed) {
        return failed(view.message());
    }
    // Declared after the view, and so destroyed before it: the download calls the view from its
    // own thread and must not outlive it.
    download::DownloadWorker worker;
    worker.start(view, files);
    if (!view.waitEnded(stop_)) {
        worker.cancel();
    }
    // Needed after a cancel as well: only when the download has really ended are the view's
    // figures final and the port free for something else.
    const int32_t result = worker.wait();
    // Done before the result is looked at, so that a download that broke off in its third file
    // still records the first two. This relies on files being sent in list order; the smaller of
    // the two counts keeps the index inside the list.
    for (size_t i = 0; i < std::min(view.filesFinished(), files.size()); ++i) {
        firmware_.push_back({bare_file_name(files[i]), digests[i]});
    }
    // Tested before the stop flag: a download that finished although a stop came in has passed,
    // and runSteps acts on the stop before the next step.
    if (result == 0) {
        return passed();
    }
    // A stop counts as the cause only while the line is intact. If the line was lost as well, the
    // step is reported as failed, with that message.
    if (stop_ && serial::com_line_lost(port_).empty()) {
        return stopped(app::transfer_end_text(false, view.done(), view.total(), view.elapsed()));
    }
    return failed(withLineLost(view.message()));
}

StepEnd Worker::resources(const JobStep& step, int index) {
    // Built in a new folder of this worker's own, made for it alone, so that workers never write
    // one file together and nobody else can put a file there first.
    const std::string folder = files::make_temp_folder("k40-station-");
    // Read errno here, before another call can change it.
    if (folder.empty()) {
        return failed("cannot make a temporary folder: " + files::error_words(errno));
    }
    const std::string file = files::path_text(files::fs_path(folder) / step.resource_name);
    // The callback returns false once a stop is asked, which makes the build give up with the
    // outcome Stopped.
    const imaging::GenerateResult built = imaging::generate_resource_file(
        file, step.pictures, step.form, [this](int32_t, int32_t) { return !stop_; });
    StepEnd end;
    if (built.outcome == imaging::GenerateOutcome::Stopped) {
        end = stopped();
    } else if (built.outcome != imaging::GenerateOutcome::Written) {
        const std::string message = imaging::generate_message(built.outcome);
        end = failed(built.reason.empty() ? message : message + "\n" + built.reason);
    } else {
        end = download({file}, {""}, index);
    }
    std::error_code ignored;
    // Reached after a failed or stopped build or download too, so the folder does not stay behind.
    // The error-code form is used so that a failed removal neither throws nor changes how the step
    // ended.
    std::filesystem::remove_all(files::fs_path(folder), ignored);
    return end;
}

StepEnd Worker::inject(const JobStep& step, int index) {
    // A key file named by the step wins over the typed parts. Either way the parts end up in
    // injectedParts_, where a later card-test step finds them; another inject step replaces them.
    if (!step.key_file.empty()) {
        const keys::KeyFileRead read = keys::read_key_file(step.key_file, injectedParts_);
        if (!read.problem.empty()) {
            return failed(read.problem);
        }
    } else {
        const keys::KeyParts* typed = options_.typed_keys;
        if (typed == nullptr || typed->part1().empty()) {
            return failed(
                "no key parts were typed for this station, and the step names no "
                "key-file");
        }
        // Checked before the parts are copied, so that unusable ones never replace those already
        // kept.
        if (const std::string problem = keys::key_parts_problem(*typed); !problem.empty()) {
            return failed(problem);
        }
        injectedParts_.setLine(0, typed->part1());
        injectedParts_.setLine(1, typed->part2());
    }
    injectedType_ = step.key_type;
    return injectWith(step, index, injectedParts_);
}

// The first unspent KSN at or after the job's, by the shared injection flow.
StepEnd Worker::injectWith(const JobStep& step, int index, const keys::KeyParts& parts) {
    // A copy, since the options are shared and constant; the port and the operator are filled in
    // for this injection.
    ledger::InjectionSite site = options_.site;
    site.port = serial::com_display_name(options_.port);
    site.operatorName = options_.operator_name;
    keys::GuardedInjection injection(site, options_.log_folder);
    const keys::InjectionReport report =
        injection.inject({options_.serial, step.ksn, keys::KsnRule::FirstUnspent, parts.part1(),
                          parts.part2(), step.key_type});
    // A refusal by the guard ends the step before a KSN is reported or kept, so the printer's
    // record names none from this attempt.
    if (report.outcome == keys::InjectOutcome::GuardRefused) {
        return failed(joined(report.lines));
    }
    if (!report.ledgerNote.empty()) {
        events_.say(EventKind::Note, index, joined(report.ledgerNote));
    }
    // A KSN that reached the line is spent whatever the printer answered: the report shows it.
    if (report.sent) {
        events_.say(EventKind::Ksn, index, report.ksn);
        // Kept before the outcome is tested: if the printer did not take the key, finish() still
        // writes this KSN and the check value into the failed printer's record.
        ksn_ = report.ksn;
        ipekKcv_ =
            ledger::entry_check_values(parts.part1(), parts.part2(), step.key_type, report.ksn)
                .ipek;
    }
    if (report.outcome != keys::InjectOutcome::Injected) {
        return failed(withLineLost(joined(report.lines)));
    }
    return passed();
}

StepEnd Worker::encryption(const JobStep& step) {
    if (keys::dukpt_enable(step.encryption ? "1" : "0") != 0) {
        return failed(withLineLost(keys::encryption_switch_message(step.encryption, false)));
    }
    return passed();
}

StepEnd Worker::printText(const JobStep& step) {
    const printing::PrintRow rows[] = {
        {"", printing::with_crlf_line_breaks(step.text), printing::PrintConvertMode::NoConvert}};
    std::vector<uint8_t> bytes;
    // The text is converted completely before anything is sent, so a wrongly typed character fails
    // the step without a partial print.
    try {
        bytes = printing::assemble_print_rows(rows);
    } catch (const printing::TypedTextError&) {
        return failed("input char format error");
    }
    const int32_t result =
        protocol::k40_print_text(static_cast<uint32_t>(bytes.size()), bytes.data(), port_);
    if (result >= 0) {
        return passed();
    }
    std::string reason = "k40_print_text meet error";
    // The hint is left out when the line was lost, because withLineLost then adds the real cause.
    if (const std::string hint = protocol::print_failure_hint(result);
        !hint.empty() && serial::com_line_lost(port_).empty()) {
        reason += "\n" + hint;
    }
    return failed(withLineLost(reason));
}

StepEnd Worker::printPicture(const JobStep& step) {
    imaging::PictureCommands picture;
    // The order is build, check, question, send: nothing is sent until the picture is ready and a
    // question about it has been answered with -y.
    const int32_t built = picture.build(step.picture.c_str(), step.double_size, step.margin,
                                        [this](int32_t) { return !stop_; });
    if (built == imaging::kLoadStopped) {
        return stopped();
    }
    imaging::PicturePrint print(picture, step.picture);
    if (print.check() != 0) {
        // Prefers the print's own explanation; without one, the last message shown by the core
        // serves as the reason.
        return failed(print.problem().empty() ? messages_.take() : joined(print.problem()));
    }
    if (const std::string question = print.question(); !question.empty() && !options_.yes) {
        return failed("\"" + question + "\" needs an answer: give -y to answer Yes");
    }
    const imaging::PicturePrintEnd end = print.send([this](uint32_t, uint32_t) { return !stop_; });
    switch (end) {
        case imaging::PicturePrintEnd::Printed:
            return passed();
        case imaging::PicturePrintEnd::Stopped:
            return stopped(print.endText(end));
        case imaging::PicturePrintEnd::NotAcknowledged:
            return failed(withLineLost(print.endText(end)));
        // Leaves the switch for the shared return below, where the reason comes from the core's
        // last message.
        case imaging::PicturePrintEnd::Failed:
            break;
    }
    return failed(withLineLost(messages_.take()));
}

// "2026-12-18 09:41": the local time as the printed record shows it ("" when the system cannot
// tell).
std::string local_minute_text() {
    std::tm local{};
    if (!files::local_time(std::time(nullptr), local)) {
        return "";
    }
    // The format gives 16 characters for a four-digit year, well within the buffer.
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

// The printer's own record, with what the job did to it so far: all earlier steps passed.
StepEnd Worker::printRecord() {
    jobs::PrinterRecordInfo info;
    info.serial = options_.serial;
    info.station = options_.site.station;
    info.operatorName = options_.operator_name;
    info.time = local_minute_text();
    // Only what earlier steps left is printed: a record step placed before the inject step shows
    // an empty KSN and check value.
    for (const ledger::FirmwareFile& file : firmware_) {
        info.firmware.push_back({file.name, file.sha256});
    }
    info.ksn = ksn_;
    info.ipekKcv = ipekKcv_;
    info.result = "passed";
    std::string message;
    const int result = jobs::print_printer_record(info, stop_, message);
    if (result == 0) {
        return passed();
    }
    return result == jobs::kRecordStopped ? stopped(message) : failed(withLineLost(message));
}

// The read waits for a swipe up to its own limit; the step's time-out, or a stop, ends it
// sooner by closing the port (as Ctrl-C ends k40ctl msr's wait), which ends the worker's run.
StepEnd Worker::cardTest(const JobStep& step, int index) {
    events_.say(EventKind::Note, index, "Swipe a card");
    crypto::Secure<keys::DukptTask> task;
    // Uses the parts and type left by the last inject step of this same job.
    task->setKeyParts(injectedParts_.part1(), injectedParts_.part2(), injectedType_);
    std::mutex mutex;
    std::condition_variable changed;
    bool read_ended = false;
    bool timed_out = false;
    // readCardForDisplay blocks this thread and cannot look at the stop flag, so a second thread
    // watches the flag and the deadline. With a time-out of 30 s it wakes every 50 ms, or at once
    // when the read ends.
    std::thread watch([&] {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(step.timeout_s);
        std::unique_lock<std::mutex> lock(mutex);
        while (!read_ended && !stop_ && std::chrono::steady_clock::now() < deadline) {
            changed.wait_for(lock, std::chrono::milliseconds(50));
        }
        if (!read_ended) {
            // When a stop and the deadline fall together, the stop wins and the step is reported
            // as stopped rather than failed.
            timed_out = !stop_;
            // Taken out of the shared place before closing, so that run_station_worker does not
            // close the same handle a second time.
            serial::sharedPort = serial::INVALID_PORT;
            serial::com_close(port_);
        }
    });
    auto display = std::make_unique<keys::MsrDisplayBuffer>();
    *display = {};
    const bool read = task->readCardForDisplay(*display);
    {
        // Under the lock, so that the watcher either sees the read as ended and leaves the port
        // alone, or has already closed it.
        const std::lock_guard<std::mutex> lock(mutex);
        read_ended = true;
        changed.notify_all();
    }
    // Must come before timed_out is read and before the locals that the thread refers to go out of
    // scope.
    watch.join();
    // Wiped whether the read worked or not, before any of the returns below; the test needs only
    // the yes or no of the read.
    crypto::secure_wipe(display.get(), sizeof *display);
    if (read) {
        return passed();
    }
    if (timed_out) {
        return failed("no card was swiped within " + std::to_string(step.timeout_s) + " s");
    }
    if (stop_) {
        return stopped();
    }
    return failed(withLineLost(keys::kReadFailed));
}

StepEnd Worker::runStep(const JobStep& step, int index) {
    switch (step.kind) {
        case StepKind::Download:
            return download(step.files, step.sha256, index);
        case StepKind::Resources:
            return resources(step, index);
        case StepKind::Inject:
            return inject(step, index);
        case StepKind::Encryption:
            return encryption(step);
        case StepKind::Print:
            if (step.record) {
                return printRecord();
            }
            return step.picture.empty() ? printText(step) : printPicture(step);
        case StepKind::CardTest:
            return cardTest(step, index);
    }
    // Reached only by a kind outside the enumeration's cases; those all return above.
    return failed("unknown step");
}

// The printer's record in the ledger, whatever its job did. @return "" or why it was not written.
std::string Worker::writeRecord(const char* result, const std::string& reason) {
    ledger::PrinterRecordRequest request;
    request.station = options_.site.station;
    request.port = serial::com_display_name(options_.port);
    request.serial = options_.serial;
    request.operatorName = options_.operator_name;
    request.startedUtc = startedUtc_;
    request.endedUtc = ledger::utc_now_text();
    request.firmware = firmware_;
    request.ksn = ksn_;
    request.ipekKcv = ipekKcv_;
    request.result = result;
    request.reason = reason;
    request.version = options_.site.version;
    const ledger::OpenedLedger opened = ledger::open_ledger(options_.site.location);
    // The ledger is used only when opening it succeeded; otherwise the status of the opening
    // becomes the reason.
    const ledger::LedgerStatus status =
        opened.status.ok() ? opened.ledger->record_printer(request).status : opened.status;
    return status.ok()
               ? ""
               : "The printer's record was not written to the key ledger: " + status.message;
}

// A failed or stopped job: its record written, then its end said; a record that could not be
// written is said with the reason.
int Worker::finish(int index, const StepEnd& end) {
    const bool stopped_run = end.kind == EventKind::Stopped;
    const std::string recorded = writeRecord(stopped_run ? "stopped" : "failed", end.reason);
    // If the ledger fails too, both reasons are shown: "no card was swiped within 30 s" is
    // followed on the next line by the ledger's message.
    events_.say(end.kind, index, recorded.empty() ? end.reason : end.reason + "\n" + recorded);
    events_.say(EventKind::Done, -1, stopped_run ? "stopped" : "failed");
    return stopped_run ? kWorkerStopped : kWorkerFailed;
}

// Every step passed: the printer is done only once its record is in the ledger; else its last
// step fails with the ledger's reason.
int Worker::finishPassed(int last) {
    // runSteps holds back the last step's Passed line for this function. In a job of three steps,
    // Passed 0 and 1 come from the loop and Passed 2 from here, or Failed 2 when the record could
    // not be written.
    if (const std::string recorded = writeRecord("passed", ""); !recorded.empty()) {
        events_.say(EventKind::Failed, last, recorded);
        events_.say(EventKind::Done, -1, "failed");
        return kWorkerFailed;
    }
    events_.say(EventKind::Passed, last);
    events_.say(EventKind::Done, -1, "passed");
    return kWorkerPassed;
}

int Worker::run() {
    trace::set_message_sink(&messages_);
    const int result = runSteps();
    // The sink is a member of this worker, so it must be unset before the worker is destroyed, or
    // the core would be left with a dangling pointer.
    trace::set_message_sink(nullptr);
    return result;
}

int Worker::runSteps() {
    startedUtc_ = ledger::utc_now_text();
    const JobLoad load = load_job_file(options_.job_path);
    // Ends before the Job line, as the number of steps is not known. A record is still attempted,
    // and the failure is reported on step 0.
    if (!load.error.empty()) {
        return finish(0, failed(load.error));
    }
    const std::vector<JobStep>& steps = load.job.steps;
    // For this event the index field carries the number of steps, not a step's position.
    events_.say(EventKind::Job, static_cast<int>(steps.size()));
    if (stop_) {
        return finish(0, stopped());
    }
    std::string problem = serial_problem(options_.serial);
    // The port is opened only when the serial number is acceptable; a bad one fails the job
    // without touching the printer.
    problem = problem.empty() ? openPort() : "The printer's serial number: " + problem;
    if (!problem.empty()) {
        // No step has begun yet, so step 0 is announced first to give the failure a step to belong
        // to. This, like finishPassed, needs a job with at least one step.
        events_.say(EventKind::Step, 0, step_kind_name(steps[0].kind));
        return finish(0, failed(problem));
    }
    for (size_t i = 0; i < steps.size(); ++i) {
        const int index = static_cast<int>(i);
        if (stop_) {
            return finish(index, stopped());
        }
        events_.say(EventKind::Step, index, step_kind_name(steps[i].kind));
        const StepEnd end = runStep(steps[i], index);
        // The first step that does not pass ends the job, so a step can rely on all those before
        // it having passed.
        if (end.kind != EventKind::Passed) {
            return finish(index, end);
        }
        if (i + 1 < steps.size()) {
            events_.say(EventKind::Passed, index);
        }
    }
    return finishPassed(static_cast<int>(steps.size()) - 1);
}

}  // namespace

int run_station_worker(const WorkerOptions& options, const EventSink& sink,
                       const std::atomic<bool>& stop) {
    Events events(sink);
    Worker worker(options, events, stop);
    const int result = worker.run();
    // Takes the handle out and leaves INVALID_PORT behind. After a card test that closed the port,
    // INVALID_PORT is what comes out here. The Done line has already been sent by now, so whoever
    // wants to open the port again must wait for the worker's end, not for that line.
    serial::PortHandle port = serial::sharedPort.exchange(serial::INVALID_PORT);
    serial::com_close(port);
    return result;
}

}  // namespace k40::station
