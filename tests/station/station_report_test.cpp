#include "station_report.h"

#include <gtest/gtest.h>

namespace k40::station {
namespace {

std::vector<PortState> two_ports() {
    PortState passed;
    passed.port = "/dev/ttyUSB0";
    passed.usb_name = "K40 Printer, \"rev B\"";
    passed.result = PortResult::Passed;
    passed.ksn = "FFFF9876543210E00001";
    passed.ksns = {passed.ksn};
    passed.runs = 1;
    passed.outcomes = {{"download", PortResult::Passed, "", {}, {}},
                       {"inject", PortResult::Passed, "", {}, {}}};
    PortState failed;
    failed.port = "/dev/ttyUSB1";
    failed.result = PortResult::Failed;
    failed.reason = "Line lost: the printer hung up\nagain";
    failed.runs = 1;
    failed.failed_runs = 1;
    failed.outcomes = {{"download", PortResult::Failed, failed.reason, {}, {}},
                       {"inject", PortResult::Waiting, "", {}, {}}};
    PortState never;
    never.port = "COM3";
    never.result = PortResult::Failed;
    never.reason = "The worker did not start: k40ctl: No such file";
    return {passed, failed, never};
}

TEST(StationReport, CsvHasOneRowPerPortAndStepQuotedWhereNeeded) {
    EXPECT_EQ(
        report_csv(two_ports()),
        "port,usb_name,step,kind,result,reason,ksn,printers\r\n"
        "/dev/ttyUSB0,\"K40 Printer, \"\"rev B\"\"\",1,download,passed,,FFFF9876543210E00001,1\r\n"
        "/dev/ttyUSB0,\"K40 Printer, \"\"rev B\"\"\",2,inject,passed,,FFFF9876543210E00001,1\r\n"
        "/dev/ttyUSB1,,1,download,failed,\"Line lost: the printer hung up\nagain\",,1\r\n"
        "/dev/ttyUSB1,,2,inject,waiting,,,1\r\n"
        "COM3,,,,failed,The worker did not start: k40ctl: No such file,,0\r\n");
}

TEST(StationReport, JsonHoldsEveryPortWithItsStepsAndKsns) {
    const std::string json = report_json("/jobs/line \"A\".toml", kStationFailed, two_ports());
    EXPECT_EQ(json.rfind("{\"job\": \"/jobs/line \\\"A\\\".toml\", \"result\": \"failed\",\n", 0),
              0u)
        << json;
    EXPECT_NE(
        json.find("{\"port\": \"/dev/ttyUSB0\", \"usb_name\": \"K40 Printer, \\\"rev B\\\"\", "
                  "\"result\": \"passed\", \"reason\": \"\", \"ksn\": \"FFFF9876543210E00001\", "
                  "\"ksns\": [\"FFFF9876543210E00001\"], \"printers\": 1, \"failed_printers\": 0,"),
        std::string::npos)
        << json;
    EXPECT_NE(json.find("{\"step\": 1, \"kind\": \"download\", \"result\": \"failed\", "
                        "\"reason\": \"Line lost: the printer hung up\\u000aagain\"}"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"port\": \"COM3\""), std::string::npos);
    EXPECT_EQ(json.substr(json.size() - 6), "\n  ]}\n");
    EXPECT_EQ(report_json("j", kStationPassed, {}),
              "{\"job\": \"j\", \"result\": \"passed\",\n  \"ports\": []}\n");
}

// A printer that refused its key shows the KSN the ledger holds spent, beside its result; text
// from a worker or a device never runs as a formula nor breaks the JSON.
TEST(StationReport, ARefusedKeyShowsItsKsnAndNoTextRunsOrBreaksTheReport) {
    PortState refused;
    refused.port = "/dev/ttyUSB2";
    refused.usb_name = "K40 \xC3\xA9\xE9";  // UTF-8, then a Latin-1 byte
    refused.result = PortResult::Failed;
    refused.reason = "=HYPERLINK(\"http://x\")";
    refused.ksn = "FFFF9876543210E00002";
    refused.ksn_step = 0;
    refused.ksns = {refused.ksn};
    refused.runs = 1;
    refused.failed_runs = 1;
    refused.outcomes = {{"inject", PortResult::Failed, "-1 failed", {}, {}}};
    EXPECT_EQ(
        report_csv({refused}),
        "port,usb_name,step,kind,result,reason,ksn,printers\r\n"
        "/dev/ttyUSB2,K40 \xC3\xA9\xE9,1,inject,failed,'-1 failed,FFFF9876543210E00002,1\r\n");
    const std::string json = report_json("j", kStationFailed, {refused});
    EXPECT_NE(json.find("\"usb_name\": \"K40 \xC3\xA9\xEF\xBF\xBD\", \"result\": \"failed\", "
                        "\"reason\": \"=HYPERLINK(\\\"http://x\\\")\", "
                        "\"ksn\": \"FFFF9876543210E00002\""),
              std::string::npos)
        << json;
}

}  // namespace
}  // namespace k40::station
