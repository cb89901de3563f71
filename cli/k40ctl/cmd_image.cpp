// k40ctl image-cmd, print-image and build-res: the IMG_CMD and IMG_RES pages on the command line.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "arguments.h"
#include "commands.h"
#include "exit_codes.h"
#include "imaging/image2FlashFmt.h"
#include "imaging/imageK40.h"
#include "imaging/imageParser.h"
#include "imaging/image_page_rules.h"
#include "trace/text_stream.h"

namespace k40::cli {
namespace {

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
    if (!imaging::parse_margin_field(options.margin, margin)) {
        Context::complain("Please enter a positive integer.");
        return false;
    }
    return true;
}

void say_why_not_loaded(const std::string& file) {
    Context::complain(file + ": " + imaging::image_load_problem(file.c_str()));
}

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
        for (int64_t i = 0; i < picture.lineCount(); ++i) {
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
    if (picture.textIsFailureLine()) {
        Context::complain(picture.line(0));
    }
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

int print_image(Context& context, const PictureOptions& options) {
    int32_t margin = 0;
    if (!margin_value(options, margin)) {
        return kExitUsage;
    }
    const int opened = context.openPort();
    if (opened != kExitOk) {
        return opened;
    }
    const int32_t result =
        imaging::printImageFile(options.file.c_str(), options.doubleSize, margin);
    if (result == 0) {
        context.say("Printed " + options.file + "\n");
        return kExitOk;
    }
    if (context.lastMessage() == "Cannot load image") {
        say_why_not_loaded(options.file);
        return kExitFile;
    }
    if (context.lastMessage() == "imageGetPixel error") {
        return kExitFile;
    }
    if (result == imaging::kMarginNotValid) {
        Context::complain("the margin " + std::to_string(margin) +
                          " leaves no part of the picture on the line");
        return kExitUsage;
    }
    return kExitPrinter;
}

int build_res(Context& context, const std::string& form_name, const std::string& out,
              const std::vector<std::string>& sources) {
    context.routeLibraryOutput();
    const auto form = form_name == "ap2" ? imaging::ResourceForm::New : imaging::ResourceForm::Old;
    const imaging::GenerateResult result = imaging::generate_resource_file(out, sources, form);
    const std::string message = imaging::generate_message(result.outcome);
    switch (result.outcome) {
        case imaging::GenerateOutcome::Written:
            context.say(message + "\n");
            return kExitOk;
        case imaging::GenerateOutcome::WriteFailed:
            Context::complain(message);
            return kExitFile;
        case imaging::GenerateOutcome::Stopped:  // k40ctl gives no progress that could stop it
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
