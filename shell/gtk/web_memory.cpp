#include "shell/gtk/web_memory.hpp"

#include <webkit2/webkit2.h>

namespace rovu {
namespace {

// WebKit's limit (3 GB) and its strict threshold (half of it), past which the web process
// also throws away compiled script and caches in use, stay WebKit's own. Only the
// conservative threshold moves, from a third of the limit (1 GB) down to 64 MB: above it the
// web process hands back, at each look, the memory it has freed and the caches no page uses.
// WebKit's defaults are a browser's; this window's one web process shows the waiting room,
// then the CLI's page for as long as the window is open, and without this it keeps what the
// road freed (bench/README.md: 4 to 12 MB of the web process's private memory).
constexpr double CONSERVATIVE_THRESHOLD = 64.0 / 3072.0;
// Every second rather than every 30 s, so that it is handed back as the CLI's page settles
// in. A look reads the process's memory map; with the CLI's page shown, the web process used
// the same CPU time with these settings as without them, within the rounds' spread.
constexpr double POLL_SECONDS = 1.0;

}  // namespace

WebKitWebContext* web_context_returning_memory(WebKitWebsiteDataManager* data) {
    WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_conservative_threshold(settings, CONSERVATIVE_THRESHOLD);
    webkit_memory_pressure_settings_set_poll_interval(settings, POLL_SECONDS);
    auto* context =
        WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                        "memory-pressure-settings", settings, nullptr));
    webkit_memory_pressure_settings_free(settings);
    return context;
}

}  // namespace rovu
