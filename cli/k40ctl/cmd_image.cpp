// k40ctl image-cmd, print-image and build-res: the IMG_CMD and IMG_RES pages on the command line.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "arguments.h"
#include "commands.h"
#include "exit_codes.h"
#include "imaging/bmp_reader.h"
#include "imaging/flash_resources.h"
#include "imaging/raster_commands.h"
#include "img_cmd_job.h"
#include "img_res_job.h"
#include "serial/com_port.h"
#include "terminal.h"
#include "trace/text_stream.h"

namespace k40::cli {
namespace {

// Each picture command has its own instance. The margin stays text until margin_value parses it,
// so the field rule of the picture pages decides what a number is, not CLI11.
struct PictureOptions {
    std::string file;
    bool doubleSize = false;
    std::string margin = "0";
};

void add_picture_options(CLI::App* cmd, PictureOptions& options) {
    cmd->add_option("BMP", options.file, "The picture (BMP)")->required();
    cmd->add_flag("--double", options.doubleSize, "Double size (192 dots a line, each dot 2 x 2)");
    cmd->add_option("--margin", options.margin,
                    "Left margin in dots: 0-383, 0-191 in double size (default 0)");
}

// The margin field's rule of the picture pages. @return false after saying why.
bool margin_value(const PictureOptions& options, int32_t& margin) {
    // Judges the text alone. Whether the number fits the line is decided later: by the build in
    // image_cmd, by margin_on_paper in print_image.
    if (!imaging::parse_margin_field(options.margin, margin)) {
        Context::complain("Please enter a positive integer.");
        return false;
    }
    return true;
}

void say_why_not_loaded(const std::string& file) {
    Context::complain(file + ": " + imaging::image_load_problem(file.c_str()));
}

// Makes the commands without opening a port. Command text goes to the standard output and every
// complaint to the error stream, so redirected output can be used as it is.
int image_cmd(Context& context, const PictureOptions& options) {
    context.routeLibraryOutput();
    int32_t margin = 0;
    if (!margin_value(options, margin)) {
        return kExitUsage;
    }
    // Line by line from the picture held once: the text of a tall picture is never held whole.
    imaging::PictureCommands picture;
    const int32_t result = picture.build(options.file.c_str(), options.doubleSize, margin);
    if (result == 0) {
        // Line by line, so that a tall picture's text is never held whole; the lines end in
        // CR LF, written as they are (on Windows not through text mode).
        std::cout.flush();
        // The lines below go through C's stdout, so std::cout is flushed first to keep anything it
        // still holds ahead of them.
        for (int64_t i = 0; i < picture.lineCount(); ++i) {
            // The first failed write ends the command with a file error rather than making the
            // remaining lines for nothing.
            if (!trace::write_text(stdout, picture.line(i) + "\r\n")) {
                return kExitFile;
            }
        }
        return kExitOk;
    }
    // The standard output holds only command text: the failure line goes to the error stream,
    // and below it the reason in words (a pixel that cannot be read has shown "imageGetPixel
    // error" there already). A picture over the limit is refused unread.
    if (result == imaging::kImageNotLoaded && picture.loadResult() == imaging::kPictureTooLarge) {
        Context::complain(imaging::picture_too_large_message(options.file));
        return kExitFile;
    }
    // After some failures the builder holds a failure line in place of commands, and line(0) is
    // that text.
    if (picture.textIsFailureLine()) {
        Context::complain(picture.line(0));
    }
    // The build itself finds the margin out of range here, and this is a usage error; the other
    // failures end as file errors.
    if (result == imaging::kMarginNotValid) {
        Context::complain("the margin " + std::to_string(margin) +
                          " is out of range: 0 to 383 dots, 0 to 191 with --double");
        return kExitUsage;
    }
    if (result == imaging::kImageNotLoaded) {
        say_why_not_loaded(options.file);
    }
    return kExitFile;
}

// Taken from the steady clock, so a change of the system time cannot distort the elapsed time. The
// value has a meaning only as a difference between two calls.
int64_t steady_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A margin at or beyond the line's end leaves the picture off the paper.
bool margin_on_paper(int32_t margin, bool doubleSize) {
    // The limit itself is already off the paper, hence the strict comparison. By the range in the
    // message, 383 passes and 384 is refused in normal size, and 191 and 192 in double size.
    const int32_t line = doubleSize ? imaging::kMaxDotsDouble : imaging::kMaxDotsNormal;
    if (margin < line) {
        return true;
    }
    Context::complain("the margin " + std::to_string(margin) +
                      " is out of range: 0 to 383 dots, 0 to 191 with --double");
    return false;
}

// The picture read and checked before anything is sent. @return an exit code.
int picture_to_print(const PictureOptions& options, int32_t margin,
                     imaging::PictureCommands& picture, imaging::PicturePrint& print) {
    // The callback returns false once Ctrl-C has set the flag, which stops the reading; that case
    // is settled before the check, as there is no complete picture to judge.
    const int32_t built = picture.build(options.file.c_str(), options.doubleSize, margin,
                                        [](int32_t) { return !interrupted; });
    if (built == imaging::kLoadStopped) {
        return kExitCancelled;
    }
    // The caller built print on this same picture, so the check judges what was just read. Other
    // build failures are not looked at above; they have to come out here.
    const int32_t checked = print.check();
    for (const std::string& line : print.problem()) {
        Context::complain(line);
    }
    // A margin can pass margin_on_paper and still be refused once the picture is known, so this
    // message differs from the one for the plain range.
    if (checked == imaging::kMarginNotValid) {
        Context::complain("the margin " + std::to_string(margin) +
                          " leaves no part of the picture on the line");
        return kExitUsage;
    }
    return checked == 0 ? kExitOk : kExitFile;  // a pixel that cannot be read: said already
}

// Sends the commands as they are made; Ctrl-C stops between two commands with EOT. On a terminal
// one line tells which part is on its way and about how long the rest takes.
imaging::PicturePrintEnd send_with_progress(const imaging::PictureCommands& picture,
                                            imaging::PicturePrint& print) {
    // Asked once and used for both the progress line and its removal, so a redirected error stream
    // gets no control sequences.
    const bool terminal = stderr_is_terminal();
    const uint64_t bytes = picture.commandBytes();
    const int32_t baud = serial::baudRate.load();
    const int64_t start = steady_ms();
    // Runs during the sending with the part's number and the total; returning false asks the send
    // to stop.
    const imaging::PicturePrintEnd end = print.send([&](uint32_t count, uint32_t total) {
        if (terminal) {
            const std::string line =
                imaging::picture_print_wait_text(count, total, bytes, steady_ms() - start, baud);
            // The carriage return goes back to the line's start and the escape sequence erases to
            // its end, so a shorter text leaves no remains of a longer one.
            std::fprintf(stderr, "\r%s\033[K", line.c_str());
        }
        return !interrupted;
    });
    if (terminal) {
        // Clears the progress line, which has no line end, so that the closing message starts on
        // an empty line.
        std::fprintf(stderr, "\r\033[K");
    }
    return end;
}

// Margin errors are found before the port is opened, and the picture is read and any question
// answered before the first command is sent. Ending early at any of these steps therefore prints
// nothing.
int print_image(Context& context, const PictureOptions& options) {
    int32_t margin = 0;
    if (!margin_value(options, margin)) {
        return kExitUsage;
    }
    if (!margin_on_paper(margin, options.doubleSize)) {
        return kExitUsage;
    }
    const int opened = context.openPort();
    if (opened != kExitOk) {
        return opened;
    }
    // Must precede the reading and the sending, since both watch the interrupted flag to stop in
    // good order.
    install_interrupt_handler();
    imaging::PictureCommands picture;
    // Tied to the picture while that is still empty; picture_to_print fills it next, so the
    // picture must outlive print.
    imaging::PicturePrint print(picture, options.file);
    if (const int read = picture_to_print(options, margin, picture, print); read != kExitOk) {
        return read;
    }
    // An empty question means there is nothing to ask, and the print goes ahead.
    if (const std::string question = print.question();
        !question.empty() && !context.confirm(question)) {
        // Without a terminal nobody could answer, which counts as a usage error; a real No counts
        // as cancelled.
        return context.noTerminalToAsk() ? kExitUsage : kExitCancelled;
    }
    const imaging::PicturePrintEnd end = send_with_progress(picture, print);
    switch (end) {
        case imaging::PicturePrintEnd::Printed:
            context.say("Printed " + options.file + "\n");
            return kExitOk;
        case imaging::PicturePrintEnd::Stopped:
            Context::complain(print.endText(end));
            return kExitCancelled;
        case imaging::PicturePrintEnd::NotAcknowledged:
            Context::complain(print.endText(end));
            return kExitPrinter;
        case imaging::PicturePrintEnd::Failed:
            break;
    }
    return kExitPrinter;
}

// Needs no port. The outcome decides the exit code: a failed write is a file error, Ctrl-C is a
// cancel, and a bad destination or unready sources are usage errors.
int build_res(Context& context, const std::string& form_name, const std::string& out,
              const std::vector<std::string>& sources) {
    context.routeLibraryOutput();
    // Any name but "ap2" gives the old form; the check on --form lets just "pic" and "ap2"
    // through.
    const auto form = form_name == "ap2" ? imaging::ResourceForm::New : imaging::ResourceForm::Old;
    install_interrupt_handler();
    const imaging::GenerateResult result = imaging::generate_resource_file(
        out, sources, form, [](int32_t, int32_t) { return !interrupted; });
    const std::string message = imaging::generate_message(result.outcome);
    switch (result.outcome) {
        case imaging::GenerateOutcome::Written:
            context.say(message + "\n");
            return kExitOk;
        case imaging::GenerateOutcome::WriteFailed:
            Context::complain(message);
            // The outcome's message is general; the reason, when there is one, follows on a line
            // of its own.
            if (!result.reason.empty()) {
                Context::complain(result.reason);
            }
            return kExitFile;
        case imaging::GenerateOutcome::Stopped:  // Ctrl-C
            Context::complain(message);
            return kExitCancelled;
        case imaging::GenerateOutcome::BadDestination:
        case imaging::GenerateOutcome::SourcesNotReady:
            break;
    }
    Context::complain(message);
    return kExitUsage;
}

}  // namespace

void add_image_commands(CLI::App& app, Context& context, CommandResult& result) {
    // Kept apart from print_options below, so the two commands share no values. The callback's
    // copy of the pointer keeps the fields alive until parsing runs it.
    auto text_options = std::make_shared<PictureOptions>();
    auto* cmd = app.add_subcommand(
        "image-cmd", "Write a picture's raster commands as text (as the IMG_CMD page shows them)");
    add_picture_options(cmd, *text_options);
    cmd->footer(
        "Examples:\n  k40ctl image-cmd logo.bmp\n  k40ctl image-cmd logo.bmp --double --margin 20 "
        "> logo.txt");
    cmd->callback(
        [&context, &result, text_options] { result.code = image_cmd(context, *text_options); });

    auto print_options = std::make_shared<PictureOptions>();
    auto* print = app.add_subcommand("print-image", "Print a picture as raster commands");
    add_picture_options(print, *print_options);
    print->footer(
        "A print longer than 3 m of paper is asked about first (-y answers Yes). Each command is\n"
        "sent as it is made; Ctrl-C stops between two commands and ends the print with EOT.\n"
        "Examples:\n  k40ctl -p /dev/ttyUSB0 print-image logo.bmp\n  k40ctl --simulate print-image "
        "logo.bmp --double");
    print->callback(
        [&context, &result, print_options] { result.code = print_image(context, *print_options); });

    auto form = std::make_shared<std::string>();
    auto out = std::make_shared<std::string>();
    auto sources = std::make_shared<std::vector<std::string>>();
    auto* res =
        app.add_subcommand("build-res", "Build a picture resource file from 1 to 9 BMP pictures");
    res->add_option("--form", *form, "pic: old form (firmware <= 1.0.25); ap2: new form")
        ->required()
        ->check(CLI::IsMember({"pic", "ap2"}));
    res->add_option("-o,--output", *out, "The resource file to write (.pic or .ap2)")
        ->required()
        ->type_name("FILE");
    // Not marked as required, so an empty list passes the parser and reaches
    // generate_resource_file.
    res->add_option("BMP", *sources, "The pictures, in order");
    res->footer(
        "The file is written beside the destination (as NAME.k40part.PID.N.HOST) and renamed\n"
        "into place when complete; such a file left by a killed run is removed by the next\n"
        "build into the same folder.\nExamples:\n  k40ctl build-res --form pic -o logos.pic "
        "logo1.bmp logo2.bmp\n  "
        "k40ctl build-res --form ap2 -o logos.ap2 logo1.bmp");
    res->callback([&context, &result, form, out, sources] {
        result.code = build_res(context, *form, *out, *sources);
    });
}

}  // namespace k40::cli
