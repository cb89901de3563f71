// How the window answers while the IMG_CMD page reads a 200 MB picture (384 x 4,369,066 dots,
// 1 bit a pixel), and the memory it takes: the longest gap between two turns of the event loop
// during Refresh Command, while the text and the preview are scrolled to their ends and while
// the picture prints on the simulated printer (Print, the long print's question answered Yes,
// stopped after a few seconds), and the process's peak memory. Goals: no gap over 100 ms; peak
// below 1.5 times the file size plus 100 MB. The picture is written to a temporary folder first
// (not measured).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include "pages/img_cmd_page.h"
#include "pictures.h"
#include "settings_store.h"
#include "shell/answering_dialogs.h"
#include "shell/device_manager.h"
#include "shell/property_sheet.h"
#include "widgets/command_text_view.h"
#include "widgets/paper_preview.h"
#include "window_bench_support.h"

namespace {

using namespace k40::gui;

constexpr int32_t kRows = 4369066;
constexpr int32_t kStride = 48;  // 384 dots at 1 bit, already whole 32-bit words

using k40::bench::LoopGaps;

// Stripes a byte wide, shifting every row, written a megabyte at a time.
bool write_picture(const QString& path, int64_t& size) {
    const std::string header =
        k40::test::indexed_bmp_header(384, kRows, kStride, 1, 0xFFFFFF, 0x000000);  // 1: black
    size = static_cast<int64_t>(header.size()) + int64_t{kStride} * kRows;
    std::ofstream out(path.toStdString(), std::ios::binary | std::ios::trunc);
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    std::string block;
    for (int32_t row = 0; row < kRows; ++row) {
        block.append(static_cast<size_t>(kStride), '\0');
        block[block.size() - kStride + static_cast<size_t>(row % kStride)] = '\xFF';
        if (block.size() >= (1 << 20) || row == kRows - 1) {
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
            block.clear();
        }
    }
    return static_cast<bool>(out);
}

void BM_ImageCommandPage200MB(benchmark::State& state) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("tall.bmp"));
    int64_t size = 0;
    if (!write_picture(path, size)) {
        state.SkipWithError("cannot write the picture");
        return;
    }
    ::setenv("K40_CONFIG_DIR", qPrintable(folder.filePath(QStringLiteral("config"))), 1);
    AnsweringDialogs dialogs;
    k40::app::SettingsStore store;
    DeviceManager manager{dialogs, store};
    WindowOptions options;
    options.simulate = true;
    manager.sheet().show();
    manager.start(options);
    ImgCmdPage& page = manager.imageCommandPage();
    manager.sheet().tabs()->setCurrentWidget(&page);
    page.fileNameEdit()->setText(path);
    LoopGaps reading;
    LoopGaps scrolling;
    LoopGaps printing;
    bool stopped = false;
    double waitSeconds = -1;  // the wait line's figure when Stop is pressed
    for (auto _ : state) {
        reading.start();
        page.refreshButton()->click();  // returns when the picture has been read
        reading.stop();
        // Both views scrolled to their ends and drawn there.
        scrolling.start();
        page.commandText()->scrollToBottom();
        QApplication::processEvents();
        auto* area = qobject_cast<QScrollArea*>(page.preview()->parentWidget()->parentWidget());
        if (area != nullptr) {
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        }
        QApplication::processEvents();
        scrolling.stop();
        // Print, stopped from its progress box once it has run for 3 s.
        QElapsedTimer running;
        QTimer stop;
        QObject::connect(&stop, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
            if (box == nullptr || stopped || running.elapsed() < 3000) {
                return;
            }
            const QString wait = page.waitLine()->text();  // "... about N s left." or "N min"
            const QStringList words = wait.split(QLatin1Char(' '));
            const qsizetype about = words.indexOf(QStringLiteral("about"));
            if (about >= 0 && about + 2 < words.size()) {
                waitSeconds = words[about + 1].toDouble() *
                              (words[about + 2] == QStringLiteral("min") ? 60 : 1);
            }
            const QList<QPushButton*> buttons = box->findChildren<QPushButton*>();
            if (!buttons.isEmpty()) {
                buttons.first()->click();  // "Stop"
                stopped = true;
            }
        });
        printing.start();
        running.start();
        stop.start(50);
        page.printButton()->click();  // returns when the print has ended
        stop.stop();
        printing.stop();
    }
    const double gap = std::max({reading.longestMs(), scrolling.longestMs(), printing.longestMs()});
    const double peak = static_cast<double>(k40::test::peak_memory());
    const double goal = 1.5 * static_cast<double>(size) + 100.0 * (1 << 20);
    state.counters["file_MB"] = static_cast<double>(size) / (1 << 20);
    state.counters["longest_gap_ms"] = gap;
    state.counters["gap_reading_ms"] = reading.longestMs();
    state.counters["gap_scrolling_ms"] = scrolling.longestMs();
    state.counters["gap_printing_ms"] = printing.longestMs();
    state.counters["print_stopped"] = stopped ? 1 : 0;
    state.counters["print_wait_s"] = waitSeconds;
    state.counters["peak_MB"] = peak / (1 << 20);
    state.counters["peak_goal_MB"] = goal / (1 << 20);
    state.counters["lines"] = page.commandText()->lineCount();
    state.counters["goal_met"] = gap <= 100.0 && peak < goal ? 1 : 0;
}

BENCHMARK(BM_ImageCommandPage200MB)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return k40::bench::run_window_benchmarks(argc, argv);
}
