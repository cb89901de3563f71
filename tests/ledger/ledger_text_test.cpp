// The records as JSON and CSV, as k40ctl and the window give them to auditors.
#include <gtest/gtest.h>

#include "ledger_text.h"

namespace k40::ledger {
namespace {

// Both records are built to stress the writers: the first serial holds double quotes and a comma,
// the second a tab and a non-ASCII letter.
std::vector<LedgerRecord> two_records() {
    LedgerRecord first{1,
                       "2025-03-07T09:15:02Z",
                       "bench-1",
                       "/dev/ttyUSB0",
                       "SN \"7\", bay 2",
                       "FFFF9876543210E00000",
                       "FFFF9876543210E00000",
                       KeyInputType::Bdk,
                       "08D7B4",
                       "1A2B3C",
                       InjectionResult::Accepted,
                       0,
                       "1.1.28"};
    // This is set by name because the positional list above stops at the version; the copy made
    // next then carries it into the second record too.
    first.operatorName = "Ana";
    // The copy keeps the time, station, port, check values and version, so the two rows differ
    // just in the fields assigned below.
    LedgerRecord second = first;
    second.record = 2;
    second.serial = "Zeile\tß";
    second.ksn = second.initialKsn = "FFFF9876543211000000";
    second.inputType = KeyInputType::Ipek;
    second.result = InjectionResult::Refused;
    second.resultCode = -84;
    return {first, second};
}

TEST(LedgerText, JsonHasOneObjectPerRecordWithEveryFieldEscaped) {
    EXPECT_EQ(records_json(two_records()),
              "[\n"
              "  {\"record\": 1, \"time_utc\": \"2025-03-07T09:15:02Z\", \"station\": "
              "\"bench-1\", \"port\": \"/dev/ttyUSB0\", \"serial\": \"SN \\\"7\\\", bay 2\", "
              "\"ksn\": \"FFFF9876543210E00000\", \"initial_ksn\": \"FFFF9876543210E00000\", "
              "\"input_type\": \"BDK\", \"key_kcv\": \"08D7B4\", \"ipek_kcv\": \"1A2B3C\", "
              "\"result\": \"accepted\", \"result_code\": 0, \"version\": \"1.1.28\", "
              "\"operator\": \"Ana\"},\n"
              "  {\"record\": 2, \"time_utc\": \"2025-03-07T09:15:02Z\", \"station\": "
              "\"bench-1\", \"port\": \"/dev/ttyUSB0\", \"serial\": \"Zeile\\u0009ß\", "
              "\"ksn\": \"FFFF9876543211000000\", \"initial_ksn\": \"FFFF9876543211000000\", "
              "\"input_type\": \"IPEK\", \"key_kcv\": \"08D7B4\", \"ipek_kcv\": \"1A2B3C\", "
              "\"result\": \"refused\", \"result_code\": -84, \"version\": \"1.1.28\", "
              "\"operator\": \"Ana\"}\n"
              "]\n");
    // No records still give a valid JSON array, not empty text.
    EXPECT_EQ(records_json({}), "[]\n");
}

// The comma and quotes force quoting of the first serial, with each inner quote doubled. The tab
// in the second serial does not, so that field stays bare.
TEST(LedgerText, CsvQuotesOnlyTheFieldsThatNeedIt) {
    EXPECT_EQ(records_csv(two_records()),
              "record,time_utc,station,port,serial,ksn,initial_ksn,input_type,key_kcv,ipek_kcv,"
              "result,result_code,version,operator\n"
              "1,2025-03-07T09:15:02Z,bench-1,/dev/ttyUSB0,\"SN \"\"7\"\", bay 2\","
              "FFFF9876543210E00000,FFFF9876543210E00000,BDK,08D7B4,1A2B3C,accepted,0,1.1.28,Ana\n"
              "2,2025-03-07T09:15:02Z,bench-1,/dev/ttyUSB0,Zeile\tß,FFFF9876543211000000,"
              "FFFF9876543211000000,IPEK,08D7B4,1A2B3C,refused,-84,1.1.28,Ana\n");
}

}  // namespace
}  // namespace k40::ledger
