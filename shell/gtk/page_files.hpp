#pragma once
// Looking up and unpacking the embedded page files.
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "shell/app_context.hpp"

namespace rovu {

// The page stored under exactly `path`, or nullptr: only the embedded keys are served.
const EmbeddedPage* find_page(PageTable pages, std::string_view path);

// The page's original bytes.
Result<std::string> unpack_page(const EmbeddedPage& page);

// "text/html" for .html, "text/javascript" for .js, by the key's extension.
std::string_view content_type_of(std::string_view key);

}  // namespace rovu
