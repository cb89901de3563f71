// k40ctl msr read: the card reading loop of the MSR Demo page on the command line.
#include <atomic>
#include <charconv>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include "commands.h"
#include "exit_codes.h"
#include "json_text.h"
#include "msr/msr_thread.h"

namespace k40::cli {
namespace {

// While cards are read: on a terminal, one line redrawn in place with the seconds the current
// cycle may still wait for a swipe; and Ctrl-C, which closes the port so that the wait ends at
// once instead of after up to 57 s.
class ReadWatch {
  public:
    ReadWatch(const msr::MsrDisplay& display, bool show)
        : display_(display), show_(show), thread_([this] { run(); }) {}
    ~ReadWatch() {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
        clearLine();
    }
    ReadWatch(const ReadWatch&) = delete;
    ReadWatch& operator=(const ReadWatch&) = delete;

    void cycleStarts() { inCycle_ = true; }
    /// @return true when Ctrl-C cut the cycle short (it closed the port meanwhile).
    bool cycleEnded() {
        inCycle_ = false;
        return cut_.load();
    }
    /// Takes the countdown off the terminal before other output.
    void clearLine() {
        const std::lock_guard<std::mutex> hold(lock_);
        if (!shown_.empty()) {
            std::cerr << "\r\033[K" << std::flush;
            shown_.clear();
        }
    }

  private:
    void run() {
        std::unique_lock<std::mutex> hold(lock_);
        while (!stop_) {
            if (interrupted && inCycle_ && !cut_) {
                cut_ = true;
                serial::com_close(serial::sharedPort.load());
            }
            if (show_ && inCycle_ && !cut_) {
                const int32_t left =
                    msr::cycle_seconds_left(display_.snapshot(), std::chrono::steady_clock::now());
                const std::string line = "Swipe a card (" + std::to_string(left) + " s left)";
                if (line != shown_) {
                    std::cerr << "\r\033[K" << line << std::flush;
                    shown_ = line;
                }
            }
            wake_.wait_for(hold, std::chrono::milliseconds(100));
        }
    }

    const msr::MsrDisplay& display_;
    const bool show_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::string shown_;  // the countdown on the terminal, or ""
    std::atomic<bool> inCycle_{false};
    std::atomic<bool> cut_{false};
    std::thread thread_;  // last: starts once the members above exist
};

// Prints each cycle that returned card data; the loop itself is the window's.
class PrintingTarget : public msr::MsrRefreshTarget {
  public:
    PrintingTarget(msr::MsrDisplay& display, bool json, int32_t count)
        : display_(display), json_(json), count_(count) {}
    void postRefresh() override {}

    // Called after each cycle with its result.
    void cycleDone(int32_t result, msr::MsrThreadParams& params, ReadWatch& watch) {
        const auto shown = display_.snapshot();
        if (result == 0) {
            watch.clearLine();
            print_tracks(shown);
        }
        if (interrupted || (count_ > 0 && shown.stats.requests >= count_)) {
            params.stop = 1;
        }
    }

  private:
    void print_tracks(const msr::MsrDisplay::Snapshot& shown) const {
        if (json_) {
            std::cout << "{\"track1\":" << app::json_string(shown.track1Text)
                      << ",\"track2\":" << app::json_string(shown.track2Text)
                      << ",\"track3\":" << app::json_string(shown.track3Text) << "}\n";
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

// Runs the window's card loop. A cycle that Ctrl-C cut short is not counted: it did not end by
// itself, and its failure is not the printer's.
msr::MsrStatistics run_cycles(msr::MsrDisplay& display, int32_t count, bool json, bool show) {
    PrintingTarget target(display, json, count);
    msr::MsrThreadParams params;
    params.display = &display;
    params.target = &target;
    params.running = true;
    ReadWatch watch(display, show);
    msr::MsrStatistics counted;
    while (params.stop.load() == 0 && !interrupted) {
        watch.cycleStarts();
        const int32_t cycle = msr::msr_cycle(params);
        if (watch.cycleEnded() && cycle != 0) {
            break;
        }
        counted = display.snapshot().stats;
        target.cycleDone(cycle, params, watch);
        msr::after_cycle(params, cycle);
    }
    params.running = false;
    return counted;
}

int read_cards(Context& context, int32_t count, bool json) {
    const int opened = context.openPort();
    if (opened != kExitOk) {
        return opened;
    }
    install_interrupt_handler();
    msr::MsrDisplay display;
    const msr::MsrStatistics stats =
        run_cycles(display, count, json, stderr_is_terminal() && !context.options.quiet);
    print_statistics(stats, json);
    if (const std::string lost = display.snapshot().lineLost; !lost.empty()) {
        Context::complain(serial::line_lost_text(lost));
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
        "Read card swipes in a loop (until N cycles or Ctrl-C); print each read's three tracks, "
        "then the eight counters");
    auto count = std::make_shared<int32_t>(0);
    auto json = std::make_shared<bool>(false);
    read->add_option("--count", *count, "Stop after N cycles (default: until Ctrl-C)")
        ->check(count_range());
    read->add_flag("--json", *json, "One JSON object per read, and the counters as JSON");
    read->footer(
        "A cycle without a swipe lasts up to 57 seconds (the printer waits 50 s for a card); on a\n"
        "terminal \"Swipe a card (N s left)\" counts them down. Ctrl-C ends the read at once.\n"
        "Exit status 1 when the printer answered no cycle; 4 after Ctrl-C.\n"
        "Examples:\n  k40ctl -p /dev/ttyUSB0 msr read --count 5\n"
        "  k40ctl --simulate msr read --count 1");
    read->callback(
        [&context, &result, count, json] { result.code = read_cards(context, *count, *json); });
}

}  // namespace k40::cli
