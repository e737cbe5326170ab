#include "launcher/cli_address.hpp"

#include <algorithm>
#include <cctype>

#include "base/utf8.hpp"

namespace rovu {
namespace {

constexpr std::size_t SHOWN_MAX = 200;

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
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
    return iequals(host, "localhost") || host == "[::1]" || loopback_ipv4(host);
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

}  // namespace

Result<bool> check_cli_address(std::string_view url) {
    if (std::any_of(url.begin(), url.end(), suspicious)) return refused(url);
    const std::size_t colon = url.find("://");
    if (colon == std::string_view::npos) return refused(url);
    const std::string_view scheme = url.substr(0, colon);
    if (!iequals(scheme, "http") && !iequals(scheme, "https")) return refused(url);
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
