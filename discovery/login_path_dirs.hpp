#pragma once
// The directories of the user's login-shell PATH, which a desktop launcher does not inherit.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace rovu {

// The marker the probe wraps its PATH in, so start-up chatter can be told apart from it.
inline constexpr std::string_view PATH_MARKER = "__ROVU_PATH__";
inline constexpr std::string_view PATH_PROBE =
    R"(printf "\n__ROVU_PATH__%s__ROVU_PATH__\n" "$PATH")";

// The absolute directories of $SHELL's login PATH, in its order, duplicates kept. Never
// fails: no shell, a shell that fails or outlives `bound`, or no marked PATH in its output
// all give the empty list.
std::vector<std::string> login_path_dirs();
std::vector<std::string> login_path_dirs(std::chrono::milliseconds bound);

// The absolute directories between the first two markers of the probe's decoded output.
std::vector<std::string> path_dirs_from_probe_output(std::string_view output);

}  // namespace rovu
