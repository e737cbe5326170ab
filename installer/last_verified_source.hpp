#pragma once
// The host of the last archive that passed the checksum in this process. Never cleared, so
// a later failure record can still name where a good copy came from.
#include <optional>
#include <string>

namespace rovu {

void set_last_verified_source(std::optional<std::string> host);
std::optional<std::string> last_verified_source();

}  // namespace rovu
