#pragma once
// Finding the handshake among the first lines the CLI prints on its standard output.
#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "base/result.hpp"
#include "launcher/handshake.hpp"
#include "launcher/line_reader.hpp"

namespace rovu {

// Lines examined in all: the first and this many more. Blank lines count.
inline constexpr int HANDSHAKE_MORE_LINES = 200;
// Non-empty lines kept for the failure message.
inline constexpr std::size_t REMEMBERED_LINES = 8;
// The failure message without a handshake begins with this, followed by the lines remembered.
inline constexpr std::string_view NEVER_SENT =
    "the CLI never sent an address to open. What it did say: ";

// Looks for the handshake in `first_line` (already trimmed) and then in up to 200 more lines
// from `reader`. Gives up with the first 8 non-empty lines it saw, joined by " | ". A line too
// long to keep counts as a line and is remembered as a note of its length; any other read
// that fails, or the end of the stream, ends the search quietly.
expected<Handshake, std::string> read_handshake(std::string_view first_line, LineReader& reader);

// Reads the CLI's standard output until its handshake, and words the failure for the page
// when there is none: the first read failing, or no handshake among the lines examined (a
// deadline that passes counts as the CLI having said no more).
Result<Handshake> wait_for_handshake(LineReader& reader);

}  // namespace rovu
