// A printer's serial number as the station takes it, and the two files that give serials: the
// run list and the serials given per port.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "printer_serial.h"
#include "run_list.h"
#include "serials_file.h"
#include "temp_folder.h"

namespace k40::station {
namespace {

std::vector<uint8_t> bytes_of(const std::string& text) {
    return {text.begin(), text.end()};
}

TEST(PrinterSerial, OneLineOfPrintableTextUpTo64Characters) {
    struct Case {
        std::string serial;
        std::string problem;
    };
    const std::vector<Case> cases{
        {"SN-0042", ""},
        {"K40 2026/12 #7", ""},
        {std::string(64, '9'), ""},
        {"\xC3\xA9" + std::string(63, 'e'), ""},  // 64 characters, 65 bytes
        {std::string(65, '9'), "the serial number is longer than 64 characters"},
        {"", "the serial number is empty"},
        {"SN\t1", "the serial number holds a control character"},
        {"SN-1\r", "the serial number holds a control character"},
        {"SN\x7f", "the serial number holds a control character"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(serial_problem(c.serial), c.problem) << c.serial;
    }
}

TEST(RunList, OneSerialPerLineAndEachFaultNamesItsLine) {
    test::TempFolder folder;
    const std::string good = folder.write("run-42.txt", bytes_of("SN-1\r\n  SN-2  \n\n\nSN 3"));
    const RunListLoad load = load_run_list(good);
    EXPECT_EQ(load.error, "");
    EXPECT_EQ(load.serials, (std::vector<std::string>{"SN-1", "SN-2", "SN 3"}));

    struct Case {
        std::string text;
        std::string error;  // after "<file>"
    };
    const std::vector<Case> cases{
        {"SN-1\nSN-2\nSN-1\n", ":3: SN-1 is listed twice (first on line 1)"},
        {"SN-1\nSN\x01\n", ":2: the serial number holds a control character"},
        {"\n \n", ": no serial number in the run list"},
    };
    for (const Case& c : cases) {
        const std::string path = folder.write("bad.txt", bytes_of(c.text));
        EXPECT_EQ(load_run_list(path).error, path + c.error);
    }
    EXPECT_EQ(load_run_list(folder.file("none.txt")).error,
              folder.file("none.txt") + ": no such file");
}

TEST(SerialsFile, EachLineAPortAndTheRestItsSerial) {
    test::TempFolder folder;
    const std::string path =
        folder.write("serials.txt", bytes_of("/dev/ttyUSB0 SN-1\n\nCOM3\t  SN 2 B  \r\n"
                                             "/dev/ttyUSB0 SN-3\n"));
    const SerialsLoad load = load_serials_file(path);
    EXPECT_EQ(load.error, "");
    ASSERT_EQ(load.serials.size(), 3u);
    EXPECT_EQ(load.serials[1].port, "COM3");
    EXPECT_EQ(load.serials[1].serial, "SN 2 B");
    EXPECT_EQ(load.serials[2].serial, "SN-3");

    const std::string bad = folder.write("bad.txt", bytes_of("COM3 SN-1\nCOM4\n"));
    EXPECT_EQ(load_serials_file(bad).error, bad + ":2: no serial number after the port COM4");
    const std::string longer =
        folder.write("long.txt", bytes_of("COM3 " + std::string(65, '1') + "\n"));
    EXPECT_EQ(load_serials_file(longer).error,
              longer + ":1: the serial number is longer than 64 characters");
}

}  // namespace
}  // namespace k40::station
