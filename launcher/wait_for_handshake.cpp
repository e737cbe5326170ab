#include "launcher/wait_for_handshake.hpp"

#include "base/utf8.hpp"
#include "launcher/read_handshake.hpp"

namespace rovu {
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
