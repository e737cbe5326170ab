#pragma once
// The desktop's dark style. GTK 3 does not read the desktop's colour scheme; the settings
// portal has it (org.freedesktop.portal.Settings, org.freedesktop.appearance color-scheme).
// The window follows it as it starts and whenever it changes, through GTK's
// prefer-dark-theme setting, which WebKit passes on to the pages as prefers-color-scheme.
typedef struct _GApplication GApplication;

namespace rovu {

// Reads the colour scheme from the portal on the application's session bus and follows its
// changes. With no bus or no portal, nothing changes: the GTK theme's own preference stands.
void follow_desktop_style(GApplication* application);

}  // namespace rovu
