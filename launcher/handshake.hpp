#pragma once
// The record the CLI prints on one line of its standard output to say where its page is,
// and that start_connect hands on to the page.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace rovu {

struct Handshake {
    std::string url;
    std::optional<std::uint16_t> port = std::nullopt;
    std::optional<std::string> token = std::nullopt;
    std::optional<std::uint32_t> pid = std::nullopt;
    std::optional<std::string> cli = std::nullopt;

    bool operator==(const Handshake&) const = default;
};

// `line` as a handshake: one JSON object with a string `url`; `port` (0-65535), `token`,
// `pid` (0-4294967295) and `cli` each missing, null or of their type; other keys skipped
// whatever they hold. A key given twice, a wrong type or anything but white space after the
// object means the line is not the handshake.
std::optional<Handshake> parse_handshake(std::string_view line);

// What the page receives: all five keys, in the order url, port, token, pid, cli, absent
// values as null.
OrderedJson handshake_json(const Handshake& handshake);

}  // namespace rovu
