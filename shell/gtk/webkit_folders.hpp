#pragma once
// The folders WebKit works in. Its web process runs in a sandbox that is given folders under
// HOME (caches, settings, sound and font configuration, the X authority file) and the
// window's website data folder; a path that runs through a file is an error to the sandbox
// where a missing one is not, and the window would not open at all.
#include <filesystem>
#include <optional>

namespace rovu {

struct WebKitFolders {
    // ~/.rovu/webview, or nothing: the window then keeps its website data in memory.
    std::optional<std::filesystem::path> website_data;
    // False when HOME is a file, or a path through one: no sandbox can be built on it.
    bool sandbox = true;
};

// What WebKit can be given here. The website data folder is ~/.rovu/webview, made (0700,
// with ~/.rovu) where missing, when it is a directory of this user's; nothing when it cannot
// be one (HOME unset or relative; HOME, ~/.rovu or the folder itself a file or another
// user's). Either way the window opens, and the page's own commands report the real problem
// with its path.
WebKitFolders webkit_folders();

}  // namespace rovu
