// Printer records and the operator on each database: every printer a station took through its job
// is read back as it was written (its firmware files with their digests, in order), chosen by the
// day its job ended and by serial number; malformed records are refused naming the field, and
// nothing is written then.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "ledger_ksn.h"
#include "ledger_test_support.h"

namespace k40::test {
namespace {

using namespace k40::ledger;

const std::string kDigestA(64, 'a');
const std::string kDigestB = "0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789ABCDEF";

PrinterRecordRequest printer(const std::string& serial, const std::string& ended) {
    PrinterRecordRequest request;
    request.station = "bench-1";
    request.port = "/dev/ttyUSB0";
    request.serial = serial;
    request.operatorName = "Zoë Ng";
    request.startedUtc = "2026-12-18T09:40:00Z";
    request.endedUtc = ended;
    request.firmware = {{"fw.app", kDigestA}, {"fonts 2.fon", kDigestB}};
    request.ksn = "ffff9876543210e00000";
    request.ipekKcv = "af8c07";
    request.result = "passed";
    request.version = "1.2.0";
    return request;
}

/// The filter of @p day and @p serial ("" for any).
ListFilter chosen(const std::string& day, const std::string& serial) {
    ListFilter filter;
    filter.day = day;
    filter.serial = serial;
    return filter;
}

class LedgerPrinters : public LedgerOnBackend {};

TEST_P(LedgerPrinters, PrintersReadBackAsWrittenChosenByEndDayAndSerial) {
    auto ledger = open();
    ASSERT_TRUE(ledger);
    PrinterRecordRequest download_only = printer("SN-2", "2026-12-18T09:41:07Z");
    download_only.firmware = {{"fw.app", kDigestA}};
    download_only.ksn = download_only.ipekKcv = "";
    download_only.result = "failed";
    download_only.reason = "The printer did not answer; the download stopped at block 3.";
    PrinterRecordRequest next_day = printer("SN-1", "2026-12-19T00:00:01Z");
    next_day.firmware.clear();
    next_day.result = "stopped";
    for (const PrinterRecordRequest& request :
         {printer("SN-1", "2026-12-18T09:41:02Z"), download_only, next_day}) {
        const PrinterRecordWrite written = ledger->record_printer(request);
        ASSERT_TRUE(written.status.ok()) << written.status.message;
    }
    // An injection beside them keeps its own numbers and its operator.
    ReservationRequest injection = request_for("FFFF9876543210E00000");
    injection.operatorName = "Zoë Ng";
    ASSERT_EQ(ledger->reserve(injection).id, 1);

    const PrinterList all = ledger->list_printers();
    ASSERT_TRUE(all.status.ok()) << all.status.message;
    ASSERT_EQ(all.records.size(), 3u);
    const PrinterRecord& first = all.records[0];
    EXPECT_EQ(first.record, 1);
    EXPECT_EQ(first.timeUtc.substr(0, 10), utc_now_text().substr(0, 10));
    EXPECT_EQ(first.station, "bench-1");
    EXPECT_EQ(first.port, "/dev/ttyUSB0");
    EXPECT_EQ(first.serial, "SN-1");
    EXPECT_EQ(first.operatorName, "Zoë Ng");
    EXPECT_EQ(first.startedUtc, "2026-12-18T09:40:00Z");
    EXPECT_EQ(first.endedUtc, "2026-12-18T09:41:02Z");
    const std::vector<FirmwareFile> files{
        {"fw.app", kDigestA},
        {"fonts 2.fon", "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"}};
    EXPECT_EQ(first.firmware, files);
    EXPECT_EQ(first.ksn, "FFFF9876543210E00000");
    EXPECT_EQ(first.ipekKcv, "AF8C07");
    EXPECT_EQ(first.result, "passed");
    EXPECT_EQ(first.version, "1.2.0");
    EXPECT_EQ(all.records[1].record, 2);
    EXPECT_EQ(all.records[1].reason, download_only.reason);
    EXPECT_TRUE(all.records[1].ksn.empty());
    EXPECT_TRUE(all.records[2].firmware.empty());
    EXPECT_EQ(all.records[2].result, "stopped");

    const auto serials = [&](const ListFilter& filter) {
        std::vector<std::string> found;
        const PrinterList list = ledger->list_printers(filter);
        EXPECT_TRUE(list.status.ok()) << list.status.message;
        for (const PrinterRecord& record : list.records) {
            found.push_back(std::to_string(record.record) + " " + record.serial);
        }
        return found;
    };
    EXPECT_EQ(serials(chosen("2026-12-18", "")), (std::vector<std::string>{"1 SN-1", "2 SN-2"}));
    EXPECT_EQ(serials(chosen("2026-12-19", "")), std::vector<std::string>{"3 SN-1"});
    EXPECT_EQ(serials(chosen("", "SN-1")), (std::vector<std::string>{"1 SN-1", "3 SN-1"}));
    EXPECT_EQ(serials(chosen("2026-12-18", "SN-1")), std::vector<std::string>{"1 SN-1"});
    EXPECT_EQ(ledger->list_printers(chosen("18.12.2026", "")).status.code, kLedgerBadInput);
    ListFilter by_result;
    by_result.result = "passed";
    EXPECT_EQ(ledger->list_printers(by_result).status.code, kLedgerBadInput);

    const RecordList injections = ledger->list();
    ASSERT_EQ(injections.records.size(), 1u);
    EXPECT_EQ(injections.records[0].operatorName, "Zoë Ng");
    const LedgerCheck check = ledger->check();
    EXPECT_TRUE(check.passed()) << check_report(check);
}

INSTANTIATE_TEST_SUITE_P(Databases, LedgerPrinters,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres), backend_name);

struct BadPrinter {
    const char* what;
    void (*spoil)(PrinterRecordRequest& request);
    const char* message;  ///< a part of the refusal
};

class LedgerBadPrinter : public ::testing::TestWithParam<BadPrinter> {};

TEST_P(LedgerBadPrinter, IsRefusedNamingTheFieldAndNothingIsWritten) {
    TempFolder folder;
    OpenedLedger opened = open_ledger(folder.file("ledger.sqlite3"), LedgerOpening::Create);
    ASSERT_TRUE(opened.status.ok()) << opened.status.message;
    PrinterRecordRequest request = printer("SN-1", "2026-12-18T09:41:02Z");
    GetParam().spoil(request);
    const PrinterRecordWrite written = opened.ledger->record_printer(request);
    EXPECT_EQ(written.status.code, kLedgerBadInput);
    EXPECT_NE(written.status.message.find(GetParam().message), std::string::npos)
        << written.status.message;
    EXPECT_TRUE(opened.ledger->list_printers().records.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Fields, LedgerBadPrinter,
    ::testing::Values(
        BadPrinter{"NoStation", [](PrinterRecordRequest& r) { r.station.clear(); },
                   "The station name is empty."},
        BadPrinter{"NoSerial", [](PrinterRecordRequest& r) { r.serial.clear(); },
                   "serial number is empty"},
        BadPrinter{"SerialOfTwoLines", [](PrinterRecordRequest& r) { r.serial = "SN-1\nSN-2"; },
                   "The serial number holds a control character"},
        BadPrinter{"OperatorTooLong",
                   [](PrinterRecordRequest& r) { r.operatorName = std::string(65, 'o'); },
                   "The operator name is longer than 64 characters."},
        BadPrinter{"OperatorWithTab", [](PrinterRecordRequest& r) { r.operatorName = "a\tb"; },
                   "The operator name holds a control character"},
        BadPrinter{"LocalTime", [](PrinterRecordRequest& r) { r.endedUtc = "2026-12-18 09:41:02"; },
                   "is not of the form YYYY-MM-DDTHH:MM:SSZ"},
        BadPrinter{"FileNameWithSemicolon",
                   [](PrinterRecordRequest& r) { r.firmware[1].name = "a;b.app"; },
                   "The firmware file name \"a;b.app\" holds a ';'."},
        BadPrinter{"FileNameWithLineEnd",
                   [](PrinterRecordRequest& r) { r.firmware[0].name = "fw\n.app"; },
                   "A firmware file name holds a control character."},
        BadPrinter{"ShortDigest", [](PrinterRecordRequest& r) { r.firmware[0].sha256.pop_back(); },
                   "The SHA-256 of the firmware file fw.app is not 64 hexadecimal digits."},
        BadPrinter{"BadKsn", [](PrinterRecordRequest& r) { r.ksn = "FFFF98765432"; },
                   "The KSN \"FFFF98765432\""},
        BadPrinter{"BadResult", [](PrinterRecordRequest& r) { r.result = "refused"; },
                   "none of passed, failed, stopped"}),
    [](const ::testing::TestParamInfo<BadPrinter>& bad) { return bad.param.what; });

TEST(LedgerPrinterCheck, APrinterRecordCutOutIsAGapThatCheckNames) {
    TempFolder folder;
    const std::string path = folder.file("ledger.sqlite3");
    {
        OpenedLedger opened = open_ledger(path, LedgerOpening::Create);
        ASSERT_TRUE(opened.status.ok()) << opened.status.message;
        for (const char* serial : {"SN-1", "SN-2", "SN-3"}) {
            ASSERT_TRUE(
                opened.ledger->record_printer(printer(serial, "2026-12-18T09:41:02Z")).status.ok());
        }
        const LedgerCheck sound = opened.ledger->check();
        EXPECT_TRUE(sound.passed());
        EXPECT_EQ(check_report(sound),
                  "0 records, 3 printer records; no KSN spent twice, no gap in the record "
                  "numbers.\n");
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    const int deleted =
        sqlite3_exec(db, "DELETE FROM printers WHERE record = 2", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    ASSERT_EQ(deleted, SQLITE_OK);
    const LedgerCheck check = open_ledger(path, LedgerOpening::ReadOnly).ledger->check();
    EXPECT_EQ(check.problems, std::vector<std::string>{"Printer record number 2 is missing."});
}

TEST(LedgerOperator, AnOperatorNameIsOneLineOfAtMost64Characters) {
    TempFolder folder;
    OpenedLedger opened = open_ledger(folder.file("ledger.sqlite3"), LedgerOpening::Create);
    ASSERT_TRUE(opened.status.ok()) << opened.status.message;
    ReservationRequest request = request_for("FFFF9876543210E00000");
    std::string umlauts;
    for (int i = 0; i < 64; ++i) {
        umlauts += "ä";  // 64 characters, 128 bytes
    }
    request.operatorName = umlauts + "x";
    const Reservation refused = opened.ledger->reserve(request);
    EXPECT_EQ(refused.status.code, kLedgerBadInput);
    EXPECT_EQ(refused.status.message, "The operator name is longer than 64 characters.");
    request.operatorName = "Ana\r";
    EXPECT_EQ(opened.ledger->reserve(request).status.code, kLedgerBadInput);
    request.operatorName = umlauts;
    ASSERT_TRUE(opened.ledger->reserve(request).status.ok());
    const RecordList list = opened.ledger->list();
    ASSERT_EQ(list.records.size(), 1u);
    EXPECT_EQ(list.records[0].operatorName, umlauts);
}

}  // namespace
}  // namespace k40::test
