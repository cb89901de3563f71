/*
 * Loads a TOML job file into a list of steps, checking keys, value types, ranges and named files
 * on the way. load_job_file creates a reader whose read() parses the text and passes each [[step]]
 * table to readStep, which finds the step's kind, and on to readKind, which picks the matching
 * reader. A check that fails stores its message through fail() and returns false, and that false
 * travels straight up to read(). The caller gets either the whole job or an error with an empty
 * job.
 */
#include "job_file.h"

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

// Must come before the include: it makes toml::parse return a result that can be tested, as read()
// does, instead of throwing.
#define TOML_EXCEPTIONS 0
#include <toml++/toml.h>

#include "files/file_io.h"
#include "imaging/raster_commands.h"
#include "img_res_job.h"
#include "keys/ksn_rules.h"
#include "text_file.h"

namespace k40::station {
namespace {

// Upper limit of a card test's timeout. The error text in readCardTest spells out the number, so
// the two must change together.
constexpr int kLongestCardWaitS = 55;  // the card read's own waits: receipt and swipe

struct KindKey {
    StepKind kind;
    std::string_view key;
};
// Serves both directions, key to kind and kind to key. The keys are string literals, so
// step_kind_name can hand out data() as a terminated C string.
constexpr KindKey kKinds[] = {
    {StepKind::Download, "download"}, {StepKind::Resources, "resources"},
    {StepKind::Inject, "inject"},     {StepKind::Encryption, "encryption"},
    {StepKind::Print, "print"},       {StepKind::CardTest, "card-test"},
};

std::optional<StepKind> kind_of_key(std::string_view key) {
    for (const KindKey& k : kKinds) {
        if (k.key == key) {
            return k.kind;
        }
    }
    return std::nullopt;
}

std::string in_quotes(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// Reads one job file; the first problem found is kept with its place in the file.
class JobReader {
  public:
    // path_ is declared before folder_ and so is initialised first; folder_of must read the
    // member, because the parameter has been moved from by then.
    explicit JobReader(std::string path)
        : path_(std::move(path)), folder_(files::folder_of(path_)) {}

    std::string read(JobFile& job);

  private:
    bool fail(const toml::source_region& at, const std::string& what);
    bool readStep(const toml::table& table, JobStep& step);
    bool readKind(const toml::node& node, JobStep& step);
    bool readDownload(const toml::node& node, JobStep& step);
    bool readResources(const toml::table& table, JobStep& step);
    bool readInject(const toml::table& table, JobStep& step);
    bool readPrint(const toml::table& table, JobStep& step);
    bool readCardTest(const toml::table& table, JobStep& step);
    bool onlyKeys(const toml::table& table, std::string_view owner,
                  std::initializer_list<std::string_view> keys);
    bool fileNames(const toml::node& node, std::string_view name, std::vector<std::string>& out);
    bool fileName(const toml::node& node, std::string_view name, std::string& out);
    const toml::table* tableOf(const toml::node& node, std::string_view name);
    template <typename T>
    bool value(const toml::table& table, std::string_view key, const char* what, T& out,
               bool required);

    std::string path_;
    // The base for relative file names in the job.
    std::string folder_;
    // Empty as long as no problem was found; read() returns it as the result.
    std::string error_;
};

// Returns false in every case so that a check can end with "return fail(...)". A message already
// stored is kept, since the first problem is the one to report.
bool JobReader::fail(const toml::source_region& at, const std::string& what) {
    if (error_.empty()) {
        error_ = path_ + ":" + std::to_string(at.begin.line) + ":" +
                 std::to_string(at.begin.column) + ": " + what;
    }
    return false;
}

// Refusing unknown keys matters most for optional ones: a misspelt "margn" would otherwise pass as
// an absent margin. The owner appears only in the message.
bool JobReader::onlyKeys(const toml::table& table, std::string_view owner,
                         std::initializer_list<std::string_view> keys) {
    for (auto&& [key, node] : table) {
        bool known = false;
        for (std::string_view k : keys) {
            known = known || key.str() == k;
        }
        if (!known) {
            return fail(key.source(),
                        "unknown key " + in_quotes(key.str()) + " in " + in_quotes(owner));
        }
    }
    return true;
}

// When this returns null the error is already stored, so the caller just returns false.
const toml::table* JobReader::tableOf(const toml::node& node, std::string_view name) {
    const toml::table* table = node.as_table();
    if (table == nullptr) {
        fail(node.source(),
             in_quotes(name) + " must be a table: " + in_quotes(name) + " = { ... }");
    }
    return table;
}

// A key of @p table that must hold a @p what (a value of type T); absent keeps @p out unless
// @p required.
template <typename T>
bool JobReader::value(const toml::table& table, std::string_view key, const char* what, T& out,
                      bool required) {
    const toml::node* node = table.get(key);
    if (node == nullptr) {
        // An absent optional key counts as success and leaves the default in out; an absent
        // required key is reported at the table, having no place of its own.
        return !required || fail(table.source(), in_quotes(key) + " is missing");
    }
    // value_exact does no conversion: 1 is not taken for true, nor 3.0 for a whole number.
    std::optional<T> read = node->value_exact<T>();
    if (!read) {
        return fail(node->source(), in_quotes(key) + " must be " + what);
    }
    out = *read;
    return true;
}

// A file the job names, resolved against the job's folder; it must be there and readable.
bool JobReader::fileName(const toml::node& node, std::string_view name, std::string& out) {
    const std::optional<std::string> text = node.value_exact<std::string>();
    if (!text || text->empty()) {
        return fail(node.source(), in_quotes(name) + " must name a file");
    }
    const std::filesystem::path given = files::fs_path(*text);
    // A relative name is taken from the job file's folder: "logo.pbm" in a job under /jobs becomes
    // /jobs/logo.pbm. An absolute name stays as written.
    out = given.is_absolute() ? *text : files::path_text(files::fs_path(folder_) / given);
    if (const std::string problem = files::read_problem(out); !problem.empty()) {
        // Shows the name as the job gives it, not the resolved path, so it can be found in the
        // file.
        return fail(node.source(), *text + ": " + problem);
    }
    return true;
}

// Keeps the order of the list and stops at the first bad entry. Names already added to out then go
// away with the failed step.
bool JobReader::fileNames(const toml::node& node, std::string_view name,
                          std::vector<std::string>& out) {
    const toml::array* array = node.as_array();
    if (array == nullptr || array->empty()) {
        return fail(node.source(), in_quotes(name) + " must be a list of files: [\"a\", ...]");
    }
    for (const toml::node& element : *array) {
        std::string file;
        if (!fileName(element, name, file)) {
            return false;
        }
        out.push_back(std::move(file));
    }
    return true;
}

bool JobReader::readDownload(const toml::node& node, JobStep& step) {
    return fileNames(node, "download", step.files);
}

// The form is settled before the name because the ending a name may have depends on it. The
// pictures come last, as checking them means looking at files.
bool JobReader::readResources(const toml::table& table, JobStep& step) {
    std::string form = "new";
    if (!onlyKeys(table, "resources", {"pictures", "form", "name"}) ||
        !value(table, "form", "\"new\" or \"old\"", form, true) ||
        !value(table, "name", "a file name", step.resource_name, true)) {
        return false;
    }
    if (form != "new" && form != "old") {
        return fail(table.get("form")->source(), "\"form\" must be \"new\" or \"old\"");
    }
    step.form = form == "new" ? imaging::ResourceForm::New : imaging::ResourceForm::Old;
    // Cannot be null: value() has already insisted that "name" is present.
    const toml::node& name = *table.get("name");
    if (step.resource_name.find_first_of("/\\") != std::string::npos) {
        return fail(name.source(), "\"name\" must be a file name without a folder");
    }
    if (!imaging::resource_destination_ok(step.resource_name, step.form)) {
        return fail(name.source(), in_quotes(step.resource_name) + " must end in " +
                                       (form == "new" ? ".ap2" : ".pic") + " for form " +
                                       in_quotes(form));
    }
    const toml::node* pictures = table.get("pictures");
    if (pictures == nullptr) {
        return fail(table.source(), "\"pictures\" is missing");
    }
    if (!fileNames(*pictures, "pictures", step.pictures)) {
        return false;
    }
    // Checks only the upper bound; fileNames has already refused an empty list.
    if (step.pictures.size() > static_cast<size_t>(imaging::kMaxResourceSources)) {
        return fail(pictures->source(), "a resource file holds 1 to 9 pictures");
    }
    return true;
}

// Type and KSN are both required, while the key file is optional. The key itself is not read here:
// the step records only where it is.
bool JobReader::readInject(const toml::table& table, JobStep& step) {
    std::string type;
    if (!onlyKeys(table, "inject", {"type", "key-file", "ksn"}) ||
        !value(table, "type", "\"bdk\" or \"ipek\"", type, true) ||
        !value(table, "ksn", "a KSN of 20 hexadecimal digits", step.ksn, true)) {
        return false;
    }
    if (type != "bdk" && type != "ipek") {
        return fail(table.get("type")->source(), "\"type\" must be \"bdk\" or \"ipek\"");
    }
    step.key_type = type == "bdk" ? keys::KeyInputType::Bdk : keys::KeyInputType::Ipek;
    if (!keys::validate_ksn_text(step.ksn)) {
        return fail(table.get("ksn")->source(), keys::kKsnFormatMessage);
    }
    const toml::node* key_file = table.get("key-file");
    // Without "key-file" the step's key_file stays empty, which needs_typed_keys takes as a key to
    // be typed in.
    return key_file == nullptr || fileName(*key_file, "key-file", step.key_file);
}

bool JobReader::readPrint(const toml::table& table, JobStep& step) {
    // "text" is read as optional because whether it may be absent depends on "picture", which is
    // judged just below.
    if (!onlyKeys(table, "print", {"text", "picture", "margin", "double"}) ||
        !value(table, "text", "a text", step.text, false) ||
        !value(table, "double", "true or false", step.double_size, false)) {
        return false;
    }
    const toml::node* picture = table.get("picture");
    // Both sides ask "is it absent?", so they are equal when both keys are given or both are
    // missing; each case is an error.
    if ((picture == nullptr) == (table.get("text") == nullptr)) {
        return fail(table.source(), "\"print\" takes one of \"text\" and \"picture\"");
    }
    if (picture == nullptr) {
        // Tests for the presence of the keys, not their values, so even "double = false" is
        // refused beside a text.
        if (table.get("margin") != nullptr || table.get("double") != nullptr) {
            return fail(table.source(), "\"margin\" and \"double\" go with \"picture\"");
        }
        // "text" is known to be present here: there is no picture, and exactly one of the two was
        // given.
        return !step.text.empty() || fail(table.get("text")->source(), "\"text\" is empty");
    }
    // TOML integers have 64 bits. The value is narrowed only after the range check, so a huge
    // number cannot wrap into the valid range.
    int64_t margin = 0;
    if (!fileName(*picture, "picture", step.picture) ||
        !value(table, "margin", "a whole number of dots", margin, false)) {
        return false;
    }
    // The limit depends on "double", which has been read above. The largest margin accepted is one
    // dot less than the line, leaving at least one dot for the picture.
    const int64_t line = step.double_size ? imaging::kMaxDotsDouble : imaging::kMaxDotsNormal;
    if (margin < 0 || margin >= line) {
        return fail(table.get("margin")->source(),
                    "\"margin\" is out of range: 0 to 383 dots, 0 to 191 with double");
    }
    step.margin = static_cast<int32_t>(margin);
    return true;
}

bool JobReader::readCardTest(const toml::table& table, JobStep& step) {
    // Starts from the step's default, which has to lie within 1 to 55 itself: the error branch
    // below takes the place of the "timeout" key, and that key may be absent.
    int64_t timeout = step.timeout_s;
    if (!onlyKeys(table, "card-test", {"timeout"}) ||
        !value(table, "timeout", "a whole number of seconds", timeout, false)) {
        return false;
    }
    if (timeout < 1 || timeout > kLongestCardWaitS) {
        return fail(table.get("timeout")->source(), "\"timeout\" must be 1 to 55 seconds");
    }
    step.timeout_s = static_cast<int>(timeout);
    return true;
}

// Download holds a list and encryption a plain true or false, so both are handled before tableOf,
// which insists on a table for the other kinds.
bool JobReader::readKind(const toml::node& node, JobStep& step) {
    if (step.kind == StepKind::Download) {
        return readDownload(node, step);
    }
    if (step.kind == StepKind::Encryption) {
        const std::optional<bool> on = node.value_exact<bool>();
        step.encryption = on.value_or(false);
        return on.has_value() || fail(node.source(), "\"encryption\" must be true or false");
    }
    const toml::table* table = tableOf(node, step_kind_name(step.kind));
    if (table == nullptr) {
        return false;
    }
    switch (step.kind) {
        case StepKind::Resources:
            return readResources(*table, step);
        case StepKind::Inject:
            return readInject(*table, step);
        case StepKind::Print:
            return readPrint(*table, step);
        // Only the card test is left here, as download and encryption returned earlier. A new step
        // kind needs its own case, or it would be read as a card test.
        default:
            return readCardTest(*table, step);
    }
}

// Goes through all keys of the table before reading any value, so a second kind is reported as
// such even when the first has errors inside.
bool JobReader::readStep(const toml::table& table, JobStep& step) {
    const toml::node* kind_node = nullptr;
    std::string kind_key;
    for (auto&& [key, node] : table) {
        const std::optional<StepKind> kind = kind_of_key(key.str());
        if (!kind) {
            return fail(key.source(), "unknown key " + in_quotes(key.str()) +
                                          " in a step: give one of download, resources, "
                                          "inject, encryption, print, card-test");
        }
        if (kind_node != nullptr) {
            return fail(key.source(), "a step does one thing: " + in_quotes(kind_key) + " and " +
                                          in_quotes(key.str()) + " are two steps");
        }
        // The pointer outlives the loop because it points into the parsed document, which read()
        // holds until it returns.
        kind_node = &node;
        kind_key = key.str();
        step.kind = *kind;
    }
    if (kind_node == nullptr) {
        return fail(table.source(),
                    "the step is empty: give one of download, resources, "
                    "inject, encryption, print, card-test");
    }
    step.line = static_cast<int>(table.source().begin.line);
    return readKind(*kind_node, step);
}

// Runs from coarse to fine: file readable, size, TOML syntax, top-level keys, then the steps in
// order. Each stage relies on the one before and stops at the first problem. Trouble with the file
// itself has no line or column, so those messages skip fail().
std::string JobReader::read(JobFile& job) {
    if (const std::string problem = files::read_problem(path_); !problem.empty()) {
        return path_ + ": " + problem;
    }
    std::string text;
    if (const std::string problem = read_text_file(path_, kMaxJobFileBytes, text);
        !problem.empty()) {
        // Recognises the size error by how its text begins. If read_text_file words it
        // differently, the plain message is shown instead.
        const bool large = problem.rfind("larger than", 0) == 0;
        return path_ + ": " +
               (large ? "the job file is larger than 1 MiB (" + std::to_string(kMaxJobFileBytes) +
                            " bytes)"
                      : problem);
    }
    toml::parse_result parsed = toml::parse(text, path_);
    if (!parsed) {
        fail(parsed.error().source(), std::string(parsed.error().description()));
        return error_;
    }
    const toml::table& top = parsed.table();
    if (!onlyKeys(top, "the job", {"step"})) {
        return error_;
    }
    const toml::array* steps = top["step"].as_array();
    // Requiring an array of tables is what makes the as_table() dereference in the loop below
    // valid.
    if (steps == nullptr || !steps->is_array_of_tables() || steps->empty()) {
        // Points at the "step" value when there is one of the wrong shape, otherwise at the top
        // table.
        const toml::source_region at =
            top.get("step") != nullptr ? top.get("step")->source() : top.source();
        fail(at, "the job has no steps: give them as [[step]] tables");
        return error_;
    }
    // Remembers an inject step anywhere earlier, not just directly before: inject, print,
    // card-test passes, while card-test, inject is refused.
    bool injected = false;
    for (const toml::node& node : *steps) {
        JobStep step;
        if (!readStep(*node.as_table(), step)) {
            return error_;
        }
        if (step.kind == StepKind::CardTest && !injected) {
            fail(node.source(), "a card test needs an inject step before it (its key)");
            return error_;
        }
        injected = injected || step.kind == StepKind::Inject;
        job.steps.push_back(std::move(step));
    }
    job.path = path_;
    // Still empty at this point, since each failure above has already returned.
    return error_;
}

}  // namespace

// Gives the key as written in a job file, or an empty string for a kind that kKinds does not hold.
const char* step_kind_name(StepKind kind) {
    for (const KindKey& k : kKinds) {
        if (k.kind == kind) {
            return k.key.data();
        }
    }
    return "";
}

// True as soon as one inject step names no key file, so the key must come from elsewhere.
bool JobFile::needs_typed_keys() const {
    for (const JobStep& step : steps) {
        if (step.kind == StepKind::Inject && step.key_file.empty()) {
            return true;
        }
    }
    return false;
}

JobLoad load_job_file(const std::string& path) {
    JobLoad load;
    load.error = JobReader(path).read(load.job);
    if (!load.error.empty()) {
        // Drops the steps read before the error, so half a job cannot be run by mistake.
        load.job = {};
    }
    return load;
}

}  // namespace k40::station
