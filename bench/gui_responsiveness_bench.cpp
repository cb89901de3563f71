// How the window answers while it waits for the printer: the longest gap between two turns of
// its event loop during a print of 9999 bytes and during a 256 KiB firmware download, both
// against the simulated printer paced at 115200 baud, offscreen. Goal: no gap over 50 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "pages/firmware_loader_page.h"
#include "pages/print_demo_page.h"
#include "settings_store.h"
#include "shell/answering_dialogs.h"
#include "shell/device_manager.h"
#include "shell/property_sheet.h"
#include "window_bench_support.h"

namespace {

using namespace k40::gui;

using k40::bench::LoopGaps;

// Member order matters: manager is built from dialogs and store, so both must be declared before
// it and are destroyed after it. The temporary folder comes first, so it outlives everything that
// may use files in it.
struct Window {
    QTemporaryDir folder;
    AnsweringDialogs dialogs;
    k40::app::SettingsStore store;
    DeviceManager manager{dialogs, store};

    // The members are already constructed when this body runs, so the variable is set after store
    // and manager exist but before start() is called.
    Window() {
        ::setenv("K40_CONFIG_DIR", qPrintable(folder.filePath(QStringLiteral("config"))), 1);
        WindowOptions options;
        options.simulate = true;
        options.simPaceBaud = 115200;
        manager.sheet().show();
        manager.start(options);
    }
};

void report(benchmark::State& state, const LoopGaps& gaps) {
    state.counters["longest_gap_ms"] = gaps.longestMs();
    state.counters["loop_turns"] = static_cast<double>(gaps.turns());
    // The limit is inclusive: a longest gap of exactly 50.0 ms still counts as met.
    state.counters["goal_met"] = gaps.longestMs() <= 50.0 ? 1 : 0;
}

void BM_WindowDuringPrint9999(benchmark::State& state) {
    Window window;
    PrintDemoPage& page = window.manager.printPage();
    window.manager.sheet().tabs()->setCurrentIndex(1);
    page.row(0).data->setPlainText(QString(9999, QLatin1Char('A')));
    LoopGaps gaps;
    for (auto _ : state) {
        gaps.start();
        // The click blocks for the whole print, so the event loop has to turn inside this call for
        // the gaps to be measured.
        page.printButton()->click();  // returns when the print has ended
        gaps.stop();
    }
    report(state, gaps);
}

void BM_WindowDuringDownload256K(benchmark::State& state) {
    Window window;
    FirmwareLoaderPage& page = window.manager.downloadPage();
    const QString path = window.folder.filePath(QStringLiteral("K40.app"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(256 * 1024, '\x5A')) < 0) {
        state.SkipWithError("cannot write the image file");
        return;
    }
    // Closing flushes QFile's buffer, so the whole image is on disk before the page is given its
    // path.
    file.close();
    page.addFiles({path});
    LoopGaps gaps;
    for (auto _ : state) {
        gaps.start();
        page.downloadButton()->click();
        // The click can return while the download is still running, so events are processed here
        // until the page reports its end; only then is the measurement stopped.
        while (page.downloadRunning()) {
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        gaps.stop();
    }
    report(state, gaps);
}

// Waiting for the printer uses little CPU time, so wall-clock time is reported. The fixed
// iteration counts keep the library from repeating these slow runs.
BENCHMARK(BM_WindowDuringPrint9999)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WindowDuringDownload256K)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Qt needs a QApplication before any widget is built and no benchmark here creates one, so it must
// exist by the time this call runs them.
int main(int argc, char** argv) {
    return k40::bench::run_window_benchmarks(argc, argv);
}
