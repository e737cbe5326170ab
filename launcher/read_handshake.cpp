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

}  // namespace rovu
