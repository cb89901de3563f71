/*
 * Rewrites help footers so that their examples fit this build. The port and log folder are
 * replaced first; then, without a simulator, the lines using it are filtered out, along with
 * headings left bare. adapt_help_texts applies this to an app and recurses through its
 * subcommands, so it needs the finished command tree.
 */
#include "help_text.h"

#include <sstream>
#include <vector>

#include "files/file_io.h"
#include "terminal.h"

namespace k40::cli {
namespace {

void replace_all(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
        text.replace(at, from.size(), to);
        // Resuming behind the inserted text keeps a replacement that contains the searched text
        // from matching again without end.
        at += to.size();
    }
}

bool is_examples_heading(const std::string& line) {
    return line == "Example:" || line == "Examples:";
}

}  // namespace

std::string adapt_help_text(const std::string& text, const std::string& port,
                            const std::string& log_folder, bool simulator) {
    std::string adapted = text;
    replace_all(adapted, "/dev/ttyUSB0", port);
    replace_all(adapted, "../Log/", log_folder);
    if (simulator) {
        return adapted;
    }
    std::vector<std::string> kept;
    std::istringstream lines(adapted);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("--simulate") == std::string::npos) {
            kept.push_back(line);
        }
    }
    std::string result;
    for (size_t i = 0; i < kept.size(); ++i) {
        // An example is a line indented by two spaces, so "Examples:" followed only by a dropped
        // --simulate line goes too.
        const bool example_follows = i + 1 < kept.size() && kept[i + 1].rfind("  ", 0) == 0;
        if (is_examples_heading(kept[i]) && !example_follows) {
            continue;
        }
        result += (result.empty() ? "" : "\n") + kept[i];
    }
    return result;
}

void adapt_help_texts(CLI::App& app) {
    const std::string log_folder =
        std::string("..") + files::kPathSeparator + "Log" + files::kPathSeparator;
    app.footer(
        adapt_help_text(app.get_footer(), example_port(), log_folder, K40_WITH_SIMULATOR != 0));
    for (CLI::App* sub : app.get_subcommands({})) {
        adapt_help_texts(*sub);
    }
}

}  // namespace k40::cli
