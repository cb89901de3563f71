// The key ledger on Windows: a SQLite file in a folder named outside the ANSI code page, kept
// across reopening; a lock of another connection waited for; PostgreSQL refused with the reason
// and its secrets hidden; a network share refused; K40_LEDGER read whole outside the code page.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <cwctype>
#include <filesystem>
#include <string>

#include "files/file_io.h"
#include "key_ledger.h"
#include "ledger_location.h"
#include "settings_store.h"
#include "station_ledger.h"
#include "temp_folder.h"

namespace k40::ledger {
namespace {

constexpr const char* kKsn = "FFFF9876543210E00000";

ReservationRequest request_for(const std::string& ksn, const std::string& serial) {
    ReservationRequest request;
    request.station = "bench-1";
    request.port = "COM5";
    request.serial = serial;
    request.ksn = ksn;
    request.inputType = KeyInputType::Bdk;
    request.keyKcv = "08D7B4";
    request.ipekKcv = "AF8CB1";
    request.version = "test";
    return request;
}

/// The ledger file in a folder, not made yet, of @p folder: "Schlüssel\台账" (UTF-8 here).
std::string ledger_in_unicode_folder(const test::TempFolder& folder) {
    return files::path_text(folder.path() / files::fs_path("Schl\xc3\xbcssel") /
                            files::fs_path("\xe5\x8f\xb0\xe8\xb4\xa6") / "key-ledger.sqlite3");
}

TEST(LedgerWindows, ASpentKsnStaysRefusedAfterReopeningAFileInAUnicodeFolder) {
    test::TempFolder folder;
    const std::string location = ledger_in_unicode_folder(folder);
    EXPECT_EQ(open_ledger(location).status.code, kLedgerMissing);  // not made unasked
    {
        OpenedLedger opened = open_ledger(location, LedgerOpening::Create);
        ASSERT_TRUE(opened.status.ok()) << opened.status.message;
        const Reservation first = opened.ledger->reserve(request_for(kKsn, "SN-0001"));
        ASSERT_TRUE(first.status.ok()) << first.status.message;
        ASSERT_TRUE(opened.ledger->complete(first.id, InjectionResult::Accepted).ok());
        const Reservation again =
            opened.ledger->reserve(request_for("FFFF9876543210E00003", "SN-0002"));
        EXPECT_EQ(again.status.code, kLedgerKsnSpent);
    }
    // The folders carry their names as given (the wide calls), not the ANSI code page's guess.
    const std::filesystem::path made = folder.path() / L"Schl\u00fcssel" / L"\u53f0\u8d26";
    EXPECT_TRUE(std::filesystem::is_regular_file(made / L"key-ledger.sqlite3"));

    OpenedLedger reopened = open_ledger(location);
    ASSERT_TRUE(reopened.status.ok()) << reopened.status.message;
    const Reservation refused =
        reopened.ledger->reserve(request_for("ffff9876543210e00007", "SN-0003"));
    EXPECT_EQ(refused.status.code, kLedgerKsnSpent);
    ASSERT_TRUE(refused.priorUse);
    EXPECT_EQ(refused.priorUse->serial, "SN-0001");
    EXPECT_NE(refused.status.message.find("port COM5, for serial number \"SN-0001\""),
              std::string::npos)
        << refused.status.message;

    // Another device KSN is free, and a released one may be used again.
    const Reservation other = reopened.ledger->reserve(request_for("FFFF9876543212E00000", "SN-4"));
    ASSERT_TRUE(other.status.ok()) << other.status.message;
    ASSERT_TRUE(reopened.ledger->complete(other.id, InjectionResult::NotSent).ok());
    EXPECT_TRUE(reopened.ledger->reserve(request_for("FFFF9876543212E00000", "SN-5")).status.ok());
    const RecordList records = reopened.ledger->list();
    ASSERT_TRUE(records.status.ok()) << records.status.message;
    ASSERT_EQ(records.records.size(), 3u);
    EXPECT_EQ(records.records[0].result, InjectionResult::Accepted);
    EXPECT_EQ(records.records[1].result, InjectionResult::NotSent);
    EXPECT_EQ(records.records[2].result, InjectionResult::Reserved);
}

TEST(LedgerWindows, AWriteLockOfAnotherConnectionIsWaitedForThenReportedAsLocked) {
    test::TempFolder folder;
    const std::string location = ledger_in_unicode_folder(folder);
    OpenedLedger opened = open_ledger(location, LedgerOpening::Create, 300);
    ASSERT_TRUE(opened.status.ok()) << opened.status.message;

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(location.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    const Reservation blocked = opened.ledger->reserve(request_for(kKsn, "SN-0001"));
    EXPECT_EQ(blocked.status.code, kLedgerLocked) << blocked.status.message;
    EXPECT_NE(blocked.status.message.find("is locked by another program"), std::string::npos)
        << blocked.status.message;

    ASSERT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    const Reservation after = opened.ledger->reserve(request_for(kKsn, "SN-0001"));
    EXPECT_TRUE(after.status.ok()) << after.status.message;
}

TEST(LedgerWindows, APostgresLocationIsRefusedNeverTakenForAFile) {
    for (const char* location :
         {"postgresql://k40:secret@db.example/ledger", "POSTGRES://db.example/ledger",
          "host=db.example password=secret dbname=k40ledger"}) {
        const OpenedLedger opened = open_ledger(location, LedgerOpening::Create);
        EXPECT_EQ(opened.status.code, kLedgerUnavailable) << location;
        EXPECT_FALSE(opened.ledger);
        EXPECT_NE(
            opened.status.message.find("PostgreSQL ledgers are not available in the Windows build"),
            std::string::npos)
            << opened.status.message;
        EXPECT_EQ(redact_location(location).find("secret"), std::string::npos) << location;
        EXPECT_FALSE(std::filesystem::exists(files::fs_path(location)));
    }
    EXPECT_EQ(redact_location("postgresql://k40:secret@db.example/ledger"), "postgresql://***");
    EXPECT_EQ(redact_location("host=db.example password=secret"), "***");
}

// SQLite's locks do not hold between computers: a ledger file on a share is refused before
// anything is opened there.
TEST(LedgerWindows, ALedgerFileOnANetworkShareIsRefused) {
    for (const char* location :
         {"\\\\fileserver\\k40\\key-ledger.sqlite3", "//fileserver/k40/key-ledger.sqlite3",
          "\\\\?\\UNC\\fileserver\\k40\\key-ledger.sqlite3"}) {
        const OpenedLedger opened = open_ledger(location, LedgerOpening::Create);
        EXPECT_EQ(opened.status.code, kLedgerUnavailable) << location;
        EXPECT_NE(opened.status.message.find("is on a network file system (a UNC path)"),
                  std::string::npos)
            << opened.status.message;
        EXPECT_NE(opened.status.message.find("PostgreSQL"), std::string::npos);
    }
}

// Read as the wide environment, a K40_LEDGER outside the ANSI code page arrives whole.
TEST(LedgerWindows, K40LedgerOutsideTheCodePageIsReadWhole) {
    ASSERT_EQ(_wputenv_s(L"K40_LEDGER", L"C:\\Schl\u00fcssel\\\u53f0\u8d26.sqlite3"), 0);
    const app::SettingsStore store;
    const LedgerLocation chosen = station_ledger_location("", store);
    _wputenv_s(L"K40_LEDGER", L"");
    EXPECT_EQ(chosen.source, LedgerSource::Environment);
    EXPECT_EQ(chosen.location, "C:\\Schl\xc3\xbcssel\\\xe5\x8f\xb0\xe8\xb4\xa6.sqlite3");
}

TEST(LedgerWindows, TheStationNameIsThisComputersHostName) {
    // The NetBIOS name (COMPUTERNAME: upper case, at most 15 characters) starts the host name.
    const std::wstring host = files::utf16_text(host_station_name());
    const std::wstring netbios = files::utf16_text(files::environment_value("COMPUTERNAME"));
    ASSERT_FALSE(netbios.empty());
    ASSERT_GE(host.size(), netbios.size()) << files::utf8_text(host);
    for (size_t i = 0; i < netbios.size(); ++i) {
        EXPECT_EQ(std::towupper(host[i]), std::towupper(netbios[i])) << files::utf8_text(host);
    }
}

}  // namespace
}  // namespace k40::ledger
