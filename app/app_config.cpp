#include "app/app_config.hpp"

#include "shell/permissions.hpp"

namespace rovu {

AppContext app_context() {
    AppContext context;
    context.identity = {
        .product_name = "Rovu",
        .version = ROVU_VERSION,
        .package_name = "rovu-desktop",
        .description = "A window around rovu connect",
        .app_id = "dev.rovu.Rovu",
        // The desktop file's id: the Wayland app_id and X11's WM_CLASS, which desktops match
        // to the desktop entry (its StartupWMClass) for the window's icon and task.
        .program_name = "dev.rovu.Rovu",
    };
    // Position is left to the window manager on purpose: the window is neither placed nor
    // centred.
    context.windows = {{
        .label = "main",
        .title = "Rovu",
        .start_page = "/index.html",
        .width = 1440,
        .height = 900,
        .min_width = 860,
        .min_height = 600,
    }};
    context.pages = app_pages();
    // Event subscription and emission only; every window, web view, app, menu, path, image,
    // resource and tray function stays refused.
    context.permissions = {
        .windows = {"main", "testmode"},
        .allowed = {std::string(EVENT_LISTEN), std::string(EVENT_UNLISTEN), std::string(EVENT_EMIT),
                    std::string(EVENT_EMIT_TO)},
    };
    // The pages run only their own scripts, load nothing from elsewhere and embed nothing;
    // their styles sit in the page itself. Whatever a message shown on the failure screen
    // holds, it cannot become a script.
    context.content_security_policy =
        "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
        "object-src 'none'; base-uri 'none'; frame-src 'none'";
    return context;
}

}  // namespace rovu
