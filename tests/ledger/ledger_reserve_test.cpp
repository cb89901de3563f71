// Reservations on each database: a KSN spent once for a key is refused with who had it, a KSN that
// never reached the line is released, and Next KSN steps past what the ledger has spent.
#include <gtest/gtest.h>

#include "keys/ksn_rules.h"
#include "ledger_ksn.h"
#include "ledger_test_support.h"

namespace k40::test {
namespace {

using namespace k40::ledger;

// An initial KSN: its low 21 bits, the DUKPT transaction counter, are zero. Stepping to the next
// initial KSN adds 0x200000, so ...10E00000 is followed by ...11000000, then ...11200000.
constexpr const char* kKsn = "FFFF9876543210E00000";

// Adds nothing to its base; its own name lets the instantiation at the end run these tests once
// per database. The tests expect record numbers from 1, so each needs a ledger that starts empty.
class LedgerReserve : public LedgerOnBackend {};

TEST_P(LedgerReserve, AnInitialKsnSpentForTheKeyIsRefusedNamingWhenWhereAndSerial) {
    auto ledger = open();
    ASSERT_TRUE(ledger);
    const Reservation first = ledger->reserve(request_for(kKsn, "SN-0001", "bench-1"));
    ASSERT_TRUE(first.status.ok()) << first.status.message;
    ASSERT_TRUE(ledger->complete(first.id, InjectionResult::Accepted).ok());

    // The same device key: only the transaction counter differs, typed in lower case.
    const Reservation again =
        ledger->reserve(request_for("ffff9876543210e00005", "SN-0002", "bench-2"));
    // FFFF9876543210E00005 with its counter cleared is FFFF9876543210E00000 again, so this
    // collides with record 1 although the two texts differ. The refusal carries the earlier record
    // in priorUse, which must be tested before it is dereferenced.
    EXPECT_EQ(again.status.code, kLedgerKsnSpent);
    ASSERT_TRUE(again.priorUse);
    EXPECT_EQ(again.priorUse->serial, "SN-0001");
    const std::string today = utc_now_text().substr(0, 10);
    // The message is matched in pieces because the time of day in it cannot be known beforehand.
    // The KSN typed in lower case is expected back in upper case.
    for (const std::string& part :
         {std::string("FFFF9876543210E00005"), std::string("BDK with check value 08D7B4"),
          std::string("as FFFF9876543210E00000"), " on " + today + " ",
          std::string(" UTC by station bench-1, port /dev/ttyUSB0, for serial number \"SN-0001\""),
          std::string("(ledger record 1, accepted)")}) {
        EXPECT_NE(again.status.message.find(part), std::string::npos)
            << part << " in: " << again.status.message;
    }

    // Another BDK (giving another IPEK), or the BDK's value entered as an IPEK, is another key.
    auto other_key = request_for(kKsn, "SN-0003");
    // Both check values have to change. With 1A2B3C left in ipekKcv the request would still name
    // the initial key already spent at this KSN and be refused.
    other_key.keyKcv = "C0FFEE";
    other_key.ipekKcv = "D1E2F3";
    EXPECT_TRUE(ledger->reserve(other_key).status.ok());
    auto as_ipek = request_for(kKsn, "SN-0004");
    as_ipek.inputType = KeyInputType::Ipek;
    // An IPEK entered directly is its own initial key, so both check values are the same. The
    // input type is part of the key: 08D7B4 as an IPEK does not collide with 08D7B4 as a BDK.
    as_ipek.ipekKcv = as_ipek.keyKcv;
    EXPECT_TRUE(ledger->reserve(as_ipek).status.ok());

    const RecordList all = ledger->list();
    ASSERT_TRUE(all.status.ok());
    ASSERT_EQ(all.records.size(), 3u);  // the refusal wrote nothing
    // Numbers run on without a gap: the refused attempt came between records 1 and 2 and used up
    // no number.
    EXPECT_EQ(all.records[2].record, 3);
}

// One initial key with one initial KSN goes into one printer: the IPEK a BDK gave for a KSN,
// typed as an IPEK with that KSN, is refused, and so is the other way round.
TEST_P(LedgerReserve, OneInitialKeyWithOneKsnWhateverTheInputType) {
    auto ledger = open();
    ASSERT_TRUE(ledger);
    // Builds the request for a key typed as an IPEK; the key entered and the initial key are then
    // one, hence one check value for both.
    const auto as_ipek = [](const std::string& ksn, const std::string& ipek_kcv) {
        ReservationRequest request = request_for(ksn, "SN-IPEK", "bench-2");
        request.inputType = KeyInputType::Ipek;
        request.keyKcv = request.ipekKcv = ipek_kcv;
        return request;
    };
    const std::string later = "FFFF9876543211000000";
    ASSERT_TRUE(ledger->reserve(request_for(kKsn, "SN-BDK")).status.ok());  // IPEK 1A2B3C
    ASSERT_TRUE(ledger->reserve(as_ipek(later, "4D5E6F")).status.ok());

    struct Case {
        ReservationRequest request;
        std::string words;
    };
    // Its counter is 3, so its initial KSN is ...11000000, spent above under an IPEK entry. The
    // BDK 08D7B4 itself has not used that KSN; the collision comes from ipekKcv alone.
    ReservationRequest bdk_later = request_for("FFFF9876543211000003", "SN-BDK-2");
    bdk_later.ipekKcv = "4D5E6F";
    // Each message names the initial key in common and how it was entered the first time. The
    // first case gives its check value in lower case and must still match 1A2B3C.
    const Case cases[] = {
        {as_ipek("FFFF9876543210E00001", "1a2b3c"),
         "already spent for the initial key with check value 1A2B3C (entered as the BDK with "
         "check value 08D7B4): its initial KSN (as FFFF9876543210E00000) was sent"},
        {bdk_later,
         "already spent for the initial key with check value 4D5E6F (entered as the IPEK with "
         "check value 4D5E6F): its initial KSN (as FFFF9876543211000000) was sent"},
    };
    for (const Case& c : cases) {
        const Reservation refused = ledger->reserve(c.request);
        EXPECT_EQ(refused.status.code, kLedgerKsnSpent) << refused.status.message;
        EXPECT_NE(refused.status.message.find(c.words), std::string::npos)
            << refused.status.message;
        EXPECT_NE(refused.status.message.find("Two printers with one KSN under one key hold the "
                                              "same key"),
                  std::string::npos);
    }
    // An IPEK's next KSN steps past the one where a BDK entry gave that IPEK.
    const std::string before = "FFFF9876543210C00000";
    // From ...10C00000 the first candidate is ...10E00000. For 1A2B3C it is spent through the BDK
    // entry, so the answer is ...11000000; for 4D5E6F it is unspent and returned at once.
    EXPECT_EQ(ledger->next_unspent_ksn(KeyInputType::Ipek, "1A2B3C", before).ksn, later);
    EXPECT_EQ(ledger->next_unspent_ksn(KeyInputType::Ipek, "4D5E6F", before).ksn, kKsn);
    EXPECT_EQ(ledger->list().records.size(), 2u);
    EXPECT_TRUE(ledger->check().passed());
}

// The result given to complete() decides whether the KSN stays spent: NotSent frees it, the others
// keep it. Each case reserves, completes, and then tries the same KSN for a second serial number.
TEST_P(LedgerReserve, AKsnThatReachedTheLineStaysSpentWhateverThePrinterAnswered) {
    auto ledger = open();
    ASSERT_TRUE(ledger);
    struct Case {
        InjectionResult result;
        int code;
        bool spent;
    };
    const Case cases[] = {
        {InjectionResult::Accepted, 0, true}, {InjectionResult::Refused, -84, true},
        {InjectionResult::NoReply, -6, true}, {InjectionResult::LineLost, -2, true},
        {InjectionResult::NotSent, 0, false}, {InjectionResult::Reserved, 0, true},
    };
    std::string ksn = kKsn;
    for (const Case& c : cases) {
        const Reservation reservation = ledger->reserve(request_for(ksn));
        ASSERT_TRUE(reservation.status.ok()) << reservation.status.message;
        if (c.result != InjectionResult::Reserved) {  // Reserved: the program stopped here
            ASSERT_TRUE(ledger->complete(reservation.id, c.result, c.code).ok());
        }
        // After NotSent this second attempt succeeds and becomes a record of its own, left open.
        // In the other five cases it is refused, so the six cases leave seven records.
        const Reservation again = ledger->reserve(request_for(ksn, "SN-2"));
        EXPECT_EQ(again.status.code, c.spent ? kLedgerKsnSpent : kLedgerOk)
            << result_text(c.result) << ": " << again.status.message;
        // Without a fresh KSN the next case's first reservation would be refused because of this
        // one.
        ksn = keys::next_ksn_text(ksn);
    }
    // One record per attempt: the released one stays on record as "not sent".
    ListFilter not_sent;
    // Results are filtered by their text. Finding one such record shows that the second attempt on
    // the freed KSN added a record and did not overwrite the released one.
    not_sent.result = "not sent";
    const RecordList released = ledger->list(not_sent);
    ASSERT_EQ(released.records.size(), 1u);
    EXPECT_EQ(released.records[0].resultCode, 0);
    ListFilter refused;
    refused.result = "refused";
    ASSERT_EQ(ledger->list(refused).records.size(), 1u);
    EXPECT_EQ(ledger->list(refused).records[0].resultCode, -84);
}

TEST_P(LedgerReserve, EveryFieldOfARecordReadsBackAsItWasWritten) {
    {
        auto ledger = open();
        ASSERT_TRUE(ledger);
        // Takes number 1, so the record under test is number 2 and a number that did not count up
        // would show.
        ASSERT_TRUE(ledger->reserve(request_for(kKsn, "SN-A")).status.ok());
        // Filled in member order: station, port, serial, KSN, input type, the two check values,
        // version. The check values differ, so swapped fields would show, and the quotes in the
        // serial number must come through unchanged.
        const ReservationRequest request = {
            "bench-7",          "COM3",   "SN-\"7\"", "ffff9876543211000a1f",
            KeyInputType::Ipek, "c0ffee", "5d6e7f",   "1.2.3-rc1"};
        const Reservation reservation = ledger->reserve(request);
        ASSERT_TRUE(reservation.status.ok()) << reservation.status.message;
        ASSERT_TRUE(ledger->complete(reservation.id, InjectionResult::Refused, -84).ok());
    }
    auto ledger = open();  // read back by a new program
    ASSERT_TRUE(ledger);
    const RecordList list = ledger->list();
    ASSERT_TRUE(list.status.ok()) << list.status.message;
    ASSERT_EQ(list.records.size(), 2u);
    const LedgerRecord& record = list.records[1];
    EXPECT_EQ(record.record, 2);
    EXPECT_EQ(record.timeUtc.substr(0, 10), utc_now_text().substr(0, 10));
    EXPECT_EQ(record.timeUtc.size(), 20u);
    EXPECT_EQ(record.station, "bench-7");
    EXPECT_EQ(record.port, "COM3");
    EXPECT_EQ(record.serial, "SN-\"7\"");
    // KSN and check values typed in lower case read back in upper case. The initial KSN is not in
    // the request but derived: clearing the low 21 bits of ...11000A1F leaves ...11000000.
    EXPECT_EQ(record.ksn, "FFFF9876543211000A1F");
    EXPECT_EQ(record.initialKsn, "FFFF9876543211000000");
    EXPECT_EQ(record.inputType, KeyInputType::Ipek);
    EXPECT_EQ(record.keyKcv, "C0FFEE");
    EXPECT_EQ(record.ipekKcv, "5D6E7F");
    EXPECT_EQ(record.result, InjectionResult::Refused);
    EXPECT_EQ(record.resultCode, -84);
    EXPECT_EQ(record.version, "1.2.3-rc1");
}

TEST_P(LedgerReserve, OnlyAnOpenReservationIsCompleted) {
    auto ledger = open();
    ASSERT_TRUE(ledger);
    const Reservation reservation = ledger->reserve(request_for(kKsn));
    ASSERT_TRUE(reservation.status.ok());
    EXPECT_TRUE(ledger->complete(reservation.id, InjectionResult::LineLost, -2).ok());
    // A reservation takes one result. Were a second accepted, NotSent here would free a KSN that
    // had already gone out on the line.
    EXPECT_EQ(ledger->complete(reservation.id, InjectionResult::NotSent).code, kLedgerNotOpen);
    // No record has this id; it gets the same code as a reservation already completed.
    EXPECT_EQ(ledger->complete(reservation.id + 7, InjectionResult::Accepted).code, kLedgerNotOpen);
    EXPECT_EQ(ledger->list().records[0].result, InjectionResult::LineLost);
}

TEST_P(LedgerReserve, MalformedFieldsAreRefusedBeforeAnythingIsWritten) {
    auto ledger = open();
    ASSERT_TRUE(ledger);
    // One fault per request, so that no check hides another: 19 digits instead of 20, a check
    // value that is not hex, and an empty station name.
    auto short_ksn = request_for("FFFF9876543210E0000");
    auto bad_kcv = request_for(kKsn);
    bad_kcv.ipekKcv = "XYZ";
    auto no_station = request_for(kKsn, "SN-1", "");
    for (const auto& request : {short_ksn, bad_kcv, no_station}) {
        EXPECT_EQ(ledger->reserve(request).status.code, kLedgerBadInput);
    }
    ListFilter bad_day;
    // Days are given year first, as in 2001-01-01. Another form is an error, not a filter that
    // matches nothing, which would look like a day without injections.
    bad_day.day = "07.03.2025";
    EXPECT_EQ(ledger->list(bad_day).status.code, kLedgerBadInput);
    EXPECT_TRUE(ledger->list().records.empty());
}

TEST_P(LedgerReserve, NextKsnStepsPastTheKsnsSpentForThatKeyOnly) {
    auto ledger = open();
    ASSERT_TRUE(ledger);
    const std::string n1 = "FFFF9876543211000000";
    const std::string n2 = "FFFF9876543211200000";
    const std::string n3 = "FFFF9876543211400000";
    ASSERT_EQ(keys::next_ksn_text(kKsn), n1);
    ASSERT_TRUE(ledger->reserve(request_for(n1)).status.ok());
    // Spends n2 although the counter is 7, since use is counted by initial KSN. n3 is then
    // reserved and released, which leaves it free again.
    ASSERT_TRUE(ledger->reserve(request_for("FFFF9876543211200007")).status.ok());
    const Reservation released = ledger->reserve(request_for(n3));
    ASSERT_TRUE(ledger->complete(released.id, InjectionResult::NotSent).ok());

    // The search from kKsn passes n1 and n2, both spent, and stops at n3. The check value in lower
    // case still finds the records of 08D7B4.
    NextKsn next = ledger->next_unspent_ksn(KeyInputType::Bdk, "08d7b4", kKsn);
    ASSERT_TRUE(next.status.ok()) << next.status.message;
    EXPECT_EQ(next.ksn, n3);
    // Neither C0FFEE nor an IPEK with check value 08D7B4 has spent anything here, so for both the
    // first step, n1, is the answer.
    EXPECT_EQ(ledger->next_unspent_ksn(KeyInputType::Bdk, "C0FFEE", kKsn).ksn, n1);
    EXPECT_EQ(ledger->next_unspent_ksn(KeyInputType::Ipek, "08D7B4", kKsn).ksn, n1);
    // The search begins after the KSN it is given: from n2 the answer is n3.
    EXPECT_EQ(ledger->next_unspent_ksn(KeyInputType::Bdk, "08D7B4", n2).ksn, n3);

    // The starting KSN must itself be an initial one; a counter of 1 is refused with the message
    // of the KSN rules.
    next = ledger->next_unspent_ksn(KeyInputType::Bdk, "08D7B4", "FFFF9876543210E00001");
    EXPECT_EQ(next.status.code, kLedgerBadInput);
    EXPECT_EQ(next.status.message, keys::kKsnFormatMessage);
}

TEST_P(LedgerReserve, ListFiltersByDayKsnSerialAndResultAndRecordsOutliveTheProgram) {
    {
        auto ledger = open();
        ASSERT_TRUE(ledger);
        // Leaves three records to tell apart: 1 accepted for SN-A, 2 without a reply for SN-B, 3
        // still reserved for SN-A.
        const Reservation a = ledger->reserve(request_for(kKsn, "SN-A"));
        ASSERT_TRUE(ledger->complete(a.id, InjectionResult::Accepted).ok());
        const Reservation b = ledger->reserve(request_for("FFFF9876543211000000", "SN-B"));
        ASSERT_TRUE(ledger->complete(b.id, InjectionResult::NoReply, -6).ok());
        ASSERT_TRUE(ledger->reserve(request_for("FFFF9876543211200000", "SN-A")).status.ok());
    }
    auto ledger = open();  // a new program on the same ledger
    ASSERT_TRUE(ledger);
    const std::string today = utc_now_text().substr(0, 10);
    struct Case {
        ListFilter filter;
        std::vector<int64_t> records;
    };
    // The filter's members are day, KSN, serial and result. An empty one does not filter, and
    // those given must all hold: SN-A with "reserved" finds 3 but not 1. ...11000A1F finds record
    // 2, spent as ...11000000, because the match is by initial KSN.
    const Case cases[] = {
        {{}, {1, 2, 3}},
        {{today, "", "", ""}, {1, 2, 3}},
        {{"2001-01-01", "", "", ""}, {}},
        {{"", "FFFF9876543211000A1F", "", ""}, {2}},
        {{"", "", "SN-A", ""}, {1, 3}},
        {{"", "", "", "no reply"}, {2}},
        {{"", "", "SN-A", "reserved"}, {3}},
    };
    for (const Case& c : cases) {
        const RecordList list = ledger->list(c.filter);
        ASSERT_TRUE(list.status.ok()) << list.status.message;
        std::vector<int64_t> numbers;
        for (const LedgerRecord& record : list.records) {
            numbers.push_back(record.record);
        }
        EXPECT_EQ(numbers, c.records) << c.filter.day << "|" << c.filter.ksn << "|"
                                      << c.filter.serial << "|" << c.filter.result;
    }
    const LedgerCheck check = ledger->check();
    EXPECT_TRUE(check.passed()) << check_report(check);
    EXPECT_EQ(check.records, 3);
    // An open reservation is a note and not a problem, which is why check() passes above.
    ASSERT_EQ(check.notes.size(), 1u);  // record 3 never got a result
    EXPECT_NE(check.notes[0].find("Record 3"), std::string::npos);
}

// Runs each test above once per database, with backend_name supplying the ending of the test's
// name.
INSTANTIATE_TEST_SUITE_P(Databases, LedgerReserve,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres), backend_name);

}  // namespace
}  // namespace k40::test
