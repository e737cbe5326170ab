#include "shell/gtk/about.hpp"

#include <gtk/gtk.h>

#include <string>
#include <utility>
#include <vector>

namespace rovu {
namespace {

// The keys of app_actions, in GNOME's own groups. Spelled out rather than looked up by action:
// a shortcuts window finds accelerators only through an application of its own, and as one
// of the application's windows it would keep the run alive after the main window closed.
struct ShortcutGroup {
    const char* title;
    std::vector<std::pair<const char*, const char*>> keys;  // title, accelerator (GtkBuilder text)
};

const std::vector<ShortcutGroup>& shortcut_groups() {
    static const std::vector<ShortcutGroup> groups = {
        {"General",
         {{"Quit", "&lt;Primary&gt;q"},
          {"Close the window", "&lt;Primary&gt;w"},
          {"Open the menu", "F10"},
          {"Keyboard shortcuts", "&lt;Primary&gt;question"}}},
        {"Page",
         {{"Find in page", "&lt;Primary&gt;f"},
          {"Find the next match", "Return"},
          {"Find the previous match", "&lt;Shift&gt;Return"},
          {"Close the find bar", "Escape"},
          {"Print the page", "&lt;Primary&gt;p"}}},
        {"View",
         {{"Full screen", "F11"},
          {"Zoom in", "&lt;Primary&gt;plus"},
          {"Zoom out", "&lt;Primary&gt;minus"},
          {"Actual size", "&lt;Primary&gt;0"}}},
        {"Editing",
         {{"Cut", "&lt;Primary&gt;x"},
          {"Copy", "&lt;Primary&gt;c"},
          {"Paste", "&lt;Primary&gt;v"},
          {"Select all", "&lt;Primary&gt;a"},
          {"Undo", "&lt;Primary&gt;z"}}},
    };
    return groups;
}

std::string shortcuts_ui() {
    std::string ui =
        "<interface><object class=\"GtkShortcutsWindow\" id=\"shortcuts\">"
        "<property name=\"modal\">0</property><child><object class=\"GtkShortcutsSection\">"
        "<property name=\"visible\">1</property>"
        "<property name=\"section-name\">shortcuts</property>";
    for (const ShortcutGroup& group : shortcut_groups()) {
        ui +=
            "<child><object class=\"GtkShortcutsGroup\"><property name=\"visible\">1</property>"
            "<property name=\"title\">";
        ui += group.title;
        ui += "</property>";
        for (const auto& [title, accelerator] : group.keys) {
            ui +=
                "<child><object class=\"GtkShortcutsShortcut\"><property name=\"visible\">1"
                "</property><property name=\"title\">";
            ui += title;
            ui += "</property><property name=\"accelerator\">";
            ui += accelerator;
            ui += "</property></object></child>";
        }
        ui += "</object></child>";
    }
    ui += "</object></child></object></interface>";
    return ui;
}

// One window of each kind at a time, kept by the parent.
GtkWidget* open_one(GtkWindow* parent, const char* key, GtkWidget* (*make)(GtkWindow*, gpointer),
                    gpointer data) {
    GtkWidget* open = parent ? GTK_WIDGET(g_object_get_data(G_OBJECT(parent), key)) : nullptr;
    if (open) {
        gtk_window_present(GTK_WINDOW(open));
        return open;
    }
    GtkWidget* made = make(parent, data);
    if (parent) {
        gtk_window_set_transient_for(GTK_WINDOW(made), parent);
        g_object_set_data(G_OBJECT(parent), key, made);
        g_object_set_data(G_OBJECT(made), "rovu-parent-key", const_cast<char*>(key));
        g_signal_connect(made, "destroy", G_CALLBACK(+[](GtkWidget* gone, gpointer owner) {
                             g_object_set_data(G_OBJECT(owner),
                                               static_cast<const char*>(g_object_get_data(
                                                   G_OBJECT(gone), "rovu-parent-key")),
                                               nullptr);
                         }),
                         parent);
    }
    gtk_window_present(GTK_WINDOW(made));
    return made;
}

GtkWidget* make_about(GtkWindow*, gpointer data) {
    const auto& identity = *static_cast<const Identity*>(data);
    GtkWidget* dialog = gtk_about_dialog_new();
    GtkAboutDialog* about = GTK_ABOUT_DIALOG(dialog);
    gtk_about_dialog_set_program_name(about, identity.product_name.c_str());
    gtk_about_dialog_set_version(about, identity.version.c_str());
    gtk_about_dialog_set_comments(about, identity.description.c_str());
    gtk_about_dialog_set_logo_icon_name(about, identity.app_id.c_str());
    // Not modal: the main window closes (and the run ends) whatever else is open.
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    return dialog;
}

GtkWidget* make_shortcuts(GtkWindow*, gpointer) {
    GtkBuilder* builder = gtk_builder_new_from_string(shortcuts_ui().c_str(), -1);
    // A toplevel outlives its builder: GTK holds it until it is destroyed.
    GtkWidget* window = GTK_WIDGET(gtk_builder_get_object(builder, "shortcuts"));
    g_object_unref(builder);
    // A title of its own: left untitled it takes the application's name, and the window list
    // shows two windows called Rovu.
    gtk_window_set_title(GTK_WINDOW(window), "Keyboard Shortcuts");
    gtk_window_set_destroy_with_parent(GTK_WINDOW(window), TRUE);
    // Closed means gone: the next request builds it afresh.
    g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer) {
                         gtk_widget_destroy(w);
                         return TRUE;
                     }),
                     nullptr);
    return window;
}

}  // namespace

void show_about(GtkWindow* parent, const Identity& identity) {
    open_one(parent, "rovu-about", make_about, const_cast<Identity*>(&identity));
}

void show_shortcuts(GtkWindow* parent) {
    open_one(parent, "rovu-shortcuts", make_shortcuts, nullptr);
}

}  // namespace rovu
