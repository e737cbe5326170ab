#include "installer/shell_command.hpp"

#include <algorithm>
#include <vector>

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

// How much of a failing tool's complaint a message carries, at each end: enough to show what
// went wrong (tar on a full disk says it once for every file, 300 KB for a Node runtime)
// without pushing the rest of the failure screen out of the window.
constexpr std::size_t KEPT_LINES = 6;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    lines.push_back(text.substr(start));
    return lines;
}

// The first and last KEPT_LINES whole lines of what the tool said, with one line in between
// saying how many bytes were left out (the capture's own gap included, and the lines it cut
// through).
std::string first_and_last_lines(const KeptOutput& said) {
    std::vector<std::string> head, tail;
    std::size_t dropped = 0;
    if (said.left_out > 0) {
        dropped = said.left_out;
        head = lines_of(said.head);
        tail = lines_of(said.tail);
        // The capture counts bytes; the lines it cut through go into the gap.
        if (head.size() > 1) dropped += head.back().size(), head.pop_back();
        if (tail.size() > 1) dropped += tail.front().size() + 1, tail.erase(tail.begin());
    } else {
        const std::string text = said.text();
        std::vector<std::string> all = lines_of(text);
        if (all.size() > 1 && all.back().empty()) all.pop_back();
        if (all.size() <= 2 * KEPT_LINES) return text;
        const auto split = all.begin() + static_cast<std::ptrdiff_t>(all.size() / 2);
        head.assign(all.begin(), split);
        tail.assign(split, all.end());
    }
    if (tail.size() > 1 && tail.back().empty()) tail.pop_back();
    const auto drop = [&dropped](const std::string& line) { dropped += line.size() + 1; };
    while (head.size() > KEPT_LINES) drop(head.back()), head.pop_back();
    while (tail.size() > KEPT_LINES) drop(tail.front()), tail.erase(tail.begin());
    std::string kept;
    for (const std::string& line : head) kept += line + "\n";
    kept += "[" + std::to_string(dropped) + " bytes left out]";
    for (const std::string& line : tail) kept += "\n" + line;
    return kept;
}

}  // namespace

Result<std::string> run_shell(const std::string& command,
                              std::optional<std::vector<std::string>> env) {
    SpawnOptions options;
    options.argv = {"/bin/sh", "-c", command};
    options.env = std::move(env);
    options.stdin_mode = StdinMode::null;
    // The installer's commands print a status code, a size or a digest; their errors are
    // judged by their beginning and their end.
    CaptureOptions capture;
    capture.out = Keep{1 << 20, 0};
    capture.err = Keep{2 << 10, 2 << 10};
    auto captured = run_captured(std::move(options), capture);
    if (!captured) return fail(captured.error().text());
    if (exited_with(captured->status, 0)) return lossy_utf8(captured->out.text());
    return fail(std::string(trim_unicode(lossy_utf8(first_and_last_lines(captured->err)))));
}

Result<Child> start_shell(const std::string& command, std::optional<std::vector<std::string>> env) {
    SpawnOptions options;
    options.argv = {"/bin/sh", "-c", command};
    options.env = std::move(env);
    // Nothing it runs reads input; leading a group of its own, a read of the terminal would
    // stop it.
    options.stdin_mode = StdinMode::null;
    options.stdout_mode = OutputMode::inherit;
    // Why it failed is the caller's to judge: a full disk is not the source's fault.
    options.stderr_mode = OutputMode::pipe;
    auto child = spawn(options);
    if (!child) return fail(child.error().text());
    return std::move(*child);
}

}  // namespace rovu
