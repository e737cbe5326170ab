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

// `url` fit to be shown on screen: without its query and fragment (the CLI's token travels
// there) and cut to a readable length.
std::string shown_address(std::string_view url);

}  // namespace rovu
