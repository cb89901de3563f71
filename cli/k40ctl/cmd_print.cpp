// k40ctl print and catalog: the Print Demo page on the command line.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "arguments.h"
#include "commands.h"
#include "exit_codes.h"
#include "print_demo_job.h"
#include "printing/print_command_catalogue.h"
#include "printing/typed_text_error.h"
#include "protocol/transactions.h"

namespace k40::cli {
namespace {

using printing::PrintCommandCatalogue;
using printing::PrintConvertMode;
using printing::PrintRow;

// A catalogue entry by its index (0 to 23) or its name. @return -1 when there is none.
int32_t catalogue_index(const std::string& key) {
    // Up to two digits are read as an index: "7" and "07" both give 7. The length limit keeps
    // std::stoi from throwing on a long number; "007" is looked up as a name instead.
    if (!key.empty() && key.find_first_not_of("0123456789") == std::string::npos &&
        key.size() <= 2) {
        const int32_t index = std::stoi(key);
        // A number past the end gives -1 at once and is not tried as a name.
        return index < PrintCommandCatalogue::size() ? index : -1;
    }
    // The name search starts at 1, so entry 0 can be reached by its index but not by its name.
    for (int32_t i = 1; i < PrintCommandCatalogue::size(); ++i) {
        if (key == PrintCommandCatalogue::entry(i).name) {
            return i;
        }
    }
    return -1;
}

// Adds an option whose every occurrence appends a row, so that parts keep their order.
CLI::Option* add_part(CLI::App* cmd, const std::string& name, const std::string& help,
                      std::shared_ptr<std::vector<PrintRow>> rows,
                      std::function<PrintRow(const std::string&)> make) {
    // trigger_on_parse runs the callback at each occurrence instead of once after parsing. So
    // --hex 1B --text a --hex 0A appends three rows in that order; without it, repeated parts
    // would be lost under TakeLast and the order between different options would not follow the
    // command line.
    return cmd
        ->add_option_function<std::string>(
            name, [rows, make](const std::string& text) { rows->push_back(make(text)); }, help)
        ->trigger_on_parse()
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

// A --native or --unicode-hex part that converts to no bytes, an empty one among them, would
// print nothing without a word; it is refused instead. @return the complaint, or "" when every
// such part gives bytes. @throws TypedTextError as the conversion does.
std::string empty_conversion(const std::vector<PrintRow>& rows) {
    // Scratch space reused for each row: the conversion is run for its byte count, and its output
    // is dropped. assemble_print_rows converts the rows again for the print.
    std::vector<uint8_t> work(printing::kMaxConversionBytes);
    for (const PrintRow& row : rows) {
        const bool checked = row.mode == PrintConvertMode::NativeToUtf8 ||
                             row.mode == PrintConvertMode::UnicodeToUtf8;
        // Rows of the other modes pass unchecked. For a checked row the empty test comes first, so
        // the conversion is not called without data; a count of zero or below falls through to a
        // complaint.
        if (!checked ||
            (!row.data.empty() &&
             printing::convert_print_data(row.mode, row.data, work.data(), work.size()) > 0)) {
            continue;
        }
        const char* option =
            row.mode == PrintConvertMode::UnicodeToUtf8 ? "--unicode-hex" : "--native";
        // The first failing row decides the complaint, and later rows are not looked at.
        if (row.data.empty()) {
            return std::string("the ") + option + " part is empty: give the text to print";
        }
        if (row.mode == PrintConvertMode::UnicodeToUtf8) {
            return "the --unicode-hex part \"" + row.data + "\" holds no code units";
        }
        return "the --native part \"" + row.data + "\" cannot be converted from " +
               printing::native_character_set() + " to UTF-8; " +
               printing::native_character_set_hint();
    }
    return "";
}

// Converts and checks everything before the port is opened, so a usage error sends nothing and
// needs no printer.
int print(Context& context, const std::vector<PrintRow>& rows) {
    context.routeLibraryOutput();
    std::vector<uint8_t> bytes;
    std::string empty;
    try {
        // Both calls can throw TypedTextError, hence the shared try. The complaint is kept until
        // the assembly is done, so malformed text in a later part is reported ahead of an empty
        // part before it.
        empty = empty_conversion(rows);
        bytes = printing::assemble_print_rows(rows);
    } catch (const printing::TypedTextError&) {
        Context::complain("input char format error");
        return kExitUsage;
    }
    if (!empty.empty()) {
        Context::complain(empty);
        return kExitUsage;
    }
    // Still possible after the check above: with no parts given, or with parts that it does not
    // cover, such as a lone empty --text.
    if (bytes.empty()) {
        Context::complain(
            "nothing to print: give --text, --hex, --native, --unicode-hex or --command");
        return kExitUsage;
    }
    const int opened = context.openPort();
    // openPort's own exit code is passed on unchanged.
    if (opened != kExitOk) {
        return opened;
    }
    const int32_t result = protocol::k40_print_text(static_cast<uint32_t>(bytes.size()),
                                                    bytes.data(), serial::sharedPort);
    if (result < 0) {
        Context::complain("k40_print_text meet error");
        // The hint is left out when the serial line was lost, as advice about the printer's answer
        // would then mislead.
        if (const std::string hint = protocol::print_failure_hint(result);
            !hint.empty() && serial::com_line_lost(serial::sharedPort.load()).empty()) {
            Context::complain(hint);
        }
        return kExitPrinter;
    }
    context.say("Printed " + std::to_string(bytes.size()) + " bytes\n");
    return kExitOk;
}

void show_catalogue(bool verbose) {
    for (int32_t i = 0; i < PrintCommandCatalogue::size(); ++i) {
        const auto& entry = PrintCommandCatalogue::entry(i);
        std::cout << i << "\t" << entry.name << "\t" << entry.command << "\n";
        if (verbose && entry.comment[0] != '\0') {
            std::string comment = entry.comment;
            // Continuation lines are indented like the first: "a\r\nb" becomes "a\n\tb". The
            // search resumes at the same position and still advances, because the pair found there
            // has been replaced.
            for (size_t at = 0; (at = comment.find("\r\n", at)) != std::string::npos;) {
                comment.replace(at, 2, "\n\t");
            }
            std::cout << "\t" << comment << "\n";
        }
    }
}

}  // namespace

// The part options fill rows during the parse, and the print callback, which runs after it, reads
// them. Both hold the vector by shared_ptr because it must outlive this function.
void add_print_commands(CLI::App& app, Context& context, CommandResult& result) {
    auto rows = std::make_shared<std::vector<PrintRow>>();
    // Holds an unknown --command key from the option's callback, which can only return a row, to
    // the print callback, which can set the exit code. Empty means none was unknown.
    auto bad_command = std::make_shared<std::string>();
    auto* cmd = app.add_subcommand(
        "print",
        "Print: the parts are converted and joined in the order given, then sent as one print");
    add_part(cmd, "--hex", "Hexadecimal bytes, e.g. \"1B 40\" or 0x1B,0x40", rows,
             [](const std::string& t) {
                 return PrintRow{"", t, PrintConvertMode::Hex};
             });
    add_part(
        cmd, "--text",
        "Text sent as it is (the locale's character set; on Windows UTF-8); a line break or \\n "
        "is sent as CR LF",
        rows, [](const std::string& t) {
            return PrintRow{"", printing::with_crlf_line_breaks(t), PrintConvertMode::NoConvert};
        });
    // The text as the system's character set holds it (a character it lacks is refused), then
    // converted from that to UTF-8 as the Print Demo page's native mode does.
    add_part(cmd, "--native",
             "Text converted from the system's character set (LANG, LC_ALL; on Windows the ANSI "
             "code page) to UTF-8",
             rows,
             [](const std::string& t) {
                 return PrintRow{"", t, PrintConvertMode::NativeToUtf8};
             })
        ->transform(native_value());
    add_part(cmd, "--unicode-hex",
             "Hexadecimal UTF-16LE code units, sent as UTF-8 (\"41 00 2D 4E\")", rows,
             [](const std::string& t) {
                 return PrintRow{"", t, PrintConvertMode::UnicodeToUtf8};
             });
    add_part(cmd, "--command", "A catalogue entry by name or index (see k40ctl catalog)", rows,
             [bad_command](const std::string& key) {
                 const int32_t index = catalogue_index(key);
                 if (index < 0) {
                     *bad_command = key;
                     // A filler row to satisfy the return type. It is not printed, since a noted
                     // key makes the callback below return before print is called.
                     return PrintRow{};
                 }
                 // A catalogue command goes in the row's first field with the second left empty,
                 // the reverse of the typed parts above.
                 return PrintRow{PrintCommandCatalogue::entry(index).command, "",
                                 PrintConvertMode::NoConvert};
             });
    cmd->footer(
        "Malformed text (or a catalogue command with a placeholder such as \"n\") is refused with\n"
        "\"input char format error\" and nothing is sent; so is a --native or --unicode-hex part\n"
        "that gives no bytes, and a print that gives no bytes at all.\n"
        "Examples:\n"
        "  k40ctl -p /dev/ttyUSB0 print --command 1 --text 'Hello\\n'\n"
        "  k40ctl --simulate print --hex \"1B 40\" --native 'Grüße' --hex 0A");
    cmd->callback([&context, &result, rows, bad_command] {
        // Tested before print, so one unknown command refuses the whole print, its valid parts
        // included. With several unknown keys, the last one is named.
        if (!bad_command->empty()) {
            Context::complain("no catalogue entry \"" + *bad_command + "\" (see k40ctl catalog)");
            result.code = kExitUsage;
            return;
        }
        result.code = print(context, *rows);
    });

    auto verbose = std::make_shared<bool>(false);
    auto* catalog =
        app.add_subcommand("catalog", "The printer command catalogue: index, name, command");
    catalog->add_flag("-v,--verbose", *verbose, "Also the comments");
    catalog->footer("Examples:\n  k40ctl catalog\n  k40ctl catalog -v");
    catalog->callback([&result, verbose] {
        show_catalogue(*verbose);
        result.code = kExitOk;
    });
}

}  // namespace k40::cli
