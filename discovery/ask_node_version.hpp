#pragma once
// One run of a candidate with -v: the shared first step of find_node and check_node.
#include <chrono>
#include <filesystem>
#include <string>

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

}  // namespace rovu
