#pragma once
// rovu-doctor's command line: one page command and the options that command takes.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace rovu {

struct DoctorOptions {
    std::string command;
    std::optional<std::filesystem::path> plan;       // install_node --plan FILE
    std::optional<std::filesystem::path> resources;  // start_connect --resources DIR
};

inline constexpr const char* DOCTOR_USAGE =
    "usage: rovu-doctor <command> [options]\n"
    "\n"
    "Runs one of the window's page commands without a window and prints JSON Lines:\n"
    "one {\"event\":NAME,\"payload\":...} per event, then {\"ok\":VALUE} or {\"error\":MESSAGE}.\n"
    "Exit status: 0 ok, 1 error, 2 bad usage. HOME and SHELL are read as the window reads them.\n"
    "\n"
    "commands and options:\n"
    "  node_status                    is there a usable Node runtime, and where\n"
    "  install_node [--plan FILE]     install the pinned runtime into ~/.rovu/node;\n"
    "                                 FILE names another version, sources and digests\n"
    "                                 (and \"stall_seconds\", how long a download, or another\n"
    "                                 install holding the lock, may sit still before it is\n"
    "                                 given up; 60 unless said)\n"
    "  start_connect [--resources DIR]\n"
    "                                 start the bundled CLI and print its handshake; the run\n"
    "                                 stays open until stdin closes or SIGINT/SIGTERM\n";

// The options in `args` (without the program name), or a message for the usage error.
Result<DoctorOptions> parse_doctor_options(const std::vector<std::string>& args);

}  // namespace rovu
