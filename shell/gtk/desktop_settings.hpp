#pragma once
// The window follows the desktop it runs on: the person's languages, the desktop's proxy and
// its dark style. WebKit by itself says en-US whatever the locale (or the invalid tag "C"
// under a C locale), takes no proxy from the desktop, and GTK 3 does not read the desktop's
// colour scheme. No GTK header is included here.
typedef struct _GApplication GApplication;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebsiteDataManager WebKitWebsiteDataManager;

namespace rovu {

// WebKit's preferred languages (navigator.languages, Accept-Language) from the locale
// (shell/preferred_languages.hpp), or WebKit's own en-US where the locale names none (C,
// POSIX). Before the first view.
void use_locale_languages(WebKitWebContext* context);

// The desktop's proxy for the web, with loopback always direct: the CLI's page is on a
// loopback port, which a proxy could not reach and must not see the token of, whatever the
// desktop's list of proxy exceptions says. Before the first view.
void keep_loopback_off_proxies(WebKitWebsiteDataManager* data);

// The desktop's dark style: reads the colour scheme from the settings portal
// (org.freedesktop.portal.Settings, org.freedesktop.appearance color-scheme) on the
// application's session bus as it starts and follows its changes, through GTK's
// prefer-dark-theme setting, which WebKit passes on to the pages as prefers-color-scheme.
// With no bus or no portal nothing changes: the GTK theme's own preference stands.
void follow_desktop_style(GApplication* application);

}  // namespace rovu
