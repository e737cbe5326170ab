#pragma once
// Case mapping of ASCII letters, whatever the locale: the C library's, in tr_TR, maps 'I' and
// 'i' outside ASCII, to bytes that are not UTF-8. For protocol text (schemes, hosts, language
// tags) and messages.
#include <string_view>

namespace rovu {

char ascii_lower(char c);
char ascii_upper(char c);
// True when `a` and `b` are the same once ASCII letters are lower-cased.
bool ascii_iequals(std::string_view a, std::string_view b);

}  // namespace rovu
