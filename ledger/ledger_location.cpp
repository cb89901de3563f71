#include "ledger_location.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <iterator>
#include <vector>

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

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    const int lower = std::tolower(static_cast<unsigned char>(c));
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

std::string percent_decoded(std::string_view text) {
    std::string decoded;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
            hex_value(text[i + 2]) >= 0) {
            decoded += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

/// A span of the location that holds a password.
struct Span {
    size_t begin;
    size_t end;
};

std::vector<Span> password_spans(std::string_view uri) {
    std::vector<Span> spans;
    if (!is_postgres_location(uri)) {
        return spans;
    }
    const size_t authority = uri.find("://") + 3;
    const size_t authority_end = std::min(uri.find_first_of("/?", authority), uri.size());
    const size_t at = uri.rfind('@', authority_end - 1);
    if (at != std::string_view::npos && at >= authority) {
        const size_t colon = uri.find(':', authority);
        if (colon != std::string_view::npos && colon < at) {
            spans.push_back({colon + 1, at});
        }
    }
    const size_t query = uri.find('?', authority);
    for (size_t start = query; start != std::string_view::npos && start < uri.size();) {
        const size_t end = std::min(uri.find('&', start + 1), uri.size());
        const std::string_view parameter = uri.substr(start + 1, end - start - 1);
        if (starts_with_nocase(parameter, "password=")) {
            spans.push_back({start + 1 + 9, end});
        }
        start = end;
    }
    return spans;
}

}  // namespace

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
    return {files::path_text(files::fs_path(data_folder) / kDefaultLedgerFileName),
            LedgerSource::Default};
}

bool is_postgres_location(std::string_view location) {
    return starts_with_nocase(location, "postgresql://") ||
           starts_with_nocase(location, "postgres://");
}

std::string redact_location(std::string_view location) {
    std::string redacted(location);
    auto spans = password_spans(location);
    std::sort(spans.begin(), spans.end(), [](Span a, Span b) { return a.begin > b.begin; });
    for (const Span span : spans) {
        redacted.replace(span.begin, span.end - span.begin, "***");
    }
    return redacted;
}

std::string redact_text(std::string text, std::string_view location) {
    for (const Span span : password_spans(location)) {
        const std::string_view raw = location.substr(span.begin, span.end - span.begin);
        for (const std::string& secret : {std::string(raw), percent_decoded(raw)}) {
            if (secret.empty()) {
                continue;
            }
            for (size_t at = text.find(secret); at != std::string::npos;
                 at = text.find(secret, at + 3)) {
                text.replace(at, secret.size(), "***");
            }
        }
    }
    return text;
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
