#include "launcher/read_handshake.hpp"

#include <vector>

#include "base/utf8.hpp"

namespace rovu {
namespace {

class HandshakeSearch {
  public:
    // The handshake if `trimmed` is it; a non-empty line is remembered either way.
    std::optional<Handshake> test(std::string_view trimmed) {
        if (trimmed.empty()) return std::nullopt;
        remember(std::string(trimmed));
        return parse_handshake(trimmed);
    }

    // A line too long to keep: it counts as a line that is not the handshake, and the failure
    // message says that it was there.
    void note_long_line(const ReadFailure& failure) { remember("[" + failure.message + "]"); }

    // Looks at up to HANDSHAKE_MORE_LINES more lines.
    expected<Handshake, std::string> go_on(LineReader& reader) {
        for (int i = 0; i < HANDSHAKE_MORE_LINES; ++i) {
            auto line = reader.read_line();
            if (!line && line.error().too_long) {
                note_long_line(line.error());
                continue;
            }
            if (!line || !line->has_value()) break;
            if (auto found = test(trim_unicode(**line))) return *found;
        }
        return unexpected(said());
    }

  private:
    void remember(std::string line) {
        if (remembered_.size() < REMEMBERED_LINES) remembered_.push_back(std::move(line));
    }

    std::string said() const {
        std::string joined;
        for (const auto& line : remembered_) {
            if (!joined.empty()) joined += " | ";
            joined += line;
        }
        return joined;
    }

    std::vector<std::string> remembered_;
};

}  // namespace

expected<Handshake, std::string> read_handshake(std::string_view first_line, LineReader& reader) {
    HandshakeSearch search;
    if (auto found = search.test(first_line)) return *found;
    return search.go_on(reader);
}

namespace {

Failure never_sent(const std::string& said) {
    return fail(std::string(NEVER_SENT) + said);
}

}  // namespace

Result<Handshake> wait_for_handshake(LineReader& reader) {
    auto first = reader.read_line();
    if (!first && first.error().too_long) {
        HandshakeSearch search;
        search.note_long_line(first.error());
        auto handshake = search.go_on(reader);
        if (!handshake) return never_sent(handshake.error());
        return *handshake;
    }
    if (!first && first.error().timed_out) return never_sent("");
    if (!first) return fail("the CLI started but said nothing: " + first.error().message);
    const std::string first_line = first->value_or("");
    auto handshake = read_handshake(trim_unicode(first_line), reader);
    if (!handshake) return never_sent(handshake.error());
    return *handshake;
}

}  // namespace rovu
