// The secrets of a PostgreSQL location hidden for people. libpq's own parser (PQconninfoParse)
// says what the secrets are; they are then hidden where they are written, and the result is
// parsed again: only when libpq reads every other value unchanged and every secret as "***" is
// the location shown in its own form, else it is shown rebuilt in keyword form.
#include <libpq-fe.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ledger_location.h"

namespace k40::ledger {

namespace {

constexpr const char* kHidden = "***";
constexpr const char* kSecretKeywords[] = {"password", "sslpassword"};

bool is_secret(const std::string& keyword) {
    for (const char* secret : kSecretKeywords) {
        if (keyword == secret) {
            return true;
        }
    }
    return false;
}

/// The values that libpq reads from a connection (keyword to value, set ones only); nothing
/// when it refuses the text.
std::optional<std::map<std::string, std::string>> parsed_options(const std::string& text) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(libpq_connection_text(text).c_str(), &error);
    PQfreemem(error);  // may name parts of the text: never shown
    if (options == nullptr) {
        return std::nullopt;
    }
    std::map<std::string, std::string> values;
    for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
        if (option->val != nullptr) {
            values[option->keyword] = option->val;
        }
    }
    PQconninfoFree(options);
    return values;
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

/// A part of the location that holds a secret's value as written.
struct Span {
    size_t begin;
    size_t end;
};

/// In URI form, as libpq reads it: the user part ends at the first "@" or "/" after "://", its
/// password after its first ":"; query parameters after the first "?", parted by "&".
std::vector<Span> uri_secret_spans(std::string_view uri) {
    std::vector<Span> spans;
    const size_t authority = uri.find("://") + 3;
    const size_t user_end = uri.find_first_of("@/", authority);
    size_t host = authority;
    if (user_end != std::string_view::npos && uri[user_end] == '@') {
        const size_t colon = uri.find(':', authority);
        if (colon < user_end) {
            spans.push_back({colon + 1, user_end});
        }
        host = user_end + 1;
    }
    const size_t query = uri.find('?', host);
    for (size_t start = query; start < uri.size();) {
        const size_t end = std::min(uri.find('&', start + 1), uri.size());
        const std::string_view parameter = uri.substr(start + 1, end - start - 1);
        const size_t equals = parameter.find('=');
        if (equals != std::string_view::npos &&
            is_secret(percent_decoded(parameter.substr(0, equals)))) {
            spans.push_back({start + 2 + equals, end});
        }
        start = end;
    }
    return spans;
}

/// In keyword form, as libpq reads it: "keyword = value", a value either quoted with "'" or up
/// to the next blank, "\" escaping the character after it in both.
std::vector<Span> keyword_secret_spans(std::string_view text) {
    std::vector<Span> spans;
    const auto blank = [&](size_t i) {
        return std::isspace(static_cast<unsigned char>(text[i])) != 0;
    };
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && blank(i)) {
            ++i;
        }
        const size_t name_begin = i;
        while (i < text.size() && !blank(i) && text[i] != '=') {
            ++i;
        }
        const std::string keyword(text.substr(name_begin, i - name_begin));
        while (i < text.size() && blank(i)) {
            ++i;
        }
        if (i >= text.size() || text[i] != '=') {
            break;
        }
        ++i;
        while (i < text.size() && blank(i)) {
            ++i;
        }
        const size_t value_begin = i;
        const bool quoted = i < text.size() && text[i] == '\'';
        i += quoted ? 1 : 0;
        while (i < text.size() && (quoted ? text[i] != '\'' : !blank(i))) {
            i += text[i] == '\\' ? 2 : 1;
        }
        i = std::min(i + (quoted ? 1 : 0), text.size());
        if (is_secret(keyword)) {
            spans.push_back({value_begin, i});
        }
    }
    return spans;
}

std::vector<Span> secret_spans(std::string_view location) {
    return starts_with_nocase(location, "postgresql://") ||
                   starts_with_nocase(location, "postgres://")
               ? uri_secret_spans(location)
               : keyword_secret_spans(location);
}

std::string with_spans_hidden(std::string_view location, const std::vector<Span>& spans) {
    std::string shown;
    size_t at = 0;
    for (const Span span : spans) {
        shown.append(location.substr(at, span.begin - at));
        shown += kHidden;
        at = span.end;
    }
    shown.append(location.substr(at));
    return shown;
}

/// @return true when @p shown reads as @p original with each secret "***".
bool reads_as_hidden(const std::map<std::string, std::string>& original,
                     const std::map<std::string, std::string>& shown) {
    if (original.size() != shown.size()) {
        return false;
    }
    for (const auto& [keyword, value] : original) {
        const auto other = shown.find(keyword);
        if (other == shown.end() || other->second != (is_secret(keyword) ? kHidden : value)) {
            return false;
        }
    }
    return true;
}

/// The connection in keyword form, each value quoted, each secret "***".
std::string keyword_form(const std::map<std::string, std::string>& values) {
    std::string text;
    for (const auto& [keyword, value] : values) {
        std::string quoted;
        for (const char c : is_secret(keyword) ? std::string(kHidden) : value) {
            if (c == '\'' || c == '\\') {
                quoted += '\\';
            }
            quoted += c;
        }
        text += (text.empty() ? "" : " ") + keyword + "='" + quoted + "'";
    }
    return text;
}

}  // namespace

std::string redact_location(std::string_view location) {
    if (!is_postgres_location(location)) {
        return std::string(location);
    }
    const auto original = parsed_options(std::string(location));
    if (!original) {
        return fully_hidden_location(location);
    }
    bool has_secret = false;
    for (const char* secret : kSecretKeywords) {
        has_secret = has_secret || original->count(secret) > 0;
    }
    if (!has_secret) {
        return std::string(location);
    }
    const std::string shown = with_spans_hidden(location, secret_spans(location));
    const auto check = parsed_options(shown);
    return check && reads_as_hidden(*original, *check) ? shown : keyword_form(*original);
}

std::string redact_text(std::string text, std::string_view location) {
    if (!is_postgres_location(location)) {
        return text;
    }
    std::vector<std::string> secrets;
    for (const Span span : secret_spans(location)) {
        secrets.emplace_back(location.substr(span.begin, span.end - span.begin));
    }
    if (const auto values = parsed_options(std::string(location))) {
        for (const char* keyword : kSecretKeywords) {
            if (const auto value = values->find(keyword); value != values->end()) {
                secrets.push_back(value->second);
            }
        }
    }
    for (const std::string& secret : secrets) {
        if (secret.empty()) {
            continue;
        }
        for (size_t at = text.find(secret); at != std::string::npos;
             at = text.find(secret, at + 3)) {
            text.replace(at, secret.size(), kHidden);
        }
    }
    return text;
}

}  // namespace k40::ledger
