#include "ledger_location.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cctype>
#include <iterator>

#include "files/file_io.h"

namespace k40::ledger {

namespace {

std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

/// A libpq keyword string begins with a keyword (letters and underscores), blanks, then "=".
bool is_keyword_string(std::string_view text) {
    size_t i = 0;
    while (i < text.size() &&
           (std::isalpha(static_cast<unsigned char>(text[i])) != 0 || text[i] == '_')) {
        ++i;
    }
    if (i == 0) {
        return false;
    }
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])) != 0) {
        ++i;
    }
    return i < text.size() && text[i] == '=';
}

}  // namespace

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) {
            return false;
        }
    }
    return true;
}

LedgerLocation choose_ledger_location(std::string_view given, std::string_view environment,
                                      std::string_view stored, const std::string& data_folder) {
    const std::pair<std::string_view, LedgerSource> choices[] = {
        {given, LedgerSource::Given},
        {environment, LedgerSource::Environment},
        {stored, LedgerSource::Stored},
    };
    for (const auto& [text, source] : choices) {
        if (!trimmed(text).empty()) {
            return {std::string(trimmed(text)), source};
        }
    }
    return {default_ledger_location(data_folder), LedgerSource::Default};
}

std::string default_ledger_location(const std::string& data_folder) {
    return files::path_text(files::fs_path(data_folder) / kDefaultLedgerFileName);
}

bool is_postgres_location(std::string_view location) {
    location = trimmed(location);
    return starts_with_nocase(location, "postgresql://") ||
           starts_with_nocase(location, "postgres://") || is_keyword_string(location);
}

std::string libpq_connection_text(std::string_view location) {
    std::string text(location);
    if (starts_with_nocase(location, "postgresql://") ||
        starts_with_nocase(location, "postgres://")) {
        for (size_t i = 0; text[i] != ':'; ++i) {
            text[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
        }
    }
    return text;
}

std::string fully_hidden_location(std::string_view location) {
    location = trimmed(location);
    const size_t scheme = location.find("://");
    if (is_keyword_string(location) || scheme == std::string_view::npos) {
        return "***";
    }
    return std::string(location.substr(0, scheme + 3)) + "***";
}

std::string host_station_name() {
#ifdef _WIN32
    // The DNS host name, as gethostname gives it elsewhere; wide, so that any name comes as UTF-8.
    wchar_t name[256] = {};
    DWORD size = static_cast<DWORD>(std::size(name));
    if (GetComputerNameExW(ComputerNameDnsHostname, name, &size) == 0 || size == 0) {
        return "station";
    }
    return files::utf8_text(std::wstring_view(name, size));
#else
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
        return "station";
    }
    return name;
#endif
}

}  // namespace k40::ledger
