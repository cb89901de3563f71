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

// The run's report: the station and operator on every row, each printer by its serial number
// with its steps and times, a refused printer as one row, and the run list reconciled.
StationReport a_run() {
    StationReport report;
    report.job = "job.toml";
    report.result = kStationIncomplete;
    report.station = "line 3";
    report.operator_name = "=ana";  // a spreadsheet would run it
    report.ports = two_ports();
    PrinterRun passed;
    passed.port = "/dev/ttyUSB0";
    passed.usb_name = "K40";
    passed.serial = "SN-1";
    passed.result = PortResult::Passed;
    passed.started_utc = "2026-12-18T09:40:00Z";
    passed.ended_utc = "2026-12-18T09:41:05Z";
    passed.ksn = "FFFF9876543210E00001";
    passed.outcomes = {
        {"download", PortResult::Passed, "", "2026-12-18T09:40:00Z", "2026-12-18T09:41:00Z"},
        {"inject", PortResult::Passed, "", "2026-12-18T09:41:00Z", "2026-12-18T09:41:05Z"}};
    PrinterRun refused;
    refused.port = "/dev/ttyUSB1";
    refused.serial = "SN-999";
    refused.result = PortResult::Refused;
    refused.reason = "SN-999 is not on the run list run-42.txt";
    refused.started_utc = refused.ended_utc = "2026-12-18T09:42:00Z";
    report.printers = {passed, refused};
    report.reconciliation = {"run-42.txt", {"SN-1"}, {}, {"SN-999"}, {"SN-2"}};
    return report;
}

TEST(StationReport, CsvHasOneRowPerPrinterAndStepWithTheStationOperatorAndTimes) {
    EXPECT_EQ(report_csv(a_run()),
              "station,operator,port,usb_name,serial,step,kind,result,reason,ksn,started,ended\r\n"
              "line 3,'=ana,/dev/ttyUSB0,K40,SN-1,1,download,passed,,FFFF9876543210E00001,"
              "2026-12-18T09:40:00Z,2026-12-18T09:41:00Z\r\n"
              "line 3,'=ana,/dev/ttyUSB0,K40,SN-1,2,inject,passed,,FFFF9876543210E00001,"
              "2026-12-18T09:41:00Z,2026-12-18T09:41:05Z\r\n"
              "line 3,'=ana,/dev/ttyUSB1,,SN-999,,,refused,SN-999 is not on the run list "
              "run-42.txt,,2026-12-18T09:42:00Z,2026-12-18T09:42:00Z\r\n");
}

TEST(StationReport, JsonHoldsThePrintersAndTheRunListReconciled) {
    const std::string json = report_json(a_run());
    EXPECT_EQ(json.rfind("{\"job\": \"job.toml\", \"result\": \"incomplete\", \"station\": "
                         "\"line 3\", \"operator\": \"=ana\",\n  \"ports\": [\n",
                         0),
              0u)
        << json;
    EXPECT_NE(json.find("\"first_pass\": 0, \"first_pass_passed\": 0"), std::string::npos) << json;
    EXPECT_NE(json.find("{\"port\": \"/dev/ttyUSB0\", \"usb_name\": \"K40\", \"serial\": \"SN-1\", "
                        "\"result\": \"passed\", \"reason\": \"\", \"started\": "
                        "\"2026-12-18T09:40:00Z\", \"ended\": \"2026-12-18T09:41:05Z\", \"ksn\": "
                        "\"FFFF9876543210E00001\",\n     \"steps\": [{\"step\": 1, \"kind\": "
                        "\"download\", \"result\": \"passed\", \"reason\": \"\", \"started\": "
                        "\"2026-12-18T09:40:00Z\", \"ended\": \"2026-12-18T09:41:00Z\"}"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"serial\": \"SN-999\", \"result\": \"refused\""), std::string::npos);
    const std::string tailText =
        ",\n  \"run_list\": {\"file\": \"run-42.txt\", \"done\": [\"SN-1\"], \"failed\": [], "
        "\"refused\": [\"SN-999\"], \"never_seen\": [\"SN-2\"]}}\n";
    EXPECT_EQ(json.substr(json.size() - tailText.size()), tailText) << json;
    StationReport none;
    EXPECT_EQ(report_json(none),
              "{\"job\": \"\", \"result\": \"passed\", \"station\": \"\", \"operator\": \"\",\n"
              "  \"ports\": [],\n  \"printers\": [],\n  \"run_list\": null}\n");
}

}  // namespace
}  // namespace k40::station
