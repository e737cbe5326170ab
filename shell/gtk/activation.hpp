#pragma once
// A launch from the desktop's dash, app grid or a launcher carries an activation token
// (XDG_ACTIVATION_TOKEN on Wayland, DESKTOP_STARTUP_ID on X11 and from GLib's older
// launchers), which is the compositor's leave to bring a window forward. A second launch
// hands its token to the running copy, which presents its window with it: without one,
// GNOME on Wayland only says the application is ready.
#include <gio/gio.h>

typedef struct _GtkApplication GtkApplication;
typedef struct _GdkDisplay GdkDisplay;

namespace rovu {

// Before the display opens: the token this launch was given (GDK takes DESKTOP_STARTUP_ID out
// of the environment as it opens the display, and knows nothing of XDG_ACTIVATION_TOKEN).
void keep_activation_token();

// Once the display is open: this launch's own first window is presented with its token.
void use_activation_token(GdkDisplay* display);

// A GtkApplication whose remote activation carries this launch's token, and which, activated
// from another launch, presents with that launch's token.
GtkApplication* application_with_activation(const char* id, GApplicationFlags flags);

}  // namespace rovu
