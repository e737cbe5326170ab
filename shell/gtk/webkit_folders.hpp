#pragma once
// The folders WebKit works in. Its web process runs in a sandbox that is given folders under
// HOME (caches, settings, sound and font configuration, the X authority file) and the
// window's website data folder; a path that runs through a file is an error to the sandbox
// where a missing one is not, and the window would not open at all.
#include <filesystem>
#include <optional>
#include <string>

namespace rovu {

struct WebKitFolders {
    // ~/.rovu/webview, or nothing: the window then keeps its website data in memory. WebKit
    // takes its folders as UTF-8 text and makes a path it cannot read relative to the working
    // folder, so a home whose path is not UTF-8 gets nothing too.
    std::optional<std::filesystem::path> website_data;
    // False when HOME is a file, or a path through one, or when the runtime folder the sandbox
    // puts its bus proxies' sockets in cannot hold them (not UTF-8, or too long for a socket
    // address): no sandbox can be built on it.
    bool sandbox = true;
    // That runtime folder, when it is what keeps the sandbox off.
    std::optional<std::string> sandbox_refused_by;
};

// What WebKit can be given here. The website data folder is ~/.rovu/webview, made (0700,
// with ~/.rovu) where missing, when it is a directory of this user's; nothing when it cannot
// be one (HOME unset or relative; HOME, ~/.rovu or the folder itself a file or another
// user's, or a path WebKit cannot take: not UTF-8, or too long for what it puts below it).
// Either way the window opens, and the page's own
// commands report the real problem with its path.
WebKitFolders webkit_folders();

// What WebKit's sandbox leaves in the user's runtime folder (GLib's: XDG_RUNTIME_DIR, or
// ~/.cache without one) and never removes: a folder per web process it starts,
// .flatpak/webkit-PID-N with bwrapinfo.json, the sockets of its bus proxies in webkitgtk,
// and the folders .flatpak and webkitgtk it makes for them. notice() is called before the first
// view, remove() as the application ends.
class SandboxLeftovers {
  public:
    // Notes which of the folders WebKit makes are there already.
    void notice();
    // Removes this process's webkit-PID-N folders (without following links) and the sockets
    // its bus proxies listen on, while they still run, and then each folder that was not there
    // before and is empty now. What was there before stays.
    void remove() const;

  private:
    std::string runtime_;
    bool noticed_ = false;
    bool runtime_was_there_ = true;
    bool flatpak_was_there_ = true;
    bool webkitgtk_was_there_ = true;
};

}  // namespace rovu
