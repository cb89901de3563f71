// A station in a separate process, for the tests of several programs on one ledger:
//   ledger_helper reserve LOCATION COUNT STATION START_KSN KEY_KCV
//       reserves COUNT KSNs for the BDK of KEY_KCV, each the next unspent one after the last,
//       prints each KSN once it is held and records it as accepted;
//   ledger_helper open LOCATION
//       opens the ledger and reserves one KSN.
// Exit status 0, or the ledger's failure code without its sign (the message on stderr).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "key_ledger.h"

namespace {

using namespace k40::ledger;

int failed(const LedgerStatus& status) {
    std::fprintf(stderr, "%s\n", status.message.c_str());
    return -status.code;
}

void print_line(const std::string& line) {
    const std::string text = line + "\n";
    // One write per line straight to the descriptor: a process killed at any moment leaves only
    // whole lines behind.
    if (write(STDOUT_FILENO, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        std::exit(70);
    }
}

int reserve_many(KeyLedger& ledger, long count, const std::string& station, std::string ksn,
                 const std::string& kcv) {
    for (long done = 0; done < count;) {
        const NextKsn next = ledger.next_unspent_ksn(KeyInputType::Bdk, kcv, ksn);
        if (!next.status.ok()) {
            return failed(next.status);
        }
        ksn = next.ksn;
        ReservationRequest request{station,
                                   "/dev/ttyUSB0",
                                   "SN-" + station + "-" + std::to_string(done),
                                   ksn,
                                   KeyInputType::Bdk,
                                   kcv,
                                   "0A1B2C",
                                   "test"};
        const Reservation reservation = ledger.reserve(request);
        if (reservation.status.code == kLedgerKsnSpent) {
            continue;  // another station took it between the two steps: take the next one
        }
        if (!reservation.status.ok()) {
            return failed(reservation.status);
        }
        print_line(ksn);
        if (const LedgerStatus status = ledger.complete(reservation.id, InjectionResult::Accepted);
            !status.ok()) {
            return failed(status);
        }
        ++done;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (!((command == "reserve" && argc == 7) || (command == "open" && argc == 3))) {
        std::fprintf(stderr,
                     "usage: ledger_helper reserve LOCATION COUNT STATION KSN KCV\n"
                     "       ledger_helper open LOCATION\n");
        return 64;
    }
    // "reserve" plays a station's first use of a ledger, which may make it; "open" one that
    // exists.
    OpenedLedger opened = open_ledger(
        argv[2], command == "reserve" ? LedgerOpening::Create : LedgerOpening::Existing);
    if (!opened.status.ok()) {
        return failed(opened.status);
    }
    if (command == "open") {
        const Reservation reservation =
            opened.ledger->reserve({"helper", "/dev/ttyS0", "SN", "FFFF9876543210E00000",
                                    KeyInputType::Bdk, "AAAAAA", "BBBBBB", "test"});
        return reservation.status.ok() ? 0 : failed(reservation.status);
    }
    return reserve_many(*opened.ledger, std::atol(argv[3]), argv[4], argv[5], argv[6]);
}
