#include "installer/shell_command.hpp"

#include <regex>

#include "base/utf8.hpp"

namespace rovu {

std::string shell_quoted(std::string_view value) {
    std::string quoted;
    quoted.reserve(value.size());
    for (char c : value) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted;
}

namespace {

// The capture keeps a head and a tail of bytes; a message reads better as whole lines, so
// the line cut through on either side of the gap goes into the gap too.
std::string whole_lines_around_gap(std::string text) {
    static const std::regex gap(R"(\n\[([0-9]+) bytes left out\]\n)");
    std::smatch found;
    if (!std::regex_search(text, found, gap)) return text;
    std::string head = found.prefix().str(), tail = found.suffix().str();
    std::size_t dropped = std::stoull(found[1].str());
    if (const std::size_t end = head.rfind('\n'); end != std::string::npos) {
        dropped += head.size() - end - 1;
        head.resize(end);
    }
    if (const std::size_t start = tail.find('\n'); start != std::string::npos) {
        dropped += start + 1;
        tail.erase(0, start + 1);
    }
    return head + "\n[" + std::to_string(dropped) + " bytes left out]\n" + tail;
}

}  // namespace

Result<std::string> run_shell(const std::string& command) {
    SpawnOptions options;
    options.argv = {"/bin/sh", "-c", command};
    options.stdin_mode = StdinMode::null;
    // The installer's commands print a status code, a size or a digest; their errors are
    // judged by their beginning and their end.
    CaptureOptions capture;
    capture.out = Keep{1 << 20, 0};
    capture.err = Keep{2 << 10, 2 << 10};
    auto captured = run_captured(std::move(options), capture);
    if (!captured) return fail(captured.error().text());
    if (exited_with(captured->status, 0)) return lossy_utf8(captured->out);
    return fail(std::string(trim_unicode(lossy_utf8(whole_lines_around_gap(captured->err)))));
}

Result<Child> start_shell(const std::string& command) {
    SpawnOptions options;
    options.argv = {"/bin/sh", "-c", command};
    options.stdin_mode = StdinMode::inherit;
    options.stdout_mode = OutputMode::inherit;
    // Why it failed is the caller's to judge: a full disk is not the source's fault.
    options.stderr_mode = OutputMode::pipe;
    auto child = spawn(options);
    if (!child) return fail(child.error().text());
    return std::move(*child);
}

}  // namespace rovu
