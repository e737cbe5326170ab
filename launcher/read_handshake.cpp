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
        if (remembered_.size() < REMEMBERED_LINES) remembered_.emplace_back(trimmed);
        return parse_handshake(trimmed);
    }

    std::string said() const {
        std::string joined;
        for (const auto& line : remembered_) {
            if (!joined.empty()) joined += " | ";
            joined += line;
        }
        return joined;
    }

  private:
    std::vector<std::string> remembered_;
};

}  // namespace

expected<Handshake, std::string> read_handshake(std::string_view first_line, LineReader& reader) {
    HandshakeSearch search;
    if (auto found = search.test(first_line)) return *found;
    for (int i = 0; i < HANDSHAKE_MORE_LINES; ++i) {
        auto line = reader.read_line();
        if (!line || !line->has_value()) break;
        if (auto found = search.test(trim_unicode(**line))) return *found;
    }
    return unexpected(search.said());
}

namespace {

Failure never_sent(const std::string& said) {
    return fail("the CLI never sent an address to open. What it did say: " + said);
}

}  // namespace

Result<Handshake> wait_for_handshake(LineReader& reader) {
    auto first = reader.read_line();
    if (!first && first.error().timed_out) return never_sent("");
    if (!first) return fail("the CLI started but said nothing: " + first.error().message);
    const std::string first_line = first->value_or("");
    auto handshake = read_handshake(trim_unicode(first_line), reader);
    if (!handshake) return never_sent(handshake.error());
    return *handshake;
}

}  // namespace rovu
