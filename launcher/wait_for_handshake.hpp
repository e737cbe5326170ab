#pragma once
#include "base/result.hpp"
#include "launcher/handshake.hpp"
#include "launcher/line_reader.hpp"

namespace rovu {

// Reads the CLI's standard output until its handshake, and words the failure for the page
// when there is none: the first read failing, or no handshake among the lines examined (a
// deadline that passes counts as the CLI having said no more).
Result<Handshake> wait_for_handshake(LineReader& reader);

}  // namespace rovu
