#pragma once
// Asking a node executable its version with -v, reading the answer, and check_node, the
// strict test built on both. find_node's search asks the same way but judges more gently.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "discovery/search_bounds.hpp"

namespace rovu {

struct NodeAnswer {
    enum class Kind {
        missing,    // no such file: not worth a word in the search report
        failed,     // could not start or be read; `error` holds the errno
        timed_out,  // still running past the bound, and killed
        answered,   // ran to its end; `status` and `answer` are set
    };
    Kind kind = Kind::missing;
    int error = 0;
    int status = 0;      // raw wait status
    std::string answer;  // stdout as UTF-8 (U+FFFD for bad bytes), trimmed
};

// Runs `path -v` with empty stdin and the launcher's environment and working directory,
// killing it past `bound`. A path without "/" is looked up on the launcher's own PATH.
NodeAnswer ask_node_version(const std::filesystem::path& path, std::chrono::milliseconds bound);

// A usable runtime answers -v with at least this major version.
inline constexpr std::uint32_t MIN_NODE_MAJOR = 18;

// The major version in a trimmed -v answer: leading lower-case "v"s dropped, the text before
// the first "." read as an unsigned 32-bit decimal with an optional "+". Nothing when that
// text is empty, holds anything else, or overflows.
std::optional<std::uint32_t> node_major_version(std::string_view answer);

// True only when `path` exists, runs with -v, exits 0 and answers a major version of 18 or more.
bool check_node(const std::filesystem::path& path);
// The same with its own bound on the -v run; a run past it counts as a failure.
bool check_node(const std::filesystem::path& path, std::chrono::milliseconds bound);

}  // namespace rovu
