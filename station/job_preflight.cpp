/*
 * Turns a job into one line of text: the first problem found, or an empty string. The helpers
 * share that convention, so preflight_job can run them in turn and stop at the first text that is
 * not empty. It takes the steps in the job's order, checking a step's files and then its key, and
 * puts the job file and line in front. The questions come once the steps have passed, and the
 * ledger last. job_questions gathers the questions by answering them itself, and reads the
 * pictures again for their size.
 */
#include "job_preflight.h"

#include <algorithm>

#include "download/download_file.h"
#include "dukpt_entries.h"
#include "file_digest.h"
#include "firmware_loader_job.h"
#include "imaging/bmp_reader.h"
#include "imaging/raster_commands.h"
#include "key_file.h"
#include "key_ledger.h"
#include "settings_store.h"
#include "station_ledger.h"

namespace k40::station {
namespace {

// Keeps the first message a file check shows; nothing else of a download's view is used.
class CheckView : public download::DownloadView {
  public:
    void setStatus(const std::string&) override {}
    void setProgressRange(int32_t) override {}
    void setProgressStep(int32_t) override {}
    void setProgressPos(int32_t) override {}
    void showMessage(const std::string& text, const std::string&, download::MessageIcon) override {
        if (message.empty()) {
            message = text;
        }
    }
    void downloadEnded() override {}

    std::string message;
};

std::string at_step(const JobFile& job, const JobStep& step, const std::string& what) {
    return job.path + ":" + std::to_string(step.line) + ": " + what;
}

// Each file one the printer takes, with the digest the job pins it to.
std::string download_files_problem(const std::vector<std::string>& files,
                                   const std::vector<std::string>& pins) {
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string& file = files[i];
        std::string digest;
        // The pins are matched to the files by index; a file past the end of the pins, or with an
        // empty pin, skips the digest check but is still loaded below.
        if (i < pins.size() && !pins[i].empty()) {
            if (std::string problem = check_file_digest(file, pins[i], digest); !problem.empty()) {
                return problem;
            }
        }
        // A new view for each file, because a view keeps its first message: one shown for a file
        // that loads must not be given as the reason for a later one.
        CheckView view;
        int32_t length = 0;
        uint32_t address = 0;
        if (download::load_download_file(view, file, nullptr, 0, length, address) != 0) {
            return file + ": " + view.message;
        }
    }
    return "";
}

std::string picture_problem(const std::string& file) {
    int32_t width = 0;
    int32_t height = 0;
    const int32_t code = imaging::image_read_size(file.c_str(), width, height);
    return code == 0 ? "" : file + ": " + imaging::image_load_problem(file.c_str(), code);
}

// Each file of the step is of the type its step takes: a download file the printer takes, a
// BMP picture.
std::string files_problem(const JobStep& step) {
    switch (step.kind) {
        case StepKind::Download:
            return download_files_problem(step.files, step.sha256);
        case StepKind::Resources:
            for (const std::string& picture : step.pictures) {
                if (std::string problem = picture_problem(picture); !problem.empty()) {
                    return problem;
                }
            }
            return "";
        case StepKind::Print:
            return step.picture.empty() ? "" : picture_problem(step.picture);
        default:
            return "";
    }
}

// An inject step's key: its key file private and its parts well formed, or the parts typed for
// the run; an IPEK only ever into one printer.
std::string inject_problem(const JobStep& step, const PreflightRun& run) {
    // One port without --repeat passes; two ports, or one port with --repeat, would put the same
    // initial key into a second printer.
    if (step.key_type == keys::KeyInputType::Ipek && (run.printers > 1 || run.repeat)) {
        return "an inject step of type \"ipek\" loads one printer only: under DUKPT an initial "
               "key belongs to one device. Run it on one port without --repeat, or inject "
               "from the BDK (type \"bdk\")";
    }
    if (!step.key_file.empty()) {
        keys::KeyParts parts;
        const keys::KeyFileRead read = keys::read_private_key_file(step.key_file, parts);
        // A problem that already begins with the key file's path is returned as it is, so the path
        // is not given twice; an empty one means the key file passed.
        if (read.problem.empty() || read.problem.starts_with(step.key_file)) {
            return read.problem;
        }
        return step.key_file + ": " + read.problem;
    }
    // With one part typed and the other empty, the check below decides.
    if (run.part1.empty() && run.part2.empty()) {
        return "no key parts were typed for this station, and the step names no key-file";
    }
    return keys::check_test_entries(run.part1, run.part2).message;
}

// The ledger the workers will use opens, and can be written.
std::string ledger_problem(const std::string& given) {
    app::SettingsStore store;
    // Opened before the location is worked out, since that may come from the stored setting.
    store.open();
    const std::string location = ledger::station_ledger_location(given, store).location;
    const ledger::OpenedLedger opened = ledger::open_ledger(location);
    if (opened.status.ok()) {
        return "";
    }
    if (opened.status.code == ledger::kLedgerUnavailable) {
        return "Cannot reach the key ledger: " + opened.status.message;
    }
    return "The key ledger cannot be used: " + opened.status.message;
}

}  // namespace

std::vector<std::string> job_questions(const JobFile& job, int32_t frame_size) {
    std::vector<std::string> questions;
    const auto ask = [&questions](const std::string& question) {
        if (std::find(questions.begin(), questions.end(), question) == questions.end()) {
            questions.push_back(question);
        }
        // Counts as a Yes, so that confirm_download is not told to stop at a question that is
        // being gathered.
        return true;
    };
    for (const JobStep& step : job.steps) {
        CheckView view;
        if (step.kind == StepKind::Download) {
            download::confirm_download(view, step.files, frame_size, ask);
        } else if (step.kind == StepKind::Resources) {
            // The step lists pictures and no download files, so the file list is empty here and
            // the bootloader question is asked separately below.
            download::confirm_download(view, {}, frame_size, ask);
            if (step.form == imaging::ResourceForm::New) {
                ask(download::kBootloaderQuestion);
            }
        } else if (step.kind == StepKind::Print && !step.picture.empty()) {
            int32_t width = 0;
            int32_t height = 0;
            // A picture whose size cannot be read adds no question; in preflight_job such a
            // picture has already ended the checks. A length of exactly kLongPrintMm is not asked
            // about.
            if (imaging::image_read_size(step.picture.c_str(), width, height) == 0 &&
                imaging::paper_mm(height, step.double_size) > imaging::kLongPrintMm) {
                ask(imaging::long_print_question(imaging::paper_mm(height, step.double_size)));
            }
        }
    }
    return questions;
}

std::string preflight_job(const JobFile& job, const PreflightRun& run) {
    for (const JobStep& step : job.steps) {
        std::string problem = files_problem(step);
        if (problem.empty() && step.kind == StepKind::Inject) {
            problem = inject_problem(step, run);
        }
        if (!problem.empty()) {
            return at_step(job, step, problem);
        }
    }
    if (!run.yes) {
        const std::vector<std::string> questions = job_questions(job, run.frame_size);
        // One question is enough to refuse the run, so the first is quoted even when there are
        // more.
        if (!questions.empty()) {
            return "\"" + questions.front() + "\" needs an answer: give -y to answer Yes";
        }
    }
    // Every job records each printer it takes through in the ledger.
    return ledger_problem(run.ledger);
}

}  // namespace k40::station
