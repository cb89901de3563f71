// k40-device-manager: the window of the K40 Device Manager.
#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "desktop.h"
#include "settings_store.h"
#include "shell/device_manager.h"
#include "shell/message_sink.h"
#include "shell/property_sheet.h"
#include "shell/user_dialogs.h"
#include "startup.h"
#include "station/station_window.h"
#include "version.h"

#if K40_WITH_SIMULATOR
#include "sim_commands.h"
#include "station/simulated_printers.h"
#endif

namespace {

// Parses the arguments and answers --help, --version and a wrong option as text on the standard
// streams, on every system (on Windows Qt would answer in a message box, as the window program
// has no console: an installer's or a script's "--version" would then wait for a click).
void answer_on_standard_streams(QCommandLineParser& parser, const QCoreApplication& app,
                                const QCommandLineOption& help, const QCommandLineOption& version) {
    if (!parser.parse(app.arguments())) {
        std::fprintf(stderr, "%s\n", qPrintable(parser.errorText()));
        std::exit(EXIT_FAILURE);
    }
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        std::exit(EXIT_SUCCESS);
    }
    if (parser.isSet(version)) {
        std::printf("%s %s\n", qPrintable(QCoreApplication::applicationName()),
                    qPrintable(QCoreApplication::applicationVersion()));
        std::exit(EXIT_SUCCESS);
    }
}

#if K40_WITH_SIMULATOR
// --station --simulate N: N, the count of simulated printers (the one argument after the
// options); 0 without both options.
int simulated_printers(const QCommandLineParser& parser, const k40::gui::WindowOptions& options) {
    if (!options.station || !options.simulate) {
        return 0;
    }
    const QStringList given = parser.positionalArguments();
    if (given.isEmpty()) {
        return 4;
    }
    bool number = false;
    const int count = given.front().toInt(&number);
    if (given.size() > 1 || !number || count < 1 || count > k40::gui::kMaxSimulatedPrinters) {
        std::fprintf(stderr,
                     "k40-device-manager: --station --simulate N takes 1 to %d printers, not "
                     "\"%s\".\n",
                     k40::gui::kMaxSimulatedPrinters, qPrintable(given.join(QLatin1Char(' '))));
        std::exit(EXIT_FAILURE);
    }
    return count;
}
#endif

// What the command line asks for: the window's options, and the station's simulated printers.
struct Launch {
    k40::gui::WindowOptions window;
    int simPrinters = 0;  ///< --station --simulate N: the station on N simulated printers
};

Launch parse_options(const QCoreApplication& app) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "The service tool for the K40 receipt printer: firmware download, printing, card "
        "reading, pictures, key injection and port settings."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption port(
        QStringLiteral("port"),
        QStringLiteral("Open DEVICE (COMn or a device path) instead of the stored port."),
        QStringLiteral("DEVICE"));
    parser.addOption(port);
    const QCommandLineOption ledger(
        QStringLiteral("ledger"),
        QStringLiteral(
            "Use the key ledger LEDGER (a file or a PostgreSQL URI or keyword string) for this run "
            "instead of $K40_LEDGER, the stored one or the default file."),
        QStringLiteral("LEDGER"));
    parser.addOption(ledger);
    const QCommandLineOption station(
        QStringLiteral("station"),
        QStringLiteral("Open the station window alone: several printers through one job at once, "
                       "each on its own port. No port is opened by the window itself."));
    parser.addOption(station);
#if K40_WITH_SIMULATOR
    const QCommandLineOption simulate(
        QStringLiteral("simulate"),
        QStringLiteral("Start the built-in simulated printer and use it as the port. Its control "
                       "commands (swipe T1|T2|T3, fault NAME, ...; as k40-printer-sim) are read "
                       "from the standard input. With --station: --simulate N, the station on N "
                       "built-in simulated printers (1 to 64, 4 when N is left out), serial "
                       "numbers SIM-0001, SIM-0002, ..."));
    const QCommandLineOption paper(QStringLiteral("sim-paper"),
                                   QStringLiteral("With --simulate: append printed bytes to FILE."),
                                   QStringLiteral("FILE"));
    const QCommandLineOption swipes(
        QStringLiteral("sim-swipes"),
        QStringLiteral("With --simulate: queue the card swipes of FILE (as k40-printer-sim)."),
        QStringLiteral("FILE"));
    const QCommandLineOption flash(
        QStringLiteral("sim-flash"),
        QStringLiteral(
            "With --simulate: write the simulated flash to FILE when the window closes."),
        QStringLiteral("FILE"));
    parser.addOptions({simulate, paper, swipes, flash});
#endif
    answer_on_standard_streams(parser, app, help, version);
    Launch launch;
    k40::gui::WindowOptions& options = launch.window;
    options.port = parser.value(port);
    options.ledger = parser.value(ledger);
    options.station = parser.isSet(station);
#if K40_WITH_SIMULATOR
    options.simulate = parser.isSet(simulate);
    options.simPaper = parser.value(paper);
    options.simSwipes = parser.value(swipes);
    options.simFlash = parser.value(flash);
    launch.simPrinters = simulated_printers(parser, options);
#endif
    return launch;
}

void name_application() {
    QCoreApplication::setApplicationName(QStringLiteral("k40-device-manager"));
    QCoreApplication::setApplicationVersion(QString::fromStdString(k40::app::version_text()));
}

// --help and --version answer without a display; anything else needs one.
bool asks_only_for_text(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h" || arg == "--help-all" || arg == "--version" ||
            arg == "-v") {
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (asks_only_for_text(argc, argv)) {
        QCoreApplication text(argc, argv);
        name_application();
        k40::app::attach_parent_console();
        parse_options(text);
        return 0;
    }
    if (!k40::app::desktop_available()) {
        std::fprintf(stderr,
                     "k40-device-manager: no display to show the window on (DISPLAY is not "
                     "set).\nRun it on a desktop, or use k40ctl for every job from the command "
                     "line.\n");
        return 1;
    }
    QApplication app(argc, argv);
    name_application();
    // The installed desktop entry: its name and icon for the window on Wayland and in docks.
    QGuiApplication::setDesktopFileName(QStringLiteral("k40-device-manager"));
    const Launch launch = parse_options(app);
    k40::gui::WindowOptions options = launch.window;
#if K40_WITH_SIMULATOR
    if (options.simulate && !options.station) {
        // The simulated printer's control commands come from the standard input; started in the
        // background, the window must not be stopped for reading its terminal.
        options.simCommandFd = k40::sim::standard_command_input();
    }
#endif

    k40::gui::QtUserDialogs dialogs;
    k40::gui::GuiMessageSink sink(dialogs);
    k40::app::SettingsStore store;
    if (options.station) {
        // The settings as the main window reads them (no port opened): the stored frame size,
        // the ledger, the station's name and what the station window remembers.
        k40::app::run_startup(store, false);
        k40::gui::StationSetup setup;
        setup.ledger = options.ledger.toStdString();
        setup.workerProgram = k40::gui::station_worker_program();
#if K40_WITH_SIMULATOR
        k40::gui::SimulatedPrinters printers;
        if (launch.simPrinters > 0) {
            if (const std::string error = printers.start(launch.simPrinters); !error.empty()) {
                std::fprintf(stderr, "k40-device-manager: %s\n", error.c_str());
                return 1;
            }
            setup.ports = printers.ports();
            for (size_t i = 0; i < setup.ports.size(); ++i) {
                setup.serials.push_back({setup.ports[i], k40::gui::SimulatedPrinters::serial(i)});
            }
        }
#endif
        k40::gui::StationWindow window(dialogs, store, setup);
        window.show();
        return QApplication::exec();
    }
    k40::gui::DeviceManager manager(dialogs, store);
    manager.sheet().showAtFullSize();
    manager.start(options);
    return QApplication::exec();
}
