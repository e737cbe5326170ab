#pragma once
// Where WebKit keeps the window's website data (storage, caches): ~/.rovu/webview, with
// everything else the application writes.
#include <filesystem>
#include <optional>

namespace rovu {

// ~/.rovu/webview, made (0700, with ~/.rovu) where missing, when it is a directory of this
// user's; nothing when it cannot be one (HOME unset or relative; HOME, ~/.rovu or the folder
// itself a file or another user's). WebKit's sandbox cannot start on such a folder, and the
// window must open all the same: it then keeps its website data in memory, and the page's
// own commands report the real problem with its path.
std::optional<std::filesystem::path> private_website_data_dir();

}  // namespace rovu
