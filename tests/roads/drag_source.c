/* A window at a given place that a road can drag a file from, as a file manager would: it
 * offers one URI as text/uri-list and says on stdout how the drag ended ("dropped", or
 * "refused N" with GTK's reason). It stays until killed.
 *
 *   drag_source URI X Y */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>

static const char* offered;
static gboolean refused;

static void give_data(GtkWidget* widget, GdkDragContext* context, GtkSelectionData* data, guint info,
                      guint time, gpointer user) {
    (void)widget, (void)context, (void)info, (void)time, (void)user;
    gchar* uris[] = {(gchar*)offered, NULL};
    gtk_selection_data_set_uris(data, uris);
}

static gboolean failed(GtkWidget* widget, GdkDragContext* context, GtkDragResult result,
                       gpointer user) {
    (void)widget, (void)context, (void)user;
    refused = TRUE;
    printf("refused %d\n", (int)result);
    fflush(stdout);
    return TRUE;
}

static void ended(GtkWidget* widget, GdkDragContext* context, gpointer user) {
    (void)widget, (void)context, (void)user;
    if (!refused) printf("dropped\n");
    refused = FALSE;
    fflush(stdout);
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: drag_source URI X Y\n");
        return 2;
    }
    gtk_init(&argc, &argv);
    offered = argv[1];
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "drag source");
    gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
    gtk_window_move(GTK_WINDOW(window), atoi(argv[2]), atoi(argv[3]));
    GtkWidget* area = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(window), area);
    static const GtkTargetEntry targets[] = {{(gchar*)"text/uri-list", 0, 0}};
    gtk_drag_source_set(area, GDK_BUTTON1_MASK, targets, 1, GDK_ACTION_COPY | GDK_ACTION_LINK);
    g_signal_connect(area, "drag-data-get", G_CALLBACK(give_data), NULL);
    g_signal_connect(area, "drag-failed", G_CALLBACK(failed), NULL);
    g_signal_connect(area, "drag-end", G_CALLBACK(ended), NULL);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
