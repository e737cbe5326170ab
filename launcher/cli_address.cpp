#include "launcher/cli_address.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "base/ascii_case.hpp"
#include "base/utf8.hpp"

namespace rovu {
namespace {

constexpr std::size_t SHOWN_MAX = 200;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), is_digit);
}

// Four decimal numbers from 0 to 255 without leading zeros, the first 127. Shorter or
// hexadecimal forms are refused: readers disagree on what they mean.
bool loopback_ipv4(std::string_view host) {
    int parts = 0;
    int first = -1;
    while (true) {
        const std::size_t dot = host.find('.');
        const std::string_view part = host.substr(0, dot);
        if (!all_digits(part) || part.size() > 3 || (part.size() > 1 && part[0] == '0'))
            return false;
        const int value = std::stoi(std::string(part));
        if (value > 255) return false;
        if (parts == 0) first = value;
        ++parts;
        if (dot == std::string_view::npos) break;
        host.remove_prefix(dot + 1);
    }
    return parts == 4 && first == 127;
}

bool loopback_host(std::string_view host) {
    return ascii_iequals(host, "localhost") || host == "[::1]" || loopback_ipv4(host);
}

// Characters that no address we hand the window needs, and that readers treat differently.
bool suspicious(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7f || c == '\\';
}

Failure refused(std::string_view url) {
    return fail("the Rovu CLI asked to open " + shown_address(url) +
                ", which is not a web page on this computer (http or https on 127.0.0.1, [::1] "
                "or localhost)");
}

enum class Part { path, query, fragment };

// The URL Standard's percent-encode sets for a special scheme's path, query and fragment.
bool encoded_in(unsigned char byte, Part part) {
    if (byte <= 0x20 || byte >= 0x7f || byte == '"' || byte == '<' || byte == '>') return true;
    switch (part) {
        case Part::path:
            return byte == '#' || byte == '?' || byte == '`' || byte == '{' || byte == '}';
        case Part::query:
            return byte == '#' || byte == '\'';
        case Part::fragment:
            return byte == '`';
    }
    return false;
}

std::string percent_encoded(std::string_view text, Part part) {
    constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (encoded_in(byte, part)) {
            out += '%';
            out += HEX[byte >> 4];
            out += HEX[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

bool single_dot(std::string_view segment) {
    return segment == "." || ascii_iequals(segment, "%2e");
}

bool double_dot(std::string_view segment) {
    return segment == ".." || ascii_iequals(segment, ".%2e") || ascii_iequals(segment, "%2e.") ||
           ascii_iequals(segment, "%2e%2e");
}

// The path as the URL Standard resolves it: "." and ".." segments (also percent-encoded)
// taken out, a trailing one leaving an empty last segment.
std::string canonical_path(std::string_view path) {
    std::vector<std::string> segments;
    if (path.empty()) path = "/";
    path.remove_prefix(1);
    while (true) {
        const std::size_t slash = path.find('/');
        const std::string_view segment = path.substr(0, slash);
        const bool last = slash == std::string_view::npos;
        if (double_dot(segment)) {
            if (!segments.empty()) segments.pop_back();
            if (last) segments.emplace_back();
        } else if (single_dot(segment)) {
            if (last) segments.emplace_back();
        } else {
            segments.push_back(percent_encoded(segment, Part::path));
        }
        if (last) break;
        path.remove_prefix(slash + 1);
    }
    std::string out;
    for (const std::string& segment : segments) out += "/" + segment;
    return out.empty() ? "/" : out;
}

}  // namespace

std::string canonical_cli_address(std::string_view url) {
    const std::size_t colon = url.find("://");
    std::string scheme(url.substr(0, colon));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), ascii_lower);
    std::string_view rest = url.substr(colon + 3);
    const std::size_t authority_end = rest.find_first_of("/?#");
    const std::string_view authority = rest.substr(0, authority_end);
    rest =
        authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);

    std::string_view host = authority, port;
    const std::size_t port_colon = authority.rfind(':');
    if (port_colon != std::string_view::npos &&
        authority.find(']', port_colon) == std::string_view::npos) {
        host = authority.substr(0, port_colon);
        port = authority.substr(port_colon + 1);
    }
    std::string out = scheme + "://";
    for (const char c : host) out += ascii_lower(c);
    if (!port.empty()) {
        const int number = std::stoi(std::string(port));
        const int default_port = scheme == "https" ? 443 : 80;
        if (number != default_port) out += ":" + std::to_string(number);
    }

    const std::size_t hash = rest.find('#');
    const std::string_view before_fragment = rest.substr(0, hash);
    const std::size_t question = before_fragment.find('?');
    out += canonical_path(before_fragment.substr(0, question));
    if (question != std::string_view::npos)
        out += "?" + percent_encoded(before_fragment.substr(question + 1), Part::query);
    if (hash != std::string_view::npos)
        out += "#" + percent_encoded(rest.substr(hash + 1), Part::fragment);
    return out;
}

Result<bool> check_cli_address(std::string_view url) {
    if (std::any_of(url.begin(), url.end(), suspicious)) return refused(url);
    const std::size_t colon = url.find("://");
    if (colon == std::string_view::npos) return refused(url);
    const std::string_view scheme = url.substr(0, colon);
    if (!ascii_iequals(scheme, "http") && !ascii_iequals(scheme, "https")) return refused(url);
    std::string_view authority = url.substr(colon + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (authority.find('@') != std::string_view::npos) return refused(url);
    std::string_view host = authority;
    // A port is the digits after the last colon outside the brackets of an IPv6 host.
    const std::size_t port_colon = authority.rfind(':');
    if (port_colon != std::string_view::npos &&
        authority.find(']', port_colon) == std::string_view::npos) {
        const std::string_view port = authority.substr(port_colon + 1);
        if (!all_digits(port) || port.size() > 5 || std::stoi(std::string(port)) > 65535)
            return refused(url);
        host = authority.substr(0, port_colon);
    }
    if (!loopback_host(host)) return refused(url);
    return true;
}

std::string shown_address(std::string_view url) {
    std::string shown(url.substr(0, url.find_first_of("?#")));
    if (shown.size() < url.size()) shown += url[shown.size()] == '?' ? "?…" : "#…";
    if (shown.size() > SHOWN_MAX) {
        shown.resize(SHOWN_MAX);
        shown += "…";
    }
    // Cut anywhere, or never UTF-8 to begin with: shown all the same.
    return lossy_utf8(shown);
}

}  // namespace rovu
