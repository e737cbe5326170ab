#include "shell/gtk/activation.hpp"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <string>

namespace rovu {
namespace {

std::string& launch_token() {
    static std::string token;
    return token;
}

// The compositor's leave, for the next window presented on `display`.
void allow_next_present(GdkDisplay* display, const char* token) {
    if (!display || !token || !*token || !g_utf8_validate(token, -1, nullptr)) return;
#ifdef GDK_WINDOWING_WAYLAND
    if (GDK_IS_WAYLAND_DISPLAY(display))
        gdk_wayland_display_set_startup_notification_id(display, token);
#endif
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_DISPLAY(display)) gdk_x11_display_set_startup_notification_id(display, token);
#endif
}

// A GtkApplication of our own type only to carry the token both ways.
using RovuApplication = GtkApplication;
using RovuApplicationClass = GtkApplicationClass;
G_DEFINE_TYPE(RovuApplication, rovu_application, GTK_TYPE_APPLICATION)

// In the second launch: sent with its activation, under GTK's own key and GLib's later one.
void add_platform_data(GApplication* application, GVariantBuilder* builder) {
    G_APPLICATION_CLASS(rovu_application_parent_class)->add_platform_data(application, builder);
    const std::string& token = launch_token();
    if (token.empty() || !g_utf8_validate(token.c_str(), -1, nullptr)) return;
    g_variant_builder_add(builder, "{sv}", "desktop-startup-id",
                          g_variant_new_string(token.c_str()));
    g_variant_builder_add(builder, "{sv}", "activation-token", g_variant_new_string(token.c_str()));
}

// In the running copy, before "activate": the other launch's token is used by the present
// that activate makes.
void before_emit(GApplication* application, GVariant* platform_data) {
    G_APPLICATION_CLASS(rovu_application_parent_class)->before_emit(application, platform_data);
    const char* token = nullptr;
    if (!g_variant_lookup(platform_data, "activation-token", "&s", &token))
        g_variant_lookup(platform_data, "desktop-startup-id", "&s", &token);
    allow_next_present(gdk_display_get_default(), token);
}

void rovu_application_class_init(RovuApplicationClass* type) {
    G_APPLICATION_CLASS(type)->add_platform_data = add_platform_data;
    G_APPLICATION_CLASS(type)->before_emit = before_emit;
}

void rovu_application_init(RovuApplication*) {}

}  // namespace

void keep_activation_token() {
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
        const char* value = g_getenv(name);
        if (value && *value) {
            launch_token() = value;
            return;
        }
    }
}

void use_activation_token(GdkDisplay* display) {
    allow_next_present(display, launch_token().c_str());
}

GtkApplication* application_with_activation(const char* id, GApplicationFlags flags) {
    return GTK_APPLICATION(
        g_object_new(rovu_application_get_type(), "application-id", id, "flags", flags, nullptr));
}

}  // namespace rovu
