#pragma once
// The window's title bar: a header bar with the window's title and the primary menu (GNOME's
// "open-menu" button): zoom and full screen, Keyboard Shortcuts, About, Quit.
#include <string>

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkMenuButton GtkMenuButton;

namespace rovu {

struct HeaderBar {
    GtkWidget* bar;
    GtkMenuButton* menu;
};

// A header bar titled `title`, with the window's close button, for `product` ("About Rovu").
HeaderBar make_header_bar(const std::string& title, const std::string& product);

// The window's minimum size, given for `page` (min_width x min_height), stays the page's: GTK
// takes the header bar and the frame it draws with one out of a minimum set on the window,
// so the minimum is raised by what they take, once they are first laid out.
void keep_page_minimum(GtkWidget* window, GtkWidget* page, int min_width, int min_height);

}  // namespace rovu
