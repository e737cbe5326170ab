#pragma once
// The address the CLI asks the window to open. The window has no address bar and the
// application's pages hold the page bridge, so only a web page served on this machine may
// take the window over.
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace rovu {

// Passes when `url` is http or https on a loopback host: 127.0.0.0/8 in dotted decimal,
// [::1] or localhost, with an optional port. User info, white space, control characters and
// backslashes are refused, so that no reader can find another host in it. Fails with the
// message the page shows, naming the address.
Result<bool> check_cli_address(std::string_view url);

// An address that check_cli_address passed, written as WebKit writes it once it has read it
// (the URL Standard's serialisation): scheme and host in lower case, the default port and
// leading zeros of a port left out, an empty path as "/", dot segments resolved, and the
// characters each part may not hold as they are ('"', '<', '>', '{', '}', '`', spaces and
// non-ASCII bytes, and so on) percent-encoded. The window arms and loads this one string, so
// that the address it is asked to go to is exactly the address it expects.
std::string canonical_cli_address(std::string_view url);

// `url` fit to be shown on screen: without its query and fragment (the CLI's token travels
// there) and cut to a readable length.
std::string shown_address(std::string_view url);

}  // namespace rovu
