// k40ctl msr read: the card reading loop of the MSR Demo page on the command line.
#include <charconv>
#include <climits>
#include <iostream>
#include <sstream>

#include "commands.h"
#include "exit_codes.h"
#include "json_text.h"
#include "msr/msr_thread.h"

namespace k40::cli {
namespace {

// Prints each cycle that returned card data; the loop itself is the window's.
class PrintingTarget : public msr::MsrRefreshTarget {
  public:
    PrintingTarget(msr::MsrDisplay& display, bool json, int32_t count)
        : display_(display), json_(json), count_(count) {}
    void postRefresh() override {}

    // Called after each cycle with its result.
    void cycleDone(int32_t result, msr::MsrThreadParams& params) {
        const auto shown = display_.snapshot();
        if (result == 0) {
            print_tracks(shown);
        }
        if (interrupted || (count_ > 0 && shown.stats.requests >= count_)) {
            params.stop = 1;
        }
    }

  private:
    void print_tracks(const msr::MsrDisplay::Snapshot& shown) const {
        if (json_) {
            std::cout << "{\"track1\":" << json_string(shown.track1Text)
                      << ",\"track2\":" << json_string(shown.track2Text)
                      << ",\"track3\":" << json_string(shown.track3Text) << "}\n";
        } else {
            std::cout << "Track 1: " << shown.track1Text << "\nTrack 2: " << shown.track2Text
                      << "\nTrack 3: " << shown.track3Text << "\n\n";
        }
        std::cout.flush();
    }

    msr::MsrDisplay& display_;
    bool json_;
    int32_t count_;
};

void print_statistics(const msr::MsrStatistics& s, bool json) {
    if (json) {
        std::cout << "{\"requests\":" << s.requests << ",\"acknowledged\":" << s.acknowledged
                  << ",\"threeTracks\":" << s.threeTracks << ",\"twoTracks\":" << s.twoTracks
                  << ",\"oneTrack\":" << s.oneTrack << ",\"failures\":" << s.failures
                  << ",\"decodeErrors\":" << s.decodeErrors << ",\"noResponse\":" << s.noResponse
                  << "}\n";
        return;
    }
    const std::pair<const char*, int32_t> rows[] = {
        {"Number of requests for MSR card data:", s.requests},
        {"Number of acknowledged card swipes:", s.acknowledged},
        {"3 Tracks:", s.threeTracks},
        {"2 Tracks:", s.twoTracks},
        {"1 Track:", s.oneTrack},
        {"0 Tracks:", s.failures},
        {"Timeouts:", s.decodeErrors},
        {"Not Respond Times:", s.noResponse},
    };
    for (const auto& [caption, value] : rows) {
        std::cout << caption << " " << value << "\n";
    }
}

// The --count check, said in words: a whole number of cycles from 1 on.
CLI::Validator count_range() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            int32_t number = 0;
            const char* end = text.data() + text.size();
            const auto [stop, error] = std::from_chars(text.data(), end, number);
            if (text.empty() || error != std::errc() || stop != end || number < 1) {
                return "\"" + text +
                       "\" is not a number of cycles; give a whole number from 1 to " +
                       std::to_string(INT32_MAX);
            }
            return "";
        },
        "1 to 2147483647");
}

int read_cards(Context& context, int32_t count, bool json) {
    const int opened = context.openPort();
    if (opened != kExitOk) {
        return opened;
    }
    install_interrupt_handler();
    msr::MsrDisplay display;
    PrintingTarget target(display, json, count);
    msr::MsrThreadParams params;
    params.display = &display;
    params.target = &target;
    params.running = true;
    while (params.stop.load() == 0 && !interrupted) {
        const int32_t cycle = msr::msr_cycle(params);
        target.cycleDone(cycle, params);
        msr::after_cycle(params, cycle);
    }
    params.running = false;
    const msr::MsrDisplay::Snapshot shown = display.snapshot();
    const msr::MsrStatistics& stats = shown.stats;
    print_statistics(stats, json);
    if (!shown.lineLost.empty()) {
        Context::complain(serial::line_lost_text(shown.lineLost));
        return kExitLineLost;
    }
    // A run in which the printer never answered is a failure, also when Ctrl-C ended it.
    if (stats.requests > 0 && stats.noResponse == stats.requests) {
        Context::complain("the printer did not answer");
        return kExitPrinter;
    }
    return interrupted ? kExitCancelled : kExitOk;
}

}  // namespace

void add_msr_command(CLI::App& app, Context& context, CommandResult& result) {
    auto* msr = app.add_subcommand("msr", "Card reader");
    msr->require_subcommand(1);
    msr->footer("Example:\n  k40ctl -p /dev/ttyUSB0 msr read --count 10");
    auto* read = msr->add_subcommand(
        "read",
        "Read card swipes in a loop (until N cycles or Ctrl-C, which ends after the current "
        "cycle); print each read's three tracks, then the eight counters");
    auto count = std::make_shared<int32_t>(0);
    auto json = std::make_shared<bool>(false);
    read->add_option("--count", *count, "Stop after N cycles (default: until Ctrl-C)")
        ->check(count_range());
    read->add_flag("--json", *json, "One JSON object per read, and the counters as JSON");
    read->footer(
        "A cycle without a swipe lasts up to 57 seconds (the printer waits 50 s for a card).\n"
        "Exit status 1 when the printer answered no cycle; 4 after Ctrl-C.\n"
        "Examples:\n  k40ctl -p /dev/ttyUSB0 msr read --count 5\n"
        "  k40ctl --simulate msr read --count 1");
    read->callback(
        [&context, &result, count, json] { result.code = read_cards(context, *count, *json); });
}

}  // namespace k40::cli
