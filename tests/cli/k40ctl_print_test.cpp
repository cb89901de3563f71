// k40ctl print and catalog: the parts of a text joined on the wire, malformed and native text,
// a failure of the printer, and the catalogue of print commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "k40ctl_run.h"
#include "printer_sim.h"
#include "vec_file.h"

namespace k40::test {
namespace {

TEST(K40ctl, PrintJoinsThePartsInOrderOnTheWire) {
    // The printer runs in this process, so that every byte on the line can be checked.
    sim::PrinterSim printer;
    std::string error;
    ASSERT_TRUE(printer.start(error)) << error;
    // The four kinds of part are mixed on purpose, so a wrong order shows in the bytes. The typed
    // backslash-n becomes CR LF, the code units are read low byte first (41 00 is U+0041, 2D 4E is
    // U+4E2D) and leave as UTF-8, and a command goes by its name or its catalogue number: 2 + 4 +
    // 2 + 4 + 1 = 13 bytes.
    const ProgramResult print =
        k40ctl({"-p", printer.devicePath(), "print", "--command", "Initialize printer", "--text",
                "Hi\\n", "--hex", "0x1B,0x40", "--unicode-hex", "41 00 2D 4E", "--command", "2"});
    EXPECT_EQ(print.status, 0) << print.err;
    EXPECT_EQ(print.out, "Printed 13 bytes\n");
    // ENQ, one data frame with the 13 bytes 1B 40 'H' 'i' CR LF 1B 40 'A' E4 B8 AD LF, EOT.
    EXPECT_EQ(
        to_hex(printer.received()),
        "C0 05 C1 C0 44 30 30 30 31 33 1B 40 48 69 0D 0A 1B 40 41 E4 B8 AD 0A B6 2A C1 C0 04 C1");
    // The paper holds the frame's data alone: neither the ENQ and EOT nor the length digits 00013
    // reach it.
    const std::vector<uint8_t> paper = printer.paper();
    EXPECT_EQ(std::string(paper.begin(), paper.end()), "\x1b@Hi\r\n\x1b@A\xE4\xB8\xAD\n");
}

TEST(K40ctl, MalformedPrintTextSendsNothing) {
    const std::string paper = temp_path("paper-bad.bin");
    SimProcess printer({"--paper", paper});
    // A digit that is not hexadecimal, a command given by name alone, and three bytes, which leave
    // half a code unit: all end with one message and status 2.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--hex", "1B 4G"}, {"--command", "Set line space"}, {"--unicode-hex", "41 00 2D"}}) {
        std::vector<std::string> full = {"-p", printer.device(), "print"};
        full.insert(full.end(), args.begin(), args.end());
        const ProgramResult print = k40ctl(full);
        EXPECT_EQ(print.status, 2) << args[1];
        EXPECT_EQ(print.err, "k40ctl: input char format error\n");
    }
    EXPECT_EQ(k40ctl({"-p", printer.device(), "print", "--command", "no such"}).status, 2);
    // One printer served all four runs, so this single look at its file covers every malformed
    // input.
    EXPECT_EQ(slurp(paper), "");
}

TEST(K40ctl, NativeTextFollowsTheLocaleAndEmptyConversionsAreRefused) {
    sim::PrinterSim printer;
    std::string error;
    ASSERT_TRUE(printer.start(error)) << error;
    struct Case {
        const char* locale;
        std::vector<std::string> parts;
        int status;
        std::string paper;  // what the printer received
        std::string complaint;
    };
    // The literal is split because a hex escape takes every hex digit after it: unsplit, the final
    // e would be read as part of \x9F.
    const std::string gruesse =
        "Gr\xC3\xBC\xC3\x9F"
        "e";  // UTF-8, as typed in a UTF-8 terminal
    // Under C the same bytes fail while plain ASCII passes, so the characters decide, not the
    // locale alone. In the last case the valid 41 does not save a part made of separators only.
    const Case cases[] = {
        {"C.UTF-8", {"--native", gruesse}, 0, gruesse, ""},
        {"C", {"--native", gruesse}, 2, "", "cannot be converted from the locale's character set"},
        {"C", {"--native", "plain"}, 0, "plain", ""},
        {"C.UTF-8", {"--hex", "41", "--unicode-hex", " , "}, 2, "", "holds no code units"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.parts[1]);
        // The printer is shared by the cases; uncleared, "plain" would arrive behind the text of
        // the first case.
        printer.withState([](sim::PrinterState& state) { state.paper.clear(); });
        // Set in this process for the program it starts to inherit, and removed before the checks.
        setenv("LC_ALL", c.locale, 1);
        std::vector<std::string> args = {"-p", printer.devicePath(), "print"};
        args.insert(args.end(), c.parts.begin(), c.parts.end());
        const ProgramResult print = k40ctl(args);
        unsetenv("LC_ALL");
        EXPECT_EQ(print.status, c.status) << print.err;
        const std::vector<uint8_t> paper = printer.paper();
        EXPECT_EQ(std::string(paper.begin(), paper.end()), c.paper);
        EXPECT_NE(print.err.find(c.complaint), std::string::npos) << print.err;
    }
}

TEST(K40ctl, PrintFailureOfThePrinter) {
    SimProcess printer;
    printer.command("fault no-reply");
    // The text is well formed, so status 1 marks the printer's failure, as against 2 for bad
    // input.
    const ProgramResult print = k40ctl({"-p", printer.device(), "print", "--hex", "0A"});
    EXPECT_EQ(print.status, 1);
    EXPECT_EQ(print.err,
              "k40ctl: k40_print_text meet error\n"
              "k40ctl: no reply within 2 s: is the printer on, and set to the port's rate?\n");
}

TEST(K40ctl, CatalogListsTheTwentyFourEntries) {
    const ProgramResult catalog = k40ctl({"catalog"});
    EXPECT_EQ(catalog.status, 0);
    // Each entry is one line, so newlines count entries.
    EXPECT_EQ(std::count(catalog.out.begin(), catalog.out.end(), '\n'), 24);
    EXPECT_NE(catalog.out.find("1\tHorizontal tab\t09\n"), std::string::npos) << catalog.out;
    const ProgramResult verbose = k40ctl({"catalog", "-v"});
    EXPECT_GT(verbose.out.size(), catalog.out.size());
}

}  // namespace
}  // namespace k40::test
