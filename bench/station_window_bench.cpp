// How the station window answers while 64 printers run: the longest gap between two ticks of a
// 5 ms timer on its event loop (which otherwise sleeps, as in use) while a job (a 64 KiB firmware,
// then a text print) runs on 64 simulated printers paced at 115200 baud, each served by its own
// k40ctl worker, offscreen: 64 tiles take the events as they stream in. Goal: no gap over 50 ms
// while they stream in (streaming_gap_ms, from Start's return to the run's end); longest_gap_ms
// counts Start too (its tiles, 64 workers starting at once).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "key_ledger.h"
#include "printer_sim.h"
#include "settings_store.h"
#include "shell/answering_dialogs.h"
#include "station/station_window.h"
#include "window_bench_support.h"

namespace {

using namespace k40::gui;

using k40::bench::LoopGaps;

constexpr int kPrinters = 64;
constexpr int kFirmwareBytes = 64 * 1024;
constexpr int kTickMs = 5;

// The files of one run: settings, log, ledger and the job with its firmware.
struct StationFiles {
    QTemporaryDir folder;
    QString job;

    StationFiles() {
        ::setenv("K40_CONFIG_DIR", qPrintable(folder.filePath(QStringLiteral("config"))), 1);
        ::setenv("K40_LOG_DIR", qPrintable(folder.filePath(QStringLiteral("Log"))), 1);
        const QString ledgerFile = folder.filePath(QStringLiteral("ledger.sqlite3"));
        ::setenv("K40_LEDGER", qPrintable(ledgerFile), 1);
        k40::ledger::open_ledger(ledgerFile.toStdString(), k40::ledger::LedgerOpening::Create);
        QFile firmware(folder.filePath(QStringLiteral("fw.app")));
        if (firmware.open(QIODevice::WriteOnly)) {
            firmware.write(QByteArray(kFirmwareBytes, '\x5A'));
        }
        job = folder.filePath(QStringLiteral("job.toml"));
        QFile file(job);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(
                "[[step]]\ndownload = [\"fw.app\"]\n\n"
                "[[step]]\nprint = { text = \"Station test\\n\" }\n");
        }
    }
};

void BM_StationWindowWhile64PrintersRun(benchmark::State& state) {
    for (auto _ : state) {
        StationFiles files;
        std::vector<std::unique_ptr<k40::sim::PrinterSim>> printers;
        AnsweringDialogs dialogs;
        k40::app::SettingsStore store;
        StationSetup setup;
        setup.workerProgram = K40CTL_PROGRAM;
        setup.devDir = files.folder.filePath(QStringLiteral("dev"));  // only the printers below
        setup.sysfsTtyDir = files.folder.filePath(QStringLiteral("sys"));
        for (int i = 0; i < kPrinters; ++i) {
            k40::sim::SimOptions options;
            options.paceBaud = 115200;
            auto printer = std::make_unique<k40::sim::PrinterSim>(options);
            std::string error;
            if (!printer->start(error)) {
                state.SkipWithError(error.c_str());
                return;
            }
            // Each printer's serial number given, as --simulate gives them: none is asked for.
            setup.ports.push_back(printer->devicePath());
            setup.serials.push_back({printer->devicePath(), "SN-" + std::to_string(i + 1)});
            printers.push_back(std::move(printer));
        }
        StationWindow window(dialogs, store, setup);
        window.show();
        window.chooseJob(files.job);

        // Ticks every 5 ms: the window sleeps between events, as it does in use.
        LoopGaps gaps(kTickMs);
        LoopGaps streaming(kTickMs);
        gaps.start();
        QElapsedTimer clock;
        clock.start();
        window.startButton()->click();
        const double startMs = static_cast<double>(clock.elapsed());
        streaming.start();
        while (window.running() && clock.elapsed() < 600000) {
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        gaps.stop();
        streaming.stop();
        state.counters["longest_gap_ms"] = gaps.longestMs();
        state.counters["streaming_gap_ms"] = streaming.longestMs();
        state.counters["start_ms"] = startMs;
        state.counters["loop_turns"] = static_cast<double>(gaps.turns());
        state.counters["run_s"] = static_cast<double>(clock.elapsed()) / 1000.0;
    }
}
BENCHMARK(BM_StationWindowWhile64PrintersRun)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    return k40::bench::run_window_benchmarks(argc, argv);
}
