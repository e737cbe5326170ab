#pragma once
// A failure is a value: the message is worded once, where it is understood, and
// travels unchanged to the page.
#include "base/expected.hpp"
#include <string>

namespace rovu {

template <class T>
using Result = expected<T, std::string>;

using Failure = unexpected<std::string>;

inline Failure fail(std::string message) { return Failure(std::move(message)); }

}  // namespace rovu
